#include "ai/AiBaseLocations.h"

#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitPath.h"
#include "state/OrderIds.h"

#include <algorithm>

std::array<BaseLocation, kBaseLocationSlots> BaseLocations;
uint32_t BaseLocationCount = 0;
uint32_t BaseLocationCountdown = 0;

// The search for resource clusters and start locations comes with the
// expansion steps; until then the table starts empty in every match.
void CreateBaseLocations() {
    BaseLocations.fill(BaseLocation{});
    BaseLocationCount = 0;
    BaseLocationCountdown = 0;
}

namespace {

constexpr int32_t kPixelsPerStep = 32;
constexpr uint32_t kFarAway = 99999999;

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
    return FindRegionPath(request) && !request.unreachable && request.regionCount > 0;
}

bool OwnsEntryWatcher(const CUnit* unit, uint8_t player) {
    return unit->owner == player && unit->sprite && unit->orderId != kOrderDie &&
           (unit->unitType == 125 || unit->unitType == 143 || unit->unitType == 146);
}

} // namespace

RegionPathLeg RegionPathLegTo(int32_t x1, int32_t y1, uint16_t region2) {
    RegionPathLeg leg;
    const uint16_t region1 = RegionAt(y1, x1);
    if (region1 == region2)
        return leg;
    const TREGION& a = PathingData->regions[region1];
    const TREGION& b = PathingData->regions[region2];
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

bool FarthestEntryRegion(uint8_t player, uint16_t& region) {
    if (EntryRegions.count == 0)
        return false;
    region = EntryRegions.regions[0];
    if (EntryRegions.count == 1)
        return true;
    uint32_t best = 0;
    bool first = true;
    for (uint32_t i = 0; i < EntryRegions.count; ++i) {
        const uint16_t entry = EntryRegions.regions[i];
        int32_t cx = 0, cy = 0;
        CentreOfRegion(entry, cx, cy);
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
