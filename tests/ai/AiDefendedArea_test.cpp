// The defended area: marking the neighbours of active regions, turret and
// bunker regions with their per-call limits and the builders taking them,
// the guard and idle operations, resource depots put under attack, and the
// town step's requests.
#include "ai/AiDefendedArea.h"

#include "ai/AiBanker.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "state/MatchShared.h"
#include "tests/ai/AiFixture.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint16_t kWorkerType = 7;

class AiDefendedAreaTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        GiveRegionsTheirBoxes();
        savedWorkerFlags_ = UnitTypeFlags[kWorkerType];
        UnitTypeFlags[kWorkerType] = kTypeWorker;
    }
    void TearDown() override {
        UnitTypeFlags[kWorkerType] = savedWorkerFlags_;
        AiRegionTest::TearDown();
    }
    AiRegion& Record(uint16_t region) { return AiRegionArrays[kP][region]; }
    uint32_t CountFlagged(uint8_t flag) {
        uint32_t n = 0;
        for (const AiRegion& r : AiRegionArrays[kP])
            n += (r.flags & flag) ? 1 : 0;
        return n;
    }

  private:
    uint32_t savedWorkerFlags_ = 0;
};

// Regions of more than 10 tiles: the second pass (small regions) passes them by.
TEST_F(AiDefendedAreaTest, TheNeighboursOfActiveRegionsBecomeGuardedAndDefended) {
    for (uint32_t r = 0; r < PathingData->regionCount; ++r)
        PathingData->regions[r].tileCount = 32;
    SetAiRegionState(kAiRegionReinforced, Record(5));
    SetAiRegionState(kAiRegionStaging, Record(9));
    SetAiRegionState(kAiRegionHunting, Record(2)); // hunting marks nothing
    Record(2).flags |= kAiRegionDefended;
    MarkDefendedArea(kP, false);
    for (uint16_t r : {4, 6, 8, 10}) {
        EXPECT_EQ(Record(r).state, kAiRegionGuarded) << r;
        EXPECT_TRUE(Record(r).flags & kAiRegionDefended) << r;
    }
    EXPECT_EQ(Record(5).state, kAiRegionReinforced);
    EXPECT_EQ(Record(7).state, kAiRegionIdle);
    EXPECT_EQ(Record(1).state, kAiRegionIdle);
    EXPECT_EQ(Record(3).state, kAiRegionIdle);
    EXPECT_FALSE(Record(2).flags & kAiRegionDefended) << "each pass clears the flag first";
    (void)0;
}

// The pass over small regions alone marks from small active regions only.
TEST_F(AiDefendedAreaTest, TheSmallRegionPassMarksFromSmallRegionsOnly) {
    for (uint32_t r = 0; r < PathingData->regionCount; ++r)
        PathingData->regions[r].tileCount = r == 5 ? 4 : 32;
    SetAiRegionState(kAiRegionReinforced, Record(5));
    SetAiRegionState(kAiRegionReinforced, Record(9));
    MarkDefendedArea(kP, true);
    EXPECT_EQ(Record(4).state, kAiRegionGuarded);
    EXPECT_EQ(Record(6).state, kAiRegionGuarded);
    EXPECT_EQ(Record(8).state, kAiRegionIdle) << "region 9 is not small";
}

// At most 6 turret regions and 3 bunker regions a call; repeated calls mark
// further ones; bunkers only where a building or worker stands; builders
// take the first flagged region's centre.
TEST_F(AiDefendedAreaTest, TurretAndBunkerRegionsAreMarkedInTurnsAndTakenByBuilders) {
    MakeMap(40, 1000);
    GiveRegionsTheirBoxes();
    for (uint16_t r = 1; r <= 10; ++r)
        Record(r).flags = kAiRegionDefended;
    Placed(kAiTurretType, 2, kP); // region 2 has its turret
    MarkTurretRegions(kP);
    EXPECT_EQ(CountFlagged(kAiRegionWantsTurret), 6u);
    EXPECT_FALSE(Record(2).flags & kAiRegionWantsTurret);
    EXPECT_FALSE(NoTurretWanted(kP));
    MarkTurretRegions(kP);
    EXPECT_EQ(CountFlagged(kAiRegionWantsTurret), 9u);

    for (uint16_t r : {3, 4, 5, 6, 7})
        Placed(kWorkerType, r, kP);
    MarkBunkerRegions(kP);
    EXPECT_EQ(CountFlagged(kAiRegionWantsBunker), 3u);
    MarkBunkerRegions(kP);
    EXPECT_EQ(CountFlagged(kAiRegionWantsBunker), 5u) << "only regions with a worker";

    int32_t x = 0, y = 0;
    ASSERT_TRUE(PopTurretRegion(kP, x, y));
    EXPECT_EQ(x, aitest::AiRegionTest::XOf(1));
    EXPECT_FALSE(Record(1).flags & kAiRegionWantsTurret);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(PopTurretRegion(kP, x, y));
    EXPECT_FALSE(PopTurretRegion(kP, x, y));
    EXPECT_TRUE(NoTurretWanted(kP));
}

TEST_F(AiDefendedAreaTest, GuardRegionAtLeavesBusierRegionsAlone) {
    for (uint8_t state = 0; state <= kAiRegionAttacking; ++state) {
        SCOPED_TRACE(int(state));
        MakeMap(12, 1000);
        Record(5).state = state;
        GuardRegionAt(aitest::AiRegionTest::XOf(5), 100, kP);
        EXPECT_EQ(Record(5).state, state <= kAiRegionGuarded ? uint8_t(kAiRegionReinforced) : state);
        if (state <= kAiRegionGuarded) {
            EXPECT_EQ(Record(5)[kAiWantedGround], 200);
            EXPECT_EQ(Record(5)[kAiWantedAir], 200);
        }
    }
}

