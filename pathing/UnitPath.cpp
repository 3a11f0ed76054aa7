// The path pool, path requests and the step to a unit's next waypoint.
#include "pathing/UnitPath.h"

#include "kavel/core/KHooks.h"

#include "kavel/core/KByteStream.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

// Leads units along routes one waypoint at a time, using a fixed pool of path records and planning
// over map regions when a leg runs out. RequestUnitPath keeps the present waypoint while
// IsPathWaypointCurrent holds, gives a unit without ground pathing a one-waypoint record, and
// otherwise has BuildUnitPath advance or replan. Planning fills a temporary TPATHREQUEST, which is
// then packed into a record as waypoints followed by region ids. Records are shared through
// PathPool and PathFreeList, so InitPathPool or LoadPathPool must run before a record is taken or
// freed.
TPATH* PathPool = nullptr;
TPATH* PathFreeList = nullptr;

static_assert(sizeof(TPATH) == kPathRecordBytes, "a path record is 128 bytes");

namespace {

std::array<TPATH, kPathPoolRecords> PathStorage;
PathLegPlanner Planner;
PathOrderHooks OrderHooks;

// Regions a straight leg crosses before the next leg is planned.
constexpr uint32_t kStraightLegRegions = 4;
// Movement flags set by the path step (heading for a path waypoint; that
// waypoint lies near the destination).
constexpr uint8_t kHeadingForWaypoint = 0x10;
constexpr uint8_t kWaypointNearDestination = 0x40;

// Numbers start at 1 so that 0 can stand for no record in free links and saved data. The pointer
// must lie inside the pool.
uint32_t RecordNumber(const TPATH* path) {
    return uint32_t(path - PathPool) + 1;
}
// Only zero is tested here, so a number taken from saved data must be checked against
// kPathPoolRecords first.
TPATH* RecordOfNumber(uint32_t number) {
    return number == 0 ? nullptr : &PathPool[number - 1];
}

// A free record keeps the next free record's number and its own in its first
// two 32-bit words.
void WriteFreeLinks(TPATH& path, uint32_t next) {
    // The number is split into low and high halves over two 16-bit fields: next record 5 gives
    // originX 5 and originY 0.
    path.originX = int16_t(next & 0xFFFF);
    path.originY = int16_t(next >> 16);
    const uint32_t self = RecordNumber(&path);
    path.waypointX = int16_t(self & 0xFFFF);
    path.waypointY = int16_t(self >> 16);
}
// The casts through uint16_t stop sign extension: a low half of 0x8001 is held as -32767 and must
// read back as 32769.
uint32_t NextFreeNumber(const TPATH& path) {
    return uint32_t(uint16_t(path.originX)) | uint32_t(uint16_t(path.originY)) << 16;
}

// Unlinks the head of the free list; null when it is empty.
TPATH* TakeFreeRecord() {
    // The record keeps its old contents, and its origin and waypoint still hold the free links, so
    // whoever takes it must write those fields.
    TPATH* path = PathFreeList;
    if (path)
        PathFreeList = RecordOfNumber(NextFreeNumber(*path));
    return path;
}

int16_t UnitX(const CUnit* unit) {
    return SpriteX(*unit);
}
int16_t UnitY(const CUnit* unit) {
    return SpriteY(*unit);
}

} // namespace

