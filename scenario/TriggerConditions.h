// The trigger conditions: a table of 24 handlers indexed by condition id,
// each taking one condition and returning whether it holds.
#pragma once
#include "scenario/Triggers.h"

#include <cstdint>

constexpr uint32_t kConditionCount = 24;
// The handler of the condition's id; an id past the table is false.
bool CheckTriggerCondition(const TCONDITION& condition);
// Comparison 0 at least, 1 at most, 10 exactly (unsigned); others false.
bool CompareTriggerAmount(uint32_t value, uint8_t comparison, uint32_t amount);
