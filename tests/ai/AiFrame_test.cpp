#include "ai/AiFrame.h"

#include "AiFixture.h"
#include "ai/AiBanker.h"
#include "ai/AiPools.h"
#include "kavel/core/KHooks.h"
#include "objects/CUnit.h"
#include "objects/UnitServices.h"
#include "orders/CombatHooks.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderDispatch.h"
#include "orders/UnitTypeChange.h"
#include "orders/UnitUpdate.h"
#include "state/MatchHooks.h"

#include <gtest/gtest.h>

namespace {

struct Turns {
    std::vector<std::pair<uint32_t, uint8_t>> turns; // frame, player
    uint32_t frame = 0;
    uint32_t seconds = 0;
};

Turns& T() {
    static Turns t;
    return t;
}

AiHooks TurnHooks() {
    AiHooks h;
    h.playerSlotType = [](uint8_t) { return uint8_t(1); };
    h.playerTurn = [](uint8_t player) { T().turns.push_back({T().frame, player}); };
    h.elapsedGameTime = [] { return T().seconds; };
    return h;
}

class AiFrameTest : public ::testing::Test {
  protected:
    AiFrameTest() : hooks_(SetAiHooks, TurnHooks()) {
        T() = Turns{};
        ResetAiFrameCounters();
        AiCurrentPlayer = 0;
        InitAiScriptThreadPool();
        InitAiPlayers();
        for (AiPlayer& player : AiPlayers)
            player.flags |= kAiPlayerActive;
    }
    static void Frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++T().frame)
            AiFrame();
    }
    KScopedHooks<AiHooks> hooks_;
};

// With eight computer players a player's turn comes every 64 frames early
// and every 304 frames once the game time reaches 4500 seconds.
TEST_F(AiFrameTest, EachPlayersTurnComesEvery64FramesThenEvery304) {
    Frames(61 + 64 * 3);
    ASSERT_GE(T().turns.size(), 17u);
    EXPECT_EQ(T().turns[0].first, 60u);
    EXPECT_EQ(T().turns[0].second, 1u);
    EXPECT_EQ(T().turns[8].first - T().turns[0].first, 64u);
    EXPECT_EQ(T().turns[8].second, 1u);
    T().seconds = kAiLateGameSeconds;
    T().turns.clear();
    Frames(38 * 20);
    ASSERT_GE(T().turns.size(), 10u);
    EXPECT_EQ(T().turns[9].first - T().turns[1].first, 304u);
    EXPECT_EQ(T().turns[9].second, T().turns[1].second);
}

TEST_F(AiFrameTest, PlayersThatAreNotComputersGetNoTurn) {
    AiHooks h = TurnHooks();
    h.playerSlotType = [](uint8_t player) { return uint8_t(player == 3 ? 1 : 2); };
    KScopedHooks<AiHooks> only3(SetAiHooks, h);
    Frames(61 + 64 * 2);
    ASSERT_EQ(T().turns.size(), 2u);
    EXPECT_EQ(T().turns[0].second, 3u);
}

// A computer player that has made no town gets no turn; its scripts still run.
TEST_F(AiFrameTest, AComputerPlayerWithoutATownGetsNoTurn) {
    AiPlayers[2].flags &= ~kAiPlayerActive;
    Frames(61 + 64 * 2);
    ASSERT_EQ(T().turns.size(), 15u); // 17 turns, two of them player 2's
    for (const auto& turn : T().turns)
        EXPECT_NE(turn.second, 2u);
}

// Without a request the marks go at the 7th check (2100 frames at most);
// with one, at the next 300-frame check.
TEST_F(AiFrameTest, UnreachableMarksAreClearedWithin2100Frames) {
    AiCounters.markCountdown = 0;
    AiCounters.markCycle = 6;
    uint32_t checks = 0;
    for (uint32_t frame = 0; frame < 2101; ++frame) {
        const uint32_t cycle = AiCounters.markCycle, countdown = AiCounters.markCountdown;
        AiFrame();
        if (countdown == 0 && cycle == 0) {
            EXPECT_EQ(AiCounters.markCycle, kAiMarkCycle);
            checks = frame;
            break;
        }
    }
    EXPECT_EQ(checks, 6u * 301u);
    AiCounters.markResetRequest = 1;
    AiCounters.markCountdown = 0;
    AiCounters.markCycle = 4;
    AiFrame();
    EXPECT_EQ(AiCounters.markCycle, kAiMarkCycle);
    EXPECT_EQ(AiCounters.markResetRequest, 0u);
}

TEST_F(AiFrameTest, TheInstallPutsTheFrameIntoTheLogicFrame) {
    const KScopedHooks<MatchHooks> restore(SetMatchHooks, MatchHooks{});
    InstallAiMatchHooks();
    EXPECT_EQ(MatchHooksInUse().aiFrame, &AiFrame);
    EXPECT_NE(MatchHooksInUse().initComputerPlayers, nullptr);
    EXPECT_NE(MatchHooksInUse().installComputerPlayers, nullptr);
    EXPECT_NE(MatchHooksInUse().startComputerPlayers, nullptr);
}

// The match's install gives the order code its questions to the computer
// player: the threat to answer, the group's hold and return, the carrier's
// escape, the idle actions and the extra harvest.
TEST_F(AiFrameTest, TheMatchInstallAnswersTheOrderCodesQuestions) {
    const KScopedHooks<CombatHooks> combat(SetCombatHooks, CombatHooks{});
    const KScopedHooks<GenericOrderHooks> generic(SetGenericOrderHooks, GenericOrderHooks{});
    const KScopedHooks<UnitServices> services(SetUnitServices, UnitServices{});
    const KScopedHooks<MoveTargetHooks> moves(SetMoveTargetHooks, MoveTargetHooks{});
    const KScopedHooks<OrderDispatchHooks> dispatch(SetOrderDispatchHooks, OrderDispatchHooks{});
    const KScopedHooks<UnitUpdateHooks> update(SetUnitUpdateHooks, UnitUpdateHooks{});
    const KScopedHooks<UnitTypeChangeHooks> typeChange(SetUnitTypeChangeHooks, UnitTypeChangeHooks{});
    InstallAiForMatch();
    EXPECT_NE(CombatHooksInUse().aiSuggestedTarget, nullptr);
    EXPECT_NE(CombatHooksInUse().aiGroupHoldsUnit, nullptr);
    EXPECT_NE(CombatHooksInUse().aiReturnToRegion, nullptr);
    EXPECT_NE(GenericOrderHooksInUse().aiUnloadFailed, nullptr);
    EXPECT_NE(GenericOrderHooksInUse().aiIdleUnitAction, nullptr);
    EXPECT_NE(Services().aiExtraHarvest, nullptr);
    RemoveAiSavedGame();
}

} // namespace
