// The movement state machine: every unit carries a state byte that selects
// one of 36 handlers, run once per logic frame before the unit's order. The
// handlers turn the move target into motion: they ask for paths, step the
// flingy part, test each step against contours and units, wait, side-step or
// plan anew around blockers, slide along walls, unstick and decide arrival.
// The machine never fails: a unit that cannot reach its target ends stopped
// where it got to.
#pragma once
#include <cstdint>

struct CUnit;

constexpr uint8_t kMovementStateCount = 36;

// Set on entry to RunMovementState from FullSightRefresh; cleared by the
// states that need no sight; set by ApplyMovementStep when a step crosses a
// tile column or row. The per-frame update re-applies sight while it is set.
extern uint32_t UnitSightDirty;
// Set by the match on the frames of the full sight refresh (every 100th).
extern uint32_t FullSightRefresh;

// What the machine asks of the unstick code. Unset entries use the least
// form named beside them.
struct MovementHooks {
    // Sets up a path out of an obstacle; true when it did. Default: false.
    bool (*unstickUnit)(CUnit* unit) = nullptr;
    // Told of every handler run (state before the run); for tests and tools.
    void (*trace)(const CUnit* unit, uint8_t state) = nullptr;
};
// Installs a whole table and returns the one it replaced.
MovementHooks SetMovementHooks(const MovementHooks& hooks);

// Runs the unit's handlers until one ends the unit's movement for the frame.
// A state of 36 or more does nothing.
void RunMovementState(CUnit* unit);
// Sends a moving unit to the state its situation asks for; nonzero when it
// set a new state, zero when the caller's state stands.
uint32_t ChooseMovementState(CUnit* unit, uint32_t force);
// Commits the pending step, moving the unit's finder entries; true when the
// position changed.
bool ApplyMovementStep(CUnit* unit);
// Stops the unit where it stands, making its position the move target.
void StopMovement(CUnit* unit);
// Frees the path and restarts the machine at state 0.
void ResetUnitMovement(CUnit* unit);
// Plays the stop-walking animation on a unit held up for 3 frames or more.
void StallWalkAnimation(CUnit* unit);
// Keeps the move target where the type's box fits inside the map.
void ClampMoveTargetToMap(CUnit* unit);
// Commits a free pending step; halts the unit in place otherwise.
void CommitStepOrHalt(CUnit* unit);
