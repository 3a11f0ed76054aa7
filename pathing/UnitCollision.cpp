// Collision and blocking tests between units and of units against the map.
#include "pathing/UnitCollision.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/ObstacleView.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <initializer_list>

// Decides whether a unit or box can occupy a spot, and forecasts how a unit will move. Spot tests
// go from the map bounds to the walkability of the centre and then to the contours, whose probe
// box has to be set just before the question. Tests against other units filter lists from the unit
// finder through one blocking rule, BlocksMover. The speed measurement and the forecast run
// animation frames through the replaceable hooks in gScratch and fall back or give up when these
// are absent.
CUnit* PathBlockerUnit = nullptr;
uint8_t ObstaclesIncludeMoving = 0;

namespace {

constexpr uint8_t kPathingGround = 0x01;
constexpr uint16_t kLarvaType = 35;
constexpr uint8_t kGatherOrder = 82;
constexpr uint8_t kReturnGatherOrder = 84;
constexpr uint8_t kRestoreCollisionOrder = 151;
constexpr uint8_t kWalkAnimation = 11;
constexpr uint32_t kMeasuredFrames = 32;

// Any hook may be null, so each use checks it first.
ScratchScriptHooks gScratch;

bool IsGroundLevel(const CUnit* unit) {
    return unit->pathingFlags & kPathingGround;
}

bool IsGroundedBuilding(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

bool IsPassThrough(const CUnit* unit) {
    return unit->statusFlags & kUnitPassThrough;
}

bool InsideMap(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(MapPixelWidth) && y < int32_t(MapPixelHeight);
}

bool BoxInsideMap(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return left >= 0 && top >= 0 && right < int32_t(MapPixelWidth) && bottom < int32_t(MapPixelHeight);
}

// The map's contour header, or null before the pathing block exists.
TCONTOURS* MapContours() {
    return PathingData ? PathingData->contours : nullptr;
}

// The answer is for the probe box last set on the header, so callers set it first. Without a
// header there is nothing to hit and the spot counts as clear.
uint32_t ClearOfContours(TCONTOURS* header, int32_t x, int32_t y) {
    return header ? BoxClearOfContours(*header, x, y) : 1;
}

// Rewrites an open list in place with the units that pass, at most `limit`.
template <typename Keep>
uint32_t FilterList(CUnit** list, uint32_t limit, Keep keep) {
    // The write position never passes the read position, so no unread entry is lost. Entries after
    // the limit are cut off by the closing null, and a limit of 0 empties the list. The list
    // itself must not be null.
    uint32_t kept = 0;
    CUnit** out = list;
    for (CUnit** in = list; *in && kept < limit; ++in) {
        if (keep(*in)) {
            *out++ = *in;
            ++kept;
        }
    }
    *out = nullptr;
    return kept;
}

// Edges are inclusive: a right edge of 10 overlaps a left edge of 10, but not one of 11.
bool BoxesOverlap(const FinderBox& a, const UnitBox& b) {
    return a.right >= b.left && b.right >= a.left && a.bottom >= b.top && b.bottom >= a.top;
}

// The extents leave out the centre pixel, hence the + 1: 8 to the left and 7 to the right make 16
// pixels.
int32_t TypeBoxArea(uint16_t type) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    return (e.left + e.right + 1) * (e.up + e.down + 1);
}

// The quarter is rounded down before it is taken off, so a slowed 10 becomes 8, and distances
// below 4 are not slowed.
uint32_t ModifiedFrameDistance(uint32_t d, int32_t modifier) {
    if (modifier > 0)
        return d * 2;
    if (modifier < 0)
        return d - d / 4;
    return d;
}

bool IsGatherQueueOrder(uint8_t order) {
    for (const uint8_t o : {79, 81, 82, 83, 85, 86, 87, 88, 89}) {
        if (order == o)
            return true;
    }
    return false;
}

uint8_t HeadOrder(const CUnit* unit) {
    return Services().headOrder ? Services().headOrder(unit) : kNoOrder;
}

// The direction from the sprite to the next waypoint as the forecast takes it.
uint8_t ForecastDirection(const CUnit* unit) {
    const int32_t dx = unit->nextWaypointX - SpriteX(*unit);
    const int32_t dy = unit->nextWaypointY - SpriteY(*unit);
    // Keeps the division below from dividing by zero. A unit already on its waypoint gets
    // direction 0, up.
    if (dx == 0)
        return dy > 0 ? 128 : 0;
    const int32_t t = ArctanLookup(int64_t(dy) * 256 / dx);
    // The arctangent covers half a turn, and the sign of dx picks the other half: on level ground
    // 64 is right and 192 is left.
    return uint8_t(t + (dx < 0 ? 192 : 64));
}

int32_t ClampedTurn(uint8_t from, uint8_t to, int32_t rate) {
    // The signed byte gives the shorter way round: from 250 to 4 is +10, not -246. The rate must
    // not be negative, or the clamp bounds would cross.
    const int32_t diff = int8_t(uint8_t(to - from));
    return std::clamp(diff, -rate, rate);
}

struct Velocity {
    int32_t x = 0;
    int32_t y = 0;
};

Velocity VelocityOf(int32_t speed, uint8_t direction) {
    const DirectionVector& v = DirectionVectors[direction];
    // The product is widened to 64 bits so that a high speed cannot overflow it. The shift rounds
    // down, so small negative products give -1 and not 0.
    return {int32_t((int64_t(speed) * v.x) >> 8), int32_t((int64_t(speed) * v.y) >> 8)};
}

} // namespace

