/*
 * Drives the match's frame loop from its tables up to whole passes, with a scripted clock and a
 * loopback network. FrameLoop pumps messages and runs logic steps; a logic step runs once the
 * clock reaches NextLogicTick, and TurnGate lets it through only if the turn it needs has arrived.
 * Tests that use turns start a session, switch to match turn mode and fill the turn pipeline
 * before the first gate. Hooks and frame steps are replaced by small functions that record into
 * static data, which each test clears first.
 */
#include "MatchFixture.h"
#include "kavel/core/KHooks.h"
#include "match/MatchDisplayHooks.h"
#include "objects/CThingy.h"
#include "scenario/Creep.h"

#include <functional>
#include <string>

namespace {

using matchtest::Bytes;

class GameLoopTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override { MatchFixture::SetUp(); }
};

TEST_F(GameLoopTest, SpeedAndRebaseTables) {
    ResetGameSpeedTable();
    EXPECT_EQ(GameSpeedTable, (std::array<uint32_t, 7>{167, 111, 83, 67, 56, 48, 42}));
    // Each limit is three frames of the same speed: 3 * 167 = 501 down to 3 * 42 = 126.
    EXPECT_EQ(RebaseLimitTable, (std::array<uint32_t, 7>{501, 333, 249, 201, 168, 144, 126}));
    EXPECT_EQ(FramesPerStep, 1u);
}

