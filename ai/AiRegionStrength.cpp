/*
 * Keeps the strength figures in the computer players' region records and answers whether a region
 * is calm or a route may be used. Enemy units are added to the records of the computer players
 * hostile to them; the recount of a region then sums its own units and derives the wanted
 * strengths from those enemy figures, so it works with whatever the last enemy count left. Route
 * questions use one reach table per player, walked outward from the destination and kept for a
 * limited time. Threats, states and flags of regions are only read here.
 */
#include "ai/AiRegionStrength.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>

std::array<AiReachTable, 8> AiReachCache;

namespace {

constexpr int16_t kScriptedRecountHalfSide = 256;
// A region waiting in the queue is kReachToExpand and becomes kReachFound when its neighbours are
// read. A threatened region gets kReachFound at once and is not expanded.
enum : uint8_t { kReachNone = 0, kReachToExpand = 1, kReachFound = 2 };

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

uint16_t RegionUnder(const CUnit* unit) {
    return RegionAt(SpriteY(*unit), SpriteX(*unit));
}

bool InsideTransport(const CUnit* unit) {
    return (unit->statusFlags & kUnitInBuilding) != 0;
}

void AddUnitStrength(AiRegion& record, const CUnit* unit, bool here) {
    record[kAiAirStrength] = uint16_t(record[kAiAirStrength] + unit->airStrength);
    record[kAiGroundStrength] = uint16_t(record[kAiGroundStrength] + unit->groundStrength);
    if (!here)
        return;
    record[kAiAirHere] = uint16_t(record[kAiAirHere] + unit->airStrength);
    record[kAiGroundHere] = uint16_t(record[kAiGroundHere] + unit->groundStrength);
}

// A scripted mission's own units standing in the region count as well.
void AddScriptedPlayersUnits(AiRegion& record) {
    int32_t cx = 0, cy = 0;
    RegionCenter(record.region, cx, cy);
    // The box, 512 on a side, only gathers candidates; the region test below decides. Units of a
    // large region standing outside the box are not counted.
    const TRECT16 box{int16_t(cx - kScriptedRecountHalfSide), int16_t(cy - kScriptedRecountHalfSide),
                      int16_t(cx + kScriptedRecountHalfSide), int16_t(cy + kScriptedRecountHalfSide)};
    FinderList found(FindUnitsInRect(box));
    if (!found.Opened())
        return;
    for (const CUnit* unit : found)
        if (unit->owner == record.player && !InsideTransport(unit) && RegionUnder(unit) == record.region)
            AddUnitStrength(record, unit, true);
}

void RaiseTo(uint16_t& wanted, uint32_t value) {
    wanted = uint16_t(std::max<uint32_t>(wanted, uint16_t(value)));
}

// Regions the reach table can hold: the map's, and none at or past 2500.
uint32_t ReachRegionCount() {
    // This limit also keeps the walk's region ids inside its queue and table.
    return PathingData ? std::min<uint32_t>(PathingData->regionCount, kAiRegionSlots) : 0;
}

bool IsCalm(const AiRegion* record) {
    // A region without a record counts as calm, so it does not hold anything back.
    return !record || (record->state != kAiRegionAsksHelp && !record->antiAirThreat &&
                       !record->antiGroundThreat && !(record->flags & kAiRegionAttacked));
}

// The region's near neighbours: its list without the excluded ones at its end.
} // namespace

uint32_t NearNeighbours(uint16_t region, const uint16_t*& list) {
    list = nullptr;
    if (!PathingData || region >= PathingData->regionCount)
        return 0;
    const TREGION& r = PathingData->regions[region];
    list = RegionNeighbourList(region);
    // With 7 neighbours of which 2 are excluded, the first 5 are used. The comparison keeps the
    // unsigned subtraction from wrapping when there are more excluded ones than neighbours.
    return r.neighbourCount > r.edgeNeighbourCount ? r.neighbourCount - r.edgeNeighbourCount : 0u;
}

// A table is trusted by its origin and time alone, so one left from another map, or from before
// the clock restarted, could pass as fresh.
void ClearAiReachCache() {
    for (AiReachTable& table : AiReachCache)
        table = AiReachTable{};
}

