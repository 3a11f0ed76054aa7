/*
 * Decides which map regions a computer player treats as defended, then raises demand for turrets,
 * bunkers and bunker crews there. The marking functions move region records between states and set
 * flags in the shared per-player record arrays, where record 0 is skipped. Turret and bunker
 * marking picks from the regions flagged as defended, so defended flags have to be set first. The
 * request functions queue a building while a region is still flagged, and the pop functions later
 * hand out one flagged region's centre and clear its flag. Units are finally taken or requested
 * for bunkers with room left.
 */
#include "ai/AiDefendedArea.h"

#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/Transports.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <vector>

namespace {

// Inclusive limit: a region of exactly 10 tiles still takes part in the small-region pass, one of
// 11 does not.
constexpr uint16_t kSmallRegionTiles = 10;
constexpr uint16_t kGuardedAtLeast = 200;
constexpr uint16_t kDepotWantedAir = 1000;
constexpr uint16_t kDepotWantedGround = 1500;
constexpr uint8_t kDepotCountdown = 45;
constexpr uint32_t kScriptedDepotDefenceFactor = 6;
constexpr uint8_t kDefenceBuildingPriority = 80;
constexpr uint8_t kBunkerFillPriority = 100;
constexpr uint8_t kScriptedRefillPriority = 20;
constexpr uint16_t kBunkerFillerA = 32;
constexpr uint16_t kBunkerFillerB = 0;
constexpr uint32_t kBunkerTakeList = 4;

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

uint8_t DefendedFlags(bool permanent) {
    return permanent ? uint8_t(kAiRegionDefended | kAiRegionPermanent) : uint8_t(kAiRegionDefended);
}

std::vector<AiRegion>* RecordsOf(uint8_t player) {
    return player < AiRegionArrays.size() ? &AiRegionArrays[player] : nullptr;
}

uint16_t TilesOf(uint16_t region) {
    return PathingData && region < PathingData->regionCount ? PathingData->regions[region].tileCount : 0;
}

// The region's neighbour list less the edge region at its end.
uint32_t NearNeighbourList(uint16_t region, const uint16_t*& list) {
    list = nullptr;
    if (!PathingData || region >= PathingData->regionCount)
        return 0;
    const TREGION& r = PathingData->regions[region];
    list = RegionNeighbourList(region);
    return r.neighbourCount > r.edgeNeighbourCount ? uint32_t(r.neighbourCount - r.edgeNeighbourCount) : 0u;
}

// Works in two loops so that marks depend only on the states found at the start of the pass; a
// region guarded here cannot spread the mark to its own neighbours within the same pass. With
// smallOnly, only small regions act as sources, but the neighbours they mark may be of any size.
void DefendedAreaPass(uint8_t player, std::vector<AiRegion>& records, bool smallOnly) {
    const bool scripted = Scripted(player);
    std::vector<uint8_t> marked(records.size(), 0);
    for (size_t r = 1; r < records.size(); ++r) {
        AiRegion& record = records[r];
        if (smallOnly && TilesOf(record.region) > kSmallRegionTiles)
            continue;
        // Without the scripted flag the permanent mark survives this clearing, so only the plain
        // defended mark is worked out afresh on each pass.
        record.flags &= uint8_t(~(scripted ? kAiRegionDefended | kAiRegionPermanent : kAiRegionDefended));
        if (record.state <= kAiRegionAsksHelp)
            continue;
        const uint16_t* list = nullptr;
        const uint32_t count = NearNeighbourList(record.region, list);
        for (uint32_t i = 0; i < count; ++i)
            if (list[i] < marked.size())
                marked[list[i]] = 1;
    }
    for (size_t r = 1; r < records.size(); ++r) {
        // Only idle regions are promoted, so a region already in another state keeps it.
        if (!marked[r] || records[r].state != kAiRegionIdle)
            continue;
        SetAiRegionState(kAiRegionGuarded, records[r]);
        records[r].flags |= DefendedFlags(scripted);
    }
}

// Flags up to `most` defended regions lacking a unit of the type.
void MarkDefenceBuildingRegions(uint8_t player, uint16_t type, uint8_t flag, uint32_t most, bool atBaseOnly) {
    std::vector<AiRegion>* records = RecordsOf(player);
    if (!records)
        return;
    uint32_t marked = 0;
    for (size_t r = 1; r < records->size() && marked < most; ++r) {
        AiRegion& record = (*records)[r];
        if (!(record.flags & kAiRegionDefended) || (record.flags & flag))
            continue;
        if (atBaseOnly && !PlayerHasBaseUnitIn(player, record.region))
            continue;
        if (PlayerUnitOfTypeInRegion(record.region, player, type))
            continue;
        record.flags |= flag;
        ++marked;
    }
}

bool AnyRegionFlagged(uint8_t player, uint8_t flag) {
    const std::vector<AiRegion>* records = RecordsOf(player);
    if (!records)
        return false;
    // Starting one past the beginning skips record 0; the empty check keeps the iterator from
    // moving beyond the end.
    return std::any_of(records->begin() + (records->empty() ? 0 : 1), records->end(),
                       [flag](const AiRegion& record) { return (record.flags & flag) != 0; });
}

// Each call consumes one flag, lowest index first, so repeated calls walk through the flagged
// regions. On false, x and y are left as the caller set them.
bool PopFlaggedRegion(uint8_t player, uint8_t flag, int32_t& x, int32_t& y) {
    std::vector<AiRegion>* records = RecordsOf(player);
    if (!records || !PathingData)
        return false;
    for (size_t r = 1; r < records->size(); ++r) {
        AiRegion& record = (*records)[r];
        if (!(record.flags & flag))
            continue;
        record.flags &= uint8_t(~flag);
        RegionCenter(record.region, x, y);
        return true;
    }
    return false;
}

bool IsFreeState(uint8_t state) {
    return state <= kAiRegionAsksHelp;
}

bool IsMainDepotType(uint16_t type, uint8_t race) {
    switch (race) {
        case 1:
            return type == 106;
        case 2:
            return type == 154;
        default:
            return type == 131;
    }
}

// A depot normally has to be completed, but 132 and 133 count at once and 131 counts while it is
// morphing. The last test accepts the main type of the owner's race in any condition, so an
// unfinished 106 of a race 1 player counts, while an unfinished 106 of a race 2 player does not.
bool DepotCounts(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    if ((UnitTypeFlags[type] & kTypeResourceDepot) && unit->sprite) {
        if ((unit->statusFlags & kUnitCompleted) || type == 132 || type == 133)
            return true;
        if (type == 131 && IsMorphingBuilding(unit))
            return true;
    }
    const uint8_t race = unit->owner < kPlayerSlotCount ? PlayerSlots[unit->owner].race : 0;
    return IsMainDepotType(type, race);
}

// Alliance is read in one direction only; callers that need it to be mutual must ask twice with
// the arguments swapped. A player number out of range counts as not allied.
bool AlliedToward(uint8_t from, uint8_t to) {
    return from < kPlayerCount && to < kPlayerCount && AllianceTable[from][to] != kAllianceEnemy;
}

// The cost is booked under the same kind as the queued request, so both calls must receive the
// same value. The worker flag is tested first and wins if both flags are set.
void RequestDefenceBuilding(AiTown& town, uint8_t player, uint16_t type) {
    const uint32_t flags = UnitTypeFlags[type];
    const uint8_t kind = (flags & kTypeWorker)               ? kAiRequestWorker
                         : (flags & kTypeNeutralWhenChecked) ? kAiRequestFlag2Unit
                                                             : kAiRequestUnit;
    AiAddRequestCost(type, player, kind);
    PushAiRequest(type, player, kind, kDefenceBuildingPriority, &town);
}

bool ListHolds(uint8_t player, uint32_t list, uint16_t type) {
    // The lists store each type plus one, so type 0 is searched for as 1 and type 32 as 33.
    const auto& entries = AiPlayers[player].lists[list];
    return std::find(entries.begin(), entries.end(), uint16_t(type + 1)) != entries.end();
}

bool HoldsType(const CUnit* bunker, uint16_t type) {
    for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
        if (const CUnit* passenger = GetLoadedUnit(bunker, slot); passenger && passenger->unitType == type)
            return true;
    return false;
}

// The unit type a bunker is filled with; false when none fits.
bool BunkerFiller(uint8_t player, const CUnit* bunker, uint16_t& type) {
    if (ListHolds(player, kBunkerTakeList, kBunkerFillerA) && !HoldsType(bunker, kBunkerFillerA) &&
        AiUnitCount(kBunkerFillerA, true, player) < AiUnitCount(kAiBunkerType, true, player)) {
        type = kBunkerFillerA;
        return true;
    }
    if (ListHolds(player, kBunkerTakeList, kBunkerFillerB)) {
        type = kBunkerFillerB;
        return true;
    }
    return false;
}

// One bunker gets its unit; false when the pass ends here.
bool FillBunker(uint8_t player, CUnit* bunker) {
    uint16_t type = 0;
    if (!BunkerFiller(player, bunker, type))
        return false;
    const uint8_t priority =
        Scripted(player) && HasLoadedUnits(bunker) ? kScriptedRefillPriority : kBunkerFillPriority;
    AiRegion* record = AiRegionOfUnit(bunker);
    if (!record)
        return true;
    if (TakeUnitForRegion(*record, type, priority))
        return true;
    AiRequestProducer(1, player, priority, type, record, true);
    return priority != kBunkerFillPriority;
}

} // namespace

