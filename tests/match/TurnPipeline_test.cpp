/*
 * Drives whole turns through the match loop, the replay feeder and the lobby poll, and checks
 * which commands run, as which player and when. Match tests start a session, switch on match mode
 * and fill the pipeline; each NetworkStep then takes one turn from it if one has arrived.
 * Executors for 0x1B and 0x1C record what ran, and hooks count time-outs and drops. The clock
 * moves by Advance, so the time limits are tested to the millisecond. The logs and counters are
 * static and are cleared in SetUp.
 */
#include "MatchFixture.h"
#include "state/PlayerSlot.h"

namespace {

using matchtest::Bytes;

struct Ran {
    int32_t netPlayer;
    uint32_t player;
    uint8_t code;
};
std::vector<Ran>& RanLog() {
    static std::vector<Ran> log;
    return log;
}
// Reads the active ids while the command runs, since the runner puts the local ids back
// afterwards.
void LogCommand(const uint8_t* command, uint32_t) {
    RanLog().push_back({ActiveNetPlayerId, ActivePlayerId, command[0]});
}

class TurnPipelineTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        RanLog().clear();
        SetCommandExecutor(0x1B, LogCommand);
        SetCommandExecutor(0x1C, LogCommand);
        timeouts = 0;
        drops = 0;
        {
            MatchHooks hooks = MatchHooksInUse();
            hooks.netTimeoutWait = [] { ++timeouts; };
            hooks.dropTimedOutPlayers = [] { ++drops; };
            SetMatchHooks(hooks);
        }
    }
    void StartMatchTurns(const KNetLoopbackSettings& settings = {}) {
        StartSession(settings);
        // The mode has to change before the pipeline is filled; otherwise the first turns would be
        // lobby turns without a sync command.
        SetMatchTurnMode(true);
        FillTurnPipeline();
    }
    static uint32_t InTransit() {
        uint32_t count = 0;
        KNetGetTurnsInTransit(&count);
        return count;
    }
    static inline uint32_t timeouts = 0;
    static inline uint32_t drops = 0;
};

TEST_F(TurnPipelineTest, PlayersRunFromSevenDownToZero) {
    StartSession();
    const uint8_t remoteTurn[] = {0x05, 0x1B};
    for (uint32_t player = 1; player < 8; ++player) {
        ASSERT_EQ(KNetLoopbackAddPlayer(player), 1u);
        ASSERT_EQ(KNetLoopbackSetAutoTurn(player, remoteTurn, sizeof(remoteTurn)), 1u);
        // Net player 7 thus runs as player 9 and net player 1 as player 3. Player 0 keeps its own
        // mapping, which is why the last log entry expects 0.
        NetPlayerToPlayer[player] = player + 2; // the game player differs from the network id
    }
    SetMatchTurnMode(true);
    const uint8_t local = 0x1B;
    // Queued before the fill, so it travels in the first turn and runs in the first step together
    // with the remote commands.
    QueueCommand(&local, 1);
    FillTurnPipeline();
    ASSERT_TRUE(NetworkStep());
    ASSERT_EQ(RanLog().size(), 8u);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(RanLog()[i].netPlayer, 7 - i);
        EXPECT_EQ(RanLog()[i].player, i == 7 ? 0u : uint32_t(7 - i + 2));
    }
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(TurnCounter, 1u);
    EXPECT_EQ(ActiveNetPlayerId, LocalNetPlayerId); // restored after the runner
    EXPECT_EQ(GameRandomEnabled, 0u);
}

TEST_F(TurnPipelineTest, CommandsRunOneTurnBehindTheLatency) {
    struct Case {
        bool multiplayer;
        uint32_t providerTurns;
        uint32_t expectedLatency;
    };
    // A single-player game uses 1 whatever the provider offers. In multiplayer the offer is kept
    // between 2 and 8: 1 becomes 2, 3 and 5 stay, and 12 becomes 8.
    constexpr Case kCases[] = {{false, 4, 1}, {true, 1, 2}, {true, 3, 3}, {true, 5, 5}, {true, 12, 8}};
    for (const Case& c : kCases) {
        RanLog().clear();
        MultiplayerGame = c.multiplayer;
        KNetLoopbackSettings settings;
        settings.turnsInTransit = c.providerTurns;
        StartMatchTurns(settings);
        ASSERT_EQ(TurnLatency, c.expectedLatency);
        EXPECT_EQ(InTransit(), c.expectedLatency);
        const uint8_t command = 0x1B;
        QueueCommand(&command, 1);
        uint32_t step = 0;
        // The command is queued behind a full pipeline, so the turns already in transit run first.
        // With a latency of 3, steps 1 to 3 use those turns and step 4 runs the command. Each step
        // also sends a turn, which keeps the count constant. The limit of 20 ends the loop if the
        // command does not run.
        while (RanLog().empty() && step < 20) {
            ASSERT_TRUE(NetworkStep());
            ++step;
            EXPECT_EQ(InTransit(), c.expectedLatency);
        }
        EXPECT_EQ(step, c.expectedLatency + 1) << c.providerTurns;
        KNetDestroy();
    }
}

