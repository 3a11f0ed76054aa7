// The captain's records: per computer player one AiRegion record for every
// pathing region, and the pool of AiMilitary records that file the units it
// commands under those regions. The region states, their steps and the scan
// come with the captain's own steps; here are the records, their set-up at
// match start and their saved numbering.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>
#include <vector>

struct CUnit;

constexpr uint32_t kAiRegionSlots = 2500; // records per player before the cut
constexpr uint32_t kAiMilitaryCount = 1000;
constexpr uint8_t kAiDefaultRegionDefence = 100;

struct AiRegion;

struct AiMilitary : AiUnitRecord {
    std::array<uint8_t, 3> bytes{};
    CUnit* unit = nullptr;
    AiRegion* region = nullptr;
};

struct AiRegion {
    uint16_t region = 0;
    uint16_t targetRegion = 0;
    uint8_t player = 0;
    uint8_t state = 0;
    uint8_t priority = 0;
    uint8_t countdown = 0;
    uint8_t flags = 0;
    uint8_t waitSteps = 0;
    // Units and strengths at offsets 10 to 26 of the record.
    std::array<uint16_t, 9> counts{};
    CUnit* antiAirThreat = nullptr;
    CUnit* antiGroundThreat = nullptr;
    CUnit* leader = nullptr;
    CUnit* escort = nullptr;
    AiLinks* firstNode = nullptr; // AiMilitary records
};

using AiMilitaryPool = AiPool<AiMilitary, kAiMilitaryCount>;
extern AiMilitaryPool AiMilitaryRecords;
// Per player 0..7 its records, indexed by region id.
extern std::array<std::vector<AiRegion>, 8> AiRegionArrays;

// Match start, before the map's regions are known: the military pool reset
// and eight arrays of 2500 records, each with its region id and player, and
// every player's default region defence 100. With `cut`, once the regions
// exist: each array keeps only the map's region count of records.
void InitAiRegions(bool cut);
// The map's region count as the captain's arrays take it (at most 2500).
uint32_t AiMapRegionCount();

// A region record's number in saved data: player x 2500 + region + 1, 0 for none.
uint32_t AiRegionToSavedIndex(const AiRegion* record);
// Null for 0, a player above 7 or a region at or past the array.
AiRegion* AiRegionFromSavedIndex(uint32_t index);
