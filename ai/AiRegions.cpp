/*
 * Keeps the computer players' region records and walks them a slice at a time. InitAiRegions fills
 * the eight arrays at full size, and a second call with `cut`, once the regions exist, shortens
 * them. ScanAiRegions then moves two shared cursors over region and player and hands computer
 * players' positions to StepAiRegion, which branches on the record's state. State changes made
 * here go through SetAiRegionState, which keeps flags, sums and priority in step with the state.
 * The lookups turn a player and region, a unit or a saved number into a record, or null where
 * there is none.
 */
#include "ai/AiRegions.h"

#include "ai/AiAttackDecisions.h"
#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiDefence.h"
#include "ai/AiHooks.h"
#include "ai/AiRegionStrength.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/PathData.h"
#include "state/PlayerSlot.h"

#include <algorithm>

AiMilitaryPool AiMilitaryRecords;
std::array<std::vector<AiRegion>, 8> AiRegionArrays;

void InitAiRegions(bool cut) {
    if (cut) {
        const uint32_t count = AiMapRegionCount();
        // Taking the smaller size lets this shrink an array but not grow it; grown records would
        // carry region 0 and player 0 instead of their own. Shrinking leaves the remaining records
        // at their addresses, so pointers to them hold.
        for (std::vector<AiRegion>& regions : AiRegionArrays)
            regions.resize(std::min<size_t>(count, regions.size()));
        return;
    }
    AiMilitaryRecords.Init();
    ClearAiReachCache();
    AiScanRegionCursor = AiScanPlayerCursor = 0;
    for (uint8_t player = 0; player < AiRegionArrays.size(); ++player) {
        std::vector<AiRegion>& regions = AiRegionArrays[player];
        regions.assign(kAiRegionSlots, AiRegion{});
        for (uint32_t r = 0; r < kAiRegionSlots; ++r) {
            regions[r].region = uint16_t(r);
            regions[r].player = player;
        }
    }
    for (AiPlayer& record : AiPlayers)
        record.defaultRegionDefence = kAiDefaultRegionDefence;
}

uint32_t AiMapRegionCount() {
    return PathingData ? std::min<uint32_t>(PathingData->regionCount, kAiRegionSlots) : 0;
}

// The number comes from the record's own player and region fields, not its address. Player 1,
// region 5 gives 1 x 2500 + 5 + 1 = 2506. The factor stays 2500 after the cut, so the numbers do
// not depend on the map.
uint32_t AiRegionToSavedIndex(const AiRegion* record) {
    if (!record || record->player >= AiRegionArrays.size() ||
        record->region >= AiRegionArrays[record->player].size())
        return 0;
    return uint32_t(record->player) * kAiRegionSlots + record->region + 1;
}

AiRegion* AiRegionFromSavedIndex(uint32_t index) {
    if (index == 0)
        return nullptr;
    // Takes the 1 off before dividing: 2506 becomes 2505, which is player 1, region 5.
    const uint32_t player = (index - 1) / kAiRegionSlots, region = (index - 1) % kAiRegionSlots;
    if (player >= AiRegionArrays.size() || region >= AiRegionArrays[player].size())
        return nullptr;
    return &AiRegionArrays[player][region];
}

uint32_t AiScanRegionCursor = 0;
uint32_t AiScanPlayerCursor = 0;

