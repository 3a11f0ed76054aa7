#include "match/CommandExecutors.h"
#include "match/GroupMove.h"
#include "objects/CSprite.h"

#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "state/Terrain.h"
#include "tests/match/HarnessFixture.h"

#include "objects/UnitCounts.h"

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
    static std::vector<uint8_t> CountedBytes(uint8_t code, const std::vector<uint16_t>& ids) {
        std::vector<uint8_t> out = SelectBytes(ids);
        out[0] = code;
        return out;
    }
    // The right-click command's operands with the order id before the
    // queued flag, and the unit type of a fog-covered object.
    static std::vector<uint8_t> TargetedBytes(int16_t x, int16_t y, uint8_t order, uint16_t target = 0,
                                              uint16_t type = kNoUnitType) {
        std::vector<uint8_t> bytes = RightClickBytes(x, y, target);
        bytes[0] = kCmdTargetedOrder;
        bytes[7] = uint8_t(type);
        bytes[8] = uint8_t(type >> 8);
        bytes.insert(bytes.end() - 1, order);
        return bytes;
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
    EXPECT_EQ(GetCommandExecutor(kCmdSelectAdd), ExecSelectAdd);
    EXPECT_EQ(GetCommandExecutor(kCmdSelectRemove), ExecSelectRemove);
    EXPECT_EQ(GetCommandExecutor(kCmdHotkey), ExecHotkey);
    EXPECT_EQ(GetCommandExecutor(kCmdTargetedOrder), ExecTargetedOrder);
}

TEST_F(CommandExecutorsTest, AddAndRemoveChangeTheStoredSelection) {
    Send(0, SelectBytes({Id(0)}));
    Send(0, CountedBytes(kCmdSelectAdd, {Id(1), Id(0), Id(3), Id(2)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(0), Id(1), Id(2)}))
        << "repeats and another player's unit are not added";
    Send(0, CountedBytes(kCmdSelectRemove, {Id(1), Id(4)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(0), Id(2)})) << "the gap closes";
    // Another player's unit selected alone for viewing takes no company.
    Send(1, SelectBytes({Id(0)}));
    Send(1, CountedBytes(kCmdSelectAdd, {Id(3)}));
    EXPECT_EQ(Selected(1), (std::vector<uint16_t>{Id(0)}));
    // A hidden unit (inside a transport) is never selected.
    Unit(1)->sprite->spriteFlags |= kSpriteHidden;
    Send(0, SelectBytes({Id(1), Id(2)}));
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(2)}));
    Unit(1)->sprite->spriteFlags &= uint8_t(~kSpriteHidden);
}

// The recent group stored next is the one of the oldest stamp, compared by
// age so that stamps survive the turn counter's wrap; it is never "none".
TEST_F(CommandExecutorsTest, OldestRecentGroupComparesStampsByAge) {
    struct Case {
        uint32_t turn;
        std::array<uint16_t, kRecentGroups> stamps;
        uint32_t oldest;
    };
    const Case kCases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}, 7},           // ties: the highest group
        {9, {3, 5, 1, 8, 8, 8, 8, 9}, 2},           // the smallest stamp
        {0x0003, {0xFFF0, 2, 1, 0, 3, 3, 3, 3}, 0}, // stamped before the wrap: oldest
        {0xFFFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 7},
        {0x10002, {1, 0xFFFE, 2, 2, 2, 2, 2, 2}, 1}, // the counter's high bits do not count
    };
    const uint32_t turn = TurnCounter;
    for (const Case& c : kCases) {
        TurnCounter = c.turn;
        RecentGroupStamps[0] = c.stamps;
        EXPECT_EQ(OldestRecentGroup(0), c.oldest) << c.turn;
    }
    TurnCounter = turn;
    RecentGroupStamps[0] = {};
}

