/*
 * Runs the orders that lay mines, place a unit of type 33, remove a unit at a signal and fly a
 * guided missile, by calling the order functions by hand and checking the state after each call.
 * Timers, speeds, states and signal bits are written directly, so no animation or movement has to
 * run. The fixture installs the queries, order queue and move targets the orders depend on, along
 * with a small tech rule table and a fixed energy cost, and puts the rules back afterwards. The
 * missile tests add a launcher and a missile that find each other through their linked units.
 */
#include "orders/MinesAndMissiles.h"

#include "objects/CThingy.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/CombatInstall.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/RequirementLists.h"
#include "orders/UnitQueries.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"
#include "tools/RequirementCompiler.h"

#include <span>
#include <string>

namespace {

constexpr uint16_t kLayer = 2;
constexpr uint16_t kMine = 13;
constexpr uint16_t kCaster = 0;

class MinesAndMissilesTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallUnitQueries();
        InstallOrderQueueServices();
        InstallMoveTargets();
        std::string error;
        // The compiled rules are kept in a member because the table must outlive this function.
        // SetRequirementTable hands back the earlier table, which TearDown needs to restore.
        ASSERT_TRUE(tools::CompileRequirements("use 3:\nuse 4:\n", tables_, error)) << error;
        previousUse_ = SetRequirementTable(RequirementTable::TechUse, tables_.use);
        // The current hooks are copied and only the energy cost is replaced, so the other rules go
        // on working. Each tech then costs 50, whatever the installed data says.
        UnitRuleHooks rules = UnitRules();
        rules.techEnergyCost = [](uint8_t) -> uint16_t { return 50; };
        previousRules_ = SetUnitRuleHooks(rules);
    }
    void TearDown() override {
        SetUnitRuleHooks(previousRules_);
        SetRequirementTable(RequirementTable::TechUse, previousUse_);
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }

    // Units with the die order are left out, since a killed unit can still be in the active list.
    static uint32_t CountOfType(uint16_t type) {
        uint32_t n = 0;
        for (const CUnit* u : ActiveUnits())
            n += u->unitType == type && u->orderId != kOrderDie;
        return n;
    }

    tools::RequirementTables tables_;

  private:
    std::span<const uint16_t> previousUse_;
    UnitRuleHooks previousRules_;
};

TEST_F(MinesAndMissilesTest, AMineIsLaidAtTwentyPixelsAndTheLayerWalksOnAtTwentyOne) {
    struct Case {
        int16_t distance;
        bool lays;
    };
    int16_t y = 200;
    // 20 is the last distance that lays and 21 the first that doesn't, while 0 covers a layer
    // already on the spot. Each case moves 200 pixels down, so earlier layers and mines stay out
    // of the way.
    for (const Case c : {Case{20, true}, Case{21, false}, Case{0, true}}) {
        y = int16_t(y + 200);
        CUnit* layer = Make(kLayer, 300, y, 0);
        // The distances count from x = 300, so a layer placed even one pixel off would spoil the
        // 20 and 21 cases.
        ASSERT_EQ(SpriteX(*layer), 300);
        SetMineCount(layer, 3);
        IssueOrderAtPoint(layer, kOrderLayMine, int16_t(300 + c.distance), y);
        layer->orderState = 1; // under way
        const uint32_t before = CountOfType(kMine);
        OrderLayMine(layer);
        EXPECT_EQ(CountOfType(kMine), before + (c.lays ? 1 : 0)) << c.distance;
        EXPECT_EQ(MineCount(layer), c.lays ? 2 : 3) << c.distance;
        EXPECT_EQ(layer->orderId == kOrderLayMine, !c.lays) << c.distance;
    }
}

