/*
 * Finds a unit for a region record and moves it there. Two searches go through the player's units
 * with one shared filter and take the accepted unit nearest to the region's centre. The first
 * takes only what another record can spare; the second, run when the first finds nothing, takes
 * guards and units of lower-priority records. The chosen unit is then unloaded if needed, released
 * from its old record and attached to the new one.
 */
#include "ai/AiUnitTaking.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/TransportOrders.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

namespace {

constexpr uint16_t kTypeNeverIdle = 5;
constexpr uint16_t kTypeSecondForm = 30;
constexpr uint8_t kPriorityLoadedStays = 20;

// The range check comes first because the player number indexes AiPlayers.
bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

const AiMilitary* MilitaryOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordMilitary
               ? static_cast<const AiMilitary*>(unit->aiRecord)
               : nullptr;
}

bool IsGuard(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard;
}

bool InsideTransport(const CUnit* unit) {
    return (unit->statusFlags & kUnitInBuilding) != 0;
}

bool AskerGathers(const AiRegion& record) {
    return record.state == kAiRegionSendsHelp || record.state == kAiRegionStaging ||
           record.state == kAiRegionAttacking;
}

// Type 0 is judged by its order alone and the listed types pass at any health. Others need at
// least half: with a maximum of 81, 40 fails (80 < 81) and 41 passes. Doubling avoids the rounding
// of a halved maximum.
bool Healthy(const CUnit* unit) {
    switch (unit->unitType) {
        case 0:
            return unit->orderId != kOrderEnterTransport;
        case 32:
        case 37:
        case 38:
        case 65:
        case 66:
            return true;
        default:
            return GetHitPointsAndShields(unit) * 2 >= GetMaxHitPointsAndShields(unit);
    }
}

// What both searches ask of a unit before their own tests.
bool Usable(const CUnit* unit, bool typeMatches) {
    if (!unit->sprite || unit->orderId == 0 || unit->orderId == kOrderDie || !typeMatches || !unit->aiRecord)
        return false;
    if ((UnitTypeFlags[unit->unitType] & kTypeSubunit) || !(unit->statusFlags & kUnitCompleted))
        return false;
    if (unit->orderId == kOrderLeaveConstruction || unit->orderId == kOrderMergeFinish)
        return false;
    if (unit->orderTarget.unit && CanAttackEnemy(unit->orderTarget.unit, unit))
        return false;
    return Healthy(unit);
}

// While the asker gathers, units filed in its target region stay there. A guard has no region
// record, so it passes.
bool OutsideTargetRegion(const AiRegion& asker, const AiRegion* from) {
    return !AskerGathers(asker) || !from || from->region != asker.targetRegion;
}

// The record keeps its wanted strengths without the unit.
bool CanSpare(const AiRegion& from, const CUnit* unit) {
    // Air strength may fall exactly to the wanted value, ground strength must stay above it. With
    // 120 present, 100 wanted and a unit of 20, the air test passes (100 >= 100) and the ground
    // test fails (100 < 100). A strength of 0 skips its test, and signed arithmetic lets a
    // difference go below zero.
    const bool air = unit->airStrength == 0 || int32_t(from[kAiAirStrength]) - int32_t(unit->airStrength) >=
                                                   int32_t(from[kAiWantedAir]);
    const bool ground =
        unit->groundStrength == 0 ||
        int32_t(from[kAiWantedGround]) < int32_t(from[kAiGroundStrength]) - int32_t(unit->groundStrength);
    return air && ground;
}

template <typename Accept>
CUnit* NearestOfPlayer(uint8_t player, int32_t x, int32_t y, Accept accept) {
    if (player >= kPlayerCount)
        return nullptr;
    return NearestUnit(
        PlayerUnitList(player), [](const CUnit* u) { return u->playerNext; }, x, y, accept);
}

// A staging or attacking record may always take guards; in other states only a scripted player's
// record may, and not while it sends help.
bool GuardMayBeTaken(const AiRegion& asker) {
    if (asker.state == kAiRegionStaging || asker.state == kAiRegionAttacking)
        return true;
    return Scripted(asker.player) && asker.state != kAiRegionSendsHelp;
}

} // namespace

CUnit* FindIdleUnitOfType(const AiRegion& record, uint16_t type, int32_t x, int32_t y) {
    if (type == kTypeNeverIdle)
        return nullptr;
    return NearestOfPlayer(record.player, x, y, [&](const CUnit* unit) {
        if (!Usable(unit, unit->unitType == type) || InsideTransport(unit))
            return false;
        const AiMilitary* node = MilitaryOf(unit);
        const AiRegion* from = node ? node->region : nullptr;
        // Compares by the order of the state values: a record at kAiRegionSendsHelp or beyond
        // gives up no unit here.
        if (!from || from == &record || from->state >= kAiRegionSendsHelp)
            return false;
        return OutsideTargetRegion(record, from) && CanSpare(*from, unit);
    });
}

CUnit* FindLowerPriorityUnit(const AiRegion& record, uint8_t priority, uint16_t type, int32_t x, int32_t y) {
    const bool scripted = Scripted(record.player);
    return NearestOfPlayer(record.player, x, y, [&](const CUnit* unit) {
        // A request for type 5 also accepts type 30, but not the other way round. The first search
        // refuses type 5 outright, so such requests are met only here.
        const bool typeMatches =
            unit->unitType == type || (type == kTypeNeverIdle && unit->unitType == kTypeSecondForm);
        if (!Usable(unit, typeMatches))
            return false;
        const AiMilitary* node = MilitaryOf(unit);
        const AiRegion* from = node ? node->region : nullptr;
        // Guards need their own branch: they have no military record, so the test for a region
        // below would refuse them.
        if (IsGuard(unit)) {
            if (!GuardMayBeTaken(record))
                return false;
        } else {
            // Strictly lower: a request at priority 10 can take from a record at 9, not from one
            // at 10, so equal records do not pull units back and forth.
            if (!from || from == &record || from->priority >= priority)
                return false;
            if ((from->state == kAiRegionHunting || from->state == kAiRegionHuntingBig) && !scripted)
                return false;
        }
        // At priority 20 a loaded unit stays aboard for every asker. At other priorities it may be
        // taken by a scripted player or by a staging or attacking record.
        if (InsideTransport(unit) &&
            (priority == kPriorityLoadedStays ||
             (!scripted && record.state != kAiRegionStaging && record.state != kAiRegionAttacking)))
            return false;
        return OutsideTargetRegion(record, from);
    });
}

bool TakeUnitForRegion(AiRegion& record, uint16_t type, uint8_t priority) {
    int32_t x = 0, y = 0;
    // Without a valid region the search measures from (0, 0).
    if (PathingData && record.region < PathingData->regionCount)
        RegionCenter(record.region, x, y);
    CUnit* unit = FindIdleUnitOfType(record, type, x, y);
    if (!unit)
        unit = FindLowerPriorityUnit(record, priority, type, x, y);
    if (!unit)
        return false;
    // The old region is noted before the release, since the unit's record changes below. It stays
    // null for a guard, which then needs no recount.
    const AiMilitary* node = MilitaryOf(unit);
    AiRegion* from = node ? node->region : nullptr;
    if (InsideTransport(unit))
        UnloadUnit(unit);
    AiReleaseUnit(unit, false);
    AttachUnitToAiRegion(record, unit, false);
    // CanSpare reads these strengths, so the old region must be counted again without the unit
    // before the next search.
    if (from)
        RecountAiRegionStrength(*from);
    return true;
}