void MarkDefendedArea(uint8_t player, bool smallOnly) {
    std::vector<AiRegion>* records = RecordsOf(player);
    if (!records)
        return;
    if (!smallOnly)
        DefendedAreaPass(player, *records, false);
    // The small-region pass runs in either case and comes last, so it works on the states the full
    // pass has left.
    DefendedAreaPass(player, *records, true);
}

void GuardRegionAt(int32_t x, int32_t y, uint8_t player) {
    if (!PathingData)
        return;
    // RegionAt takes y before x, the reverse of this function's own parameters.
    AiRegion* record = AiRegionRecord(player, RegionAt(y, x));
    if (!record || record->region == 0 || record->state > kAiRegionGuarded)
        return;
    // The minimum strengths are applied after the state change and can only raise what is there:
    // 150 becomes 200, while 500 stays 500.
    SetAiRegionState(kAiRegionReinforced, *record);
    (*record)[kAiWantedGround] = std::max((*record)[kAiWantedGround], kGuardedAtLeast);
    (*record)[kAiWantedAir] = std::max((*record)[kAiWantedAir], kGuardedAtLeast);
}

// A region is judged by its centre alone, with the rectangle's borders included. One that overlaps
// the rectangle but has its centre outside is untouched, and one inside is idled whatever its
// state was.
void IdleRegionsInRect(uint8_t player, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::vector<AiRegion>* records = RecordsOf(player);
    if (!records || !PathingData)
        return;
    for (size_t r = 1; r < records->size(); ++r) {
        int32_t x = 0, y = 0;
        RegionCenter((*records)[r].region, x, y);
        if (x >= left && x <= right && y >= top && y <= bottom)
            SetAiRegionState(kAiRegionIdle, (*records)[r]);
    }
}

