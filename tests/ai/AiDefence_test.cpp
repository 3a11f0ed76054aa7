// Defence: an attacked unit's reaction on its regions (through the combat
// code's hook too), the help cycle of states 3, 7 and 6, a weak region giving
// up under fire, and the captain's requests for wanted strengths, among them
// train lists whose types have no strength of the asked kind.
#include "ai/AiDefence.h"

#include "ai/AiFrame.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiStrength.h"
#include "orders/CombatHooks.h"
#include "orders/Damage.h"
#include "orders/OrderDispatch.h"
#include "orders/UnitUpdate.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;
using aitest::Elapsed;

constexpr uint8_t kP = 1;
constexpr uint8_t kEnemy = 0;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kFlyer = 21;

class AiDefenceTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        PlayerSlots[kEnemy].type = kSlotHuman;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        GiveRegionsTheirBoxes();
        InstallOrderQueueServices();
        savedStrength_ = StrengthTable;
        savedCombat_ = CombatHooksInUse();
        savedDispatch_ = OrderDispatchHooksInUse();
        savedUpdate_ = UnitUpdateHooksInUse();
    }
    void TearDown() override {
        StrengthTable = savedStrength_;
        SetCombatHooks(savedCombat_);
        SetOrderDispatchHooks(savedDispatch_);
        SetUnitUpdateHooks(savedUpdate_);
        AiRegionTest::TearDown();
    }
    static void FreshMap() {
        ResetUnitPool();
        InitUnitFinder();
        MakeMap(12, 1000);
        GiveRegionsTheirBoxes();
    }
    CUnit* Filed(uint16_t region, AiRegion& record, uint16_t ground = 10) {
        CUnit* unit = Placed(kSoldier, region, kP);
        unit->hitPoints = 100 << 8;
        unit->groundStrength = ground;
        ScopedGameRandom random;
        EXPECT_TRUE(AttachUnitToAiRegion(record, unit, true));
        return unit;
    }
    AiRegion& Record(uint16_t region) { return AiRegionArrays[kP][region]; }
    static uint32_t Requests() { return AiPlayers[kP].requestCount; }

  private:
    std::array<std::array<uint32_t, kUnitTypeCount>, 2> savedStrength_{};
    CombatHooks savedCombat_;
    OrderDispatchHooks savedDispatch_;
    UnitUpdateHooks savedUpdate_;
};

// Step 6 of the reaction: a defended region hit from an idle region is under
// attack, and after game second 60 the attacker's region becomes guarded.
TEST_F(AiDefenceTest, AnAttackOnADefendedRegionPutsItUnderAttackAndWatchesTheAttackersRegion) {
    struct Case {
        uint32_t seconds;
        uint8_t attackerRegionState;
    };
    for (const Case c : {Case{61, kAiRegionReinforced}, Case{60, kAiRegionIdle}}) {
        SCOPED_TRACE(c.seconds);
        FreshMap();
        Elapsed() = c.seconds;
        SetAiRegionState(kAiRegionGuarded, Record(5));
        CUnit* defender = Filed(5, Record(5));
        CUnit* enemy = Placed(kSoldier, 6, kEnemy);
        enemy->groundStrength = 300;
        AiUnitAttacked(defender, enemy, true, false);
        EXPECT_EQ(Record(5).state, kAiRegionUnderAttack);
        EXPECT_TRUE(Record(5).flags & kAiRegionAttacked);
        EXPECT_EQ(Record(6).state, c.attackerRegionState);
        EXPECT_EQ(Record(6)[kAiEnemyGround], 300) << "the attacker's region counts its enemies";
        EXPECT_EQ(Record(5)[kAiWantedGround], 300) << "and the defended region wants as much";
    }
}

TEST_F(AiDefenceTest, OnlyComputerPlayersReact) {
    SetAiRegionState(kAiRegionGuarded, Record(5));
    CUnit* defender = Filed(5, Record(5));
    CUnit* enemy = Placed(kSoldier, 6, kEnemy);
    PlayerSlots[kP].type = kSlotHuman;
    AiUnitAttacked(defender, enemy, true, false);
    EXPECT_EQ(Record(5).state, kAiRegionGuarded);
    EXPECT_FALSE(Record(5).flags & kAiRegionAttacked);
}

