// The trigger runner on hand-made trigger lists: listing, conditions in
// order, actions up to the ending one, preserve, the per-player wait slot,
// the pass cadence, results, pause and the saved form.
#include "objects/UnitCounts.h"
#include "scenario/ActivePlayers.h"
#include "scenario/GameTemplates.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/TriggerConditions.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs the trigger engine on triggers built in memory and reads the outcome from its global state.
// Cond, Act and Trigger make the records, LoadTriggers puts them in the players' lists, and Step
// or Pass drives them through CheckVictoryConditions, one 42 ms frame at a time. Other tests call
// a condition or action directly and set TriggerPlayer first where the call depends on it. Since
// the state is global, the fixture resets it before each of its tests. The game template tests at
// the end need no fixture and work on bytes and text.
constexpr uint32_t kFrameMs = 42;

// The arguments follow the order the tables below use: Cond(4, 12, 1, 0, 0, 0) asks whether player
// code 12 has at least 1 of resource kind 0. Comparison 0 is at least, 1 at most and 10 exactly.
// Flags are not a parameter; a test that needs them sets them on the result.
TCONDITION Cond(uint8_t id, uint32_t player = 0, uint32_t amount = 0, uint16_t unitType = 0,
                uint8_t comparison = 0, uint8_t kind = 0) {
    TCONDITION c;
    c.id = id;
    c.player = player;
    c.amount = amount;
    c.unitType = unitType;
    c.comparison = comparison;
    c.kind = kind;
    return c;
}

// The operand's meaning depends on the action, and the wait length goes in the last argument:
// Act(4, 0, 0, 0, 0, 100) waits 100 ms. Flags and location have no parameter and are set on the
// result.
TACTION Act(uint8_t id, uint32_t player = 0, uint32_t operand = 0, uint16_t unitType = 0,
            uint8_t modifier = 0, uint32_t time = 0) {
    TACTION a;
    a.id = id;
    a.player = player;
    a.operand = operand;
    a.unitType = unitType;
    a.modifier = modifier;
    a.time = time;
    return a;
}

// Adds 1 to the running player's custom score: a visible mark of one run.
TACTION Mark() {
    // The score kind travels in the unit type field, and 7 is the custom score. The current-player
    // code makes a trigger listed for several players mark each of them separately.
    return Act(27, kPlayerCodeCurrent, 1, 7, kModifierAdd);
}

// Entries keep their position, so a record's index in the vector is its slot in the trigger, and
// slots not given stay as TRIGGER sets them up. The vectors must fit the trigger's arrays. Codes
// index one array for single players and groups alike: {1, 17} sets entries 1 and 17.
TRIGGER Trigger(std::vector<TCONDITION> conditions, std::vector<TACTION> actions,
                std::vector<uint8_t> codes) {
    TRIGGER t;
    for (size_t i = 0; i < conditions.size(); ++i)
        t.conditions[i] = conditions[i];
    for (size_t i = 0; i < actions.size(); ++i)
        t.actions[i] = actions[i];
    for (uint8_t code : codes)
        t.players[code] = 1;
    return t;
}

// Starts each test with a human in slot 0, a computer in slot 1, empty lists and a running game.
// Tests that need a third player fill slot 2 themselves.
class TriggerRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MultiplayerGame = false;
        ReplayPlayback = false;
        ScenarioSettings.gameOptions = {};
        for (uint32_t p = 0; p < PlayerSlots.size(); ++p)
            PlayerSlots[p] = {};
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[1].type = kSlotComputer;
        AllianceTable = {};
        // Each player is its own ally and nobody else's, so alliances seen later come from the
        // test.
        for (uint32_t p = 0; p < kPlayerCount; ++p)
            AllianceTable[p][p] = 1;
        LocalPlayerId = 0;
        ResetUnitCounts();
        PlayerMinerals.fill(0);
        PlayerGas.fill(0);
        ClearTriggerLists();
        // Resumes until the flag clears, since a pause left by an earlier test would freeze the
        // passes of this one.
        while (GamePaused)
            ResumeGame(false);
        ResetTriggerState(true);
    }
    void TearDown() override {
        ClearTriggerLists();
        ResumeGame(false);
        TriggerPause = 0;
    }
    // One due step of the victory test.
    static void Step(uint32_t steps = 1) {
        // Each call hands over one frame of time, so waits, game seconds and the pass delay
        // advance together as they do in play.
        for (uint32_t i = 0; i < steps; ++i)
            CheckVictoryConditions(kFrameMs);
    }
    // A delay of 0 makes the very next step a trigger pass, so a test need not step through the
    // 31-step cadence.
    static void Pass() {
        TriggerPassDelay = 0;
        Step();
    }
};

