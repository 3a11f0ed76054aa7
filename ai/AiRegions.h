// The captain's records: per computer player one AiRegion record for every
// pathing region, and the pool of AiMilitary records that file the units it
// commands under those regions. The region states, their steps and the scan
// come with the captain's own steps; here are the records, their set-up at
// match start and their saved numbering.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct CUnit;

constexpr uint32_t kAiRegionSlots = 2500; // records per player before the cut
constexpr uint32_t kAiMilitaryCount = 1000;
constexpr uint8_t kAiDefaultRegionDefence = 100;

struct AiRegion;

// The record's counts in their saved order.
enum AiRegionCount : uint32_t {
    kAiGroundUnits,
    kAiWantedGround,
    kAiWantedAir,
    kAiGroundHere,
    kAiAirHere,
    kAiGroundStrength,
    kAiAirStrength,
    kAiEnemyAir,
    kAiEnemyGround,
};

// Region states and flags.
enum : uint8_t {
    kAiRegionIdle = 0,
    kAiRegionHunting = 1,
    kAiRegionHuntingBig = 2,
    kAiRegionAsksHelp = 3,
    kAiRegionGuarded = 4,
    kAiRegionReinforced = 5,
    kAiRegionUnderAttack = 6,
    kAiRegionSendsHelp = 7,
    kAiRegionStaging = 8,
    kAiRegionAttacking = 9,
};
enum : uint8_t {
    kAiRegionDefended = 0x01,
    kAiRegionWantsBunker = 0x02,
    kAiRegionChosen = 0x04,
    kAiRegionWantsTurret = 0x10,
    kAiRegionAttacked = 0x20,
    kAiRegionPermanent = 0x40,
};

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
    // Units and strengths at offsets 10 to 26 of the record (AiRegionCount names them).
    std::array<uint16_t, 9> counts{};
    uint16_t& operator[](uint32_t field) { return counts[field]; }
    uint16_t operator[](uint32_t field) const { return counts[field]; }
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

// The scan's cursors (not saved; 0 after the match start and after loading).
extern uint32_t AiScanRegionCursor;
extern uint32_t AiScanPlayerCursor;
constexpr uint32_t kAiScanStepsPerFrame = 333;

// The state change with what entering each state sets; record 0 is left alone.
void SetAiRegionState(uint8_t state, AiRegion& record);
// One step of the player's record of the region.
void StepAiRegion(uint16_t region, uint8_t player);
// 333 positions of the scan over regions 1..2499 of players 0..7 each frame.
void ScanAiRegions();
// In place: fast loses 300 (else 0); slow loses 13 above 1000, 6 above 200,
// 2 above 2, else 0.
void DecayWantedStrength(uint16_t& value, bool fast);
// The player's record of the region, null for a region without a record
// (at or past the cut arrays, and every region at or above 2500).
AiRegion* AiRegionRecord(uint8_t player, uint16_t region);
// The owner's record of the region under the unit.
AiRegion* AiRegionOfUnit(const CUnit* unit);
// The nearest of the unit owner's region records that `wanted` accepts, by
// the approximate distance from the unit to each region's centre (the first
// of equal distances); null for none.
AiRegion* NearestAiRegionRecord(const CUnit* unit, const std::function<bool(const AiRegion&)>& wanted);
// Whether the player has a building or worker standing in the region.
bool PlayerHasBaseUnitIn(uint8_t player, uint16_t region);

// A region record's number in saved data: player x 2500 + region + 1, 0 for none.
uint32_t AiRegionToSavedIndex(const AiRegion* record);
// Null for 0, a player above 7 or a region at or past the array.
AiRegion* AiRegionFromSavedIndex(uint32_t index);