// The combat code's damage reaches the computer player through its hook,
// as a direct attack that also alerts the unit's neighbours.
TEST_F(AiDefenceTest, DamageFromCombatReachesTheReactionThroughItsHook) {
    // The test's units have no images: no damage overlays whatever a match installed.
    const KScopedHooks<DamageOverlayHooks> noOverlays{SetDamageOverlayHooks, DamageOverlayHooks{}};
    InstallAiDefence();
    SetAiRegionState(kAiRegionGuarded, Record(5));
    CUnit* defender = Filed(5, Record(5));
    defender->hitPoints = 100 << 8;
    CUnit* enemy = Placed(kSoldier, 6, kEnemy);
    DamageUnit(1 << 8, defender, enemy, kEnemy, false);
    EXPECT_EQ(Record(5).state, kAiRegionUnderAttack);
    EXPECT_TRUE(Record(5).flags & kAiRegionAttacked);
}

// A building's attack holds back the player's requests and marks its town.
TEST_F(AiDefenceTest, AnAttackedBuildingStampsThePlayerAndMarksItsTown) {
    UnitTypeFlags[10] = kTypeBuilding;
    CUnit* hall = Placed(10, 3, kP);
    AiTown* town = NewAiTown(kP, aitest::AiRegionTest::XOf(3), 100);
    ASSERT_NE(town, nullptr);
    AddUnitToTown(hall, *town);
    ASSERT_NE(hall->aiRecord, nullptr);
    Elapsed() = 321;
    AiUnitAttacked(hall, Placed(kSoldier, 4, kEnemy), true, false);
    EXPECT_EQ(AiPlayers[kP].requestBlockTime, 321u);
    EXPECT_EQ(town->attacked, 1);
}

// The help cycle: region 5 asks (state 3), its neighbour 6 sends help
// (state 7), which moves its units into 5 (state 6, countdown 5) and goes
// back to guarding (state 5). A second request is not made while help comes.
TEST_F(AiDefenceTest, ABaseUnderAttackCallsForHelpAndTheHelpArrives) {
    SetAiRegionState(kAiRegionAsksHelp, Record(5));
    SetAiRegionState(kAiRegionReinforced, Record(6));
    SetAiRegionState(kAiRegionGuarded, Record(4));
    CUnit* helper = Filed(6, Record(6), 50);
    StepHelpRequestRegion(Record(5));
    // Both neighbours may help; of equal size the runner-up (the later one) goes.
    EXPECT_EQ(Record(6).state, kAiRegionSendsHelp);
    EXPECT_EQ(Record(6).targetRegion, 5);
    EXPECT_EQ(Record(4).state, kAiRegionGuarded);
    SetAiRegionState(kAiRegionReinforced, Record(4));
    StepHelpRequestRegion(Record(5));
    EXPECT_EQ(Record(4).state, kAiRegionReinforced) << "help is on its way already";

    Record(5)[kAiWantedGround] = 40; // the helper's 50 standing in region 6 is enough
    {
        ScopedGameRandom random;
        StepHelpingRegion(Record(6));
    }
    EXPECT_EQ(Record(5).state, kAiRegionUnderAttack);
    EXPECT_EQ(Record(5).countdown, 5);
    EXPECT_EQ(Record(6).state, kAiRegionReinforced);
    EXPECT_EQ(static_cast<AiMilitary*>(helper->aiRecord)->region, &Record(5));
}

TEST_F(AiDefenceTest, AHelpingRegionLeavesAfterTenStepsEvenWhenWeaker) {
    SetAiRegionState(kAiRegionReinforced, Record(5));
    Record(6).targetRegion = 5;
    SetAiRegionState(kAiRegionSendsHelp, Record(6));
    Record(6).targetRegion = 5;
    Filed(6, Record(6), 5);
    Record(5)[kAiWantedGround] = 900;
    ScopedGameRandom random;
    for (int step = 0; step < 10; ++step) {
        StepHelpingRegion(Record(6));
        Record(5)[kAiWantedGround] = 900; // the target's own decay is not this test's
        ASSERT_EQ(Record(6).state, kAiRegionSendsHelp) << "waits at step " << step;
    }
    StepHelpingRegion(Record(6));
    EXPECT_EQ(Record(6).state, kAiRegionReinforced);
    EXPECT_EQ(Record(5).state, kAiRegionUnderAttack);
}

