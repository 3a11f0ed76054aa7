// Unsticking units.
#include "pathing/Unstick.h"

#include "match/GameRandom.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/MovementOps.h"
#include "pathing/Contours.h"
#include "pathing/MoveStepChecks.h"
#include "pathing/MovementState.h"
#include "pathing/PathData.h"
#include "pathing/PointSearch.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "scenario/Terrain.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kUnstickWanted = kUnitCollides; // 0x40000: ask again later
constexpr uint32_t kHeld = kUnitUninterruptible | kUnitActionAnimation;
constexpr uint32_t kMovingStatus = kUnitStatus20000;
constexpr uint8_t kNoAnimations = 0x08;
// Compared with a raw GameRandom draw. Over 0 to 32767, the span for which StepDistance's division
// by 10923 gives three cases, a draw falls below this three times in four.
constexpr int32_t kRandomHalf = 24576;
// Capacity of the caller's array as well as of ClipSegments' own: cutting a hole can turn one
// segment into two, so the list may come back longer than it went in.
constexpr uint32_t kMaxSegments = 256;

TPOINT16 Position(const CUnit* u) {
    return {SpriteX(*u), SpriteY(*u)};
}

bool Same(TPOINT16 a, TPOINT16 b) {
    return a.x == b.x && a.y == b.y;
}

// Points made here stay inside the map before any region lookup.
TPOINT16 InsideMap(int32_t x, int32_t y) {
    // The clamp works on 32-bit values and the cast comes after it, so a sum outside the int16_t
    // range cannot wrap round into the map.
    return {int16_t(std::clamp<int32_t>(x, 0, int32_t(MapPixelWidth) - 1)),
            int16_t(std::clamp<int32_t>(y, 0, int32_t(MapPixelHeight) - 1))};
}

// The shift sets the unit of distance: 8 for whole pixels, 16 for 1/256 pixel, with direction
// vectors scaled to 256. So 64 with shift 8 and 16384 with shift 16 are the same step.
TPOINT16 Along(TPOINT16 from, uint8_t direction, int32_t distance, int32_t shift) {
    const DirectionVector v = DirectionVectors[direction];
    return InsideMap(from.x + ((distance * v.x) >> shift), from.y + ((distance * v.y) >> shift));
}

bool StandsFree(const CUnit* unit, TPOINT16 p) {
    const SpotBlocker b = FindSpotBlocker(unit, p);
    return !b.refused && !b.unit;
}

bool SameGroup(TPOINT16 a, TPOINT16 b) {
    return SameRegionGroupAsPoint(a.x, a.y, b.x, b.y) != 0;
}

// Box of unit positions at which the two units just touch, made by widening b's extents with the
// opposite extents of the moving unit. With b at x 100, e.left 10 and a.right 8, left is 81: the
// unit's right edge is then at 89, beside b's left edge at 90.
TRECT16 ContactBox(const CUnit* unit, const CUnit* b) {
    const UnitExtents a = UnitTypeExtentsOf(unit->unitType);
    const UnitExtents e = UnitTypeExtentsOf(b->unitType);
    const int32_t x = SpriteX(*b), y = SpriteY(*b);
    return {int16_t(x - e.left - a.right - 1), int16_t(y - e.up - a.down - 1),
            int16_t(x + e.right + a.left + 1), int16_t(y + e.down + a.up + 1)};
}

// Positions strictly inside a contact box overlap its unit.
TRECT16 Interior(const TRECT16& box) {
    return {int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1), int16_t(box.bottom - 1)};
}

