/*
 * Keeps posts on the map for up to eight players: a record ties a unit type to a position and
 * stays in its player's list when the unit holding it is lost. AddAiGuard binds unit and record
 * through guard.unit and unit->aiRecord, AiGuardLosesUnit empties the record, and AiGuardStep
 * fills empty ones from a spare unit or by a request to the banker. Home is where a strayed unit
 * is sent back and can be moved, while place is what a replacement is matched and judged by.
 * InitAiGuards has to run before a record is taken.
 */
#include "ai/AiGuards.h"

#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiTowns.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

AiGuardPoolType AiGuards;
std::array<AiLinks*, 8> AiGuardLists{};

namespace {

constexpr uint8_t kAiFlagNotAGuard = 0x2;
constexpr int32_t kGuardHomeReach = 192;
constexpr uint8_t kGuardGivenUpLosses = 3;
constexpr uint32_t kRebuildAfterLossSeconds = 300;
constexpr uint32_t kRebuildFirstExtraSeconds = 5;
constexpr uint32_t kBuildFramesPerSecond = 15;
constexpr uint8_t kOrderReturnHome = kOrderComputerAttackMove;
constexpr uint8_t kOrderGuardQueued = kOrderPatrol;
constexpr uint8_t kOrderAiIdle = kOrderComputerIdle;
constexpr uint8_t kRegionUnderAttack = 3;
constexpr uint8_t kRegionFlagBusy = 0x20;

// The kind check must come before the cast, because aiRecord is a shared base pointer that can
// also refer to other kinds of record.
AiGuard* GuardOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard ? static_cast<AiGuard*>(unit->aiRecord)
                                                                    : nullptr;
}

uint16_t GuardType(uint16_t type) {
    return type == 30 ? 5 : type;
}

// The build time of a guard's type with the units it is made from.
uint32_t GuardBuildTime(uint16_t type) {
    // Types made from another unit add that unit's build time, so the wait covers both steps. Type
    // 30 takes type 5's time through GuardType.
    uint32_t t = UnitTypeBuildTime[GuardType(type)];
    switch (type) {
        case 44:
        case 62:
            return t + UnitTypeBuildTime[43];
        case 63:
            return t + UnitTypeBuildTime[61];
        case 68:
            return t + UnitTypeBuildTime[67];
        case 103:
            return t + UnitTypeBuildTime[38];
        default:
            return t;
    }
}

// The wait runs from the last request stored in time, not from the moment of the loss; a time of 0
// means never asked and is due at once. With no losses and a build time of 600 the wait is 600 /
// 15 + 5 = 45 seconds. After a loss it is a flat 300, so a request at 100 is repeated from second
// 401 on.
bool RebuildDue(const AiGuard& guard) {
    if (guard.time == 0)
        return true;
    const uint32_t wait = guard.lossCount == 0 ? GuardBuildTime(guard.unitType) / kBuildFramesPerSecond +
                                                     kRebuildFirstExtraSeconds
                                               : kRebuildAfterLossSeconds;
    return AiElapsedGameTime() > guard.time + wait;
}

// A spare unit of the captain near the place, for types that come in pairs.
CUnit* SpareGuardUnitNear(uint8_t player, uint16_t type, int16_t x, int16_t y) {
    return AiFindSpareUnit(player, x, type, y);
}

void FreeGuard(AiGuard& guard, uint8_t player) {
    // The unit's pointer is cleared only while it still names this record, so a unit that has
    // since been given another record keeps it. Clearing comes before Free, or the unit would
    // point at a record back in the pool.
    if (guard.unit && guard.unit->aiRecord == &guard)
        guard.unit->aiRecord = nullptr;
    AiGuards.Free(guard, AiGuardLists[player]);
}

// Race-1 types with flag 0x40000000 leave their post only at full hit points.
bool HoldsPostWhenHurt(const CUnit* unit) {
    const uint8_t group = UnitTypeGroupFlags[unit->unitType];
    return (group & 0x2) && !(group & 0x5) && (UnitTypeFlags[unit->unitType] & 0x40000000) &&
           GetHitPointsAndShields(unit) < GetMaxHitPointsAndShields(unit);
}

bool AtHomePost(const CUnit* unit, const AiGuard& guard) {
    // RegionAt takes y before x. Without pathing data only the distance test is left.
    if (PathingData && RegionAt(guard.homeY, guard.homeX) == RegionAt(SpriteY(*unit), SpriteX(*unit)))
        return true;
    return IsWithinDistance(*unit, guard.homeX, guard.homeY, kGuardHomeReach);
}

