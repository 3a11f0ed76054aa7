// Merging two of the third race's units into one stronger unit (orders 105
// and 183, finished by order 106), recalling the owner's units to a caster
// (order 137), the set-up of the field caster's cloaking (order 130) and the
// battery's working animation (secondary order 68).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// The types two merging units become.
constexpr uint16_t kMergedType68 = 68;
constexpr uint16_t kMergedType63 = 63;

void OrderMergeInto68(CUnit* unit);   // 105
void OrderMergeInto63(CUnit* unit);   // 183
void OrderMergeFinish(CUnit* unit);   // 106
void OrderRecall(CUnit* caster);      // 137
void OrderSetFieldCloak(CUnit* unit); // 130

// Whether the recall moves this unit, and the move itself: false when the
// unit has no free spot at the caster (it then stays where it was).
bool RecallCandidate(const CUnit* unit, const CUnit* caster);
bool RecallUnit(CUnit* unit, CUnit* caster);

// Secondary order 68 of a battery: animation 19 while a unit takes its
// energy, animation 20 once that unit is gone or done.
void SecondaryRechargeAnimation(CUnit* battery);
