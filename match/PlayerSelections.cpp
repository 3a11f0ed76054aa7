// Selections per selection id, kept as unit ids so that a stale entry can
// never name another unit.
#include "match/PlayerSelections.h"

#include "match/TurnPipeline.h"
#include "objects/UnitAccessors.h"

#include <algorithm>

std::array<SelectionSlots, kSelectionIds> PlayerSelections{};
std::array<std::array<SelectionSlots, kControlGroups>, kSelectionIds> ControlGroups{};
std::array<std::array<uint16_t, kRecentGroups>, kSelectionIds> RecentGroupStamps{};

namespace {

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
    if (id == 0 || IdToLiveUnit(id) != unit)
        return false;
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
        const uint16_t id = slots[gIteratorSlot++];
        if (id == 0)
            continue;
        if (CUnit* unit = IdToLiveUnit(id))
            return unit;
    }
    return nullptr;
}

CUnit* NextCommandedUnit() {
    while (CUnit* unit = NextSelectedUnit()) {
        if (unit->owner == ActivePlayerId)
            return unit;
    }
    return nullptr;
}

void StoreRecentSelectionGroup() {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    std::array<uint16_t, kRecentGroups>& stamps = RecentGroupStamps[ActiveSelectionId];
    uint32_t oldest = kRecentGroups - 1;
    for (uint32_t k = kRecentGroups; k-- > 0;) {
        if (stamps[k] < stamps[oldest])
            oldest = k;
    }
    ControlGroups[ActiveSelectionId][kFirstRecentGroup + oldest] = PlayerSelections[ActiveSelectionId];
    stamps[oldest] = uint16_t(TurnCounter);
}
