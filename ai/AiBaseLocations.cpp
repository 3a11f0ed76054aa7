/*
 * Groups mineral fields and gas units into a table of numbered base locations, keeps their totals
 * and occupied marks current, and uses that table to answer the AI's questions about mining,
 * attacking, expanding and guarding. CreateBaseLocations has to run first: it fills the table and
 * writes location indexes into the resource units, which RefreshBaseLocations and the lookups read
 * back. Ground distances run over region centres and come out in 32-pixel steps. Town marking
 * first rebuilds the shared EntryRegions list from enemy routes, then walks outward from the town
 * and stops at those regions.
 */
#include "ai/AiBaseLocations.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/CombatHooks.h"
#include "orders/Harvesting.h"
#include "pathing/Contours.h"
#include "pathing/Mask.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "scenario/ScenarioSections.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <bitset>
#include <vector>

// Entries are numbered from 1. Index 0 means "no location" in return values and in a unit's stored
// index, so slot 0 is never filled.
std::array<BaseLocation, kBaseLocationSlots> BaseLocations;
// Also the index of the last entry in use, which is why loops over the table run from 1 up to and
// including it.
uint32_t BaseLocationCount = 0;
// Counts calls of RefreshBaseLocations, not time; at zero the next call recounts.
uint32_t BaseLocationCountdown = 0;

namespace {

constexpr int32_t kPixelsPerStep = 32;
constexpr uint32_t kFarAway = 99999999;

// Takes its arguments point by point, while ApproxDistance wants both x values before both y
// values. RegionAt and GroundHeightAt differ again and take y first, so check the order when
// adding calls.
int32_t Straight(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return ApproxDistance(x1, x2, y1, y2);
}

void CentreOfRegion(uint16_t region, int32_t& x, int32_t& y) {
    RegionCenter(region, x, y);
}

// The route between two regions of one group (their centres as the ends).
bool RouteBetween(uint16_t from, uint16_t to, TPATHREQUEST& request) {
    int32_t fx = 0, fy = 0, tx = 0, ty = 0;
    CentreOfRegion(from, fx, fy);
    CentreOfRegion(to, tx, ty);
    request.originX = int16_t(fx);
    request.originY = int16_t(fy);
    request.goalX = int16_t(tx);
    request.goalY = int16_t(ty);
    request.originRegion = from;
    request.goalRegion = to;
    // A search can succeed and still flag the goal as unreachable, so both are tested. A true
    // result also promises at least one region in the list.
    return FindRegionPath(request) && !request.unreachable && request.regionCount > 0;
}

bool OwnsEntryWatcher(const CUnit* unit, uint8_t player) {
    return unit->owner == player && unit->sprite && unit->orderId != kOrderDie &&
           (unit->unitType == 125 || unit->unitType == 143 || unit->unitType == 146);
}

} // namespace

// Computes the part of a path distance that depends only on the start point and the target region,
// so that FinishRegionPathDistance can add the last stretch to an exact end point. The leg keeps
// its initial kind when the regions are equal or the route has at most two regions, because no
// centre then lies between the ends.
RegionPathLeg RegionPathLegTo(int32_t x1, int32_t y1, uint16_t region2) {
    RegionPathLeg leg;
    const uint16_t region1 = RegionAt(y1, x1);
    if (region1 == region2)
        return leg;
    const TREGION& a = PathingData->regions[region1];
    const TREGION& b = PathingData->regions[region2];
    // Regions of different groups have no ground link, so the costlier route search is skipped.
    if (a.group != b.group) {
        leg.kind = RegionPathLeg::None;
        return leg;
    }
    TPATHREQUEST request;
    if (!RouteBetween(region1, region2, request)) {
        leg.kind = RegionPathLeg::None;
        return leg;
    }
    const int32_t count = request.regionCount;
    if (count <= 2)
        return leg;
    leg.kind = RegionPathLeg::Route;
    int32_t x = 0, y = 0;
    CentreOfRegion(request.regions[1], x, y);
    leg.sum = Straight(x1, y1, x, y);
    // Sums the hops between the inner centres only; the first and last regions are replaced by the
    // real end points. With four regions the sum is start to centre 1 plus centre 1 to centre 2,
    // and centre 2 is kept as the last point.
    for (int32_t i = 1; i + 2 < count; ++i) {
        int32_t nx = 0, ny = 0;
        CentreOfRegion(request.regions[uint32_t(i + 1)], nx, ny);
        leg.sum += Straight(x, y, nx, ny);
        x = nx;
        y = ny;
    }
    leg.lastX = x;
    leg.lastY = y;
    return leg;
}

// Completes a leg from RegionPathLegTo. The pixel total is divided once at the end, so rounding
// down costs less than one step: 650 pixels give 20 steps.
int32_t FinishRegionPathDistance(const RegionPathLeg& leg, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    switch (leg.kind) {
        case RegionPathLeg::None:
            return kNoRegionPath;
        case RegionPathLeg::Route:
            return (leg.sum + Straight(leg.lastX, leg.lastY, x2, y2)) / kPixelsPerStep;
        case RegionPathLeg::Straight:
            break;
    }
    return Straight(x1, y1, x2, y2) / kPixelsPerStep;
}

int32_t RegionPathDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const RegionPathLeg leg = RegionPathLegTo(x1, y1, RegionAt(y2, x2));
    return FinishRegionPathDistance(leg, x1, y1, x2, y2);
}

EntryRegionList EntryRegions;

// Drops duplicates, and drops new regions once the list is full, so the order of the calls decides
// which ones are kept.
void AddEntryRegion(uint16_t region) {
    if (IsEntryRegion(region) || EntryRegions.count >= kEntryRegionSlots)
        return;
    EntryRegions.regions[EntryRegions.count++] = region;
}

