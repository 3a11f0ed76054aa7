// The network error dialog over the game screen: "rez\\dlgFatal.bin", shown
// modally when a network error ends the network game during a match. It is
// drawn with plain filled rectangles and outlines in the interface colours,
// keeps the mouse inside itself and holds the input while it is up; a second
// error while one is shown replaces it.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* FatalDialog;

// The low byte of the modal result, or 0 when nothing is shown (the screen
// is faded out). Either text may be null: its label keeps the resource's.
uint32_t ShowFatalDialog(const char* detail, const char* message);
uint32_t FatalDialogProc(_CTRL* dialog, _EVENT* event);
// The network error display of a match: this dialog in a match, the one it
// replaces elsewhere.
void InstallFatalDialog();
