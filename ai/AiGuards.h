// Guard records: the pool of 1000, each computer player's list, and the
// record of a unit that guards a place. A guard keeps its home and place,
// its unit type and how often its unit was lost; the guard step that
// rebuilds lost guards comes with the banker's requests.
#pragma once
#include "ai/AiPools.h"

#include <array>
#include <cstdint>

struct AiTown;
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

// A guard record's home moves (the order code's call).
void SetAiGuardPosition(CUnit* unit, int16_t x, int16_t y);
// True without a guard record, else whether the unit stands at its home.
bool AiGuardAtHome(CUnit* unit);
// Whether a guard that strayed from home is (or, not only asked, is sent)
// back: false while it stands in its home's region or within 192 pixels of
// it, or still fights a target in its weapon's range.
bool AiGuardTarget(CUnit* unit, bool queryOnly);
// The player's turn: lost guards are asked of the banker once their wait
// is over and the region at their place is quiet; records given up (three
// losses in a scripted mission) and hallucinated guards are freed.
void AiGuardStep(uint8_t player);
// Frees every record of the player that holds no unit.
void FreeUnheldGuards(uint8_t player);
// Records of the type (30 counted as 5) waiting for a rebuild are due at once.
void HurryGuardRebuild(uint8_t player, uint16_t type);
// Whether a record without unit of the type waits at a quiet region of the player.
bool GuardWaitingForType(uint8_t player, uint16_t type);
// Opcode 61: a guard record of the type at a place of the town: 0 its
// position, 1 its hall's, any other its first live (else empty) extractor;
// the town's position when the place has no unit.
void AddGuardAtTownPlace(uint8_t place, const AiTown& town, uint8_t player, uint16_t type);
// Opcode 63: a guard record of the type at every base location that is
// neither occupied nor claimed and has no guard of the player with its home
// within 288 pixels; stops when the pool is empty.
void AddGuardsAtFreeBases(uint8_t player, uint16_t type);
// Whether the player's region at the point is quiet: not in state 3,
// without threats and without flag 0x20.
bool AiRegionQuietAt(uint8_t player, int32_t x, int32_t y);