void MarkTurretRegions(uint8_t player) {
    MarkDefenceBuildingRegions(player, kAiTurretType, kAiRegionWantsTurret, kAiTurretRegionsPerCall, false);
}

void MarkBunkerRegions(uint8_t player) {
    MarkDefenceBuildingRegions(player, kAiBunkerType, kAiRegionWantsBunker, kAiBunkerRegionsPerCall, true);
}

bool NoTurretWanted(uint8_t player) {
    return !AnyRegionFlagged(player, kAiRegionWantsTurret);
}

bool NoBunkerWanted(uint8_t player) {
    return !AnyRegionFlagged(player, kAiRegionWantsBunker);
}

// A free region with at most one free near neighbour is guarded; with five near neighbours, four
// of them taken, the count is 1 and it qualifies. States change during the walk, so later records
// see what was set for earlier ones.
void FillGuardGaps(uint8_t player) {
    std::vector<AiRegion>* records = RecordsOf(player);
    if (!records)
        return;
    for (size_t r = 1; r < records->size(); ++r) {
        AiRegion& record = (*records)[r];
        if (!IsFreeState(record.state))
            continue;
        const uint16_t* list = nullptr;
        const uint32_t count = NearNeighbourList(record.region, list);
        uint32_t free = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const AiRegion* n = AiRegionRecord(player, list[i]);
            if (n && IsFreeState(n->state))
                ++free;
        }
        if (free <= 1)
            SetAiRegionState(kAiRegionGuarded, record);
    }
}

