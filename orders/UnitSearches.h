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
