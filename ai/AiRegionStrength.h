// The captain's strength sums of its region records, the enemy strength in
// each region, and the reach test that keeps its units out of regions where
// enemies stand (with its per-player cache of what can be reached from one
// destination, kept for ten game seconds).
#pragma once
#include <array>
#include <cstdint>

struct AiRegion;
struct CUnit;

constexpr uint32_t kAiReachSeconds = 10;
// Per player: the regions found from the origin (0 none, 1 to expand, 2 found).
struct AiReachTable {
    std::array<uint8_t, 2500> found{};
    uint32_t origin = 0;
    uint32_t time = 0;
};
extern std::array<AiReachTable, 8> AiReachCache;

// Match start: every table, origin and time stamp 0.
void ClearAiReachCache();
// The record's own sums from its filed units, then its wanted strengths
// raised to the enemy's (and capped by the player's cap).
void RecountAiRegionStrength(AiRegion& record);
// Once per full scan cycle (player cursor 0): every record's enemy sums anew.
void RecountEnemyStrength();
// One unit's larger strength added to the records of the region under it
// of every computer player that is not allied with its owner.
void AddEnemyStrength(const CUnit* unit);
// The player's table rebuilt from the origin; a region holding a threat is
// found but not passed through.
void RefreshAiReachCache(uint16_t origin, uint8_t player);
// Whether the captain may move the player's units between the two regions.
bool AiPathAllowed(uint8_t player, uint16_t from, uint16_t to);
bool AiPointAllowed(const CUnit* unit, int32_t x, int32_t y);
bool AiUnitsPathAllowed(const CUnit* a, const CUnit* b);
// The region's near neighbours: the leading entries of its neighbour list
// (list is null and the count 0 for a region the map does not have).
uint32_t NearNeighbours(uint16_t region, const uint16_t*& list);
bool IsNearNeighbour(uint16_t region, uint16_t other);
bool AiRegionNeighboursCalm(uint8_t player, uint16_t region);
bool AiUnitRegionCalm(const CUnit* unit);
bool HasBaseUnitNear(uint16_t region, uint8_t player);