// Works in two stages. An idle or guarded region is reinforced for any unit with a sprite; then a
// depot raises its region to the under-attack state with high wanted strengths, even if the first
// stage did not apply.
void DefendUnitRegion(uint8_t player, const CUnit* unit) {
    if (!unit || !unit->sprite || !PathingData || player >= AiRegionArrays.size())
        return;
    const uint16_t region = RegionAt(SpriteY(*unit), SpriteX(*unit));
    AiRegion* record = AiRegionRecord(player, region);
    if (!record || record->region == 0)
        return;
    const bool scripted = Scripted(player);
    if (record->state == kAiRegionIdle || record->state == kAiRegionGuarded) {
        SetAiRegionState(kAiRegionReinforced, *record);
        record->flags |= DefendedFlags(!scripted);
        for (uint8_t k = 0; k < AiRegionArrays.size(); ++k) {
            // Only the other player's stance toward this one matters here, and scripted players'
            // regions are left alone.
            if (k == player || Scripted(k) || !AlliedToward(k, player))
                continue;
            AiRegion* theirs = AiRegionRecord(k, region);
            if (theirs && theirs->state == kAiRegionIdle)
                SetAiRegionState(kAiRegionGuarded, *theirs);
        }
    }
    if (!DepotCounts(unit))
        return;
    SetAiRegionState(kAiRegionUnderAttack, *record);
    record->countdown = kDepotCountdown;
    if (scripted) {
        // The wanted strength scales with the player's default: a default of 50 gives 300 for both
        // air and ground.
        const uint16_t defence =
            uint16_t(AiPlayers[player].defaultRegionDefence * kScriptedDepotDefenceFactor);
        (*record)[kAiWantedGround] = (*record)[kAiWantedAir] = defence;
        return;
    }
    (*record)[kAiWantedAir] = kDepotWantedAir;
    (*record)[kAiWantedGround] = kDepotWantedGround;
    // Needed here as well, because a region that was neither idle nor guarded skipped the first
    // stage and its flags.
    record->flags |= kAiRegionPermanent;
}

void DefendAllUnitRegions(uint8_t player) {
    if (player >= kPlayerCount)
        return;
    for (const CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext)
        DefendUnitRegion(player, unit);
}

// Both players must be allied toward each other. Records are compared by the same index in both
// arrays, up to the shorter one, and only the ally's idle regions change.
void GuardAlliedRegions(uint8_t player) {
    std::vector<AiRegion>* mine = RecordsOf(player);
    if (!mine)
        return;
    for (uint8_t k = 0; k < AiRegionArrays.size(); ++k) {
        if (k == player || !AlliedToward(player, k) || !AlliedToward(k, player))
            continue;
        std::vector<AiRegion>& theirs = AiRegionArrays[k];
        for (size_t r = 1; r < mine->size() && r < theirs.size(); ++r)
            if ((*mine)[r].state != kAiRegionIdle && theirs[r].state == kAiRegionIdle)
                SetAiRegionState(kAiRegionGuarded, theirs[r]);
    }
}

