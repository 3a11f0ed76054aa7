// Guard records: the pool of 1000, each computer player's list, and the
// record of a unit that guards a place. A guard keeps its home and place,
// its unit type and how often its unit was lost; the guard step that
// rebuilds lost guards comes with the banker's requests.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kAiGuardCount = 1000;
constexpr uint8_t kAiGuardLossLimit = 100;

struct AiGuard : AiUnitRecord {
    uint8_t lossCount = 0;
    std::array<uint8_t, 2> spare{};
    CUnit* unit = nullptr;
    uint16_t unitType = 0;
    int16_t homeX = 0, homeY = 0;
    int16_t placeX = 0, placeY = 0;
    std::array<uint8_t, 2> spare2{};
    uint32_t time = 0;
};

using AiGuardPoolType = AiPool<AiGuard, kAiGuardCount>;
extern AiGuardPoolType AiGuards;
// Per player the first guard record (the list heads of the saved form).
extern std::array<AiLinks*, 8> AiGuardLists;

// Match start: the pool's free list in array order, the eight lists empty.
void InitAiGuards();
AiGuard* FirstAiGuard(uint8_t player);
// A new record at the head of the player's list, home and place at (x, y),
// no unit; null when the pool is empty.
AiGuard* AddAiGuardRecord(int16_t x, uint8_t player, uint16_t type, int16_t y);
// A computer player's unit whose type is not flagged as an AI-managed type
// becomes a guard: the first record of its player without a unit, of its
// type and placed where it stands is reused, else a new one. Null when it is
// no guard or no record is free.
AiGuard* AddAiGuard(CUnit* unit);
// The guard loses its unit and counts the loss (up to 100).
void AiGuardLosesUnit(AiGuard& guard);
