// The dialog life cycle and the modal loop.
#include "shell/dlg/dlgmodal.h"

#include "kavel/core/KMem.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gds/image.h"
#include "shell/modeloop.h"
#include "shell/window.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <vector>

_CTRL* PendingCloseDialogs = nullptr;
int32_t OpenDialogCount = 0;
int32_t DlgResult = 0;
ModalIdleFn ModalIdleHook = nullptr;

namespace {

constexpr uint32_t kShowDelayTickMs = 100;

// The dialogs inside DlgShow now (a handler may show another one meanwhile):
// the only ones besides the open and parked dialogs known to be alive.
std::vector<_CTRL*> gShowing;

bool IsBeingShown(const _CTRL* dialog) {
    return std::find(gShowing.begin(), gShowing.end(), dialog) != gShowing.end();
}

void Destroy(_CTRL* dialog) {
    CtrlMarkRedraw(dialog);
    DlgUnlinkOpen(dialog);
    DialogsChanged = 1;
    // The destroy message may free the dialog's block: nothing touches it after.
    CtrlSendUserMsg(kMsgDestroy, 0, dialog);
}

void RequestRepaint() {
    ScreenRepaintPending = 1;
}

void SetActive(uint32_t active) {
    AppActive = active;
}

} // namespace

void DlgShow(CtrlProc proc, _CTRL* dialog) {
    KAVEL_ASSERT(dialog && dialog->type == uint16_t(CtrlType::Dialog));
    if (proc)
        dialog->proc = proc;
    dialog->flags |= kCtrlBeingShown;
    gShowing.push_back(dialog);
    dialog->dialog.frameProc = nullptr;
    _GDSBITMAP& canvas = dialog->dialog.canvas;
    if (!canvas.bits)
        canvas.bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(canvas.width) * canvas.height, KMEM_ZERO));
    dialog->id = 0;
    CtrlSendUserMsg(kMsgShowing, 0, dialog);
    dialog->right = int16_t(dialog->right + dialog->left);
    dialog->bottom = int16_t(dialog->bottom + dialog->top);
    CtrlSendUserMsg(kMsgOpen, 0, dialog);
    CtrlSendUserMsg(kMsgOpened, 0, dialog);
    DlgSetTimer(kTimerShowDelay, dialog, kShowDelayTickMs, nullptr);
    dialog->flags &= ~kCtrlBeingShown;
    gShowing.erase(std::find(gShowing.begin(), gShowing.end(), dialog));
}

void DlgRunFrameProcs() {
    for (_CTRL* d = OpenDialogs; d;) {
        _CTRL* const next = d->next;
        if (d->dialog.frameProc)
            d->dialog.frameProc(d);
        d = next;
    }
}

int32_t DlgRunModal(_CTRL* dialog, CtrlProc proc) {
    CtrlReleaseAllCaptures();
    dialog->flags |= kCtrlModal;
    DlgResult = kCtrlIdCancel;
    DlgShow(proc, dialog);
    for (;;) {
        if (ModalIdleHook)
            ModalIdleHook();
        DlgRunFrameProcs();
        PumpMessages(kPumpTimers | kPumpWait);
        RefreshScreen();
        if (!DlgIsOpen(dialog))
            return DlgResult;
    }
}

void DlgClose(_CTRL* dialog) {
    // Only a dialog known to be alive is looked at: one closed already may
    // have been freed, and destroying it again would free it twice.
    if (IsBeingShown(dialog)) {
        if (DlgUnlinkOpen(dialog)) {
            dialog->next = PendingCloseDialogs;
            PendingCloseDialogs = dialog;
        }
        DialogsChanged = 1;
        return;
    }
    // Not open (never shown, parked already, or closed): nothing to close.
    if (!DlgIsOpen(dialog))
        return;
    Destroy(dialog);
}

void DlgClosePending() {
    for (_CTRL** link = &PendingCloseDialogs; *link;) {
        _CTRL* const dialog = *link;
        if (dialog->flags & kCtrlBeingShown) {
            link = &dialog->next;
            continue;
        }
        *link = dialog->next;
        dialog->next = nullptr;
        Destroy(dialog);
    }
}

void DlgCenterInMenus(_CTRL* dialog) {
    if (AppMode != kAppModeMenus)
        return;
    dialog->left = int16_t((kScreenWidth - dialog->right) / 2);
    dialog->top = int16_t((kScreenHeight - dialog->bottom) / 2);
}

void DlgAttachToWindow() {
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.dispatchEvent = DlgDispatchEvent;
    windowHooks.runControlTimers = DlgRunTimers;
    windowHooks.requestScreenRepaint = RequestRepaint;
    windowHooks.activeChanged = SetActive;
    SetShellWindowHooks(windowHooks);
}

void ResetDlgModalForTesting() {
    gShowing.clear();
    PendingCloseDialogs = nullptr;
    OpenDialogCount = 0;
    DlgResult = 0;
    ModalIdleHook = nullptr;
}
