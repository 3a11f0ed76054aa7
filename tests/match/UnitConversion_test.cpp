// Conversion and the linked buildings in a running match: the brood mother
// right-clicks a badly damaged main building of another player, goes inside
// and comes out, and the building is hers with its counts moved; a drone
// walks into a tunnel and comes out at its partner.
#include "orders/UnitConversion.h"

#include "objects/CFlingy.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <cstdlib>

namespace matchtest {
namespace {

constexpr uint16_t kBroodMother = 45;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kConverted = 130;
constexpr uint16_t kDrone = 41;
constexpr uint16_t kTrooper = 0;
constexpr uint16_t kTunnel = 134;

// Units are reached through Unit(n), numbered in the order the scenario lists them, so reordering
// a list changes which unit a test drives.
class UnitConversionTest : public HarnessFixture {
  protected:
    // Sends two commands in the name of the converter's owner. The selection has to go first,
    // because the right click acts on whatever that player has selected. The click carries both
    // the building's position and its id.
    static void SendConverter(CUnit* converter, CUnit* building) {
        Send(converter->owner, SelectBytes({UnitToId(converter)}));
        Send(converter->owner, RightClickBytes(SpriteX(*building), SpriteY(*building), UnitToId(building)));
    }
    // Steps one frame at a time, so it stops on the very frame the order changes. It also stops
    // quietly after the given number of frames, so a caller that cares must check the order
    // afterwards.
    static void RunUntilNoOrder(CUnit* unit, uint8_t order, uint32_t most) {
        for (uint32_t i = 0; i < most && unit->orderId == order; ++i)
            Run(1);
    }
};

TEST_F(UnitConversionTest, ADamagedMainBuildingPassesToTheConvertersPlayerWithItsCounts) {
    Start(OpenGround({{kMainBuilding, 0, 800, 800}, {kBroodMother, 1, 500, 500}}));
    Run(4);
    CUnit* building = Unit(0);
    CUnit* mother = Unit(1);
    // A third of the full hit points lies below the half above which a building is refused.
    building->hitPoints = int32_t(UnitTypeHitPoints[kMainBuilding] / 3);
    constexpr uint32_t kOrvani = 1, kKril = 0;
    // Read before the conversion, since the later check for zero would prove nothing if player 0
    // had provided no supply to begin with.
    const int32_t providedBefore = SupplyTable[kOrvani].provided[0];
    ASSERT_GT(providedBefore, 0);
    SendConverter(mother, building);
    Run(1);
    EXPECT_EQ(mother->orderId, kOrderApproachToConvert);
    bool hidden = false;
    // The order is looked at after each single frame, because the order to enter may be gone again
    // by the time the building has changed its type. 400 frames is the limit for the walk from
    // 500,500 to 800,800 and the conversion together.
    for (int i = 0; i < 400 && building->unitType == kMainBuilding; ++i) {
        Run(1);
        hidden = hidden || mother->orderId == kOrderEnterToConvert;
    }
    EXPECT_TRUE(hidden);
    ASSERT_EQ(building->unitType, kConverted);
    EXPECT_EQ(building->owner, 1);
    EXPECT_EQ(building->hitPoints, int32_t(UnitTypeHitPoints[kConverted]));
    // The old owner is asked with count, because at would throw for a type that player no longer
    // has.
    const auto lost = OwnedUnits(0);
    EXPECT_EQ(lost.count(kMainBuilding), 0u);
    EXPECT_EQ(OwnedUnits(1).at(kConverted), 1u);
    EXPECT_EQ(OwnedUnitCounts[kMainBuilding][0], 0);
    EXPECT_EQ(CompletedUnitCounts[kMainBuilding][0], 0);
    EXPECT_EQ(OwnedUnitCounts[kConverted][1], 1);
    EXPECT_EQ(CompletedUnitCounts[kConverted][1], 1);
    EXPECT_EQ(LostUnitCounts[kMainBuilding][0], 1) << "the conversion counts as the building's death";
    EXPECT_EQ(KilledUnitCounts[kMainBuilding][1], 1);
    EXPECT_EQ(SupplyTable[kOrvani].provided[0], 0) << "player 0 lost the building's supply";
    EXPECT_GT(SupplyTable[kKril].provided[1], 0) << "and player 1 has it";
    // The loop above ended as soon as the type changed, when she may still be inside, so she gets
    // up to 200 more frames to leave.
    RunUntilNoOrder(mother, kOrderEnterToConvert, 200);
    EXPECT_NE(mother->orderId, kOrderEnterToConvert) << "the brood mother came out again";
    EXPECT_TRUE(mother->sprite != nullptr);
}

TEST_F(UnitConversionTest, ABuildingAboveHalfItsHitPointsIsRefused) {
    Start(OpenGround({{kMainBuilding, 0, 800, 800}, {kBroodMother, 1, 500, 500}}));
    Run(4);
    CUnit* building = Unit(0);
    CUnit* mother = Unit(1);
    building->hitPoints = int32_t(UnitTypeHitPoints[kMainBuilding] / 3);
    SendConverter(mother, building);
    Run(2);
    // The order must have been accepted while the building was still damaged. Otherwise the test
    // would pass without the hit points being looked at again on arrival.
    ASSERT_EQ(mother->orderId, kOrderApproachToConvert);
    // Repaired before she arrives.
    building->hitPoints = int32_t(UnitTypeHitPoints[kMainBuilding]);
    RunUntilNoOrder(mother, kOrderApproachToConvert, 400);
    // Another 80 frames after the approach ends leave time for a conversion to show, had one been
    // started.
    Run(80);
    EXPECT_EQ(building->unitType, kMainBuilding);
    EXPECT_EQ(building->owner, 0);
}

TEST_F(UnitConversionTest, AConversionTypePastTheTableConvertsNothing) {
    Start(OpenGround({{kMainBuilding, 0, 800, 800}, {kBroodMother, 1, 500, 500}}));
    Run(4);
    // Entry 0 is the one that answers for type 106, so this column is not indexed by the plain
    // unit type. The table is shared, hence the saved value that goes back at the end.
    const uint16_t kept = UnitTypeColumn3[0];
    UnitTypeColumn3[0] = kNoUnitType;
    EXPECT_EQ(ConversionTypeOf(kMainBuilding), kNoUnitType);
    // 0xFFFF stays in the table for the whole run below, so the order is tried against a type that
    // can't be used as an index.
    UnitTypeColumn3[0] = 0xFFFF;
    EXPECT_EQ(ConversionTypeOf(kMainBuilding), kNoUnitType);
    CUnit* building = Unit(0);
    building->hitPoints = int32_t(UnitTypeHitPoints[kMainBuilding] / 3);
    SendConverter(Unit(1), building);
    Run(400);
    EXPECT_EQ(building->unitType, kMainBuilding);
    EXPECT_EQ(building->owner, 0);
    UnitTypeColumn3[0] = kept;
    EXPECT_EQ(ConversionTypeOf(kMainBuilding), kConverted);
}

TEST_F(UnitConversionTest, ADroneWalksThroughATunnelAndComesOutAtItsPartner) {
    // The walkers start 120 to 140 pixels from the first tunnel, while its partner is 1200 away on
    // both axes, so a position near the partner can't be reached by a small detour.
    Start(OpenGround({{kTunnel, 0, 400, 400},
                      {kTunnel, 0, 1600, 1600},
                      {kDrone, 0, 520, 400},
                      {kTrooper, 0, 520, 460},
                      {kDrone, 1, 540, 420}}));
    Run(4);
    CUnit* entrance = Unit(0);
    CUnit* exit = Unit(1);
    // The link is set by hand, and in both directions, as each tunnel names its own partner.
    entrance->linkedUnit = exit;
    exit->linkedUnit = entrance;
    CUnit* drone = Unit(2);
    CUnit* trooper = Unit(3);
    CUnit* foreign = Unit(4);
    Send(0, SelectBytes({UnitToId(drone), UnitToId(trooper)}));
    Send(0, RightClickBytes(400, 400, UnitToId(entrance)));
    Send(1, SelectBytes({UnitToId(foreign)}));
    Send(1, RightClickBytes(400, 400, UnitToId(entrance)));
    Run(300);
    // The distance is the sum of both axes. The drone starts at 1080 + 1200 = 2280 from the exit,
    // so less than 200 means it came through.
    EXPECT_LT(std::abs(SpriteX(*drone) - 1600) + std::abs(SpriteY(*drone) - 1600), 200);
    EXPECT_LT(SpriteX(*trooper), 800) << "only the tunnel's own race walks through it";
    EXPECT_LT(SpriteX(*foreign), 800) << "nor another player's drone";
}

} // namespace
} // namespace matchtest
