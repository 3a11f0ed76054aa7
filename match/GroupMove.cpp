// Formation destinations of group moves.
#include "match/GroupMove.h"

#include "match/PlayerSelections.h"
#include "objects/CFlingy.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/FreeSpotSearch.h"
#include "pathing/PathData.h"
#include "pathing/UnitCollision.h"

#include <algorithm>

namespace {

// The widest spread between unit positions at which a group still keeps its formation; a group
// with any ground unit gets the smaller limit.
constexpr int32_t kCompactGroundGroup = 192; // pixels, wide and high
constexpr int32_t kCompactAirGroup = 256;
constexpr int32_t kInsideStep = 32;
constexpr int32_t kLongestPullStep = 16;
constexpr uint8_t kPathingOnGround = 0x01;

bool IsGroundUnit(const CUnit* unit) {
    return unit->pathingFlags & kPathingOnGround;
}

// The edges start inverted so that the first unit sets all four. With a count of 0 they stay
// inverted and mean nothing, so callers test the count first.
struct GroupBox {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    int64_t sumX = 0, sumY = 0;
    uint32_t count = 0;
    bool anyGround = false;
    const CUnit* first = nullptr;
};

// Restarts the shared selection iterator, so it must not run inside another walk over the
// selection. It adds to move.totalArea, which the caller has to zero beforehand.
GroupBox MeasureGroup(GroupMove& move) {
    GroupBox box;
    ResetSelectionIterator();
    while (const CUnit* unit = NextCommandedUnit()) {
        if (!unit->sprite)
            continue;
        const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
        // The extra 1 counts the pixel the unit stands on: extents of 11 on both sides make it 23
        // wide.
        move.totalArea += uint32_t(e.left + e.right + 1) * uint32_t(e.up + e.down + 1);
        const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        box.sumX += x;
        box.sumY += y;
        box.anyGround = box.anyGround || IsGroundUnit(unit);
        box.first = box.first ? box.first : unit;
        ++box.count;
    }
    return box;
}

// Needs at least one measured unit. A single unit searches with its own type; a group searches for
// a square of formationSize and passes its mean position along.
void MoveToFreeSpot(GroupMove& move, const GroupBox& box) {
    SpotPoint spot{move.freeSpotX, move.freeSpotY};
    if (box.count == 1) {
        FindFreeSpotForUnitType(box.first, spot);
    } else {
        const SpotPoint mean{int16_t(box.sumX / box.count), int16_t(box.sumY / box.count)};
        FindFreeSpotForBox(move.formationSize, spot, move.formationSize, mean);
    }
    const MapPoint clamped = ClampPointToMap({spot.x, spot.y});
    move.freeSpotX = int16_t(clamped.x);
    move.freeSpotY = int16_t(clamped.y);
}

bool CanStandInRegionOf(const CUnit* unit, int32_t x, int32_t y, uint16_t region) {
    return CanUnitTypeStandAt(x, unit->unitType, y) && IsSameOrNeighbourRegion(region, RegionAt(y, x));
}

} // namespace