TEST_F(TriggerRunnerTest, ATriggerForPlayerOneAndForAllPlayersRunsTwiceInItsList) {
    LoadTriggers(Trigger({}, {Mark()}, {1, 17}));
    // Player 1 is named by its own code and again by the all-players code, and the two are not
    // merged: its list gets two copies, player 0's only one.
    ASSERT_EQ(TriggerLists[1].size(), 2u);
    EXPECT_EQ(TriggerLists[0].size(), 1u);
    Pass();
    EXPECT_EQ(CustomScores[1], 2);
    EXPECT_EQ(CustomScores[0], 1);
    Pass();
    EXPECT_EQ(CustomScores[1], 2) << "without preserve a trigger runs once";
}

TEST_F(TriggerRunnerTest, ActionZeroInSlotFiveEndsTheActions) {
    // Slots count from 0, so five marks fill slots 0 to 4, the ending action is in slot 5 and the
    // mark in slot 6 is never reached.
    LoadTriggers(Trigger({}, {Mark(), Mark(), Mark(), Mark(), Mark(), Act(0), Mark()}, {0}));
    Pass();
    EXPECT_EQ(CustomScores[0], 5);
    // Reaching the ending action finishes the trigger just as running out of actions would, so
    // without preserve it is done.
    EXPECT_TRUE(TriggerLists[0][0].executionFlags & kTriggerDone);
}

TEST_F(TriggerRunnerTest, DisabledConditionsAndActionsAreSkipped) {
    // Condition 13 never holds. Disabled, it must not block the first trigger; enabled, it must
    // block the second. The one expected mark is the first trigger's second action, as its first
    // is disabled too.
    TCONDITION never = Cond(13);
    never.flags = kConditionDisabled;
    TACTION skipped = Mark();
    skipped.flags = kActionDisabled;
    LoadTriggers(Trigger({never}, {skipped, Mark()}, {0}));
    LoadTriggers(Trigger({Cond(13)}, {Mark()}, {0}));
    Pass();
    EXPECT_EQ(CustomScores[0], 1);
}

TEST_F(TriggerRunnerTest, APreservedTriggerRunsAtEveryPass) {
    LoadTriggers(Trigger({Cond(22)}, {Mark(), Act(3)}, {0}));
    for (int i = 0; i < 3; ++i)
        Pass();
    EXPECT_EQ(CustomScores[0], 3);
}

TEST_F(TriggerRunnerTest, PassesComeEvery31StepsAndTheFirstAtTheSecondStep) {
    LoadTriggers(Trigger({}, {Mark(), Act(3)}, {0}));
    // The reset restarts the pass timing but keeps the lists loaded before it, as the marks that
    // follow show.
    ResetTriggerState(true);
    Step();
    EXPECT_EQ(CustomScores[0], 0);
    Step();
    EXPECT_EQ(CustomScores[0], 1);
    // Thirty steps after a pass nothing has run yet; the 31st brings the next pass.
    Step(30);
    EXPECT_EQ(CustomScores[0], 1);
    Step();
    EXPECT_EQ(CustomScores[0], 2);
}

TEST_F(TriggerRunnerTest, TwoWaitingTriggersOfOnePlayerWaitOneAfterTheOther) {
    // Each waits 100 ms (three frames of 42 ms) and then marks.
    LoadTriggers(Trigger({}, {Act(4, 0, 0, 0, 0, 100), Mark()}, {0}));
    LoadTriggers(Trigger({}, {Act(4, 0, 0, 0, 0, 100), Mark()}, {0}));
    LoadTriggers(Trigger({}, {Act(4, 0, 0, 0, 0, 100), Mark()}, {1}));
    Pass();
    EXPECT_EQ(TriggerWaitActive[0], 1);
    EXPECT_EQ(TriggerWaitActive[1], 1) << "another player's wait is its own";
    uint32_t steps = 0;
    // The limit of 200 ends the loop if a wait never finishes, and the checks after it then fail
    // instead of hanging.
    while (CustomScores[0] < 2 && steps < 200) {
        Step();
        ++steps;
    }
    EXPECT_EQ(CustomScores[0], 2);
    EXPECT_EQ(CustomScores[1], 1);
    // An ended wait brings the pass to the step after next: about two waits'
    // worth of steps, not two 31-step passes each.
    EXPECT_LE(steps, 12u);
    // Two waits of three frames, one after the other, need at least 6 steps; waits counted side by
    // side would end in about half of that.
    EXPECT_GE(steps, 6u) << "the second wait began only after the first";
}

