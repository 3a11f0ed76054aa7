// The glue popups: small modal dialogs a screen opens over itself, prepared
// as nested glue dialogs (the screen below loses the focus and the popup is
// drawn blended over it). At most one is open: opening a popup closes the
// one that is open, and GluCloseOpenDialogs closes it from outside.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* GluOpenPopup;
// The result a popup gets when it is closed from outside; 0 means 3.
extern int32_t GluPopupCloseResult;

// A message with OK: 1.
int32_t GluPopupOk(const char* text);
// A question with OK and Cancel: 1 when confirmed with OK (control 1), else 0.
int32_t GluPopupOkCancel(const char* text);
// A message with a title and OK: 1.
int32_t GluPopupOkSplit(const char* title, const char* text);