bool IsEntryRegion(uint16_t region) {
    for (uint32_t i = 0; i < EntryRegions.count; ++i)
        if (EntryRegions.regions[i] == region)
            return true;
    return false;
}

// Picks the entry region whose nearest watcher of the player is farthest away, in other words the
// least covered one. With nearest distances of 12, 30 and 30 the second entry wins, since only a
// larger value replaces the best. Returns false and leaves the region untouched when the list is
// empty.
bool FarthestEntryRegion(uint8_t player, uint16_t& region) {
    if (EntryRegions.count == 0)
        return false;
    region = EntryRegions.regions[0];
    // A single entry needs no comparison, so the unit list is not walked.
    if (EntryRegions.count == 1)
        return true;
    uint32_t best = 0;
    bool first = true;
    for (uint32_t i = 0; i < EntryRegions.count; ++i) {
        const uint16_t entry = EntryRegions.regions[i];
        int32_t cx = 0, cy = 0;
        CentreOfRegion(entry, cx, cy);
        // Stays this large when the player has no watcher, so an uncovered entry beats those with
        // a watcher in ordinary reach.
        uint32_t nearest = kFarAway;
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (OwnsEntryWatcher(u, player))
                nearest = std::min(nearest, uint32_t(RegionPathDistance(SpriteX(*u), SpriteY(*u), cx, cy)));
        if (first || nearest > best) {
            best = nearest;
            region = entry;
            first = false;
        }
    }
    return true;
}

