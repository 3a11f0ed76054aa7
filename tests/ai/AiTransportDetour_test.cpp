// The transport detour of a computer player's ground units: another ground
// group or a way through a threat sends the unit to wait for a transport with
// its order kept behind the wait; everything else walks.
#include "ai/AiTransportDetour.h"

#include "ai/AiMilitary.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;

// The units under test belong to this player, whose slot SetUp makes a computer's.
constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kTransportType = 11;
// Regions 1 to 5 are one ground group, 6 and on another.
constexpr uint32_t kSplit = 6;

// Sets up a map split into two ground groups, a soldier that fits a transport, and the order
// services the detour needs to queue orders. Tests call the detour directly, except the last,
// which goes through the move setter.
class AiTransportDetourTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        MakeMap(12, kSplit);
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        InstallMoveTargets();
        // The type tables outlast a test, so the two changed entries are saved here and put back
        // in TearDown.
        savedCapacity_ = UnitTypeTransportCapacity[kTransportType];
        savedSize_ = UnitTypeTransportSize[kSoldier];
        // Room for 8 against a size of 1, so capacity is no reason for a refused detour in these
        // tests.
        UnitTypeTransportCapacity[kTransportType] = 8;
        UnitTypeTransportSize[kSoldier] = 1;
    }
    void TearDown() override {
        UnitTypeTransportCapacity[kTransportType] = savedCapacity_;
        UnitTypeTransportSize[kSoldier] = savedSize_;
        AiRegionTest::TearDown();
    }
    // The full movement flag matters: a unit without it keeps its order, as one of the refusal
    // cases checks.
    CUnit* Soldier(uint16_t region) {
        CUnit* unit = Placed(kSoldier, region, kP);
        unit->statusFlags |= kUnitFullMovement;
        Computer(unit);
        return unit;
    }
    CUnit* Transport(uint16_t region) {
        CUnit* carrier = Placed(kTransportType, region, kP);
        carrier->statusFlags |= kUnitFullMovement | kUnitAirborne;
        carrier->hitPoints = int32_t(UnitTypeHitPoints[kTransportType]);
        return carrier;
    }
    // Writes the order straight into the unit instead of using a setter, so nothing asks the
    // detour before the test does.
    static void Moving(CUnit* unit, int16_t x, int16_t y) {
        unit->orderId = kOrderMove;
        unit->orderTarget.x = x;
        unit->orderTarget.y = y;
    }

    uint8_t savedCapacity_ = 0;
    uint8_t savedSize_ = 0;
};

// The way from region 2 to region 8 crosses the split at 6, while the transport in region 3 is on
// the soldier's side.
TEST_F(AiTransportDetourTest, AUnitBoundForAnotherGroundGroupWaitsForATransportWithItsOrderKept) {
    Transport(3);
    CUnit* unit = Soldier(2);
    const int16_t x = XOf(8), y = 100;
    Moving(unit, x, y);
    ASSERT_TRUE(AiTransportDetour(unit, x, y));
    EXPECT_EQ(unit->orderId, kOrderAwaitTransport);
    // The wait carries the destination as its own target, and the move queued behind it holds the
    // same point for later.
    EXPECT_EQ(unit->orderTarget.x, x);
    EXPECT_EQ(unit->orderTarget.y, y);
    ASSERT_NE(unit->orderQueueHead, nullptr);
    EXPECT_EQ(unit->orderQueueHead->orderId, kOrderMove);
    EXPECT_EQ(unit->orderQueueHead->target.x, x);
    EXPECT_TRUE(unit->statusFlags & kUnitAutoTarget);
    // Asked again while waiting: still the detour, nothing queued twice.
    EXPECT_TRUE(AiTransportDetour(unit, x, y));
    // Head and tail being the same node means that one order is queued.
    EXPECT_EQ(unit->orderQueueHead, unit->orderQueueTail);
}

