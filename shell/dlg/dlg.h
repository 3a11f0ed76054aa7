// The dialog layer's set-up and the list of open dialogs. A dialog is open
// while it is on OpenDialogs, linked through its `next` field, the most
// recently opened first; the life cycle that puts dialogs there and takes
// them off is built on these links.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* OpenDialogs;

// Puts a dialog at the top of OpenDialogs.
void DlgLinkOpen(_CTRL* dialog);
// Takes a dialog off OpenDialogs; false when it was not there.
bool DlgUnlinkOpen(_CTRL* dialog);
bool DlgIsOpen(const _CTRL* dialog);

// Sets up the dialog layer once while the program initialises: the dialogs'
// screen layer (drawn on every pass), the refresh and repaint hooks of the
// graphics layer, and DlgShutdown as an exit callback.
void DlgInit();
// Frees every skin and the redraw region.
void DlgShutdown();