namespace {

// Highest index that may be handed out. It fits the single byte in which a resource unit stores
// its location.
constexpr uint32_t kLastBaseLocation = 249;
// The pixel reaches here and below equal the path reaches times 32 (640 is 20 steps, 896 is 28,
// 384 is 12). Change them in pairs, or one of the two tests stops mattering.
constexpr int32_t kMineralReach = 640, kMineralPathReach = 20;
constexpr int32_t kGasReach = 896, kGasPathReach = 28;
// Half the side of the search box. It is larger than both resource reaches, so the box is a coarse
// filter and the reach tests decide.
constexpr int16_t kClusterBox = 960;
constexpr uint32_t kRefreshPeriod = 450;
constexpr int32_t kOccupiedReach = 384, kOccupiedPathReach = 12;
constexpr uint8_t kLocationOccupied = 0x1;
// Set when a location is chosen for use. RefreshBaseLocations clears only the occupied bit, so a
// claim outlives the recounts until the table is rebuilt.
constexpr uint8_t kLocationClaimed = 0x2;
constexpr uint8_t kLocationTaken = kLocationOccupied | kLocationClaimed;
constexpr uint32_t kStartLocations = 8;

// Classes of the clustering: other units, unassigned mineral fields and
// gas units, and resources already in a location.
enum : uint8_t {
    kClassOther = 0,
    kClassMineral = 1,
    kClassGas = 2,
    kClassJoinedMineral = 3,
    kClassJoinedGas = 4
};

bool IsAliveUnit(const CUnit* unit) {
    return unit->sprite && unit->orderId != kOrderDie;
}

bool IsResource(const CUnit* unit) {
    return (UnitTypeFlags[unit->unitType] & kTypeResourceContainer) != 0;
}

// A resource container outside this range is treated as gas throughout, including its longer
// reach.
bool IsMineral(uint16_t type) {
    return type >= 176 && type <= 178;
}

// Distance, group, height and route tests of a resource against a point.
bool ResourceReaches(const CUnit* unit, int32_t x, int32_t y) {
    const int32_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    const bool mineral = IsMineral(unit->unitType);
    // The cheap tests come first, because the route search at the end is the expensive one and
    // this runs for many pairs of resource and point.
    if (!SameRegionGroupAsPoint(ux, uy, x, y) || GroundHeightAt(uy, ux) != GroundHeightAt(y, x))
        return false;
    if (ApproxDistance(ux, x, uy, y) > (mineral ? kMineralReach : kGasReach))
        return false;
    // A resource close in a straight line can still be a long walk away round a cliff or water, so
    // the route has its own limit.
    return RegionPathDistance(x, y, ux, uy) <= (mineral ? kMineralPathReach : kGasPathReach);
}

// Accepts only resources that belong to no location yet. Joining a location therefore removes a
// resource from later clusters at once.
bool ResourceNearSpot(const CUnit* unit, int32_t x, int32_t y, const TRECT16& box) {
    if (!IsResource(unit) || ResourceBaseLocation(unit) != 0)
        return false;
    const int16_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    if (ux < box.left || ux > box.right || uy < box.top || uy > box.bottom)
        return false;
    return ResourceReaches(unit, x, y);
}

TRECT16 BoxAround(const CUnit* unit) {
    const int16_t x = SpriteX(*unit), y = SpriteY(*unit);
    return {int16_t(x - kClusterBox), int16_t(y - kClusterBox), int16_t(x + kClusterBox),
            int16_t(y + kClusterBox)};
}

// Pairs a unit with its class for the duration of one clustering run; the class has to change
// together with the location index stored in the unit.
struct Classified {
    CUnit* unit;
    uint8_t cls;
};

// Updates the three records of membership together: the location's totals, the entry's class and
// the index in the unit. Leaving one out would let a resource be counted twice or be missed by the
// next refresh.
void JoinLocation(Classified& entry, uint32_t index) {
    BaseLocation& location = BaseLocations[index];
    const uint32_t amount = ResourceAmount(entry.unit);
    if (IsMineral(entry.unit->unitType)) {
        ++location.mineralFields;
        location.minerals += amount;
        entry.cls = kClassJoinedMineral;
    } else {
        ++location.gasUnits;
        location.gas += amount;
        entry.cls = kClassJoinedGas;
    }
    SetResourceBaseLocation(entry.unit, uint8_t(index));
}

// Rates a candidate by the unassigned resources within its reach. Each adds its amount divided by
// 500 plus one, at most 4: 400 adds 1, 1200 adds 3, and 1500 or more adds 4. The sum starts at 1,
// so even a lone or failed search scores above the 0 that marks a used candidate.
uint32_t ScoreResourceSpot(const CUnit* candidate) {
    uint32_t score = 1;
    const TRECT16 box = BoxAround(candidate);
    FinderList found(FindUnitsInRect(box));
    if (!found.Opened())
        return score;
    for (const CUnit* unit : found)
        if (ResourceNearSpot(unit, SpriteX(*candidate), SpriteY(*candidate), box))
            score += std::min<uint32_t>(ResourceAmount(unit) / 500 + 1, 4);
    return score;
}

// The unassigned mineral field nearest the point along the regions (at most
// 20), the later on a tie; else the candidate.
CUnit* NearestFieldToPoint(std::vector<Classified>& units, int32_t x, int32_t y, CUnit* candidate) {
    CUnit* best = candidate;
    // One past the limit, so the first field within 20 steps is accepted.
    int32_t bestDistance = kMineralPathReach + 1;
    for (const Classified& entry : units) {
        if (entry.cls != kClassMineral)
            continue;
        const int32_t d = RegionPathDistance(x, y, SpriteX(*entry.unit), SpriteY(*entry.unit));
        if (d <= kMineralPathReach && d <= bestDistance) {
            best = entry.unit;
            bestDistance = d;
        }
    }
    return best;
}

// One location round a candidate (none when no resource is near it); false
// once the table is full.
bool ClusterAround(std::vector<Classified>& units, CUnit* candidate) {
    const TRECT16 box = BoxAround(candidate);
    // First pass: the mean position of the free resources round the candidate. It serves only to
    // find a better anchor; membership is decided again from the anchor below.
    int64_t sumX = 0, sumY = 0, n = 0;
    for (const Classified& entry : units) {
        if (ResourceNearSpot(entry.unit, SpriteX(*candidate), SpriteY(*candidate), box)) {
            sumX += SpriteX(*entry.unit);
            sumY += SpriteY(*entry.unit);
            ++n;
        }
    }
    // Earlier clusters have already taken what was near this candidate. That is normal and not a
    // failure, so the caller goes on.
    if (n == 0)
        return true;
    if (BaseLocationCount >= kLastBaseLocation)
        return false;
    // The index is taken before joining because JoinLocation writes through it.
    const uint32_t index = ++BaseLocationCount;
    CUnit* anchor = NearestFieldToPoint(units, int32_t(sumX / n), int32_t(sumY / n), candidate);
    const TRECT16 anchorBox = BoxAround(anchor);
    int32_t minX = SpriteX(*anchor), maxX = minX, minY = SpriteY(*anchor), maxY = minY;
    for (Classified& entry : units) {
        if ((entry.cls != kClassMineral && entry.cls != kClassGas) ||
            !ResourceNearSpot(entry.unit, SpriteX(*anchor), SpriteY(*anchor), anchorBox))
            continue;
        JoinLocation(entry, index);
        minX = std::min<int32_t>(minX, SpriteX(*entry.unit));
        maxX = std::max<int32_t>(maxX, SpriteX(*entry.unit));
        minY = std::min<int32_t>(minY, SpriteY(*entry.unit));
        maxY = std::max<int32_t>(maxY, SpriteY(*entry.unit));
    }
    // The centre is the middle of the bounding box, not the mean, so a dense group on one side
    // does not pull it over. Members at x 1000, 1010 and 1200 give 1100.
    BaseLocations[index].x = int16_t((minX + maxX) / 2);
    BaseLocations[index].y = int16_t((minY + maxY) / 2);
    return true;
}

// Handles candidates of one class from the best score down, the earlier one on a tie. Scores are
// computed once, before any cluster forms, and are not renewed as resources get taken;
// ClusterAround finds nothing left in that case. Returns false as soon as the table is full.
bool ClusterResources(std::vector<Classified>& units, uint8_t cls) {
    struct Candidate {
        CUnit* unit;
        uint32_t score;
    };
    std::vector<Candidate> candidates;
    for (const Classified& entry : units)
        if (entry.cls == cls)
            candidates.push_back({entry.unit, ScoreResourceSpot(entry.unit)});
    for (size_t pass = 0; pass < candidates.size(); ++pass) {
        Candidate* best = &candidates[0];
        for (Candidate& c : candidates)
            if (c.score > best->score)
                best = &c;
        // Unused candidates score at least 1, so zero keeps this one from being picked again and
        // each gets exactly one pass.
        best->score = 0;
        if (!ClusterAround(units, best->unit))
            return false;
    }
    return true;
}

// The first location whose centre a resource reaches.
uint32_t LocationReachedBy(const CUnit* unit) {
    for (uint32_t i = 1; i <= BaseLocationCount; ++i)
        if (ResourceReaches(unit, BaseLocations[i].x, BaseLocations[i].y))
            return i;
    return 0;
}

// One building can mark several locations. Those already occupied are skipped first, which saves
// route searches when many buildings stand in one base.
void MarkOccupiedNear(const CUnit* building) {
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    for (uint32_t i = 1; i <= BaseLocationCount; ++i) {
        BaseLocation& location = BaseLocations[i];
        if ((location.flags & kLocationOccupied) || !SameRegionGroupAsPoint(x, y, location.x, location.y))
            continue;
        if (ApproxDistance(x, location.x, y, location.y) <= kOccupiedReach &&
            RegionPathDistance(x, y, location.x, location.y) <= kOccupiedPathReach)
            location.flags |= kLocationOccupied;
    }
}

// Tests against the table's fixed limit, not against the number of locations in use.
bool InTable(uint32_t index) {
    return index >= 1 && index <= kLastBaseLocation;
}

} // namespace

