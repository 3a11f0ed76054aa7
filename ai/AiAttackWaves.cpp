/*
 * Turns a computer player's wish to attack into a group of units moving across the map's regions.
 * PrepareAiAttack marks the regions by who holds them, then picks an enemy region at the edge of
 * the player's reach and a staging region a few steps before it. RequestAttackUnits fills the
 * staging record from other records or through producers, StepAttackRegion holds the group until
 * the wave is complete and hands it to the target's record, and StepHuntingRegion leads it on from
 * target to target. Between these calls the plan lives in the states of the region records and in
 * the player's stagingRegion, which is stored plus one so that 0 means none.
 */
#include "ai/AiAttackWaves.h"

#include "ai/AiBanker.h"
#include "ai/AiDefence.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/CombatHooks.h"
#include "orders/GenericOrders.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "pathing/UnitPath.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

// Counted with the target itself as 1, so a staging region lies at most five steps from its
// target.
constexpr uint32_t kLongestStagingDistance = 6;
// Tried in this order, and the first distance with a usable region wins. Without the near option 3
// and 2 are left out, which leaves 4, 5, 6.
constexpr uint8_t kStagingDistanceOrder[] = {4, 3, 5, 6, 2};
constexpr int32_t kPickNearerBy = 640;
constexpr int32_t kPickSquareHalfSide = 512;
// A record gives up units only when its own priority is below the number asked with, so 60 reaches
// fewer records than 160.
constexpr uint8_t kTakePriorityUrgent = 60;
constexpr uint8_t kTakePriority = 160;
constexpr uint32_t kBuildingAttackedSeconds = 29;
constexpr uint8_t kRequestPriority = 60;
constexpr uint32_t kBigHuntGroundUnits = 19;
// A request made with exactly this priority takes no unit that has kUnitInBuilding set, whoever
// the player is.
constexpr uint8_t kTakePriorityNoTransportCheck = 20;
// Units of this type fill attack list entries of type 5, both when the list is counted and when a
// lower-priority unit is taken.
constexpr uint16_t kTypeMatchedAsFive = 30;
constexpr uint8_t kUpgradeTransportCarrier = 24;

// A player number beyond the table counts as not scripted, so the flags are not read out of
// bounds.
bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

