// Selections per selection id, kept as unit ids so that a stale entry can
// never name another unit.
#include "match/PlayerSelections.h"

#include "host/HostAssert.h"
#include "match/TurnPipeline.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"

#include <algorithm>

// Keeps the current selection, the control groups and the turn stamps of recent groups for every
// selection id. Entries are unit ids with 0 for empty, and counting stops at the first 0, so slots
// should be filled from 0 upward. Ids are resolved to live units when a selection is walked or a
// group recalled. A walk starts with ResetSelectionIterator and continues through NextSelectedUnit
// or NextCommandedUnit, which share one cursor, so two walks cannot overlap. Recalling an ordinary
// group also saves the result over the oldest recent group.
std::array<SelectionSlots, kSelectionIds> PlayerSelections{};
std::array<std::array<SelectionSlots, kControlGroups>, kSelectionIds> ControlGroups{};
std::array<std::array<uint16_t, kRecentGroups>, kSelectionIds> RecentGroupStamps{};

namespace {

// Starts past the last slot, so asking for a unit before a reset yields null.
uint32_t gIteratorSlot = kSelectionSlots;

} // namespace

void ResetPlayerSelections() {
    PlayerSelections = {};
    ControlGroups = {};
    RecentGroupStamps = {};
    gIteratorSlot = kSelectionSlots;
}

void ClearPlayerSelection(uint32_t selectionId) {
    if (selectionId < kSelectionIds)
        PlayerSelections[selectionId] = {};
}

bool SetPlayerSelectionSlot(uint32_t slot, uint32_t selectionId, CUnit* unit) {
    if (!unit || slot >= kSelectionSlots || selectionId >= kSelectionIds)
        return false;
    const uint16_t id = UnitToId(unit);
    // The id must lead back to this very unit; that rejects units no longer live, and hidden ones
    // are refused too.
    if (id == 0 || IdToLiveUnit(id) != unit || (SpriteFlags(unit->sprite) & kSpriteHidden))
        return false;
    // Slot 0 takes a unit of any owner. Later slots need a live own unit in slot 0, so that slot
    // has to be set first.
    if (slot > 0) {
        // A group is made of the acting player's own units only.
        const CUnit* first = IdToLiveUnit(PlayerSelections[selectionId][0]);
        if (unit->owner != ActivePlayerId || !first || first->owner != ActivePlayerId ||
            !CanJoinGroupSelection(unit))
            return false;
    }
    PlayerSelections[selectionId][slot] = id;
    return true;
}

uint32_t PlayerSelectionCount(uint32_t selectionId) {
    if (selectionId >= kSelectionIds)
        return 0;
    const SelectionSlots& slots = PlayerSelections[selectionId];
    // Ids of units that have since died still count, because only the 0 entry is looked for.
    return uint32_t(std::find(slots.begin(), slots.end(), uint16_t(0)) - slots.begin());
}

bool IsInPlayerSelection(uint32_t selectionId, const CUnit* unit) {
    if (selectionId >= kSelectionIds || !unit)
        return false;
    const uint16_t id = UnitToId(unit);
    const SelectionSlots& slots = PlayerSelections[selectionId];
    return id != 0 && std::find(slots.begin(), slots.end(), id) != slots.end();
}

void ResetSelectionIterator() {
    gIteratorSlot = 0;
}

CUnit* NextSelectedUnit() {
    if (ActiveSelectionId >= kSelectionIds)
        return nullptr;
    const SelectionSlots& slots = PlayerSelections[ActiveSelectionId];
    while (gIteratorSlot < kSelectionSlots) {
        // The cursor moves on before the entry is judged, so empty and stale entries are passed
        // over once and do not end the walk.
        const uint16_t id = slots[gIteratorSlot++];
        if (id == 0)
            continue;
        if (CUnit* unit = IdToLiveUnit(id))
            return unit;
    }
    return nullptr;
}

// Units of other owners are consumed from the shared cursor as they are skipped.
CUnit* NextCommandedUnit() {
    while (CUnit* unit = NextSelectedUnit()) {
        if (unit->owner == ActivePlayerId)
            return unit;
    }
    return nullptr;
}

uint32_t RemoveFromPlayerSelection(const CUnit* unit, uint32_t selectionId) {
    if (selectionId >= kSelectionIds)
        return 0;
    SelectionSlots& slots = PlayerSelections[selectionId];
    const uint32_t count = PlayerSelectionCount(selectionId);
    const uint16_t id = UnitToId(unit);
    const auto end = slots.begin() + count;
    // An id of 0 marks an empty slot, so it is treated as not found.
    const auto found = id == 0 ? end : std::find(slots.begin(), end, id);
    if (found == end)
        return count;
    // Closes the gap and keeps the order: removing 7 from 5, 7, 9 first gives 5, 9, 9, then
    // clearing the last slot leaves 5, 9, 0.
    std::copy(found + 1, end, found);
    slots[count - 1] = 0;
    return count - 1;
}

