/*
 * Decides when a computer player attacks and which units take part. Two queries prepare a wave
 * toward a point and judge the enemy there, by strength or by unit counts, while the melee check
 * opens a staging region once the attack list can be filled. The late game check sums everyone's
 * strength and may call AiAllUnitsAttack, which either sends units charging singly or gathers them
 * in a staging region. These paths share each player's attack list, staging region and attack time
 * as well as the region records, so preparing or dropping a wave in one of them changes what the
 * others see.
 */
#include "ai/AiAttackDecisions.h"

#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiStrength.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/HangarUnits.h"
#include "orders/OrderQueue.h"
#include "orders/TargetAcquisition.h"
#include "orders/Transports.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/ObjectCounts.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "state/RandomCallerIds.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kEnemyNearTarget = 1024;
constexpr int32_t kEnemyBaseNear = 320;
// Valid test numbers run from 0 to 13; EnemyCompositionTest answers 0 for others.
constexpr uint32_t kTestCount = 14;
constexpr uint32_t kAttackTimeBackOnLateRegroup = 160;
constexpr uint32_t kLateArmy = 5999;
constexpr uint32_t kLateSecond = 2699;
// Units of this type and of type 5 fill each other's places in the attack list.
constexpr uint16_t kTypeMatchedAsFive = 30;
constexpr uint16_t kInterceptor = 73;
constexpr uint8_t kOrderMoveTo = kOrderMove;

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

bool Alive(const CUnit* unit) {
    return unit->sprite && unit->orderId != kOrderDie;
}

bool Hidden(const CUnit* unit) {
    return !unit->sprite || (SpriteFlags(unit->sprite) & kSpriteHidden);
}

// Judged by the state of the region the unit is filed in, not by its order; a unit without a filed
// record is in no wave.
bool InWave(const CUnit* unit) {
    const AiRegion* record = AiFiledRecord(unit);
    return record && (record->state == kAiRegionHunting || record->state == kAiRegionHuntingBig ||
                      AiRegionAttacking(*record));
}

uint32_t Completed(uint16_t type, uint8_t player) {
    return AiUnitCount(type, true, player);
}

// The target region's centre of the prepared wave; false without a staging record.
bool WaveTargetCentre(uint8_t player, int32_t& x, int32_t& y) {
    // Set first so that the outputs are defined on the false path too: CompareAttackStrength
    // ignores the result and would then measure from the map's corner.
    x = y = 0;
    const AiRegion* staging = AiStagingRecord(player);
    if (!staging || !PathingData || staging->targetRegion >= PathingData->regionCount)
        return false;
    RegionCenter(staging->targetRegion, x, y);
    return true;
}

// Zero means no staging region, since the field holds the region number plus one. The player must
// have an entry in AiPlayers.
void DropAttack(uint8_t player) {
    AiAttackListClear(player);
    AiPlayers[player].stagingRegion = 0;
    ResetStagingRegions(player);
}

// The owner of the enemy buildings nearest the point, as the walk over the
// active units finds it; false when there is none.
bool EnemyNearestTo(uint8_t player, int32_t x, int32_t y, uint8_t& enemy) {
    bool found = false;
    int32_t best = 0;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!Alive(unit) || !(UnitTypeFlags[unit->unitType] & kTypeBuilding) || !AiIsEnemyUnit(player, unit))
            continue;
        const uint8_t owner = EffectiveOwner(unit);
        const int32_t d = ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y);
        // Stops early once another building of the current best owner lies within 320, so the
        // result depends on list order. Say player 2 has a building at 500, then player 3 one at
        // 300, which becomes the best; a further one of player 3 at 310 ends the walk with player
        // 3.
        if (found && d <= kEnemyBaseNear && owner == enemy)
            break;
        if (!found || d <= best) {
            found = true;
            best = d;
            enemy = owner;
        }
    }
    return found;
}