TEST_F(TriggerRunnerTest, TheCountdownIsClampedAndCountsDownInGameSeconds) {
    TACTION set = Act(14, 0, 0, 0, kModifierSetTo, 400000);
    ActSetCountdown(set);
    EXPECT_EQ(CountdownTimer, kCountdownLimit);
    // The timer is unsigned, so taking away more than it holds must stop at 0 and not wrap to a
    // huge value.
    TACTION sub = Act(14, 0, 0, 0, kModifierSubtract, 500000);
    ActSetCountdown(sub);
    EXPECT_EQ(CountdownTimer, 0u);
    TACTION two = Act(14, 0, 0, 0, kModifierSetTo, 2);
    ActSetCountdown(two);
    // These 32 steps are only 1344 ms of frame time, yet two game seconds pass: a game second is
    // shorter than a real one.
    Step(16 * 2);
    EXPECT_EQ(CountdownTimer, 0u);
    char text[32];
    // 3725 is 3600 + 2 * 60 + 5. Minutes are padded to two digits only when hours stand before
    // them, as the second case shows.
    FormatCountdown(3725, text, sizeof text);
    EXPECT_STREQ(text, "1:02:05");
    FormatCountdown(65, text, sizeof text);
    EXPECT_STREQ(text, "1:05");
}

TEST_F(TriggerRunnerTest, TiesCountForMostAndForLeast) {
    PlayerMinerals[0] = PlayerMinerals[1] = 50;
    for (uint32_t p : {0u, 1u}) {
        // Both conditions judge the trigger player, which a pass would normally set.
        TriggerPlayer = p;
        EXPECT_TRUE(CheckTriggerCondition(Cond(10, 0, 0, 0, 0, 0))) << p;
        EXPECT_TRUE(CheckTriggerCondition(Cond(20, 0, 0, 0, 0, 0))) << p;
    }
    // One more mineral for player 1 breaks the tie, so player 0 no longer has the most but still
    // has the least.
    PlayerMinerals[1] = 51;
    TriggerPlayer = 0;
    EXPECT_FALSE(CheckTriggerCondition(Cond(10)));
    EXPECT_TRUE(CheckTriggerCondition(Cond(20)));
}

TEST_F(TriggerRunnerTest, RecordsOutsideTheTablesGiveFalseOrNothing) {
    // A balance above 0 gives the refusals weight: if resource kind 3 were read as minerals, at
    // least 1 would hold.
    PlayerMinerals[0] = 10;
    struct Case {
        TCONDITION condition;
        bool expected;
    } cases[] = {
        {Cond(24), false},                // id past the table
        {Cond(255), false},               //
        {Cond(4, 12, 0, 0, 0, 0), true},  // player code 12: nobody, 0 at least 0
        {Cond(4, 12, 1, 0, 0, 0), false}, // ... and not at least 1
        {Cond(4, 27, 1, 0, 0, 0), false}, // code past 26
        {Cond(4, 0, 1, 0, 0, 3), false},  // resource kind 3
        {Cond(21, 0, 1, 0, 0, 8), false}, // score kind 8
        {Cond(2, 0, 1, 228, 0), false},   // unit operand 228
        {Cond(2, 0, 0, 233, 10), true},   // operand 233 counts 0
        {Cond(4, 0, 10, 0, 10, 0), true}, // exactly
        {Cond(4, 0, 10, 0, 2, 0), false}, // a switch comparison on a number
        {Cond(11, 0, 0, 0, 0, 5), false}, // a number comparison on a switch
        {Cond(4, 22, 0, 0, 1, 0), true},  // codes 22..25 give 0: at most 0 holds
    };
    TriggerPlayer = 0;
    for (const Case& c : cases)
        EXPECT_EQ(CheckTriggerCondition(c.condition), c.expected)
            << "id " << int(c.condition.id) << " code " << c.condition.player;
    // The result 1 means finished, so an unknown action is passed over and cannot hold its trigger
    // up; 0 would mean wait.
    TACTION past = Act(60);
    EXPECT_EQ(RunTriggerAction(past), 1u);
}