bool InStates(uint8_t state, std::initializer_list<uint8_t> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// States whose record has a target region of its own.
bool HasTargetRegion(uint8_t state) {
    return InStates(state, {kAiRegionSendsHelp, kAiRegionStaging, kAiRegionAttacking});
}

// RegionAt takes y before x, the reverse of most calls here.
uint16_t RegionUnder(const CUnit* unit) {
    return RegionAt(SpriteY(*unit), SpriteX(*unit));
}

// The test of PathingData belongs here because the map marking looks up a region for each unit
// that passes.
bool Placed(const CUnit* unit) {
    return PathingData && unit->sprite && unit->orderId != kOrderDie;
}

// An unknown region yields the point 0,0, so distances taken from it are measured from the map's
// corner.
void Centre(uint16_t region, int32_t& x, int32_t& y) {
    x = y = 0;
    if (PathingData && region < PathingData->regionCount)
        RegionCenter(region, x, y);
}

bool Walkable(uint16_t region) {
    return PathingData && region < PathingData->regionCount &&
           PathingData->regions[region].kind != kRegionUnwalkable;
}

uint32_t Tiles(uint16_t region) {
    return PathingData && region < PathingData->regionCount ? PathingData->regions[region].tileCount : 0;
}

// Neighbours without the edge region at the list's end (near), or only the
// walkable ones at its front (ground).
uint32_t Neighbours(uint16_t region, bool ground, const uint16_t*& list) {
    list = nullptr;
    if (!PathingData || region >= PathingData->regionCount)
        return 0;
    const TREGION& r = PathingData->regions[region];
    list = RegionNeighbourList(region);
    if (ground)
        return r.walkableNeighbourCount;
    // The edge regions stand last, so a shorter count hides them: with 7 neighbours of which 2 are
    // edge, the first 5 are used. The comparison keeps the difference from going below zero.
    return r.neighbourCount > r.edgeNeighbourCount ? uint32_t(r.neighbourCount - r.edgeNeighbourCount) : 0u;
}

bool IsGuard(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard;
}

bool InsideTransport(const CUnit* unit) {
    return (unit->statusFlags & kUnitInBuilding) != 0;
}

// The completed flag alone is not enough: a unit still carrying out either of these two orders
// counts as unfinished.
bool Finished(const CUnit* unit) {
    return (unit->statusFlags & kUnitCompleted) && unit->orderId != kOrderLeaveConstruction &&
           unit->orderId != kOrderMergeFinish;
}

bool SeenBy(uint8_t player, const CUnit* unit) {
    const bool cloaked = (unit->statusFlags & (kUnitCloaked | kUnitFieldCloaked)) != 0;
    return !cloaked || (unit->visibilityMask & (1u << player));
}

// A later mark replaces an earlier one in the same region, so the order of the marking passes
// decides who holds a contested region.
void Mark(AiAttackMap& map, const CUnit* unit, uint8_t mark) {
    const uint16_t region = RegionUnder(unit);
    if (region < map.size())
        map[region] = mark;
}

// The first pass only finds out whether the player has a placed building. If so, buildings alone
// mark regions, so an army in the field does not pass for territory; a player without buildings is
// marked by its units instead.
void MarkOwnRegions(uint8_t player, AiAttackMap& map) {
    bool building = false;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        building |= Placed(unit) && (UnitTypeFlags[unit->unitType] & kTypeBuilding);
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        if (Placed(unit) && (!building || (UnitTypeFlags[unit->unitType] & kTypeBuilding)))
            Mark(map, unit, kAttackMapOwn);
}

// Unarmed units that are not buildings leave no mark, and neither do cloaked ones the player
// cannot see, so the plan does not give away what is hidden from it.
void MarkEnemyRegions(uint8_t player, AiAttackMap& map) {
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        if (Placed(unit) && AiIsEnemyUnit(player, unit) &&
            (UnitHasWeapon(unit) || (UnitTypeFlags[unit->unitType] & kTypeBuilding)) && SeenBy(player, unit))
            Mark(map, unit, kAttackMapEnemy);
}

// One pass of the spread; true when it changed a mark.
bool SpreadTerritory(AiAttackMap& map, uint32_t count) {
    // Marks change in place while the region number rises, so a higher-numbered neighbour is
    // spread from in the same pass and a lower one waits for the next. With regions 1 own, 2
    // untouched, 3 enemy and 4 untouched in a row, one pass makes 2 territory, 3 front and 4
    // buffer.
    bool changed = false;
    for (uint32_t r = 1; r < count; ++r) {
        if (map[r] != kAttackMapOwn && map[r] != kAttackMapTerritory)
            continue;
        const uint16_t* list = nullptr;
        const uint32_t n = Neighbours(uint16_t(r), false, list);
        for (uint32_t i = 0; i < n; ++i) {
            if (list[i] >= count)
                continue;
            uint8_t& mark = map[list[i]];
            // Marks move in one direction only (untouched to territory, enemy to reached to
            // front), which is what lets the repeated passes come to an end.
            if (mark == kAttackMapEnemy || mark == kAttackMapUntouched) {
                mark = mark == kAttackMapEnemy ? kAttackMapEnemyReached : kAttackMapTerritory;
                changed = true;
            }
        }
    }
    // Runs after the spread so that enemy regions reached in this pass become the front at once.
    // Their untouched neighbours turn into buffer, which territory does not enter, so the spread
    // does not run on through an enemy region.
    for (uint32_t r = 1; r < count; ++r) {
        if (map[r] != kAttackMapEnemyReached)
            continue;
        map[r] = kAttackMapFront;
        changed = true;
        const uint16_t* list = nullptr;
        const uint32_t n = Neighbours(uint16_t(r), false, list);
        for (uint32_t i = 0; i < n; ++i)
            if (list[i] < count && map[list[i]] == kAttackMapUntouched)
                map[list[i]] = kAttackMapBuffer;
    }
    return changed;
}

// Attack list entries are unit types plus one, and 0 ends the list. An empty list is not an air
// list, and an entry beyond the type table is ignored.
bool AllAirList(uint8_t player) {
    const auto& list = AiPlayers[player].attackList;
    if (list[0] == 0)
        return false;
    for (uint32_t i = 0; i < kAiAttackListUsable && list[i] != 0; ++i) {
        const uint32_t type = list[i] - 1u;
        if (type < kUnitTypeCount && !(UnitTypeFlags[type] & kTypeAirborne))
            return false;
    }
    return true;
}

// Steps from the target region through the player's territory (1 the target).
using DistanceTable = std::array<uint8_t, kAiRegionSlots>;

// A breadth-first walk, one layer per step, so each region gets its shortest distance. A ground
// wave follows walkable neighbours only. The player's own marked regions and those whose record is
// in another state are neither numbered nor walked through, so they can cut off what lies behind
// them.
void SpreadDistances(const AiAttackMap& map, uint16_t target, uint8_t player, bool allAir, uint32_t count,
                     DistanceTable& distance) {
    distance.fill(0);
    distance[target] = 1;
    std::vector<uint16_t> layer{target}, next;
    for (uint8_t b = 1; b < kLongestStagingDistance && !layer.empty(); ++b) {
        next.clear();
        for (const uint16_t r : layer) {
            const uint16_t* list = nullptr;
            const uint32_t n = Neighbours(r, !allAir, list);
            for (uint32_t i = 0; i < n; ++i) {
                const uint16_t other = list[i];
                if (other >= count || distance[other] != 0 || map[other] != kAttackMapTerritory)
                    continue;
                const AiRegion* record = AiRegionRecord(player, other);
                if (!record ||
                    !InStates(record->state, {kAiRegionIdle, kAiRegionGuarded, kAiRegionReinforced}))
                    continue;
                // With b at 1 the target's neighbours get 2, and the last round, with b at 5,
                // gives 6. The 0 left elsewhere means not reached.
                distance[other] = uint8_t(b + 1);
                next.push_back(other);
            }
        }
        layer.swap(next);
    }
}

// The first of several equally near units wins, and an empty list gives null.
CUnit* NearestOf(const std::vector<CUnit*>& units, int32_t x, int32_t y) {
    CUnit* best = nullptr;
    int32_t bestDistance = 0;
    for (CUnit* unit : units) {
        const int32_t d = ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y);
        if (!best || d < bestDistance) {
            best = unit;
            bestDistance = d;
        }
    }
    return best;
}