// Asking for the target the unit already has changes nothing, not even the retry timer. Any other
// request marks an existing path for rebuilding, then stores the point after clamping it for the
// unit type.
void SetUnitMoveTargetPoint(CUnit* unit, int16_t x, int16_t y) {
    if (unit->moveTargetX == x && unit->moveTargetY == y)
        return;
    if (unit->path)
        unit->path->moveFlags |= kPathRebuild;
    const MapPoint p = ClampUnitPosition(unit->unitType, {x, y});
    // Clamping can bring a point outside the limits back onto the present target. The target unit,
    // waypoint and movement flags are then left alone, and only the timer and the replaced flag
    // are reset.
    if (p.x != unit->moveTargetX || p.y != unit->moveTargetY) {
        unit->moveTargetX = int16_t(p.x);
        unit->moveTargetY = int16_t(p.y);
        unit->moveTargetUnit = nullptr;
        unit->movementFlags = uint8_t((unit->movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
        unit->nextWaypointX = int16_t(p.x);
        unit->nextWaypointY = int16_t(p.y);
    }
    unit->moveRetryTimer = 15;
    unit->statusFlags &= ~kUnitMoveTargetReplaced;
}

namespace {

// RegionAt takes y before x. Call this after the origin and goal are set, since both regions are
// derived from them.
void FillRegions(TPATHREQUEST& request) {
    request.originRegion = RegionAt(request.originY, request.originX);
    request.goalRegion = RegionAt(request.goalY, request.goalX);
}

// Clears the outcome of planning but keeps the region list and its index, which the next leg still
// needs. The adjusted goal starts equal to the goal.
void ResetRequestResults(TPATHREQUEST& request) {
    request.adjustedGoalX = request.goalX;
    request.adjustedGoalY = request.goalY;
    request.unreachable = request.searchIncomplete = request.goalReplaced = request.goalFinal = 0;
    request.waypointCount = request.waypointIndex = 0;
}

// The straight leg from the stored region at regionIndex: the centres of the
// next regions, ending at the goal in the goal region, or at the last
// region's centre when the route ends short of the goal.
bool FillStraightLeg(TPATHREQUEST& request) {
    const uint32_t count = uint32_t(request.regionCount);
    if (count == 0)
        return false;
    const uint32_t start = uint32_t(request.regionIndex < 0 ? 0 : request.regionIndex);
    // The leg stops four regions on or at the last stored region, whichever is nearer. With 10
    // regions and start 0 it covers regions 1 to 4; with start 7 it covers 8 and 9.
    const uint32_t last = start + kStraightLegRegions < count - 1 ? start + kStraightLegRegions : count - 1;
    request.waypointCount = 0;
    request.waypointIndex = 0;
    for (uint32_t i = start + 1; i <= last; ++i) {
        TPOINT16 centre;
        RegionCenterPoint(request.regions[i], centre);
        request.waypoints[request.waypointCount++] = {centre.x, centre.y};
    }
    // routeLength counts the whole route and regionCount the regions stored, so the last stored
    // region is the route's end only when the two agree.
    const bool endOfRoute = last == count - 1 && request.routeLength == count;
    if (endOfRoute) {
        const uint16_t end = request.regions[last];
        if (end == request.goalRegion) {
            // With three regions from start 0 the leg holds the centres of regions 1 and 2; the
            // second gives way to the exact goal, leaving two waypoints. When start is already the
            // last region there is no centre to drop.
            if (request.waypointCount > 0)
                --request.waypointCount; // the goal replaces its region's centre
            request.waypoints[request.waypointCount++] = {request.goalX, request.goalY};
        } else {
            TPOINT16 centre;
            RegionCenterPoint(end, centre);
            // The unit already stands at the route's last region in the list, so the loop added
            // nothing and the centre is the only waypoint. The adjusted goal tells BuildUnitPath
            // to move the unit's target there.
            if (request.waypointCount == 0)
                request.waypoints[request.waypointCount++] = {centre.x, centre.y};
            request.goalReplaced = 1;
            request.goalFinal = 1;
            request.adjustedGoalX = centre.x;
            request.adjustedGoalY = centre.y;
        }
    }
    // Reached when start is the last stored region but the route goes on beyond the list. Callers
    // need at least one waypoint, so the region's own centre serves.
    if (request.waypointCount == 0) {
        TPOINT16 centre;
        RegionCenterPoint(request.regions[last], centre);
        request.waypoints[request.waypointCount++] = {centre.x, centre.y};
    }
    request.regionIndex = int16_t(start);
    return true;
}

// Each planner hook falls back to its straight planner on its own, so one can be installed without
// the other.
bool PlanAcross(TPATHREQUEST& request) {
    return (Planner.planPathAcrossRegions ? Planner.planPathAcrossRegions
                                          : PlanStraightPathAcrossRegions)(request);
}
bool PlanNext(TPATHREQUEST& request) {
    return (Planner.planNextPathLeg ? Planner.planNextPathLeg : PlanStraightNextPathLeg)(request);
}

void StartRequest(TPATHREQUEST& request, CUnit* unit, int32_t fromX, int32_t fromY, int32_t toX,
                  int32_t toY) {
    request = TPATHREQUEST{};
    request.unit = unit;
    request.originX = int16_t(fromX);
    request.originY = int16_t(fromY);
    request.goalX = int16_t(toX);
    request.goalY = int16_t(toY);
    ResetRequestResults(request);
    FillRegions(request);
    if (unit) {
        // Extents are distances from the centre, so left and up are negated to make a box around
        // it: 8, 9, 8, 10 for left, up, right, down becomes -8, -9, 8, 10.
        const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
        request.boxExtents = {int16_t(-e.left), int16_t(-e.up), int16_t(e.right), int16_t(e.down)};
    }
}

// The sign tests must come before the casts, which would turn a negative coordinate into a huge
// unsigned one.
bool PointInsideMap(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && uint32_t(x) < MapPixelWidth && uint32_t(y) < MapPixelHeight;
}

} // namespace

// Waypoints fill the start of the data, four bytes each, x before y and low byte first.
TPATH::Point TPATH::Waypoint(uint32_t i) const {
    KAVEL_ASSERT(i * 4 + 4 <= kPathDataBytes);
    const uint8_t* p = data.data() + i * 4;
    return {int16_t(p[0] | p[1] << 8), int16_t(p[2] | p[3] << 8)};
}
void TPATH::SetWaypoint(uint32_t i, int16_t x, int16_t y) {
    KAVEL_ASSERT(i * 4 + 4 <= kPathDataBytes);
    uint8_t* p = data.data() + i * 4;
    p[0] = uint8_t(x);
    p[1] = uint8_t(uint16_t(x) >> 8);
    p[2] = uint8_t(y);
    p[3] = uint8_t(uint16_t(y) >> 8);
}
// Region ids follow the waypoints, two bytes each, so their place depends on waypointCount: with 3
// waypoints, region 2 is at byte 16. Changing the count moves where every region is read.
uint16_t TPATH::Region(uint32_t i) const {
    const uint32_t at = waypointCount * 4u + i * 2;
    KAVEL_ASSERT(at + 2 <= kPathDataBytes);
    return uint16_t(data[at] | data[at + 1] << 8);
}
void TPATH::SetRegion(uint32_t i, uint16_t id) {
    const uint32_t at = waypointCount * 4u + i * 2;
    KAVEL_ASSERT(at + 2 <= kPathDataBytes);
    data[at] = uint8_t(id);
    data[at + 1] = uint8_t(id >> 8);
}

void SetPathLegPlanner(const PathLegPlanner& planner) {
    Planner = planner;
}
PathOrderHooks SetPathOrderHooks(const PathOrderHooks& hooks) {
    return KReplaceHooks(OrderHooks, hooks);
}
void CallSetMoveTarget(CUnit* unit, int16_t x, int16_t y) {
    (OrderHooks.setMoveTarget ? OrderHooks.setMoveTarget : SetUnitMoveTargetPoint)(unit, x, y);
}

// Inside one region no search is needed and the goal itself is the only waypoint. Otherwise the
// region search fills the list and the first leg starts at its first region.
bool PlanStraightPathAcrossRegions(TPATHREQUEST& request) {
    if (request.originRegion == request.goalRegion) {
        request.regions[0] = request.originRegion;
        request.regionCount = 1;
        request.routeLength = 1;
        request.regionIndex = 0;
        request.waypoints[0] = {request.goalX, request.goalY};
        request.waypointCount = 1;
        request.waypointIndex = 0;
        return true;
    }
    if (!FindRegionPath(request))
        return false;
    request.regionIndex = 0;
    return FillStraightLeg(request);
}

// Continues along the regions already in the request without a new search. The list must not be
// empty, because the fallback below subtracts one from its count.
bool PlanStraightNextPathLeg(TPATHREQUEST& request) {
    const uint32_t count = uint32_t(request.regionCount);
    uint32_t start = uint32_t(request.regionIndex < 0 ? 0 : request.regionIndex);
    const uint16_t here = RegionAt(request.originY, request.originX);
    // Looks for the unit's present region from the old index onward only, so progress never goes
    // backwards. A unit that has strayed off the list is taken to have finished the last leg,
    // which puts start four regions on or at the last one.
    uint32_t found = start;
    while (found < count && request.regions[found] != here)
        ++found;
    if (found < count)
        start = found;
    else
        start = start + kStraightLegRegions < count - 1 ? start + kStraightLegRegions : count - 1;
    request.regionIndex = int16_t(start);
    request.goalRegion = RegionAt(request.goalY, request.goalX);
    ResetRequestResults(request);
    return FillStraightLeg(request);
}

void InitPathPool() {
    // Set before the links are written, since RecordNumber measures from PathPool. Record 1 then
    // links to 2 and so on, and the last links to 0.
    PathPool = PathStorage.data();
    PathStorage.fill(TPATH{});
    for (uint32_t i = 0; i < kPathPoolRecords; ++i)
        WriteFreeLinks(PathStorage[i], i + 1 < kPathPoolRecords ? i + 2 : 0);
    PathFreeList = PathPool;
}

// The storage is static, so only the pointers are dropped. No unit path may be freed afterwards
// until the pool is set up again, because record numbers are worked out from PathPool.
void FreePathPool() {
    PathPool = nullptr;
    PathFreeList = nullptr;
}

uint32_t PathRecordsInUse() {
    if (!PathPool)
        return 0;
    uint32_t free = 0;
    for (const TPATH* p = PathFreeList; p; p = RecordOfNumber(NextFreeNumber(*p)))
        ++free;
    return kPathPoolRecords - free;
}

// Trims the two counts in place when they would not fit a record, so the caller must copy only
// what comes back. Returns null when no record is free.
TPATH* AllocUnitPath(uint32_t& regionCount, uint32_t& waypointCount) {
    const uint32_t bytes = (kPathHeaderBytes + 2 * regionCount + 4 * waypointCount + 3) & ~3u;
    if (bytes > kPathRecordBytes) {
        if (waypointCount < 24) {
            // Four waypoints take 16 bytes, leaving room for 48 - 8 = 40 regions in 80 bytes, 96
            // in all; a list of 60 regions is cut to 40.
            regionCount = 48 - 2 * waypointCount;
        } else {
            // 24 waypoints would fill those 96 bytes alone, so one is given up to keep a region:
            // 92 + 2 bytes.
            waypointCount = 23;
            regionCount = 1;
        }
    }
    return TakeFreeRecord();
}

// Puts the record at the head of the free list, so the next one taken is this same record. The
// return value only tells that there was a path; the record is no longer the unit's.
TPATH* FreeUnitPath(CUnit* unit) {
    TPATH* path = unit->path;
    if (!path)
        return nullptr;
    WriteFreeLinks(*path, PathFreeList ? RecordNumber(PathFreeList) : 0);
    PathFreeList = path;
    unit->path = nullptr;
    return path;
}

// Packs a planned request into a record but leaves origin, waypoint and destination unset;
// BuildUnitPath fills those in.
TPATH* CreatePathFromRequest(const TPATHREQUEST& request) {
    uint32_t regions = uint32_t(request.regionCount);
    uint32_t waypoints = request.waypointCount;
    TPATH* path = AllocUnitPath(regions, waypoints);
    if (!path)
        return nullptr;
    path->createdFrame = FrameCount;
    path->moveFlags = 0;
    path->recheckDelay = 0;
    // Must be set before SetRegion is called, which places the regions behind this many waypoints.
    path->waypointCount = uint8_t(waypoints);
    path->waypointIndex = 0;
    path->regionCount = uint8_t(regions);
    path->routeLength = request.routeLength;
    const int32_t index = request.regionIndex < 0 ? 0 : request.regionIndex;
    // Trimming may have cut the list short of the index, so it is limited to the count; it can
    // therefore equal the count and point one past the last region.
    path->regionIndex = uint8_t(uint32_t(index) < regions ? uint32_t(index) : regions);
    for (uint32_t i = 0; i < waypoints; ++i)
        path->SetWaypoint(i, request.waypoints[i].x, request.waypoints[i].y);
    for (uint32_t i = 0; i < regions; ++i)
        path->SetRegion(i, request.regions[i]);
    return path;
}

// The origin is where the unit stands now, not the record's origin, so that the next leg can be
// matched to the unit's present region.
void LoadPathRequest(TPATHREQUEST& request, const TPATH& path, CUnit* unit) {
    request.unit = unit;
    request.originX = UnitX(unit);
    request.originY = UnitY(unit);
    request.goalX = path.destinationX;
    request.goalY = path.destinationY;
    request.waypointCount = path.waypointCount;
    request.waypointIndex = path.waypointIndex;
    for (uint32_t i = 0; i < path.waypointCount; ++i) {
        const TPATH::Point p = path.Waypoint(i);
        request.waypoints[i] = {p.x, p.y};
    }
    request.regionCount = path.regionCount;
    for (uint32_t i = 0; i < path.regionCount; ++i)
        request.regions[i] = path.Region(i);
    request.regionIndex = path.regionIndex;
    request.routeLength = path.routeLength;
}

// The old path goes back first, so a unit that already had a record gets one even when the pool
// was empty. Null is possible only for a unit that had none.
TPATH* SetDirectPath(CUnit* unit, int16_t waypointX, int16_t waypointY, int16_t destX, int16_t destY) {
    FreeUnitPath(unit);
    TPATH* path = TakeFreeRecord();
    if (!path)
        return nullptr;
    unit->path = path;
    path->waypointCount = 1;
    path->waypointIndex = 0;
    path->regionCount = 1;
    path->routeLength = 1;
    path->regionIndex = 0;
    path->originX = UnitX(unit);
    path->originY = UnitY(unit);
    path->waypointX = waypointX;
    path->waypointY = waypointY;
    path->SetWaypoint(0, waypointX, waypointY);
    path->destinationX = destX;
    path->destinationY = destY;
    path->moveFlags = 0;
    path->recheckDelay = 0;
    return path;
}

int32_t DistanceToRequestGoal(const CUnit* unit, const TPATHREQUEST& request) {
    return ApproxDistance(UnitX(unit), request.goalX, UnitY(unit), request.goalY);
}

// False tells RequestUnitPath to move on to another waypoint or plan; true lets the unit carry on.
bool IsPathWaypointCurrent(const CUnit* unit) {
    const TPATH* path = unit->path;
    if (!path)
        return false;
    const int32_t x = UnitX(unit), y = UnitY(unit);
    if (x == path->waypointX && y == path->waypointY)
        return false;
    // The final target, and any waypoint under nonzero movementControl, must be reached exactly.
    // The looser tests below are for waypoints in between.
    if ((path->waypointX == unit->moveTargetX && path->waypointY == unit->moveTargetY) ||
        unit->movementControl != 0)
        return true;
    const int32_t d = ApproxDistance(x, path->waypointX, y, path->waypointY);
    if (d > 16)
        return true;
    const int32_t turn = DirectionDifference(unit->desiredDirection, unit->movementDirection);
    // Within 16 pixels the waypoint may be passed early when the remaining turn is large for the
    // distance: at 3 pixels with a difference of 8, 6 is less than 8 and the tests go on, while at
    // 5 pixels it stays current.
    if (2 * d >= turn)
        return true;
    if (path->waypointIndex + 1 < path->waypointCount)
        return false;
    // The stored index may equal the region count, where nothing is stored, so region 0 is read
    // instead.
    return RegionAt(y, x) != path->Region(path->regionIndex < path->regionCount ? path->regionIndex : 0);
}

// Steps to the next stored waypoint, or plans a new leg when none is left. When planning fails, or
// no record is free, it returns false and the unit is left without a path.
bool BuildUnitPath(CUnit* unit, int16_t destX, int16_t destY, int16_t& nextX, int16_t& nextY) {
    unit->movementFlags = uint8_t((unit->movementFlags & ~kWaypointNearDestination) | kHeadingForWaypoint);
    TPATH* path = unit->path;
    if (path)
        ++path->waypointIndex;
    if (!path || path->waypointIndex >= path->waypointCount) {
        TPATHREQUEST request;
        bool planned = false;
        if (path) {
            LoadPathRequest(request, *path, unit);
            ResetRequestResults(request);
            FreeUnitPath(unit);
            const int32_t index = request.regionIndex, count = request.regionCount;
            // The stored list is followed only while it covers the whole route or still has more
            // than four regions ahead. With 20 regions stored of 30, index 15 goes on (19 < 20)
            // and index 16 leads to a full search.
            if (index + 1 < count && (request.routeLength == count || index + 4 < count))
                planned = PlanNext(request) && request.regionCount > 0 && request.waypointCount > 0;
        }
        if (!planned) {
            StartRequest(request, unit, UnitX(unit), UnitY(unit), destX, destY);
            if (!PlanAcross(request) || request.regionCount == 0 || request.waypointCount == 0)
                return false;
        }
        if (request.goalReplaced && (request.adjustedGoalX != destX || request.adjustedGoalY != destY)) {
            (OrderHooks.setInterceptMoveTarget ? OrderHooks.setInterceptMoveTarget : SetUnitMoveTargetPoint)(
                unit, request.adjustedGoalX, request.adjustedGoalY);
            // Set after the call above, because SetUnitMoveTargetPoint clears this flag when it
            // stores a target.
            unit->statusFlags = request.goalFinal ? unit->statusFlags | kUnitMoveTargetReplaced
                                                  : unit->statusFlags & ~kUnitMoveTargetReplaced;
            destX = request.adjustedGoalX;
            destY = request.adjustedGoalY;
        }
        path = CreatePathFromRequest(request);
        unit->path = path;
        if (!path)
            return false;
        path->originX = UnitX(unit);
        path->originY = UnitY(unit);
        path->destinationX = destX;
        path->destinationY = destY;
    }
    const TPATH::Point w = path->Waypoint(path->waypointIndex);
    path->waypointX = w.x;
    path->waypointY = w.y;
    nextX = w.x;
    nextY = w.y;
    // A waypoint that is the unit's move target is no intermediate stop, so the heading flag set
    // on entry is taken back. The comparison uses the target as it stands after a possible
    // replacement.
    if (w.x == unit->moveTargetX && w.y == unit->moveTargetY)
        unit->movementFlags &= uint8_t(~kHeadingForWaypoint);
    else if (ApproxDistance(w.x, path->destinationX, w.y, path->destinationY) < 16)
        unit->movementFlags |= kWaypointNearDestination;
    return true;
}

bool RequestUnitPath(CUnit* unit, int16_t destX, int16_t destY) {
    if (IsPathWaypointCurrent(unit))
        return true;
    if ((unit->statusFlags & kUnitGroundPathing) == 0) {
        CallSetMoveTarget(unit, destX, destY);
        // With the pool exhausted the unit has no path: report the failure so
        // that it waits and asks again.
        return SetDirectPath(unit, destX, destY, destX, destY) != nullptr;
    }
    int16_t x = 0, y = 0;
    if (!BuildUnitPath(unit, destX, destY, x, y))
        return false;
    SetNextWaypoint(unit, x, y);
    return true;
}

// Counts down one step per call and reports true only on a later call: a delay of 2 gives false,
// false, then true. A unit without a path never waits.
bool PathDelayElapsed(CUnit* unit) {
    if (!unit->path || unit->path->recheckDelay == 0)
        return true;
    --unit->path->recheckDelay;
    return false;
}

void SetPathDelay(CUnit* unit, uint8_t frames) {
    if (unit->path)
        unit->path->recheckDelay = frames;
}

// A unit whose pathingFlags lack bit 0x01 is not held back by regions; for others both points must
// share a region group.
bool UnitCanReach(const CUnit* unit, int32_t x, int32_t y) {
    if ((unit->pathingFlags & 0x01) == 0)
        return true;
    return SameRegionGroupAsPoint(UnitX(unit), UnitY(unit), x, y) != 0;
}

// An estimate for comparing destinations: 32767 means another region group and 32766 a failed
// search, so both rank behind ordinary distances. Routes of one or two regions count as straight
// lines.
int32_t PathDistanceTo(const CUnit* unit, int32_t x, int32_t y) {
    const int32_t ux = UnitX(unit), uy = UnitY(unit);
    const int32_t straight = ApproxDistance(ux, x, uy, y);
    if ((unit->pathingFlags & 0x01) == 0)
        return straight;
    if (!SameRegionGroupAsPoint(ux, uy, x, y))
        return 32767;
    if (RegionAt(uy, ux) == RegionAt(y, x))
        return straight;
    TPATHREQUEST request;
    StartRequest(request, const_cast<CUnit*>(unit), ux, uy, x, y);
    if (!FindRegionPath(request))
        return 32766;
    if (request.regionCount < 3)
        return straight;
    int32_t total = 0;
    // Adds up centre to centre, so legs of 60 and 70 between three regions give 130. The stretches
    // from the unit to the first centre and from the last centre to the point are not included.
    for (int32_t i = 0; i + 1 < request.regionCount; ++i) {
        TPOINT16 a, b;
        RegionCenterPoint(request.regions[uint32_t(i)], a);
        RegionCenterPoint(request.regions[uint32_t(i) + 1], b);
        total += ApproxDistance(a.x, b.x, a.y, b.y);
    }
    return total;
}

// Gives the last region of the found route, which differs from the goal's region when the route
// ends short of it. A failed search gives the goal's region, just as a start in the same region
// does.
uint16_t ReachableRegionToward(CUnit* unit, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    const uint16_t r1 = RegionAt(fromY, fromX), r2 = RegionAt(toY, toX);
    if (r1 == r2)
        return r2;
    TPATHREQUEST request;
    StartRequest(request, unit, fromX, fromY, toX, toY);
    if (!FindRegionPath(request))
        return r2;
    return request.regions[uint32_t(request.regionCount) - 1];
}

uint32_t PathSaveNumber(const TPATH* path) {
    if (!path || !PathPool || path < PathPool || path >= PathPool + kPathPoolRecords)
        return 0;
    return RecordNumber(path);
}

// The free list must already be in place, since it is walked to refuse numbers of free records.
TPATH* PathFromSaveNumber(uint32_t number) {
    if (!PathPool || number == 0 || number > kPathPoolRecords)
        return nullptr;
    for (const TPATH* p = PathFreeList; p; p = RecordOfNumber(NextFreeNumber(*p))) {
        if (RecordNumber(p) == number)
            return nullptr; // a free record is no unit's path
    }
    return RecordOfNumber(number);
}

// Writes field by field: 12 bytes of points, 12 of 32-bit values and 8 single bytes, then the
// data. Free records are written too, as their links live in the point fields. ReadRecord must
// keep the same order.
void SavePathPool(PathPoolImage& image) {
    KAVEL_ASSERT(PathPool != nullptr);
    image.freeHead = PathFreeList ? RecordNumber(PathFreeList) : 0;
    KByteWriter out(image.records.data(), image.records.size());
    for (const TPATH& p : PathStorage) {
        for (int16_t v : {p.originX, p.originY, p.waypointX, p.waypointY, p.destinationX, p.destinationY})
            out.WriteU16(uint16_t(v));
        out.WriteU32(p.createdFrame);
        out.WriteU32(p.blockerId);
        out.WriteU32(uint32_t(p.savedSpeed));
        for (uint8_t v : {p.moveFlags, p.recheckDelay, p.savedDirection, p.routeLength, p.regionCount,
                          p.regionIndex, p.waypointCount, p.waypointIndex})
            out.WriteU8(v);
        out.WriteBytes(p.data.data(), p.data.size());
    }
    KAVEL_ASSERT(out.Ok() && out.Remaining() == 0);
}

namespace {

bool ReadRecord(KByteReader& in, TPATH& p) {
    uint16_t words[6];
    for (uint16_t& w : words)
        in.ReadU16(w);
    p.originX = int16_t(words[0]);
    p.originY = int16_t(words[1]);
    p.waypointX = int16_t(words[2]);
    p.waypointY = int16_t(words[3]);
    p.destinationX = int16_t(words[4]);
    p.destinationY = int16_t(words[5]);
    uint32_t speed = 0;
    in.ReadU32(p.createdFrame);
    in.ReadU32(p.blockerId);
    in.ReadU32(speed);
    p.savedSpeed = int32_t(speed);
    for (uint8_t* v : {&p.moveFlags, &p.recheckDelay, &p.savedDirection, &p.routeLength, &p.regionCount,
                       &p.regionIndex, &p.waypointCount, &p.waypointIndex})
        in.ReadU8(*v);
    in.ReadBytes(p.data.data(), p.data.size());
    return in.Ok();
}

// Checks only records off the free list, as a free record's points hold links. The size test comes
// first so that reading waypoints and regions below stays within the data.
bool RecordInUseIsSound(const TPATH& p) {
    if (kPathHeaderBytes + 4u * p.waypointCount + 2u * p.regionCount > kPathRecordBytes)
        return false;
    if (p.waypointIndex > p.waypointCount || p.regionIndex > p.regionCount)
        return false;
    if (!PointInsideMap(p.originX, p.originY) || !PointInsideMap(p.waypointX, p.waypointY) ||
        !PointInsideMap(p.destinationX, p.destinationY))
        return false;
    for (uint32_t i = 0; i < p.waypointCount; ++i) {
        const TPATH::Point w = p.Waypoint(i);
        if (!PointInsideMap(w.x, w.y))
            return false;
    }
    // With pathing data loaded, ids are held to the map's real region count; before that, only the
    // general maximum can be applied.
    const uint32_t regionLimit = PathingData ? PathingData->regionCount : kMaxRegions;
    for (uint32_t i = 0; i < p.regionCount; ++i) {
        if (p.Region(i) >= regionLimit)
            return false;
    }
    return true;
}

} // namespace

// Everything is read into a local copy and checked before the pool is touched, so a rejected image
// leaves the present pool as it was.
bool LoadPathPool(const PathPoolImage& image) {
    if (image.freeHead > kPathPoolRecords)
        return false;
    std::array<TPATH, kPathPoolRecords> loaded;
    KByteReader in(image.records.data(), image.records.size());
    for (TPATH& p : loaded) {
        if (!ReadRecord(in, p))
            return false;
    }
    // The free list: every link in range, each record once, each keeping its
    // own number.
    std::array<bool, kPathPoolRecords> isFree{};
    // Refusing a record met twice also ends the walk on a circular list: every step marks a new
    // record, so there are at most kPathPoolRecords steps.
    for (uint32_t number = image.freeHead; number != 0;) {
        if (number > kPathPoolRecords || isFree[number - 1])
            return false;
        const TPATH& p = loaded[number - 1];
        const uint32_t self = uint32_t(uint16_t(p.waypointX)) | uint32_t(uint16_t(p.waypointY)) << 16;
        if (self != number)
            return false;
        isFree[number - 1] = true;
        number = uint32_t(uint16_t(p.originX)) | uint32_t(uint16_t(p.originY)) << 16;
    }
    for (uint32_t i = 0; i < kPathPoolRecords; ++i) {
        if (!isFree[i] && !RecordInUseIsSound(loaded[i]))
            return false;
    }
    // PathPool must be set before the head is looked up, since RecordOfNumber indexes from it.
    PathStorage = loaded;
    PathPool = PathStorage.data();
    PathFreeList = RecordOfNumber(image.freeHead);
    return true;
}
