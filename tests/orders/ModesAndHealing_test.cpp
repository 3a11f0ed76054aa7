/*
 * Checks healing and the tank's change between its two modes, partly by calling single steps and
 * partly by running whole frames. HealStep is first tried alone for amounts, reach and refusals,
 * then through the orders that use it. The mode tests issue an order, run frames until it reaches
 * its waiting state and then set the animation's signal by hand. The fixture needs a map with path
 * regions, since healers walk, and it changes global type flags and tech rules that TearDown must
 * put back.
 */
#include "orders/ModesAndHealing.h"

#include "objects/UnitAccessors.h"
#include "orders/CombatInstall.h"
#include "orders/MoveTargets.h"
#include "orders/RequirementLists.h"
#include "orders/SpecialOrders.h"
#include "orders/UnitQueries.h"
#include "orders/UnitSearches.h"
#include "orders/UnitTypeChange.h"
#include "pathing/PathCreate.h"
#include "state/OrderIds.h"
#include "tests/orders/TechUseRules.h"
#include "tests/orders/UnitWorld.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <span>
#include <string>

namespace {

using orderstest::kFighter;
using orderstest::kOrvaniHall;
using orderstest::kTank;

constexpr uint32_t kTypeOrganic = 0x10000;
constexpr uint16_t kTankSecondMode = 30;

// The healing and mode techs may be used by everybody.
constexpr const char* kUseRules = "use 5:\nuse 34:\n";

class ModesAndHealingTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        // Healers walk to their targets over the map's regions.
        ASSERT_TRUE(InstallBuiltMap(BuildMapFromTiles(std::vector<std::string>(64, std::string(64, '.')))));
        // The regions are cut from the installed map, so the map has to come first.
        ASSERT_EQ(CreatePathRegions(), 1u);
        InstallUnitQueries();
        InstallOrderQueueServices();
        InstallMoveTargets();
        InstallUnitTypeChange();
        // Player 0 has no ally but itself, which makes the units of player 1 enemies in these
        // tests.
        orderstest::TechUseRules::AllyEachPlayerWithItselfOnly();
        std::string error;
        ASSERT_TRUE(techUse_.Install(kUseRules, error)) << error;
        // The flags are a global table, so the whole of it is saved before the fighter is made
        // organic and thereby healable.
        savedFlags_ = UnitTypeFlags;
        UnitTypeFlags[kFighter] |= kTypeOrganic;
    }
    void TearDown() override {
        UnitTypeFlags = savedFlags_;
        techUse_.Restore();
        SetUnitTypeChangeHooks({});
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }

    // A healer (the install's fighter, made able to heal here) with energy.
    CUnit* Healer(int16_t x, int16_t y, uint16_t energy = 200 * 256) {
        // The default of 200 * 256 is 51200, which still fits in the 16 bits of the energy field.
        CUnit* healer = Make(kFighter, x, y, 0);
        healer->energy = energy;
        return healer;
    }
    CUnit* Wounded(int16_t x, int16_t y, int32_t missing, uint8_t player = 0) {
        CUnit* unit = Make(kFighter, x, y, player);
        // The missing amount is in the same fine units as the type table, not in whole hit points.
        unit->hitPoints = int32_t(UnitTypeHitPoints[kFighter]) - missing;
        return unit;
    }

    orderstest::TechUseRules techUse_;

  private:
    Column<uint32_t, kUnitTypeCount> savedFlags_;
};

