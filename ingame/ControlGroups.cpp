// Recalling and storing control groups from the keyboard.
#include "ingame/ControlGroups.h"

#include "draw/MapView.h"
#include "ingame/Selection.h"
#include "match/PlayerSelections.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "orders/OrderQueue.h"
#include "state/MatchShared.h"

#include <algorithm>

namespace {

// Recalls a control group from the local copy of the groups, finds the recent group a unit belongs
// to, centres the view on a group and queues stores. RecallGroupOfUnit only picks a group and
// hands it to RecallControlGroup, which selects the units at once and queues the same ids as a
// hotkey command. The lookups read ControlGroups at LocalSelectionId and return early when that
// index is out of range. ControlGroups itself is never written here: a store is just a queued
// command.
constexpr int32_t kHalfViewWidth = 320;
constexpr int32_t kHalfViewHeight = 200;
constexpr uint32_t kHotkeyGroups = 10;

// A zero id ends the entries, so the index of the first zero is the count: {5, 9, 0, ...} gives 2.
// A group without a zero gives the full slot count.
uint32_t EntryCount(const SelectionSlots& group) {
    return uint32_t(std::find(group.begin(), group.end(), uint16_t(0)) - group.begin());
}

CUnit* ShownLiveUnit(uint16_t id) {
    CUnit* unit = IdToLiveUnit(id);
    return unit && !(unit->sprite->spriteFlags & kSpriteHidden) ? unit : nullptr;
}

void EndModes() {
    const UnitServices& services = Services();
    if (services.placementActive && services.placementActive() && services.cancelPlacement)
        services.cancelPlacement();
    if (OrderTargeting.active)
        EndOrderTargeting();
}

} // namespace

void RecallControlGroup(uint32_t group) {
    if (group >= kControlGroups || LocalSelectionId >= kSelectionIds)
        return;
    const SelectionSlots& entries = ControlGroups[LocalSelectionId][group];
    const uint32_t count = EntryCount(entries);
    CUnit* units[kSelectionSlots] = {};
    uint16_t ids[kSelectionSlots] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CUnit* unit = ShownLiveUnit(entries[i]);
        // count is the number of stored entries, not of survivors. A group stored as one unit
        // accepts a unit that cannot join a group selection; a group of three with two dead still
        // demands CanJoinGroupSelection of the last one.
        if (!unit || unit->owner != ActivePlayerId || !(count == 1 || CanJoinGroupSelection(unit)))
            continue;
        units[n] = unit;
        ids[n++] = entries[i];
    }
    // With no usable unit the current selection and any placement or targeting mode stay as they
    // are, and no command goes out.
    if (n == 0)
        return;
    EndModes();
    SelectUnitsWithSpeech(n, units, true, false);
    QueueHotkeyCommand(uint8_t(group), 1, ids, n);
}

bool RecallGroupOfUnit(uint16_t unitId) {
    if (unitId == 0 || LocalSelectionId >= kSelectionIds)
        return false;
    uint32_t candidate = kControlGroups;
    // The test reads the value before the decrement, so the body sees kControlGroups - 1 down to
    // kFirstRecentGroup.
    for (uint32_t group = kControlGroups; group-- > kFirstRecentGroup;) {
        const SelectionSlots& entries = ControlGroups[LocalSelectionId][group];
        if (std::find(entries.begin(), entries.end(), unitId) == entries.end())
            continue;
        const auto stamp = [](uint32_t g) {
            return RecentGroupStamps[LocalSelectionId][g - kFirstRecentGroup];
        };
        // kControlGroups stands for "none found yet". The comparison is strict, so of two equal
        // stamps the higher group, met first, is kept.
        if (candidate == kControlGroups || stamp(group) > stamp(candidate))
            candidate = group;
    }
    if (candidate == kControlGroups)
        return false;
    RecallControlGroup(candidate);
    return true;
}

void CenterViewOnGroup(uint32_t group) {
    if (group >= kHotkeyGroups || LocalSelectionId >= kSelectionIds)
        return;
    const SelectionSlots& entries = ControlGroups[LocalSelectionId][group];
    const uint32_t count = EntryCount(entries);
    int64_t sumX = 0, sumY = 0;
    int32_t counted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CUnit* unit = ShownLiveUnit(entries[i]);
        if (!unit || !(count <= 1 || CanJoinGroupSelection(unit)))
            continue;
        sumX += SpriteX(*unit);
        sumY += SpriteY(*unit);
        ++counted;
    }
    if (counted == 0)
        return;
    // Cut down to a multiple of 8 (SetViewPosition rounds the same way).
    const int32_t x = int32_t(sumX / counted) - kHalfViewWidth, y = int32_t(sumY / counted) - kHalfViewHeight;
    // An average x of 1005 gives 685 as the left edge, which the mask cuts to 680. Negative values
    // go down as well: -3 becomes -8.
    SetViewPosition(x & ~7, y & ~7);
}

// The second argument is 0 to replace and 2 to add; RecallControlGroup sends 1 there. No ids go
// along.
void QueueStoreControlGroup(uint32_t group, bool replace) {
    QueueHotkeyCommand(uint8_t(group), replace ? 0 : 2, nullptr, 0);
}
