// Shield recharge of the third race: a battery building gives its energy to
// the shields of its owner's units that come to it (orders 66, 67 and 91).
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Whether the battery may recharge the unit's shields now.
bool CanRechargeShields(const CUnit* unit, const CUnit* battery);
// One frame's transfer: half the missing shields in energy, at most 640
// (2.5 points), gives at most 1,280 (5 points); a battery short of that
// gives twice what it has. The energy is spent unless the energy cheat is on.
void RechargeShieldsStep(CUnit* unit, CUnit* battery);

void OrderRechargeAtBattery(CUnit* unit); // 66
void OrderBatteryCall(CUnit* battery);    // 67
void OrderEndRecharge(CUnit* unit);       // 91

// The walk-to-heal order's battery test (the generic orders' hook).
void InstallShieldRecharge();
