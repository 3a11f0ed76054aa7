// The console panels' dialog resources.
#include "console/ConsoleResources.h"

#include "ingame/InGameDialog.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/image.h"

// Loads the console panels' dialogs, routes events for those lying over the map and changes their
// controls. The show and text helpers alter the control first and then mark its rectangle, so the
// redraw covers the new state.
_CTRL* LoadConsoleDialog(const char* name) {
    return LoadInGameDialog(name);
}

// Input returns 0 without reaching DlgDialogProc. The opened and destroy messages do reach it, but
// only after `open` or the timer stop has run.
uint32_t OverMapPanelProc(_CTRL* dialog, _EVENT* event, void (*open)(_CTRL*), uint16_t timer) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
        case EventType::MouseMove:
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
        case EventType::RightDown:
        case EventType::RightDoubleClick:
        case EventType::Character:
            return 0;
        case EventType::UserMessage:
            if (event->code == kMsgOpened)
                open(dialog);
            else if (event->code == kMsgDestroy)
                DlgKillTimer(timer, dialog);
            else if (event->code == kMsgHitQuery)
                return 0;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// The panels are composed into the screen bitmap: a changed control's
// cells are marked too, so that the screen shows the change.
void MarkControlOnScreen(_CTRL* c) {
    // Control edges count from the dialog's corner: left 5 in a dialog at left 100 marks from 105.
    const _CTRL* d = CtrlDialogOf(c);
    MarkScreenDirty(d->left + c->left, d->top + c->top, d->left + c->right, d->top + c->bottom);
}

void ShowControlOnScreen(_CTRL* c, bool show) {
    // An unchanged state marks nothing, so a periodic refresh can call this freely.
    if (!c || show == ((c->flags & kCtrlVisible) != 0))
        return;
    if (show)
        CtrlShow(c);
    else
        CtrlHide(c);
    MarkControlOnScreen(c);
}

void SetControlTextOnScreen(_CTRL* c, char* text) {
    if (!c)
        return;
    CtrlSetText(c, text);
    MarkControlOnScreen(c);
}
