// The repulse grid and the push of flying units that share a cell.
#include "pathing/Repulse.h"

#include "objects/CFlingy.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstdlib>

// Counts flying units per map cell and turns crowding into a small sideways push on the pending
// movement step. AddRepulseUnit stores the cell on the unit, and removal goes by that stored cell.
// UpdateRepulse reads the count and shifts PendingStep; MoveRepulseUnit then files the unit anew
// if it changed cell and lets a pushed unit settle. Direction, countdown and jitter index live in
// the unit's repulse bytes, and a jitter index of 0 makes the next AddRepulseUnit draw direction
// and jitter afresh.
std::array<uint8_t, kRepulseGridCells> RepulseGrid{};
std::array<int8_t, 256> RepulseAngles{};

namespace {

constexpr uint32_t kRepulseRandomCaller = 37;
constexpr uint8_t kCountdownMask = 0x07;
constexpr uint8_t kJitterShift = 4;
constexpr uint8_t kChooseAgainSteps = 7;
constexpr uint8_t kLastJitter = 15;
constexpr int32_t kEdgeMargin = 32;
constexpr int32_t kSettleDistance = 23;
constexpr uint16_t kHangarChildType = 73;

struct Jitter {
    int8_t x;
    int8_t y;
};
// Entry 0 is in use too: AimRepulse sets the index to 0 at a map edge, and pushes read it until
// the unit is next added to a cell.
constexpr std::array<Jitter, 16> kJitter = {{{-5, -5},
                                             {-5, 5},
                                             {5, -5},
                                             {5, 5},
                                             {5, -5},
                                             {5, 5},
                                             {-5, -5},
                                             {-5, 5},
                                             {-5, 5},
                                             {5, -5},
                                             {-5, -5},
                                             {5, 5},
                                             {-5, 5},
                                             {5, -5},
                                             {5, 5},
                                             {-5, -5}}};

uint8_t Countdown(const CUnit* unit) {
    return unit->repulse[kRepulseState] & kCountdownMask;
}

// The value is not masked, so it must be at most 7 to stay out of the bits above.
void SetCountdown(CUnit* unit, uint8_t value) {
    unit->repulse[kRepulseState] = uint8_t((unit->repulse[kRepulseState] & ~kCountdownMask) | value);
}

uint8_t JitterIndex(const CUnit* unit) {
    return unit->repulse[kRepulseState] >> kJitterShift;
}

void SetJitterIndex(CUnit* unit, uint8_t index) {
    unit->repulse[kRepulseState] = uint8_t((unit->repulse[kRepulseState] & 0x0F) | index << kJitterShift);
}

// Cell of a pixel coordinate, held inside the grid (positions come from the
// map and stay inside it; the clamp keeps a stray one from indexing past it).
uint8_t CellOf(int32_t pixel) {
    return uint8_t(std::clamp<int32_t>(pixel / int32_t(kRepulseCellPixels), 0, kRepulseGridSide - 1));
}

uint8_t& Counter(uint8_t column, uint8_t row) {
    return RepulseGrid[uint32_t(row) * kRepulseGridSide + column];
}

uint8_t& StoredCounter(const CUnit* unit) {
    return Counter(unit->repulse[kRepulseColumn], unit->repulse[kRepulseRow]);
}

uint32_t DrawRandom() {
    const UnitServices& s = Services();
    return s.gameRandom ? s.gameRandom(kRepulseRandomCaller) : 0;
}

// For j = 5, 30 becomes 25, 10 becomes 15 and 0 stays 0. For j = -5 the first test holds for all
// above -20, so 0 becomes 5 and -10 becomes -5, while -30 becomes -35.
int32_t Jittered(int32_t v, int32_t j) {
    if (v > 4 * j)
        return v - j;
    if (v > 0)
        return v + j;
    if (v < -4 * j)
        return v + j;
    if (v == 0)
        return 0;
    return v - j;
}

} // namespace

void InitRepulseAngles() {
    // The index is the old direction minus the way to the target, modulo 256. The unit keeps to
    // the side it leaned to, between an eighth and a quarter turn off its way: 10 gives 42, 250
    // (that is, -6) gives -38.
    for (uint32_t d = 0; d < 256; ++d)
        RepulseAngles[d] = int8_t(d < 128 ? 32 + int32_t(d % 32) : -64 + int32_t(d % 32));
}

void ClearRepulseGrid() {
    RepulseGrid.fill(0);
}

bool TakesPartInRepulse(const CUnit* unit) {
    return (unit->statusFlags & kUnitFullMovement) && !(UnitTypeFlags[unit->unitType] & kTypeBuilding) &&
           unit->unitType != kHangarChildType;
}

void AddRepulseUnit(CUnit* unit) {
    if (!TakesPartInRepulse(unit))
        return;
    if (JitterIndex(unit) == 0) {
        const uint32_t r = DrawRandom();
        unit->repulse[kRepulseDirection] = uint8_t(r);
        const uint8_t jitter = uint8_t((r >> 12) & 0xF);
        // A drawn 0 becomes 15, because 0 means that nothing has been drawn yet.
        SetJitterIndex(unit, jitter ? jitter : kLastJitter);
    }
    SetCountdown(unit, 0);
    unit->repulse[kRepulseColumn] = CellOf(SpriteX(*unit));
    unit->repulse[kRepulseRow] = CellOf(SpriteY(*unit));
    uint8_t& counter = StoredCounter(unit);
    if (counter != 255)
        ++counter;
}

