#include "orders/MinesAndMissiles.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/RequirementLists.h"
#include "orders/CombatInstall.h"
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
        ASSERT_TRUE(tools::CompileRequirements("use 3:\nuse 4:\n", tables_, error)) << error;
        previousUse_ = SetRequirementTable(RequirementTable::TechUse, tables_.use);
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
    for (const Case c : {Case{20, true}, Case{21, false}, Case{0, true}}) {
        y = int16_t(y + 200);
        CUnit* layer = Make(kLayer, 300, y, 0);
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
    SetRequirementTable(RequirementTable::TechUse, {});
    OrderLayMine(layer);
    EXPECT_EQ(CountOfType(kMine), 0u);
    EXPECT_NE(layer->orderId, kOrderLayMine);
}

TEST_F(MinesAndMissilesTest, ACasterShortOfEnergySpendsNothingAndOneWithEnoughPlacesTheUnit) {
    CUnit* caster = Make(kCaster, 300, 300, 0);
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
    unit->orderSignal |= 0x4;
    OrderRemoveAtSignal(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(unit->orderSignal & 0x4, 0);
}

} // namespace
