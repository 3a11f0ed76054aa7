// Shield recharge in a running match: a unit sent to its owner's battery
// walks there and takes shields for the battery's energy.
#include "orders/ShieldRecharge.h"

#include "objects/UnitTypes.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

constexpr uint16_t kProvider = 156;
constexpr uint16_t kBattery = 172;
constexpr uint16_t kWarden = 65; // 60 shield points

class ShieldRechargeMatchTest : public HarnessFixture {};

TEST_F(ShieldRechargeMatchTest, AUnitSentToItsBatteryTakesShieldsForTheBatterysEnergy) {
    Start(OpenGround(
        {{kProvider, 0, 600, 600}, {kBattery, 0, 760, 600}, {kWarden, 0, 700, 800}, {kWarden, 1, 900, 900}}));
    Run(4);
    CUnit* battery = Unit(1);
    CUnit* own = Unit(2);
    CUnit* other = Unit(3);
    ASSERT_FALSE(battery->statusFlags & kUnitDisabled) << "the provider powers the battery";
    battery->energy = 100 * 256;
    own->shields = other->shields = 0;
    EXPECT_FALSE(CanRechargeShields(other, battery)) << "another player's unit";
    Send(0, SelectBytes({UnitToId(own)}));
    Send(0, RightClickBytes(760, 600, UnitToId(battery)));
    bool recharging = false;
    for (int i = 0; i < 300 && own->shields < 60 * 256; ++i) {
        Run(1);
        recharging = recharging || own->orderId == kOrderRechargeAtBattery;
    }
    EXPECT_TRUE(recharging);
    EXPECT_EQ(own->shields, 60 * 256);
    // Half a point of energy for each point of shields; the battery's energy
    // and the unit's shields also regenerate by themselves meanwhile.
    EXPECT_LT(battery->energy, 100 * 256 - 15 * 256);
    EXPECT_GE(battery->energy, 100 * 256 - 30 * 256);
    Run(10);
    EXPECT_NE(own->orderId, kOrderRechargeAtBattery);
}

} // namespace
} // namespace matchtest
