// The towns' records: the pools of towns (100), worker records (1000) and
// building records (1000), and each player's list of towns. How towns are
// made, joined and left comes with the towns' own steps; here are the
// records, their reset at match start and what the saved form needs.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kAiTownCount = 100;
constexpr uint32_t kAiWorkerCount = 1000;
constexpr uint32_t kAiBuildingCount = 1000;
constexpr uint32_t kAiTownBuildEntries = 100;
constexpr uint32_t kAiBuildingSlots = 5;
// Slot kinds of a building record: what the slot's target is.
enum : uint8_t { kAiSlotNone = 0, kAiSlotRegion = 1, kAiSlotGuard = 2, kAiSlotTown = 3 };

struct AiTown;

struct AiWorker : AiUnitRecord {
    uint8_t job = 0;
    uint8_t stalls = 0;
    uint8_t skip = 0;
    uint32_t lastActive = 0;
    CUnit* unit = nullptr;
    AiTown* town = nullptr;
};

struct AiBuilding : AiUnitRecord {
    std::array<uint8_t, kAiBuildingSlots> slotKinds{};
    std::array<uint8_t, 2> reserved{};
    CUnit* unit = nullptr;
    AiTown* town = nullptr;
    // By slot kind: an AiRegion, an AiGuard or an AiTown (kind 0: a raw value).
    std::array<void*, kAiBuildingSlots> slotTargets{};
};

struct AiTown : AiLinks {
    AiLinks* firstWorker = nullptr;
    AiLinks* firstBuilding = nullptr;
    uint8_t player = 0;
    uint8_t hasBuildings = 0;
    uint8_t workers = 0;
    uint8_t wantedWorkers = 0;
    uint8_t baseLocation = 0;
    uint8_t refresh = 0;
    uint8_t attacked = 0;
    uint8_t reserved = 0;
    int16_t x = 0, y = 0;
    CUnit* hall = nullptr;
    CUnit* repairer = nullptr;
    CUnit* mineralField = nullptr;
    std::array<CUnit*, 3> gasSlots{};
    std::array<uint32_t, kAiTownBuildEntries> buildList{};
};

extern AiPool<AiTown, kAiTownCount> AiTowns;
extern AiPool<AiWorker, kAiWorkerCount> AiWorkers;
extern AiPool<AiBuilding, kAiBuildingCount> AiBuildings;
// Per player its first town (a new town is linked first).
extern std::array<AiLinks*, 8> AiTownLists;
// Where the towns' review goes on from.
extern uint32_t AiTownReviewCursor;

// Match start: the three pools reset, every player's list empty, the review cursor 0.
void InitAiTowns();
