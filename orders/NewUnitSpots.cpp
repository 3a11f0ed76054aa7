// Opening information and free spots for new units.
#include "orders/NewUnitSpots.h"

#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitCollision.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>

// Keeps a snapshot of the players at the start and finds places where new units can stand.
// FindFreeSpot tries the wanted point first, then scans growing rectangles around it until one
// position passes or the rectangle lies outside the bounds on all four sides. Each ring is walked
// side by side, and each position is probed for map edge, blocking units, reachability and
// terrain; a blocker lets the walk jump past it. The first fit wins, which need not be the
// nearest. A failed search leaves its reason in UnitErrorText.
OpeningInformation OpeningInfo;

namespace {

constexpr int32_t kGrid = 8;
constexpr int32_t kDefaultReach = 128;
// Types that block one another whatever their level.
constexpr uint32_t kTypeBlocksAllLevels = 0x800;

struct Box {
    int32_t left, top, right, bottom;
};

// The edges are inclusive: extents of 10 left and 11 right cover 22 pixels.
Box TypeBoxAt(const CUnit* unit, int32_t x, int32_t y) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    return {x - e.left, y - e.up, x + e.right, y + e.down};
}

// The bottom tile row is never used.
bool InsideSearchableMap(const Box& b) {
    return b.left >= 0 && b.top >= 0 && b.right < int32_t(MapPixelWidth) &&
           b.bottom < int32_t(MapPixelHeight) - 32;
}

// The order of the arguments matters: a standing 114 blocks a new 8, but a standing 8 and a new
// 114 are judged by the ordinary level test.
bool PairAlwaysBlocks(uint16_t other, uint16_t type) {
    const auto in = [type](std::initializer_list<uint16_t> list) {
        return std::find(list.begin(), list.end(), type) != list.end();
    };
    return (other == 114 && in({8, 9, 11, 12, 58})) || (other == 155 && in({69, 84})) ||
           (other == 167 && in({60, 70, 71, 72}));
}

// The first unit on the map whose finder box meets the box and that blocks.
const CUnit* FirstBlocker(const CUnit* unit, const Box& b) {
    const TRECT16 rect{int16_t(b.left), int16_t(b.top), int16_t(b.right), int16_t(b.bottom)};
    const FinderList list(FindUnitsInRectByEdges(rect));
    // This is the first blocker in the finder's order, not the nearest, so a jump past it may land
    // on another one.
    for (const CUnit* other : list) {
        if (BlocksFreeSpot(other, unit))
            return other;
    }
    return nullptr;
}

bool Airborne(const CUnit* unit) {
    return (unit->statusFlags & kUnitAirborne) != 0;
}

int32_t RoundDown(int32_t v) {
    // Integer division cuts toward zero, so negatives need their own form to go down: -5 becomes
    // -8, not 0. RoundUp mirrors this, turning 13 into 16.
    return v >= 0 ? v / kGrid * kGrid : -((-v + kGrid - 1) / kGrid * kGrid);
}
int32_t RoundUp(int32_t v) {
    return -RoundDown(-v);
}

struct Ring {
    const CUnit* unit;
    SpotBounds bounds;
};

enum class Side { Bottom, Right, Top, Left };

// Tests one ring position: 0 free (the answer), 1 move on by a step, or the
// coordinate to jump to past a blocker.
struct Probe {
    bool found = false;
    bool jump = false;
    int32_t next = 0;
};