// Each test sets upper limits on the enemy's unit counts, and all limits of a test must hold. An
// unknown test number fails.
bool CompositionHolds(uint8_t e, uint8_t test) {
    const auto c = [e](uint16_t type) { return Completed(type, e); };
    // Each type 125 adds up to four more for type 0, but type 0 is at most counted double. Ten of
    // type 0 with two of type 125 give 18, which fails the limit of test 1; with three of type 125
    // the sum is 20, not 22.
    const uint32_t g = c(0) + std::min(c(0), 4 * c(125));
    const uint32_t a = c(38) + 2 * c(146);
    const uint32_t b = c(38) + c(43) + 2 * c(144);
    switch (test) {
        case 0:
            return AiUnitCount(111, false, e) == 0 && AiUnitCount(142, false, e) == 0 &&
                   AiUnitCount(160, false, e) == 0;
        case 1:
            return g < 17 && a < 11 && c(65) < 7;
        case 2:
            return g < 25 && b < 11;
        case 3:
            return g < 6 && a < 3 && c(135) == 0 && c(65) < 2;
        case 4:
            return g < 17 && a < 11 && c(65) < 9;
        case 5:
            return g < 7 && a < 7 && c(65) < 4;
        case 6:
            return g < 13 && c(146) < 2 && c(66) < 2;
        case 7:
            return c(5) == 0 && c(45) == 0 && c(65) < 7;
        case 8:
            return g < 6 && a < 3 && c(65) < 2;
        case 9:
            return g < 10 && a < 5 && c(65) < 6;
        case 10:
            return g < 5 && a < 5 && c(65) < 3;
        case 11:
            return g < 11 && a < 11 && c(65) < 6;
        case 12:
            return g < 17 && b < 6 && c(66) + c(70) < 3;
        case 13:
            return g < 25 && b < 11 && c(66) + c(70) < 8;
        default:
            return false;
    }
}

// Whether the charging unit may attack the target.
bool MayCharge(const CUnit* unit, const CUnit* target) {
    // Alive comes first because it establishes that the target has a sprite, on which the later
    // checks build.
    if (!Alive(target) || (target->statusFlags & kUnitUntargetable) || Hidden(target) ||
        IsCloakedFrom(target, unit))
        return false;
    switch (unit->unitType) {
        case 72:
        case 82:
            return true;
        case 81:
        case 83:
            // Types 81 and 83 take only ground targets in a region group connected with their own,
            // so they are not sent where they cannot walk.
            return !(target->statusFlags & kUnitAirborne) &&
                   SameRegionGroup(SpriteX(*unit), SpriteY(*unit), SpriteX(*target), SpriteY(*target)) != 0;
        case 45:
        case 49:
            return IsType106BelowHalf(target);
        case 71:
            return !unit->aiRecord;
        default:
            break;
    }
    // Unarmed units may choose any target that got this far, because ChargeAt only moves them to
    // it.
    if (!UnitHasWeapon(unit))
        return true;
    // The subunit's weapon counts when there is one, and the target's airborne flag selects the
    // air or the ground weapon.
    const CUnit* shooter = unit->subunit ? unit->subunit : unit;
    const uint8_t weapon =
        (target->statusFlags & kUnitAirborne) ? UnitAirWeapon(shooter) : UnitGroundWeapon(shooter);
    return weapon != kNoWeapon;
}

// The nearest target of one unit list (followed by `playerNext` from `first`).
CUnit* NearestChargeTarget(const CUnit* unit, CUnit* first) {
    CUnit* best = nullptr;
    int64_t bestDistance = 0;
    for (CUnit* target = first; target; target = target->playerNext) {
        if (!MayCharge(unit, target))
            continue;
        const int64_t dx = SpriteX(*target) - SpriteX(*unit), dy = SpriteY(*target) - SpriteY(*unit);
        const int64_t d = dx * dx + dy * dy;
        // Only a strictly shorter distance replaces the best, so the first of equally near targets
        // stays.
        if (!best || d < bestDistance) {
            best = target;
            bestDistance = d;
        }
    }
    return best;
}

// The order goes to the front of the queue and is then begun at once, so the unit does not finish
// its current order first. A subunit passed here uses the attack order of its own type.
void AttackWithType(CUnit* unit, CUnit* target) {
    QueueOrderFrontAtUnit(target, unit, UnitTypeAttackOrder[unit->unitType]);
    BeginNextOrder(unit);
}

void ChargeAt(CUnit* unit, CUnit* target) {
    if (!UnitHasWeapon(unit)) {
        IssueOrderTargetingUnit(target, unit, kOrderMoveTo);
        return;
    }
    // The carrier is attacked in place of its interceptor; if there is no parent, the interceptor
    // stays the target.
    if (target->unitType == kInterceptor)
        if (CUnit* carrier = HangarParentOf(target))
            target = carrier;
    // A type 30 unit with an AI record whose target is out of range either fights an enemy it can
    // already reach or leaves its second mode first. The attack is queued behind that change and
    // uses the order of type 5. With the target in range it attacks normally below.
    if (unit->unitType == kTypeMatchedAsFive && unit->aiRecord && unit->orderId != kOrderLeaveSecondMode &&
        !TargetInWeaponRange(target, unit)) {
        if (HasEnemyInRange(unit)) {
            FindAttackTarget(unit, true, true, false);
        } else {
            IssueImmediateOrder(unit, kOrderLeaveSecondMode);
            QueueOrderAtUnit(target, unit, UnitTypeAttackOrder[5], false);
        }
        return;
    }
    AttackWithType(unit, target);
    if (unit->subunit)
        AttackWithType(unit->subunit, target);
}

