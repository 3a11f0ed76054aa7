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
// A message with a title and OK: 1 (without a title it is GluPopupOk).
int32_t GluPopupOkSplit(const char* title, const char* text);
// A line of text to type under a prompt: 1 when confirmed with OK, the text
// then in `buffer` (at most size - 1 characters); else 0. The buffer's text
// is shown first and the first character typed replaces it. The characters
// "*\/:><|&+^?-" and those of `extraRefused` never enter the field, nor a
// space at its start; OK is disabled while the field is empty.
int32_t GluPopupEdit(const char* prompt, char* buffer, uint32_t size, const char* extraRefused);

// The text-entry field's handler (what GluPopupEdit gives its field), and
// the limits it applies, for tests.
uint32_t GluPopupEditProc(_CTRL* field, _EVENT* event);
void SetPopupEditLimitsForTesting(uint32_t size, const char* extraRefused);
// Makes a control's font smaller (huge, large, normal, small) until its
// text's estimated lines fit its height; small is the last step.
void GluPopupFitText(_CTRL* control);