// The nearest point of the outline where the unit can stand free.
bool OutlinePoint(CUnit* unit, const CUnit* blocker, TPOINT16& result) {
    const TRECT16 c = ContactBox(unit, blocker);
    std::array<UnstickSegment, kMaxSegments> segs{};
    // Each side runs from its lower to its higher coordinate. ClipSegments and the std::clamp
    // calls below both depend on that order.
    segs[0] = {c.left, c.top, c.right, c.top};
    segs[1] = {c.right, c.top, c.right, c.bottom};
    segs[2] = {c.left, c.bottom, c.right, c.bottom};
    segs[3] = {c.left, c.top, c.left, c.bottom};
    const TRECT16 bounds{unit->contourBounds[0], unit->contourBounds[1], unit->contourBounds[2],
                         unit->contourBounds[3]};
    uint32_t n = ClipSegments(4, segs.data(), bounds, true);
    const UnitExtents a = UnitTypeExtentsOf(unit->unitType);
    // Covers the ground the unit would occupy from any position on the outline, so obstacles that
    // could overlap it there are listed.
    const TRECT16 around{int16_t(c.left - a.left), int16_t(c.top - a.up), int16_t(c.right + a.right),
                         int16_t(c.bottom + a.down)};
    {
        const FinderList list(ListPathObstaclesInRect(around, unit));
        for (const CUnit* o : list) {
            // The outline lies on the blocker's own contact box; every other
            // obstacle takes away the stretch where the unit would overlap it.
            if (o != blocker)
                n = ClipSegments(n, segs.data(), Interior(ContactBox(unit, o)), false);
        }
    }
    const TPOINT16 pos = Position(unit);
    // Also a limit: a point at distance 9999 or more is never taken. On equal distances the
    // earlier segment wins.
    int32_t bestDistance = 9999;
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Clamping both coordinates gives the nearest point of an axis-aligned segment: from (100,
        // 50) to the side y = 40, x 81 to 119, it is (100, 40).
        const TPOINT16 p{std::clamp(pos.x, segs[i].x1, segs[i].x2),
                         std::clamp(pos.y, segs[i].y1, segs[i].y2)};
        const int32_t d = ApproxDistance(pos.x, p.x, pos.y, p.y);
        if (d < bestDistance) {
            bestDistance = d;
            result = p;
            found = true;
        }
    }
    // Only the single nearest point is tested; if it fails, no farther one is tried. result may
    // have been written even when this returns false.
    return found && CanUnitTypeStandAt(result.x, unit->unitType, result.y) && StandsFree(unit, result) &&
           SameGroup(pos, result);
}

uint8_t RandomInRange(uint32_t low, uint32_t high) {
    return uint8_t(GameRandomRange(kRandomUnstick, low, high));
}

// Step distance of the random steps: 8, 12 or 16 pixels, tripled beside a
// building when the outline search ran.
int32_t StepDistance(const CUnit* blocker, bool outlineRan) {
    // A draw of 20000 gives b = 1 and f = 12, or 36 when tripled.
    const int32_t b = int32_t(GameRandom(kRandomUnstick) / 10923);
    const int32_t f = 4 * (b + 2);
    return outlineRan && (blocker->statusFlags & kUnitGroundedBuilding) ? 3 * f : f;
}

// Passes the unit's position in as the adjusted goal and reads the tile found from the same
// fields. If the point comes back unchanged, a 64 pixel step in direction 0 replaces it, since
// UnstickUnit takes an unchanged position as no escape.
TPOINT16 TowardNearTile(CUnit* unit, uint16_t region) {
    const TPOINT16 pos = Position(unit);
    TPATHREQUEST request;
    request.adjustedGoalX = pos.x;
    request.adjustedGoalY = pos.y;
    FindRegionTileNear(request, region);
    const TPOINT16 p{request.adjustedGoalX, request.adjustedGoalY};
    return Same(p, pos) ? Along(pos, 0, 64, 8) : p;
}

} // namespace

// Rewrites the list in place and returns its new length; segments needs room for kMaxSegments
// entries. Box edges count as inside. An inverted box meets nothing, so keepInside then drops
// every segment and the other mode keeps them all.
uint32_t ClipSegments(uint32_t count, UnstickSegment* segments, const TRECT16& box, bool keepInside) {
    // Results are gathered apart from the input, because a split writes two segments for one read
    // and would overwrite entries not yet visited.
    std::array<UnstickSegment, kMaxSegments> out{};
    uint32_t n = 0;
    const auto keep = [&](UnstickSegment s) {
        // Pieces beyond the capacity are dropped, which costs candidate points but never writes
        // past the array.
        if (n < kMaxSegments)
            out[n++] = s;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const UnstickSegment s = segments[i];
        const bool meets = s.x1 <= box.right && s.x2 >= box.left && s.y1 <= box.bottom && s.y2 >= box.top &&
                           box.left <= box.right && box.top <= box.bottom;
        if (!meets) {
            if (!keepInside)
                keep(s);
            continue;
        }
        const UnstickSegment inside{std::max(s.x1, box.left), std::max(s.y1, box.top),
                                    std::min(s.x2, box.right), std::min(s.y2, box.bottom)};
        if (keepInside) {
            keep(inside);
            continue;
        }
        // Cutting box x 20 to 30 out of a segment from 10 to 50 leaves 10 to 19 and 31 to 50. A
        // segment shrunk to one point counts as horizontal and disappears when the box covers it.
        const bool horizontal = s.y1 == s.y2;
        if (horizontal) {
            if (s.x1 < inside.x1)
                keep({s.x1, s.y1, int16_t(inside.x1 - 1), s.y2});
            if (inside.x2 < s.x2)
                keep({int16_t(inside.x2 + 1), s.y1, s.x2, s.y2});
        } else {
            if (s.y1 < inside.y1)
                keep({s.x1, s.y1, s.x2, int16_t(inside.y1 - 1)});
            if (inside.y2 < s.y2)
                keep({s.x1, int16_t(inside.y2 + 1), s.x2, s.y2});
        }
    }
    std::copy_n(out.begin(), n, segments);
    return n;
}