// No value is 0, so the sum grows with each player visited and its size tells where the walk
// stopped.
uint32_t Fixed(uint32_t player, uint32_t, void*) {
    return player == 0 ? 2 : 3; // player 0 adds 2, the others 3
}

TEST_F(TriggerRunnerTest, SumOverAGroupStopsOnlyOnAnExactlyEqualSum) {
    PlayerSlots[2].type = kSlotComputer;
    TriggerPlayer = 0;
    // All players: 0, 1, 2, then 8..11: 2, 5, 8, 11, ...
    EXPECT_EQ(SumOverPlayerGroupUpTo(kPlayerCodeAll, 5, Fixed, nullptr), 5u);
    // The running sum goes from 2 to 5 and never equals 4, so all seven players are added: 2 + 6 *
    // 3 = 20.
    EXPECT_EQ(SumOverPlayerGroupUpTo(kPlayerCodeAll, 4, Fixed, nullptr), 2u + 3 * 6)
        << "a sum past the limit goes on";
}

TEST_F(TriggerRunnerTest, AVictoryDefeatsEveryOtherPlayerWithoutAResult) {
    PlayerSlots[2].type = kSlotComputer;
    // The fixture's reset ran while slot 2 was still empty, so it is repeated now that the third
    // player exists.
    ResetTriggerState(true);
    LoadTriggers(Trigger({}, {Act(1)}, {0}));
    Pass();
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious);
    EXPECT_EQ(PlayerGameResults[1], kGameResultDefeated);
    EXPECT_EQ(PlayerGameResults[2], kGameResultDefeated);
    // The slot type itself changes, and the player stops counting as active.
    EXPECT_EQ(PlayerSlots[1].type, 11) << "a defeated computer's slot leaves the game";
    EXPECT_FALSE(IsActivePlayer(1));
}

TEST_F(TriggerRunnerTest, EveryStartPlayerWinningAtOnceGivesTheSharedResult) {
    // Both start players win in the same pass. The victory that runs first must not settle the
    // other player as defeated before that player's own list has had its turn.
    LoadTriggers(Trigger({}, {Act(1)}, {kPlayerCodeAll}));
    Pass();
    EXPECT_EQ(PlayerGameResults[0], kGameResultShared);
    EXPECT_EQ(PlayerGameResults[1], kGameResultShared);
}

TEST_F(TriggerRunnerTest, ADefeatAfterAVictoryOfThePlayerWaitsAndChangesNothing) {
    LoadTriggers(Trigger({}, {Act(1), Act(2)}, {0}));
    Pass();
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious);
    // The defeat action reports that it is not finished, so the trigger stays in progress and
    // tries it again at the next pass, still without touching the victory.
    EXPECT_TRUE(TriggerLists[0][0].executionFlags & kTriggerInProgress);
    Pass();
    EXPECT_EQ(PlayerGameResults[0], kGameResultVictorious);
}

TEST_F(TriggerRunnerTest, APlayersPauseFreezesTheTriggerClocksAndPasses) {
    LoadTriggers(Trigger({}, {Mark(), Act(3)}, {0}));
    // Forty steps are more than the 31 between passes, so seconds and marks have moved and a
    // freeze can be told from a clock that never started.
    Step(40);
    const uint32_t seconds = ElapsedGameTime;
    const int32_t runs = CustomScores[0];
    const uint16_t delay = TriggerPassDelay;
    PauseGame();
    // Unpaused, 200 steps would hold at least six passes.
    Step(200);
    EXPECT_EQ(ElapsedGameTime, seconds);
    EXPECT_EQ(CustomScores[0], runs);
    EXPECT_EQ(TriggerPassDelay, delay);
    EXPECT_EQ(ResumeGame(false), 1u);
    EXPECT_EQ(ResumeGame(false), 0u) << "resuming an unpaused game changes nothing";
    Step(40);
    EXPECT_GT(ElapsedGameTime, seconds);
}