// Sums air and ground strength apart over a square 1024 wide around the region's centre and
// returns the larger sum. Unlike the map marking, it does not ask whether the player can see the
// units.
uint32_t EnemyStrengthAround(uint8_t player, uint16_t region) {
    int32_t cx = 0, cy = 0;
    Centre(region, cx, cy);
    uint32_t air = 0, ground = 0;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!unit->sprite || !AiIsEnemyUnit(player, unit))
            continue;
        if (std::abs(SpriteX(*unit) - cx) > kPickSquareHalfSide ||
            std::abs(SpriteY(*unit) - cy) > kPickSquareHalfSide)
            continue;
        air += unit->airStrength;
        ground += unit->groundStrength;
    }
    return std::max(air, ground);
}

// Whether the unit is healthy enough to be taken for a wave.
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
            // Current shields are kept in 256ths while the table holds whole points: a type with
            // 80 shields needs 80 * 256 / 2 = 10240.
            return unit->hitPoints >= int32_t(UnitTypeHitPoints[unit->unitType] / 2) &&
                   unit->shields >= int32_t(uint32_t(UnitTypeShields[unit->unitType]) * 256 / 2);
    }
}

// What every unit taken for a record must be, before the finders' own tests.
bool Takeable(const CUnit* unit, uint16_t type, bool fiveMatchesThirty) {
    if (!unit->sprite || unit->orderId == kOrderDie || (UnitTypeFlags[unit->unitType] & kTypeSubunit) ||
        !unit->aiRecord)
        return false;
    const bool typeMatches =
        unit->unitType == type || (fiveMatchesThirty && type == 5 && unit->unitType == kTypeMatchedAsFive);
    return typeMatches && Finished(unit) && !AiFightingEnemy(unit) && Healthy(unit);
}

// Tests what the record would have left without the unit. Air may fall exactly to the wanted value
// but ground must stay above it: with 150 present, 100 wanted and a unit of 50, air is spared and
// ground is not. A strength of 0 passes its half of the test, and the signed arithmetic lets a
// shortfall go negative instead of wrapping.
bool CanSpare(const AiRegion& from, const CUnit* unit) {
    const int32_t air = unit->airStrength, ground = unit->groundStrength;
    const bool airSpared = air == 0 || int32_t(from[kAiAirStrength]) - air >= int32_t(from[kAiWantedAir]);
    const bool groundSpared =
        ground == 0 || int32_t(from[kAiWantedGround]) < int32_t(from[kAiGroundStrength]) - ground;
    return airSpared && groundSpared;
}

// One unit covers one entry, so a type listed twice needs two units. Covered entries at the end
// are cut off: in {2, 2, 7} a unit of type 7 shortens the list to 2, a first type 2 leaves it
// there, and a second brings it to 0.
void CountCovered(std::array<uint16_t, kAiAttackListSlots>& list, uint32_t& length, uint16_t type) {
    const uint16_t wanted = type == kTypeMatchedAsFive ? 5 : type;
    for (uint32_t i = 0; i < length; ++i) {
        if (list[i] != wanted)
            continue;
        list[i] = kAiAttackTypeCovered;
        while (length > 0 && list[length - 1] == kAiAttackTypeCovered)
            --length;
        return;
    }
}

bool TypeStillMissing(const std::array<uint16_t, kAiAttackListSlots>& list, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (list[i] < kAiAttackTypeCovered)
            return true;
    return false;
}

// The group's make-up for the target choice.
struct GroupKind {
    bool ground = false, groundWeapon = false, airWeapon = false;
    const CUnit* first = nullptr;
};