TEST_F(ModesAndHealingTest, AHealStepRestoresAtMost200AndSpendsHalfAsMuchEnergy) {
    struct Case {
        const char* what;
        int32_t missing;
        uint16_t energy;
        uint32_t result;
        int32_t healed;
        uint16_t spent;
    };
    // Energy spent is half of what is healed: 100 costs 50, and the limit of 200 costs 100. That
    // is why 99 energy refuses the large wound and 100 is just enough. A refused step heals and
    // spends nothing, rather than healing a part.
    const Case cases[] = {
        {"a small wound is healed whole", 100, 1000, kHealDone, 100, 50},
        {"a large wound takes the most of one frame", 5000, 1000, kHealDone, kHealPerFrame,
         kHealPerFrame / 2},
        {"too little energy heals nothing", 5000, 99, kHealNoEnergy, 0, 0},
        {"exactly half the amount is enough", 5000, 100, kHealDone, kHealPerFrame, kHealPerFrame / 2},
    };
    for (const Case& c : cases) {
        CUnit* healer = Healer(300, 300, c.energy);
        CUnit* target = Wounded(320, 300, c.missing);
        const int32_t before = target->hitPoints;
        EXPECT_EQ(HealStep(healer, target), c.result) << c.what;
        EXPECT_EQ(target->hitPoints - before, c.healed) << c.what;
        EXPECT_EQ(c.energy - healer->energy, c.spent) << c.what;
        EXPECT_EQ(target->beingHealed != 0, c.result == kHealDone) << c.what;
        // Both units are killed and a frame is run, so the next case can use the same places
        // without these two in the way.
        KillUnit(healer);
        KillUnit(target);
        UpdateAllUnits();
    }
}

TEST_F(ModesAndHealingTest, AHealerReachesOnlyThirtyPixelsAndNeverHealsTheUnhealable) {
    CUnit* healer = Healer(300, 300);
    CUnit* far = Wounded(300 + 200, 300, 1000);
    EXPECT_EQ(HealStep(healer, far), kHealOutOfReach);
    CUnit* enemy = Wounded(320, 300, 1000, 1);
    EXPECT_EQ(HealStep(healer, enemy), kHealImpossible);
    EXPECT_EQ(HealStep(healer, nullptr), kHealImpossible);
    CUnit* near = Wounded(320, 330, 1000);
    ASSERT_EQ(HealStep(healer, near), kHealDone);
    // The successful step marked the target as being healed. Left set, the mark would send the
    // next step looking for another unit, and the refusal would not be due to the missing rule
    // alone.
    near->beingHealed = 0;
    const auto rules = SetRequirementTable(RequirementTable::TechUse, {});
    EXPECT_EQ(HealStep(healer, near), kHealImpossible)
        << "without its use rule the healing tech is not usable";
    SetRequirementTable(RequirementTable::TechUse, rules);
}

TEST_F(ModesAndHealingTest, ASecondHealerOnTheSameTargetInOneFrameTakesAnotherUnit) {
    CUnit* first = Healer(300, 300);
    CUnit* second = Healer(300, 340);
    CUnit* shared = Wounded(320, 320, 1000);
    CUnit* other = Wounded(330, 360, 1000);
    ASSERT_EQ(HealStep(first, shared), kHealDone);
    // The step still reports success, because the second healer switched to the other unit and
    // healed that one. The mark left by the first healer causes the switch.
    EXPECT_EQ(HealStep(second, shared), kHealDone);
    EXPECT_EQ(second->orderTarget.unit, other);
    EXPECT_EQ(other->hitPoints, int32_t(UnitTypeHitPoints[kFighter]) - 1000 + kHealPerFrame);
    // The shared target gained only the first healer's 200, so it still lacks 800.
    EXPECT_EQ(shared->hitPoints, int32_t(UnitTypeHitPoints[kFighter]) - 1000 + kHealPerFrame);
}

TEST_F(ModesAndHealingTest, AHealerBesideItsTargetHealsItWholeAndStops) {
    CUnit* healer = Healer(300, 300);
    CUnit* target = Wounded(320, 300, 3000);
    // The healer must already be in reach, or frames spent walking would upset the frame count
    // below.
    ASSERT_LE(UnitBoxGap(healer, target), kHealReach);
    IssueOrderTargetingUnit(target, healer, kOrderHealTarget);
    const int32_t full = int32_t(UnitTypeHitPoints[kFighter]);
    const uint16_t energy = healer->energy;
    uint32_t frames = 0;
    // The limit of 100 frames keeps a healer that never finishes from hanging the test.
    for (; frames < 100 && target->hitPoints < full; ++frames)
        UpdateAllUnits();
    EXPECT_EQ(target->hitPoints, full);
    // 3000 at 200 a frame takes 15 frames, and the energy spent is half of 3000, 1500.
    EXPECT_EQ(frames, 3000u / kHealPerFrame) << "200 a frame from the first";
    EXPECT_EQ(energy - healer->energy, 3000 / 2);
    // A few more frames let the healer notice that the target is whole and get through its ending
    // order too.
    for (uint32_t frame = 0; frame < 8; ++frame)
        UpdateAllUnits();
    EXPECT_NE(healer->orderId, kOrderHealTarget) << "a healed target ends the healing";
    EXPECT_NE(healer->orderId, kOrderHealEnd);
}