TEST_F(TriggerRunnerTest, ATriggerPauseKeepsTheWaitsAndPassesButStopsTheGameSeconds) {
    // Pause, wait 2 s (48 frames of 42 ms), mark, resume.
    LoadTriggers(Trigger({}, {Act(5), Act(4, 0, 0, 0, 0, 2000), Mark(), Act(6)}, {0}));
    Pass();
    ASSERT_TRUE(IsGamePaused());
    // Tells the trigger's own pause from a player's, which would stop the wait as well and leave
    // nothing to resume the game.
    ASSERT_EQ(TriggerPause, 1);
    const uint32_t seconds = ElapsedGameTime;
    uint32_t pausedSteps = 0;
    for (uint32_t i = 0; i < 100 && IsGamePaused(); ++i, ++pausedSteps) {
        Step();
        // Checked again after the step, because the step that ends the pause may already let game
        // time run on.
        if (IsGamePaused()) {
            EXPECT_EQ(ElapsedGameTime, seconds) << "no game second passes in a trigger pause";
        }
    }
    EXPECT_EQ(CustomScores[0], 1) << "the wait counted down while paused";
    EXPECT_GE(pausedSteps, 48u);
    EXPECT_LE(pausedSteps, 52u);
    EXPECT_FALSE(IsGamePaused()) << "the trigger resumed the game";
}

TEST_F(TriggerRunnerTest, TheTriggerStateRoundTripsAndCraftedCountsAreRefused) {
    LoadTriggers(Trigger({Cond(12, 0, 30, 0, 0)}, {Mark(), Act(4, 0, 0, 0, 0, 500)}, {0, 1}));
    LoadTriggers(Trigger({}, {Mark()}, {1}));
    // Puts the trigger in the middle of its run by hand, to show that progress is saved along with
    // the records.
    TriggerLists[1][0].executionFlags = kTriggerInProgress;
    TriggerLists[1][0].currentAction = 1;
    StartPlayers = {1, 1, 0, 0, 0, 0, 0, 0};
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(SaveTriggerState(file), 1u);
    const auto saved = TriggerLists;
    // Lists and start players are wiped so that what is found afterwards can only come from the
    // file.
    ClearTriggerLists();
    StartPlayers.fill(0);
    std::rewind(file);
    ASSERT_EQ(LoadTriggerState(file), 1u);
    ASSERT_EQ(TriggerLists[1].size(), 2u);
    EXPECT_EQ(TriggerLists[1][0].currentAction, 1);
    EXPECT_EQ(TriggerLists[1][0].executionFlags, uint32_t(kTriggerInProgress));
    EXPECT_EQ(TriggerLists[0].size(), 1u);
    EXPECT_EQ(StartPlayers[1], 1);
    std::fclose(file);

    // A count of 2 triggers whose lists name 3: refused, the lists untouched.
    file = std::tmpfile();
    const uint8_t two[2] = {2, 0};
    std::fwrite(two, 1, 2, file);
    // Room for two records of 2400 bytes behind a 24-byte head, which agrees with the count of 2
    // written first. Only the 3 put into the head at offset 8 contradicts it.
    std::vector<uint8_t> block(24 + 2400 * 2, 0);
    block[8] = 3;
    ASSERT_GT(WriteCompressedBlock(block.data(), uint32_t(block.size()), file), 0u);
    std::rewind(file);
    EXPECT_EQ(LoadTriggerState(file), 0u);
    // The two triggers are those of the good load, so the counts must be checked before the lists
    // are replaced.
    EXPECT_EQ(TriggerLists[1].size(), 2u);
    std::fclose(file);
}

TEST_F(TriggerRunnerTest, TheLeaderboardRanksTheLargestFirstAndLeavesOutComputersWhenAsked) {
    PlayerMinerals[0] = 10;
    PlayerMinerals[1] = 30;
    TACTION board = Act(19, 0, 0, 0);
    SetupLeaderboard(board);
    LeaderboardRanking();
    EXPECT_EQ(LeaderboardEntries[0].player, 1);
    EXPECT_EQ(LeaderboardEntries[1].player, 0);
    // A player of -1 ends the ranking.
    EXPECT_EQ(LeaderboardEntries[2].player, -1);
    // Player 1 is the computer, so leaving computers out moves player 0 up to first place.
    LeaderboardShowsComputers = 0;
    LeaderboardRanking();
    EXPECT_EQ(LeaderboardEntries[0].player, 0);
    EXPECT_EQ(LeaderboardEntries[1].player, -1);
}

