// A unit's death: killed units play their death on the map, units the
// triggers remove leave it first, so that no death is seen.
#include "orders/MoveTargets.h"
#include "orders/UnitDeath.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "tests/orders/UnitWorld.h"

namespace {

class UnitDeathTest : public orderstest::UnitWorld {};

struct RemovalCase {
    const char* name;
    uint32_t (*action)(TACTION&);
    bool inLocation;
    bool removed;
};

TEST_F(UnitDeathTest, TriggerRemovedUnitsLeaveTheMapBeforeTheirDeathAndKilledOnesPlayIt) {
    const RemovalCase cases[] = {
        {"kill", ActKillUnits, false, false},
        {"kill at", ActKillUnitsAt, true, false},
        {"remove", ActRemoveUnits, false, true},
        {"remove at", ActRemoveUnitsAt, true, true},
    };
    Locations[0] = TLOCATION{256, 256, 384, 384};
    for (const RemovalCase& c : cases) {
        CUnit* unit = Make(orderstest::kFighter, 320, 320, 1);
        CUnit* other = Make(orderstest::kFighter, 320, 320, 2);
        ASSERT_NE(unit, nullptr);
        TACTION a;
        a.player = 1;
        a.unitType = orderstest::kFighter;
        a.location = c.inLocation ? 1 : 0;
        EXPECT_EQ(c.action(a), 1u) << c.name;
        EXPECT_EQ(unit->orderId, kOrderDie) << c.name;
        EXPECT_NE(other->orderId, kOrderDie) << c.name << ": another player's unit stays";
        EXPECT_EQ(InList(HiddenUnitList(), unit), c.removed) << c.name;
        OrderDie(unit);
        EXPECT_EQ(unit->sprite == nullptr, c.removed)
            << c.name << (c.removed ? ": gone without a death" : ": its sprite plays the death");
        KillUnit(other);
        OrderDie(other);
    }
}

// A unit created where it cannot stand is marked to be taken off the map
// when its death begins: the death order honours the mark.
TEST_F(UnitDeathTest, TheHideMarkTakesTheUnitOffTheMapWhenItsDeathBegins) {
    CUnit* unit = Make(orderstest::kFighter, 320, 320, 1);
    ASSERT_NE(unit, nullptr);
    unit->orderFlags |= 0x04;
    KillUnit(unit);
    OrderDie(unit);
    EXPECT_EQ(unit->sprite, nullptr);
}

} // namespace