// The classes report missing weapons, so two of them are turned round here. The first node that
// names a unit supplies the one that later stands for the whole group in path tests.
GroupKind ClassifyGroup(const AiRegion& record) {
    const AiRegionUnitClasses classes = ClassifyRegionUnits(record);
    GroupKind kind{classes.hasGroundUnit, !classes.noGroundWeapon, !classes.noAirWeapon};
    for (const AiLinks* link = record.firstNode; link && !kind.first; link = link->next)
        kind.first = static_cast<const AiMilitary*>(link)->unit;
    return kind;
}

// A group without ground units, or a player with a transport, can reach any target. Otherwise the
// target's region must be walkable and the group's first unit must have a way there.
bool ReachableForGroup(const GroupKind& group, bool transport, const CUnit* target) {
    if (!group.ground || transport)
        return true;
    return Walkable(RegionUnder(target)) && group.first &&
           UnitCanReach(group.first, SpriteX(*target), SpriteY(*target));
}

// These types are left out of the ranked targets of a group without ground units, but one of them
// can still be returned as the fallback.
bool SkippedByAirGroup(uint16_t type) {
    return type == 124 || type == 125 || type == 144 || type == 162;
}

// Moves the record's group to the record of the target's region, which takes the given state.
void SendGroupTo(AiRegion& record, const CUnit* target, uint8_t state) {
    AiRegion* there = AiRegionRecord(record.player, RegionUnder(target));
    if (!there || there == &record)
        return;
    SetAiRegionState(state, *there);
    MoveRegionUnits(*there, record, false, false, true);
}

} // namespace

bool AiIsEnemyUnit(uint8_t player, const CUnit* unit) {
    // Units of the neutral players (resources, critters) are nobody's enemy here.
    const uint8_t owner = EffectiveOwner(unit);
    return owner < kAiPlayerCount && !IsAlliedWith(player, owner);
}

// The target is tested for null first because an order may have none.
bool AiFightingEnemy(const CUnit* unit) {
    return unit->orderTarget.unit && CanAttackEnemy(unit->orderTarget.unit, unit);
}

// The kind is checked before the cast because guards and other records share the same pointer. The
// node must also name this unit, otherwise the unit counts as not filed.
AiRegion* AiFiledRecord(const CUnit* unit) {
    if (!unit->aiRecord || unit->aiRecord->kind != kAiRecordMilitary)
        return nullptr;
    const AiMilitary* node = static_cast<const AiMilitary*>(unit->aiRecord);
    return node->unit == unit ? node->region : nullptr;
}

// Not 0 makes PrepareAiAttack refuse at once; that function sets it to 1 when even its fallback
// finds no target.
uint8_t& AiNothingToAttack(uint8_t player) {
    return AiPlayers[player % kAiPlayerCount].timer1;
}

// Undoes the plus one: a stored 6 is region 5.
AiRegion* AiStagingRecord(uint8_t player) {
    const uint16_t staging = AiPlayers[player % kAiPlayerCount].stagingRegion;
    return staging == 0 ? nullptr : AiRegionRecord(player, uint16_t(staging - 1));
}

// Enemies are marked after the player's own regions, so a region holding both counts as enemy.
// Without pathing data or for an invalid player the map stays untouched, and no target can be
// found in it.
void BuildAttackMap(uint8_t player, AiAttackMap& map) {
    map.fill(kAttackMapUntouched);
    if (!PathingData || player >= kAiPlayerCount)
        return;
    MarkOwnRegions(player, map);
    MarkEnemyRegions(player, map);
    const uint32_t count = AiMapRegionCount();
    while (SpreadTerritory(map, count)) {
    }
}

// Returns 0 when an attack stands prepared and 1 when not. A staging region already chosen is
// kept: no second choice is made, and the answer depends on whether its record is still staging.
uint32_t PrepareAiAttack(uint8_t player, int32_t x, int32_t y, bool resetTime, bool fallback) {
    AiPlayer& record = AiPlayers[player % kAiPlayerCount];
    if (AiNothingToAttack(player) != 0)
        return 1;
    if (record.stagingRegion != 0) {
        const AiRegion* staging = AiStagingRecord(player);
        return staging && staging->state == kAiRegionStaging ? 0 : 1;
    }
    AiAttackMap map;
    BuildAttackMap(player, map);
    const bool allAir = AllAirList(player);
    record.flags |= kAiPlayerAttackPrepared;
    // The usual distances are tried first, and the nearer ones are allowed only when no target has
    // a staging region among those.
    if (ChooseAttackRegion(allAir, false, player, map, x, y, resetTime) ||
        ChooseAttackRegion(allAir, true, player, map, x, y, resetTime))
        return 0;
    if (!fallback)
        return 1;
    // The fallback searches again as if the wave could fly, which opens regions across unwalkable
    // ground. A list that is all air has already had that search.
    if (!allAir && (ChooseAttackRegion(true, false, player, map, x, y, resetTime) ||
                    ChooseAttackRegion(true, true, player, map, x, y, resetTime)))
        return 0;
    AiNothingToAttack(player) = 1;
    return 1;
}

