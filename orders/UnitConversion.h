// A unit that converts a badly damaged building into one of its own player
// (orders 27 and 29, the building's order 15), and walking through a linked
// building to its partner (order 47).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// The string shown when the target cannot be converted.
constexpr uint16_t kConvertRefusedText = 870;

void OrderApproachToConvert(CUnit* unit);   // 27
void OrderEnterToConvert(CUnit* unit);      // 29, also while hidden
void OrderConvertUnit(CUnit* building);     // 15
void OrderEnterLinkedBuilding(CUnit* unit); // 47

// The type a building of this type converts into; kNoUnitType when the
// type table names none, or names a type past the table.
uint16_t ConversionTypeOf(uint16_t type);
// Takes the unit through the linked building to its partner: false, with
// the unit back where it was, when there is no free spot at the partner.
bool TransferThroughLinkedBuilding(CUnit* building, CUnit* unit);
// Whether the unit may walk through the linked building now.
bool MayUseLinkedBuilding(const CUnit* unit, const CUnit* building);

// The follow order's test of a linked building (the generic orders' hook).
void InstallUnitConversion();