// Still fighting a target within its weapon's reach.
bool FightsInRange(const CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    if (!target || !IsTargetVisibleToOwner(target, unit))
        return false;
    // Type 103 counts as unarmed unless status bit 0x10 is set, which makes the weapon index fail
    // the range check below.
    const bool noWeapon = unit->unitType == 103 && !(unit->statusFlags & 0x10);
    const uint8_t weapon = noWeapon ? kNoWeapon : WeaponForTarget(unit, target);
    if (weapon >= kWeaponTypeCount)
        return false;
    // The reach is taken from the subunit where there is one, while the distances are measured
    // from the unit itself. A target inside the weapon's minimum range does not count as in range.
    const CUnit* shooter = unit->subunit ? unit->subunit : unit;
    const uint32_t minimum = WeaponMinRange[weapon];
    return (minimum == 0 || !UnitWithinRange(unit, int32_t(minimum), target)) &&
           IsTargetWithinRange(target, WeaponRange(shooter, weapon), unit);
}

} // namespace

void InitAiGuards() {
    AiGuards.Init();
    AiGuardLists.fill(nullptr);
}

AiGuard* FirstAiGuard(uint8_t player) {
    return player < AiGuardLists.size() ? static_cast<AiGuard*>(AiGuardLists[player]) : nullptr;
}

AiGuard* AddAiGuardRecord(int16_t x, uint8_t player, uint16_t type, int16_t y) {
    KAVEL_ASSERT(player < AiGuardLists.size());
    AiGuard* guard = AiGuards.Take(AiGuardLists[player]);
    if (!guard)
        return nullptr;
    guard->kind = kAiRecordGuard;
    guard->unit = nullptr;
    guard->unitType = type;
    guard->homeX = guard->placeX = x;
    guard->homeY = guard->placeY = y;
    guard->lossCount = 0;
    return guard;
}

AiGuard* AddAiGuard(CUnit* unit) {
    if (unit->owner >= AiGuardLists.size() || AiPlayerSlotType(unit->owner) != kSlotComputer ||
        (UnitTypeAiFlags[unit->unitType] & kAiFlagNotAGuard))
        return nullptr;
    const int16_t x = SpriteX(*unit), y = SpriteY(*unit);
    AiGuard* guard = nullptr;
    // A replacement standing exactly on the place of an empty record of its type takes that record
    // over, so a refilled post does not grow a second one. The comparison uses place and not home,
    // since home may have been moved.
    for (AiGuard* g = FirstAiGuard(unit->owner); g; g = static_cast<AiGuard*>(g->next)) {
        if (!g->unit && g->unitType == unit->unitType && g->placeX == x && g->placeY == y) {
            guard = g;
            break;
        }
    }
    if (!guard)
        guard = AddAiGuardRecord(x, unit->owner, unit->unitType, y);
    if (!guard)
        return nullptr;
    guard->unit = unit;
    guard->homeX = guard->placeX = x;
    guard->homeY = guard->placeY = y;
    // A filled post starts again with no losses, so the short first wait and the full count before
    // giving up apply to it anew.
    guard->lossCount = 0;
    unit->aiRecord = guard;
    return guard;
}

void AddGuardAtTownPlace(uint8_t place, const AiTown& town, uint8_t player, uint16_t type) {
    int32_t x = town.x, y = town.y;
    if (place == 1 && town.hall && town.hall->sprite) {
        x = SpriteX(*town.hall);
        y = SpriteY(*town.hall);
    } else if (place >= 2) {
        // Every place from 2 up asks for the same spot 2. x and y were preset to the town's
        // position, which also serves place 1 when the town has no hall.
        TownSpotPosition(2, town, x, y);
    }
    AddAiGuardRecord(int16_t(x), player, type, int16_t(y));
}

void AddGuardsAtFreeBases(uint8_t player, uint16_t type) {
    KAVEL_ASSERT(player < AiGuardLists.size());
    constexpr int32_t kGuardedReach = 288;
    for (uint32_t i = 0; NextFreeBaseLocation(i);) {
        const BaseLocation& location = BaseLocations[i];
        bool guarded = false;
        // Records added in earlier passes are already in the list, so of two free bases within 288
        // pixels of each other only the first gets a guard.
        for (const AiGuard* g = FirstAiGuard(player); g && !guarded; g = static_cast<const AiGuard*>(g->next))
            guarded = ApproxDistance(g->homeX, location.x, g->homeY, location.y) <= kGuardedReach;
        if (!guarded && !AddAiGuardRecord(location.x, player, type, location.y))
            return;
    }
}

// Only the record's side of the link is cleared here; the unit's aiRecord is left as it is. The
// count stops at 100, so it cannot wrap back to 0 and look like a post that never lost a unit.
void AiGuardLosesUnit(AiGuard& guard) {
    guard.unit = nullptr;
    if (guard.lossCount < kAiGuardLossLimit)
        ++guard.lossCount;
}

void SetAiGuardPosition(CUnit* unit, int16_t x, int16_t y) {
    if (AiGuard* guard = GuardOf(unit)) {
        guard->homeX = x;
        guard->homeY = y;
    }
}