TEST_F(TurnPipelineTest, AMissingTurnHoldsTheStepUntilItArrives) {
    KNetLoopbackSettings settings;
    settings.latencyMs = 30;
    StartMatchTurns(settings);
    EXPECT_FALSE(NetworkStep()); // sent, but not old enough yet
    EXPECT_FALSE(TurnsReady);
    Advance(30);
    EXPECT_TRUE(NetworkStep());
    // A held turn makes the step return false without advancing TurnCounter, so the counter reads
    // 2 after two successful steps out of five. The 100 ms wait is well below the time-out limit.
    KNetLoopbackHoldTurns(true);
    Advance(100);
    EXPECT_FALSE(NetworkStep());
    EXPECT_FALSE(NetworkStep());
    KNetLoopbackHoldTurns(false);
    EXPECT_TRUE(NetworkStep());
    EXPECT_EQ(TurnCounter, 2u);
    EXPECT_EQ(timeouts, 0u);
}

TEST_F(TurnPipelineTest, TheTimeOutWaitOpensAfter2500msWithoutATurn) {
    StartMatchTurns();
    ASSERT_TRUE(NetworkStep());
    KNetLoopbackHoldTurns(true);
    // The wait is measured from the last turn received, in the step above: nothing happens at 2499
    // ms, and the hook is called at 2500 ms.
    Advance(2499);
    EXPECT_FALSE(NetworkStep());
    EXPECT_EQ(timeouts, 0u);
    Advance(1);
    EXPECT_FALSE(NetworkStep());
    EXPECT_EQ(timeouts, 1u);
}

TEST_F(TurnPipelineTest, ATurnWithoutExactlyOneKeepAliveMarksItsPlayer) {
    StartSession();
    ASSERT_EQ(KNetLoopbackAddPlayer(4), 1u);
    ASSERT_EQ(KNetLoopbackAddPlayer(6), 1u);
    SetMatchTurnMode(true);
    FillTurnPipeline();
    const uint8_t twoKeepAlives[] = {0x05, 0x05};
    const uint8_t none[] = {0x1B};
    // Both wrong counts are covered: two keep-alives from player 4 and none from player 6. Each
    // player's flags are reduced to the present bit, and the drop hook is called once for the two
    // together.
    ASSERT_EQ(KNetLoopbackQueueTurn(4, twoKeepAlives, 2), 1u);
    ASSERT_EQ(KNetLoopbackQueueTurn(6, none, 1), 1u);
    ASSERT_TRUE(NetworkStep());
    EXPECT_EQ(PlayerTurnFlags[4], KNET_TURN_PLAYER_PRESENT);
    EXPECT_EQ(PlayerTurnFlags[6], KNET_TURN_PLAYER_PRESENT);
    EXPECT_NE(PlayerTurnFlags[0], KNET_TURN_PLAYER_PRESENT); // the local turn holds its sync command
    EXPECT_EQ(drops, 1u);
}

TEST_F(TurnPipelineTest, ExtraLatencyAddsTurnsInTransit) {
    StartMatchTurns();
    EXPECT_EQ(InTransit(), 1u);
    // The operand 9 is capped at 2, so the next fill raises the count from 1 to 1 + 2 = 3.
    const uint8_t latency[] = {0x55, 9}; // more than 2 gives 2
    ExecSetLatency(latency, 2);
    EXPECT_EQ(ExtraLatency, 2u);
    FillTurnPipeline();
    EXPECT_EQ(InTransit(), 3u);
    const uint8_t lower[] = {0x55, 0};
    ExecSetLatency(lower, 2);
    FillTurnPipeline();
    EXPECT_EQ(InTransit(), 3u); // nothing sent until the count drops
    // Turns already sent cannot be taken back, so the surplus drains: two steps each use a turn
    // without sending, 3 to 2 to 1, and the third uses one and sends one.
    ASSERT_TRUE(NetworkStep());
    EXPECT_EQ(InTransit(), 2u);
    ASSERT_TRUE(NetworkStep());
    ASSERT_TRUE(NetworkStep());
    EXPECT_EQ(InTransit(), 1u);
}

