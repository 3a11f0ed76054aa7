// The menus' error dialogs, built from the resource library's named dialog
// and picture resources.
#include "glue/gluError.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KBmp.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/image.h"
#include "shell/modeloop.h"
#include "shell/resources.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

// Shows the menus' error messages in one of two ways. The three entry functions pass through
// ShowError, which first closes a resource error dialog still open, then runs either the matching
// glue popup or a dialog built from the resource library. For the latter, RunErrorDialog leaves
// the texts, picture name and handler table in file-level variables, and GluErrorProc reads them
// when the dialog's open message arrives. Because these variables and the open-dialog pointer are
// shared, they describe one error dialog at a time.
_CTRL* GluOpenErrorDialog = nullptr;

namespace {

constexpr uint32_t kTextSize = 256;
constexpr int16_t kErrorText = 2;
constexpr int16_t kErrorTitle = 5;
// Result stored when CloseOpenErrorDialog ends a dialog; GluErrorOkCancel treats it like a press
// of Cancel.
constexpr int32_t kCancelled = 3;

char gErrorText[kTextSize] = {};
char gErrorTitle[kTextSize] = {};
char gErrorPictureName[kGluePathSize] = {};
const CtrlProc* gErrorHandlers = nullptr;
uint32_t gErrorHandlerCount = 0;

const CtrlProc kOkHandlers[] = {DlgCloseButtonProc, StaticTextProc};
const CtrlProc kOkCancelHandlers[] = {DlgCloseButtonProc, StaticTextProc, DlgCloseButtonProc};
// Entries line up with control ids counted from 1: the text, id 2, is the second entry and the
// title, id 5, the fifth. The null entries keep that alignment.
const CtrlProc kTitledHandlers[] = {DlgCloseButtonProc, StaticTextProc, nullptr, nullptr, StaticTextProc};

// Calls made while the same function is handing over to its popup build
// the resource dialog instead of handing over again.
enum Entry : uint32_t { kEntryOk, kEntryOkCancel, kEntryTitled, kEntryCount };
std::array<uint32_t, kEntryCount> gHandingOver = {};

struct ErrorKind {
    const char* dialog;
    const char* picture;
    const CtrlProc* handlers;
    uint32_t handlerCount;
};
const ErrorKind kOk = {"GLUEOK_BIN", "GLUEOK_PCX", kOkHandlers, std::size(kOkHandlers)};
const ErrorKind kOkCancel = {"GLUEOKCANCEL_BIN", "GLUEOKCANCEL_PCX", kOkCancelHandlers,
                             std::size(kOkCancelHandlers)};
// Uses the same dialog and picture as kOk; only the handler table differs, adding a procedure for
// the title control.
const ErrorKind kTitled = {"GLUEOK_BIN", "GLUEOK_PCX", kTitledHandlers, std::size(kTitledHandlers)};

const NamedResource* FindResource(uint16_t kind, const char* name) {
    const ResourceSet* library = ResourceLibrary();
    return library ? library->FindNamed(kind, name) : nullptr;
}

// The named picture decoded into a new block with its own palette; a
// missing or damaged picture leaves the dialog without one.
void LoadErrorPicture(const char* name, _GDSBITMAP* bitmap, PALETTEENTRY* palette) {
    *bitmap = {};
    const NamedResource* found = FindResource(kResourceKindPicture, name);
    if (!found || found->bytes.empty())
        return;
    const uint32_t size = uint32_t(found->bytes.size());
    uint32_t width = 0, height = 0, bits = 0;
    // The first decode has no output buffer and serves to learn the size and depth. The 0xFFFF
    // limits let both sides fit the bitmap's 16-bit fields and keep width * height, at most
    // 4294836225, within 32 bits.
    if (!KBmpDecodeImage(KBMP_FORMAT_PCX, found->bytes.data(), size, nullptr, nullptr, 0, &width, &height,
                         &bits) ||
        bits != 8 || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return;
    auto* pixels = static_cast<uint8_t*>(GameAlloc(width * height));
    if (!KBmpDecodeImage(KBMP_FORMAT_PCX, found->bytes.data(), size, palette, pixels, width * height, &width,
                         &height, &bits)) {
        // The bitmap is still zeroed here, so the caller sees null bits and skips the remapping.
        KMEM_FREE(pixels);
        return;
    }
    *bitmap = {uint16_t(width), uint16_t(height), pixels};
}

void SetFittedText(_CTRL* dialog, int16_t id, const char* text) {
    _CTRL* control = DlgFindControl(dialog, id);
    if (!control)
        return;
    GluSetItemText(dialog, id, text);
    GluPopupFitText(control);
}

void SetUpErrorDialog(_CTRL* dialog) {
    // A different dialog already open is told that it loses the focus before this one is filled
    // in.
    if (OpenDialogs && OpenDialogs != dialog)
        CtrlSendUserMsg(kMsgFocusOut, 0, OpenDialogs);
    PALETTEENTRY own[kPaletteSize] = {};
    LoadErrorPicture(gErrorPictureName, &dialog->picture, own);
    // The picture comes with its own palette, so its pixels are translated to the working one. The
    // cast to uint32_t matters: two 16-bit sides would otherwise multiply as int and could
    // overflow.
    if (dialog->picture.bits)
        GluRemapToPalette(dialog->picture.bits, uint32_t(dialog->picture.width) * dialog->picture.height, own,
                          GluWorkingPalette);
    if (gErrorHandlers)
        DlgSetControlProcs(dialog, gErrorHandlerCount, gErrorHandlers);
    SetFittedText(dialog, kErrorText, gErrorText);
    // An untitled error leaves this buffer empty, and the title control is then not touched.
    if (gErrorTitle[0])
        SetFittedText(dialog, kErrorTitle, gErrorTitle);
    CtrlMarkRedraw(dialog);
}

// Builds the kind's dialog from the resource library and runs it; the
// ending control's id.
int32_t RunErrorDialog(const ErrorKind& kind, const char* title, const char* text) {
    // GluErrorProc receives only the dialog and the event, so everything it needs must be stored
    // here before DlgRunModal starts.
    gErrorHandlers = kind.handlers;
    gErrorHandlerCount = kind.handlerCount;
    KStrCopy(gErrorText, text ? text : "", kTextSize);
    KStrCopy(gErrorTitle, title ? title : "", kTextSize);
    KStrCopy(gErrorPictureName, kind.picture, sizeof gErrorPictureName);
    const NamedResource* found = FindResource(kResourceKindDialog, kind.dialog);
    if (!found || found->bytes.empty())
        FatalError("The resource %s is missing from %s.", kind.dialog, kResourceFileName);
    _CTRL* dialog = DlgInitControls(found->bytes.data(), uint32_t(found->bytes.size()), LoadErrorPicture,
                                    __FILE__, __LINE__);
    if (!dialog)
        FatalError("The resource %s of %s is damaged.", kind.dialog, kResourceFileName);
    GluOpenErrorDialog = dialog;
    // DlgResult is shared with other dialogs, so the value found here is put back once this dialog
    // has ended.
    const int32_t saved = DlgResult;
    const int32_t result = DlgRunModal(dialog, GluErrorProc);
    DlgResult = saved;
    return result;
}

void CloseOpenErrorDialog() {
    if (!GluOpenErrorDialog)
        return;
    DlgResult = kCancelled;
    DlgClose(GluOpenErrorDialog);
}

// The glue popup of the kind while toolkit dialogs are open (and this
// function is not already handing over); else the resource dialog.
template <typename Popup>
int32_t ShowError(Entry entry, const ErrorKind& kind, const char* title, const char* text, Popup popup,
                  bool& handedOver) {
    CloseOpenErrorDialog();
    handedOver = false;
    if (OpenDialogs && !gHandingOver[entry]) {
        ++gHandingOver[entry];
        const int32_t result = popup();
        --gHandingOver[entry];
        handedOver = true;
        return result;
    }
    const int32_t result = RunErrorDialog(kind, title, text);
    gHandingOver[entry] = 0;
    return result;
}

} // namespace

int32_t GluErrorOk(const char* text) {
    bool handedOver = false;
    ShowError(
        kEntryOk, kOk, nullptr, text, [&] { return GluPopupOk(text); }, handedOver);
    return 1;
}

int32_t GluErrorOkCancel(const char* text) {
    bool handedOver = false;
    const int32_t result = ShowError(
        kEntryOkCancel, kOkCancel, nullptr, text, [&] { return GluPopupOkCancel(text); }, handedOver);
    // A popup's answer is passed on as it is; only the resource dialog's ending id needs
    // translating to 0 or 1.
    if (handedOver)
        return result;
    return result == kCancelled || result == kCtrlIdCancel ? 0 : 1;
}

int32_t GluErrorDialog(const char* title, const char* text) {
    // Without a title the call becomes a plain OK error, which also uses that entry's own
    // hand-over counter.
    if (!title || !title[0])
        return GluErrorOk(text);
    bool handedOver = false;
    ShowError(
        kEntryTitled, kTitled, title, text, [&] { return GluPopupOkSplit(title, text); }, handedOver);
    return 1;
}

uint32_t GluErrorProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpen:
                SetUpErrorDialog(dialog);
                break;
            // For example, a bottom of 200 gives top (480 - 200) / 2 = 140.
            case kMsgShowing:
                // Centred on the 640 x 480 screen from its edges as they stand.
                dialog->top = int16_t((kScreenHeight - dialog->bottom) / 2);
                dialog->left = int16_t((kScreenWidth - dialog->right) / 2);
                break;
            case kMsgDestroy:
                // Once cleared, a later CloseOpenErrorDialog returns early instead of closing a
                // destroyed dialog.
                GluOpenErrorDialog = nullptr;
                break;
            default:
                break;
        }
    }
    return DlgDialogProc(dialog, event);
}