TEST_F(ModesAndHealingTest, AnIdleHealerGoesToTheNearestWoundedAllyItself) {
    CUnit* healer = Healer(300, 300);
    healer->orderId = kOrderHealIdle;
    CUnit* wounded = Wounded(380, 300, 500);
    Wounded(300, 300 + 150, 500, 1); // an enemy nearer in rows is never chosen
    OrderHealIdle(healer);
    EXPECT_EQ(healer->orderId, kOrderHealTarget);
    EXPECT_EQ(healer->orderTarget.unit, wounded);
}

TEST_F(ModesAndHealingTest, ATankBracesWithItsTurretAndComesBack) {
    CUnit* tank = Make(kTank, 320, 320, 0);
    ASSERT_NE(tank->subunit, nullptr);
    CUnit* turret = tank->subunit;
    // The flag stands for a turret in the middle of an action. While it is set the tank must not
    // get as far as state 2, even after 20 frames.
    turret->statusFlags |= kUnitActionAnimation;
    IssueImmediateOrder(tank, kOrderEnterSecondMode);
    for (uint32_t frame = 0; frame < 20; ++frame)
        UpdateAllUnits();
    EXPECT_EQ(tank->unitType, kTank) << "a busy turret holds the change";
    EXPECT_LT(tank->orderState, 2);

    turret->statusFlags &= ~kUnitActionAnimation;
    // State 3 is where the tank waits for its animation. Its type has already changed by then, and
    // the turret is held by an order of its own.
    for (uint32_t frame = 0; frame < 200 && tank->orderState != 3; ++frame)
        UpdateAllUnits();
    ASSERT_EQ(tank->orderState, 3);
    EXPECT_EQ(tank->unitType, kTankSecondMode);
    EXPECT_EQ(turret->orderId, kOrderTurretHeldForModeChange);
    UpdateAllUnits();
    EXPECT_EQ(tank->orderId, kOrderEnterSecondMode) << "the change waits for its animation's signal";

    // No animation gives the signal here, so the test sets the bit. One frame later both tank and
    // turret have left their mode orders.
    tank->orderSignal |= 0x1;
    UpdateAllUnits();
    EXPECT_NE(tank->orderId, kOrderEnterSecondMode);
    EXPECT_NE(turret->orderId, kOrderTurretHeldForModeChange);

    IssueImmediateOrder(tank, kOrderLeaveSecondMode);
    for (uint32_t frame = 0; frame < 200 && tank->orderState != 3; ++frame)
        UpdateAllUnits();
    ASSERT_EQ(tank->orderState, 3);
    EXPECT_EQ(tank->unitType, kTankSecondMode) << "the way back waits for the animation too";
    tank->orderSignal |= 0x1;
    UpdateAllUnits();
    // On the way back the type changes only after the signal, while on the way in it changed
    // before the wait.
    EXPECT_EQ(tank->unitType, kTank);
    EXPECT_NE(tank->orderId, kOrderLeaveSecondMode);
}

TEST_F(ModesAndHealingTest, ATankBracingOverAGroundedBuildingIsDestroyed) {
    CUnit* tank = Make(kTank, 330, 330, 0);
    CUnit* hall = Make(kOrvaniHall, 320, 320, 1);
    ASSERT_TRUE(hall->statusFlags & kUnitGroundedBuilding);
    // The hall is made on top of the tank, so this makes sure the tank was not pushed aside and
    // really stands over the building.
    ASSERT_EQ(SpriteX(*tank), 330);
    IssueImmediateOrder(tank, kOrderEnterSecondMode);
    // The loop ends as soon as the tank leaves the order, for whatever reason, so the order it
    // then has must be checked afterwards.
    for (uint32_t frame = 0; frame < 200 && tank->orderId == kOrderEnterSecondMode; ++frame)
        UpdateAllUnits();
    EXPECT_EQ(tank->orderId, kOrderDie);
}

} // namespace
