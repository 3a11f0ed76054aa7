// The second race's morphing production in a running match: larvae become
// eggs and hatch, the main building grows into its next form, workers
// become buildings, and cancelling gives back what the Parts say.
#include "orders/MorphingProduction.h"

#include "match/UnitCommands.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <vector>

namespace matchtest {
namespace {

constexpr uint16_t kHive = 131;
constexpr uint16_t kGrownHive = 132;
constexpr uint16_t kLarva = 35;
constexpr uint16_t kEgg = 36;
constexpr uint16_t kHunter = 37; // 25 minerals, 420 frames
constexpr uint16_t kDrone = 41;
constexpr int32_t kWhole = 256;

// Helpers for sending a command to one unit and waiting for its morph. The cheat flags are kept
// across each test because several tests switch fast building on.
class MorphingProductionTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        // The flags are global and outlast a match, so without the saved value one test's fast
        // building would carry over into the next. They are read after the base set-up, so that
        // whatever it leaves is what comes back.
        savedCheats_ = CheatFlags;
    }
    void TearDown() override { CheatFlags = savedCheats_; }

    // The commands built here carry no unit id and act on the sender's selection, so the selection
    // must go first. The sender need not own the unit, which is how the refusal checks are made.
    static void SelectAndSend(uint8_t player, CUnit* unit, const std::vector<uint8_t>& command) {
        Send(player, SelectBytes({UnitToId(unit)}));
        Send(player, command);
    }
    // The value goes low byte first: code 0x23 with type 37 gives 0x23, 0x25, 0x00.
    static std::vector<uint8_t> Word(uint8_t code, uint16_t value) {
        return {code, uint8_t(value), uint8_t(value >> 8)};
    }
    // A hive of player 0 with a larva on its creep, and money for both players.
    CUnit* StartWithLarva() {
        Start(OpenGround({{kHive, 0, 416, 432}, {kLarva, 0, 380, 500}, {kDrone, 1, 1400, 1400}}));
        Run(2);
        // Player 1 gets the same money, so a command of its that does nothing cannot have failed
        // for want of funds.
        PlayerMinerals[0] = PlayerMinerals[1] = 1000;
        PlayerGas[0] = PlayerGas[1] = 1000;
        return FirstOfType(0, kLarva);
    }
    // Gives the first match in list order and passes over units that are dying. The result is null
    // if there is none, so callers assert on it before use.
    static CUnit* FirstOfType(uint8_t player, uint16_t type) {
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == player && u->unitType == type && u->orderId != kOrderDie)
                return u;
        return nullptr;
    }
    // Runs until the unit is of the type and completed; the frames it took.
    static uint32_t RunUntilCompleted(const CUnit* unit, uint16_t type, uint32_t limit) {
        // The unit is tested before each frame, so one that is already done gives 0. A result
        // equal to the limit means it was not seen done, even if it completed in the last frame
        // run; callers therefore ask for less than the limit.
        for (uint32_t n = 0; n < limit; ++n) {
            // The type alone is not enough: a drone takes the hive's type when building begins,
            // long before it is completed.
            if (unit->unitType == type && (unit->statusFlags & kUnitCompleted))
                return n;
            Run(1);
        }
        return limit;
    }
    // The place-building command for the worker: order 25, the building's
    // top-left tile.
    static std::vector<uint8_t> BuildBytes(uint16_t type, uint16_t tileX, uint16_t tileY) {
        return {kCmdPlaceBuilding, kOrderBeginBuild,    uint8_t(tileX), uint8_t(tileX >> 8),
                uint8_t(tileY),    uint8_t(tileY >> 8), uint8_t(type),  uint8_t(type >> 8)};
    }

    uint32_t savedCheats_ = 0;
};

TEST_F(MorphingProductionTest, ALarvaBecomesAnEggPaidForAtOnceAndHatchesIntoTheQueuedType) {
    CUnit* larva = StartWithLarva();
    ASSERT_NE(larva, nullptr) << "a larva lives on its hive's creep";
    SelectAndSend(1, larva, Word(0x23, kHunter));
    Run(2);
    EXPECT_EQ(larva->unitType, kLarva) << "another player's command changes nothing";
    EXPECT_EQ(PlayerMinerals[0], 1000);
    SelectAndSend(0, larva, Word(0x23, kHunter));
    EXPECT_EQ(PlayerMinerals[0], 1000 - 25) << "a unit morph is paid when it is queued";
    Run(1);
    EXPECT_EQ(larva->unitType, kEgg);
    EXPECT_EQ(larva->orderId, kOrderUnitMorph);
    EXPECT_FALSE(larva->statusFlags & kUnitCompleted);
    // A frame has already run, so the remaining time may be one short of the full 420.
    EXPECT_NEAR(larva->remainingBuildTime, UnitTypeBuildTime[kHunter], 1);
    Run(200);
    EXPECT_EQ(larva->unitType, kEgg) << "halfway through its build time it is still an egg";
    // About 200 of the 420 frames have passed, so 400 more leave ample room for the rest and for
    // the hatching.
    const uint32_t frames = RunUntilCompleted(larva, kHunter, 400);
    EXPECT_LT(frames, 400u) << "the egg hatches after the hunter's build time";
    EXPECT_EQ(OwnedUnits(0)[kHunter], 1u);
    EXPECT_EQ(OwnedUnits(0).count(kEgg), 0u);
    EXPECT_EQ(CompletedUnitCounts[kHunter][0], 1);
}