namespace {

constexpr uint8_t kPriorityIdle = 10;
constexpr uint8_t kPriorityIdlePermanent = 40;
constexpr uint8_t kPriorityHunting = 160;
constexpr uint8_t kPriorityHuntingScripted = 70;
constexpr uint8_t kPriorityGuarded = 40;
constexpr uint8_t kPriorityReinforced = 50;
constexpr uint8_t kPriorityUnderAttack = 100;
constexpr uint8_t kPriorityUnderAttackAtBase = 110;
constexpr uint8_t kPriorityAttack = 160;
constexpr uint8_t kPriorityAttackScripted = 50;

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

uint8_t UnderAttackPriority(uint8_t player, uint16_t region) {
    return PlayerHasBaseUnitIn(player, region) ? kPriorityUnderAttackAtBase : kPriorityUnderAttack;
}

uint8_t PriorityOnEntry(uint8_t state, const AiRegion& record) {
    const bool scripted = Scripted(record.player);
    switch (state) {
        case kAiRegionIdle:
            return (record.flags & kAiRegionPermanent) && !scripted ? kPriorityIdlePermanent : kPriorityIdle;
        case kAiRegionHunting:
        case kAiRegionHuntingBig:
            return scripted ? kPriorityHuntingScripted : kPriorityHunting;
        case kAiRegionGuarded:
            return kPriorityGuarded;
        case kAiRegionReinforced:
            return kPriorityReinforced;
        case kAiRegionUnderAttack:
            return UnderAttackPriority(record.player, record.region);
        case kAiRegionSendsHelp:
            // A helping region rates as base defence when a base unit stands in its target region
            // or in its own, so targetRegion has to be set before this state is entered.
            return PlayerHasBaseUnitIn(record.player, record.targetRegion)
                       ? kPriorityUnderAttackAtBase
                       : UnderAttackPriority(record.player, record.region);
        case kAiRegionStaging:
        case kAiRegionAttacking:
            return scripted ? kPriorityAttackScripted : kPriorityAttack;
        default:
            return kPriorityIdle; // state 3, and states above 9
    }
}

// Leaving state 0: the sums and references start afresh.
void LeaveIdle(AiRegion& record, uint8_t newState) {
    // Clears counts 1 to 8 by their place in the enum and leaves kAiGroundUnits, the first, as it
    // stands.
    for (uint32_t field = kAiWantedGround; field <= kAiEnemyGround; ++field)
        record[field] = 0;
    record.antiAirThreat = record.antiGroundThreat = record.leader = record.escort = nullptr;
    if (Scripted(record.player)) {
        const uint16_t defence = AiPlayers[record.player].defaultRegionDefence;
        const bool unwalkable = PathingData && record.region < PathingData->regionCount &&
                                PathingData->regions[record.region].kind == kRegionUnwalkable;
        // The default defence goes to one side: wanted air where the region is unwalkable, wanted
        // ground otherwise, also when there is no pathing data.
        record[unwalkable ? kAiWantedAir : kAiWantedGround] = defence;
    }
    // A target set before the change must survive here, as PriorityOnEntry reads it right
    // afterwards.
    if (newState != kAiRegionSendsHelp)
        record.targetRegion = 0;
}

// A permanent region keeps its wanted strengths. Elsewhere they fade, fast for players without a
// scripted mission and slowly for those with one.
void DecayBoth(AiRegion& record) {
    if (record.flags & kAiRegionPermanent)
        return;
    const bool fast = !Scripted(record.player);
    DecayWantedStrength(record[kAiWantedAir], fast);
    DecayWantedStrength(record[kAiWantedGround], fast);
}

bool IsComputerSlot(uint32_t player) {
    return player < kPlayerSlotCount && AiPlayerSlotType(uint8_t(player)) == kSlotComputer;
}

} // namespace

void SetAiRegionState(uint8_t state, AiRegion& record) {
    if (record.region == 0)
        return;
    // Tests the old state, so it has to come before the new one is stored. The priority is set
    // last because it reads the target that LeaveIdle may clear.
    if (record.state == kAiRegionIdle)
        LeaveIdle(record, state);
    record.flags &= uint8_t(~kAiRegionAttacked);
    record.state = state;
    if (state == kAiRegionAsksHelp)
        record.flags &= uint8_t(~(kAiRegionDefended | kAiRegionAttacked));
    if (state == kAiRegionSendsHelp)
        record.waitSteps = 0;
    record.priority = PriorityOnEntry(state, record);
}

// The lower bounds keep the unsigned value from wrapping. Fast: 500, 200, 0. Slow: 1001 goes to
// 988 and then 982; near the end 3 goes to 1 and then 0.
void DecayWantedStrength(uint16_t& value, bool fast) {
    if (fast) {
        value = value > 300 ? uint16_t(value - 300) : 0;
        return;
    }
    if (value > 1000)
        value = uint16_t(value - 13);
    else if (value > 200)
        value = uint16_t(value - 6);
    else if (value > 2)
        value = uint16_t(value - 2);
    else
        value = 0;
}

