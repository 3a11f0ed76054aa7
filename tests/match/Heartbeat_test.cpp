// Whole matches with every subsystem stubbed: the heartbeat runs at the
// chosen speed on the loopback provider, gates frames on turns, runs the
// players' commands in order, and a recorded match replays to the same
// commands and the same random draws.
#include "MatchFixture.h"
#include "match/GameLoop.h"
#include "scenario/RuleTables.h"

#include <map>
#include <string>

namespace {

using matchtest::Bytes;

struct RecordedCommand {
    uint32_t frame;
    uint8_t player;
    Bytes bytes;
};

struct Trace {
    std::vector<uint32_t> draws;
    std::vector<std::string> executed;
    std::vector<uint32_t> frameTicks;
    std::vector<RecordedCommand> recorded;
    uint32_t lastFrame = 60;
    uint32_t holdAtFrame = 0; // 0: never hold turns
    uint32_t releaseTick = 0;
    bool holding = false;
};
Trace& Current() {
    static Trace trace;
    return trace;
}

void Executed(const uint8_t* command, uint32_t length) {
    Current().executed.push_back(std::to_string(FrameCount) + ":" + std::to_string(ActiveNetPlayerId) + ":" +
                                 std::to_string(command[0]) + ":" +
                                 std::to_string(length > 1 ? command[1] : 0));
    if (command[0] == 0x36)
        Current().draws.push_back(GameRandomRange(31, 278, 279));
}

// The stubbed subsystems: units draw from the generator and the "player"
// queues a few commands; victory ends the match at the last frame.
void InstallStubs() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.pumpMessages = [](uint32_t) {
        matchtest::Clock() += 7;
        Trace& t = Current();
        if (t.holding && int32_t(matchtest::Clock() - t.releaseTick) >= 0) {
            t.holding = false;
            KNetLoopbackHoldTurns(false);
        }
    };
    LogicFrameSteps steps = LogicFrameStepsInUse();
    steps.updateAllUnits = [] {
        Trace& t = Current();
        t.draws.push_back(GameRandom(1));
        t.frameTicks.push_back(matchtest::Clock());
        if (ReplayPlayback || FrameCount == 0) // no input during playback or the warm-up
            return;
        if (FrameCount % 5 == 0)
            QueueRightClickCommand(0, int16_t(FrameCount), 40, 228, 0);
        if (FrameCount % 7 == 0) {
            const uint8_t boost = 0x36;
            QueueCommand(&boost, 1);
        }
        if (t.holdAtFrame && FrameCount == t.holdAtFrame) {
            t.holding = true;
            t.releaseTick = matchtest::Clock() + 500;
            KNetLoopbackHoldTurns(true);
        }
    };
    SetLogicFrameSteps(steps);
    hooks.checkVictoryConditions = [](uint32_t) {
        Current().draws.push_back(GameRandom(2));
        if (FrameCount >= Current().lastFrame) {
            MatchRunning = false;
            NextAppMode = 6;
        }
    };
    SetMatchHooks(hooks);
    SetCommandExecutor(0x14, Executed);
    SetCommandExecutor(0x1B, Executed);
    SetCommandExecutor(0x36, Executed);
    AppendReplayCommandHook = [](const uint8_t* command, uint32_t length, uint32_t player) {
        Current().recorded.push_back({FrameCount, uint8_t(player), Bytes(command, command + length)});
    };
}

// Plays back a recorded log: one block per recorded command, grouped by frame.
std::vector<RecordedCommand>& PlaybackLog() {
    static std::vector<RecordedCommand> log;
    return log;
}
size_t& PlaybackNext() {
    static size_t next = 0;
    return next;
}
int32_t NextPlaybackFrame(ReplayFrameBlocks& blocks) {
    size_t& next = PlaybackNext();
    const std::vector<RecordedCommand>& log = PlaybackLog();
    if (next >= log.size())
        return -1;
    const uint32_t frame = log[next].frame;
    blocks.count = 0;
    while (next < log.size() && log[next].frame == frame) {
        blocks.owners[blocks.count] = log[next].player;
        blocks.data[blocks.count] = log[next].bytes.data();
        blocks.sizes[blocks.count] = uint32_t(log[next].bytes.size());
        ++blocks.count;
        ++next;
    }
    return int32_t(frame);
}

class HeartbeatTest : public matchtest::MatchFixture {
  protected:
    Trace RunOnce(uint32_t seed, bool playback) {
        Current() = {};
        SetMatchHooks({});
        InstallStubs();
        ReplayPlayback = playback;
        if (playback) {
            {
                MatchHooks hooks = MatchHooksInUse();
                hooks.nextReplayFrame = NextPlaybackFrame;
                SetMatchHooks(hooks);
            }
            PlaybackNext() = 0;
        }
        CampaignMission = 1; // keeps the chosen speed
        GameSpeed = 6;
        StartSession({}, seed);
        EXPECT_EQ(RunMatch(), 6);
        KNetDestroy();
        return Current();
    }
};

