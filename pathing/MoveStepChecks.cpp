// Step checks over unit records, type extents, contours and the unit finder.
#include "pathing/MoveStepChecks.h"

#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/MovementState.h"
#include "pathing/ObstacleView.h"
#include "pathing/PathData.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

// Answers whether the step waiting in PendingStep can be taken, and finds a direction when it
// can't. A caller fills PendingStep first; the checks then compare it with the sprite position,
// using contours for ground units and the map edge for the rest, and search the unit finder for
// blockers. When a step is refused, the later functions work out from unit boxes and direction
// quarters where the obstacle lies and which way leads past it. Directions run 0 to 255 clockwise
// with 0 north, 64 east, 128 south and 192 west.
constexpr int32_t kContourBoxReach = 128;

bool Inside(const std::array<int16_t, 4>& box, int32_t x, int32_t y) {
    return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
}

bool SpriteHidden(const CUnit* unit) {
    return (SpriteFlags(unit->sprite) & kSpriteHidden) != 0;
}

// Extents are distances from the centre, and the far edges must stay strictly below the map size.
// With a right extent of 10 on a map 1024 wide, x = 1013 passes (1023 < 1024) and 1014 fails.
bool TypeBoxInsideMap(const CUnit* unit, int32_t x, int32_t y) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    return x >= e.left && y >= e.up && x + e.right < int32_t(MapPixelWidth) &&
           y + e.down < int32_t(MapPixelHeight);
}

struct Edges {
    int32_t left, top, right, bottom;
};
Edges TypeBoxEdges(const CUnit* unit) {
    const UnitBox b = GetUnitBox(unit);
    return {b.left, b.top, b.right, b.bottom};
}

int32_t Abs(int32_t v) {
    return v < 0 ? -v : v;
}

} // namespace

bool MoveCrossesContour(CUnit* unit, int32_t dx, int32_t dy) {
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    const int32_t px = x + dx, py = y + dy;
    // The box cached by an earlier call answers first, so short steps in open ground cost no
    // contour search.
    if (Inside(unit->contourBounds, px, py))
        return false;
    TCONTOURS* contours = PathingData ? PathingData->contours : nullptr;
    if (!contours)
        return false;
    TRECT16 box{int16_t(x - kContourBoxReach), int16_t(y - kContourBoxReach), int16_t(x + kContourBoxReach),
                int16_t(y + kContourBoxReach)};
    // The probe type is set before both contour queries below, because contours depend on the size
    // of the unit type.
    SetProbeUnitType(*contours, unit->unitType);
    ContourFreeBox(*contours, x, y, box);
    unit->contourBounds = {box.left, box.top, box.right, box.bottom};
    // A point outside the fresh box is not yet known to be blocked; the exact move test below
    // decides it.
    if (Inside(unit->contourBounds, px, py))
        return false;
    return ContourMoveClear(y, *contours, x, px, py) == 0;
}

bool StepHitsTerrain(CUnit* unit) {
    if (unit->statusFlags & kUnitGroundPathing)
        return MoveCrossesContour(unit, PendingStep.nextX - SpriteX(*unit),
                                  PendingStep.nextY - SpriteY(*unit));
    return !TypeBoxInsideMap(unit, PendingStep.nextX, PendingStep.nextY);
}

CUnit* FindStepBlocker(CUnit* unit) {
    int32_t dx = PendingStep.nextX - SpriteX(*unit), dy = PendingStep.nextY - SpriteY(*unit);
    // A hidden unit is tested where it stands, whatever its pending step says.
    if (SpriteHidden(unit))
        dx = dy = 0;
    // The flag comparison demands ground pathing set and pass-through clear in one test.
    // IsBlockingUnit runs just for candidates that pass it.
    return FindFirstUnitInMovePath(dx, unit, dy, [](const CUnit* mover, const CUnit* other) {
        // The flag tests are joined without branches before the one call:
        // all of them are plain reads, and the blocking test reads only.
        const bool candidate =
            (other->pathingFlags & 0x01) & (other != mover) &
            ((other->statusFlags & (kUnitPassThrough | kUnitGroundPathing)) == kUnitGroundPathing);
        return candidate && IsBlockingUnit(mover, other);
    });
}

CUnit* FindGroundStepBlocker(CUnit* unit) {
    return (unit->statusFlags & kUnitGroundPathing) ? FindStepBlocker(unit) : nullptr;
}

bool CollidesWith(const CUnit* a, const CUnit* b) {
    if ((a->pathingFlags & 0x01) == 0 || (a->statusFlags & kUnitPassThrough))
        return false;
    if (!b)
        return true;
    if (b == a)
        return false;
    // Here b is the mover and a the obstacle, the same argument order as in FindStepBlocker.
    return IsBlockingUnit(b, a) != 0;
}

bool BlockerHeadsTowardUnit(const CUnit* unit, const CUnit* blocker) {
    const uint8_t e = DirectionTo(SpriteX(*unit), SpriteY(*unit), SpriteX(*blocker), SpriteY(*blocker));
    const uint8_t d = blocker->movementDirection;
    // The heading is rounded to the nearest quarter, with 224 to 255 wrapping to 0. For a blocker
    // due east (e = 64) that moves at 200, q is 192 and the difference 128, so it comes closer; at
    // 10, q is 0 and the difference 64, which does not count.
    const uint8_t q = d < 32 ? 0 : d < 96 ? 64 : d < 160 ? 128 : d < 224 ? 192 : 0;
    return DirectionDifference(q, e) > 64;
}