TEST_F(CommandExecutorsTest, ControlGroupsStoreAddAndRecall) {
    const uint32_t turn = TurnCounter;
    TurnCounter = 100;
    Send(0, SelectBytes({Id(0), Id(1)})); // recent group 17, stamped 100
    ++TurnCounter;
    Send(0, {kCmdHotkey, 0, 1}); // store as group 1
    Send(0, SelectBytes({Id(2)}));
    Send(0, {kCmdHotkey, 2, 1}); // add
    EXPECT_EQ(ControlGroups[0][1][2], Id(2));
    Send(0, SelectBytes({Id(3)}));
    Send(0, {kCmdHotkey, 2, 1}); // another player's unit is never added
    EXPECT_EQ(ControlGroups[0][1][3], 0);
    Send(0, {kCmdHotkey, 1, 1}); // recall
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(0), Id(1), Id(2)}));
    // A recalled hotkey group is also kept as a recent group.
    const uint32_t recent = kFirstRecentGroup + kRecentGroups - 2;
    EXPECT_EQ(ControlGroups[0][recent][2], Id(2));
    EXPECT_EQ(RecentGroupStamps[0][recent - kFirstRecentGroup], uint16_t(TurnCounter));
    // A dead entry leaves the group for good; the last entry takes its place.
    Kill(Unit(0));
    Send(0, {kCmdHotkey, 1, 1});
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(2), Id(1)}));
    EXPECT_EQ(ControlGroups[0][1][2], 0);
    // Out of range groups and actions do nothing.
    Send(0, {kCmdHotkey, 1, 18});
    Send(0, {kCmdHotkey, 3, 1});
    EXPECT_EQ(Selected(0), (std::vector<uint16_t>{Id(2), Id(1)}));
    // Player 1 recalling player 0's group number gets its own (empty) group.
    Send(1, SelectBytes({Id(3)}));
    Send(1, {kCmdHotkey, 1, 1});
    EXPECT_EQ(Selected(1), (std::vector<uint16_t>{Id(3)}));
    TurnCounter = turn;
}

TEST_F(CommandExecutorsTest, TargetedMoveOrdersTheOwnSelectionInFormation) {
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, TargetedBytes(900, 300, kOrderMove));
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(Unit(p)->orderId, kOrderMove) << p;
        EXPECT_EQ(Unit(p)->orderTarget.x, 880 + 40 * int32_t(p)) << p;
    }
    // On a unit: the unit is the target.
    Send(0, TargetedBytes(0, 0, kOrderMove, Id(4)));
    EXPECT_EQ(Unit(0)->orderTarget.unit, Unit(4));
    // Another player's selection, refused orders and bad operands do nothing.
    Send(1, SelectBytes({Id(2)}));
    Send(1, TargetedBytes(900, 300, kOrderMove));
    EXPECT_EQ(Unit(2)->orderId, FirstOrder());
    Send(0, SelectBytes({Id(2)}));
    for (const std::vector<uint8_t>& bad : {TargetedBytes(900, 300, 155), TargetedBytes(900, 300, 189),
                                            TargetedBytes(900, 300, kOrderMove, 0, 229),
                                            TargetedBytes(int16_t(MapPixelWidth), 300, kOrderMove)}) {
        Send(0, bad);
        EXPECT_EQ(Unit(2)->orderId, FirstOrder()) << int(bad[9]);
    }
}

// A group spread wider than 192 pixels goes to the point itself.
TEST_F(CommandExecutorsTest, AWideGroupMovesToThePointItself) {
    Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 600, 200}}));
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, RightClickBytes(1200, 1200));
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(Unit(p)->orderTarget.x, 1200) << p;
        EXPECT_EQ(Unit(p)->orderTarget.y, 1200) << p;
    }
    // A target inside the group's span: each moves at most 32 pixels per axis.
    Send(0, RightClickBytes(400, 200));
    EXPECT_EQ(Unit(0)->orderTarget.x, 368);
    EXPECT_EQ(Unit(1)->orderTarget.x, 432);
    EXPECT_EQ(Unit(0)->orderTarget.y, 200);
}

// 0x0C: the one selected unit of the acting player builds at the tile when
// the order may place the type; anything else does nothing.
TEST_F(CommandExecutorsTest, PlacementOrdersTheSelectedBuilder) {
    constexpr uint8_t kBuild = 30;
    constexpr uint16_t kDepot = 106;
    const auto place = [](uint8_t order, uint16_t tileX, uint16_t tileY, uint16_t type) {
        return std::vector<uint8_t>{
            kCmdPlaceBuilding,   order,         uint8_t(tileX),    uint8_t(tileX >> 8), uint8_t(tileY),
            uint8_t(tileY >> 8), uint8_t(type), uint8_t(type >> 8)};
    };
    // Workers, which may make the building, with the minerals it costs.
    constexpr uint16_t kWorker = 7;
    Start(OpenGround({{kWorker, 0, 200, 200}, {kWorker, 0, 240, 200}, {kWorker, 0, 280, 200}}));
    PlayerMinerals[0] = 400;
    Send(0, SelectBytes({Id(0), Id(1)}));
    Send(0, place(kBuild, 7, 8, kDepot));
    EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << "two units selected";
    Send(1, SelectBytes({Id(0)}));
    Send(1, place(kBuild, 7, 8, kDepot));
    EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << "another player's unit";
    Send(0, SelectBytes({Id(0)}));
    const uint16_t width = MapTileWidth;
    for (const std::vector<uint8_t>& bad : {place(kOrderMove, 7, 8, kDepot), place(kBuild, width, 8, kDepot),
                                            place(kBuild, 7, 8, kNoUnitType), place(71, 7, 8, kDepot)}) {
        Send(0, bad);
        EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << int(bad[1]);
    }
    // The workers' sight has explored the ground around them, not the far corner.
    const uint16_t far = uint16_t(MapTileWidth - 8);
    Send(0, place(kBuild, far, far, kDepot));
    EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << "ground the player has not explored";
    for (uint32_t& flags : TileFlags)
        flags &= ~uint32_t(kTileUnexploredMask);
    Send(0, place(kBuild, 7, 8, kDepot));
    EXPECT_EQ(Unit(0)->orderId, kBuild);
    EXPECT_EQ(Unit(0)->orderTarget.x, 7 * 32 + UnitTypePlacementBox[2 * kDepot] / 2);
    EXPECT_EQ(Unit(0)->orderTarget.y, 8 * 32 + UnitTypePlacementBox[2 * kDepot + 1] / 2);
}

