// Resource harvesting: workers mine mineral fields and take gas inside gas
// buildings, one worker at a time per resource while the others wait in a
// line kept on the resource, and carry each load to the nearest depot of
// their owner. The gathering orders 79 and 81 to 90 are here, with what the
// removal code shares: the waiting line, the resource's picture by its
// amount and the loads taken with depletion.
//
// Fields in typeData. A resource: its amount (u16 at byte 17), the
// animation last chosen for the amount (byte 19), busy while a worker
// gathers there (byte 20), the first worker of its line (word 6). A worker:
// the resource it gathers at or waits for (word 5), its neighbours in that
// line (words 6 and 7), holding the resource's busy mark (byte 15), the
// size of its load (byte 16), the resource of its last trip (word 3, with
// its position as two u16 at bytes 9 and 11).
#pragma once
#include "objects/CUnit.h"
#include "state/OrderIds.h"

#include <cstdint>

// Worker carryFlags.
enum : uint8_t {
    kCarriesGasLoad = 0x1,
    kCarriesMineralLoad = 0x2,
};

constexpr uint8_t kFullLoad = 8;
constexpr uint8_t kExhaustedGasLoad = 2;

// Resource and worker fields.
uint16_t ResourceAmount(const CUnit* resource);
void SetResourceAmount(CUnit* resource, uint16_t amount);
bool ResourceBusy(const CUnit* resource);
CUnit* WaitingHead(const CUnit* resource);
CUnit* GatherResourceOf(const CUnit* worker);
CUnit* WaitingNext(const CUnit* worker);
bool HoldsResource(const CUnit* worker);
uint8_t CarriedAmount(const CUnit* worker);

bool IsMineralField(const CUnit* unit);
bool IsResourceContainer(const CUnit* unit);
bool IsCompletedGasBuilding(const CUnit* unit);
bool IsOwnGasBuilding(const CUnit* building, const CUnit* worker);

// The waiting line.
void RemoveFromWaitingQueue(CUnit* worker, CUnit* resource);
void ClearWaitingQueue(CUnit* resource);
// The eligible worker that has waited longest, taken out of the line.
CUnit* TakeWaitingWorker(CUnit* resource);
void SetResourceImageByAmount(CUnit* resource);
void MarkGathererNoCollision(CUnit* worker);

bool BeginGathering(CUnit* worker, CUnit* resource);
void ArriveAtResource(CUnit* resource, CUnit* worker);
void ReleaseResource(CUnit* worker, CUnit* resource);
void RetryWaitingGatherer(CUnit* worker);
void DetachGatherer(CUnit* resource, CUnit* worker);
// The load taken (0..8); a mineral field that runs dry is removed.
uint8_t TakeResourceAmount(CUnit* resource, bool isMineral);
void GatherFromResource(CUnit* resource, CUnit* worker);
// The free spot where a worker leaving the gas building comes out: next to
// the building on the side facing the owner's nearest depot, with the
// direction to that depot in outDirection; without a building or a depot,
// round the worker's own place (outDirection unchanged). False when there
// is no free spot.
bool FindGatherExitPoint(const CUnit* worker, const CUnit* building, int32_t& outX, int32_t& outY,
                         uint8_t& outDirection);
// Adds the worker's load to its owner's resources and tallies.
void DeliverCarriedResources(CUnit* worker);

// Order handlers.
void OrderMoveToGas(CUnit* worker);           // 79, 81
void OrderWaitAtGasBuilding(CUnit* worker);   // 82
void OrderHarvestGasInside(CUnit* worker);    // 83
void OrderReturnCargo(CUnit* worker);         // 84, 90
void OrderMoveToMinerals(CUnit* worker);      // 85
void OrderWaitAtMinerals(CUnit* worker);      // 86
void OrderMineMineralsStep(CUnit* worker);    // 87
void OrderReleaseResourceStep(CUnit* worker); // 88
void OrderLeaveGatherLineStep(CUnit* worker); // 89

// Fills the unit services the removal code calls (the waiting line, the
// resource picture, a worker leaving its resource).
void InstallHarvestingServices();