TEST_F(MinesAndMissilesTest, ALaidMineBelongsToTheLayersOwnerAndWaitsAtThePoint) {
    CUnit* layer = Make(kLayer, 300, 300, 2);
    // An unusual facing shows that the mine takes it from its layer.
    layer->facing = 64;
    IssueOrderAtPoint(layer, kOrderLayMine, 310, 305);
    layer->orderState = 1;
    OrderLayMine(layer);
    const CUnit* mine = nullptr;
    for (const CUnit* u : ActiveUnits())
        if (u->unitType == kMine)
            mine = u;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->owner, 2);
    EXPECT_EQ(SpriteX(*mine), 310);
    EXPECT_EQ(SpriteY(*mine), 305);
    EXPECT_EQ(mine->facing, 64);
    EXPECT_EQ(mine->orderId, kOrderMineWait);
}

TEST_F(MinesAndMissilesTest, WithoutTheMineTechTheLayerTakesItsNextOrder) {
    CUnit* layer = Make(kLayer, 300, 300, 0);
    IssueOrderAtPoint(layer, kOrderLayMine, 310, 300);
    layer->orderState = 1;
    // An empty table leaves no tech usable. The point is only 10 pixels away, within laying
    // distance, so distance is not what stops the mine. TearDown restores the table that was there
    // before the fixture.
    SetRequirementTable(RequirementTable::TechUse, {});
    OrderLayMine(layer);
    EXPECT_EQ(CountOfType(kMine), 0u);
    EXPECT_NE(layer->orderId, kOrderLayMine);
}

TEST_F(MinesAndMissilesTest, ACasterShortOfEnergySpendsNothingAndOneWithEnoughPlacesTheUnit) {
    CUnit* caster = Make(kCaster, 300, 300, 0);
    // Energy is kept in 256ths of a point. 49 points are one short of the cost of 50, and further
    // down 60 points leave 60 - 50 = 10.
    caster->energy = 49 * 256;
    IssueOrderAtPoint(caster, kOrderPlaceType33, 400, 400);
    OrderPlaceType33(caster);
    EXPECT_NE(caster->orderId, kOrderPlaceType33) << "it takes its next order";
    EXPECT_EQ(caster->energy, 49 * 256);

    caster->energy = 60 * 256;
    const uint32_t units = UnitCount;
    IssueOrderAtPoint(caster, kOrderPlaceType33, 400, 400);
    OrderPlaceType33(caster);
    EXPECT_NE(caster->orderId, kOrderPlaceType33);
    EXPECT_EQ(caster->energy, 10 * 256);
    EXPECT_EQ(UnitCount, units + 1) << "a unit of type 33 was placed";
}