void RecountAiRegionStrength(AiRegion& record) {
    // Runs over consecutive field numbers, so the order of the fields decides what is reset. The
    // enemy figures must stay out of this range, as they are read below.
    for (uint32_t field = kAiGroundHere; field <= kAiAirStrength; ++field)
        record[field] = 0;
    for (const AiLinks* node = record.firstNode; node; node = node->next) {
        const CUnit* unit = static_cast<const AiMilitary*>(node)->unit;
        // A unit assigned to the region counts in the totals wherever it stands, but in the "here"
        // sums only while it stands in the region.
        if (unit && !InsideTransport(unit))
            AddUnitStrength(record, unit, PathingData && unit->sprite && RegionUnder(unit) == record.region);
    }
    const bool scripted = Scripted(record.player);
    if (scripted && PathingData)
        AddScriptedPlayersUnits(record);
    const uint32_t air = record[kAiEnemyAir], ground = record[kAiEnemyGround];
    // Enemy air of 40 asks for 60, or for 40 in a scripted mission. The wanted value is only
    // raised here, so an earlier, higher demand stays.
    RaiseTo(record[kAiWantedAir], scripted ? air : air + air / 2);
    RaiseTo(record[kAiWantedGround], scripted ? ground : ground + ground / 2);
    const uint16_t cap = record.player < AiPlayers.size() ? AiPlayers[record.player].wantedStrengthCap : 0;
    // A cap of 0 means no limit. It is applied after the raise and therefore wins: 60 wanted under
    // a cap of 50 becomes 50.
    if (cap != 0) {
        record[kAiWantedAir] = std::min(record[kAiWantedAir], cap);
        record[kAiWantedGround] = std::min(record[kAiWantedGround], cap);
    }
}

void RecountEnemyStrength() {
    // Calls at other cursor positions leave the figures as they are, so they are renewed only when
    // the player scan stands at 0.
    if (AiScanPlayerCursor != 0)
        return;
    for (std::vector<AiRegion>& records : AiRegionArrays)
        for (size_t r = 1; r < records.size(); ++r)
            records[r][kAiEnemyAir] = records[r][kAiEnemyGround] = 0;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        if (unit->sprite && unit->orderId != kOrderDie)
            AddEnemyStrength(unit);
}

void AddEnemyStrength(const CUnit* unit) {
    // A unit counts with the better of its two strengths: 10 against air and 30 against ground
    // adds 30.
    const uint16_t value = std::max(unit->airStrength, unit->groundStrength);
    if (value == 0 || !PathingData || !unit->sprite)
        return;
    const uint16_t region = RegionUnder(unit);
    const uint8_t owner = EffectiveOwner(unit);
    // The field depends on whether the unit itself flies, not on what it can hit.
    const uint32_t field = (unit->statusFlags & kUnitAirborne) ? kAiEnemyAir : kAiEnemyGround;
    for (uint8_t p = 0; p < AiRegionArrays.size(); ++p) {
        // The unit's owner is skipped by its plain number, while the alliance is tested against
        // the effective owner.
        if (p == unit->owner || AiPlayerSlotType(p) != kSlotComputer || IsAlliedWith(p, owner))
            continue;
        if (AiRegion* record = AiRegionRecord(p, region))
            (*record)[field] = uint16_t((*record)[field] + value);
    }
}

// A breadth-first walk from the origin: the same table as repeating passes
// over the region ids until nothing changes, in one visit per region.
void RefreshAiReachCache(uint16_t origin, uint8_t player) {
    AiReachTable& table = AiReachCache[player % AiReachCache.size()];
    table.found.fill(kReachNone);
    // Origin and time are set before the early returns, so an origin that cannot be expanded is
    // also remembered and not retried at each question.
    table.origin = origin;
    table.time = AiElapsedGameTime();
    const uint32_t count = ReachRegionCount();
    if (origin >= table.found.size())
        return;
    table.found[origin] = kReachToExpand;
    if (origin == 0 || origin >= count)
        return; // the passes expand regions 1..count-1 only
    // One visit per region, reading the pathing block and the player's
    // records directly: this runs for every new destination.
    const std::vector<AiRegion>& records = AiRegionArrays[player % AiRegionArrays.size()];
    const uint32_t withRecords = std::min<uint32_t>(count, uint32_t(records.size()));
    const TPATHDATA& pathing = *PathingData;
    // A region is marked before it is queued and marked ones are skipped, so none enters twice and
    // the queue cannot overflow.
    std::array<uint16_t, kAiRegionSlots> queue;
    uint32_t head = 0, tail = 0;
    queue[tail++] = origin;
    uint8_t* const found = table.found.data();
    while (head < tail) {
        const uint16_t region = queue[head++];
        found[region] = kReachFound;
        const TREGION& r = pathing.regions[region];
        const uint16_t* neighbours = r.neighbourPoolIndex < 0
                                         ? r.inlineNeighbours.data()
                                         : pathing.neighbourPool.data() + r.neighbourPoolIndex;
        for (uint32_t i = 0; i < r.walkableNeighbourCount; ++i) {
            const uint16_t n = neighbours[i];
            if (n >= count || found[n] != kReachNone)
                continue;
            // Threatened regions are reached but not crossed. If 5 leads to 6 and 6 to 7, a walk
            // from 5 with a threat in 6 finds 6 but not 7, unless another way leads there. The
            // origin is expanded even when threatened.
            const bool threat = n < withRecords && (records[n].antiAirThreat || records[n].antiGroundThreat);
            found[n] = threat ? kReachFound : kReachToExpand;
            if (!threat)
                queue[tail++] = n;
        }
    }
}

