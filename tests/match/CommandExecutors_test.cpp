#include "match/CommandExecutors.h"

#include "orders/OrderQueue.h"
#include "scenario/Terrain.h"
#include "tests/match/HarnessFixture.h"

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint8_t kOrderMove = 6;

// Three units of player 0 (placements 0..2) and two of player 1 (3, 4).
class CommandExecutorsTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kWalker, 0, 200, 200},
                          {kWalker, 0, 240, 200},
                          {kWalker, 0, 280, 200},
                          {kWalker, 1, 800, 800},
                          {kWalker, 1, 840, 800}}));
    }
    static uint16_t Id(uint32_t placement) { return match->PlacedId(placement); }
    static std::vector<uint16_t> Selected(uint8_t selectionId) {
        std::vector<uint16_t> ids;
        for (uint16_t id : PlayerSelections[selectionId]) {
            if (id != 0)
                ids.push_back(id);
        }
        return ids;
    }
    static void Kill(CUnit* unit) {
        unit->orderId = 0; // the last state of dying: no longer a live unit
        unit->orderState = 1;
    }
};

TEST_F(CommandExecutorsTest, MatchStartInstallsTheExecutors) {
    EXPECT_EQ(GetCommandExecutor(kCmdSelect), ExecSelect);
    EXPECT_EQ(GetCommandExecutor(kCmdRightClick), ExecRightClick);
    EXPECT_EQ(GetCommandExecutor(kCmdStop), ExecStop);
    EXPECT_EQ(GetCommandExecutor(kCmdHoldPosition), ExecHoldPosition);
}

TEST_F(CommandExecutorsTest, SelectKeepsTheLiveUnitsInCommandOrder) {
    Kill(Unit(1));
    Send(0, SelectBytes({Id(2), Id(1), Id(0), Id(2)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(2), Id(0)})) << "dead and repeated ids are skipped";
    EXPECT_EQ(ControlGroups[0][kFirstRecentGroup + kRecentGroups - 1][0], Id(2))
        << "a group of two is kept as a recent group";
    EXPECT_TRUE(Selected(1).empty()) << "only the acting selection changes";
}

TEST_F(CommandExecutorsTest, SelectOfAnotherGenerationOrPlayerFails) {
    const uint16_t stale = uint16_t(Id(0) ^ (1u << kUnitGenerationShift));
    Send(0, SelectBytes({stale, Id(1)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(1)}));
    // Another player's unit may be looked at alone, never grouped.
    Send(1, SelectBytes({Id(0), Id(3), Id(1)}));
    EXPECT_EQ(Selected(1), (std::vector<uint16_t>{Id(0)}));
    Send(0, SelectBytes({Id(0), Id(3)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(0)}));
    // More than twelve ids: the stream drops the command.
    Send(0, SelectBytes(std::vector<uint16_t>(13, Id(2))));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(0)}));
}

TEST_F(CommandExecutorsTest, RightClickOnTheGroundMovesTheSelection) {
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, RightClickBytes(900, 300));
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(Unit(p)->orderId, kOrderMove) << p;
        EXPECT_EQ(Unit(p)->orderTarget.x, 900) << p;
        EXPECT_EQ(Unit(p)->orderTarget.y, 300) << p;
    }
    EXPECT_EQ(Unit(2)->orderId, UnitTypeIdleOrder[kWalker]) << "not selected";
    // Queued: the point waits behind the move.
    Send(0, RightClickBytes(100, 600, 0, true));
    EXPECT_EQ(Unit(0)->orderId, kOrderMove);
    ASSERT_NE(Unit(0)->orderQueueHead, nullptr);
    EXPECT_EQ(Unit(0)->orderQueueTail->target.x, 100);
}

TEST_F(CommandExecutorsTest, RightClickOutsideTheMapDoesNothing) {
    Send(0, SelectBytes({Id(0)}));
    const int16_t width = int16_t(MapPixelWidth), height = int16_t(MapPixelHeight);
    struct Case {
        int16_t x, y;
    };
    for (const Case c :
         {Case{-1, 100}, Case{100, -1}, Case{width, 100}, Case{100, height}, Case{-32768, 5}}) {
        Send(0, RightClickBytes(c.x, c.y));
        EXPECT_EQ(Unit(0)->orderId, UnitTypeIdleOrder[kWalker]) << c.x << "," << c.y;
    }
    Send(0, RightClickBytes(int16_t(width - 1), int16_t(height - 1)));
    EXPECT_EQ(Unit(0)->orderId, kOrderMove) << "the last pixel is inside";
}