uint32_t OldestRecentGroup(uint32_t selectionId) {
    KAVEL_ASSERT(selectionId < kSelectionIds);
    const std::array<uint16_t, kRecentGroups>& stamps = RecentGroupStamps[selectionId];
    // Ages are taken modulo 65536, so they survive a wrap of the 16-bit stamp: turn 0x10002
    // against stamp 0xFFFE gives 4. The outer cast is needed because the subtraction is done in
    // int.
    const auto age = [](uint16_t stamp) { return uint16_t(uint16_t(TurnCounter) - stamp); };
    uint32_t oldest = kRecentGroups - 1;
    // Runs downward with a strict comparison, so on equal ages the higher index wins.
    for (uint32_t k = kRecentGroups - 1; k-- > 0;) {
        if (age(stamps[k]) > age(stamps[oldest]))
            oldest = k;
    }
    return oldest;
}

void StoreRecentSelectionGroup() {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    const uint32_t oldest = OldestRecentGroup(ActiveSelectionId);
    StoreControlGroup(kFirstRecentGroup + oldest, true);
    RecentGroupStamps[ActiveSelectionId][oldest] = uint16_t(TurnCounter);
}

namespace {

uint32_t GroupCount(const SelectionSlots& group) {
    return uint32_t(std::find(group.begin(), group.end(), uint16_t(0)) - group.begin());
}

// An entry a recall may select: a live unit of the acting player, shown,
// and joinable unless it is the group's only entry.
bool IsUsableGroupEntry(uint16_t id, uint32_t count) {
    const CUnit* unit = IdToLiveUnit(id);
    return unit && unit->owner == ActivePlayerId && !(SpriteFlags(unit->sprite) & kSpriteHidden) &&
           (count == 1 || CanJoinGroupSelection(unit));
}

} // namespace

void StoreControlGroup(uint32_t group, bool replace) {
    if (group >= kControlGroups || ActiveSelectionId >= kSelectionIds)
        return;
    SelectionSlots& entries = ControlGroups[ActiveSelectionId][group];
    uint32_t n = 0;
    if (replace) {
        entries = {};
    } else {
        // Adding to a group is refused when its live first unit cannot share a selection; a first
        // unit that is gone does not block it.
        const CUnit* lead = IdToLiveUnit(entries[0]);
        if (lead && !CanJoinGroupSelection(lead))
            return;
        n = GroupCount(entries);
    }
    const uint32_t selected = PlayerSelectionCount(ActiveSelectionId);
    for (uint32_t i = 0; i < selected && n < kSelectionSlots; ++i) {
        const uint16_t id = PlayerSelections[ActiveSelectionId][i];
        const CUnit* unit = IdToLiveUnit(id);
        if (!unit)
            continue;
        // The first live unit of another owner ends the copy, while stale ids are merely skipped.
        if (unit->owner != ActivePlayerId)
            break;
        // Duplicates and units that cannot join are passed over once the group has an entry; the
        // first entry of an empty group goes in without this test.
        if (!replace && n > 0 &&
            (std::find(entries.begin(), entries.begin() + n, id) != entries.begin() + n ||
             !CanJoinGroupSelection(unit)))
            continue;
        entries[n++] = id;
    }
}

void SelectControlGroup(uint32_t group) {
    if (group >= kControlGroups || ActiveSelectionId >= kSelectionIds)
        return;
    SelectionSlots& entries = ControlGroups[ActiveSelectionId][group];
    uint32_t n = GroupCount(entries);
    if (n == 0)
        return;
    // Cleared before the entries are tested, so a group with no usable unit leaves the selection
    // empty.
    ClearPlayerSelection(ActiveSelectionId);
    for (uint32_t i = 0; i < n;) {
        if (IsUsableGroupEntry(entries[i], n)) {
            PlayerSelections[ActiveSelectionId][i] = entries[i];
            ++i;
            continue;
        }
        // The last entry fills the hole and is tested next, as i does not advance. If the first of
        // A, B, C is unusable, the stored group becomes C, B; the recall thus prunes and may
        // reorder it.
        entries[i] = entries[n - 1];
        entries[n - 1] = 0;
        --n;
    }
    if (group >= kFirstRecentGroup) {
        // A recent group only gets a new stamp, which avoids storing a second copy of it.
        RecentGroupStamps[ActiveSelectionId][group - kFirstRecentGroup] = uint16_t(TurnCounter);
        return;
    }
    StoreRecentSelectionGroup();
}
