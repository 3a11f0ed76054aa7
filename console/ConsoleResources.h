// What the console's panels share: their dialog resources, loaded whole and
// turned into live dialogs, a failure being the fatal error for the file;
// and for the panels composed into the screen bitmap over the map (the
// resource panel, the leaderboard) their event routing and the marking of
// what changes on the screen.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// The dialog of a resource of the install ("rez\\minimap.bin", ...).
_CTRL* LoadConsoleDialog(const char* name);

// The routing of a panel over the map: keys, mouse moves and presses are
// not taken; the opened message runs `open`, the destroy message stops the
// panel's timer; the rest goes to the dialog's standard handling.
uint32_t OverMapPanelProc(_CTRL* dialog, _EVENT* event, void (*open)(_CTRL*), uint16_t timer);
// Marks a control's cells of the screen bitmap for redraw.
void MarkControlOnScreen(_CTRL* control);
// Shows or hides a control, marking it on the screen when that changes.
void ShowControlOnScreen(_CTRL* control, bool show);
// A control's new text, marked on the screen.
void SetControlTextOnScreen(_CTRL* control, char* text);