TEST_F(MorphingProductionTest, TheFastBuildCheatHatchesSixteenTimesSooner) {
    CUnit* larva = StartWithLarva();
    ASSERT_NE(larva, nullptr);
    CheatFlags |= kCheatFastBuild;
    SelectAndSend(0, larva, Word(0x23, kHunter));
    // 420 frames at 16 a frame, and the hatch animation.
    const uint32_t frames = RunUntilCompleted(larva, kHunter, 200);
    // The division is in whole numbers: 420 / 16 is 26, and with 12 for the animation the limit is
    // 38 frames.
    EXPECT_LE(frames, 420u / 16 + 12);
}

TEST_F(MorphingProductionTest, TheMainBuildingMorphsForItsPriceAndACancelGivesThreeQuartersBack) {
    Start(OpenGround({{kHive, 0, 416, 432}, {kHive, 1, 1400, 1400}}));
    Run(4);
    CUnit* hive = Unit(0);
    PlayerMinerals[0] = PlayerGas[0] = 1000;
    SelectAndSend(1, hive, Word(0x35, kGrownHive));
    Run(12);
    EXPECT_EQ(PlayerMinerals[0], 1000) << "another player's building does not morph";
    SelectAndSend(0, hive, Word(0x35, kGrownHive));
    // The building's price is looked at after some frames have run, unlike the larva's, which is
    // already gone right after the command is sent.
    Run(12);
    ASSERT_EQ(hive->orderId, kOrderMorphProgress);
    EXPECT_EQ(PlayerMinerals[0], 1000 - 150);
    EXPECT_EQ(PlayerGas[0], 1000 - 100);
    EXPECT_FALSE(hive->statusFlags & kUnitCompleted);
    // Taken while the morph is under way, so that the check after the cancel compares against the
    // value the building had at that moment.
    const int32_t hitPoints = hive->hitPoints;
    SelectAndSend(0, hive, {kCmdCancelInProgress});
    // Three quarters of 150 is 112.5, so 112 comes back and the player has 962. The 100 gas gives
    // exactly 75, which makes 975.
    EXPECT_EQ(PlayerMinerals[0], 850 + 112) << "three quarters of 150, rounded down";
    EXPECT_EQ(PlayerGas[0], 900 + 75);
    EXPECT_EQ(hive->unitType, kHive);
    EXPECT_TRUE(hive->statusFlags & kUnitCompleted);
    EXPECT_NE(hive->orderId, kOrderMorphProgress);
    EXPECT_EQ(hive->hitPoints, hitPoints) << "the cancelled morph keeps the building's damage";
    EXPECT_EQ(CompletedUnitCounts[kHive][0], 1) << "its counts are those of before the morph";
}

TEST_F(MorphingProductionTest, AMorphedBuildingGainsTheNewTypesExtraHitPointsOverItsDamage) {
    Start(OpenGround({{kHive, 0, 416, 432}}));
    Run(4);
    CUnit* hive = Unit(0);
    PlayerMinerals[0] = PlayerGas[0] = 1000;
    CheatFlags |= kCheatFastBuild;
    // The hive lacks 250 of its 1250 points. The new form has 1800, so the 550 extra are added to
    // 1000 and give 1550, which still lacks 250.
    hive->hitPoints = 1000 * kWhole; // of 1250
    SelectAndSend(0, hive, Word(0x35, kGrownHive));
    const uint32_t frames = RunUntilCompleted(hive, kGrownHive, 400);
    ASSERT_LT(frames, 400u);
    EXPECT_EQ(hive->hitPoints, (1000 + 1800 - 1250) * kWhole);
    EXPECT_EQ(CompletedUnitCounts[kGrownHive][0], 1);
    EXPECT_EQ(CompletedUnitCounts[kHive][0], 0);
}