// In region order: region 3 is given a third neighbour (10) so that it has
// two free neighbours when its turn comes.
TEST_F(AiDefendedAreaTest, GapsWithAtMostOneFreeNeighbourAreFilled) {
    TREGION& three = PathingData->regions[3];
    three.inlineNeighbours[2] = 10;
    three.neighbourCount = three.walkableNeighbourCount = 3;
    SetAiRegionState(kAiRegionGuarded, Record(6));
    FillGuardGaps(kP);
    EXPECT_EQ(Record(1).state, kAiRegionGuarded) << "its one neighbour is free";
    EXPECT_EQ(Record(2).state, kAiRegionGuarded) << "one free neighbour (3)";
    EXPECT_EQ(Record(3).state, kAiRegionIdle) << "two free neighbours (4, 10)";
    EXPECT_EQ(Record(4).state, kAiRegionIdle) << "two free neighbours (3, 5)";
    EXPECT_EQ(Record(5).state, kAiRegionGuarded) << "one free neighbour (4)";
}

TEST_F(AiDefendedAreaTest, IdleRegionsInRectTakesCentresOnItsEdges) {
    for (uint16_t r = 1; r <= 8; ++r)
        SetAiRegionState(kAiRegionGuarded, Record(r));
    IdleRegionsInRect(kP, aitest::AiRegionTest::XOf(3), 16, aitest::AiRegionTest::XOf(5), 16);
    for (uint16_t r = 1; r <= 8; ++r)
        EXPECT_EQ(Record(r).state, r >= 3 && r <= 5 ? kAiRegionIdle : kAiRegionGuarded) << r;
}

// A depot's region is set under attack with wanted 1000 air and 1500 ground;
// an allied computer player guards the same region.
TEST_F(AiDefendedAreaTest, AResourceDepotsRegionIsSetUnderAttack) {
    constexpr uint8_t kAlly = 2;
    PlayerSlots[kAlly].type = kSlotComputer;
    AllianceTable[kAlly][kP] = 1;
    const uint32_t saved = UnitTypeFlags[131];
    UnitTypeFlags[131] = kTypeBuilding | kTypeResourceDepot;
    CUnit* depot = Placed(131, 5, kP);
    DefendUnitRegion(kP, depot);
    UnitTypeFlags[131] = saved;
    AllianceTable[kAlly][kP] = 0;
    EXPECT_EQ(Record(5).state, kAiRegionUnderAttack);
    EXPECT_EQ(Record(5)[kAiWantedAir], 1000);
    EXPECT_EQ(Record(5)[kAiWantedGround], 1500);
    EXPECT_EQ(Record(5).countdown, 45);
    EXPECT_TRUE(Record(5).flags & kAiRegionPermanent);
    EXPECT_TRUE(Record(5).flags & kAiRegionDefended);
    EXPECT_EQ(AiRegionArrays[kAlly][5].state, kAiRegionGuarded);

    CUnit* soldier = Placed(20, 8, kP);
    DefendUnitRegion(kP, soldier);
    EXPECT_EQ(Record(8).state, kAiRegionReinforced) << "another unit only defends its region";
}

TEST_F(AiDefendedAreaTest, TheTownStepAsksForTurretsAndBunkersOfFlaggedRegions) {
    AiTown* town = NewAiTown(kP, 100, 100);
    ASSERT_NE(town, nullptr);
    RequestTurret(*town, kP);
    RequestBunkerAndFill(*town, kP);
    EXPECT_EQ(AiPlayers[kP].requestCount, 0);
    Record(4).flags = kAiRegionWantsTurret | kAiRegionWantsBunker;
    RequestTurret(*town, kP);
    RequestBunkerAndFill(*town, kP);
    ASSERT_EQ(AiPlayers[kP].requestCount, 2);
    EXPECT_EQ(AiPlayers[kP].requests[0].type, kAiTurretType);
    EXPECT_EQ(AiPlayers[kP].requests[0].priority, 80);
    EXPECT_EQ(AiPlayers[kP].requests[1].type, kAiBunkerType);
    EXPECT_EQ(AiPlayers[kP].requests[1].value, town);
}

// The script's operations: the area is marked, the turret regions are
// flagged, and the thread waits (30 frames at a time) until the builders
// have taken every turret region.
TEST_F(AiDefendedAreaTest, AScriptMarksItsAreaAndWaitsUntilItsTurretRegionsAreTaken) {
    for (uint32_t r = 0; r < PathingData->regionCount; ++r)
        PathingData->regions[r].tileCount = 32;
    SetAiRegionState(kAiRegionReinforced, Record(5));
    ASSERT_TRUE(InstallImages("script \"MkAr\" S\nS:\n    mark_defended_area\n    mark_turret_regions\n"
                              "    wait_turrets_taken\n    end\n"));
    AiScriptThread* thread = StartId("MkAr", kP);
    ASSERT_NE(thread, nullptr);
    RunAiScripts();
    EXPECT_EQ(Record(4).state, kAiRegionGuarded);
    EXPECT_TRUE(Record(4).flags & kAiRegionWantsTurret);
    EXPECT_TRUE(Record(6).flags & kAiRegionWantsTurret);
    EXPECT_TRUE(thread->active);
    EXPECT_EQ(thread->wait, 30u) << "waits while a turret region is flagged";
    int32_t x = 0, y = 0;
    while (PopTurretRegion(kP, x, y)) {
    }
    for (int frame = 0; frame <= 30 && thread->active; ++frame)
        RunAiScripts();
    EXPECT_FALSE(thread->active) << "every turret region taken: the script went on to its end";
}

} // namespace
