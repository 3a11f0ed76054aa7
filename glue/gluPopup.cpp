// The glue popups: OK, OK-Cancel and the titled message.
#include "glue/gluPopup.h"

#include "glue/glues.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/picture.h"
#include "shell/init.h"

#include <cstring>
#include <string>

_CTRL* GluOpenPopup = nullptr;
int32_t GluPopupCloseResult = 0;

namespace {

constexpr int16_t kPopupOk = 1;
constexpr int16_t kPopupText = 2;
constexpr int16_t kPopupCancel = 3;
constexpr int16_t kPopupTitle = 5;
constexpr uint32_t kTextSize = 256;

char gPopupText[kTextSize] = {};
char gPopupTitle[kTextSize] = {};
const CtrlProc* gPopupHandlers = nullptr;
uint32_t gPopupHandlerCount = 0;
std::string gPopupPicture;

const CtrlProc kOkHandlers[] = {DlgCloseButtonProc, StaticTextProc};
const CtrlProc kOkCancelHandlers[] = {DlgCloseButtonProc, StaticTextProc, DlgCloseButtonProc};
const CtrlProc kSplitHandlers[] = {DlgCloseButtonProc, StaticTextProc, nullptr, nullptr, StaticTextProc};

// The popup's picture: the named file of the palette set of the screen below.
std::string PopupPicture(const char* name) {
    const uint32_t set = GluPaletteSetOfScreen(GlueScreenId);
    return std::string(GluePaletteSets[set].folder) + "\\" + name;
}

void CentreOnScreen(_CTRL* dialog) {
    const int16_t w = int16_t(dialog->right - dialog->left), h = int16_t(dialog->bottom - dialog->top);
    dialog->left = int16_t((640 - w) / 2);
    dialog->top = int16_t((480 - h) / 2);
    dialog->right = int16_t(dialog->left + w);
    dialog->bottom = int16_t(dialog->top + h);
}

uint32_t GluPopupProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            if (!gPopupPicture.empty() && DataFileExists(gPopupPicture.c_str(), nullptr) && !dialog->picture.bits)
                LoadPictureBitmap(gPopupPicture.c_str(), &dialog->picture, nullptr);
            GluPrepareDialog(gPopupHandlers, dialog, gPopupHandlerCount);
            GluSetItemText(dialog, kPopupText, gPopupText);
            if (gPopupTitle[0])
                GluSetItemText(dialog, kPopupTitle, gPopupTitle);
            return DlgDialogProc(dialog, event);
        }
        case kMsgShowing:
            CentreOnScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            GluReleaseDialog(dialog);
            GluOpenPopup = nullptr;
            GluPopupCloseResult = 0;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

int32_t RunPopup(const char* resource, const char* picture, const CtrlProc* handlers, uint32_t count,
                 const char* title, const char* text) {
    if (GluOpenPopup) {
        DlgResult = GluPopupCloseResult ? GluPopupCloseResult : 3;
        DlgClose(GluOpenPopup);
    }
    KStrCopy(gPopupText, text ? text : "", sizeof gPopupText);
    KStrCopy(gPopupTitle, title ? title : "", sizeof gPopupTitle);
    gPopupHandlers = handlers;
    gPopupHandlerCount = count;
    gPopupPicture = PopupPicture(picture);
    uint32_t size = 0;
    void* block = GluLoadDialog(resource, &size, __FILE__, __LINE__);
    _CTRL* popup = DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__);
    KMEM_FREE(block);
    if (!popup)
        FatalError("%s: damaged dialog resource", resource);
    GluOpenPopup = popup;
    const int32_t saved = DlgResult;
    const int32_t result = DlgRunModal(popup, GluPopupProc);
    DlgResult = saved;
    return result;
}

} // namespace

int32_t GluPopupOk(const char* text) {
    RunPopup("rez\\gluPOk.bin", "pOPopup.pcx", kOkHandlers, std::size(kOkHandlers), nullptr, text);
    return 1;
}

int32_t GluPopupOkCancel(const char* text) {
    return RunPopup("rez\\gluPOkCancel.bin", "pDPopup.pcx", kOkCancelHandlers, std::size(kOkCancelHandlers),
                    nullptr, text) == kPopupOk
               ? 1
               : 0;
}

int32_t GluPopupOkSplit(const char* title, const char* text) {
    RunPopup("rez\\gluPOkSplit.bin", "pOPopup.pcx", kSplitHandlers, std::size(kSplitHandlers), title, text);
    return 1;
}
