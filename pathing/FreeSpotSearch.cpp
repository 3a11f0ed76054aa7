// Free-spot search for move destinations.
#include "pathing/FreeSpotSearch.h"

#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/PathData.h"
#include "pathing/PointSearch.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitPath.h"
#include "scenario/Terrain.h"

#include <algorithm>

namespace {

// Points from outside (a click, a group's centre) are kept inside the map
// before any tile or region lookup.
SpotPoint InsideMap(SpotPoint p) {
    // The last valid pixel is the size less one, so x = -5 becomes 0 and x = MapPixelWidth becomes
    // MapPixelWidth - 1.
    p.x = int16_t(std::clamp<int32_t>(p.x, 0, int32_t(MapPixelWidth) - 1));
    p.y = int16_t(std::clamp<int32_t>(p.y, 0, int32_t(MapPixelHeight) - 1));
    return p;
}

uint16_t GroupOf(uint16_t region) {
    return PathingData->regions[region].group;
}

} // namespace

uint32_t SearchFreeSpot(SpotPoint& point, const SpotExtents& extents, SpotPoint from) {
    point = InsideMap(point);
    from = InsideMap(from);
    const uint16_t here = RegionAtCoarse(point.y, point.x);
    uint16_t region;
    // The point's own region serves only when the point is walkable and that region shares a group
    // with the start's; otherwise the region is looked up from the start toward the point.
    if (IsWalkableAt(point.y, point.x) && GroupOf(here) == GroupOf(RegionAtCoarse(from.y, from.x)))
        region = here;
    else
        region = ReachableRegionToward(nullptr, from.x, from.y, point.x, point.y);
    TPATHREQUEST request;
    request.adjustedGoalX = point.x;
    request.adjustedGoalY = point.y;
    FindRegionTileNear(request, region);
    // The box is kept as offsets from its centre, so left and up turn negative. It has to be set
    // before NudgeOffUnwalkable gets the request.
    request.boxExtents = {int16_t(-extents.left), int16_t(-extents.up), extents.right, extents.down};
    int32_t x = request.adjustedGoalX, y = request.adjustedGoalY;
    NudgeOffUnwalkable(request, x, y);
    point = {int16_t(x), int16_t(y)};
    return 1;
}

uint32_t FindFreeSpotForUnitType(const CUnit* unit, SpotPoint& point) {
    if (CanUnitTypeStandAt(point.x, unit->unitType, point.y))
        return 0;
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const SpotExtents extents{int16_t(e.left), int16_t(e.up), int16_t(e.right), int16_t(e.down)};
    SearchFreeSpot(point, extents, {SpriteX(*unit), SpriteY(*unit)});
    return 1;
}

uint32_t FindFreeSpotForBox(int32_t height, SpotPoint& point, int32_t width, SpotPoint from) {
    if (BoxFitsAt(point.x, point.y, width, height))
        return 0;
    // An odd size puts its extra pixel right and down: width 33 gives left 16 and right 17, which
    // still add up to 33.
    const SpotExtents extents{int16_t(width / 2), int16_t(height / 2), int16_t(width - width / 2),
                              int16_t(height - height / 2)};
    SearchFreeSpot(point, extents, from);
    return 1;
}
