// Guards: a lost guard asked of the banker again after its wait, given up
// after three losses in a scripted mission, held while its region fights;
// a stray guard sent home beyond 192 pixels of it, outside its home region.
#include "ai/AiGuards.h"

#include "ai/AiBanker.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiTowns.h"
#include "orders/CombatHooks.h"
#include "pathing/PathData.h"
#include "state/PlayerSlot.h"
#include "tests/orders/HandlerTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;
constexpr uint8_t kOrderReturnHome = 163;

uint32_t gElapsed = 0;

// Two regions: tiles left of x = 320 are region 0, the rest region 1.
class AiGuardsTest : public orderstest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        ResetPlayerSlots(0);
        PlayerSlots[kP].type = kSlotComputer;
        PathingData = AllocPathingData();
        PathingData->regionCount = 2;
        for (uint32_t y = 0; y < kRegionMapSide; ++y)
            for (uint32_t x = 0; x < kRegionMapSide; ++x)
                PathingData->regionMap[y * kRegionMapSide + x] = x < 10 ? 0 : 1;
        InitAiPlayers();
        InitAiGuards();
        InitAiRegions(false);
        InitAiRegions(true);
        gElapsed = 100;
        AiHooks hooks;
        hooks.elapsedGameTime = [] { return gElapsed; };
        hooks.unitCount = [](uint16_t, bool, uint8_t) { return 0u; };
        previous_ = SetAiHooks(hooks);
        UnitTypeBuildTime[kSoldier] = 300; // 20 seconds
    }
    void TearDown() override {
        SetAiHooks(previous_);
        FreePathingData();
        ResetPlayerSlots(0);
        HandlerTest::TearDown();
    }
    // Runs the player's turn's budget and guard steps; whether a rebuild was asked.
    bool Turn() {
        RefreshAiBudget(kP);
        AiGuardStep(kP);
        const AiRequest* top = AiTopRequest(kP);
        return top && top->kind == kAiRequestGuard && top->priority == 50 && top->type == kSoldier;
    }

  private:
    AiHooks previous_;
};

TEST_F(AiGuardsTest, ALostGuardIsAskedForAgainAfterItsWait) {
    AiGuard* guard = AddAiGuardRecord(200, kP, kSoldier, 200);
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(Turn()); // never asked yet: asked at once
    EXPECT_EQ(guard->time, 100u);
    // First loss count 0: build time / 15 + 5 = 25 seconds.
    gElapsed = 125;
    EXPECT_FALSE(Turn());
    gElapsed = 126;
    EXPECT_TRUE(Turn());
    // After a loss the wait is 300 seconds.
    guard->lossCount = 1;
    gElapsed = 426;
    EXPECT_FALSE(Turn());
    gElapsed = 427;
    EXPECT_TRUE(Turn());
    // A held guard asks nothing.
    CUnit* unit = Unit(kSoldier, 200, 200, kP);
    guard->unit = unit;
    gElapsed = 2000;
    EXPECT_FALSE(Turn());
}

TEST_F(AiGuardsTest, AScriptedMissionGivesUpASpotLostThreeTimes) {
    AiGuard* guard = AddAiGuardRecord(200, kP, kSoldier, 200);
    guard->lossCount = 3;
    EXPECT_TRUE(Turn()); // without the flag it is rebuilt
    AiPlayers[kP].flags |= kAiPlayerScriptedMission;
    gElapsed = 1000;
    EXPECT_FALSE(Turn());
    EXPECT_EQ(FirstAiGuard(kP), nullptr);
}

TEST_F(AiGuardsTest, ASpotWhoseRegionIsUnderAttackWaits) {
    AddAiGuardRecord(200, kP, kSoldier, 200);
    AiRegionArrays[kP][0].state = 3;
    EXPECT_FALSE(Turn());
    AiRegionArrays[kP][0].state = 0;
    CUnit* enemy = Unit(kSoldier, 220, 200, 3);
    AiRegionArrays[kP][0].antiGroundThreat = enemy;
    EXPECT_FALSE(Turn());
    AiRegionArrays[kP][0].antiGroundThreat = nullptr;
    AiRegionArrays[kP][0].flags = 0x20;
    EXPECT_FALSE(Turn());
    AiRegionArrays[kP][0].flags = 0;
    EXPECT_TRUE(Turn());
}