// Also used for resource depots in ChooseAttackBase. A unit that is not a mineral field is
// measured with the gas reach, 896 pixels and 28 steps. Returns 0 when no centre is reached.
uint32_t FindBaseLocationForResource(const CUnit* unit) {
    return LocationReachedBy(unit);
}

// Builds the table in a fixed order: start locations, then the resources that reach one of them,
// then clusters of what is left. Because start locations come first they hold the lowest indexes,
// which FindNearestBaseLocation relies on.
void CreateBaseLocations() {
    BaseLocations.fill(BaseLocation{});
    BaseLocationCount = 0;
    BaseLocationCountdown = 0;
    for (uint8_t slot = 0; slot < kStartLocations; ++slot) {
        const StartLocation& at = StartLocations[slot];
        // Coordinates of zero mean an unused slot. Skipping it leaves no gap in the table, so a
        // location's index need not be the player slot plus one.
        if (at.x == 0 && at.y == 0)
            continue;
        BaseLocation& location = BaseLocations[++BaseLocationCount];
        location.x = int16_t(at.x);
        location.y = int16_t(at.y);
        location.startLocation = 1;
        const uint8_t type = PlayerSlots[slot].type;
        if (type == kSlotComputer || type == kSlotHuman)
            location.flags |= kLocationOccupied;
    }
    // Without path data the start locations are still listed, but nothing can be measured or
    // joined.
    if (!PathingData)
        return;
    std::vector<Classified> units;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!IsAliveUnit(unit))
            continue;
        if (!IsResource(unit)) {
            units.push_back({unit, kClassOther});
            continue;
        }
        // Clears an index left from an earlier table. ResourceNearSpot would otherwise take the
        // unit as already assigned and leave it out of the clusters.
        SetResourceBaseLocation(unit, 0);
        Classified entry{unit, IsMineral(unit->unitType) ? kClassMineral : kClassGas};
        // Only start locations exist at this point, so this gives the resources round a start to
        // that start.
        if (const uint32_t index = LocationReachedBy(unit))
            JoinLocation(entry, index);
        units.push_back(entry);
    }
    // Gas goes first, and its clusters also take the mineral fields in reach; the second run makes
    // locations from fields still left over. A full table ends both.
    if (ClusterResources(units, kClassGas))
        ClusterResources(units, kClassMineral);
}

// Recounts amounts and occupation from the live units. After a recount the next 450 calls only
// count down, so the work falls on one call in 451. Resources keep the location they were given;
// only totals and the occupied bit are rebuilt.
void RefreshBaseLocations() {
    if (BaseLocationCount == 0)
        return;
    if (BaseLocationCountdown != 0) {
        --BaseLocationCountdown;
        return;
    }
    BaseLocationCountdown = kRefreshPeriod;
    for (uint32_t i = 1; i <= BaseLocationCount; ++i) {
        BaseLocation& location = BaseLocations[i];
        location.mineralFields = location.gasUnits = 0;
        location.minerals = location.gas = 0;
        location.flags &= uint8_t(~kLocationOccupied);
    }
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!IsAliveUnit(unit))
            continue;
        const uint8_t index = IsResource(unit) ? ResourceBaseLocation(unit) : 0;
        if (index != 0 && index <= BaseLocationCount) { // a saved unit's byte may be past the table
            BaseLocation& location = BaseLocations[index];
            if (IsMineral(unit->unitType)) {
                ++location.mineralFields;
                location.minerals += ResourceAmount(unit);
            } else {
                ++location.gasUnits;
                location.gas += ResourceAmount(unit);
            }
        } else if (UnitTypeFlags[unit->unitType] & kTypeBuilding) {
            MarkOccupiedNear(unit);
        }
    }
}