TEST(GroupMoveTest, IntegerSquareRootIsExact) {
    for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 99u, 100u, 65535u, 65536u, 1u << 31, 0xFFFFFFFFu}) {
        const uint64_t r = IntegerSquareRoot(v);
        EXPECT_LE(r * r, v) << v;
        EXPECT_GT((r + 1) * (r + 1), v) << v;
    }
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
    // A compact group keeps its formation: each unit keeps its offset from
    // the group's mean (220, 200).
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(Unit(p)->orderId, kOrderMove) << p;
        EXPECT_EQ(Unit(p)->orderTarget.x, 880 + 40 * int32_t(p)) << p;
        EXPECT_EQ(Unit(p)->orderTarget.y, 300) << p;
    }
    EXPECT_EQ(Unit(2)->orderId, FirstOrder()) << "not selected";
    // Queued: the point (in formation, from where the units stand) waits
    // behind the move.
    Send(0, RightClickBytes(100, 600, 0, true));
    EXPECT_EQ(Unit(0)->orderId, kOrderMove);
    ASSERT_NE(Unit(0)->orderQueueHead, nullptr);
    EXPECT_EQ(Unit(0)->orderQueueTail->target.x, 80);
}

// A click inside a wall sends the walkers to the nearest free spot they can
// reach beside it.
class CommandExecutorsWalls : public HarnessFixture {};

TEST_F(CommandExecutorsWalls, AClickInsideAWallMovesTheWalkersToAFreeSpotBesideIt) {
    harness::Scenario s = OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 240, 200}});
    for (uint32_t y = 4; y < 12; ++y)
        for (uint32_t x = 10; x < 14; ++x)
            s.picture[y][x] = '#';
    Start(s);
    Send(0, SelectBytes({match->PlacedId(0), match->PlacedId(1)}));
    const int16_t x = 10 * 32 + 40, y = 8 * 32;
    Send(0, RightClickBytes(x, y));
    for (uint32_t p : {0u, 1u}) {
        const CUnit* u = Unit(p);
        EXPECT_EQ(u->orderId, kOrderMove) << p;
        EXPECT_FALSE(u->orderTarget.x >= 10 * 32 && u->orderTarget.x < 14 * 32 &&
                     u->orderTarget.y >= 4 * 32 && u->orderTarget.y < 12 * 32)
            << "outside the wall: " << u->orderTarget.x << "," << u->orderTarget.y;
        EXPECT_LE(std::abs(u->orderTarget.x - x), 96) << "beside the click";
    }
    // The match start installed the point path search: they walk there.
    const int32_t tx = Unit(0)->orderTarget.x, ty = Unit(0)->orderTarget.y;
    Run(1500);
    for (uint32_t p : {0u, 1u}) {
        const CUnit* u = Unit(p);
        EXPECT_LE(std::abs(u->x - tx) + std::abs(u->y - ty), 48) << p << " at " << u->x << "," << u->y;
    }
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
        EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << c.x << "," << c.y;
    }
    Send(0, RightClickBytes(int16_t(width - 1), int16_t(height - 1)));
    EXPECT_EQ(Unit(0)->orderId, kOrderMove) << "the last pixel is inside";
}