TEST_F(AiGuardsTest, AHallucinatedGuardIsFreed) {
    CUnit* unit = Unit(kSoldier, 200, 200, kP);
    AiGuard* guard = AddAiGuard(unit);
    ASSERT_NE(guard, nullptr);
    unit->statusFlags |= kUnitHallucination;
    Turn();
    EXPECT_EQ(FirstAiGuard(kP), nullptr);
    EXPECT_EQ(unit->aiRecord, nullptr);
}

// Home at (300, 100) in region 0; the unit stands in region 1 at 191 or 193
// pixels from home.
TEST_F(AiGuardsTest, AStrayGuardWalksBackBeyond192PixelsOutsideItsHomeRegion) {
    for (const int16_t away : {int16_t(191), int16_t(193)}) {
        SCOPED_TRACE(away);
        InitAiGuards();
        CUnit* unit = Unit(kSoldier, int16_t(300 + away), 100, kP);
        AiGuard* guard = AddAiGuard(unit);
        ASSERT_NE(guard, nullptr);
        guard->homeX = 300;
        guard->homeY = 100;
        const bool sent = AiGuardTarget(unit, false);
        EXPECT_EQ(sent, away > 192);
        EXPECT_EQ(unit->orderId == kOrderReturnHome, away > 192);
        EXPECT_FALSE(AiGuardAtHome(unit));
    }
    // In the home's region it stays at any distance; a query gives no order.
    InitAiGuards();
    CUnit* unit = Unit(kSoldier, 600, 100, kP);
    AiGuard* guard = AddAiGuard(unit);
    guard->homeX = 330;
    EXPECT_FALSE(AiGuardTarget(unit, false));
    guard->homeX = 30;
    EXPECT_TRUE(AiGuardTarget(unit, true));
    EXPECT_NE(unit->orderId, kOrderReturnHome);
}

TEST_F(AiGuardsTest, WaitingRecordsAreHurriedAndFreed) {
    AiGuard* a = AddAiGuardRecord(200, kP, 5, 200);
    AiGuard* b = AddAiGuardRecord(200, kP, kSoldier, 200);
    a->time = b->time = 50;
    HurryGuardRebuild(kP, 5);
    EXPECT_EQ(a->time, 1u);
    EXPECT_EQ(b->time, 50u);
    EXPECT_TRUE(GuardWaitingForType(kP, kSoldier));
    EXPECT_FALSE(GuardWaitingForType(kP, 40));
    CUnit* unit = Unit(kSoldier, 400, 200, kP);
    AiGuard* held = AddAiGuard(unit);
    FreeUnheldGuards(kP);
    EXPECT_EQ(FirstAiGuard(kP), held);
    EXPECT_EQ(held->next, nullptr);
}

struct TownPlaceCase {
    const char* what;
    uint8_t place;
    bool hall;
    int16_t x, y;
};

TEST_F(AiGuardsTest, ATownGuardPostStandsAtTheTownOrItsHall) {
    AiTown town;
    town.player = kP;
    town.x = 200;
    town.y = 240;
    CUnit* hall = Unit(kSoldier, 260, 300, kP);
    const TownPlaceCase cases[] = {
        {"the town's position", 0, true, 200, 240},
        {"the hall", 1, true, 260, 300},
        {"no hall: the town's position", 1, false, 200, 240},
        {"no extractor: the town's position", 2, true, 200, 240},
    };
    for (const TownPlaceCase& c : cases) {
        town.hall = c.hall ? hall : nullptr;
        AddGuardAtTownPlace(c.place, town, kP, 44);
        const AiGuard* post = FirstAiGuard(kP);
        ASSERT_NE(post, nullptr) << c.what;
        EXPECT_EQ(post->unitType, 44) << c.what;
        EXPECT_EQ(post->homeX, c.x) << c.what;
        EXPECT_EQ(post->homeY, c.y) << c.what;
        EXPECT_EQ(post->unit, nullptr) << c.what;
    }
}

} // namespace