// The last three cases ask for the trip to region 8 that detours in the test above, each with one
// condition changed; the first changes the destination instead.
TEST_F(AiTransportDetourTest, UnitsThatCanWalkOrCannotBeCarriedKeepTheirOrder) {
    struct Case {
        const char* what;
        uint16_t toRegion;
        bool transport;
        uint32_t setStatus;
        uint32_t clearStatus;
    };
    const Case cases[] = {
        {"a point in its own group", 4, true, 0, 0},
        {"no transport of its owner", 8, false, 0, 0},
        {"a flyer", 8, true, kUnitAirborne, 0},
        {"a unit that cannot move", 8, true, 0, kUnitFullMovement},
    };
    for (const Case& c : cases) {
        CUnit* carrier = c.transport ? Transport(3) : nullptr;
        CUnit* unit = Soldier(2);
        // Bits are set first and cleared after, so a bit named in both fields would end up
        // cleared.
        unit->statusFlags = (unit->statusFlags | c.setStatus) & ~c.clearStatus;
        Moving(unit, XOf(c.toRegion), 100);
        EXPECT_FALSE(AiTransportDetour(unit, XOf(c.toRegion), 100)) << c.what;
        EXPECT_EQ(unit->orderId, kOrderMove) << c.what;
        EXPECT_EQ(unit->orderQueueHead, nullptr) << c.what;
        // The carrier stays on the map, so its type is changed. Left as a transport, it would
        // serve the case that is meant to have none.
        if (carrier)
            carrier->unitType = kSoldier; // no transport for the next case
    }
}

TEST_F(AiTransportDetourTest, AnUnwalkablePointOrTheUnitsOwnSpotNeverDetours) {
    Transport(3);
    CUnit* unit = Soldier(2);
    Moving(unit, XOf(8), 100);
    // The order still points to region 8, but the point passed in is the unit's own position, and
    // that is what decides.
    EXPECT_FALSE(AiTransportDetour(unit, SpriteX(*unit), SpriteY(*unit)));
    // Region 8 would call for a transport as in the first test; making it unwalkable is the one
    // change.
    PathingData->regions[8].kind = kRegionUnwalkable;
    EXPECT_FALSE(AiTransportDetour(unit, XOf(8), 100));
    EXPECT_EQ(unit->orderId, kOrderMove);
}

// Regions 2 and 5 share a ground group, so the split gives no reason to wait. What does is the
// threat recorded for region 3, which lies between them.
TEST_F(AiTransportDetourTest, AWayThroughAThreatInItsOwnGroupTakesATransportUnlessItsGroupHunts) {
    Transport(1);
    CUnit* threat = Placed(kSoldier, 3, 0);
    // The threat counts through the player's record of the region, so it is written there by hand.
    AiRegionArrays[kP][3].antiGroundThreat = threat;
    CUnit* unit = Soldier(2);
    Moving(unit, XOf(5), 100);
    EXPECT_TRUE(AiTransportDetour(unit, XOf(5), 100));
    EXPECT_EQ(unit->orderId, kOrderAwaitTransport);

    // A unit filed under a hunting record walks with its group.
    CUnit* hunter = Soldier(2);
    // Clears whatever record the unit was given when made, so that it can be filed under region
    // 2's.
    hunter->aiRecord = nullptr;
    AiRegion& record = AiRegionArrays[kP][2];
    SetAiRegionState(kAiRegionHunting, record);
    {
        ScopedGameRandom random;
        ASSERT_TRUE(AttachUnitToAiRegion(record, hunter, true));
    }
    // Same start, destination and threat as the soldier that detoured; the hunting state of its
    // record makes the difference.
    Moving(hunter, XOf(5), 100);
    EXPECT_FALSE(AiTransportDetour(hunter, XOf(5), 100));
}

// Once installed, the detour is asked by the move setter itself. The setter then returns false,
// and the unit is left with the waiting order instead of the move.
TEST_F(AiTransportDetourTest, TheMatchStartsSettersAskTheDetour) {
    InstallAiTransportDetour();
    Transport(3);
    CUnit* unit = Soldier(2);
    Moving(unit, XOf(8), 100);
    EXPECT_FALSE(SetMoveTarget(XOf(8), 100, unit));
    EXPECT_EQ(unit->orderId, kOrderAwaitTransport);
}

} // namespace
