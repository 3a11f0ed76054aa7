// Searches over the units of the map for the gathering and building code:
// the nearest depot of a player, mineral fields near a point or a worker.
// Each walks one unit list in its fixed order and keeps the first of equal
// distances, so every machine finds the same unit.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// The mineral fields and the gas buildings of the three races.
bool IsMineralFieldType(uint16_t type);
bool IsGasBuildingType(uint16_t type);
// The gap in pixels between two units' boxes; 0 when they touch or overlap.
int32_t UnitBoxGap(const CUnit* a, const CUnit* b);

// The nearest finished resource depot of the worker's owner; null when it
// has none.
CUnit* FindNearestDepot(const CUnit* worker);
// The nearest mineral field within 384 pixels of the point, on a tile the
// worker's owner has explored; null when there is none.
CUnit* FindMineralFieldNear(const CUnit* worker, int32_t x, int32_t y);
// Another mineral field within 256 pixels of the worker that nobody mines
// now, nearest first; null when there is none.
CUnit* FindNearbyMineralField(const CUnit* worker, const CUnit* busyField);

// Searches over the unit finder: the accepted unit nearest to the unit (or
// point), the first met on equal distances.
// The nearest unit of the type (228: any) over the whole map whose owner is
// not allied with the unit's owner.
CUnit* FindNearestEnemyOfType(CUnit* unit, uint16_t type);
// The nearest armed unit not allied with the unit within 256 pixels.
CUnit* FindNearestArmedEnemy(CUnit* unit);
// The player's disabled unit nearest to the point over the whole map.
CUnit* FindNearestDisabledUnit(uint8_t player, int32_t x, int32_t y);
// The nearest enemy ground unit (no building, not airborne) within the
// unit's seek range; null while the unit may not attack.
CUnit* FindAttackableGroundEnemy(CUnit* unit);
// The unit a healer heals next: the nearest wounded ally within 160 pixels
// not being healed; a computer's healer skips units that another healer
// listed after its owner's first healer already goes for (order 176).
CUnit* FindHealTarget(CUnit* healer);
// The area rule of the computer player's area abilities: twice the ally
// value round the target must stay below the enemy value.
bool AreaRuleHolds(uint32_t enemySum, uint32_t allySum);