Probe ProbeAt(const CUnit* unit, Side side, int32_t x, int32_t y) {
    Probe p;
    const Box box = TypeBoxAt(unit, x, y);
    // Outside the map the probe reports neither a find nor a jump, so the scan goes on by one
    // plain step.
    if (!InsideSearchableMap(box))
        return p;
    if (const CUnit* blocker = FirstBlocker(unit, box)) {
        const FinderBox b = FinderBoxOf(blocker);
        p.jump = true;
        switch (side) {
            case Side::Bottom:
                // The jump puts the unit's near edge just past the blocker's far edge. At x 100
                // with the box's left edge at 90 and a blocker ending at 120, x becomes 131,
                // rounded to 136. The other sides do the same along their own direction, and
                // rounding that way keeps the walk from falling back into the blocker.
                p.next = RoundUp(x + (b.right - box.left + 1));
                break;
            case Side::Right:
                p.next = RoundDown(y - (box.bottom - b.top + 1));
                break;
            case Side::Top:
                p.next = RoundDown(x - (box.right - b.left + 1));
                break;
            case Side::Left:
                p.next = RoundUp(y + (b.bottom - box.top + 1));
                break;
        }
        return p;
    }
    // A gap is not enough: the unit must also be able to get there from where its sprite is now,
    // so it needs a sensible position before the search.
    const bool reachable =
        side == Side::Left
            ? UnitCanReach(unit, x, y)
            : !(unit->pathingFlags & 0x01) || SameRegionGroupAsPoint(SpriteX(*unit), SpriteY(*unit), x, y);
    p.found = reachable && (Airborne(unit) || CanUnitTypeStandAt(x, unit->unitType, y));
    return p;
}

// Walks one side from `from` to `to` (inclusive) in the direction of `step`.
bool ScanSide(const CUnit* unit, Side side, int32_t fixed, int32_t from, int32_t to, int32_t step,
              int32_t& outX, int32_t& outY) {
    for (int32_t v = from; step > 0 ? v <= to : v >= to;) {
        const bool horizontal = side == Side::Bottom || side == Side::Top;
        const int32_t x = horizontal ? v : fixed, y = horizontal ? fixed : v;
        const Probe p = ProbeAt(unit, side, x, y);
        if (p.found) {
            outX = x;
            outY = y;
            return true;
        }
        // A jump may pass the end of the side, which simply ends this scan.
        v = p.jump ? p.next : v + step;
    }
    return false;
}

bool ScanRing(const CUnit* unit, const SpotBounds& bounds, int32_t x0, int32_t y0, int32_t w, int32_t h,
              int32_t& outX, int32_t& outY) {
    // The sides are rounded outward to the grid and then cut to the bounds, so a side lying on a
    // bound may be off the grid of 8.
    const int32_t left = std::max<int32_t>(RoundDown(x0), bounds.left);
    const int32_t top = std::max<int32_t>(RoundDown(y0), bounds.top);
    const int32_t right = std::min<int32_t>(RoundUp(x0 + w), bounds.right);
    const int32_t bottom = std::min<int32_t>(RoundUp(y0 + h), bounds.bottom);
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const int32_t width = e.left + e.right + 1;
    // On a wide ring the bottom scan starts about one unit width in from the corner. Extents 10
    // and 11 with w 64 exceed twice the width of 22, so it starts at left + 24.
    const int32_t bottomStart = w > 2 * width ? left + kGrid * ((e.left + e.right) / kGrid) + kGrid : left;
    // The walk runs counter-clockwise from the bottom left and stops at the first hit, so spots
    // below the point are preferred.
    return ScanSide(unit, Side::Bottom, bottom, bottomStart, right, kGrid, outX, outY) ||
           ScanSide(unit, Side::Right, right, bottom, top, -kGrid, outX, outY) ||
           ScanSide(unit, Side::Top, top, right, left, -kGrid, outX, outY) ||
           ScanSide(unit, Side::Left, left, top, bottom, kGrid, outX, outY);
}

bool FreeSpotService(const SpotBounds* bounds, const CUnit* unit, int32_t& x, int32_t& y, bool allowSearch) {
    // Separate results keep the caller's x and y unchanged when the search fails.
    int32_t outX = 0, outY = 0;
    if (!FindFreeSpot(bounds, unit, x, y, outX, outY, allowSearch))
        return false;
    x = outX;
    y = outY;
    return true;
}

} // namespace

