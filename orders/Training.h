// Training through the train queue: the secondary order that makes the
// front type, the build frame shared by every kind of construction, the
// hit-point setter, and the cancelling of queue slots and of units still
// under construction with their refunds.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Secondary-order states of training.
enum : uint8_t {
    kTrainCreateNext = 0,
    kTrainRetryQuietly = 1,
    kTrainInProduction = 2,
};

// The training step, run once a frame for secondary order 38.
void SecondaryOrderTrain(CUnit* producer);
// A new unit of the type at the producer, hidden and unfinished; null
// when the producer cannot train, supply is short or creation failed.
CUnit* CreateTrainedUnit(uint16_t type, CUnit* producer, bool showMessage);
// One build frame: false only when the unit finished but found no room.
bool AdvanceUnitBuild(CUnit* unit, uint32_t step, bool placeWhenDone);
// Hit points clamped to the type's maximum (no lower clamp).
void SetUnitHitPoints(CUnit* unit, int32_t hitPoints);
// Cancels queue position `slot` (0 = front; past 4 or empty: nothing),
// refunding it, and closes the gap.
void CancelTrainSlot(uint32_t slot, CUnit* unit);
void CancelLastTrainSlot(CUnit* unit);
void ClearTrainQueue(CUnit* unit);
// Cancels a unit, building or morph still under construction, with its refund.
void CancelUnitInProgress(CUnit* unit);

// Fills the unit services the removal code calls: clearing a producer's
// queue and cancelling the unit it was making.
void InstallProductionServices();