// Returns the index nearest to a point, the later on a tie, or 0 for an empty table. Only a
// scripted mission uses the point passed in; otherwise the player's own start position replaces it
// and at most the first eight entries are compared.
uint32_t FindNearestBaseLocation(uint8_t player, int32_t x, int32_t y) {
    uint32_t last = BaseLocationCount;
    if (!(AiPlayers[player].flags & kAiPlayerScriptedMission)) {
        last = std::min(last, kStartLocations);
        x = StartLocations[player].x;
        y = StartLocations[player].y;
    }
    uint32_t best = 0;
    int32_t bestDistance = 0;
    for (uint32_t i = 1; i <= last; ++i) {
        const int32_t d = ApproxDistance(x, BaseLocations[i].x, y, BaseLocations[i].y);
        if (!best || d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Worker count by remaining minerals: one per 500, at most two per field. Eight fields with 12000
// in total give 24, cut to 16. When the amount divided by 500 falls below the player's town field
// count, the answer is one worker per field instead.
uint32_t BaseLocationMineralWorkers(uint32_t index, uint8_t player) {
    if (!InTable(index))
        return 0;
    const BaseLocation& location = BaseLocations[index];
    const uint32_t a = location.minerals / 500, f = location.mineralFields;
    return a < PlayerTownMineralFields(player) ? f : std::min(a, 2 * f);
}

// Adds three workers for each gas unit, so 16 mineral workers and one gas unit make 19.
uint32_t BaseLocationWorkerCapacity(uint32_t index, uint8_t player) {
    if (!InTable(index))
        return 0;
    return BaseLocationMineralWorkers(index, player) + 3 * BaseLocations[index].gasUnits;
}

// Returns up to three gas units, nearest to the centre first, with null in the unused places.
void BaseLocationGasUnits(uint32_t index, CUnit*& first, CUnit*& second, CUnit*& third) {
    first = second = third = nullptr;
    if (!InTable(index))
        return;
    CUnit* slots[3] = {};
    uint32_t n = 0;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!IsAliveUnit(unit) || !IsResource(unit) || IsMineral(unit->unitType) ||
            ResourceBaseLocation(unit) != index)
            continue;
        // From the third unit on, the last place is overwritten, so with four units the first,
        // second and fourth found remain.
        slots[std::min<uint32_t>(n, 2)] = unit;
        ++n;
    }
    const BaseLocation& location = BaseLocations[index];
    const auto distance = [&location](const CUnit* unit) {
        // An empty place counts as infinitely far, so the sort moves it behind the real units.
        return unit ? ApproxDistance(SpriteX(*unit), location.x, SpriteY(*unit), location.y) : INT32_MAX;
    };
    // Three entries: a stable insertion sort.
    for (uint32_t i = 1; i < 3; ++i)
        for (uint32_t j = i; j > 0 && distance(slots[j]) < distance(slots[j - 1]); --j)
            std::swap(slots[j], slots[j - 1]);
    first = slots[0];
    second = slots[1];
    third = slots[2];
}

CUnit* BaseLocationMineralField(uint32_t index) {
    if (!InTable(index))
        return nullptr;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        if (IsAliveUnit(unit) && IsMineral(unit->unitType) && ResourceBaseLocation(unit) == index)
            return unit;
    return nullptr;
}

// Finds where a hall should stand: the location's centre, or a spot closer to its farthest
// resource when the centre is too far from it. An index outside the table leaves x and y
// unchanged.
void BaseLocationHallSpot(uint32_t index, int32_t& x, int32_t& y) {
    if (!InTable(index))
        return;
    const BaseLocation& location = BaseLocations[index];
    x = location.x;
    y = location.y;
    const CUnit* farthest = nullptr;
    int32_t farthestDistance = -1;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!IsAliveUnit(unit) || !IsResource(unit) || ResourceBaseLocation(unit) != index)
            continue;
        const int32_t d = ApproxDistance(SpriteX(*unit), location.x, SpriteY(*unit), location.y);
        if (d >= farthestDistance) {
            farthest = unit;
            farthestDistance = d;
        }
    }
    if (!farthest)
        return;
    const int32_t rx = SpriteX(*farthest), ry = SpriteY(*farthest);
    const int32_t dx = location.x - rx, dy = location.y - ry;
    int32_t d = 0;
    // Turns the vector from the resource to the centre into a direction of 256 units, with 0 up,
    // 64 right, 128 down and 192 left. A vertical line is handled apart, since the slope below
    // divides by dx.
    if (dx == 0) {
        d = dy > 0 ? 128 : 0;
    } else {
        // The slope is scaled by 256 to keep its fraction in integers. For dx = dy = 100 it is
        // 256, a 45 degree line, so the direction lies midway between right (64) and down (128).
        const int32_t a = ArctanLookup(int64_t(dy) * 256 / dx);
        d = dx > 0 ? 64 + a : (192 + a) & 0xFF;
    }
    const DirectionVector& v = DirectionVectors[size_t(d & 0xFF)];
    const int32_t sx = rx + v.x * 3 / 4, sy = ry + v.y * 3 / 4;
    // Takes the spot only if it brings the hall nearer to the farthest resource; a centre already
    // that close is kept.
    if (farthestDistance > ApproxDistance(sx, rx, sy, ry)) {
        x = sx;
        y = sy;
    }
}

namespace {

// This and kNoPath are returned in place of a strength, so test for them before using the value as
// a sum.
constexpr uint32_t kOtherGroup = 99999999;
constexpr uint32_t kNoPath = 100000000;
constexpr uint16_t kNoAttackRegion = 2500;
constexpr uint32_t kStrongBase = 1000;
constexpr uint32_t kYoungMatchSeconds = 1499;
constexpr uint32_t kStageLeastTiles = 59;
constexpr int32_t kStageStepsBack = 3;

uint32_t EnemyStrengthIn(uint8_t player, uint16_t region) {
    const AiRegion* record = AiRegionRecord(player, region);
    return record ? uint32_t((*record)[kAiEnemyAir]) + (*record)[kAiEnemyGround] : 0;
}

} // namespace

// Adds up the enemy strength along the ground route. It also reports the first region with enemies
// on the way (target) and a gathering region before it (stage). By default the target is the far
// end and the stage is the starting side.
uint32_t PathEnemyStrength(uint16_t from, uint16_t to, uint8_t player, uint16_t& target, uint16_t& stage) {
    target = from;
    stage = to;
    if (from == to)
        return EnemyStrengthIn(player, from);
    if (!PathingData || from >= PathingData->regionCount || to >= PathingData->regionCount ||
        PathingData->regions[from].group != PathingData->regions[to].group)
        return kOtherGroup;
    TPATHREQUEST request;
    // Searched from `to` toward `from`, so the walk below starts on the attacker's side and meets
    // the nearest enemies first.
    if (!RouteBetween(to, from, request))
        return kNoPath;
    const int32_t count = std::min<int32_t>(request.regionCount, int32_t(request.regions.size()));
    if (count <= 2)
        return EnemyStrengthIn(player, from) + EnemyStrengthIn(player, to);
    uint32_t sum = 0;
    bool targetSet = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t region = request.regions[uint32_t(i)];
        const uint32_t strength = EnemyStrengthIn(player, region);
        sum += strength;
        if (targetSet)
            continue;
        // The stage trails three regions behind the walk and moves only onto regions of at least
        // 60 tiles. If the first enemies stand at index 4, the stage is region 1, or region 0 if 1
        // is too small, or `to` if both are. After that only the sum goes on.
        if (i >= kStageStepsBack) {
            const uint16_t back = request.regions[uint32_t(i - kStageStepsBack)];
            if (PathingData->regions[back].tileCount > kStageLeastTiles)
                stage = back;
        }
        if (strength != 0) {
            target = region;
            targetSet = true;
        }
    }
    return sum;
}