// The unit's first and only candidate list when it already targets an enemy,
// else the lists of the players not allied with its owner.
std::vector<CUnit*> ChargeLists(const CUnit* unit) {
    // An entry is a starting unit, not a whole list: NearestChargeTarget follows playerNext from
    // it. With a current enemy target the walk begins there and also sees the units after it in
    // that player's list.
    std::vector<CUnit*> lists;
    const CUnit* target = unit->orderTarget.unit;
    if (target && IsEnemyUnit(unit, target)) {
        lists.push_back(const_cast<CUnit*>(target));
        return lists;
    }
    for (uint8_t p = 0; p < kAiPlayerCount; ++p) {
        CUnit* first = PlayerUnitList(p);
        if (first && !IsAlliedWith(unit->owner, EffectiveOwner(first)))
            lists.push_back(first);
    }
    return lists;
}

// The region the melee player's attack is planned from: its first town's.
uint16_t HomeRegion(uint8_t player) {
    const AiTown* town = FirstAiTown(player);
    if (!town || !PathingData)
        return 0;
    // RegionAt takes y before x.
    return RegionAt(town->y, town->x);
}

// Strength sums indexed by player: total holds the player's own units of all kinds, army the
// fighters on its side, enemy the units of hostile owners.
struct LateSums {
    std::array<uint32_t, kAiPlayerCount> total{}, army{}, enemy{};
};

LateSums SumStrengths() {
    LateSums sums;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        const uint8_t o = unit->owner;
        if (!Alive(unit) || o >= kAiPlayerCount)
            continue;
        const uint32_t g = unit->groundStrength;
        sums.total[o] += g;
        // Buildings and workers are left out of army but count in total and enemy. Army needs the
        // unit's owner to grant allied victory to k, while hostility from either side is enough
        // for enemy. A fighter of strength 50 owned by player 1, who grants player 2 allied
        // victory, adds 50 to army of both.
        const bool fighter = !(UnitTypeFlags[unit->unitType] & (kTypeBuilding | kTypeWorker));
        for (uint8_t k = 0; k < kAiPlayerCount; ++k) {
            if (fighter && (k == o || AllianceTable[o][k] == kAllianceAlliedVictory))
                sums.army[k] += g;
            if (k != o && (AllianceTable[k][o] == kAllianceEnemy || AllianceTable[o][k] == kAllianceEnemy))
                sums.enemy[k] += g;
        }
    }
    return sums;
}

} // namespace

// Returns a reference so that callers can restart the countdown; the modulo keeps any player
// number inside the array.
uint8_t& AiRegroupCountdown(uint8_t player) {
    return AiPlayers[player % kAiPlayerCount].timers[2];
}

// Leaves the prepared wave in place for the caller, unlike EnemyCompositionTest. One advantage is
// enough: ground 400 against 500 with air 300 against 100 answers 1, while equal strengths do not
// count as an advantage.
uint32_t CompareAttackStrength(int32_t x, int32_t y, uint8_t player) {
    if (PrepareAiAttack(player, x, y, false, false) == 1)
        return 0;
    uint32_t waveAir = 0, waveGround = 0;
    for (const uint16_t entry : AiPlayers[player].attackList) {
        // List entries hold the unit type plus one and zero marks an empty place, hence the minus
        // one in the table lookups.
        if (entry == 0 || entry > kUnitTypeCount)
            continue;
        waveAir += StrengthTable[kStrengthAirRow][entry - 1u];
        waveGround += StrengthTable[kStrengthGroundRow][entry - 1u];
    }
    int32_t tx = 0, ty = 0;
    WaveTargetCentre(player, tx, ty);
    uint32_t enemyAir = 0, enemyGround = 0;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!Alive(unit) || !AiIsEnemyUnit(player, unit) ||
            ApproxDistance(SpriteX(*unit), tx, SpriteY(*unit), ty) >= kEnemyNearTarget)
            continue;
        enemyAir += unit->airStrength;
        enemyGround += unit->groundStrength;
    }
    return waveGround > enemyGround || waveAir > enemyAir ? 1 : 0;
}

