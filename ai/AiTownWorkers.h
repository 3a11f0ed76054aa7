// What a computer player's town workers do: the AI step of an idle worker
// (build what the banker asks for, repair, gather minerals or gas), the
// spot of a new building by its type, the town's split of its workers
// between minerals and its gas sources, lending workers between towns, and
// the review of a player's towns that also decides when it expands.
#pragma once
#include <cstdint>

struct CUnit;
struct AiTown;

// Worker jobs.
enum : uint8_t { kWorkerJobMinerals = 1, kWorkerJobFirstGas = 2, kWorkerJobLastGas = 4 };

// The idle step of a unit with a worker record (the computer idle order's).
void AiTownUnitOrder(CUnit* worker);
// True when the worker was sent to build the banker's top request.
bool AiWorkerBuild(AiTown& town, CUnit* worker);
bool SendWorkerToRepair(CUnit* worker, AiTown& town);
void SendWorkerToGather(CUnit* target, CUnit* worker, CUnit* alternative);
void DistributeTownWorkers(AiTown& town);
void BorrowTownWorkers(AiTown& town, uint32_t n);
// One player's towns reviewed per call (the cursor goes round the eight).
void ReviewAiTowns();
uint32_t PlayerTownMineralFields(uint8_t player);
// The strongest flag (0x0200) when the player's stock is in the band that
// allows a further expansion; else 0.
uint16_t PlayerWealthForExpansion(uint8_t player);