// Note the order: y comes first. A nonzero result means walkable, and on partly walkable tiles it
// is the flag bit itself, not necessarily 1.
uint32_t IsWalkableAt(int32_t y, int32_t x) {
    if (!InsideMap(x, y))
        return 0;
    const uint32_t index = MapTileIndex(uint32_t(x / 32), uint32_t(y / 32));
    const uint32_t t = TileFlags[index];
    if (t & kTileSharedCreep)
        return 1;
    if (!(t & kTilePartlyWalkable))
        return (t & kTileWalkable) ? 1 : 0;
    // The displayed megatile may be read here: creep never grows onto a
    // partly walkable tile (growth and placement skip 0x20000000) and a creep
    // change leaves that bit alone, so a partly walkable tile's id never
    // changes after the terrain section and its displayed megatile is the one
    // of its id on every machine. A creep tile has 0x400000 and was answered
    // above.
    const uint32_t mega = MegaTileMap[index] & 0x7FFF;
    // An id past the end of the loaded table counts as not walkable instead of being read out of
    // bounds.
    if (mega >= MiniTileFlags.size())
        return 0;
    // A tile has 4 x 4 minitiles of 8 pixels, row by row: pixel (45, 70) lies in tile (1, 2),
    // minitile row 0, column 1, so index 1.
    const uint32_t mini = ((uint32_t(y) / 8) % 4) * 4 + (uint32_t(x) / 8) % 4;
    return MiniTileFlags[mega].flags[mini] & kMiniTileWalkable;
}

uint32_t CanUnitTypeStandAt(int32_t x, uint16_t type, int32_t y) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    // Only the centre is tested for walkability; the rest of the box is left to the contours.
    // Before these exist, bounds and centre alone decide.
    if (!BoxInsideMap(x - e.left, y - e.up, x + e.right, y + e.down) || !IsWalkableAt(y, x))
        return 0;
    TCONTOURS* header = MapContours();
    if (header)
        SetProbeUnitType(*header, type);
    return ClearOfContours(header, x, y);
}

uint32_t BoxFitsAt(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t left = x - width / 2;
    const int32_t top = y - height / 2;
    // left + width is one past the last pixel, so a box reaching the map's last column or row is
    // refused as well.
    if (left < 0 || left + width >= int32_t(MapPixelWidth) || top < 0 ||
        top + height >= int32_t(MapPixelHeight))
        return 0;
    if (!IsWalkableAt(y, x))
        return 0;
    TCONTOURS* header = MapContours();
    // Both formulas come to (width - 1) / 2, so the probe is symmetrical about the point: 32 gives
    // 15 on either side, 33 gives 16.
    if (header)
        SetProbeBox(*header, width - width / 2 - 1, height - height / 2 - 1, (width - 1) / 2,
                    (height - 1) / 2);
    return ClearOfContours(header, x, y);
}