uint32_t EnemyCompositionTest(int32_t x, int32_t y, uint8_t player, uint8_t test) {
    const bool prepared = PrepareAiAttack(player, x, y, false, false) == 0;
    int32_t tx = 0, ty = 0;
    uint8_t enemy = 0;
    const bool found = prepared && WaveTargetCentre(player, tx, ty) && EnemyNearestTo(player, tx, ty, enemy);
    // The wave was prepared only to learn its target region, so it is dropped on success and
    // failure alike, but only after the centre has been read.
    DropAttack(player);
    return found && test < kTestCount && CompositionHolds(enemy, test) ? 1 : 0;
}

bool AiPlayerAttacking(uint8_t player) {
    const uint32_t count = AiMapRegionCount();
    for (uint32_t r = 1; r < count; ++r) {
        const AiRegion* record = AiRegionRecord(player, uint16_t(r));
        if (record && (record->state == kAiRegionHunting || record->state == kAiRegionHuntingBig ||
                       AiRegionAttacking(*record)))
            return true;
    }
    return false;
}

// A nonzero mode sends each eligible unit at an enemy by itself; mode zero files the military and
// guard units into one staging region and does nothing while the regroup countdown runs.
void AiAllUnitsAttack(uint8_t mode, uint8_t player) {
    if (player >= kAiPlayerCount)
        return;
    if (mode != 0) {
        for (CUnit* unit = PlayerUnitList(player); unit;) {
            // Fetched before the unit is handled, so the walk does not depend on what the calls
            // below do to it.
            CUnit* next = unit->playerNext;
            if (Alive(unit) && !(UnitTypeFlags[unit->unitType] & kTypeSubunit) && unit->unitType != 14 &&
                unit->unitType != 35 && !Hidden(unit) && !AiFightingEnemy(unit))
                AiChargeNearestEnemy(unit);
            unit = next;
        }
        return;
    }
    if (AiRegroupCountdown(player) != 0)
        return;
    AiRegion* staging = nullptr;
    for (CUnit* unit = PlayerUnitList(player); unit;) {
        CUnit* next = unit->playerNext;
        // Only the captain's units and guards form waves: a worker or
        // building keeps its town.
        const bool member = unit->aiRecord && (unit->aiRecord->kind == kAiRecordMilitary ||
                                               unit->aiRecord->kind == kAiRecordGuard);
        if (Alive(unit) && member && !IsTransport(unit) &&
            (!(unit->statusFlags & kUnitInBuilding) || Scripted(player)) && !InWave(unit)) {
            // The wave is prepared at the position of the first eligible unit, so nothing is
            // dropped when no unit qualifies. If no staging record results, the next eligible unit
            // tries again, and the countdown starts only on success.
            if (!staging) {
                DropAttack(player);
                PrepareAiAttack(player, SpriteX(*unit), SpriteY(*unit), false, true);
                staging = AiStagingRecord(player);
                if (staging)
                    AiRegroupCountdown(player) = kAiRegroupTurns;
            }
            if (staging) {
                // The unit has to leave its old AI record before it is filed in the staging
                // region.
                AiReleaseUnit(unit, false);
                AttachUnitToAiRegion(*staging, unit, true);
            }
        }
        unit = next;
    }
}

void AiChargeNearestEnemy(CUnit* unit) {
    if (!(unit->statusFlags & (kUnitFullMovement | kUnitBurrowed)))
        return;
    const std::vector<CUnit*> lists = ChargeLists(unit);
    if (lists.empty())
        return;
    if (UnitHasWeapon(unit) && IsUnitDisabled(unit))
        return;
    // Starts at a random list and wraps round, so with three lists and start 2 the order is 2, 0,
    // 1. The first list with a target wins, which makes the target the nearest of that list and
    // not of all enemies. The empty check above keeps the modulo from dividing by zero.
    const uint32_t start = GameRandom(kRandomAiChargeList) % uint32_t(lists.size());
    CUnit* target = nullptr;
    for (uint32_t i = 0; i < lists.size() && !target; ++i)
        target = NearestChargeTarget(unit, lists[(start + i) % lists.size()]);
    if (!target)
        return;
    ChargeAt(unit, target);
    // Released last because MayCharge and ChargeAt both read the unit's AI record to choose their
    // behaviour.
    AiReleaseUnit(unit, false);
}

