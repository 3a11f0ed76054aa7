// Mouse selection over the map: the unit a click at a map point means, and
// the selection a click or a drag box makes, changed by the modifier keys
// (Shift adds or removes, Ctrl or a double click on a selected unit takes
// every unit of its type on the screen, Alt brings back a unit's recent
// group). Every result goes through SelectUnitsWithSpeech, which sends it.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Gives the sprites the box in which a click picks them (their clickable
// images' frames), which the unit finder's point query reads.
void InstallSpriteClickBox();

// The modifier keys the selection reads (held now).
bool ShiftHeld();
bool CtrlHeld();
bool AltHeld();

// The types no click ever picks or selects.
bool IsUnselectableType(uint16_t type);
// Whether the local player sees the unit (its detection too when cloaked).
bool IsUnitVisibleLocally(const CUnit* unit);
// The unit a click at the map point means: an exact pixel hit on the
// topmost unit, else the one with the smaller footprint; null when none.
CUnit* PickUnitAt(int32_t x, int32_t y);
// The same choice among the units of a list (null-terminated) whose click
// boxes hold the point.
CUnit* PickUnitFromList(CUnit* const* list, int32_t x, int32_t y);
// The release of a drag box of at most 4 pixels: a click at the map point.
void SelectAtPoint(int32_t x, int32_t y, bool doubleClick);
// The release of a larger box, in map pixels (edges included).
void SelectInBox(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The selectable units of a finder list (null-terminated) into `out` (12
// slots): with an anchor, only the local player's joinable units agreeing
// with it; without, the local player's joinable units, or else one other
// unit alone. Returns the count.
uint32_t FilterSelectable(CUnit* const* list, CUnit** out, CUnit* anchor);
// Merges `count` new units into a copy of the selection (12 slots); the
// new count.
uint32_t MergeIntoSelectionList(CUnit** current, CUnit* const* added, uint32_t count, CUnit* anchor);
// A full list takes the unit in place of its first entry drawn below it.
void ReplaceLowerInSelectionList(uint32_t count, CUnit** list, CUnit* unit, CUnit* anchor);