uint32_t SideOfBlocker(const CUnit* a, const CUnit* b) {
    const Edges ea = TypeBoxEdges(a), eb = TypeBoxEdges(b);
    // For separate boxes the horizontal gap is tested first, so a box lying diagonally counts as
    // west or east.
    if (ea.right < eb.left)
        return 3;
    if (eb.right < ea.left)
        return 1;
    if (ea.bottom < eb.top)
        return 0;
    if (eb.bottom < ea.top)
        return 2;
    // Overlapping boxes are judged by the shallowest overlap. With gW = 2, gE = 40, gN = 10 and gS
    // = 30, the start is south at 30, west replaces it at 2, and north at 10 is not smaller, so
    // the result is 3. A tie between gS and the horizontal overlap goes to the horizontal side.
    const int32_t gW = Abs(ea.right - eb.left), gE = Abs(ea.left - eb.right);
    const int32_t gN = Abs(ea.bottom - eb.top), gS = Abs(ea.top - eb.bottom);
    uint32_t side = 2;
    int32_t distance = gS;
    const int32_t across = std::min(gW, gE);
    if (gS >= across) {
        side = gW < gE ? 3 : 1;
        distance = across;
    }
    return gN < distance ? 0 : side;
}

uint8_t WallSlideDirection(CUnit* unit) {
    // Rows are the side of the wall, columns the quarter of the velocity direction. A wall to the
    // north with a heading of 0 to 63 gives 64 (east), with 192 to 255 gives 192 (west); headings
    // that lead away from the wall give 255.
    static constexpr uint8_t kSlide[4][4] = {
        {64, 255, 255, 192},
        {0, 128, 255, 255},
        {255, 64, 192, 255},
        {255, 255, 128, 0},
    };
    const int32_t dx = PendingStep.nextX - SpriteX(*unit), dy = PendingStep.nextY - SpriteY(*unit);
    uint32_t side;
    // The horizontal part is tried alone: if it crosses nothing, the vertical part must have hit
    // the wall.
    if (dx == 0 || (dy != 0 && !MoveCrossesContour(unit, dx, 0)))
        side = dy < 0 ? 0 : 2;
    else
        side = dx < 0 ? 3 : 1;
    return kSlide[side][unit->velocityDirection / 64];
}

int32_t SideStepDirection(const CUnit* blocker, CUnit* unit) {
    if (SpriteHidden(blocker))
        return -1;
    const uint8_t w = DirectionTo(SpriteX(*unit), SpriteY(*unit), unit->nextWaypointX, unit->nextWaypointY);
    // A unit still turned 80 or more away from its waypoint gets no side-step.
    if (DirectionDifference(w, unit->velocityDirection) >= 80)
        return -1;
    const FinderBox b = FinderBoxOf(blocker);
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    // These are the centre positions that put the unit's box one pixel clear of the blocker. With
    // b.left = 100 and a right extent of 10, xL is 89 and the unit ends at pixel 99.
    const int32_t xL = b.left - e.right - 1, xR = b.right + e.left + 1;
    const int32_t yT = b.top - e.down - 1, yB = b.bottom + e.up + 1;
    const uint32_t q = w / 64;
    int32_t x = 0, y = 0, preferred = -1;
    // The side is that of the blocker as seen from the unit, so for a blocker to the north the
    // unit lines up along its lower edge (yB). The waypoint's quarter then picks the end to go
    // round; a quarter that points away from the blocker leaves -1.
    switch (SideOfBlocker(blocker, unit)) {
        case 0:
            y = yB;
            preferred = q == 0 ? 64 : q == 3 ? 192 : -1;
            break;
        case 2:
            y = yT;
            preferred = q == 1 ? 64 : q == 2 ? 192 : -1;
            break;
        case 1:
            x = xL;
            preferred = q == 0 ? 0 : q == 1 ? 128 : -1;
            break;
        default:
            x = xR;
            preferred = q == 3 ? 0 : q == 2 ? 128 : -1;
            break;
    }
    if (preferred < 0)
        return -1;
    struct Try {
        int32_t x, y, direction;
    };
    // The end nearer the waypoint's direction is tried first, then the opposite one.
    Try first{}, second{};
    switch (preferred) {
        case 0:
            first = {x, yT, 0};
            second = {x, yB, 128};
            break;
        case 64:
            first = {xR, y, 64};
            second = {xL, y, 192};
            break;
        case 128:
            first = {x, yB, 128};
            second = {x, yT, 0};
            break;
        default:
            first = {xL, y, 192};
            second = {xR, y, 64};
            break;
    }
    for (const Try& t : {first, second}) {
        const TPOINT16 point{int16_t(t.x), int16_t(t.y)};
        const SpotBlocker spot = FindSpotBlocker(unit, point);
        if (!spot.unit && !spot.refused)
            return t.direction;
    }
    return -1;
}

bool StepUnstickMove(CUnit* unit) {
    if (!IsPathWaypointCurrent(unit))
        return true;
    ComputeMovementStep(*unit);
    // Just the map edge is tested here, not contours or units, so that a unit already overlapping
    // something can get out.
    if (TypeBoxInsideMap(unit, PendingStep.nextX, PendingStep.nextY)) {
        ApplyMovementStep(unit);
        return false;
    }
    if (IsFacingMovementWaypoint(*unit))
        return true;
    // The step is computed for its turn and not applied: the unit rotates on the spot until it
    // faces the waypoint.
    ComputeMovementStep(*unit);
    ApplyVelocityFacing(*unit);
    return false;
}