namespace {

constexpr uint16_t kGuardPathWantedGround = 1000;
constexpr uint32_t kAnyRouteLength = 3;

// Relies on the caller having checked that the pathing data exists. Unwalkable regions are guarded
// too but get no wanted ground strength.
void GuardRouteRegion(uint8_t player, uint16_t region) {
    AiRegion* record = AiRegionRecord(player, region);
    if (!record || record->state != kAiRegionIdle)
        return;
    SetAiRegionState(kAiRegionGuarded, *record);
    record->flags |= kAiRegionDefended | kAiRegionPermanent;
    if (PathingData->regions[region].kind != kRegionUnwalkable)
        (*record)[kAiWantedGround] = kGuardPathWantedGround;
}

} // namespace

// For each player this one is not allied toward, the unit nearest the given point starts a route
// to that point, and the idle regions returned for it are guarded. A player with no unit found
// adds nothing.
void MarkGuardPaths(uint8_t player, int32_t x, int32_t y) {
    if (!PathingData || player >= kAiPlayerCount)
        return;
    const uint16_t to = RegionAt(y, x);
    for (uint8_t enemy = 0; enemy < kAiPlayerCount; ++enemy) {
        if (AlliedToward(player, enemy))
            continue;
        const CUnit* unit = AiFindNearestUnitOfPlayer(enemy, player, x, y);
        if (!unit)
            continue;
        std::array<uint16_t, 3> route{};
        const uint32_t n =
            EnemyRouteRegions(RegionAt(SpriteY(*unit), SpriteX(*unit)), to, kAnyRouteLength, route);
        for (uint32_t i = 0; i < n; ++i)
            GuardRouteRegion(player, route[i]);
    }
}

bool PopTurretRegion(uint8_t player, int32_t& x, int32_t& y) {
    return PopFlaggedRegion(player, kAiRegionWantsTurret, x, y);
}

bool PopBunkerRegion(uint8_t player, int32_t& x, int32_t& y) {
    return PopFlaggedRegion(player, kAiRegionWantsBunker, x, y);
}

// Queues one building per call however many regions are flagged. The flags stay set until a region
// is popped, so calling again before that queues another.
void RequestTurret(AiTown& town, uint8_t player) {
    if (AnyRegionFlagged(player, kAiRegionWantsTurret))
        RequestDefenceBuilding(town, player, kAiTurretType);
}

void RequestBunkerAndFill(AiTown& town, uint8_t player) {
    if (player >= kPlayerCount)
        return;
    if (AnyRegionFlagged(player, kAiRegionWantsBunker))
        RequestDefenceBuilding(town, player, kAiBunkerType);
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        // Unfinished and dying bunkers are skipped, and so are full ones below; only a bunker with
        // room can end the loop early.
        if (unit->unitType != kAiBunkerType || !(unit->statusFlags & kUnitCompleted) ||
            unit->orderId == kOrderDie)
            continue;
        if (UsedTransportSpace(unit) >= UnitTypeTransportCapacity[kAiBunkerType])
            continue;
        if (!FillBunker(player, unit))
            return;
    }
}

// There is no completion test, so a building still under construction counts and keeps its region
// from being flagged for another. Dying units do not count.
bool PlayerUnitOfTypeInRegion(uint16_t region, uint8_t player, uint16_t type) {
    if (!PathingData)
        return false;
    FinderList found(FindUnitsInRegion(region));
    if (!found.Opened())
        return false;
    return std::any_of(found.begin(), found.end(), [&](const CUnit* unit) {
        return unit->owner == player && unit->unitType == type && unit->orderId != kOrderDie;
    });
}