// A replay log of frame records handed out by the hook.
struct FakeReplay {
    // The two vectors run in parallel: owners[i] is the network id that issued blocks[i].
    struct Frame {
        int32_t number;
        std::vector<uint8_t> owners;
        std::vector<Bytes> blocks;
    };
    std::vector<Frame> frames;
    size_t next = 0;
};
FakeReplay& Replay() {
    static FakeReplay replay;
    return replay;
}
// Hands out the next record whether or not its frame is due; the caller has to keep it until then.
// The data pointers refer to the static replay's own vectors, so its frames must stay unchanged
// while a record is in use. Returns -1 when no record is left.
int32_t NextFrame(ReplayFrameBlocks& out) {
    FakeReplay& replay = Replay();
    if (replay.next >= replay.frames.size())
        return -1;
    const FakeReplay::Frame& frame = replay.frames[replay.next++];
    out.count = uint32_t(frame.blocks.size());
    for (uint32_t i = 0; i < out.count; ++i) {
        out.owners[i] = frame.owners[i];
        out.data[i] = frame.blocks[i].data();
        out.sizes[i] = uint32_t(frame.blocks[i].size());
    }
    return frame.number;
}

TEST_F(TurnPipelineTest, ReplayFeedingPlaysTheFirstRecordedFrame) {
    StartMatchTurns();
    ReplayPlayback = true;
    ResetPlayerSlots(0xFFFFFFFF);
    // Maps network id 5 to player 2, two different numbers, so the log shows that owners are
    // looked up through the slots.
    PlayerSlots[2].networkPlayerId = 5;
    PlayerSlots[2].playerId = 2;
    Replay() = {};
    Replay().frames = {{0, {5, 3}, {{0x1B}, {0x1C}}}, {2, {5}, {{0x1B}}}};
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.nextReplayFrame = NextFrame;
        SetMatchHooks(hooks);
    }
    // A local id other than 2 makes it visible that the ids are restored after the blocks have
    // run.
    LocalPlayerId = 7;
    FrameCount = 0;
    PlayReplayFrame();
    ASSERT_EQ(RanLog().size(), 2u);
    EXPECT_EQ(RanLog()[0].player, 2u);
    EXPECT_EQ(RanLog()[1].player, 2u); // owner 3 matches no slot: the previous ids stay
    EXPECT_EQ(ActivePlayerId, 7u);     // the local ids afterwards
    PlayReplayFrame();
    EXPECT_EQ(RanLog().size(), 2u); // the frame's blocks run once
    FrameCount = 1;
    PlayReplayFrame(); // reads frame 2's record and keeps it
    EXPECT_EQ(RanLog().size(), 2u);
    EXPECT_EQ(NextRecordedFrame, 2);
    FrameCount = 2;
    PlayReplayFrame();
    EXPECT_EQ(RanLog().size(), 3u);
    FrameCount = 3;
    PlayReplayFrame();
    EXPECT_EQ(NextRecordedFrame, -1);
    LocalPlayerId = 0;
}

TEST_F(TurnPipelineTest, AtTheReplaysEndFramePlaybackPausesBeforeFeeding) {
    StartMatchTurns();
    ReplayPlayback = true;
    static uint32_t pauses = 0;
    pauses = 0;
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.pauseReplayAtEnd = [] { ++pauses; };
        SetMatchHooks(hooks);
    }
    Replay() = {};
    Replay().frames = {{10, {0}, {{0x1B}}}};
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.nextReplayFrame = NextFrame;
        SetMatchHooks(hooks);
    }
    ReplayEndFrame = 10;
    // The end check comes before feeding, so the record for frame 10 is not run even though it is
    // due.
    FrameCount = 10;
    PlayReplayFrame();
    EXPECT_EQ(pauses, 1u);
    EXPECT_TRUE(RanLog().empty());
    ReplayEndFrame = 0xFFFFFFFF;
}

TEST_F(TurnPipelineTest, AFatalNetworkErrorEndsTheMatchOnce) {
    static uint32_t shown = 0;
    shown = 0;
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.showNetError = [](uint32_t, uint32_t) { ++shown; };
        SetMatchHooks(hooks);
    }
    MatchRunning = true;
    HandleNetError(1223, kNetMsgSendFailed, nullptr, 0, true); // an ignored code
    EXPECT_TRUE(MatchRunning);
    // The first fatal error stops the match and sets the next mode. The error after it is not
    // shown, so the count stays at 1.
    HandleNetError(5, kNetMsgSendFailed, nullptr, 0, true);
    EXPECT_FALSE(MatchRunning);
    EXPECT_EQ(NextAppMode, 4);
    HandleNetError(6, kNetMsgSendFailed, nullptr, 0, true);
    EXPECT_EQ(shown, 1u);
    // Sending with no game raises it through the send path.
    ResetNetErrors();
    // With the session gone SendTurn fails and reports the error itself. It is shown again because
    // the errors were reset just before; otherwise the count would stay at 1.
    KNetDestroy();
    SendTurn();
    EXPECT_EQ(shown, 2u);
}

} // namespace

