// The tests that movement puts to a unit's pending step before it is
// committed, and the small geometric choices made when a step is refused:
// contour crossing and the map edge, the unit in the way, where a blocker
// lies and whether it comes closer, the direction to slide along a wall or to
// step around a blocker, and one step of the unstick move.
#pragma once
#include <cstdint>

struct CUnit;

// Ground units: true when moving by (dx, dy) crosses a contour edge for the
// unit's type. Refreshes the unit's cached contour-free box.
bool MoveCrossesContour(CUnit* unit, int32_t dx, int32_t dy);
// True when the pending step crosses a contour (ground pathing) or takes the
// type box off the map (any other unit).
bool StepHitsTerrain(CUnit* unit);
// The first ground unit, in the finder's order, that blocks the pending step;
// null when none (or when the finder's stack is full).
CUnit* FindStepBlocker(CUnit* unit);
// FindStepBlocker for a ground-pathing unit, null for any other.
CUnit* FindGroundStepBlocker(CUnit* unit);
// Whether `a` collides with `b` (true for no b, false for b = a).
bool CollidesWith(const CUnit* a, const CUnit* b);
// True when the blocker's movement, in quarters, points toward the unit.
bool BlockerHeadsTowardUnit(const CUnit* unit, const CUnit* blocker);
// Where a lies relative to b: 0 north, 1 east, 2 south, 3 west.
uint32_t SideOfBlocker(const CUnit* a, const CUnit* b);
// The direction to slide along the wall that the pending step hit; 255 for
// none.
uint8_t WallSlideDirection(CUnit* unit);
// The direction (0, 64, 128, 192) in which the unit can step around the
// blocker to a free spot; -1 when none.
int32_t SideStepDirection(const CUnit* blocker, CUnit* unit);
// One step of the unstick move; true when the move is done.
bool StepUnstickMove(CUnit* unit);
