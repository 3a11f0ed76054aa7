// A computer player in a match started the way the program starts one: the
// AI's match-start steps run through the match's hooks, its hooks follow
// the units, its scripts run with the real game time, and two runs give the
// same per-frame hashes.
#include "ai/AiBanker.h"
#include "ai/AiFrame.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiScripts.h"
#include "kavel/core/KHooks.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "orders/OrderDispatch.h"
#include "scenario/Triggers.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

using matchtest::kWalker;

class AiProgramMatchTest : public matchtest::HarnessFixture {
  protected:
    // The hash of each frame (it covers the computer players' state).
    static std::vector<uint64_t> Frames(uint32_t frames) {
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < frames; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        return hashes;
    }
    static harness::Scenario TwoPlayers() {
        harness::Scenario s =
            OpenGround({{kWalker, 0, 200, 200}, {kWalker, 1, 1600, 1600}, {kWalker, 1, 1640, 1600}});
        s.computerPlayers = true;
        return s;
    }
    const KScopedHooks<MatchHooks> restore_{SetMatchHooks, MatchHooksInUse()};
};

TEST_F(AiProgramMatchTest, TheComputerSlotRunsItsScriptAndAdoptsItsUnits) {
    Start(TwoPlayers());
    ASSERT_EQ(PlayerSlots[1].type, kSlotComputer);
    EXPECT_EQ(Services().aiAdoptUnit != nullptr, true);
    EXPECT_NE(OrderDispatchHooksInUse().rescuableUnitOrder, nullptr);
    EXPECT_EQ(ActiveAiThreadCount(), 1u) << "the computer slot's melee script";
    EXPECT_EQ(FirstActiveAiThread()->player, 1u);
    EXPECT_EQ(ElapsedGameTime, 0u);
    ASSERT_NE(Unit(1), nullptr);
    EXPECT_EQ(Unit(1)->aiRecord, nullptr) << "placed units wait for a town";
    CUnit* scripted = CreateUnitChecked(kWalker, 1500, 1500, 1);
    ASSERT_NE(scripted, nullptr);
    EXPECT_NE(scripted->aiRecord, nullptr) << "a computer's scripted walker is kept as a guard";
    EXPECT_EQ(FirstAiGuard(1)->unit, scripted);
    CUnit* human = CreateUnitChecked(kWalker, 300, 300, 0);
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(human->aiRecord, nullptr);
    Frames(16 * 20);
    EXPECT_EQ(ElapsedGameTime, 20u);
    EXPECT_GE(ActiveAiThreadCount(), 1u);
}

// On the match's own regions: player 0's walker is the unit of player 0
// nearest to the computer's base, until the computer is allied with it; no
// placed building stands, so there is no nearest enemy.
TEST_F(AiProgramMatchTest, TheFindersSearchTheMatchsUnits) {
    Start(TwoPlayers());
    EXPECT_EQ(AiFindNearestUnitOfPlayer(0, 1, 1600, 1600), Unit(0));
    EXPECT_EQ(AiFindNearestUnitOfPlayer(1, 0, 200, 200), Unit(1)) << "the nearer of player 1's two";
    EXPECT_EQ(AiFindNearestEnemy(1600, 1600, 1), nullptr);
    AllianceTable[1][0] = kAllianceAllied;
    EXPECT_EQ(AiFindNearestUnitOfPlayer(0, 1, 1600, 1600), nullptr);
    AllianceTable[1][0] = kAllianceEnemy;
}

TEST_F(AiProgramMatchTest, TwoRunsOfTheSameMatchGiveTheSameHashes) {
    Start(harness::ComputerScenario());
    const std::vector<uint64_t> first = Frames(2000);
    EXPECT_EQ(ElapsedGameTime, 2000u / 16);
    Start(harness::ComputerScenario());
    const std::vector<uint64_t> second = Frames(2000);
    EXPECT_EQ(first, second);
}

TEST_F(AiProgramMatchTest, AMatchWithoutComputerPlayersRunsNoneOfTheirSteps) {
    Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 1, 1600, 1600}}));
    EXPECT_EQ(MatchHooksInUse().aiFrame, nullptr);
    EXPECT_EQ(MatchHooksInUse().initComputerPlayers, nullptr);
    EXPECT_EQ(Services().aiAdoptUnit, nullptr) << "the match start put in fresh unit services";
}

} // namespace
