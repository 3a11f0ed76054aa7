// Move targets: order handlers never move units themselves; they set a move
// target (a point, or a unit to follow) and the movement state machine does
// the walking. Beside the setters: the two ways an order ends (finishing it,
// killing the unit) and putting a unit at a new point. The order-node pool's
// saved form is with the queue (OrderQueue.h).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Frames a chase keeps its move target after every new one.
constexpr uint8_t kRetargetDelayFrames = 15;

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
// Put the unit at a point (two names of one operation).
void SetUnitPosition(int32_t x, CUnit* unit, int32_t y);
void RelocateUnit(int32_t x, CUnit* unit, int32_t y);

// Order endings.
// Begins the next queued order, else the idle order (at the point).
void ContinueOrIdleAt(CUnit* unit, int16_t x, int16_t y);
void FinishOrder(CUnit* unit);
// Run by an animation script: begins the next order when one is due.
void ResumeQueuedOrder(CUnit* unit);
// Makes dying the unit's current order.
void KillUnit(CUnit* unit);
