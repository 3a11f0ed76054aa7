// Construction by the first race's workers: the worker walks to the site,
// pays and places the building (the placement codes decide where it may
// stand), then walks round it and works on it until it is finished, while
// the building plays its construction stages. The same workers repair
// their race's mechanical units.
#pragma once
#include "objects/CUnit.h"
#include "state/OrderIds.h"

#include <cstdint>

// The worker that builds or repairs a building (its linkedUnit).
CUnit* ConstructingWorker(const CUnit* building);
// The vent at the worker's target (its target unit, else the vent at its
// target point) given to the worker's owner and turned into the gas
// building of `type`, which starts at a tenth of its hit points; null when
// there is no vent or its sprite cannot be renewed.
CUnit* PlaceGasBuildingOnGeyser(CUnit* worker, uint16_t type);

void OrderPlaceBuilding(CUnit* worker);     // 30
void OrderConstructBuilding(CUnit* worker); // 33
void OrderBuildingRises(CUnit* building);   // 44
void OrderLeaveConstruction(CUnit* worker); // 150
// Repairs a damaged mechanical unit of the first race, paying as it goes.
void OrderRepair(CUnit* worker); // 34