TEST_F(TriggerRunnerTest, ScoresSpreadOverTheirPartsAndSubtractingStopsAtZero) {
    TriggerPlayer = 0;
    TACTION add = Act(27, 0, 10, 0, kModifierAdd);
    ActSetScore(add);
    // 10 / 4 is 2.5, rounded up to 3 for each part, so the group's total reads 12 and not 10.
    EXPECT_EQ(GroupScore(0, 0), 12u) << "10 over four scores is 3 each";
    PlayerMinerals[0] = 5;
    GatheredMinerals[0] = 5;
    TACTION sub = Act(26, 0, 9, 0, kModifierSubtract);
    ActSetResources(sub);
    // Taking 9 from 5 stops at 0. The gathered total keeps its 5, as it is not lowered by spending
    // or subtracting here.
    EXPECT_EQ(PlayerMinerals[0], 0);
    EXPECT_EQ(GatheredMinerals[0], 5);
}

TEST_F(TriggerRunnerTest, AllyingWithSharedVictoryMakesEveryAllySharedVictory) {
    PlayerSlots[2].type = kSlotComputer;
    TriggerPlayer = 0;
    // Player 2 is already a plain ally (1). Raising player 1 to shared victory (2) must lift this
    // entry as well.
    AllianceTable[0][2] = 1;
    TACTION ally = Act(57, 1, 0, 2);
    ActSetAllianceStatus(ally);
    EXPECT_EQ(AllianceTable[0][1], 2);
    EXPECT_EQ(AllianceTable[0][2], 2);
    EXPECT_EQ(AllianceTable[1][0], 0) << "only the trigger player's row changes";
}

TEST_F(TriggerRunnerTest, SoundNamesFromTheMapAreArchiveNamesOnly) {
    // Refused are leading separators, drive letters, empty names and ".." as a whole part of the
    // path.
    for (const char* bad : {"/etc/passwd", "\\sound.wav", "C:\\x.wav", "..\\x.wav", "a\\..\\b.wav", "..", ""})
        EXPECT_FALSE(IsSafeArchiveName(bad)) << bad;
    // Two dots inside a longer part, as in "x..wav", are ordinary characters and do not climb a
    // folder.
    for (const char* good : {"sound\\intro.wav", "x..wav", "staredit\\wav\\a.wav"})
        EXPECT_TRUE(IsSafeArchiveName(good)) << good;
}

TEST_F(TriggerRunnerTest, ModifyPercentagesAreTakenIn64Bits) {
    // The value times 100 is far beyond 32 bits, and even the result does not fit a signed 32-bit
    // number.
    EXPECT_EQ(PercentOf(100, 0xFFFFFF00u), int64_t(0xFFFFFF00u));
    EXPECT_EQ(PercentOf(50, 256000), 128000);
}

// -1 is a value the clamped glide cannot give, so a later 0 proves that the hook was called.
int32_t gGlideX = -1, gGlideY = -1;

TEST_F(TriggerRunnerTest, AViewGlideOnASmallMapEndsAtTheOriginAndWaitsForItsEnd) {
    TriggerHooks hooks;
    hooks.beginViewGlide = [](int32_t x, int32_t y) {
        gGlideX = x;
        gGlideY = y;
    };
    const TriggerHooks previous = SetTriggerHooks(hooks);
    const uint32_t width = MapPixelWidth, height = MapPixelHeight;
    // With a map 320 wide the upper limit is 320 - 641 = -321. Clamping to 0 last turns that into
    // the origin; the other order would leave the view at -321.
    MapPixelWidth = 320;
    MapPixelHeight = 320;
    Locations[0] = {0, 0, 320, 320, 0, 0};
    TriggerPlayer = 0;
    TACTION centre = Act(10);
    // Location numbers count from 1, so this is Locations[0], set above to the whole map.
    centre.location = 1;
    EXPECT_EQ(ActCenterView(centre), 0u);
    EXPECT_EQ(gGlideX, 0) << "the upper clamp (width - 641) first, then 0";
    EXPECT_EQ(gGlideY, 0);
    EXPECT_EQ(TriggerWaitTime[0], kWaitUntilReleased);
    EXPECT_EQ(ActCenterView(centre), 0u) << "the glide has not ended";
    // Stands in for the end of the glide. The action starts the glide on its first call, answers 0
    // while it runs and 1 once released.
    ReleaseTriggerWait();
    EXPECT_EQ(ActCenterView(centre), 1u);
    // Map size and hooks are not reset by the fixture, so the test puts them back itself.
    MapPixelWidth = width;
    MapPixelHeight = height;
    SetTriggerHooks(previous);
}

