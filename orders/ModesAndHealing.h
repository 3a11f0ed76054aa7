// Second unit modes and healing: two unit types switch, together with their
// turret, into a braced second mode and back (orders 98 and 99), and a
// healer restores the hit points of nearby units for energy, on its own,
// while moving, while holding its place, or on a chosen target (orders 175
// to 179).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Results of one healing step.
enum : uint32_t {
    kHealImpossible = 0,
    kHealDone = 1,
    kHealNoEnergy = 2,
    kHealOutOfReach = 3,
};

// The most a healer restores to one unit in one frame (1/256 points); it
// spends half as much energy.
constexpr int32_t kHealPerFrame = 200;
// A healer heals a unit whose box lies at most this far from its own.
constexpr int32_t kHealReach = 30;

// One healing step of the healer on the target (one of the results above).
// A target healed already this frame makes the healer look for another one,
// which becomes its order and move target.
uint32_t HealStep(CUnit* healer, CUnit* target);
// The end of a mode change: the return-to-idle order queued when nothing
// is, then the order finished.
void FinishModeChange(CUnit* unit);
// The search predicate over the units under a unit entering its second
// mode: another grounded building removes that unit (and ends the search).
uint32_t KillIfOverBuilding(CUnit* candidate, void* unit);

void OrderEnterSecondMode(CUnit* unit); // order 98
void OrderLeaveSecondMode(CUnit* unit); // order 99
void OrderHealIdle(CUnit* unit);        // order 175
void OrderHealTarget(CUnit* unit);      // order 176
void OrderHealMove(CUnit* unit);        // order 177
void OrderHealHold(CUnit* unit);        // order 178
void OrderHealEnd(CUnit* unit);         // order 179