TEST_F(MorphingProductionTest, AWorkerWalksOntoItsSiteBecomesTheBuildingAndACancelGivesItBack) {
    Start(OpenGround({{kHive, 0, 416, 432}, {kDrone, 0, 700, 600}}));
    Run(4);
    SeeAllGround();
    CUnit* drone = Unit(1);
    PlayerMinerals[0] = 1000;
    // Kept from before the build, so that the cancel can be shown to leave the produced total
    // alone.
    const int32_t produced = ClassACounts.produced[0];
    SelectAndSend(0, drone, BuildBytes(kHive, 22, 19));
    // The length of the walk is not known, so the loop watches for the change of type and gives up
    // after 800 frames.
    for (int i = 0; i < 800 && drone->unitType == kDrone; ++i)
        Run(1);
    ASSERT_EQ(drone->unitType, kHive) << "order " << int(drone->orderId);
    EXPECT_EQ(PlayerMinerals[0], 1000 - 300);
    EXPECT_EQ(drone->orderId, kOrderMorphProgress);
    EXPECT_FALSE(drone->statusFlags & kUnitCompleted);
    // A new building begins with a tenth of its full hit points. Up to four growth steps are
    // allowed on top, because it may already have grown before the loop saw the change.
    EXPECT_LE(drone->hitPoints, int32_t(UnitTypeHitPoints[kHive] / 10 + 4 * drone->buildHitPointStep));
    Run(100);
    EXPECT_GT(drone->hitPoints, int32_t(UnitTypeHitPoints[kHive] / 10)) << "its hit points grow with it";
    SelectAndSend(0, drone, {kCmdCancelInProgress});
    EXPECT_EQ(drone->unitType, kDrone);
    // The hive cost 300, leaving 700, and three quarters of that price, 225, come back.
    EXPECT_EQ(PlayerMinerals[0], 700 + 225);
    EXPECT_EQ(drone->hitPoints, int32_t(UnitTypeHitPoints[kDrone]));
    EXPECT_EQ(ClassACounts.produced[0], produced) << "the worker coming back is not a new unit";
    // The type, money and hit points are right as soon as the cancel is sent, but the drone is
    // only required to count as completed after these frames.
    Run(20);
    EXPECT_TRUE(drone->statusFlags & kUnitCompleted);
    EXPECT_EQ(OwnedUnits(0)[kHive], 1u);
}

TEST_F(MorphingProductionTest, AWorkerMadeBuildingFinishesWithItsCounts) {
    Start(OpenGround({{kHive, 0, 416, 432}, {kDrone, 0, 700, 600}}));
    Run(4);
    SeeAllGround();
    CUnit* drone = Unit(1);
    PlayerMinerals[0] = 1000;
    CheatFlags |= kCheatFastBuild;
    SelectAndSend(0, drone, BuildBytes(kHive, 22, 19));
    // The limit covers the walk as well as the building, since the fast build cheat is not relied
    // on to shorten the way there.
    const uint32_t frames = RunUntilCompleted(drone, kHive, 800);
    ASSERT_LT(frames, 800u);
    // Two hives: the one the match started with and the one the drone became.
    EXPECT_EQ(CompletedUnitCounts[kHive][0], 2);
    EXPECT_EQ(OwnedUnits(0).count(kDrone), 0u);
    EXPECT_EQ(drone->hitPoints, int32_t(UnitTypeHitPoints[kHive]));
}

TEST_F(MorphingProductionTest, AWorkerThatCannotPayAtItsSiteCreatesNothingAndKeepsItsSlot) {
    Start(OpenGround({{kHive, 0, 416, 432}, {kDrone, 0, 700, 600}}));
    Run(4);
    SeeAllGround();
    CUnit* drone = Unit(1);
    // 300 is exactly the price, so the command can be accepted. No frame runs before the money
    // drops to 100, so the shortage is met only later, at the site.
    PlayerMinerals[0] = 300;
    SelectAndSend(0, drone, BuildBytes(kHive, 22, 19));
    PlayerMinerals[0] = 100; // spent elsewhere while it walks
    for (int i = 0; i < 800 && drone->orderId != kOrderWorkerMorphAtSite; ++i)
        Run(1);
    // Arriving is not yet the refusal, so some more frames let the worker try to pay and then
    // leave the order.
    Run(40);
    EXPECT_EQ(drone->unitType, kDrone);
    EXPECT_EQ(PlayerMinerals[0], 100);
    // The slot number is taken modulo the queue's length to find the current entry, which still
    // names the hive after the failed attempt.
    EXPECT_EQ(drone->trainQueue[drone->trainQueueSlot % kTrainQueueSlots], kHive);
    EXPECT_EQ(OwnedUnits(0)[kHive], 1u);
    EXPECT_NE(drone->orderId, kOrderWorkerMorphAtSite);
}

TEST_F(MorphingProductionTest, TheMorphsMatchHatchesGrowsBuildsAndCancels) {
    Start(harness::MorphsScenario());
    // Long enough for a hunter's 420 frames and its hatching, yet short enough that the first hive
    // is still growing.
    Run(600);
    EXPECT_EQ(OwnedUnits(0)[kHunter], 2u) << "both larvae hatched";
    EXPECT_EQ(Unit(0)->orderId, kOrderMorphProgress) << "the hive is growing";
    EXPECT_EQ(Unit(3)->unitType, kHive) << "the drone became a hive";
    EXPECT_EQ(Unit(4)->unitType, kHive);
    EXPECT_TRUE(Unit(4)->statusFlags & kUnitCompleted) << "player 1 cancelled its hive's growth";
    EXPECT_EQ(Unit(6)->unitType, kDrone) << "player 1 cancelled its drone's hive";
    EXPECT_EQ(OwnedUnits(1)[kDrone], 1u);
    EXPECT_EQ(OwnedUnits(0)[kDrone], 1u) << "the third larva hatched as a drone";
    EXPECT_EQ(OwnedUnits(0)[68], 1u) << "the two seers merged";
    EXPECT_EQ(OwnedUnits(1)[63], 1u) << "the two blades merged";
}

} // namespace
} // namespace matchtest