// The unit is taken to stand at (x, y), the type at (px, py). The unit's box is widened by the
// type's opposite extents, which leaves a point test: with x = 100, u.left = 8 and t.right = 7, px
// = 85 overlaps and 84 does not.
uint32_t TypeBoxesOverlap(const CUnit* unit, int32_t y, int32_t x, uint16_t type, int32_t px, int32_t py) {
    const UnitExtents u = UnitTypeExtentsOf(unit->unitType);
    const UnitExtents t = UnitTypeExtentsOf(type);
    return x - u.left - t.right <= px && px <= x + t.left + u.right && y - u.up - t.down <= py &&
           py <= y + t.up + u.down;
}

uint32_t UnitOverlapsTypeBox(const CUnit* unit, uint16_t type, int32_t x, int32_t y) {
    return TypeBoxesOverlap(unit, SpriteY(*unit), SpriteX(*unit), type, x, y);
}

// The four lines are where the mover's centre lies when its box is flush with the target's without
// overlapping it. With the target at x = 100, t.left = 16 and m.right = 7, left is 76: the mover
// ends at 83 and the target begins at 84. Corner positions count; points further in or out do not.
uint32_t IsContactPosition(const CUnit* target, const CUnit* mover, const TPOINT16& point) {
    const UnitExtents t = UnitTypeExtentsOf(target->unitType);
    const UnitExtents m = UnitTypeExtentsOf(mover->unitType);
    const int32_t tx = SpriteX(*target);
    const int32_t ty = SpriteY(*target);
    const int32_t left = tx - t.left - m.right - 1;
    const int32_t right = tx + t.right + m.left + 1;
    const int32_t top = ty - t.up - m.down - 1;
    const int32_t bottom = ty + t.down + m.up + 1;
    const int32_t x = point.x;
    const int32_t y = point.y;
    if ((x == left || x == right) && top <= y && y <= bottom)
        return 1;
    return (y == top || y == bottom) && left <= x && x <= right ? 1 : 0;
}

namespace {

// The blocking rule, inline in the path search's question as well: the
// search asks it of every standing unit near the points it expands.
[[gnu::always_inline]] inline bool BlocksMover(const CUnit* mover, const CUnit* other) {
    if ((other->statusFlags & kUnitPassableToOthers) && IsEnemyUnit(other, mover))
        return false;
    // This test comes before the one on the other unit, so a larva passes other larvae too and is
    // stopped by grounded buildings alone.
    if (mover->unitType == kLarvaType)
        return IsGroundedBuilding(other);
    if (other->unitType == kLarvaType)
        return false;
    // A mover without the gatherer flag is blocked by whatever is left at this point; a grounded
    // building blocks one with the flag as well.
    if (!(mover->statusFlags & kUnitPassableToGatherers) || IsGroundedBuilding(other))
        return true;
    // A flagged mover passes through other units, except a flagged one on order 82, and even that
    // one while the mover is on order 84.
    if ((other->statusFlags & kUnitPassableToGatherers) && mover->orderId != kReturnGatherOrder)
        return other->orderId == kGatherOrder;
    return false;
}

} // namespace

uint32_t IsBlockingUnit(const CUnit* mover, const CUnit* other) {
    return BlocksMover(mover, other) ? 1 : 0;
}

uint32_t IsStandingPathObstacle(const CUnit* unit, const CUnit* mover) {
    // Motion is not tested here. Without a mover the answer holds for anyone; with one, the mover
    // itself is left out and the blocking rule applies.
    if ((unit->unitType >= 205 && unit->unitType <= 208) || !IsGroundLevel(unit) || IsPassThrough(unit))
        return 0;
    if (!mover)
        return 1;
    return unit != mover && BlocksMover(mover, unit) ? 1 : 0;
}

// The mover must not be null. When the finder gives no list, the result is null and count is 0;
// otherwise the list is cut to maxCount entries and count tells how many were kept.
CUnit** ListMovingObstacles(int32_t margin, const CUnit* mover, uint32_t maxCount, uint32_t& count) {
    count = 0;
    CUnit** list = FindUnitsNearUnit(mover, margin, margin);
    if (!list)
        return nullptr;
    count = FilterList(list, maxCount, [mover](const CUnit* unit) {
        return !IsAtMoveTarget(unit) && (unit->statusFlags & kUnitGroundPathing) && IsGroundLevel(unit) &&
               !IsPassThrough(unit) && unit != mover && IsBlockingUnit(mover, unit);
    });
    return list;
}

uint32_t BlockingUnitInBox(const CUnit* unit, const TBLOCKBOX& box) {
    if (!IsGroundLevel(unit) || IsPassThrough(unit) || unit == box.mover || !IsBlockingUnit(box.mover, unit))
        return 0;
    return BoxesOverlap(FinderBoxOf(unit), UnitBox{box.left, box.top, box.right, box.bottom}) ? 1 : 0;
}