// Weighs each depot of a non-allied owner that stands at a base location and returns the region to
// attack, with the gathering region in staging. kNoAttackRegion means there is no target.
uint16_t ChooseAttackBase(uint8_t player, uint16_t region, uint16_t& staging) {
    staging = kNoAttackRegion;
    if (!PathingData || region >= PathingData->regionCount)
        return kNoAttackRegion;
    int32_t cx = 0, cy = 0;
    RegionCenter(region, cx, cy);
    uint8_t bestOwner = 0xFF;
    uint32_t bestStrength = kFarAway, bestLocation = 0, count = 0;
    int32_t bestDistance = int32_t(kFarAway);
    uint16_t result = kNoAttackRegion;
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (!unit->sprite || !(UnitTypeFlags[unit->unitType] & kTypeResourceDepot))
            continue;
        const uint8_t owner = EffectiveOwner(unit);
        if (owner >= kAiPlayerCount || IsAlliedWith(player, owner))
            continue;
        const uint32_t location = FindBaseLocationForResource(unit);
        if (location == 0)
            continue;
        ++count;
        const BaseLocation& at = BaseLocations[location];
        const int32_t d = ApproxDistance(cx, at.x, cy, at.y);
        uint16_t target = 0, stage = 0;
        const uint32_t s = PathEnemyStrength(RegionAt(at.y, at.x), region, player, target, stage);
        if (s == kNoPath)
            continue;
        // Between owners the nearer base wins; among bases of one owner the weaker route wins, the
        // later on a tie. A base in another group has no strength to compare and is judged by
        // distance. Its marker equals the starting value of bestStrength, so a reachable base of
        // the same owner can still replace it.
        const bool wins = (s == kOtherGroup || owner != bestOwner) ? d < bestDistance : s <= bestStrength;
        if (!wins)
            continue;
        bestOwner = owner;
        bestStrength = s;
        bestDistance = d;
        bestLocation = location;
        result = target;
        staging = stage;
    }
    // Early in the match a single known base at a start location is left alone if its route
    // strength exceeds 1000. The marker for another region group exceeds that too. Callers have to
    // test the return value, because staging may still hold a region here.
    if (count == 1 && bestStrength > kStrongBase && AiElapsedGameTime() <= kYoungMatchSeconds &&
        BaseLocations[bestLocation].startLocation)
        return kNoAttackRegion;
    return result;
}

// Looks only at the regions between the two ends, so trouble at either end does not count. It
// answers true as well when there is nothing to inspect: same region, different groups, no route,
// or neighbouring regions.
bool RouteIsSafe(uint16_t a, uint16_t b, uint8_t player) {
    if (a == b || !PathingData || a >= PathingData->regionCount || b >= PathingData->regionCount ||
        PathingData->regions[a].group != PathingData->regions[b].group)
        return true;
    TPATHREQUEST request;
    if (!RouteBetween(a, b, request) || request.regionCount <= 2)
        return true;
    for (int32_t i = 1; i + 1 < request.regionCount; ++i) {
        const AiRegion* record = AiRegionRecord(player, request.regions[uint32_t(i)]);
        if (record && (record->state == kAiRegionAsksHelp || record->antiAirThreat ||
                       record->antiGroundThreat || (record->flags & kAiRegionAttacked)))
            return false;
    }
    return true;
}

// Tests and sets the claim in one step; false means the index is out of range or the location is
// already occupied or claimed.
bool ClaimBaseLocation(uint32_t index) {
    if (!InTable(index) || index > BaseLocationCount || (BaseLocations[index].flags & kLocationTaken))
        return false;
    BaseLocations[index].flags |= kLocationClaimed;
    return true;
}

// Steps through the free locations: start with index 0 and pass the last result back in. It claims
// nothing, and leaves the index alone when none is left.
bool NextFreeBaseLocation(uint32_t& index) {
    for (uint32_t i = index + 1; i <= BaseLocationCount && i <= kLastBaseLocation; ++i)
        if (!(BaseLocations[i].flags & kLocationTaken)) {
            index = i;
            return true;
        }
    return false;
}

