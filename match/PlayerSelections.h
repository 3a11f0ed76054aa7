// The selections that commands act on: one selection of up to 12 units per
// selection id (the people at the keyboards, up to 8), changed only by the
// selection commands so that every machine holds the same selections, and
// the eight recent-selection groups of each selection id with their stamps.
// Slots keep unit ids, not records: a unit that died or whose record was
// reused for another unit since it was selected is simply no longer there.
#pragma once
#include "objects/CUnit.h"
#include "state/MatchShared.h"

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
// Puts a live, shown unit into a slot of a selection; false (nothing
// changed) when the slot or id is out of range, the unit is hidden (inside
// a transport or a building) or may not join: a unit of another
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

// Removes a unit from a selection, closing the gap; the count afterwards
// (unchanged for a null unit, an empty selection or a unit not in it).
uint32_t RemoveFromPlayerSelection(const CUnit* unit, uint32_t selectionId);

// The recent group (0..7, group 10 + n) whose stamp is oldest: stamps are
// turn counts kept to 16 bits, so they are compared by their age (turn
// counter minus stamp, as 16 bits), which stays right when the counter
// wraps. Ties go to the highest group. Always one of the eight.
uint32_t OldestRecentGroup(uint32_t selectionId);
// Stores the acting selection as the recent group with the oldest stamp,
// stamped with the turn counter's low 16 bits.
void StoreRecentSelectionGroup();
// The executors' control groups, for the acting player (command 0x13):
// copies the acting selection into group 0..17, replacing it or adding to
// it (adding keeps the group joinable and free of repeats, and a group led
// by a unit that may only be selected alone takes nothing); makes a group
// the acting selection, dropping for good its entries that are dead,
// hidden, given away or no longer joinable in a group of several.
void StoreControlGroup(uint32_t group, bool replace);
void SelectControlGroup(uint32_t group);
