// One frame of shield recharge: what a battery gives for its energy.
#include "orders/ShieldRecharge.h"

#include "objects/UnitTypes.h"
#include "state/MatchShared.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kShielded = 65; // a type given 100 shield points here
// Shields are kept in 256ths of a point, so 100 points are 25600.
constexpr int32_t kFull = 100 * 256;

struct Case {
    const char* name;
    int32_t shields;
    uint16_t energy;
    bool cheat;
    int32_t shieldsAfter;
    uint16_t energyAfter;
};

// The shield table and the cheat flags are global, so both are saved and put back around each
// case.
class ShieldRechargeTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        saved_ = UnitTypeShields[kShielded];
        savedCheats_ = CheatFlags;
        UnitTypeShields[kShielded] = 100;
    }
    void TearDown() override {
        UnitTypeShields[kShielded] = saved_;
        CheatFlags = savedCheats_;
    }
    uint16_t saved_ = 0;
    uint32_t savedCheats_ = 0;
};

TEST_P(ShieldRechargeTest, OneStepGivesAtMostFivePointsForAtMostTwoAndAHalf) {
    const Case& c = GetParam();
    CUnit unit, battery;
    unit.unitType = kShielded;
    unit.shields = c.shields;
    battery.energy = c.energy;
    // The cheat bit is forced on or off for each case, so a value left in the flags cannot change
    // the result.
    CheatFlags = c.cheat ? (CheatFlags | kCheatNoEnergy) : (CheatFlags & ~kCheatNoEnergy);
    RechargeShieldsStep(&unit, &battery);
    EXPECT_EQ(unit.shields, c.shieldsAfter);
    EXPECT_EQ(battery.energy, c.energyAfter);
}

// A step gives at most 5 * 256 = 1280 shields for 640 energy. With 1000 missing the cost is 500,
// and with 1 missing it is 1 / 2, which rounds down to 0. A battery holding 100 gives twice that,
// 200, and ends empty.
INSTANTIATE_TEST_SUITE_P(
    Steps, ShieldRechargeTest,
    ::testing::Values(Case{"EmptyShieldsTakeTheMostOfAFullBattery", 0, 50000, false, 1280, 50000 - 640},
                      Case{"AFewMissingPointsCostHalfOfThem", kFull - 1000, 50000, false, kFull, 50000 - 500},
                      Case{"NeverPastTheMaximum", kFull - 1, 50000, false, kFull, 50000},
                      Case{"ABatteryShortOfTheAskGivesTwiceWhatItHas", 0, 100, false, 200, 0},
                      Case{"TheEnergyCheatSpendsNothing", 0, 50000, true, 1280, 50000},
                      Case{"FullShieldsTakeNothing", kFull, 50000, false, kFull, 50000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