// Each entry must claim a unit of its own, which the used list ensures. Entries 6, 6 and 31 stand
// for types 5, 5 and 30 and so need three different units of type 5 or 30. Units already on a
// weapon order do not count, and a list without entries is ready.
bool AiAttackForceReady(uint8_t player) {
    if (player >= kAiPlayerCount)
        return false;
    std::vector<const CUnit*> used;
    for (const uint16_t entry : AiPlayers[player].attackList) {
        if (entry == 0 || entry > kUnitTypeCount)
            continue;
        const uint16_t wanted = uint16_t(entry - 1) == kTypeMatchedAsFive ? 5 : uint16_t(entry - 1);
        const CUnit* match = nullptr;
        for (const CUnit* unit = PlayerUnitList(player); unit && !match; unit = unit->playerNext) {
            const uint16_t type = unit->unitType == kTypeMatchedAsFive ? 5 : unit->unitType;
            if (type != wanted || !Alive(unit) || (UnitTypeFlags[unit->unitType] & kTypeSubunit) ||
                (UnitTypeAiFlags[unit->unitType] & 0x1) || !(unit->statusFlags & kUnitCompleted) ||
                unit->orderId == kOrderLeaveConstruction || unit->orderId == kOrderMergeFinish ||
                OrderUsesWeapon[unit->orderId] || !unit->aiRecord ||
                std::find(used.begin(), used.end(), unit) != used.end())
                continue;
            match = unit;
        }
        if (!match)
            return false;
        used.push_back(match);
    }
    return true;
}

void AiMeleeAttackCheck(uint8_t player) {
    if (player >= kAiPlayerCount || Scripted(player) || AiPlayerSlotType(player) != kSlotComputer)
        return;
    AiPlayer& p = AiPlayers[player];
    if (p.meleeWaveCounter == 0 || !(p.flags & kAiPlayerWavesAllowed))
        return;
    if (!AiAttackForceReady(player) || AiPlayerAttacking(player))
        return;
    // Starts out of range, so the record is looked up only when both a target and a staging region
    // were found.
    uint16_t staging = kAiRegionSlots;
    const uint16_t target = ChooseAttackBase(player, HomeRegion(player), staging);
    AiRegion* record =
        target < kAiRegionSlots && staging < kAiRegionSlots ? AiRegionRecord(player, staging) : nullptr;
    if (!record)
        return;
    // Stored plus one because zero means none: region 4 is kept as 5.
    p.stagingRegion = uint16_t(staging + 1);
    p.attackTime = AiElapsedGameTime();
    AiAttackTargetRegion[player] = target;
    SetAiRegionState(kAiRegionStaging, *record);
    record->targetRegion = target;
    AiLowerCountdown(player);
}

void AiLateGameCheck() {
    const uint32_t now = AiElapsedGameTime();
    if (now < kAiLateGameFromSecond)
        return;
    // One scripted player switches the check off for everybody.
    for (uint8_t p = 0; p < kAiPlayerCount; ++p)
        if (Scripted(p))
            return;
    const LateSums sums = SumStrengths();
    for (uint8_t k = 0; k < kAiPlayerCount; ++k) {
        if (AiPlayerSlotType(k) != kSlotComputer)
            continue;
        // The largest army among the players that treat k as an enemy. It is compared with the
        // total of k, which includes buildings and workers, and the flag is set or cleared anew on
        // each call.
        uint32_t strongestHostile = 0;
        for (uint8_t i = 0; i < kAiPlayerCount; ++i)
            if (i != k && AllianceTable[i][k] == kAllianceEnemy)
                strongestHostile = std::max(strongestHostile, sums.army[i]);
        AiPlayer& record = AiPlayers[k];
        if (sums.total[k] > strongestHostile)
            record.flags |= kAiPlayerStrongest;
        else
            record.flags &= uint16_t(~kAiPlayerStrongest);
        // With army 6200 the player attacks against enemy strength 3000 but not against 3100, as
        // it must be more than double. After second 2699 the army size no longer matters, only the
        // ratio.
        if ((sums.army[k] > kLateArmy || now > kLateSecond) && sums.enemy[k] != 0 &&
            sums.army[k] > 2 * sums.enemy[k]) {
            AiAllUnitsAttack(0, k);
            // Only an unset attack time is filled in, backdated by 160: at second 3000 it becomes
            // 2840.
            if (record.attackTime == 0)
                record.attackTime = now - kAttackTimeBackOnLateRegroup;
        }
    }
}
