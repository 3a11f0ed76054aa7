// The small tests with which movement, path search and placement decide
// whether a ground unit may stand somewhere and which units are in its way:
// walkability, boxes that fit, box overlap and contact, the blocking rule
// between a mover and another unit, the lists built on it, collision marks,
// the free-spot test, the order step that ends a pass-through state, and the
// speed and forecast of movement driven by the walk animation.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"

#include <cstdint>

struct TRECT16;
struct TPOINT16;

// Read by IsPathObstacle: a unit that blocked the last step counts as an
// obstacle, and with the flag set moving units count too.
extern CUnit* PathBlockerUnit;
extern uint8_t ObstaclesIncludeMoving;

// 1 when the pixel is walkable (creep counts as walkable; a mixed tile is
// decided per mini-tile). The pixel must lie inside the map.
uint32_t IsWalkableAt(int32_t y, int32_t x);
// 1 when the type's box at (x, y) lies inside the map, the point is walkable
// and no contour touches the box.
uint32_t CanUnitTypeStandAt(int32_t x, uint16_t type, int32_t y);
// The same for a box of width x height centred at (x, y).
uint32_t BoxFitsAt(int32_t x, int32_t y, int32_t width, int32_t height);
// 1 when the unit's type box at (x, y) and `type`'s box at (px, py) overlap,
// edges included.
uint32_t TypeBoxesOverlap(const CUnit* unit, int32_t y, int32_t x, uint16_t type, int32_t px, int32_t py);
// The same with the unit at its own position.
uint32_t UnitOverlapsTypeBox(const CUnit* unit, uint16_t type, int32_t x, int32_t y);
// 1 when a mover standing at the point just touches the target's box.
uint32_t IsContactPosition(const CUnit* target, const CUnit* mover, const TPOINT16& point);
// The blocking rule: 1 when `other` is in the way of `mover`.
uint32_t IsBlockingUnit(const CUnit* mover, const CUnit* other);
// The rest of IsPathObstacle, for a unit that counts as standing: one at its
// move target, the last blocker, or any unit while moving ones count.
uint32_t IsStandingPathObstacle(const CUnit* unit, const CUnit* mover);
// 1 when the unit is an obstacle for the mover's path search (mover may be
// null). Only standing units are; the switches come first, as they spare the
// look at the unit's sprite. Inline, as the path search asks it of the units
// near every point it expands, and in a moving crowd most answer at once.
inline uint32_t IsPathObstacle(const CUnit* unit, const CUnit* mover) {
    if (!ObstaclesIncludeMoving && unit != PathBlockerUnit && !IsAtMoveTarget(unit))
        return 0;
    return IsStandingPathObstacle(unit, mover);
}
// The moving ground units near the mover that block it, at most maxCount, as
// an open finder list (null when the finder's stack is full); the caller
// closes it with FinderPop.
CUnit** ListMovingObstacles(int32_t margin, const CUnit* mover, uint32_t maxCount, uint32_t& count);
// Predicate of a box search: the box with the mover it is tested for.
struct TBLOCKBOX {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    const CUnit* mover = nullptr;
};
uint32_t BlockingUnitInBox(const CUnit* unit, const TBLOCKBOX& box);
// Units in the rectangle that are path obstacles for the mover, moving ones
// included, as an open finder list (null when the stack is full).
CUnit** ListPathObstaclesInRect(const TRECT16& rect, const CUnit* mover);

// What stands in the way of a unit placed at a point: the largest blocking
// unit, none, or a refusal (outside the map or not standable).
struct SpotBlocker {
    CUnit* unit = nullptr;
    bool refused = false;
};
SpotBlocker FindSpotBlocker(const CUnit* unit, const TPOINT16& point);
// Marks the unit or the ground units it overlaps as colliding.
void MarkUnitCollisions(CUnit* unit);
// The order step that ends a unit's pass-through state.
void RestoreUnitCollision(CUnit* unit);

// The walk animation without drawing, for movement driven by the script.
// The image code installs these; unset, no animation is found.
struct ScratchScriptHooks {
    // Copies the unit's primary image script state into the scratch state;
    // false when the unit has none.
    bool (*loadPrimaryState)(const CUnit* unit) = nullptr;
    // The scratch state's animation.
    uint8_t (*animation)() = nullptr;
    // On the scratch state: starts the animation when the script has a
    // nonzero entry for it; 1 then, else 0.
    uint32_t (*beginAnimation)(uint8_t animation) = nullptr;
    // Runs one frame of the scratch state in measuring mode, with `unit` as
    // the script's unit, and returns the distance the frame's move opcodes
    // give in 1/256 pixel, before the unit's speed modifiers: those are the
    // caller's to apply, once.
    uint32_t (*runFrame)(CUnit* unit) = nullptr;
};
// Installs a whole table and returns the one it replaced.
ScratchScriptHooks SetScratchScriptHooks(const ScratchScriptHooks& hooks);
// 1 when the scratch state began the animation, else 0.
uint32_t BeginScratchAnimation(uint8_t animation);
// For movement driven by the script (control 2): topSpeed becomes the mean
// distance of 32 walk frames after the unit's boost, upgrade and slowing.
// Returns 1 when measured, 0 when nothing was changed.
uint32_t ComputeAnimatedSpeed(CUnit* unit);
// Writes `count` forecast positions (pixels), one after every framesPerStep
// frames, heading for the next waypoint. Returns 1.
struct PredictedPoint {
    int32_t x = 0;
    int32_t y = 0;
};
uint32_t PredictUnitPositions(CUnit* unit, uint32_t count, uint32_t framesPerStep, PredictedPoint* points);