TEST_F(CommandExecutorsTest, OrdersForAnotherPlayersOrDeadUnitsDoNothing) {
    Send(1, SelectBytes({Id(0)}));
    Send(1, RightClickBytes(900, 300));
    Send(1, {kCmdStop, 0});
    Send(1, {kCmdHoldPosition, 0});
    EXPECT_EQ(Unit(0)->orderId, FirstOrder());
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
    EXPECT_EQ(Unit(1)->orderId, FirstOrder()) << "a unit clicked onto itself takes nothing";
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

namespace {

// A right click on a building remembered under the fog sends the unit to
// its point; once the point comes into sight the building, still standing
// there, is the click's target: a walker attacks an enemy's building.
TEST_F(CommandExecutorsTest, AClickOnARememberedBuildingIsDecidedWhenItsPointComesIntoSight) {
    constexpr uint16_t kHall = 106;
    Start(OpenGround({{kWalker, 0, 200, 200}, {kHall, 1, 1400, 1400}}));
    CUnit* hall = Unit(1);
    ASSERT_NE(hall, nullptr);
    const int16_t x = int16_t(SpriteX(*hall)), y = int16_t(SpriteY(*hall));
    std::vector<uint8_t> click = RightClickBytes(x, y);
    click[7] = uint8_t(kHall);
    click[8] = uint8_t(kHall >> 8);
    Send(0, SelectBytes({Id(0)}));
    Send(0, click);
    EXPECT_EQ(Unit(0)->orderId, kOrderActAtPointWhenSeen);
    EXPECT_EQ(Unit(0)->orderTarget.unit, nullptr);
    for (uint32_t frame = 0; frame < 2000 && Unit(0)->orderId == kOrderActAtPointWhenSeen; ++frame)
        match->RunFrame();
    EXPECT_EQ(Unit(0)->orderId, UnitTypeAttackOrder[kWalker]);
    EXPECT_EQ(Unit(0)->orderTarget.unit, hall);
}

} // namespace

namespace {

// A targeted order is given only when the order's requirement list lets
// the unit take it: an order without a list, or one whose list refuses the
// unit, leaves it doing what it did; the others still get theirs.
TEST_F(CommandExecutorsTest, ATargetedOrderTheUnitCannotTakeDoesNothing) {
    struct Case {
        const char* what;
        uint8_t order;
        bool hallucination;
        bool given;
    };
    const Case cases[] = {
        {"move", kOrderMove, false, true},
        {"attack-move", 14, false, true},
        {"patrol", 152, true, true},
        {"a hallucination moves", kOrderMove, true, true},
        {"an order no command gives (no list)", 12, false, false},
        {"a building's rising (no list)", 44, false, false},
        {"a hallucination does not gather", 79, true, false},
        {"a walker, no building, chooses a guard", 2, false, true},
        {"only the agent calls the silo's strike", 126, false, false},
    };
    for (const Case& c : cases) {
        Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 240, 200}}));
        if (c.hallucination)
            Unit(0)->statusFlags |= kUnitHallucination;
        Send(0, SelectBytes({Id(0), Id(1)}));
        Send(0, TargetedBytes(900, 300, c.order));
        EXPECT_EQ(Unit(0)->orderId == c.order, c.given) << c.what;
        if (!c.given) {
            EXPECT_EQ(Unit(0)->orderId, FirstOrder()) << c.what;
        }
        // Every unit decides alone.
        if (!c.hallucination) {
            EXPECT_EQ(Unit(1)->orderId == c.order, c.given) << c.what;
        } else {
            EXPECT_EQ(Unit(1)->orderId, c.order) << c.what;
        }
    }
}

// The mothership's attack button gives order 53 (it had no list).
TEST_F(CommandExecutorsTest, TheMothershipTakesItsAttackOrder) {
    constexpr uint16_t kMothership = 72;
    constexpr uint8_t kOrderHangarEngageAll = 53;
    Start(OpenGround({{kMothership, 0, 400, 400}, {kWalker, 1, 700, 400}}));
    Send(0, SelectBytes({Id(0)}));
    Send(0, TargetedBytes(0, 0, kOrderHangarEngageAll, Id(1)));
    EXPECT_EQ(Unit(0)->orderId, kOrderHangarEngageAll);
    EXPECT_EQ(Unit(0)->orderTarget.unit, Unit(1));
}

// The rally button's targeted orders (39 on a unit, 40 on a point) set a
// producing building's rally point; a lifted building or a walker takes
// neither.
TEST_F(CommandExecutorsTest, TheRallyOrdersSetAGroundedProducersRallyPoint) {
    constexpr uint16_t kMainBuilding = 106;
    constexpr uint8_t kOrderRallyToPoint = 40;
    Start(OpenGround({{kMainBuilding, 0, 400, 400}, {kWalker, 0, 700, 400}}));
    CUnit* building = Unit(0);
    Send(0, SelectBytes({Id(0)}));
    Send(0, TargetedBytes(900, 700, kOrderRallyToPoint));
    EXPECT_EQ(building->rallyX, 900);
    EXPECT_EQ(building->rallyY, 700);
    Send(0, TargetedBytes(0, 0, kOrderRallyToUnit, Id(1)));
    EXPECT_EQ(building->rallyUnit, Unit(1));
    EXPECT_EQ(CanIssueOrder(Unit(1), kOrderRallyToPoint, 0), 0) << "a walker keeps no rally point";
    building->statusFlags &= ~kUnitGroundedBuilding;
    EXPECT_EQ(CanIssueOrder(building, kOrderRallyToPoint, 0), 0) << "nor does a lifted building";
}

} // namespace
