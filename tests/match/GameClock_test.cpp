/*
 * Runs the match clock, the stall countdown, the dropping of late players and the player shuffle
 * against a scripted millisecond tick. The fixture makes gNow the tick source, so time passes only
 * where a test, or the message pump it installs, adds to it. The code under test keeps its state
 * in globals such as TimeoutSeconds, LastTimeoutEnd and PlayerTurnFlags, so each test sets up what
 * it reads, and some values carry from one stall to the next on purpose.
 */
#include "match/GameClock.h"

#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/TurnPipeline.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>

namespace {

uint32_t gNow = 0;

class GameClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNow = 500000;
        host::SetTickSource([] { return gNow; });
        TimeoutSeconds = 0;
        PlayerTurnFlags.fill(0);
    }
    void TearDown() override {
        host::SetTickSource(nullptr);
        PlayerTurnFlags.fill(0);
        SetTimeoutDialogHooks({});
        SetMatchHooks({});
        ResetNetErrors(); // the wait asked a network that is not there
    }
};

TEST_F(GameClockTest, PausedSecondsAreTakenOffAndAStoppedClockStands) {
    StartGameTimer();
    gNow += 10000;
    EXPECT_EQ(ElapsedGameSeconds(), 10u);
    gNow += 5900; // a pause of 5.9 s
    TakePausedTimeOff(5900);
    // 15900 ms have passed since the start, which count as 15 s; the 5900 ms pause counts as 5.
    EXPECT_EQ(ElapsedGameSeconds(), 15u - 5u) << "whole seconds of the pause come off";
    StopGameTimer();
    gNow += 60000;
    EXPECT_EQ(ElapsedGameSeconds(), 10u) << "a stopped clock does not advance";
}

// Runs one stall that ends when `waitedSeconds` of its countdown passed.
uint32_t Stall(uint32_t waitedSeconds) {
    const uint32_t start = NextTimeoutCountdown(gNow);
    // The steps lower this global, so it must hold the start value first. A stall of 33 steps from
    // 43 leaves 10, which makes the next one start at 8.
    TimeoutSeconds = start;
    for (uint32_t i = 0; i < waitedSeconds; ++i)
        TimeoutCountdownStep();
    // The next countdown depends on the time since this tick, so it is set even when no second was
    // waited.
    LastTimeoutEnd = gNow;
    return start;
}

TEST_F(GameClockTest, RepeatedStallsContinueTheCountdown) {
    StartGameTimer();
    gNow += 3000; // a stall comes after 2.5 s without turns
    EXPECT_EQ(Stall(0), 45u) << "the first stall";
    gNow += 30000;
    EXPECT_EQ(Stall(33), 43u) << "30 s later: where the last stood (45), less 2";
    gNow += 30000;
    EXPECT_EQ(Stall(0), 8u) << "the last ended at 10";
    gNow += 121000;
    EXPECT_EQ(Stall(0), 45u) << "121 s later: a fresh countdown";
    // 1 less 2 would wrap in an unsigned value; the countdown stops at 0 instead.
    TimeoutSeconds = 1;
    EXPECT_EQ(NextTimeoutCountdown(LastTimeoutEnd + 1000), 0u);
}

TEST_F(GameClockTest, TheWaitCountsDownUntilTurnsArriveOrTheDialogCloses) {
    StartGameTimer();
    static uint32_t shown = 0;
    shown = 0;
    TimeoutDialogHooks dialog;
    dialog.showCountdown = [](uint32_t seconds, bool) { shown = seconds; };
    SetTimeoutDialogHooks(dialog);
    MatchHooks hooks;
    // Each pump moves the test clock on 600 ms; after five seconds the
    // player closes the dialog.
    hooks.pumpMessages = [](uint32_t) {
        // Nothing else moves the clock during the wait, so without this the countdown could not
        // get from 45 to 40.
        gNow += 600;
        if (TimeoutSeconds <= 40)
            TimeoutDialogClosed = true;
    };
    SetMatchHooks(hooks);
    gNow += 3000;
    NetTimeoutWait();
    EXPECT_EQ(shown, 40u);
    EXPECT_EQ(LastTimeoutEnd, gNow);
}

TEST_F(GameClockTest, LatePlayersAreDroppedUnlessTheyAreTheMajority) {
    for (uint8_t n = 0; n < 4; ++n) {
        PlayerSlots[n].type = kSlotHuman;
        PlayerSlots[n].networkPlayerId = n;
    }
    const uint32_t heard = KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED | KNET_TURN_PLAYER_ACTIVE;
    // Slots 2 and 3 are present but their turns have not arrived, which makes them late; the empty
    // slots 4 to 7 do not count.
    PlayerTurnFlags = {heard, heard, KNET_TURN_PLAYER_PRESENT, KNET_TURN_PLAYER_PRESENT, 0, 0, 0, 0};
    EXPECT_EQ(LatePlayers().size(), 2u);
    DropOutcome = 0;
    DropTimedOutPlayers();
    EXPECT_EQ(DropOutcome, 1) << "2 late of 4: they are dropped";
    PlayerTurnFlags[1] = KNET_TURN_PLAYER_PRESENT;
    DropOutcome = 0;
    DropTimedOutPlayers();
    EXPECT_EQ(DropOutcome, 2) << "3 late of 4: the local machine leaves";
}

TEST(ShufflePlayerList, ThePermutationFollowsTheSessionSeed) {
    SessionSeed = 77;
    const std::vector<uint8_t> list = {0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> a = ShufflePlayerList(list), b = ShufflePlayerList(list);
    // Equal results from two calls show that each starts from the seed and does not continue an
    // earlier sequence.
    EXPECT_EQ(a, b);
    std::vector<uint8_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, list);
    EXPECT_TRUE(ShufflePlayerList({}).empty());
}

} // namespace
