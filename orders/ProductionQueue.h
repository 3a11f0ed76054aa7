// The five-slot train queue of producers and workers, build progress, the
// payment for a worker's building and for repairs, and rally points.
// The queue is a ring: position n (0 = front) is slot (trainQueueSlot + n)
// mod 5; 228 marks an empty slot.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr uint32_t kQueueFull = kTrainQueueSlots;

// Secondary orders of production.
enum : uint8_t {
    kSecondaryBuildAddon = 37,
    kSecondaryTrain = 38,
    kSecondaryTrainChild = 63,
};

// The first empty slot from the front on (wrapping), or kQueueFull.
uint32_t FirstFreeTrainSlot(const CUnit* unit);
// Queues the type with its price checked (supply only when it becomes the
// front); pays at once unless it is a building type. False when refused.
bool AddToTrainQueue(CUnit* unit, uint16_t unitType);
uint32_t CountInProduction(const CUnit* unit, uint16_t unitType);
CUnit* GetUnitInProduction(const CUnit* unit);
bool IsTrainingUnit(const CUnit* unit);
bool IsBuildingAddon(const CUnit* unit);
// 0..100; 100 for a type whose build time is 0.
uint32_t BuildProgressPercent(const CUnit* unit);
// True when the build timer had already run out; else steps it.
bool StepBuildTimer(CUnit* unit);

// The site check of a worker arriving to build the type in its front slot:
// supply, minerals, gas and placement; pays when all pass.
bool PayForBuilding(CUnit* worker);
bool CanAfford(int32_t minerals, uint8_t player, int32_t gas);

struct RepairPrice {
    int32_t minerals = 0;
    int32_t gas = 0;
    uint16_t step = 0; // steps one payment buys; 0 = cannot be repaired
};
// The price of one repair payment. A type whose hit-point step or maximum
// hit points is 0 cannot be repaired (step 0, nothing to pay).
RepairPrice RepairCost(const CUnit* unit);
bool PayRepair(CUnit* repairer, const CUnit* unit);
// The repair steps the last payment bought (worker typeData bytes 13..14).
uint16_t RepairStepOf(const CUnit* worker);

void SetRallyPoint(CUnit* building, int16_t x, int16_t y);
void SetRallyUnit(CUnit* target, CUnit* building);
// Sends a newly made unit to its producer's rally point or rally unit.
void SendToRally(CUnit* newUnit, const CUnit* building);

// Bounds checks of a saved train queue: slot at most 4, entries below 228
// or empty.
bool TrainQueueIsValid(const CUnit* unit);
