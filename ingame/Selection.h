// The local selection as the screen shows it (CurrentSelection, at most 12
// units, gapless): replacing it with circles under its units, choosing its
// lead unit, and sending every change to all machines as selection
// commands. The stored selections that orders act on change only when
// those commands run (match/PlayerSelections.h).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Set whenever the selection is replaced through SelectUnitsWithSpeech; the
// console reads and clears it.
extern uint8_t SelectionChanged;

// What the selection asks of the console, filled by the console when it is
// built; unset entries do nothing.
struct SelectionHooks {
    void (*invalidateConsole)() = nullptr;
};
SelectionHooks SetSelectionHooks(const SelectionHooks& hooks);
const SelectionHooks& SelectionHooksInUse();

// Replaces the local selection with the first n units of the list (a
// turret stands for its parent, which is also written back into the list);
// circles follow. Returns n.
uint32_t SetSelection(CUnit** list, uint32_t n);
// SetSelection, then the lead unit's selection speech (with `speech`), the
// selection commands (with `send`) and the console's refresh.
uint32_t SelectUnitsWithSpeech(uint32_t n, CUnit** list, bool speech, bool send);
// Sends the local selection as selection commands and marks it changed.
void SendCurrentSelection();
// Whether the candidate should lead a selection instead of `lead` (null:
// always): a working unit beats a disabled one, then the higher rank.
bool IsBetterLeadUnit(const CUnit* candidate, const CUnit* lead);
// The best lead of a list (ties keep the earlier unit).
CUnit* LeadUnitOf(CUnit* const* list, uint32_t n);
// The units of the local selection.
uint32_t CurrentSelectionCount();
// Whether no unit of the local selection can act (true when it is empty).
bool AllSelectedUnitsDisabled();
// A unit leaves every stored selection and the announced one.
void UnselectUnit(CUnit* unit);
// After a save: the current selection's circles and bars, and in a team
// game the teammates' circles, show again (the writer took them off).
void ShowSelectionCircles();
// The selection's part of the unit services (the setter of the local
// selection and the unselect) and the saved-game writer's circles, put in
// when a match's interface begins.
void InstallSelection();
