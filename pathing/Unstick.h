// Unsticking: a ground unit inside another unit, over unwalkable ground or
// across a wall gets a one-waypoint path to a nearby point where it can
// stand; the movement states walk it there and ask again. Points are partly
// chosen with the game random generator (call site 50), in the same order on
// every machine.
#pragma once
#include <cstdint>

struct CUnit;
struct TPOINT16;
struct TRECT16;

constexpr uint8_t kRandomUnstick = 50;

// True when a way out was set up; a unit that cannot move now keeps its
// unstick-wanted bit and is tried again later.
bool UnstickUnit(CUnit* unit);
// The point to move to, or the unit's own position.
TPOINT16 ResolveUnitBlock(CUnit* unit);
TPOINT16 EscapeFromTerrain(CUnit* unit);
TPOINT16 EscapeFromUnit(CUnit* unit, const CUnit* blocker);

// Axis-parallel segments (x1 <= x2, y1 <= y2) clipped to a box: with
// keepInside the parts inside it, else the parts outside it. Returns the new
// count; the list keeps its order.
struct UnstickSegment {
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
uint32_t ClipSegments(uint32_t count, UnstickSegment* segments, const TRECT16& box, bool keepInside);

// Installs the unsticking into the movement states (match start).
void InstallUnsticking();
