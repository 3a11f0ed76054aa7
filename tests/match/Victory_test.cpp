// A melee started through the install's melee template ends through the
// game type's trigger file: once every building of the second player is
// gone it is defeated and leaves the game, and the first player wins.
#include "scenario/ActivePlayers.h"
#include "scenario/Pause.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

namespace matchtest {
namespace {

class VictoryTest : public HarnessFixture {};

TEST_F(VictoryTest, AMeleeEndsWhenEveryEnemyBuildingIsGone) {
    Start(harness::VictoryScenario());
    EXPECT_EQ(ScenarioSettings.gameOptions[8], 1) << "the melee template's victory mode";
    EXPECT_EQ(TriggerLists[0].size(), 2u) << "the melee triggers replace the map's";
    EXPECT_EQ(TriggerLists[1].size(), 2u);
    EXPECT_EQ(StartPlayers[0], 1);
    EXPECT_EQ(StartPlayers[1], 1);
    // Stops one frame before the raze, so neither side may have a result yet.
    Run(299);
    EXPECT_EQ(PlayerGameResults[0], kGameResultNone) << "both players still have their buildings";
    EXPECT_EQ(PlayerGameResults[1], kGameResultNone);
    // The counter keeps running over the whole match, so only its growth from here on tells that
    // the dialog came.
    const uint32_t dialogs = TriggerStandInCalls(TriggerStandIn::MissionEnd);
    Run(40); // the raze at 300, the next pass within 31 steps
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious);
    EXPECT_EQ(PlayerGameResults[1], kGameResultDefeated);
    EXPECT_EQ(PlayerSlots[1].type, 11) << "the defeated computer's slot left the game";
    EXPECT_FALSE(IsActivePlayer(1));
    EXPECT_TRUE(IsActivePlayer(0)) << "a victorious player stays active";
    Run(50);
    EXPECT_GT(TriggerStandInCalls(TriggerStandIn::MissionEnd), dialogs) << "the victory dialog's turn came";
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious) << "a final result never changes";
}

TEST_F(VictoryTest, PausingTheMeleeFreezesItsTriggerClocks) {
    Start(harness::VictoryScenario());
    Run(100);
    const uint32_t seconds = ElapsedGameTime;
    const uint16_t delay = TriggerPassDelay;
    PauseGame();
    // Calls the check directly instead of running frames, so that the pause alone can be what
    // holds the clocks still.
    for (int i = 0; i < 300; ++i)
        CheckVictoryConditions(42);
    EXPECT_EQ(ElapsedGameTime, seconds);
    EXPECT_EQ(TriggerPassDelay, delay);
    ResumeGame(false);
    // A pass comes within 31 steps, so 32 are enough for the clock to move again.
    Run(32);
    EXPECT_GT(ElapsedGameTime, seconds);
}

TEST_F(VictoryTest, TwoRunsOfTheMeleeHashAlike) {
    std::vector<uint64_t> first;
    // The hash is taken after every frame and not just at the end, so a difference is caught where
    // it begins. The 360 frames reach past the raze at 300 and the defeat.
    Start(harness::VictoryScenario());
    for (int i = 0; i < 360; ++i) {
        match->RunFrame();
        first.push_back(harness::HashMatchState());
    }
    // Starting again in the same process also shows that nothing left over from the first match
    // leaks into the second.
    Start(harness::VictoryScenario());
    for (int i = 0; i < 360; ++i) {
        match->RunFrame();
        // Stops at the first frame that differs, since those after it would most likely differ
        // too. Frames are reported counting from 1.
        ASSERT_EQ(harness::HashMatchState(), first[size_t(i)]) << "frame " << i + 1;
    }
}

} // namespace
} // namespace matchtest