TEST_F(MinesAndMissilesTest, AUnitWaitingForItsSignalIsRemovedWhenItComes) {
    CUnit* unit = Make(kCaster, 300, 300, 0);
    IssueImmediateOrder(unit, kOrderRemoveAtSignal);
    OrderRemoveAtSignal(unit);
    EXPECT_EQ(unit->orderId, kOrderRemoveAtSignal);
    // The order waits for this bit and clears it once it has acted on it, so one signal is used
    // just once.
    unit->orderSignal |= 0x4;
    OrderRemoveAtSignal(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(unit->orderSignal & 0x4, 0);
}

// The guided missile: a launcher and a missile linked both ways, the
// missile sent at the point with order 125 and the launcher guiding it.
class GuidedMissileTest : public MinesAndMissilesTest {
  protected:
    static constexpr uint16_t kMissile = 14;
    // The links are set before any order function runs, because a missile without its launcher is
    // removed. A failed assertion leaves only this helper, not the test that called it.
    void Launch(int16_t x, int16_t y) {
        launcher = Make(kCaster, 400, 900, 0);
        missile = Make(kMissile, 420, 900, 0);
        ASSERT_TRUE(launcher && missile);
        HideUnit(missile); // it waited in its silo
        ShowUnit(missile);
        missile->linkedUnit = launcher;
        launcher->linkedUnit = missile;
        IssueOrderAtPoint(missile, kOrderMissileFlight, x, y);
        IssueOrderAtPoint(launcher, kOrderGuideMissile, 400, 900);
    }
    static bool Hidden(const CUnit* unit) { return SpriteFlags(unit->sprite) & kSpriteHidden; }
    CUnit* launcher = nullptr;
    CUnit* missile = nullptr;
};

TEST_F(GuidedMissileTest, TheMissileClimbsOffTheMapAndFallsFrom320PixelsAboveTheTarget) {
    Launch(1000, 1200);
    // The button set is given a value other than the launcher's type, so that its return to normal
    // at the end can be seen.
    launcher->buttonSet = 237;
    OrderGuideMissile(launcher);
    EXPECT_EQ(launcher->orderState, 6) << "the target is marked";
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 1);
    // The second extent is the one above the centre, so the missile aims for the height at which
    // its top touches the map's edge.
    EXPECT_EQ(missile->moveTargetY, int16_t(UnitTypeExtents[4 * kMissile + 1])) << "straight up";
    EXPECT_EQ(missile->moveTargetX, 420);
    missile->mainTimer = 45;
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 2) << "the warning is given";
    OrderGuideMissile(launcher);
    EXPECT_EQ(launcher->orderId, kOrderGuideMissile) << "guiding while the missile climbs";
    missile->mainTimer = 0;
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 3);
    EXPECT_TRUE(Hidden(missile));
    EXPECT_EQ(launcher->linkedUnit, missile) << "hiding kept the launcher's link";
    // A speed of zero stands for the hidden missile having come to rest, which lets state 3 pass
    // on to 4.
    missile->currentSpeed = 0;
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 4);
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 4) << "it waits for its animation's signal";
    // Bit 0x2 starts the descent; bit 0x1, used at the end, finishes the missile off.
    missile->orderSignal |= 0x2;
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 5);
    EXPECT_FALSE(Hidden(missile));
    EXPECT_EQ(SpriteX(*missile), 1000);
    // It appears at 1200 - 320 = 880, straight above the target, and facing 128 points it down
    // towards 1200.
    EXPECT_EQ(SpriteY(*missile), 1200 - 320);
    EXPECT_EQ(missile->facing, 128);
    EXPECT_EQ(missile->moveTargetY, 1200);
    // The launcher guided the climb; it is free once the missile falls.
    OrderGuideMissile(launcher);
    EXPECT_NE(launcher->orderId, kOrderGuideMissile);
    EXPECT_EQ(launcher->buttonSet, launcher->unitType);
    // The arguments are x, unit, y. Five pixels above its move target is near enough to end the
    // fall.
    SetUnitPosition(1000, missile, 1195);
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderState, 6);
    // The missile becomes its own target before the last signal.
    EXPECT_EQ(missile->orderTarget.unit, missile);
    missile->orderSignal |= 0x1;
    OrderMissileFlight(missile);
    EXPECT_EQ(missile->orderId, kOrderDie);
    EXPECT_TRUE(missile->orderFlags & 0x4);
}

TEST_F(GuidedMissileTest, ATargetNearTheTopEdgeIsFallenOnFromTheEdge) {
    // 320 pixels above y = 100 would be -220, off the map, so the start is held at the missile's
    // upper extent.
    Launch(600, 100);
    missile->orderState = 4;
    missile->orderSignal |= 0x2;
    OrderMissileFlight(missile);
    EXPECT_EQ(SpriteY(*missile), int16_t(UnitTypeExtents[4 * kMissile + 1]));
}

TEST_F(GuidedMissileTest, AMissileWhoseLauncherIsGoneBeforeItsDescentIsRemoved) {
    // State 5 is the fall itself, which no longer needs the launcher. In the earlier states tried
    // here, losing the link removes the missile.
    for (const uint8_t state : {uint8_t(0), uint8_t(3), uint8_t(4), uint8_t(5)}) {
        SCOPED_TRACE(int(state));
        Launch(1000, 1200);
        missile->orderState = state;
        missile->linkedUnit = nullptr;
        OrderMissileFlight(missile);
        EXPECT_EQ(missile->orderId == kOrderDie, state <= 4);
    }
}

} // namespace