// Must run while the unit still takes part; once its flags or type rule it out, its count stays in
// the cell.
void RemoveRepulseUnit(CUnit* unit) {
    if (!TakesPartInRepulse(unit))
        return;
    uint8_t& counter = StoredCounter(unit);
    if (counter != 0)
        --counter;
}

uint32_t UpdateRepulse(CUnit* unit) {
    if (!TakesPartInRepulse(unit) || (unit->statusFlags & (kUnitUninterruptible | kUnitActionAnimation)))
        return 0;
    const int32_t n = StoredCounter(unit);
    if (n < 2) {
        // With the countdown at 0, the unit aims at once when it next shares a cell.
        SetCountdown(unit, 0);
        return 0;
    }
    if (Countdown(unit) != 0) {
        SetCountdown(unit, uint8_t(Countdown(unit) - 1));
    } else {
        SetCountdown(unit, kChooseAgainSteps);
        AimRepulse(unit);
    }
    const DirectionVector& v = DirectionVectors[unit->repulse[kRepulseDirection]];
    int32_t px = v.x / 2;
    int32_t py = v.y / 2;
    if (IsAtMoveTarget(unit)) {
        // At the target the push grows with the crowd: 2 or 3 units halve it, 4 to 7 leave it as
        // it is, 8 make it one and a half times as large.
        px = px * (n / 4 + 1) / 2;
        py = py * (n / 4 + 1) / 2;
    }
    const Jitter j = kJitter[JitterIndex(unit)];
    px = Jittered(px, j.x);
    py = Jittered(py, j.y);
    // Exact positions are in 1/256 pixel; the pixel fields are derived again so that both stay in
    // step.
    PendingStep.nextExactX += px;
    PendingStep.nextExactY += py;
    PendingStep.nextX = int16_t(PendingStep.nextExactX >> 8);
    PendingStep.nextY = int16_t(PendingStep.nextExactY >> 8);
    return 1;
}

void AimRepulse(CUnit* unit) {
    uint8_t a = unit->repulse[kRepulseDirection];
    const int32_t x = SpriteX(*unit);
    const int32_t y = SpriteY(*unit);
    // At the target there is no way to lean from, so the old direction is kept.
    if (x != unit->moveTargetX || y != unit->moveTargetY) {
        const uint8_t t = DirectionTo(x, y, unit->moveTargetX, unit->moveTargetY);
        a = uint8_t(t + RepulseAngles[uint8_t(a - t)]);
    }
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    // Within 32 pixels of an edge, a direction pointing at it is mirrored. Here the left half, 128
    // to 255, is negated: 192 (left) becomes 64 (right).
    if (x < e.left + kEdgeMargin) {
        SetJitterIndex(unit, 0);
        if (a >= 128)
            a = uint8_t(-a);
    }
    if (x > int32_t(MapPixelWidth) - e.right - kEdgeMargin - 1) {
        SetJitterIndex(unit, 0);
        if (a < 128)
            a = uint8_t(-a);
    }
    if (y > int32_t(MapPixelHeight) - e.down - kEdgeMargin - 1) {
        SetJitterIndex(unit, 0);
        // True for 64 to 191, the downward half; 128 - a flips it vertically, so 128 (down)
        // becomes 0 (up).
        if (uint8_t(a + 64) >= 128)
            a = uint8_t(128 - a);
    }
    if (y < e.up + kEdgeMargin) {
        SetJitterIndex(unit, 0);
        if (uint8_t(a - 64) >= 128)
            a = uint8_t(128 - a);
    }
    unit->repulse[kRepulseDirection] = a;
}

void MoveRepulseUnit(CUnit* unit, uint32_t pushed) {
    if (!TakesPartInRepulse(unit))
        return;
    if (CellOf(SpriteX(*unit)) != unit->repulse[kRepulseColumn] ||
        CellOf(SpriteY(*unit)) != unit->repulse[kRepulseRow]) {
        // Removal comes first, since adding overwrites the stored cell.
        RemoveRepulseUnit(unit);
        AddRepulseUnit(unit);
    }
    if (!pushed)
        return;
    const int32_t x = PendingStep.nextX;
    const int32_t y = PendingStep.nextY;
    // Moving target and waypoint here keeps the unit from flying back into the crowd. With a
    // target x of 100, 123 settles and 124 does not.
    if (std::abs(x - unit->moveTargetX) <= kSettleDistance &&
        std::abs(y - unit->moveTargetY) <= kSettleDistance) {
        unit->moveTargetX = int16_t(x);
        unit->moveTargetY = int16_t(y);
        unit->nextWaypointX = int16_t(x);
        unit->nextWaypointY = int16_t(y);
    }
}

uint8_t RepulseCountAt(int32_t x, int32_t y) {
    // Negatives need their own test: -10 / 48 is 0, which would pass for the first cell.
    if (x < 0 || y < 0 || x / int32_t(kRepulseCellPixels) >= int32_t(kRepulseGridSide) ||
        y / int32_t(kRepulseCellPixels) >= int32_t(kRepulseGridSide))
        return 0;
    return Counter(CellOf(x), CellOf(y));
}