bool IsNearNeighbour(uint16_t region, uint16_t other) {
    const uint16_t* list = nullptr;
    const uint32_t near = NearNeighbours(region, list);
    return std::find(list, list + near, other) != list + near;
}

bool AiPathAllowed(uint8_t player, uint16_t from, uint16_t to) {
    if (player >= AiReachCache.size() || from == to)
        return true;
    if (!PathingData || from >= PathingData->regionCount || to >= PathingData->regionCount)
        return false;
    // Regions of different groups are refused before any threat is looked at.
    if (PathingData->regions[from].group != PathingData->regions[to].group)
        return false;
    // A direct step between near neighbours is allowed without looking at threats.
    if (IsNearNeighbour(to, from))
        return true;
    const AiRegion* target = AiRegionRecord(player, to);
    // When the destination's anti-air threat is a unit type with an air weapon, the route is
    // allowed without asking the reach table.
    if (target && target->antiAirThreat && UnitTypeAirWeapon[target->antiAirThreat->unitType] != kNoWeapon)
        return true;
    AiReachTable& table = AiReachCache[player];
    // Each player has one table, so changing destinations rebuild it each time. For the same
    // destination, new threats show only once the table has aged kAiReachSeconds.
    if (table.origin != to || AiElapsedGameTime() >= table.time + kAiReachSeconds)
        RefreshAiReachCache(to, player);
    return from < table.found.size() && table.found[from] == kReachFound;
}

bool AiPointAllowed(const CUnit* unit, int32_t x, int32_t y) {
    if (!PathingData || !unit->sprite)
        return true;
    // The unit's region is the destination here, so testing many points for one unit reuses the
    // same table. RegionAt takes y before x.
    return AiPathAllowed(unit->owner, RegionAt(y, x), RegionUnder(unit));
}

bool AiUnitsPathAllowed(const CUnit* a, const CUnit* b) {
    if (!PathingData || !a->sprite || !b->sprite)
        return true;
    // The route runs from a to b, judged by the threats known to b's owner.
    return AiPathAllowed(b->owner, RegionUnder(a), RegionUnder(b));
}

// Looks at the neighbours only, not at the region itself; without near neighbours the answer is
// true.
bool AiRegionNeighboursCalm(uint8_t player, uint16_t region) {
    const uint16_t* list = nullptr;
    const uint32_t near = NearNeighbours(region, list);
    for (uint32_t i = 0; i < near; ++i)
        if (!IsCalm(AiRegionRecord(player, list[i])))
            return false;
    return true;
}

bool AiUnitRegionCalm(const CUnit* unit) {
    // A dying unit, or one without a sprite, is never in a calm region, whereas a missing region
    // record still counts as calm.
    if (!unit->sprite || unit->orderId == kOrderDie)
        return false;
    return IsCalm(AiRegionOfUnit(unit));
}

bool HasBaseUnitNear(uint16_t region, uint8_t player) {
    // The region itself is asked first, which also works without pathing data; only the neighbours
    // need the region table.
    if (PlayerHasBaseUnitIn(player, region))
        return true;
    if (!PathingData || region >= PathingData->regionCount)
        return false;
    const uint16_t* neighbours = nullptr;
    const uint32_t ground = GetRegionNeighbours(region, neighbours);
    for (uint32_t i = 0; i < ground; ++i)
        if (PlayerHasBaseUnitIn(player, neighbours[i]))
            return true;
    return false;
}