bool AiGuardAtHome(CUnit* unit) {
    const AiGuard* guard = GuardOf(unit);
    return !guard || (SpriteX(*unit) == guard->homeX && SpriteY(*unit) == guard->homeY);
}

bool AiGuardTarget(CUnit* unit, bool queryOnly) {
    const AiGuard* guard = GuardOf(unit);
    // A provoked unit, and a hurt one that HoldsPostWhenHurt keeps in place, are left alone before
    // position is looked at.
    if (!guard || unit->provokerUnit || HoldsPostWhenHurt(unit))
        return false;
    if (AtHomePost(unit, *guard) || FightsInRange(unit))
        return false;
    // A patrol order at the head of the queue means the unit already has somewhere to go, so no
    // order home is put over it.
    if (unit->orderQueueHead && unit->orderQueueHead->orderId == kOrderGuardQueued)
        return false;
    if (!queryOnly)
        IssueOrderAtPoint(unit, kOrderReturnHome, guard->homeX, guard->homeY);
    return true;
}

// Without pathing data, or for a player or region outside the arrays, the answer is quiet, so
// requests are not held up for lack of knowledge.
bool AiRegionQuietAt(uint8_t player, int32_t x, int32_t y) {
    if (!PathingData || player >= AiRegionArrays.size())
        return true;
    const uint16_t id = RegionAt(y, x);
    if (id >= AiRegionArrays[player].size())
        return true;
    const AiRegion& region = AiRegionArrays[player][id];
    return region.state != kRegionUnderAttack && !region.antiAirThreat && !region.antiGroundThreat &&
           !(region.flags & kRegionFlagBusy);
}

void AiGuardStep(uint8_t player) {
    KAVEL_ASSERT(player < AiGuardLists.size());
    const bool scripted = (AiPlayers[player].flags & kAiPlayerScriptedMission) != 0;
    for (AiGuard* guard = FirstAiGuard(player); guard;) {
        // The next pointer is read first because FreeGuard may return this record to the pool.
        AiGuard* const next = static_cast<AiGuard*>(guard->next);
        // This test comes before the one for a unit, so a record with three losses goes in a
        // scripted mission even when it is held; FreeGuard then unties the unit.
        if (scripted && guard->lossCount >= kGuardGivenUpLosses) {
            FreeGuard(*guard, player);
        } else if (guard->unit) {
            if (guard->unit->statusFlags & kUnitHallucination)
                FreeGuard(*guard, player);
        } else if (RebuildDue(*guard) && AiRegionQuietAt(player, guard->placeX, guard->placeY)) {
            CUnit* spare = guard->unitType == 37 || guard->unitType == 47
                               ? SpareGuardUnitNear(player, guard->unitType, guard->placeX, guard->placeY)
                               : nullptr;
            if (spare) {
                // The spare is released from its present care before the guard record is written
                // into it, since aiRecord holds a single record and the release must act on the
                // old one.
                AiReleaseUnit(spare, false);
                guard->homeX = guard->placeX;
                guard->homeY = guard->placeY;
                guard->unit = spare;
                spare->aiRecord = guard;
                IssueImmediateOrder(spare, kOrderAiIdle);
            } else {
                AiRequestGuardUnit(*guard, player);
                // Stamping the request restarts the wait in RebuildDue, so the banker is not asked
                // again on each turn while the unit is being made.
                guard->time = AiElapsedGameTime();
            }
        }
        guard = next;
    }
}

void FreeUnheldGuards(uint8_t player) {
    for (AiGuard* guard = FirstAiGuard(player); guard;) {
        AiGuard* const next = static_cast<AiGuard*>(guard->next);
        if (!guard->unit)
            FreeGuard(*guard, player);
        guard = next;
    }
}

// Setting time to 1 dates the last request to the start of the game, so RebuildDue holds as soon
// as the game is older than the wait plus one second. Records at 0 are due already and stay so.
// Only the record's type is folded, so callers pass 5 for both 5 and 30.
void HurryGuardRebuild(uint8_t player, uint16_t type) {
    for (AiGuard* guard = FirstAiGuard(player); guard; guard = static_cast<AiGuard*>(guard->next))
        if (!guard->unit && guard->time != 0 && GuardType(guard->unitType) == type)
            guard->time = 1;
}

// Unlike HurryGuardRebuild this compares the exact type, without folding 30 into 5, and it does
// not ask whether the wait is over.
bool GuardWaitingForType(uint8_t player, uint16_t type) {
    for (const AiGuard* guard = FirstAiGuard(player); guard; guard = static_cast<const AiGuard*>(guard->next))
        if (!guard->unit && guard->unitType == type && AiRegionQuietAt(player, guard->placeX, guard->placeY))
            return true;
    return false;
}