// Picks a point for a unit whose type cannot stand where it is. In a walkable region it tries a
// random step roughly toward the centre; in an unwalkable one it heads for the nearest walkable
// neighbour, or failing that a random unwalkable one. Returning the current position means no
// escape was found.
TPOINT16 EscapeFromTerrain(CUnit* unit) {
    const TPOINT16 pos = Position(unit);
    const uint16_t r = RegionAt(pos.y, pos.x);
    const TREGION& region = PathingData->regions[r];
    if (region.kind != kRegionUnwalkable) {
        int32_t cx = 0, cy = 0;
        RegionCenter(r, cx, cy);
        const uint8_t d0 = DirectionTo(pos.x, pos.y, cx, cy);
        // Turns the heading by -32 to 32 direction units in steps of 16; the uint8_t cast below
        // wraps it round the circle.
        const int32_t j = int32_t(RandomInRange(0, 4)) - 2;
        const int32_t k = RandomInRange(2, 4);
        int32_t distance = k * 2048;
        // In 1/256 pixel, like distance, and one less than the full way so the step stops short of
        // the centre. At k = 3 the step is 6144, or 24 pixels; with the centre 10 pixels off it is
        // cut to 2559. At the centre itself this is -1, hence the max with 0 below.
        const int32_t toCentre = ApproxDistance(pos.x, cx, pos.y, cy) * 256 - 1;
        distance = std::min(distance, toCentre);
        const TPOINT16 p = Along(pos, uint8_t(d0 + 16 * j), std::max(distance, 0), 16);
        return SameGroup(pos, p) ? p : pos;
    }
    const uint16_t* list = nullptr;
    const uint32_t walkable = GetRegionNeighbours(r, list);
    if (walkable > 0) {
        uint16_t nearest = list[0];
        int32_t best = 0x7FFFFFFF;
        for (uint32_t i = 0; i < walkable; ++i) {
            int32_t cx = 0, cy = 0;
            RegionCenter(list[i], cx, cy);
            const int32_t d = ApproxDistance(pos.x, cx, pos.y, cy);
            if (d < best) {
                best = d;
                nearest = list[i];
            }
        }
        const TREGION& n = PathingData->regions[nearest];
        // Within about 32 pixels of the region's bounding box the unit goes for a tile of it; from
        // farther off it takes a 64 pixel step toward the centre.
        if (pos.x + 32 >= n.left && pos.x - 32 < n.right && pos.y + 32 >= n.top && pos.y - 32 < n.bottom)
            return TowardNearTile(unit, nearest);
        int32_t cx = 0, cy = 0;
        RegionCenter(nearest, cx, cy);
        return Along(pos, DirectionTo(pos.x, pos.y, cx, cy), 64, 8);
    }
    // Only unwalkable neighbours: one of them at random, never the edge
    // region nor an emptied record; with none of those the unit stays.
    const uint32_t choices = uint32_t(region.neighbourCount) - region.edgeNeighbourCount;
    // Has to come before the draw: choices - 1 would wrap to a huge unsigned value.
    if (choices == 0)
        return pos;
    const uint16_t pick = list[RandomInRange(0, choices - 1)];
    if (pick == kRegionNone || PathingData->regions[pick].group == kEdgeRegionGroup)
        return pos;
    int32_t cx = 0, cy = 0;
    RegionCenter(pick, cx, cy);
    const int32_t d = std::min(64, ApproxDistance(pos.x, cx, pos.y, cy));
    return Along(pos, DirectionTo(pos.x, pos.y, cx, cy), d, 8);
}