// A weak region under fire gives up; types 32 and 37 first in its list keep
// it (players without the scripted-mission flag).
TEST_F(AiDefenceTest, AWeakRegionUnderFireGivesUpUnlessItsFirstUnitIsAWorkerLike) {
    struct Case {
        uint16_t firstType;
        uint8_t from, to;
        bool acted;
    };
    const Case cases[] = {
        {kSoldier, kAiRegionReinforced, kAiRegionAsksHelp, true},
        {kSoldier, kAiRegionHunting, kAiRegionIdle, true},
        {32, kAiRegionReinforced, kAiRegionReinforced, false},
        {37, kAiRegionReinforced, kAiRegionReinforced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstType);
        FreshMap();
        SetAiRegionState(c.from, Record(5));
        CUnit* unit = Placed(c.firstType, 5, kP);
        {
            ScopedGameRandom random;
            AttachUnitToAiRegion(Record(5), unit, true);
        }
        Record(5)[kAiWantedGround] = 500;
        EXPECT_EQ(AiRegionUnderFire(Record(5)), c.acted);
        EXPECT_EQ(Record(5).state, c.to);
    }
}

// The captain's requests toward a wanted ground strength of 500 from a
// guarded record: a train list whose type has ground strength 0 is asked
// once and the step goes on (it would obtain 0 for ever); with the flag
// 0x200 nothing is asked but the strength counts; a state-4 region of fewer
// than 16 tiles gets nothing.
TEST_F(AiDefenceTest, TheCaptainAsksForWantedStrengthAndStopsWhenAListObtainsNothing) {
    struct Case {
        const char* name;
        uint32_t groundStrength;
        uint8_t state;
        uint16_t flags;
        uint32_t requests;
    };
    const Case cases[] = {
        {"strength 100: five units", 100, kAiRegionReinforced, 0, 5},
        {"strength 0: asked once", 0, kAiRegionReinforced, 0, 1},
        {"stronger than all: none", 100, kAiRegionReinforced, kAiPlayerStrongest, 0},
        {"small guarded region: none", 100, kAiRegionGuarded, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshMap();
        Elapsed() = 100;
        StrengthTable[kStrengthGroundRow][kFlyer] = c.groundStrength;
        AiPlayers[kP].flags = c.flags;
        AiPlayers[kP].requestPriorityBonus = 9;
        AddToAiList(kP, 0, 1, kFlyer);
        SetAiRegionState(c.state, Record(5));
        Record(5)[kAiWantedGround] = 500;
        AiCaptainStep(kP);
        EXPECT_EQ(Requests(), c.requests);
        if (c.requests) {
            EXPECT_EQ(AiPlayers[kP].requests[0].type, kFlyer);
            EXPECT_EQ(AiPlayers[kP].requests[0].priority, Record(5).priority + 9);
            EXPECT_EQ(AiPlayers[kP].requestPriorityBonus, 8) << "lowered after a region that asked";
            EXPECT_FALSE(AiPlayers[kP].flags & kAiPlayerProducerAsked);
        }
    }
}

// The take lists come first for a region that is not merely guarded: an
// idle unit its own region can spare moves over and counts as obtained.
TEST_F(AiDefenceTest, TheTakeListMovesASpareUnitBeforeAnythingIsTrained) {
    StrengthTable[kStrengthGroundRow][kSoldier] = 60;
    AddToAiList(kP, 4, 1, kSoldier);
    AddToAiList(kP, 0, 1, kSoldier);
    SetAiRegionState(kAiRegionReinforced, Record(8));
    Filed(8, Record(8), 60);
    Filed(8, Record(8), 60); // region 8 keeps one of its two
    RecountAiRegionStrength(Record(8));
    SetAiRegionState(kAiRegionReinforced, Record(5));
    Record(5)[kAiWantedGround] = 50;
    ScopedGameRandom random;
    EXPECT_EQ(RequestDefenceUnits(Record(5), Record(5), false, 50), 60u);
    EXPECT_EQ(Record(5)[kAiGroundUnits], 1);
    EXPECT_EQ(Record(8)[kAiGroundUnits], 1);
    EXPECT_EQ(Record(8)[kAiGroundStrength], 60) << "the record it came from is recounted";
    EXPECT_EQ(Requests(), 0u);
    // With nothing left to spare the train list is asked.
    EXPECT_EQ(RequestDefenceUnits(Record(5), Record(5), false, 50), 60u);
    EXPECT_EQ(Record(8)[kAiGroundUnits], 1);
    EXPECT_EQ(Requests(), 1u);
}

} // namespace