CUnit** ListPathObstaclesInRect(const TRECT16& rect, const CUnit* mover) {
    CUnit** list = FindUnitsInRect(rect);
    if (!list)
        return nullptr;
    // The setting is global, so it is put back after the filter; otherwise later obstacle
    // questions would see the value meant for this list.
    const uint8_t saved = ObstaclesIncludeMoving;
    ObstaclesIncludeMoving = 1;
    FilterList(list, kFinderResultSlots,
               [mover](const CUnit* unit) { return IsPathObstacle(unit, mover) != 0; });
    ObstaclesIncludeMoving = saved;
    return list;
}

// Three outcomes: a unit with false when a unit blocks, null with true when the map does, null
// with false when the spot is free. A list that cannot be opened is reported like a map block, so
// the spot is not taken for free.
SpotBlocker FindSpotBlocker(const CUnit* unit, const TPOINT16& point) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    if (!BoxInsideMap(point.x - e.left, point.y - e.up, point.x + e.right, point.y + e.down))
        return {nullptr, true};
    const UnitBox b = GetUnitTypeBoxAt(unit, point.x, point.y);
    const TBLOCKBOX box{int16_t(b.left), int16_t(b.top), int16_t(b.right), int16_t(b.bottom), unit};
    const TRECT16 rect{box.left, box.top, box.right, box.bottom};
    CUnit* largest = nullptr;
    {
        const FinderList list(FindUnitsInRectByEdges(rect));
        if (!list.Opened())
            return {nullptr, true};
        // Starts below any area, so the first blocker is taken. On equal areas the one listed
        // first stays.
        int32_t largestArea = -1;
        for (CUnit* o : list) {
            if (!BlockingUnitInBox(o, box))
                continue;
            const int32_t area = TypeBoxArea(o->unitType);
            if (area > largestArea) {
                largest = o;
                largestArea = area;
            }
        }
    }
    // Units take precedence: when one blocks, the terrain is not looked at.
    if (largest)
        return {largest, false};
    return {nullptr, CanUnitTypeStandAt(point.x, unit->unitType, point.y) == 0};
}

void MarkUnitCollisions(CUnit* unit) {
    const UnitBox b = GetUnitBox(unit);
    const TRECT16 rect{int16_t(b.left), int16_t(b.top), int16_t(b.right), int16_t(b.bottom)};
    const FinderList list(FindUnitsInRectByEdges(rect));
    for (CUnit* o : list) {
        // Against a grounded building it is the unit that gets the mark; otherwise the other one
        // does, once its box is found to overlap.
        if (IsGroundedBuilding(o)) {
            unit->statusFlags |= kUnitCollides;
            continue;
        }
        // Airborne units are skipped, and so are those with the gatherer flag, unless the unit
        // being placed is a grounded building.
        if ((o->statusFlags & kUnitAirborne) ||
            ((o->statusFlags & kUnitPassableToGatherers) && !IsGroundedBuilding(unit)))
            continue;
        if (BoxesOverlap(FinderBoxOf(o), b))
            o->statusFlags |= kUnitCollides;
    }
}

void RestoreUnitCollision(CUnit* unit) {
    const UnitServices& s = Services();
    // With a gathering order next in the queue, the unit stays passable for now: the restore order
    // goes in front of it, so that the question comes up again later. A dying unit gets no such
    // order.
    if (IsGatherQueueOrder(HeadOrder(unit))) {
        if (unit->orderId != kOrderDie) {
            while (HeadOrder(unit) == kRestoreCollisionOrder && s.removeHeadOrder)
                s.removeHeadOrder(unit);
            CallService(&UnitServices::insertOrderAtHead, unit, kRestoreCollisionOrder);
        }
        CallService(&UnitServices::finishOrder, unit);
        return;
    }
    // From here the unit is solid again, so the overlaps it already has must be marked.
    unit->statusFlags &= ~(kUnitPassThrough | kUnitPassableToGatherers);
    MarkUnitCollisions(unit);
    // An empty queue gets the type's idle order before the current order is finished, so that
    // there is one to go on to.
    if (HeadOrder(unit) == kNoOrder && s.queueOrder)
        s.queueOrder(unit, UnitTypeIdleOrder[unit->unitType]);
    if (const auto freePath = UnitPoolHooksInUse().freeUnitPath)
        freePath(unit);
    unit->movementState = 0;
    RefreshUnitGroundLevel(unit);
    CallService(&UnitServices::finishOrder, unit);
}