// Rounds down. For 10, bit starts at 4: 10 leaves 6 with root 4, then 6 leaves 1 with root 3, the
// result. For 0, bit drops to 0 in the first loop and the root stays 0.
uint32_t IntegerSquareRoot(uint32_t value) {
    // Bit by bit from the highest pair: exact for every 32-bit value.
    uint32_t root = 0, bit = 1u << 30;
    while (bit > value)
        bit >>= 2;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Must run before GroupMoveDestination, which reads the spots, offsets and flags set here. With no
// flags set, every unit is sent to the target itself.
void PrepareGroupMove(GroupMove& move, bool findFreeSpot) {
    move.plainX = move.freeSpotX = move.targetX;
    move.plainY = move.freeSpotY = move.targetY;
    move.dx = move.dy = 0;
    move.totalArea = 0;
    move.formationSize = 0;
    move.flags = 0;
    const GroupBox box = MeasureGroup(move);
    if (box.count == 0)
        return;
    // The side of a square with twice the units' area, which leaves room between them. Four units
    // of 23 x 23 cover 2116 pixels, and the root of 4232 gives 65.
    move.formationSize = uint16_t(IntegerSquareRoot(2 * move.totalArea));
    // Only the free spot moves; plainX and plainY keep the target for air units.
    if (findFreeSpot && box.anyGround && PathingData)
        MoveToFreeSpot(move, box);
    if (box.count == 1)
        return;
    const bool inside = move.targetX >= box.left && move.targetX <= box.right && move.targetY >= box.top &&
                        move.targetY <= box.bottom;
    if (inside) {
        move.flags = kGroupTargetInside;
        return;
    }
    const int32_t limit = box.anyGround ? kCompactGroundGroup : kCompactAirGroup;
    if (box.right - box.left > limit || box.bottom - box.top > limit)
        return;
    // The offset runs from the mean position to the target. With the mean at (100, 100) and the
    // target at (500, 300), it is (400, 200), and a unit at (110, 90) goes to (510, 290).
    move.flags = kGroupKeepsX | kGroupKeepsY;
    move.dx = int16_t(move.targetX - box.sumX / box.count);
    move.dy = int16_t(move.targetY - box.sumY / box.count);
}

void GroupMoveDestination(const CUnit* unit, GroupMove& move) {
    const bool ground = IsGroundUnit(unit);
    const int32_t bx = ground ? move.freeSpotX : move.plainX, by = ground ? move.freeSpotY : move.plainY;
    int32_t x = move.targetX, y = move.targetY;
    const int32_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    // The unit moves only as far as needed to come within 32 pixels of b on each axis. With bx at
    // 500, a unit at 520 keeps its x and one at 600 goes to 532.
    if (move.flags & kGroupTargetInside) {
        x = std::clamp(ux, bx - kInsideStep, bx + kInsideStep);
        y = std::clamp(uy, by - kInsideStep, by + kInsideStep);
    } else {
        if (move.flags & kGroupKeepsX)
            x = ux + move.dx;
        if (move.flags & kGroupKeepsY)
            y = uy + move.dy;
    }
    const MapPoint clamped = ClampUnitPosition(unit->unitType, {x, y});
    x = clamped.x;
    y = clamped.y;
    if (ground && PathingData) {
        const uint16_t region = RegionAt(by, bx);
        if (!CanStandInRegionOf(unit, x, y, region)) {
            // Pull back along the line toward b. The first point that stands
            // in b's region (or a neighbour) wins; none: b itself.
            const int32_t d = ApproxDistance(x, bx, y, by);
            int32_t fx = bx, fy = by;
            if (d > 0) {
                // Distances under 8 are tried in one step, straight at b. Otherwise the step is a
                // quarter of the way, at most 16: a distance of 40 tries 10, 20, 30 and 40, while
                // 100 tries 16 to 96 and then falls back to b.
                const int32_t step = d / 4 < 2 ? d : std::min(d / 4, kLongestPullStep);
                for (int32_t k = step; k <= d; k += step) {
                    const int32_t px = x + k * (bx - x) / d, py = y + k * (by - y) / d;
                    if (CanStandInRegionOf(unit, px, py, region)) {
                        fx = px;
                        fy = py;
                        break;
                    }
                }
            }
            x = fx;
            y = fy;
        }
    }
    move.destinationX = int16_t(x);
    move.destinationY = int16_t(y);
}

// Equal regions match even without pathing data. Otherwise b is searched among the first
// walkableNeighbourCount entries of a's list, and a region number out of range or a missing list
// gives false.
bool IsSameOrNeighbourRegion(uint16_t a, uint16_t b) {
    if (a == b)
        return true;
    if (!PathingData || a >= PathingData->regionCount)
        return false;
    const uint16_t* list = RegionNeighbourList(a);
    const uint8_t count = PathingData->regions[a].walkableNeighbourCount;
    return list && std::find(list, list + count, b) != list + count;
}
