// The open-dialog list and the dialog layer's set-up and shut-down.
#include "shell/dlg/dlg.h"

#include "shell/appaddex.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"

// Keeps the open dialogs in a singly linked list, newest first, and ties the dialog layer to
// screen refresh and program exit. DlgInit hands over the callbacks, after which drawing the layer
// runs DrawAllDialogs and exit runs DlgShutdown.
_CTRL* OpenDialogs = nullptr;

namespace {

void DrawDialogsLayer(int32_t, int32_t, uint32_t, const LayerView*) {
    DrawAllDialogs();
}

void ShutdownAtExit(uint8_t /*fatal*/) {
    DlgShutdown();
}

} // namespace

void DlgLinkOpen(_CTRL* dialog) {
    // A dialog must not be linked twice: linking the head again would make it its own successor,
    // and walks would not end.
    dialog->next = OpenDialogs;
    OpenDialogs = dialog;
}

bool DlgUnlinkOpen(_CTRL* dialog) {
    // Walking the links themselves treats the head like the others.
    for (_CTRL** link = &OpenDialogs; *link; link = &(*link)->next) {
        if (*link == dialog) {
            *link = dialog->next;
            dialog->next = nullptr;
            return true;
        }
    }
    return false;
}

bool DlgIsOpen(const _CTRL* dialog) {
    for (const _CTRL* d = OpenDialogs; d; d = d->next) {
        if (d == dialog)
            return true;
    }
    return false;
}

void DlgInit() {
    RegisterExitCallback(ShutdownAtExit);
    ScreenLayers[kLayerDialogs] = {1, kLayerDrawAlways, 0, 0, int16_t(kScreenWidth), int16_t(kScreenHeight),
                                   0, DrawDialogsLayer};
    SetRefreshScreenHook(RefreshScreen);
    SetRepaintDialogsHook(InvalidateAllDialogs);
    DlgAttachToWindow();
}

void DlgShutdown() {
    DlgFreeSkins();
    DeleteRedrawRegion();
}