bool ChooseAttackRegion(bool allAir, bool near, uint8_t player, const AiAttackMap& map, int32_t x, int32_t y,
                        bool resetTime) {
    // Two lists in step: the same index gives a target and its staging region. ChooseStagingRegion
    // answers with the region plus one, hence the subtraction below.
    std::vector<uint16_t> targets, stagings;
    const uint32_t count = AiMapRegionCount();
    for (uint32_t t = 1; t < count; ++t)
        if (const uint32_t staging = ChooseStagingRegion(map, uint16_t(t), player, x, y, near, allAir)) {
            targets.push_back(uint16_t(t));
            stagings.push_back(uint16_t(staging - 1));
        }
    if (targets.empty())
        return false;
    uint32_t pick = 0;
    // A scripted player draws a target at random, others take the weakly held one. With a single
    // target no random number is drawn, and that matters because each draw moves the game's shared
    // random sequence on.
    if (targets.size() > 1)
        pick = Scripted(player) ? GameRandom(kRandomAiAttackTarget) % uint32_t(targets.size())
                                : PickWeakestTarget(player, uint32_t(targets.size()), targets.data());
    AiPlayer& p = AiPlayers[player];
    // A start time already running is kept unless the caller asks for a new one, so choosing again
    // does not extend the wait for the wave.
    if (resetTime || p.attackTime == 0)
        p.attackTime = AiElapsedGameTime();
    p.stagingRegion = uint16_t(stagings[pick] + 1);
    AiAttackTargetRegion[player] = targets[pick];
    AiRegion* staging = AiRegionRecord(player, stagings[pick]);
    if (staging) {
        SetAiRegionState(kAiRegionStaging, *staging);
        staging->targetRegion = targets[pick];
    }
    return true;
}

// Only a front region can be a target. The distance from the target comes first and nearness to x,
// y second: a region at distance 4 beats one at 5 that lies closer to the point.
uint32_t ChooseStagingRegion(const AiAttackMap& map, uint16_t target, uint8_t player, int32_t x, int32_t y,
                             bool near, bool allAir) {
    const uint32_t count = AiMapRegionCount();
    if (target >= count || map[target] != kAttackMapFront)
        return 0;
    DistanceTable distance;
    SpreadDistances(map, target, player, allAir, count, distance);
    uint32_t largest = 0, largestTiles = 0;
    for (const uint8_t d : kStagingDistanceOrder) {
        if ((d == 3 || d == 2) && !near)
            continue;
        uint32_t best = 0;
        int32_t bestDistance = 0;
        for (uint32_t r = 1; r < count; ++r) {
            if (distance[r] != d)
                continue;
            const AiRegion* record = AiRegionRecord(player, uint16_t(r));
            if (!record || (record->flags & kAiRegionAttacked))
                continue;
            const uint32_t tiles = Tiles(uint16_t(r));
            // Remembered across the distances tried and without the least size, as a last resort
            // for a scripted player when no region is large enough.
            if (tiles > largestTiles) {
                largest = r;
                largestTiles = tiles;
            }
            if (tiles <= kAiStagingLeastTiles)
                continue;
            int32_t cx = 0, cy = 0;
            Centre(uint16_t(r), cx, cy);
            const int32_t away = ApproxDistance(x, cx, y, cy);
            if (best == 0 || away < bestDistance) {
                best = r;
                bestDistance = away;
            }
        }
        if (best != 0)
            return best + 1;
    }
    return Scripted(player) && largest != 0 ? largest + 1 : 0;
}

// Returns an index into targets, and 0 when the player has no town to measure from. Suppose the
// best so far lies 1000 from the first town with strength 50. A target at 1700 is dropped whatever
// its strength, one at 1500 wins if weaker than 50, and one at 300 wins even if stronger because
// it is more than 640 nearer. Each win moves the distance the next target is held against, so the
// order of the list matters.
uint32_t PickWeakestTarget(uint8_t player, uint32_t count, const uint16_t* targets) {
    const AiTown* town = FirstAiTown(player);
    if (!town || count == 0)
        return 0;
    uint32_t best = 0, bestStrength = 0;
    int32_t bestDistance = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t cx = 0, cy = 0;
        Centre(targets[i], cx, cy);
        const int32_t distance = ApproxDistance(town->x, cx, town->y, cy);
        if (i > 0 && distance > bestDistance + kPickNearerBy)
            continue;
        const uint32_t strength = EnemyStrengthAround(player, targets[i]);
        if (i == 0 || strength < bestStrength || distance + kPickNearerBy < bestDistance) {
            best = i;
            bestStrength = strength;
            bestDistance = distance;
        }
    }
    return best;
}

