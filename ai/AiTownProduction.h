// A computer player's town production: the per-player town step that turns
// every town's build list into the banker's requests (with the extractor
// and supply it needs), the producer step of a town building or producer
// that takes the top request by its kind (train, morph, add-on, upgrade,
// research, the captain's and the guards' units) or asks for units on its
// own with spare money, and what a unit made by a town producer is for.
#pragma once
#include <cstdint>

struct CUnit;
struct AiTown;

// The player's turn: the build lists of its towns become requests.
void AiTownsStep(uint8_t player);
// The idle step of a unit with a building record: 1 when it acted (the
// next step is 45 frames away), 0 when it may try again in 3.
uint32_t AiProducerStep(CUnit* unit);
// A new unit made by a town producer goes where its train slot says.
void AssignProducedUnit(CUnit* unit, CUnit* maker);
// The top request leaves the budget (the available values stay) and the
// unit's producer step runs again for the next one.
void AiDropTopRequest(CUnit* unit);
// Whether the unit is of the type's race; else the requirement error 25.
bool SameRaceAsType(uint16_t type, const CUnit* unit);
// The train queue's slot (0 the front) cancelled, the building record's
// slot kinds shifted with the queue.
void AiCancelTrainSlot(uint32_t slot, CUnit* unit);
// Queues the type and records what it is made for in the unit's building
// record (slot kind and target); false when the queue refused it.
bool AddToTrainQueueForAi(CUnit* unit, uint16_t type, uint8_t slotKind, void* slotTarget);

void RequestTownExtractor(AiTown& town);
void RequestTownSupply(AiTown& town);
bool PlayerNeedsPower(uint8_t player);
uint32_t UpgradeLevelWithProgress(const AiTown& town, uint8_t upgrade);
bool TechDoneOrUnderway(const AiTown& town, uint8_t tech);
bool CannotTrainType(const CUnit* unit, uint16_t type);
// With money to spare the producer asks for a unit of its own choice;
// true when the heap then holds a request.
bool AiSpareProduction(uint8_t player, CUnit* producer, uint8_t priority);
