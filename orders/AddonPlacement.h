// Add-ons and the missile silo. A building of the first race begins an
// add-on at its fixed place beside it (order 36), landing or lifting off
// first when it does not stand where the add-on must go; the add-on rises
// while its building's secondary order 37 builds it and attaches when done.
// A silo (type 108) watches the missile it is building (order 124) and
// marks it loaded when it is complete: typeData word 5 is the missile and
// word 6 the missile ready to launch (null while none is), which the
// missile strike (order 128) takes.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"

#include <cstdint>

// Where the add-on of `addonType` stands for a building of `buildingType`
// centred at (x, y).
MapPoint AddonPosition(uint16_t buildingType, uint16_t addonType, int32_t x, int32_t y);

void OrderPlaceAddon(CUnit* building);   // 36
void OrderSiloWatchMissile(CUnit* silo); // 124
// The add-on construction step (secondary order 37).
void AddonConstructionStep(CUnit* building);

// The silo's typeData words.
constexpr uint32_t kSiloMissileWord = 5;
constexpr uint32_t kSiloReadyWord = 6;