void StepAiRegion(uint16_t region, uint8_t player) {
    AiRegion* record = AiRegionRecord(player, region);
    if (!record)
        return;
    record->flags &= uint8_t(~kAiRegionChosen);
    if (record->countdown != 0)
        --record->countdown;
    switch (record->state) {
        case kAiRegionIdle:
            RecountAiRegionStrength(*record);
            DecayBoth(*record);
            break;
        case kAiRegionHunting:
        case kAiRegionHuntingBig:
            StepHuntingRegion(*record);
            break;
        case kAiRegionAsksHelp:
            StepHelpRequestRegion(*record);
            break;
        case kAiRegionGuarded:
        case kAiRegionReinforced:
            RecountAiRegionStrength(*record);
            AiRegionEngageThreats(*record);
            if (AiRegionThreatened(*record))
                SetAiRegionState(kAiRegionUnderAttack, *record);
            // Also runs in the step that has just switched the record to kAiRegionUnderAttack.
            DecayBoth(*record);
            break;
        case kAiRegionUnderAttack:
            StepUnderAttackRegion(*record);
            break;
        case kAiRegionSendsHelp:
            StepHelpingRegion(*record);
            break;
        case kAiRegionStaging:
        case kAiRegionAttacking:
            StepAttackRegion(*record);
            break;
        default:
            break;
    }
}

void ScanAiRegions() {
    const uint32_t count = AiMapRegionCount();
    for (uint32_t i = 0; i < kAiScanStepsPerFrame; ++i) {
        // Positions past the map's regions, or of a player that is no computer, still use up a
        // step, so the pace is the same on every map: 2499 x 8 = 19992 positions take about 60
        // frames.
        if (AiScanRegionCursor < count && IsComputerSlot(AiScanPlayerCursor))
            StepAiRegion(uint16_t(AiScanRegionCursor), uint8_t(AiScanPlayerCursor));
        if (++AiScanRegionCursor < kAiRegionSlots)
            continue;
        // The wrap goes to region 1, since record 0 takes no state. The recount and the melee
        // check below come after the player cursor has moved, so they see the player about to be
        // scanned.
        AiScanRegionCursor = 1;
        AiScanPlayerCursor = AiScanPlayerCursor == 7 ? 0 : AiScanPlayerCursor + 1;
        RecountEnemyStrength();
        if (IsComputerSlot(AiScanPlayerCursor) && !Scripted(uint8_t(AiScanPlayerCursor)))
            AiMeleeAttackCheck(uint8_t(AiScanPlayerCursor));
    }
}

AiRegion* AiRegionRecord(uint8_t player, uint16_t region) {
    if (player >= AiRegionArrays.size() || region >= AiRegionArrays[player].size())
        return nullptr;
    return &AiRegionArrays[player][region];
}

AiRegion* AiRegionOfUnit(const CUnit* unit) {
    if (!PathingData || !unit->sprite)
        return nullptr;
    return AiRegionRecord(unit->owner, RegionAt(SpriteY(*unit), SpriteX(*unit)));
}

AiRegion* NearestAiRegionRecord(const CUnit* unit, const std::function<bool(const AiRegion&)>& wanted) {
    if (!PathingData || !unit->sprite || unit->owner >= AiRegionArrays.size())
        return nullptr;
    AiRegion* nearest = nullptr;
    int32_t nearestDistance = 0;
    for (AiRegion& record : AiRegionArrays[unit->owner]) {
        // Drops records of regions the map does not have before `wanted` sees them; they have no
        // centre to measure to. This matters while the arrays are still uncut.
        if (record.region >= PathingData->regionCount || !wanted(record))
            continue;
        int32_t x = 0, y = 0;
        RegionCenter(record.region, x, y);
        const int32_t distance = ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y);
        if (!nearest || distance < nearestDistance) {
            nearest = &record;
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool PlayerHasBaseUnitIn(uint8_t player, uint16_t region) {
    if (!PathingData || player >= kPlayerCount)
        return false;
    // Units without a sprite have no position to look up, so they are passed over.
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        if ((UnitTypeFlags[unit->unitType] & (kTypeBuilding | kTypeWorker)) && unit->sprite &&
            RegionAt(SpriteY(*unit), SpriteX(*unit)) == region)
            return true;
    return false;
}