TEST_F(HeartbeatTest, ASinglePlayerMatchRunsAtItsSpeedAndReplaysTheSame) {
    const Trace live = RunOnce(4242, false);
    ASSERT_EQ(live.frameTicks.size(), 62u); // two warm-up frames, then 60
    for (size_t i = 4; i < live.frameTicks.size(); ++i)
        EXPECT_EQ(live.frameTicks[i] - live.frameTicks[i - 1], 42u) << i; // speed 6
    EXPECT_FALSE(live.executed.empty());
    EXPECT_EQ(live.executed.front(), "6:0:20:5"); // the right-click of frame 5, two turns later
    EXPECT_EQ(live.recorded.size(), live.executed.size());

    const Trace again = RunOnce(4242, false);
    EXPECT_EQ(again.draws, live.draws);
    EXPECT_EQ(again.executed, live.executed);

    const Trace other = RunOnce(4243, false);
    EXPECT_NE(other.draws, live.draws);

    PlaybackLog() = live.recorded;
    const Trace replay = RunOnce(4242, true);
    EXPECT_EQ(replay.executed, live.executed);
    EXPECT_EQ(replay.draws, live.draws);
    EXPECT_TRUE(replay.recorded.empty());
}

// The sight refresh runs every 100 frames: a new game at its first frame, a
// game loaded from a save where the saved countdown says (a game saved 63
// frames before its refresh refreshes 63 frames after the load, as the match
// that was saved does).
TEST_F(HeartbeatTest, ALoadedMatchKeepsTheSightRefreshRhythmItWasSavedWith) {
    static std::vector<uint32_t> refreshes;
    const auto firstRefresh = [this](uint32_t savedCountdown) {
        const bool loaded = savedCountdown != 0;
        refreshes.clear();
        Current() = {};
        SetMatchHooks({});
        InstallStubs();
        LogicFrameSteps steps = LogicFrameStepsInUse();
        steps.syncDisplayedTiles = [] { refreshes.push_back(FrameCount); };
        SetLogicFrameSteps(steps);
        ReplayPlayback = false;
        CampaignMission = 1;
        GameSpeed = 6;
        StartSession({}, 4242);
        if (loaded) {
            SetGameLoadedFromSave();
            TileRefreshCountdown = savedCountdown;
        } else {
            ClearGameLoadedFromSave();
        }
        EXPECT_EQ(RunMatch(), 6);
        KNetDestroy();
        ClearGameLoadedFromSave();
        return refreshes.empty() ? UINT32_MAX : refreshes.front();
    };
    const uint32_t fresh = firstRefresh(0), soon = firstRefresh(10), later = firstRefresh(40);
    ASSERT_NE(fresh, UINT32_MAX);
    ASSERT_NE(later, UINT32_MAX);
    EXPECT_LE(fresh, 2u) << "a new game refreshes at once";
    EXPECT_EQ(later - soon, 30u) << "the saved countdown goes on";
    EXPECT_GT(soon, fresh);
}

TEST_F(HeartbeatTest, AMultiplayerMatchWaitsForMissingTurnsAndRunsSlotsInOrder) {
    Current() = {};
    InstallStubs();
    Current().holdAtFrame = 20;
    MultiplayerGame = true;
    GameSettingsSpeed = 6;
    KNetLoopbackSettings settings;
    settings.turnsPerSecond = 8; // two frames per turn at speed 6
    settings.turnsInTransit = 2;
    ASSERT_EQ(KNetLoopbackStart(settings), 1u);
    ASSERT_EQ(KNetLoopbackAddPlayer(3), 1u);
    const uint8_t remoteTurn[] = {0x05, 0x1B, 0x03};
    ASSERT_EQ(KNetLoopbackSetAutoTurn(3, remoteTurn, sizeof(remoteTurn)), 1u);
    ResetMatchModule(99);
    ASSERT_EQ(FramesPerTurn[6], 2u);
    ASSERT_EQ(TurnLatency, 2u);
    EXPECT_EQ(RunMatch(), 6);
    const Trace& t = Current();
    ASSERT_EQ(t.frameTicks.size(), 62u);
    // The turns were held at frame 20 for 500 ms: the frames stopped meanwhile.
    uint32_t longest = 0;
    for (size_t i = 3; i < t.frameTicks.size(); ++i)
        longest = std::max(longest, t.frameTicks[i] - t.frameTicks[i - 1]);
    EXPECT_GE(longest, 500u);
    // Every turn runs player 3's command before the local player's commands.
    std::map<uint32_t, std::vector<int32_t>> playersByFrame;
    for (const std::string& e : t.executed)
        playersByFrame[uint32_t(std::stoul(e))].push_back(std::stoi(e.substr(e.find(':') + 1)));
    uint32_t turnsWithBoth = 0;
    for (const auto& [frame, players] : playersByFrame) {
        EXPECT_EQ(players.front(), 3) << frame;
        if (players.back() == 0)
            ++turnsWithBoth;
    }
    EXPECT_GT(turnsWithBoth, 0u);
    // Turns fall on every second frame only.
    for (const auto& entry : playersByFrame)
        EXPECT_EQ(entry.first % 2, playersByFrame.begin()->first % 2);
}

} // namespace
