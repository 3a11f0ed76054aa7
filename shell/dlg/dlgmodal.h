// The dialog life cycle: a loaded dialog is shown (modelessly, or modally
// with a loop that pumps messages and refreshes the screen until it
// closes), lives on the open list, and is closed and destroyed. A dialog
// closed while it is still being shown is parked and destroyed at the next
// event dispatch.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

using ModalIdleFn = void (*)();

// Dialogs whose close was asked while they were being shown.
extern _CTRL* PendingCloseDialogs;
// Dialogs opened and not yet destroyed.
extern int32_t OpenDialogCount;
// The id of the control that ended the last modal dialog (-3 when a modal run begins).
extern int32_t DlgResult;
// Called once per pass of every modal loop when set.
extern ModalIdleFn ModalIdleHook;

// Shows a loaded dialog; a non-null proc replaces its handler.
void DlgShow(CtrlProc proc, _CTRL* dialog);
// Runs the per-frame callback of every open dialog (once per pass of the
// modal loop).
void DlgRunFrameProcs();
// Shows the dialog modally and returns DlgResult once it has closed.
int32_t DlgRunModal(_CTRL* dialog, CtrlProc proc);
// Closes an open dialog (destroying it) or parks it while it is being
// shown; a dialog that is neither open nor being shown is left alone.
void DlgClose(_CTRL* dialog);
// Destroys the parked dialogs that are no longer being shown.
void DlgClosePending();
// In the menus, centres a dialog not yet shown on the 640x480 screen.
void DlgCenterInMenus(_CTRL* dialog);
// Connects the dialog layer to the main window and the message pump: event
// dispatch, control timers, the screen repaint and the application's activity.
void DlgAttachToWindow();

// Tests: forgets the parked dialogs and resets the counters.
void ResetDlgModalForTesting();