namespace {

constexpr uint32_t kExpansionClasses = 9;
constexpr uint8_t kNoClass = 9;
constexpr uint32_t kRichGas = 1000, kRichMinerals = 2000;
constexpr int64_t kMineralLead = 500;
constexpr uint16_t kDropshipType = 69, kShuttleType = 11, kOverlordType = 42;
constexpr uint8_t kCarryUpgrade = 24;

// The expansion classes by a location's totals (kNoClass: nothing to mine).
uint8_t ExpansionClass(const BaseLocation& at) {
    // Amounts are graded 0 for none, 1 up to and including 2000, and 2 above. With 2500 minerals
    // and 5000 gas the class is 0; with 1500 minerals and no gas unit it is 6.
    const uint32_t minerals = at.minerals == 0 ? 0 : at.minerals > kRichMinerals ? 2 : 1;
    if (at.gas > kRichGas)
        return minerals == 2 ? 0 : minerals == 1 ? 3 : 5;
    if (at.gasUnits > 0)
        return minerals == 2 ? 1 : minerals == 1 ? 4 : 7;
    return minerals == 2 ? 2 : minerals == 1 ? 6 : kNoClass;
}

// The class lists, each ended by kNoClass.
constexpr std::array<std::array<uint8_t, kExpansionClasses>, 3> kExpansionPreferenceLists = {{
    {8, 0, 1, 3, 2, 5, 4, 6, kNoClass},
    {0, 3, 5, 1, 2, 4, 7, 6, kNoClass},
    {0, 1, 2, 3, 4, 5, 6, 7, kNoClass},
}};

// Location 0 means that nothing has been offered yet.
struct ExpansionBest {
    uint32_t value = kFarAway;
    uint32_t location = 0;
};

// Keeps ground and air results apart because their units differ: ground values are 32-pixel steps
// and straight values are pixels.
struct ExpansionSearch {
    std::array<ExpansionBest, kExpansionClasses> ground{};
    std::array<ExpansionBest, kExpansionClasses> straight{};
};

bool CanCarryGroundByAir(uint8_t player) {
    if (CountPlayerUnits(kDropshipType, true, player) || CountPlayerUnits(kShuttleType, true, player))
        return true;
    return CountPlayerUnits(kOverlordType, true, player) && PlayerUpgradeLevel(player, kCarryUpgrade) > 0;
}

// Later locations win ties: a value not larger replaces the best.
void Offer(ExpansionBest& best, uint32_t value, uint32_t location) {
    if (value <= best.value) {
        best.value = value;
        best.location = location;
    }
}

void RateExpansionLocation(const BaseLocation& from, uint8_t player, uint32_t location, bool air, uint8_t cls,
                           ExpansionSearch& search) {
    const BaseLocation& at = BaseLocations[location];
    const uint16_t fromRegion = RegionAt(from.y, from.x), atRegion = RegionAt(at.y, at.x);
    // Without air transport an endangered route is still accepted, since there is no other way to
    // go. With it, such a location is rated by straight distance instead.
    if (AiPathAllowed(player, atRegion, fromRegion) && (!air || RouteIsSafe(fromRegion, atRegion, player))) {
        Offer(search.ground[cls], uint32_t(RegionPathDistance(from.x, from.y, at.x, at.y)), location);
        return;
    }
    if (air)
        Offer(search.straight[cls], uint32_t(Straight(from.x, from.y, at.x, at.y)), location);
}

const std::array<uint8_t, kExpansionClasses>& PreferenceList(uint8_t player, uint32_t mode) {
    if (mode == 1)
        return kExpansionPreferenceLists[0];
    // Widened and signed before subtracting, so having more gas than minerals gives a negative
    // lead. With 900 minerals and 300 gas the lead is 600, above 500, and the list that puts rich
    // gas first is used.
    const int64_t lead = int64_t(PlayerMinerals[player]) - int64_t(PlayerGas[player]);
    return kExpansionPreferenceLists[lead > kMineralLead ? 1 : 2];
}

// The first class of the list with a best by ground; else the first with a
// best by air.
uint32_t PreferredLocation(const ExpansionSearch& search,
                           const std::array<uint8_t, kExpansionClasses>& list) {
    for (const auto* bests : {&search.ground, &search.straight})
        for (const uint8_t cls : list) {
            // The end mark is 9 while the arrays end at 8, so the loop has to stop before using it
            // as an index.
            if (cls == kNoClass)
                break;
            if ((*bests)[cls].location)
                return (*bests)[cls].location;
        }
    return 0;
}

} // namespace

// Picks a free location to expand to from `from` and claims it at once, so a second call cannot
// return the same one. Returns 0 when nothing fits.
uint32_t ChooseExpansionLocation(uint8_t player, uint32_t from, uint32_t mode) {
    if (!PathingData || !InTable(from) || player >= kAiPlayerCount)
        return 0;
    ExpansionSearch search;
    const bool air = CanCarryGroundByAir(player);
    const BaseLocation& origin = BaseLocations[from];
    for (uint32_t i = 1; i <= BaseLocationCount && i <= kLastBaseLocation; ++i) {
        if (BaseLocations[i].flags & kLocationTaken)
            continue;
        // Class 8 takes each free location whatever its resources. Mode 1 looks there first and so
        // gets the nearest, even one with nothing to mine; the other lists leave class 8 out.
        RateExpansionLocation(origin, player, i, air, kExpansionClasses - 1, search);
        const uint8_t cls = ExpansionClass(BaseLocations[i]);
        if (cls != kNoClass)
            RateExpansionLocation(origin, player, i, air, cls, search);
    }
    const uint32_t chosen = PreferredLocation(search, PreferenceList(player, mode));
    if (chosen)
        BaseLocations[chosen].flags |= kLocationClaimed;
    return chosen;
}

namespace {

constexpr int32_t kRouteMode = 2;
constexpr int32_t kFirstRouteAttempt = 2, kLastRouteAttempt = 6;

// Region 0 is refused along with numbers past the end of the region table.
bool ValidRegion(uint16_t region) {
    return PathingData && region != 0 && region < PathingData->regionCount;
}

// One place for the search settings, so that routes asked for ahead and routes asked for later are
// identical queries.
AlternativeRouteQuery EnemyRouteQuery(uint16_t from, uint16_t to, uint32_t maxLength) {
    return {kRouteMode, from, to, kFirstRouteAttempt, kLastRouteAttempt, maxLength};
}

} // namespace

uint32_t EnemyRouteRegions(uint16_t from, uint16_t to, uint32_t maxLength, std::array<uint16_t, 3>& regions) {
    if (!ValidRegion(from) || !ValidRegion(to))
        return 0;
    return FindFirstAlternativeRegionPath(EnemyRouteQuery(from, to, maxLength), regions);
}

