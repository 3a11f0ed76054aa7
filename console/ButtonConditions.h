// The command card's button conditions: small predicates over the console
// unit, the console's copy of the selection and the order system's
// availability checks, each deciding whether a button is hidden (0), shown
// usable (> 0) or shown greyed out (< 0). Which button uses which is the
// button-set table's data (console/ButtonSets).
#pragma once
#include "console/ButtonSets.h"

#include <cstdint>
#include <string_view>

// The condition by its name without the "BtnCond" prefix; null when none.
ButtonCondition ButtonConditionNamed(std::string_view name);

// The cloak tech of a unit type (44: none).
uint8_t CloakTechOfType(uint16_t type);

int32_t BtnCondAlways(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondCanMake(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondCanBurrow(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondCanUnburrow(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondQueueHasUnit(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondTech28Group(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondAnyCanUseTech(uint16_t argument, uint8_t player, const CUnit* unit);
int32_t BtnCondMenu239(uint16_t argument, uint8_t player, const CUnit* unit);