TEST_F(CommandExecutorsTest, OrdersForAnotherPlayersOrDeadUnitsDoNothing) {
    Send(1, SelectBytes({Id(0)}));
    Send(1, RightClickBytes(900, 300));
    Send(1, {kCmdStop, 0});
    Send(1, {kCmdHoldPosition, 0});
    EXPECT_EQ(Unit(0)->orderId, UnitTypeIdleOrder[kWalker]);
    EXPECT_EQ(Unit(0)->queuedOrderCount, 0);

    Send(0, SelectBytes({Id(1), Id(2)}));
    CUnit* dying = Unit(2);
    Kill(dying);
    Send(0, {kCmdHoldPosition, 0});
    EXPECT_EQ(Unit(1)->orderId, kOrderHoldPosition);
    EXPECT_EQ(dying->orderId, 0) << "the dying unit keeps dying";
}

// Another player's building or tank, selected alone for viewing: right-clicks
// of the viewer set no rally point and order neither the tank nor its turret.
TEST_F(CommandExecutorsTest, AnotherPlayersSelectedUnitTakesNoRightClick) {
    constexpr uint16_t kRallyBuilding = 106, kTank = 5;
    Start(OpenGround({{kRallyBuilding, 0, 400, 400}, {kTank, 0, 700, 400}, {kWalker, 1, 900, 900}}));
    CUnit* building = Unit(0);
    CUnit* tank = Unit(1);
    ASSERT_NE(building, nullptr);
    ASSERT_NE(tank, nullptr);
    ASSERT_NE(tank->subunit, nullptr);
    building->statusFlags |= kUnitGroundedBuilding;
    const int16_t rallyX = building->rallyX, rallyY = building->rallyY;
    const uint8_t tankOrder = tank->orderId, turretOrder = tank->subunit->orderId;
    const int32_t nodes = OrderNodesInUse;
    for (const std::vector<uint8_t>& click : {RightClickBytes(1200, 300), RightClickBytes(0, 0, Id(2)),
                                              RightClickBytes(0, 0, Id(0)), RightClickBytes(0, 0, Id(1))}) {
        for (uint32_t viewed : {0u, 1u}) {
            Send(1, SelectBytes({Id(viewed)}));
            ASSERT_EQ(Selected(1), (std::vector<uint16_t>{Id(viewed)})) << "selected for viewing";
            Send(1, click);
        }
        EXPECT_EQ(building->rallyX, rallyX);
        EXPECT_EQ(building->rallyY, rallyY);
        EXPECT_EQ(building->rallyUnit, nullptr);
        EXPECT_EQ(tank->orderId, tankOrder);
        EXPECT_EQ(tank->subunit->orderId, turretOrder);
        EXPECT_EQ(OrderNodesInUse, nodes) << "no order was queued";
    }
    // The owner's own right-click sets the rally point.
    Send(0, SelectBytes({Id(0)}));
    Send(0, RightClickBytes(1200, 300));
    EXPECT_EQ(building->rallyX, 1200);
    EXPECT_EQ(building->rallyY, 300);
}

TEST_F(CommandExecutorsTest, RightClickOnAUnitTargetsIt) {
    Send(0, SelectBytes({Id(0)}));
    Send(0, RightClickBytes(0, 0, Id(1)));
    EXPECT_EQ(Unit(0)->orderTarget.unit, Unit(1)) << "an own unit is followed";
    Send(0, SelectBytes({Id(1)}));
    Send(0, RightClickBytes(0, 0, Id(1)));
    EXPECT_EQ(Unit(1)->orderId, UnitTypeIdleOrder[kWalker]) << "a unit clicked onto itself takes nothing";
}

TEST_F(CommandExecutorsTest, StopAndHoldGiveTheirOrders) {
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, RightClickBytes(900, 300));
    Send(0, {kCmdStop, 0});
    EXPECT_EQ(Unit(0)->orderId, kOrderStop);
    EXPECT_EQ(Unit(1)->orderId, kOrderStop);
    Send(0, {kCmdHoldPosition, 0});
    EXPECT_EQ(Unit(0)->orderId, kOrderHoldPosition);
    // Disabled or unfinished units take neither.
    Unit(1)->statusFlags |= kUnitDisabled;
    Unit(0)->statusFlags &= ~kUnitCompleted;
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, RightClickBytes(900, 300));
    Send(0, {kCmdStop, 0});
    EXPECT_EQ(Unit(0)->orderId, kOrderHoldPosition);
    EXPECT_EQ(Unit(1)->orderId, kOrderHoldPosition);
}

TEST_F(CommandExecutorsTest, HoldOrderByType) {
    struct Case {
        uint16_t type;
        uint8_t order;
    };
    constexpr Case kCases[] = {{72, 57},  {82, 57},  {81, 62},  {83, 62}, {45, 108}, {49, 108},
                               {47, 136}, {50, 136}, {34, 178}, {0, 107}, {35, 107}};
    for (const Case& c : kCases)
        EXPECT_EQ(HoldOrderOfType(c.type), c.order) << c.type;
}

} // namespace