namespace {

// The route toward `region` of each enemy's unit nearest to (x, y), in the
// enemies' order; the count written.
uint32_t EnemyRouteQueries(uint8_t player, uint16_t region, int32_t x, int32_t y, uint32_t maxLength,
                           std::array<AlternativeRouteQuery, kAiPlayerCount>& queries) {
    uint32_t count = 0;
    for (uint8_t enemy = 0; enemy < kAiPlayerCount; ++enemy) {
        if (IsAlliedWith(player, enemy))
            continue;
        const CUnit* unit = AiFindNearestUnitOfPlayer(enemy, player, x, y);
        if (!unit)
            continue;
        const uint16_t from = RegionAt(SpriteY(*unit), SpriteX(*unit));
        // Enemies without a usable unit leave no gap, so a position in the array is not a player
        // number.
        if (ValidRegion(from))
            queries[count++] = EnemyRouteQuery(from, region, maxLength);
    }
    return count;
}

} // namespace

void FindExpansionEntryRegions(uint8_t player, uint16_t region, uint32_t maxLength) {
    // Cleared before the region is checked, so a refused region leaves an empty list and not that
    // of the previous town.
    EntryRegions = EntryRegionList{};
    if (!ValidRegion(region))
        return;
    int32_t cx = 0, cy = 0;
    CentreOfRegion(region, cx, cy);
    // The enemies' routes are searched together, on the worker threads; the
    // entry regions are added in the enemies' order all the same.
    std::array<AlternativeRouteQuery, kAiPlayerCount> queries{};
    const uint32_t count = EnemyRouteQueries(player, region, cx, cy, maxLength, queries);
    std::array<AlternativeRouteAnswer, kAiPlayerCount> routes{};
    FindFirstAlternativeRegionPaths(std::span(queries).first(count), std::span(routes).first(count));
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < routes[i].count; ++k)
            AddEntryRegion(routes[i].chokepoints[k]);
}

// Gathers the route queries of several towns into one batch. The answers go into a local array and
// are not returned. The first group for each town matches what FindExpansionEntryRegions asks when
// MarkTownRegions calls it; keep the arguments of both in step.
void SearchTownRoutesAhead(std::span<const TownSite> towns) {
    if (!PathingData)
        return;
    std::vector<AlternativeRouteQuery> queries;
    for (const TownSite& town : towns) {
        const uint16_t region = RegionAt(town.y, town.x);
        if (town.player >= kAiPlayerCount || !ValidRegion(region))
            continue;
        // The entry regions ask from the enemies' units nearest the region's
        // centre, the guard paths from those nearest the town itself.
        int32_t cx = 0, cy = 0;
        CentreOfRegion(region, cx, cy);
        std::array<AlternativeRouteQuery, kAiPlayerCount> asked{};
        uint32_t n = EnemyRouteQueries(town.player, region, cx, cy, kTownRouteLength, asked);
        queries.insert(queries.end(), asked.begin(), asked.begin() + n);
        n = EnemyRouteQueries(town.player, region, town.x, town.y, kTownRouteLength, asked);
        queries.insert(queries.end(), asked.begin(), asked.begin() + n);
    }
    std::vector<AlternativeRouteAnswer> answers(queries.size());
    FindFirstAlternativeRegionPaths(queries, answers);
}

// Changes only regions that are idle, so one already in another state keeps it. A scripted mission
// also makes the mark permanent.
void GuardIdleBaseRegion(uint8_t player, uint16_t region) {
    AiRegion* record = AiRegionRecord(player, region);
    if (!record || record->state != kAiRegionIdle)
        return;
    SetAiRegionState(kAiRegionGuarded, *record);
    const bool scripted = AiPlayers[player].flags & kAiPlayerScriptedMission;
    record->flags |= uint8_t(scripted ? kAiRegionDefended | kAiRegionPermanent : kAiRegionDefended);
}

namespace {

constexpr uint32_t kUnmarkedDepth = 2;
using VisitedRegions = std::bitset<kAiRegionSlots>;

// Regions from r outward up to the depth enter the guarded state; the walk
// stops at the entry regions, where the enemies come in.
void MarkRegionsFrom(uint8_t player, uint16_t region, uint32_t level, VisitedRegions& visited,
                     uint32_t depth) {
    // The range tests have to come before the bitset lookup, which does not check its index.
    if (region == 0 || region >= kAiRegionSlots || level > depth || visited[region])
        return;
    GuardIdleBaseRegion(player, region);
    visited[region] = true;
    // An entry region is itself guarded, but the walk does not pass beyond it.
    if (IsEntryRegion(region) || !ValidRegion(region))
        return;
    const TREGION& r = PathingData->regions[region];
    const uint16_t* neighbours = RegionNeighbourList(region);
    for (uint32_t i = 0; i < r.neighbourCount; ++i)
        MarkRegionsFrom(player, neighbours[i], level + 1, visited, depth);
}

} // namespace

void MarkTownRegions(int32_t x, int32_t y, uint8_t player, uint32_t depth) {
    if (!PathingData || player >= kAiPlayerCount)
        return;
    const uint16_t region = RegionAt(y, x);
    // Has to come before the walk, which stops at these regions. It replaces the shared list, so
    // FarthestEntryRegion afterwards answers for this town.
    FindExpansionEntryRegions(player, region, kTownRouteLength);
    VisitedRegions visited;
    // Levels start at 1, so the fallback depth of 2 covers the town's region and its direct
    // neighbours. It applies when no entry region was found to bound the walk.
    MarkRegionsFrom(player, region, 1, visited, EntryRegions.count ? depth : kUnmarkedDepth);
}
