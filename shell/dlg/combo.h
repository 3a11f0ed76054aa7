// Combo boxes (type 13): a list box whose closed form is one row showing the
// selected item and an arrow. A press opens the list of every item below the
// box (above it when the dialog has no room below); dragging to an item and
// releasing commits it as the list box does and closes the list.
#pragma once
#include "shell/dlg/ctrl.h"

// The combo box whose list is open, or null.
extern _CTRL* OpenComboBox;

// The handler and draw handler of type 13.
uint32_t ComboBoxProc(_CTRL* combo, _EVENT* event);
void ComboBoxDraw(_CTRL* combo, int32_t originX, int32_t originY, const GdsRect& clip);
// For screens: redraws the dialog, selects item 0 without a message and
// closes an open list; nothing for null.
void ComboBoxCloseList(_CTRL* combo);