void StepAttackRegion(AiRegion& record) {
    // The unit counts read below come from this recount, so it has to run first.
    RecountAiRegionStrength(record);
    AiRegionEngageThreats(record);
    if ((record.flags & kAiRegionAttacked) && AiRegionUnderFire(record))
        return;
    const bool stranded = AiRegionGroupStranded(record);
    if ((record[kAiGroundUnits] == 0 || Walkable(record.region)) && !stranded) {
        // Once the attack time is over the wave leaves with what it has. Before that it waits for
        // each type on the list to be filed in this record and for units of attacking records that
        // are still on their way.
        if (!AiAttackTimeOver(record.player)) {
            std::array<uint16_t, kAiAttackListSlots> list{};
            const uint32_t length = CountMissingAttackTypes(record, list, true);
            if (TypeStillMissing(list, length) || AiAttackStragglers(record.player))
                return;
        }
        // Region 0 means no target. The target's record is set hunting and receives the group,
        // while this record goes idle and is free for the next wave.
        if (record.targetRegion != 0)
            if (AiRegion* target = AiRegionRecord(record.player, record.targetRegion);
                target && target != &record) {
                SetAiRegionState(kAiRegionHunting, *target);
                MoveRegionUnits(*target, record, false, false, true);
            }
        SetAiRegionState(kAiRegionIdle, record);
        return;
    }
    // Reached when the group cannot walk on from here. The record goes idle before the choice
    // because AiChooseTarget treats enemies in a region that is not idle as a mere fallback, and
    // this region would otherwise be one.
    SetAiRegionState(kAiRegionIdle, record);
    const CUnit* target = AiChooseTarget(record);
    if (!target) {
        ReleaseRegionUnits(record);
        return;
    }
    SendGroupTo(record, target, kAiRegionAttacking);
}

void StepHuntingRegion(AiRegion& record) {
    AiRegionEngageThreats(record);
    if (!record.firstNode) {
        SetAiRegionState(kAiRegionIdle, record);
        return;
    }
    // With 20 or more ground units the record changes to the bigger hunting state and waits for
    // its next step; the test of the state keeps this from repeating each time.
    if (record.state == kAiRegionHunting && record[kAiGroundUnits] > kBigHuntGroundUnits) {
        SetAiRegionState(kAiRegionHuntingBig, record);
        return;
    }
    if (!record.leader)
        PickRegionLeader(record);
    // While threats remain in the region the group stays to deal with them, unless it is stranded
    // and could not get at them on foot.
    if ((record.antiAirThreat || record.antiGroundThreat) && !AiRegionGroupStranded(record))
        return;
    // The next region inherits the present hunting state, so it must be read before this record is
    // set idle below.
    if (const CUnit* target = AiChooseTarget(record))
        SendGroupTo(record, target, record.state);
    SetAiRegionState(kAiRegionIdle, record);
}

// Prefers the nearest grounded building, then the nearest other enemy the group can reach and hit,
// each measured from the region's centre, and last the fallback.
CUnit* AiChooseTarget(const AiRegion& record) {
    if (!record.firstNode || !PathingData)
        return nullptr;
    const GroupKind group = ClassifyGroup(record);
    const bool transport = PlayerHasTransport(record.player);
    int32_t cx = 0, cy = 0;
    Centre(record.region, cx, cy);
    CUnit* fallback = nullptr;
    std::vector<CUnit*> marked, unmarked;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!unit->sprite || unit->orderId == kOrderDie || !AiIsEnemyUnit(record.player, unit))
            continue;
        const AiRegion* there = AiRegionRecord(record.player, RegionUnder(unit));
        // An enemy in a region whose record is busy is kept only as the fallback. Each one
        // replaces the fallback before it, so the last in the unit list remains, while an enemy
        // elsewhere becomes the fallback only if there is none yet.
        if (there && there->state != kAiRegionIdle) {
            fallback = unit;
            continue;
        }
        if (unit->unitType >= 194 && unit->unitType <= 199)
            continue;
        if (!fallback)
            fallback = unit;
        if (group.ground ? !ReachableForGroup(group, transport, unit) : SkippedByAirGroup(unit->unitType))
            continue;
        const bool airborne = (unit->statusFlags & kUnitAirborne) != 0;
        if (airborne ? !group.airWeapon : !group.groundWeapon)
            continue;
        ((unit->statusFlags & kUnitGroundedBuilding) ? marked : unmarked).push_back(unit);
    }
    if (CUnit* best = NearestOf(marked, cx, cy))
        return best;
    if (CUnit* best = NearestOf(unmarked, cx, cy))
        return best;
    // The fallback was stored before the tests of reach and weapon. Reach is made up for here; the
    // weapons are not compared.
    if (fallback && !ReachableForGroup(group, transport, fallback))
        return nullptr;
    return fallback;
}

