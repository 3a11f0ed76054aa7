// Move targets: order handlers never move units themselves; they set a move
// target (a point, or a unit to follow) and the movement state machine does
// the walking. Beside the setters: the ways an order ends (finishing it,
// killing the unit) and putting a unit at a new point. The order-node pool's
// saved form is with the queue (SaveOrderNodes, OrderQueue.h).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Frames a chase keeps its move target after every new one.
constexpr uint8_t kRetargetDelayFrames = 15;
// A chased target hidden in the fog is still followed within this many pixels.
constexpr int32_t kChaseFogRange = 448;

// What the setters ask of the computer player. Unset: no detour.
struct MoveTargetHooks {
    // A computer player's ground unit that cannot walk to the point is sent
    // to a transport instead (its orders changed); true when that happened.
    bool (*aiTransportDetour)(CUnit* unit, int16_t x, int16_t y) = nullptr;
};
// Installs a whole table and returns the one it replaced.
MoveTargetHooks SetMoveTargetHooks(const MoveTargetHooks& hooks);
const MoveTargetHooks& MoveTargetHooksInUse();

// Installs the setters, relocation and order endings as the services the
// object and path layers call (setMoveTarget, setUnitPosition,
// relocateUnit, killUnit, finishOrder), keeping the other services.
void InstallMoveTargets();

// The move target becomes the point (clamped to the map for the unit's type).
// False when a computer player sent the unit to a transport instead.
bool SetMoveTarget(int16_t x, int16_t y, CUnit* unit);
// The move target becomes the target unit, at its sprite's position.
bool SetMoveTargetUnit(CUnit* target, CUnit* unit);
// The setters, plus the point the unit turns toward.
bool MoveToPoint(CUnit* unit, int16_t x, int16_t y);
bool MoveToUnit(CUnit* target, CUnit* unit);
// Re-aims at a moving target at most once per retarget delay; 0 when the
// order was ended (the target was lost in the fog), else 1.
uint32_t ChaseTargetUnit(CUnit* target, CUnit* unit);
// 1 while the retarget delay runs, else SetMoveTarget's result.
uint32_t SetMoveTargetThrottled(CUnit* unit, int16_t x, int16_t y);
// Puts the unit at a point clamped for its type: position, sprite, move
// target (for a unit with an order), unit finder and collisions.
void SetUnitPosition(int32_t x, CUnit* unit, int32_t y);
// The same operation under the name the placing and unloading code uses.
void RelocateUnit(int32_t x, CUnit* unit, int32_t y);

// Order endings.
// Begins the next queued order; else the idle order (156 for a
// computer-player unit, else the type's return-to-idle order at the point).
void ContinueOrIdleAt(CUnit* unit, int16_t x, int16_t y);
// Clears the uninterruptible bit, then the next queued order or the idle order.
void FinishOrder(CUnit* unit);
// Run by an animation script: ends the action animation's locks and begins
// the next order when one is due.
void ResumeQueuedOrder(CUnit* unit);
// Makes dying (order 0) the unit's current order: its held unit is let go,
// its queue emptied and the computer players forget it.
void KillUnit(CUnit* unit);
