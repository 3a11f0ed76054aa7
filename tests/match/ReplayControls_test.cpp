/*
 * Checks the replay speed buttons, the speed command they produce and the replay clock. A test
 * presses a button by letting its maker fill a command and then running that command, and reads
 * the resulting speed, multiplier and frame times. These are global, so the fixture starts each
 * test in playback at speed 6 with multiplier 1, and afterwards puts back the speed, the frame
 * time table and the match hooks.
 */
#include "match/ReplayControls.h"

#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

#include "kavel/core/KByteStream.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

class ReplayControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReplayPlayback = true;
        MultiplayerGame = false;
        previous_ = SetMatchHooks({});
        SetReplaySpeed(6, false, 1);
    }
    void TearDown() override {
        ReplayPlayback = false;
        SetReplaySpeed(6, false, 1);
        ResetGameSpeedTable();
        SetMatchHooks(previous_);
    }
    // Runs the command a button would queue, as the stream runs it.
    static void Press(bool (*make)(uint8_t*)) {
        // The maker returns false when its button can do nothing, and then no command runs: a
        // press at the end of the ladder leaves the speed as it was.
        uint8_t command[10];
        if (make(command))
            ExecReplaySpeed(command, sizeof command);
    }
    static std::pair<uint32_t, uint32_t> Now() { return {ReplaySpeed.speed, ReplaySpeed.multiplier}; }

  private:
    MatchHooks previous_;
};

TEST_F(ReplayControlsTest, FasterFromTheFastestSpeedDoublesTheMultiplierTo16) {
    std::vector<std::pair<uint32_t, uint32_t>> ladder;
    for (int i = 0; i < 4; ++i) {
        Press(ReplayFasterCommand);
        ladder.push_back(Now());
        EXPECT_EQ(FramesPerStep, ReplaySpeed.multiplier >= 8 ? 10u : 1u);
    }
    EXPECT_EQ(ladder, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 2}, {6, 4}, {6, 8}, {6, 16}}));
    // The division is in whole numbers: 42 / 16 gives 2 ms a frame.
    EXPECT_EQ(GameSpeedTable[6], 42u / 16);
    EXPECT_EQ(ReplayFasterButtonState(), -1) << "at 16 the faster button is disabled";
    // And back: 8, 4, 2, 1, then speed 5.
    ladder.clear();
    for (int i = 0; i < 5; ++i) {
        Press(ReplaySlowerCommand);
        ladder.push_back(Now());
    }
    EXPECT_EQ(ladder, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 8}, {6, 4}, {6, 2}, {6, 1}, {5, 1}}));
    EXPECT_EQ(GameSpeedTable, kBaseFrameTimes);
}

TEST_F(ReplayControlsTest, SpeedZeroCannotGoSlowerAndPauseDisablesBoth) {
    SetReplaySpeed(0, false, 1);
    EXPECT_EQ(ReplaySlowerButtonState(), -1);
    Press(ReplaySlowerCommand);
    EXPECT_EQ(Now(), (std::pair<uint32_t, uint32_t>{0, 1}));
    Press(ReplayPauseCommand);
    EXPECT_TRUE(ReplaySpeed.paused);
    EXPECT_EQ(ReplayFasterButtonState(), -1);
    EXPECT_EQ(ReplaySlowerButtonState(), -1);
    uint8_t command[10];
    EXPECT_FALSE(ReplayFasterCommand(command)) << "faster does nothing while paused";
    ReplayPlayback = false;
    EXPECT_EQ(ReplayPauseButtonState(), 0) << "hidden outside playback";
}

TEST_F(ReplayControlsTest, CommandOperandsAreKeptToTheLadder) {
    // A multiplier of 0 once divided by zero; 3 is not on the ladder; speeds
    // past 6 index past the table.
    const struct {
        uint32_t speed, multiplier, keptSpeed, keptMultiplier;
    } cases[] = {{6, 0, 6, 1}, {6, 3, 6, 2}, {6, 1000, 6, 16}, {9, 1, 6, 1}, {0, 4, 0, 4}};
    for (const auto& c : cases) {
        uint8_t command[10] = {kCmdReplaySpeed, 0};
        // The operands are little-endian 32-bit numbers at bytes 2 and 6. A multiplier between two
        // steps falls to the lower one (3 becomes 2), one past the top becomes 16, and 0 becomes
        // 1.
        KStoreLE32(command + 2, c.speed);
        KStoreLE32(command + 6, c.multiplier);
        ExecReplaySpeed(command, sizeof command);
        EXPECT_EQ(Now(), (std::pair<uint32_t, uint32_t>{c.keptSpeed, c.keptMultiplier}))
            << c.speed << " x" << c.multiplier;
    }
    // This reads the state the last case left, speed 0 with multiplier 4, so that case must stay
    // last: 167 * 4 is 668 ms.
    EXPECT_EQ(GameSpeedTable[0], 167u * 4) << "speed 0 multiplies the frame times";
}

TEST_F(ReplayControlsTest, WhilePausedTheClockBlinksEvery600Ms) {
    ReplayClock = {};
    SetReplaySpeed(6, true, 1);
    std::vector<uint32_t> toggles;
    for (uint32_t now = 0; now <= 3000; now += 50) {
        const bool before = ReplayClock.blink;
        RefreshReplayClock(now, 100, 6);
        if (ReplayClock.blink != before)
            toggles.push_back(now);
    }
    // A toggle needs more than 600 ms since the last one. Polled every 50 ms, 600 is not enough
    // and 650 toggles; the next wait counts from there, which gives 1300.
    EXPECT_EQ(toggles, (std::vector<uint32_t>{650, 1300, 1950, 2600}));
    SetReplaySpeed(6, false, 1);
    const bool blink = ReplayClock.blink;
    // Frame 100 at speed 6 is 4200 ms, so second 4 as in the loop above; frame 200 is 8400 ms,
    // second 8.
    EXPECT_FALSE(RefreshReplayClock(5000, 100, 6)) << "the same second, not paused: nothing to redraw";
    EXPECT_TRUE(RefreshReplayClock(5050, 200, 6)) << "a new second";
    EXPECT_EQ(ReplayClock.blink, blink);
}

TEST(ReplayClock, ElapsedSecondsFollowTheRecordedSpeed) {
    EXPECT_EQ(ReplayElapsedSeconds(2881, 6), 121u); // 2881 x 42 ms
    EXPECT_EQ(ReplayElapsedSeconds(1000, 0), 167u);
    EXPECT_EQ(ReplayElapsedSeconds(1000, 99), 42u) << "a speed past the table reads as the fastest";
}

} // namespace