TEST_F(GameLoopTest, FramesPerTurnFollowTheProvidersTurnRate) {
    struct Case {
        uint32_t turnsPerSecond;
        std::array<uint32_t, 7> framesPerTurn;
    };
    // The entry is 1000 / (frame time * turns per second) in whole numbers, and at least 1. At 8
    // turns, speed 3 gives 1000 / (67 * 8) = 1 and speed 4 gives 1000 / (56 * 8) = 2.
    const Case kCases[] = {
        {8, {1, 1, 1, 1, 2, 2, 2}},   // speed 6 (42 ms) and 4 (56 ms) at 8 turns: 2 frames
        {20, {1, 1, 1, 1, 1, 1, 1}},  // 1000 / 3340 = 0 becomes 1
        {0, {1, 1, 1, 1, 1, 1, 1}},   // 0 counts as 20
        {25, {1, 1, 1, 1, 1, 1, 1}},  // so do 20 and more
        {2, {2, 4, 6, 7, 8, 10, 11}}, // 1000 / (167 * 2) = 2 ... 1000 / 84 = 11
    };
    MultiplayerGame = true;
    for (const Case& c : kCases) {
        KNetLoopbackSettings settings;
        settings.turnsPerSecond = c.turnsPerSecond;
        ASSERT_EQ(KNetLoopbackStart(settings), 1u);
        BuildTurnTable();
        EXPECT_EQ(FramesPerTurn, c.framesPerTurn) << c.turnsPerSecond;
    }
    MultiplayerGame = false;
    // The last session ran at 2 turns per second, which gave up to 11 frames, so the ones show
    // that a single-player game does not use the provider's rate.
    BuildTurnTable();
    EXPECT_EQ(FramesPerTurn, (std::array<uint32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(GameLoopTest, AFailingCapsReadIsReportedAndTheTableStillFilled) {
    static uint32_t errors = 0;
    errors = 0;
    {
        // SetMatchHooks takes a whole set, so the change starts from the hooks in use; an empty
        // set would lose those already installed.
        MatchHooks hooks = MatchHooksInUse();
        hooks.showNetError = [](uint32_t, uint32_t) { ++errors; };
        SetMatchHooks(hooks);
    }
    // With the network closed the read of the provider's caps fails.
    KNetDestroy();
    MultiplayerGame = true;
    // Cleared so that the 1 found below must come from this call: 1000 / (42 * 20) = 1.
    FramesPerTurn.fill(0);
    BuildTurnTable();
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(FramesPerTurn[6], 1u); // taken as 20 turns per second
}

TEST_F(GameLoopTest, TheFirstGateIsATurnBoundaryAndTurnsSpanTheirFrames) {
    MultiplayerGame = true;
    KNetLoopbackSettings settings;
    settings.turnsPerSecond = 8;
    StartSession(settings);
    GameSpeed = 6; // two frames per turn
    SetMatchTurnMode(true);
    FillTurnPipeline();
    // With one frame left, the next gate is a turn boundary. It takes turn 1 for two frames, the
    // second gate falls inside that turn, and the third takes turn 2.
    FramesUntilTurn = 1;
    bool newTurn = false;
    ASSERT_TRUE(TurnGate(newTurn));
    EXPECT_TRUE(newTurn);
    EXPECT_EQ(TurnCounter, 1u);
    ASSERT_TRUE(TurnGate(newTurn));
    EXPECT_FALSE(newTurn); // mid-turn
    EXPECT_EQ(TurnCounter, 1u);
    ASSERT_TRUE(TurnGate(newTurn));
    EXPECT_EQ(TurnCounter, 2u);
}

TEST_F(GameLoopTest, AfterAWaitTheNextFrameIsDueHalfATurnOrHalfAFrameLater) {
    StartSession();
    SetMatchTurnMode(true);
    FillTurnPipeline();
    GameSpeed = 4; // 56 ms
    FramesUntilTurn = 1;
    KNetLoopbackHoldTurns(true);
    bool newTurn = false;
    EXPECT_FALSE(TurnGate(newTurn));
    EXPECT_TRUE(WaitingForTurn);
    // A refused gate does not use up the frame, so the next call tries the same boundary again.
    EXPECT_EQ(FramesUntilTurn, 1u);
    Advance(100);
    KNetLoopbackHoldTurns(false);
    ASSERT_TRUE(TurnGate(newTurn));
    EXPECT_FALSE(WaitingForTurn);
    // Half of the 56 ms frame, counted from the present clock after a wait of 100 ms.
    EXPECT_EQ(NextLogicTick, matchtest::Clock() + 28);

    KNetLoopbackHoldTurns(true);
    EXPECT_FALSE(TurnGate(newTurn));
    Advance(99);
    KNetLoopbackHoldTurns(false);
    NextLogicTick = 5000;
    ASSERT_TRUE(TurnGate(newTurn));
    // A wait of 99 ms, one less than above, adds the 28 to the tick that was already due and not
    // to the clock.
    EXPECT_EQ(NextLogicTick, 5028u);
}

struct FrameCounts {
    uint32_t refreshes = 0;
    std::vector<uint32_t> refreshFrames;
    std::string order;
};
// The steps are plain function pointers and cannot capture, so they reach their record through
// this static. It outlives a test, which is why each user assigns an empty one first.
FrameCounts& Counts() {
    static FrameCounts counts;
    return counts;
}

TEST_F(GameLoopTest, TheLogicFrameRunsItsStepsInOrderWithTheGeneratorOn) {
    Counts() = {};
    // One letter per step, in the order of the struct's members. The second is a capital only if
    // the random generator is on while that step runs; LogicFrame must have turned it off again by
    // the time it returns.
    const ScopedLogicFrameSteps steps(
        {[] { Counts().order += "c"; }, [] { Counts().order += GameRandomEnabled ? "A" : "a"; },
         [] { Counts().order += "s"; }, [] { Counts().order += "v"; }, [] { Counts().order += "u"; },
         [] { Counts().order += "b"; }, [] { Counts().order += "f"; }, [] { Counts().order += "t"; }});
    // A countdown of 1 makes the refresh due in the next frame. The s and v steps run only in such
    // a frame, so both are missing from the second one.
    TileRefreshCountdown = 1;
    LogicFrame();
    EXPECT_EQ(Counts().order, "cAsvubft");
    EXPECT_TRUE(TileRefreshDue);
    EXPECT_EQ(GameRandomEnabled, 0u);
    Counts().order.clear();
    LogicFrame();
    EXPECT_EQ(Counts().order, "cAubft");
    EXPECT_FALSE(TileRefreshDue);
}

TEST_F(GameLoopTest, TheTileRefreshRunsInTheFirstFrameThenEvery100th) {
    Counts() = {};
    static uint32_t frame = 0;
    frame = 0;
    ChangeSteps(
        [](LogicFrameSteps& s) { s.syncDisplayedTiles = [] { Counts().refreshFrames.push_back(frame); }; });
    TileRefreshCountdown = 1;
    // The static frame is the loop variable, so the step can record which frame it ran in. Going
    // on to 301 covers three full intervals of 100.
    for (frame = 1; frame <= 301; ++frame)
        LogicFrame();
    EXPECT_EQ(Counts().refreshFrames, (std::vector<uint32_t>{1, 101, 201, 301}));
}

TEST_F(GameLoopTest, APausedGameTestsVictoryButDoesNotCountFrames) {
    StartSession();
    SetMatchTurnMode(true);
    FillTurnPipeline();
    MatchRunning = true;
    Counts() = {};
    MatchHooks hooks = MatchHooksInUse();
    hooks.isGamePaused = [] { return true; };
    hooks.tickSelectionFlash = [] { Counts().order += "f"; };
    ChangeSteps([](LogicFrameSteps& s) { s.updateAllUnits = [] { Counts().order += "u"; }; });
    hooks.checkVictoryConditions = [](uint32_t frameTime) {
        // V needs both the generator on and the frame time of speed 4, 56 ms; anything else leaves
        // an x in the record.
        Counts().order += GameRandomEnabled && frameTime == 56 ? "V" : "x";
    };
    SetMatchHooks(hooks);
    FramesUntilTurn = 1;
    NextLogicTick = matchtest::Clock();
    EXPECT_FALSE(LogicStep()); // no frame ran
    // The selection flash and the victory test still run while paused, but there is no u, so no
    // unit was updated.
    EXPECT_EQ(Counts().order, "fV");
    EXPECT_EQ(FrameCount, 0u);
    EXPECT_EQ(NextLogicTick, matchtest::Clock() + 56);
}

TEST_F(GameLoopTest, AnInactiveSinglePlayerWindowSimulatesNothingButTheClockGoesOn) {
    StartSession();
    SetMatchTurnMode(true);
    FillTurnPipeline();
    MatchRunning = true;
    Counts() = {};
    MatchHooks hooks = MatchHooksInUse();
    hooks.isAppActive = [] { return false; };
    ChangeSteps([](LogicFrameSteps& s) { s.updateAllUnits = [] { Counts().order += "u"; }; });
    hooks.checkVictoryConditions = [](uint32_t) { Counts().order += "V"; };
    SetMatchHooks(hooks);
    FramesUntilTurn = 1;
    const uint32_t start = matchtest::Clock();
    NextLogicTick = start;
    EXPECT_FALSE(LogicStep());
    EXPECT_EQ(Counts().order, "");
    // The due tick moves on by one frame although nothing ran, so the skipped time does not pile
    // up as frames to catch up.
    EXPECT_EQ(NextLogicTick, start + 56);
    // A multiplayer game runs whether or not its window is active.
    MultiplayerGame = true;
    // Puts the due tick back to the unchanged clock so that a step is due again; the window is
    // still reported as inactive.
    NextLogicTick = start;
    EXPECT_TRUE(LogicStep());
    EXPECT_EQ(Counts().order, "uV");
}

// Runs the frame loop with a scripted clock: pass p advances the clock by
// steps[p] (0 once they are used up); the loop stops before pass `passes`.
// Returns the frame count at the start of each pass.
std::vector<uint32_t> RunPasses(const std::vector<uint32_t>& steps, uint32_t passes) {
    static std::vector<uint32_t> script;
    static std::vector<uint32_t> frames;
    static uint32_t limit = 0;
    script = steps;
    frames.clear();
    limit = passes;
    {
        MatchHooks hooks = MatchHooksInUse();
        // FrameLoop pumps messages once per pass, so this hook serves as the start of a pass. It
        // records the frame count before it moves the clock, and it also records on the pass that
        // stops the loop, so 12 passes give 13 entries.
        hooks.pumpMessages = [](uint32_t) {
            const size_t pass = frames.size();
            frames.push_back(FrameCount);
            if (pass == limit) {
                MatchRunning = false;
                return;
            }
            matchtest::Clock() += pass < script.size() ? script[pass] : 0;
        };
        SetMatchHooks(hooks);
    }
    MatchRunning = true;
    FrameLoop();
    return frames;
}

TEST_F(GameLoopTest, AClockMoreThanThreeFramesOffIsRebasedInsteadOfBursting) {
    struct Case {
        uint32_t speed;
        uint32_t late;            // how far past the next due tick the clock jumps
        uint32_t framesAfterJump; // frames run before the clock moves again
    };
    // At speed 6 the frames after the first are due at 42, 84, 126 and 168. A clock 126 late
    // stands at 42 + 126 = 168, so all four run; 127 is past the limit of 126, the clock is
    // re-based and one frame runs.
    constexpr Case kCases[] = {
        {0, 501, 4}, // due at 167, 334, 501 and 668: a burst of catch-up frames
        {0, 600, 1}, // 600 > 501: re-based to now
        {6, 126, 4},
        {6, 127, 1},
    };
    for (const Case& c : kCases) {
        StartSession();
        SetMatchTurnMode(true);
        FillTurnPipeline();
        GameSpeed = c.speed;
        FrameCount = 0;
        // Pass 0 runs the first frame at once; pass 1 finds the clock late.
        const std::vector<uint32_t> frames = RunPasses({0, GameSpeedTable[c.speed] + c.late}, 12);
        ASSERT_EQ(frames.size(), 13u);
        EXPECT_EQ(frames[1], 1u);
        // Leaves out the first frame, which ran before the jump.
        EXPECT_EQ(frames.back() - frames[1], c.framesAfterJump) << c.speed << " " << c.late;
        KNetDestroy();
    }
}

} // namespace

namespace {

// The logic frame runs each subsystem's own routine, not a stand-in.
TEST(LogicFrameStepsTest, TheSimulationStepsAreTheSubsystemsOwnRoutines) {
    const LogicFrameSteps steps = SimulationSteps();
    // The members are function pointers, so equal addresses mean that no wrapper or replacement
    // stands in between.
    EXPECT_EQ(steps.creepRecedeStep, &CreepRecedeStep);
    EXPECT_EQ(steps.updateThingies, &UpdateThingies);
}

// The displayed tiles belong to the drawing floor above the match: the
// logic frame's step reaches it through the display hooks, and does nothing
// without them.
TEST(LogicFrameStepsTest, TheDisplayedTilesStepRunsTheDrawingFloorsEntry) {
    static uint32_t calls = 0;
    calls = 0;
    const LogicFrameSteps steps = SimulationSteps();
    {
        const KScopedHooks<MatchDisplayHooks> none(SetMatchDisplayHooks, MatchDisplayHooks{});
        // With no hook set the call must simply return. The counter is read only at the end, where
        // 1 covers both calls: none here and one with the hook.
        steps.syncDisplayedTiles();
    }
    MatchDisplayHooks counting;
    counting.syncDisplayedTiles = [] { ++calls; };
    const KScopedHooks<MatchDisplayHooks> scoped(SetMatchDisplayHooks, counting);
    steps.syncDisplayedTiles();
    EXPECT_EQ(calls, 1u);
}

} // namespace
