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

// The choice between the base game and the expansion (glue string 170):
// the id of the ending control, 6 the base game, 7 the expansion, else a
// cancel.
int32_t GluPopupGameMode();
enum : int32_t { kGameModeBase = 6, kGameModeExpansion = 7 };

struct CampaignStep;
// The campaign mission history: the steps of a race's table reached so far
// (mission <= progress) that have a history name, listed by their names of
// "rez\gluHist.tbl"; the earliest is preselected. The chosen step, or null
// when cancelled. With fewer than two such steps nothing is shown and the
// table's first step is the answer. The popup open below it stays open.
const CampaignStep* GluPopupHistory(uint32_t progress, const CampaignStep* steps);
// The steps the history popup offers, in table order (indices into steps).
uint32_t GluHistoryOfferedSteps(uint32_t progress, const CampaignStep* steps, uint32_t* indices,
                                uint32_t capacity);
// The history popup's handler (for tests that drive its list).
uint32_t GluPopupHistoryProc(_CTRL* dialog, _EVENT* event);
void SetPopupHistoryForTesting(uint32_t progress, const CampaignStep* steps, const void* table);

// The text-entry field's handler (what GluPopupEdit gives its field), and
// the limits it applies, for tests.
uint32_t GluPopupEditProc(_CTRL* field, _EVENT* event);
void SetPopupEditLimitsForTesting(uint32_t size, const char* extraRefused);
// Makes a control's font smaller (huge, large, normal, small) until its
// text's estimated lines fit its height; small is the last step.
void GluPopupFitText(_CTRL* control);