// Judged by the first filed unit alone, whose region group is compared with that of the region's
// centre. A record that counts ground units but has no node is stranded, and a transport rules
// stranding out.
bool AiRegionGroupStranded(const AiRegion& record) {
    if (record[kAiGroundUnits] == 0 || PlayerHasTransport(record.player))
        return false;
    if (!record.firstNode)
        return true;
    const CUnit* first = static_cast<const AiMilitary*>(record.firstNode)->unit;
    if (!first || !first->sprite || !(first->pathingFlags & 0x1))
        return false;
    int32_t cx = 0, cy = 0;
    Centre(record.region, cx, cy);
    return SameRegionGroupAsPoint(SpriteX(*first), SpriteY(*first), cx, cy) == 0;
}

// True while a unit filed in any attacking record of the player stands outside that record's
// region, has no enemy as target and was not provoked. Units held up by a fight are not waited
// for.
bool AiAttackStragglers(uint8_t player) {
    if (player >= kAiPlayerCount || !PathingData)
        return false;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (!unit->sprite || unit->orderId == kOrderDie)
            continue;
        const AiRegion* record = AiFiledRecord(unit);
        if (!record || !AiRegionAttacking(*record) || RegionUnder(unit) == record->region)
            continue;
        const CUnit* target = unit->orderTarget.unit;
        if ((!target || !AiIsEnemyUnit(player, target)) && !unit->provokerUnit)
            return true;
    }
    return false;
}

// Copies the attack list without its plus one and strikes out what the player has. The returned
// length still includes covered entries between missing ones, so callers must skip those.
uint32_t CountMissingAttackTypes(const AiRegion& record, std::array<uint16_t, kAiAttackListSlots>& list,
                                 bool onlyFiled) {
    list.fill(0);
    const uint8_t player = record.player % kAiPlayerCount;
    const auto& attack = AiPlayers[player].attackList;
    uint32_t length = 0;
    while (length < kAiAttackListUsable && attack[length] != 0) {
        list[length] = uint16_t(attack[length] - 1);
        ++length;
    }
    for (const CUnit* unit = PlayerUnitList(player); unit && length > 0; unit = unit->playerNext) {
        if (!unit->sprite || unit->orderId == kOrderDie || (UnitTypeFlags[unit->unitType] & kTypeSubunit))
            continue;
        if (Finished(unit)) {
            // With onlyFiled a unit counts only for the record it is filed in; without it any
            // finished unit of the player counts, and so do the unfinished ones below.
            if ((UnitTypeAiFlags[unit->unitType] & 0x1) || (onlyFiled && AiFiledRecord(unit) != &record))
                continue;
            CountCovered(list, length, unit->unitType);
            continue;
        }
        if (onlyFiled)
            continue;
        const uint16_t t = unit->unitType;
        if (t == 59 || t == 36 || t == 97) {
            // For these types the unit in production is what counts, not the producing unit
            // itself. The remainder keeps the slot inside the queue, and a value beyond the type
            // table is passed over.
            const uint16_t made = unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
            if (made >= kUnitTypeCount)
                continue;
            CountCovered(list, length, made);
            // One queue entry of such a type stands for two units, so it strikes out two entries.
            if (UnitTypeFlags[made] & kTypeDoubleSupply)
                CountCovered(list, length, made);
            continue;
        }
        CountCovered(list, length, t);
    }
    return length;
}

void RequestAttackUnits(AiRegion& record) {
    const uint8_t player = record.player % kAiPlayerCount;
    const AiPlayer& p = AiPlayers[player];
    const bool scripted = Scripted(player);
    std::array<uint16_t, kAiAttackListSlots> list{};
    // A scripted player counts units anywhere and those in production, so it does not order them
    // twice. Others count only what this record already holds.
    const uint32_t length = CountMissingAttackTypes(record, list, !scripted);
    // The limit is included: at second 100 a block time of 71 still counts and one of 70 does not.
    const bool buildingAttacked = AiElapsedGameTime() - p.requestBlockTime <= kBuildingAttackedSeconds;
    const uint8_t priority = scripted || buildingAttacked ? kTakePriorityUrgent : kTakePriority;
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t type = list[i];
        // Production is asked for only when no existing unit could be taken.
        if (type >= kAiAttackTypeCovered || TakeUnitForRegion(record, type, priority))
            continue;
        // A kind-1 request for the record (the producers file what they make
        // under it), then the types it is morphed from at one priority less.
        AiRequestProducer(1, player, kRequestPriority, type, &record, true);
    }
}