// Rewrites the pixels in place. The nearest target colour is worked out once per palette entry, so
// each pixel costs one table lookup. A pixel byte indexes the table directly, so the palette size
// must cover all 256 values.
void GluRemapToPalette(uint8_t* pixels, uint32_t count, const PALETTEENTRY* own, const PALETTEENTRY* target) {
    std::array<uint8_t, kPaletteSize> map = {};
    for (uint32_t v = 0; v < kPaletteSize; ++v) {
        uint32_t best = 0;
        uint32_t bestDistance = UINT32_MAX;
        for (uint32_t i = 0; i < kPaletteSize && bestDistance != 0; ++i) {
            const int32_t r = int32_t(own[v].peRed) - target[i].peRed;
            const int32_t g = int32_t(own[v].peGreen) - target[i].peGreen;
            const int32_t b = int32_t(own[v].peBlue) - target[i].peBlue;
            // Squared distance in RGB: from (10, 20, 30), the colour (12, 20, 30) scores 4 and
            // beats (10, 23, 30) with 9. The largest possible sum, 195075, fits easily.
            const uint32_t distance = uint32_t(r * r + g * g + b * b);
            // The strict comparison keeps the lowest index on a tie, and a distance of 0 ends the
            // search early.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        map[v] = uint8_t(best);
    }
    for (uint32_t i = 0; i < count; ++i)
        pixels[i] = map[pixels[i]];
}