void InitStartInfo() {
    // Values are copied, so the player slots and the local player must be set up before this runs.
    OpeningInfo = OpeningInformation{};
    OpeningInfo.localPlayer = LocalPlayerId;
    for (uint32_t i = 0; i < 8; ++i) {
        OpeningInfo.slotTypes[i] = PlayerSlots[i].type;
        OpeningInfo.slotRaces[i] = PlayerSlots[i].race;
    }
}

bool BlocksFreeSpot(const CUnit* other, const CUnit* unit) {
    // A unit in state 1 of its dying order no longer takes up room, though its sprite may still be
    // there.
    if (other == unit || !other->sprite || (other->orderId == kOrderDie && other->orderState == 1))
        return false;
    if ((other->statusFlags | unit->statusFlags) & kUnitPassThrough)
        return false;
    // For such a type this test is final: the pair list and the air or ground comparison below are
    // not reached.
    if (UnitTypeFlags[unit->unitType] & kTypeBlocksAllLevels)
        return (other->statusFlags & kUnitGroundedBuilding) ||
               (UnitTypeFlags[other->unitType] & kTypeBlocksAllLevels);
    if (PairAlwaysBlocks(other->unitType, unit->unitType))
        return true;
    return Airborne(other) == Airborne(unit);
}

bool FindFreeSpot(const SpotBounds* bounds, const CUnit* unit, int32_t x, int32_t y, int32_t& outX,
                  int32_t& outY, bool allowSearch) {
    // Without bounds the search covers 256 by 256 pixels: around x 1000 that is 872 to 1127.
    SpotBounds b = bounds ? *bounds
                          : SpotBounds{int16_t(x - kDefaultReach), int16_t(y - kDefaultReach),
                                       int16_t(x + kDefaultReach - 1), int16_t(y + kDefaultReach - 1)};
    b.top = int16_t(std::max<int32_t>(b.top, 0));
    b.bottom = int16_t(std::min<int32_t>(b.bottom, int32_t(MapPixelHeight) - 33));
    b.left = int16_t(std::max<int32_t>(b.left, 0));
    b.right = int16_t(std::min<int32_t>(b.right, int32_t(MapPixelWidth) - 1));
    int32_t sx = kGrid, sy = kGrid;
    const Box box = TypeBoxAt(unit, x, y);
    if (const CUnit* blocker = FirstBlocker(unit, box)) {
        const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
        const UnitExtents be = UnitTypeExtentsOf(blocker->unitType);
        // The first ring starts far enough out to clear the blocker: extents of 10 and 15 give 27.
        // The minimum of 8 keeps tiny types on at least one grid step.
        sx = std::max<int32_t>(e.left + be.right + 2, kGrid);
        sy = std::max<int32_t>(e.up + be.down + 2, kGrid);
    } else if (InsideSearchableMap(box)) {
        if (Airborne(unit) || (x >= 0 && y >= 0 && CanUnitTypeStandAt(x, unit->unitType, y))) {
            outX = x;
            outY = y;
            return true;
        }
        // This stops the search only for an unblocked point on the map with unfit ground; a
        // blocked point is searched around even when allowSearch is false.
        if (!allowSearch) {
            UnitErrorText = kUnitErrorNoFreeSpot;
            return false;
        }
    }
    for (;;) {
        // All four sides must be outside, since near a map edge one side leaves the bounds long
        // before the others. With the default bounds in open map the half-width runs 8, 24 and so
        // on to 120, and 136 ends it.
        if (x - sx < b.left && b.right < x + sx && y - sy < b.top && b.bottom < y + sy)
            break;
        if (ScanRing(unit, b, x - sx, y - sy, 2 * sx, 2 * sy, outX, outY))
            return true;
        sx += 16;
        sy += 16;
    }
    UnitErrorText = kUnitErrorNoFreeSpot;
    return false;
}

void InstallNewUnitSpots() {
    UnitServices services = Services();
    services.findFreeSpot = FreeSpotService;
    SetUnitServices(services);
}