TEST(GameTemplates, FilesOfTheWrongSizeVersionOrTypeAreRefused) {
    std::vector<uint8_t> good(kTemplateFileBytes, 0);
    // Builds the smallest accepted file: version 3 in byte 0, the name from byte 1 and the type in
    // byte 65. Each variant below changes one thing, so a refusal has one cause.
    good[0] = 3;
    std::memcpy(&good[1], "Melee", 5);
    good[65] = 2;
    GameTemplate t;
    EXPECT_TRUE(ParseGameTemplateFile(good.data(), good.size(), t));
    EXPECT_STREQ(t.firstName.data(), "Melee");
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1), longer = good;
    longer.push_back(0);
    EXPECT_FALSE(ParseGameTemplateFile(shorter.data(), shorter.size(), t));
    EXPECT_FALSE(ParseGameTemplateFile(longer.data(), longer.size(), t));
    std::vector<uint8_t> v2 = good, type129 = good, value8 = good, unterminated = good;
    v2[0] = 2;
    type129[65] = 129;
    value8[67] = 8;
    EXPECT_FALSE(ParseGameTemplateFile(v2.data(), v2.size(), t));
    EXPECT_FALSE(ParseGameTemplateFile(type129.data(), type129.size(), t));
    EXPECT_FALSE(ParseGameTemplateFile(value8.data(), value8.size(), t));
    // Fills all 32 bytes of the name field, leaving no end mark. This file is accepted, and the
    // name keeps 31 characters to make room for the terminator.
    std::fill(unterminated.begin() + 1, unterminated.begin() + 33, uint8_t('x'));
    ASSERT_TRUE(ParseGameTemplateFile(unterminated.data(), unterminated.size(), t));
    EXPECT_EQ(std::strlen(t.firstName.data()), 31u) << "a name is cut to its field";
}

// No archive holds the list and the test's folder has none: the program stops
// with the message the player sees.
TEST(GameTemplatesDeathTest, AListThatCannotBeReadStopsTheProgramWithItsMessage) {
    // The call runs in a child process, so its exit does not end the test run. The message is
    // matched as a regular expression, hence the escaped full stop.
    EXPECT_EXIT(LoadGameTemplatesOrStop(), testing::ExitedWithCode(1), "Unable to read game templates\\.");
}

TEST(GameTemplates, TheListNamesQuotedFilesAndStopsAtAnOpenQuote) {
    // Only quoted text counts: the first line and the word between the names are passed over, and
    // the extension is dropped where there is one. The last quote is never closed, so it adds no
    // name.
    const auto names = ParseTemplateList("; x\n\"Melee(1).got\" junk \"Greed(1)\"\n\"Open");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Melee(1)");
    EXPECT_EQ(names[1], "Greed(1)");
}

TEST(GameTemplates, EachVictoryModeHasItsTriggerFile) {
    GameOptionBlock o{};
    o[8] = 3;
    // Byte 8 picks the victory mode, and bytes 4 and 5 hold its value, low byte first: 6000 is
    // 0x1770, stored as 0x70, 0x17.
    o[4] = uint8_t(6000 & 0xFF);
    o[5] = uint8_t(6000 >> 8);
    EXPECT_EQ(GameTypeTriggerFile(o), nullptr) << "greed 6000 has no file";
    o[8] = 6;
    o[4] = 30;
    o[5] = 0;
    EXPECT_STREQ(GameTypeTriggerFile(o), "triggers\\Slaughter30.trg");
    o[8] = 1;
    EXPECT_STREQ(GameTypeTriggerFile(o), "triggers\\Melee.trg");
    o[8] = 0;
    // An empty string and a null pointer are different answers: mode 0 gives an empty name, a
    // value without a matching file gives null.
    EXPECT_STREQ(GameTypeTriggerFile(o), "");
}

} // namespace