namespace {

// Hooks append to one string, so a single comparison checks which ones ran and in what order.
struct LobbyLog {
    std::string calls;
    uint32_t state = 0;
    std::array<bool, 8> ready{};
};
LobbyLog& Lobby() {
    static LobbyLog log;
    return log;
}

class LobbyTest : public TurnPipelineTest {
  protected:
    void SetUp() override {
        // The base class sets its hooks first, and the copy taken below keeps them, so the
        // time-out and drop counters work in lobby tests too.
        TurnPipelineTest::SetUp();
        Lobby() = {};
        {
            MatchHooks hooks = MatchHooksInUse();
            // Writes r, the active net player, a colon and the turn size, plus k if the turn opens
            // with a keep-alive. Player 0's idle turn gives "r0:1k". The size is tested first, so
            // an empty turn is not read.
            hooks.runLobbyCommands = [](const uint8_t* data, uint32_t size) {
                Lobby().calls += "r" + std::to_string(ActiveNetPlayerId) + ":" + std::to_string(size) +
                                 (size && data[0] == 0x05 ? "k" : "");
            };
            hooks.lobbyStartStep = [] { Lobby().calls += "s"; };
            hooks.flushLobbyCommands = [] { Lobby().calls += "f"; };
            hooks.lobbyStartTick = [] { Lobby().calls += "t"; };
            hooks.lobbyState = [] { return Lobby().state; };
            hooks.isPlayerReady = [](uint32_t n) { return Lobby().ready[n]; };
            SetMatchHooks(hooks);
        }
        StartSession();
        FillTurnPipeline(); // lobby turns: keep-alives, no sync commands
    }
};

TEST_F(LobbyTest, TheLobbyPollTakesATurnAtMostEvery250ms) {
    Advance(250);
    EXPECT_FALSE(LobbyTurnTick());
    // The turn's commands run first, followed by the start step, the flush and the start tick.
    EXPECT_EQ(Lobby().calls, "r0:1ksft");
    EXPECT_EQ(ActiveNetPlayerId, int32_t(kNoPlayer));
    Lobby().calls.clear();
    Advance(249);
    EXPECT_FALSE(LobbyTurnTick());
    EXPECT_EQ(Lobby().calls, "");
    Advance(1);
    Lobby().state = 9;
    EXPECT_TRUE(LobbyTurnTick()); // the game starts
}

TEST_F(LobbyTest, TwentySilentSecondsDropThePlayers) {
    Advance(250);
    ASSERT_FALSE(LobbyTurnTick());
    KNetLoopbackHoldTurns(true);
    // Silence counts from the turn taken above. The tick at 19999 ms finds nothing, and the one a
    // single millisecond later still drops the players, so a tick without a turn does not hold
    // this check back for 250 ms.
    Advance(19999);
    EXPECT_FALSE(LobbyTurnTick());
    EXPECT_EQ(drops, 0u);
    Advance(1);
    EXPECT_FALSE(LobbyTurnTick());
    EXPECT_EQ(drops, 1u);
}

TEST_F(LobbyTest, TheBriefingRoomIsReadyWhenEveryPresentPlayerIs) {
    ASSERT_EQ(KNetLoopbackAddPlayer(2), 1u);
    ASSERT_EQ(KNetLoopbackSetAutoTurn(2, "\x05", 1), 1u);
    // Player 2 joins after SetUp has filled the pipeline, so a first keep-alive is queued by hand.
    // The length of 1 leaves out the string's terminator.
    ASSERT_EQ(KNetLoopbackQueueTurn(2, "\x05", 1), 1u);
    ReadyAnnouncementState = 2;
    Lobby().ready[0] = true;
    Advance(250);
    // Starts as true so that the tick has to write false itself.
    bool allReady = true;
    EXPECT_TRUE(LobbyNetTick(allReady));
    EXPECT_FALSE(allReady); // player 2 is not ready yet
    EXPECT_EQ(ReadyAnnouncementState, 2u);
    // Slots without a player are still not ready in the log, yet the result turns true, so absent
    // players are not counted. The announcement state is cleared at that moment and not before.
    Lobby().ready[2] = true;
    Advance(250);
    EXPECT_TRUE(LobbyNetTick(allReady));
    EXPECT_TRUE(allReady);
    EXPECT_EQ(ReadyAnnouncementState, 0u);
    {
        MatchHooks hooks = MatchHooksInUse();
        hooks.isCloseAllScreenSelected = [] { return true; };
        SetMatchHooks(hooks);
    }
    Advance(250);
    // The return value tells whether the room goes on, apart from allReady: it is false once the
    // close-all screen is selected.
    EXPECT_FALSE(LobbyNetTick(allReady));
    ReadyAnnouncementState = 0;
}

} // namespace
