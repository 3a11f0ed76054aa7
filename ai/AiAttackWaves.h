// The computer player's attack waves and hunting groups: the attack map of
// own territory, fronts and enemy regions; the choice of an enemy region and
// a staging region in front of it; the staging record (state 8) gathering the
// attack list's units, taken from other records or asked of the banker; the
// launch when the wave is complete or its time is up; and the hunting groups
// (states 1 and 2) that go on from region to region toward the nearest enemy.
#pragma once
#include "ai/AiBanker.h"
#include "ai/AiRegions.h"

#include <array>
#include <cstdint>

struct CUnit;

// The attack map's marks, one byte per region.
enum : uint8_t {
    kAttackMapUntouched = 0,
    kAttackMapEnemy = 1,
    kAttackMapEnemyReached = 2, // only while the map is being built
    kAttackMapFront = 3,
    kAttackMapBuffer = 4,
    kAttackMapOwn = 5,
    kAttackMapTerritory = 6,
};
using AiAttackMap = std::array<uint8_t, kAiRegionSlots>;

// A region wanted for staging must have more tiles than this.
constexpr uint32_t kAiStagingLeastTiles = 59;
// Entries of a missing-types list that are covered (or lost while staging).
constexpr uint16_t kAiAttackTypeCovered = 228;

// The player's attack map: own regions, enemy regions, and the territory
// spread from the own regions until it meets the enemy (fronts and buffers).
void BuildAttackMap(uint8_t player, AiAttackMap& map);
// 0 when a staging region was chosen now or the wave is still staging, 1
// when there is nothing (more) to wait for (opcodes 13, 14, 100 and the
// all-out regrouping).
uint32_t PrepareAiAttack(uint8_t player, int32_t x, int32_t y, bool resetTime, bool fallback);
bool ChooseAttackRegion(bool allAir, bool near, uint8_t player, const AiAttackMap& map, int32_t x, int32_t y,
                        bool resetTime);
// The staging region's id plus one, or 0.
uint32_t ChooseStagingRegion(const AiAttackMap& map, uint16_t target, uint8_t player, int32_t x, int32_t y,
                             bool near, bool allAir);
// The index of the candidate target region to attack.
uint32_t PickWeakestTarget(uint8_t player, uint32_t count, const uint16_t* targets);

// The region steps of states 8 and 9, and of states 1 and 2.
void StepAttackRegion(AiRegion& record);
void StepHuntingRegion(AiRegion& record);
// The enemy unit the record's group goes for, or null.
CUnit* AiChooseTarget(const AiRegion& record);
bool AiRegionGroupStranded(const AiRegion& record);
bool AiAttackStragglers(uint8_t player);

// The captain's requests for a staging record's missing units.
void RequestAttackUnits(AiRegion& record);
// Files an existing unit of the type under the record; false when none is found.
bool TakeUnitForRegion(AiRegion& record, uint16_t type, uint8_t priority);
CUnit* FindIdleUnitOfType(const AiRegion& record, uint16_t type, int32_t x, int32_t y,
                          const AiRegion* target);
CUnit* FindLowerPriorityUnit(const AiRegion& record, uint8_t priority, uint16_t type, int32_t x, int32_t y,
                             const AiRegion* target);
// Every record of the player in state 8 enters state 0.
void ResetStagingRegions(uint8_t player);
// The attack list's types less those the player's units cover (each
// covered entry becomes 228); returns the list's length.
uint32_t CountMissingAttackTypes(const AiRegion& record, std::array<uint16_t, kAiAttackListSlots>& list,
                                 bool onlyFiled);
bool PlayerHasTransport(uint8_t player);

// Whether the unit belongs to a player 0..7 the player is not allied with.
bool AiIsEnemyUnit(uint8_t player, const CUnit* unit);
// Whether the unit's order target is an enemy it can attack.
bool AiFightingEnemy(const CUnit* unit);
// The record the unit is filed under, null for none.
AiRegion* AiFiledRecord(const CUnit* unit);
// The staging record the player's wave gathers in, null for none.
AiRegion* AiStagingRecord(uint8_t player);
// The player's byte that stops preparations after a preparation found
// nothing to attack (lowered with the player's timers at its turn).
uint8_t& AiNothingToAttack(uint8_t player);