ScratchScriptHooks SetScratchScriptHooks(const ScratchScriptHooks& hooks) {
    return KReplaceHooks(gScratch, hooks);
}

uint32_t BeginScratchAnimation(uint8_t animation) {
    return gScratch.beginAnimation ? gScratch.beginAnimation(animation) : 0;
}

// A return of 0 leaves topSpeed as it was. The unit's state has to be loaded before the animation
// is begun and its frames are run.
uint32_t ComputeAnimatedSpeed(CUnit* unit) {
    if (unit->movementControl != kFlingyControlScript)
        return 0;
    if (!gScratch.loadPrimaryState || !gScratch.runFrame || !gScratch.loadPrimaryState(unit))
        return 0;
    if (!BeginScratchAnimation(kWalkAnimation))
        return 0;
    // The frames report their distance unmodified; the unit's modifiers are
    // applied here once.
    const int32_t modifier = SpeedModifier(unit);
    uint32_t sum = 0;
    for (uint32_t frame = 0; frame < kMeasuredFrames; ++frame)
        sum += ModifiedFrameDistance(gScratch.runFrame(unit), modifier);
    // An average rounded down: 32 frames of 10 give 10 unmodified, 20 when sped up and 8 when
    // slowed.
    unit->topSpeed = int32_t(sum / kMeasuredFrames);
    return 1;
}

uint32_t PredictUnitPositions(CUnit* unit, uint32_t count, uint32_t framesPerStep, PredictedPoint* points) {
    KAVEL_ASSERT(points || count == 0);
    // Taken once, so the forecast keeps to this direction and does not stop at the waypoint.
    const uint8_t target = ForecastDirection(unit);
    uint8_t current = unit->movementDirection;
    const int32_t rate = GetUnitTurnRate(unit);
    const int32_t acceleration = GetUnitAcceleration(unit);
    int32_t x = unit->exactX;
    int32_t y = unit->exactY;
    int32_t speed = unit->currentSpeed;
    const int32_t limit = unit->topSpeed;
    Velocity velocity = VelocityOf(speed, current);
    const bool scripted = unit->movementControl == kFlingyControlScript && gScratch.loadPrimaryState &&
                          gScratch.runFrame && gScratch.loadPrimaryState(unit);
    // A unit not yet walking is forecast from the first frame of the walk; one already walking
    // starts with its current speed.
    if (scripted && (!gScratch.animation || gScratch.animation() != kWalkAnimation) &&
        BeginScratchAnimation(kWalkAnimation))
        speed = int32_t(gScratch.runFrame(unit));
    bool recompute = true;
    for (uint32_t point = 0; point < count; ++point) {
        for (uint32_t frame = 0; frame < framesPerStep; ++frame) {
            if (scripted) {
                // A scripted unit turns on the spot: it moves, and its script advances, only once
                // it faces the target direction.
                if (current != target) {
                    current = uint8_t(current + ClampedTurn(current, target, rate));
                    recompute = true;
                }
                if (current == target && speed != 0) {
                    if (recompute)
                        velocity = VelocityOf(speed, current);
                    recompute = false;
                    x += velocity.x;
                    y += velocity.y;
                }
                if (current == target)
                    speed = int32_t(gScratch.runFrame(unit));
                continue;
            }
            if (current != target) {
                // Here the unit moves while it turns, at half the rate per frame: a turn of 20 at
                // rate 16 takes steps of 8, 8 and 4.
                current = uint8_t(current + ClampedTurn(current, target, rate / 2));
                recompute = true;
            }
            // From 0 with acceleration 100 and limit 250, the speeds are 100, 200 and 250. A speed
            // already above the limit is kept.
            if (speed < limit) {
                speed = std::min(speed + acceleration, limit);
                recompute = true;
            }
            if (recompute)
                velocity = VelocityOf(speed, current);
            recompute = false;
            x += velocity.x;
            y += velocity.y;
        }
        // Back from 1/256 pixel to whole pixels. With framesPerStep at 0, each point is the
        // present position.
        points[point] = {x / 256, y / 256};
    }
    return 1;
}
