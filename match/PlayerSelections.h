// The selections that commands act on: one selection of up to 12 units per
// selection id (the people at the keyboards, up to 8), changed only by the
// selection commands so that every machine holds the same selections, and
// the eight recent-selection groups of each selection id with their stamps.
// Slots keep unit ids, not records: a unit that died or whose record was
// reused for another unit since it was selected is simply no longer there.
#pragma once
#include "objects/CUnit.h"
#include "objects/MatchShared.h"

#include <array>
#include <cstdint>

constexpr uint32_t kSelectionIds = 8;
constexpr uint32_t kControlGroups = 18;
constexpr uint32_t kRecentGroups = 8;
constexpr uint32_t kFirstRecentGroup = 10;

using SelectionSlots = std::array<uint16_t, kSelectionSlots>; // unit ids, 0 for empty
extern std::array<SelectionSlots, kSelectionIds> PlayerSelections;
extern std::array<std::array<SelectionSlots, kControlGroups>, kSelectionIds> ControlGroups;
extern std::array<std::array<uint16_t, kRecentGroups>, kSelectionIds> RecentGroupStamps;

// Empties every selection, group and stamp (match start).
void ResetPlayerSelections();
// Empties the selection of a selection id (ids past 7: nothing).
void ClearPlayerSelection(uint32_t selectionId);
// Puts a live unit into a slot of a selection; false (nothing changed) when
// the slot or id is out of range or the unit may not join: a unit of another
// player than the acting one, or one that cannot be group-selected, may
// only be selected alone, in slot 0.
bool SetPlayerSelectionSlot(uint32_t slot, uint32_t selectionId, CUnit* unit);
// The number of filled slots, counted from slot 0.
uint32_t PlayerSelectionCount(uint32_t selectionId);
// Whether the unit is in the selection.
bool IsInPlayerSelection(uint32_t selectionId, const CUnit* unit);

// Walking the acting selection (ActiveSelectionId) in slot order: reset, then
// take units until null. Slots whose unit is no longer alive are skipped.
void ResetSelectionIterator();
CUnit* NextSelectedUnit();
// The next selected unit that the acting player (ActivePlayerId) owns: the
// walk of every executor. Another player's unit, which may be selected alone
// for looking at it, is passed over, so no command acts on it.
CUnit* NextCommandedUnit();

// Stores the acting selection as the recent group with the oldest stamp
// (ties: the highest group), stamped with the turn counter's low 16 bits.
void StoreRecentSelectionGroup();
