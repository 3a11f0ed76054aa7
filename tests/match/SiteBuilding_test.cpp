// Building at a site in a running match: the third race's worker places a
// building that raises itself and walks away; a worker that cannot pay at
// the site places nothing.
#include "orders/SiteBuilding.h"

#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <vector>

namespace matchtest {
namespace {

constexpr uint16_t kSanctum = 154; // 400 minerals, 1000 + 1000 points, 1800 frames
constexpr uint16_t kWisp = 64;

class SiteBuildingTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        // The cheat flags are global and two tests set the fast build bit, so the old value is
        // kept here and put back in TearDown; otherwise the bit would leak into later tests.
        savedCheats_ = CheatFlags;
        Start(OpenGround({{kSanctum, 0, 416, 432}, {kWisp, 0, 700, 600}}));
        Run(4);
        SeeAllGround();
        worker_ = Unit(1);
    }
    void TearDown() override { CheatFlags = savedCheats_; }

    // The selection goes first because the placing command names no worker. Tile and type are sent
    // low byte first with a high byte of 0, so this helper works only for values up to 255.
    void PlaceAt(uint16_t tileX, uint16_t tileY) {
        Send(0, SelectBytes({UnitToId(worker_)}));
        Send(0, {kCmdPlaceBuilding, kOrderMorphToBuilding, uint8_t(tileX), 0, uint8_t(tileY), 0,
                 uint8_t(kSanctum), 0});
    }
    // Returns the first match from the head of the active list, or null. The caller passes the
    // sanctum placed at the start as the exception, so a hit is the one the worker placed.
    static CUnit* NewestOfType(uint16_t type, const CUnit* except) {
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->unitType == type && u != except && u->orderId != kOrderDie)
                return u;
        return nullptr;
    }

    CUnit* worker_ = nullptr;
    uint32_t savedCheats_ = 0;
};

TEST_F(SiteBuildingTest, TheWorkerPaysAtTheSitePlacesTheBuildingAndItRaisesItself) {
    PlayerMinerals[0] = 1000;
    PlaceAt(22, 19);
    CUnit* building = nullptr;
    // Stops in the frame the building appears, so the price and the order are read before it has
    // risen far.
    for (int i = 0; i < 600 && !building; ++i) {
        Run(1);
        building = NewestOfType(kSanctum, Unit(0));
    }
    ASSERT_NE(building, nullptr) << "worker order " << int(worker_->orderId);
    EXPECT_EQ(PlayerMinerals[0], 1000 - 400);
    EXPECT_EQ(building->orderId, kOrderBuildingMorph);
    EXPECT_FALSE(building->statusFlags & kUnitCompleted);
    Run(10);
    EXPECT_NE(worker_->orderId, kOrderMorphToBuilding) << "the worker leaves the building to itself";
    EXPECT_EQ(worker_->trainQueue[worker_->trainQueueSlot % kTrainQueueSlots], kNoUnitType);
    const int32_t hitPoints = building->hitPoints, shields = building->shields;
    Run(100);
    EXPECT_GT(building->hitPoints, hitPoints);
    EXPECT_GT(building->shields, shields);
    // The build takes 1800 frames at normal speed. At sixteen times that, the rest needs little
    // more than 100, well inside the 300 allowed.
    CheatFlags |= kCheatFastBuild;
    for (int i = 0; i < 300 && !(building->statusFlags & kUnitCompleted); ++i)
        Run(1);
    EXPECT_TRUE(building->statusFlags & kUnitCompleted);
    EXPECT_EQ(building->hitPoints, int32_t(UnitTypeHitPoints[kSanctum]));
    // The sanctum from the start and the new one.
    EXPECT_EQ(CompletedUnitCounts[kSanctum][0], 2);
}

TEST_F(SiteBuildingTest, TheFastBuildCheatRaisesHitPointsShieldsAndTimeSixteenTimesFaster) {
    PlayerMinerals[0] = 1000;
    PlaceAt(22, 19);
    CUnit* building = nullptr;
    for (int i = 0; i < 600 && !building; ++i) {
        Run(1);
        building = NewestOfType(kSanctum, Unit(0));
    }
    ASSERT_NE(building, nullptr);
    Run(1);
    const int32_t hitPoints = building->hitPoints, shields = building->shields;
    const uint16_t left = building->remainingBuildTime;
    CheatFlags |= kCheatFastBuild;
    // Exactly one frame lies between the two readings, so the differences are rates for one frame.
    Run(1);
    EXPECT_EQ(building->hitPoints - hitPoints, 16 * int32_t(building->buildHitPointStep));
    // Shields also regenerate by themselves, a few points a frame.
    EXPECT_NEAR(building->shields - shields, 16 * int32_t(building->buildShieldStep), 16);
    EXPECT_EQ(left - building->remainingBuildTime, 16);
}

TEST_F(SiteBuildingTest, AWorkerThatCannotPayAtTheSitePlacesNothingAndKeepsItsSlot) {
    // This covers the price exactly when the command goes out. The drop to 100 comes afterwards,
    // so it is the payment at the site that fails.
    PlayerMinerals[0] = 400;
    PlaceAt(22, 19);
    PlayerMinerals[0] = 100; // spent elsewhere while it walks
    for (int i = 0; i < 600 && worker_->orderId == kOrderMorphToBuilding; ++i)
        Run(1);
    EXPECT_NE(worker_->orderId, kOrderMorphToBuilding);
    EXPECT_EQ(NewestOfType(kSanctum, Unit(0)), nullptr);
    EXPECT_EQ(PlayerMinerals[0], 100);
    // Unlike after a successful placing, where the slot is emptied, the type stays in the worker's
    // queue.
    EXPECT_EQ(worker_->trainQueue[worker_->trainQueueSlot % kTrainQueueSlots], kSanctum);
}

} // namespace
} // namespace matchtest