// Tries three things in turn: the nearest point on the blocker's outline, a random step near the
// current heading, then a step toward the move target or a random offset. Returns the current
// position when all fail.
TPOINT16 EscapeFromUnit(CUnit* unit, const CUnit* blocker) {
    const TPOINT16 pos = Position(unit);
    bool outlineRan = false;
    // Tests the blocker alone, despite the name. In this case the outline search is skipped, and
    // most draws leave the unit where it is; the rest go on to the random steps.
    const bool bothStuck = (blocker->statusFlags & kMovingStatus) && IsAtMoveTarget(blocker) &&
                           (blocker->movementState == 12 || blocker->movementState == 13);
    if (bothStuck) {
        if (int32_t(GameRandom(kRandomUnstick)) < kRandomHalf)
            return pos;
    } else {
        outlineRan = true;
        TPOINT16 p;
        if (OutlinePoint(unit, blocker, p))
            return p;
    }
    const int32_t a = RandomInRange(0, 6);
    const int32_t f = StepDistance(blocker, outlineRan);
    // Up to 48 direction units either side of the heading, wrapping: heading 240 with a = 5 gives
    // 272, which becomes 16.
    const TPOINT16 first = Along(pos, uint8_t(unit->movementDirection + 16 * (a - 3)), f, 8);
    if (StandsFree(unit, first) && SameGroup(pos, first))
        return first;
    TPOINT16 second;
    const TPOINT16 target{unit->moveTargetX, unit->moveTargetY};
    // Farther than 32 pixels from the target, most draws aim at it, give or take 16 direction
    // units. Otherwise each axis shifts by -32 to 32 pixels in steps of 16, which can also come to
    // no shift at all.
    if (ApproxDistance(pos.x, target.x, pos.y, target.y) > 32 &&
        int32_t(GameRandom(kRandomUnstick)) < kRandomHalf) {
        const uint8_t u = DirectionTo(pos.x, pos.y, target.x, target.y);
        const int32_t k = RandomInRange(0, 2);
        second = Along(pos, uint8_t(u + 16 * (k - 1)), f, 8);
    } else {
        const int32_t e = RandomInRange(0, 4);
        const int32_t g = RandomInRange(0, 4);
        second = InsideMap(pos.x + 16 * (e - 2), pos.y + 16 * (g - 2));
    }
    const SpotBlocker there = FindSpotBlocker(unit, second);
    // Looser than the test on the first step: another unit may stand at the point if the outline
    // was tried or that unit has kMovingStatus. The unit can therefore still overlap something
    // after this move.
    if (!there.refused && SameGroup(pos, second) &&
        (!there.unit || outlineRan || (there.unit->statusFlags & kMovingStatus)))
        return second;
    return pos;
}

TPOINT16 ResolveUnitBlock(CUnit* unit) {
    const TPOINT16 pos = Position(unit);
    if (!CanUnitTypeStandAt(pos.x, unit->unitType, pos.y))
        return EscapeFromTerrain(unit);
    const SpotBlocker b = FindSpotBlocker(unit, pos);
    // Also reached when the spot is refused without a unit being named: there is nothing to step
    // away from, so UnstickUnit marks the unit for another try.
    if (!b.unit)
        return pos;
    // The result is ignored, so only the call's effects on the unit can matter. It runs ahead of
    // EscapeFromUnit, where OutlinePoint reads contourBounds.
    MoveCrossesContour(unit, 0, 0);
    return EscapeFromUnit(unit, b.unit);
}

// Returns true only when the unit has been sent to a new point. A held unit, or one with no
// escape, gets kUnstickWanted and false; a unit that stands free or does not use ground pathing
// gets false with nothing changed.
bool UnstickUnit(CUnit* unit) {
    if (!(unit->statusFlags & kUnitGroundPathing))
        return false;
    const TPOINT16 pos = Position(unit);
    if (StandsFree(unit, pos))
        return false;
    if ((unit->statusFlags & kHeld) || (unit->movementFlags & kNoAnimations)) {
        unit->statusFlags |= kUnstickWanted;
        return false;
    }
    const TPOINT16 r = ResolveUnitBlock(unit);
    // InsideMap limits only the point itself, while this clamp takes the unit type into account
    // and may bring the point back to where the unit stands, so the comparison has to follow it.
    const MapPoint p = ClampUnitPosition(unit->unitType, {r.x, r.y});
    if (p.x == pos.x && p.y == pos.y) {
        unit->statusFlags |= kUnstickWanted;
        return false;
    }
    // Dropped before the new target is set, so no old route is left to be marked for rebuilding or
    // reused by SetDirectPath.
    FreeUnitPath(unit);
    // A unit already at its target, or gliding to a halt, gets the escape point as its new target,
    // or it would head back to the blocked spot. Any other unit keeps its target and only detours.
    const bool atTarget = pos.x == unit->moveTargetX && pos.y == unit->moveTargetY;
    if (atTarget || (unit->movementFlags & kFlingyGlidingToHalt))
        CallSetMoveTarget(unit, int16_t(p.x), int16_t(p.y));
    else
        SetNextWaypoint(unit, int16_t(p.x), int16_t(p.y));
    SetDirectPath(unit, int16_t(p.x), int16_t(p.y), int16_t(p.x), int16_t(p.y));
    // Clipping against an all-zero box leaves OutlinePoint at most the map's corner point, so the
    // bounds must be filled again before it next runs.
    unit->contourBounds = {0, 0, 0, 0};
    return true;
}

void InstallUnsticking() {
    // Entries other than unstickUnit are passed on with their default values, not copied from the
    // table in force.
    MovementHooks hooks;
    hooks.unstickUnit = UnstickUnit;
    SetMovementHooks(hooks);
}