// Units their record can spare are tried before those of a lower-priority record. On success the
// unit has changed records; false means nothing was changed.
bool TakeUnitForRegion(AiRegion& record, uint16_t type, uint8_t priority) {
    int32_t cx = 0, cy = 0;
    Centre(record.region, cx, cy);
    const AiRegion* target =
        record.targetRegion ? AiRegionRecord(record.player, record.targetRegion) : nullptr;
    CUnit* unit = FindIdleUnitOfType(record, type, cx, cy, target);
    if (!unit)
        unit = FindLowerPriorityUnit(record, priority, type, cx, cy, target);
    if (!unit)
        return false;
    // Read before the unit is detached, since it is found through the unit's own AI record. It is
    // null for a guard, which is released by the other branch.
    AiRegion* from = AiFiledRecord(unit);
    if (from) {
        DetachAiMilitary(*static_cast<AiMilitary*>(unit->aiRecord), *from);
        unit->aiRecord = nullptr;
    } else {
        AiReleaseUnit(unit, false);
    }
    AttachUnitToAiRegion(record, unit, true);
    // The old record's strength must be brought up to date before the next entry is filled,
    // otherwise CanSpare would count the departed unit again and let too many go.
    if (from)
        RecountAiRegionStrength(*from);
    return true;
}

// Looks at units filed in a record that keeps its wanted strength without them. Type 5 is left to
// FindLowerPriorityUnit, which also accepts the type matched with it.
CUnit* FindIdleUnitOfType(const AiRegion& record, uint16_t type, int32_t x, int32_t y,
                          const AiRegion* target) {
    if (type == 5 || record.player >= kAiPlayerCount)
        return nullptr;
    std::vector<CUnit*> found;
    for (CUnit* unit = PlayerUnitList(record.player); unit; unit = unit->playerNext) {
        if (!Takeable(unit, type, false) || InsideTransport(unit))
            continue;
        const AiRegion* from = AiFiledRecord(unit);
        if (!from || from == &record || InStates(from->state, {7, 8, 9}))
            continue;
        // A unit already filed in the target region is left there, as pulling it back to the
        // staging region would only make it walk the way twice.
        if (HasTargetRegion(record.state) && target && from == target)
            continue;
        if (CanSpare(*from, unit))
            found.push_back(unit);
    }
    return NearestOf(found, x, y);
}

// Does not ask whether the old record can spare the unit; the priorities decide instead. Equal
// priority is not enough, so two records with the same priority cannot take units from each other.
CUnit* FindLowerPriorityUnit(const AiRegion& record, uint8_t priority, uint16_t type, int32_t x, int32_t y,
                             const AiRegion* target) {
    if (record.player >= kAiPlayerCount)
        return nullptr;
    const bool scripted = Scripted(record.player);
    const bool asksForAttack = AiRegionAttacking(record);
    std::vector<CUnit*> found;
    for (CUnit* unit = PlayerUnitList(record.player); unit; unit = unit->playerNext) {
        if (!Takeable(unit, type, true))
            continue;
        if (InsideTransport(unit) &&
            (priority == kTakePriorityNoTransportCheck || (!scripted && !asksForAttack)))
            continue;
        const AiRegion* from = AiFiledRecord(unit);
        const uint16_t region = from ? from->region : RegionUnder(unit);
        if (HasTargetRegion(record.state) && target && region == target->region)
            continue;
        // Guards have no region priority to compare. An attacking record may take them, and for a
        // scripted player so may any other record except one that is sending help.
        if (IsGuard(unit)) {
            if (asksForAttack || (scripted && record.state != kAiRegionSendsHelp))
                found.push_back(unit);
            continue;
        }
        if (!from || from == &record || from->priority >= priority)
            continue;
        // Units on the hunt are left alone unless the player is scripted, so building the next
        // wave does not drain the one under way.
        const bool hunting = from->state == kAiRegionHunting || from->state == kAiRegionHuntingBig;
        if (!hunting || scripted)
            found.push_back(unit);
    }
    return NearestOf(found, x, y);
}

// Changes the records alone. The player's stagingRegion keeps its number, and while it does
// PrepareAiAttack answers 1 instead of choosing a new region.
void ResetStagingRegions(uint8_t player) {
    const uint32_t count = AiMapRegionCount();
    for (uint32_t r = 1; r < count; ++r)
        if (AiRegion* record = AiRegionRecord(player, uint16_t(r));
            record && record->state == kAiRegionStaging)
            SetAiRegionState(kAiRegionIdle, *record);
}

// Types 69 and 11 count by themselves, type 42 only once the upgrade has at least one level. A
// true answer lifts the walking tests in the target choice and the stranding test.
bool PlayerHasTransport(uint8_t player) {
    if (AiUnitCount(69, true, player) != 0 || AiUnitCount(11, true, player) != 0)
        return true;
    return PlayerUpgradeLevel(player, kUpgradeTransportCarrier) != 0 && AiUnitCount(42, true, player) != 0;
}
