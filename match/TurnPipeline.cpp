// The network turn step, the turn pipeline, the match and lobby runners and
// the replay feeder.
#include "match/TurnPipeline.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "match/CommandStream.h"
#include "match/Desync.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/TurnBuffer.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"

// Moves the game forward by network turns. NetworkStep receives the players' turns, tops up the
// local turns in transit, and then runs what arrived through the match runner or the lobby runner.
// ReceiveTurns fills the turn arrays the runners read, and TurnsReady tells whether they hold a
// turn to run. While a match turn runs, the active ids name the player whose commands are carried
// out; RestoreActiveIds then puts the local ones back. A replay feeds its recorded blocks to the
// same command stream, and the lobby ticks call NetworkStep at a limited rate.
uint32_t ExtraLatency = 0;
std::array<const uint8_t*, KNET_MAX_PLAYERS> TurnData{};
std::array<uint32_t, KNET_MAX_PLAYERS> TurnSizes{};
std::array<uint32_t, KNET_MAX_PLAYERS> PlayerTurnFlags{};
bool TurnsReady = false;
uint32_t LastTurnTick = 0;
uint32_t TurnCounter = 0;
std::array<uint32_t, KNET_MAX_PLAYERS> NetPlayerToPlayer = {0, 1, 2, 3, 4, 5, 6, 7};
std::array<uint32_t, KNET_MAX_PLAYERS> NetPlayerToSelectionPlayer = {0, 1, 2, 3, 4, 5, 6, 7};
uint32_t ActiveSelectionId = 0;
int32_t ActiveNetPlayerId = 0;
uint32_t LocalSelectionId = 0;
int32_t LocalNetPlayerId = 0;
bool CancelTargetingRequest = false;
uint32_t ReadyAnnouncementState = 0;
int32_t NextRecordedFrame = -1;
uint32_t ReplayEndFrame = 0xFFFFFFFF;

namespace {

constexpr uint32_t kMaxExtraLatency = 2;
constexpr uint32_t kLobbyPollMs = 250;
constexpr uint32_t kLobbySilenceMs = 19999;
constexpr uint32_t kLobbyStateInGame = 9;
constexpr uint32_t kReadyPending = 2;
// Strings 69..71 of the network table: the extra latency chosen.
constexpr uint32_t kNetStringLatency = 69;

bool CloseAllSelected() {
    return AskHook(MatchHooksInUse().isCloseAllScreenSelected, false);
}

uint32_t LastLobbyTurnTick = 0;
uint32_t LastBriefingTurnTick = 0;

// The blocks outlive the call because they are read ahead: those of a later frame wait here until
// it comes.
ReplayFrameBlocks& ReplayBlocks() {
    static ReplayFrameBlocks blocks;
    return blocks;
}

// The first of player slots 0..7 whose network id is `owner`: its player id.
bool PlayerOfNetworkId(uint8_t owner, uint32_t& player) {
    for (uint32_t slot = 0; slot < KNET_MAX_PLAYERS; ++slot) {
        if (PlayerSlots[slot].networkPlayerId == owner) {
            player = PlayerSlots[slot].playerId;
            return true;
        }
    }
    return false;
}

} // namespace

void RestoreActiveIds() {
    ActivePlayerId = LocalPlayerId;
    ActiveSelectionId = LocalSelectionId;
    ActiveNetPlayerId = LocalNetPlayerId;
}

void ResetTurnPipeline() {
    ExtraLatency = 0;
    TurnData.fill(nullptr);
    TurnSizes.fill(0);
    PlayerTurnFlags.fill(0);
    TurnsReady = false;
    // Starts the timeout clock now, so that time before the match does not count as silence.
    LastTurnTick = host::GetTickCount();
    TurnCounter = 0;
    CancelTargetingRequest = false;
    NextRecordedFrame = -1;
    ReplayBlocks().count = 0;
    LastLobbyTurnTick = 0;
    LastBriefingTurnTick = 0;
    RestoreActiveIds();
}

bool ReceiveTurns() {
    if (KNetReceiveTurns(0, KNET_MAX_PLAYERS, TurnData.data(), TurnSizes.data(), PlayerTurnFlags.data())) {
        {
            ScopedGameRandom random;
            CallHook(MatchHooksInUse().deliverNetEvents);
        }
        TurnsReady = true;
        LastTurnTick = host::GetTickCount();
        return true;
    }
    const uint32_t error = KErrGetLastError();
    // Nothing waiting is normal while turns are still on their way, so only other errors are
    // reported.
    if (error != KERR_NET_NOTHING_WAITING)
        ReportLastNetError(kNetMsgNetworkFailed, nullptr, 0);
    TurnsReady = false;
    // True here means only that the silence is still within the limit; whether a turn arrived is
    // told by TurnsReady.
    return host::GetTickCount() - LastTurnTick < kTurnTimeoutMs;
}

void FillTurnPipeline() {
    uint32_t inTransit = 0;
    if (!KNetGetTurnsInTransit(&inTransit)) {
        ReportLastNetError(kNetMsgNetworkFailed, "net_mgr", 2292);
        return;
    }
    // With a latency of 2 and an extra of 1, a match keeps 3 turns in transit and the lobby 2.
    const uint32_t wanted = TurnLatency + (InMatchTurns ? ExtraLatency : 0);
    // The count goes up even when a send fails, so the loop ends in any case.
    for (; inTransit < wanted; ++inTransit)
        SendTurn();
}

void RunPlayerTurns() {
    SetGameRandomEnabled(1);
    DesyncDetected = 0;
    // The fixed order, player 7 down to 0, matters: every machine has to run the same commands in
    // the same sequence.
    for (int32_t n = int32_t(KNET_MAX_PLAYERS) - 1; n >= 0; --n) {
        ActiveNetPlayerId = n;
        if (!(PlayerTurnFlags[n] & KNET_TURN_ARRIVED))
            continue;
        ActivePlayerId = uint8_t(NetPlayerToPlayer[n]);
        ActiveSelectionId = NetPlayerToSelectionPlayer[n];
        KeepAliveCount = 0;
        RunCommandStream(TurnData[n], TurnSizes[n], false);
        // Outside a replay, a turn that leaves the count at 0 or 2 marks its player as out of
        // step. The new flags keep the player present but take away the arrived mark.
        if (!ReplayPlayback && KeepAliveCount != 1) {
            DesyncDetected = 1;
            PlayerTurnFlags[n] = KNET_TURN_PLAYER_PRESENT;
        }
    }
    ActiveNetPlayerId = -1;
    if (DesyncDetected)
        CallHook(MatchHooksInUse().dropTimedOutPlayers);
    RestoreActiveIds();
    SetGameRandomEnabled(0);
    if (CancelTargetingRequest) {
        // Cleared before the hook runs, so a request made during the hook is kept for the next
        // turn.
        CancelTargetingRequest = false;
        CallHook(MatchHooksInUse().cancelTargeting);
    }
}

void RunLobbyTurns() {
    for (int32_t n = int32_t(KNET_MAX_PLAYERS) - 1; n >= 0; --n) {
        if (!(PlayerTurnFlags[n] & KNET_TURN_ARRIVED))
            continue;
        ActiveNetPlayerId = n;
        CallHook(MatchHooksInUse().runLobbyCommands, TurnData[n], TurnSizes[n]);
    }
    ActiveNetPlayerId = int32_t(kNoPlayer);
}

bool NetworkStep() {
    if (CloseAllSelected())
        return false;
    if (!ReceiveTurns() && InMatchTurns) {
        CallHook(MatchHooksInUse().netTimeoutWait);
        if (CloseAllSelected())
            return false;
    }
    // Also reached after a timeout wait in a match; the step goes on only if a turn is ready by
    // then.
    if (!TurnsReady)
        return false;
    FillTurnPipeline();
    if (InMatchTurns)
        RunPlayerTurns();
    else
        RunLobbyTurns();
    if (CloseAllSelected())
        return false;
    ++TurnCounter;
    // Comes after the commands have run, so the recorded state includes their effects.
    if (InMatchTurns)
        RecordSyncState();
    return true;
}

void PlayReplayFrame() {
    if (!InMatchTurns)
        return;
    if (FrameCount >= ReplayEndFrame) {
        CallHook(MatchHooksInUse().pauseReplayAtEnd);
        return;
    }
    // Signed: the first frame record is due while NextRecordedFrame is -1.
    const int64_t frame = FrameCount;
    ReplayFrameBlocks& blocks = ReplayBlocks();
    if (frame < NextRecordedFrame)
        return;
    // At frame 0 the first record is read. If it is for frame 12, frames 1 to 11 leave at the test
    // above, frame 12 runs the blocks and frame 13 reads the next record.
    if (frame > NextRecordedFrame) {
        blocks.count = 0;
        NextRecordedFrame =
            MatchHooksInUse().nextReplayFrame ? MatchHooksInUse().nextReplayFrame(blocks) : -1;
        if (frame != NextRecordedFrame)
            return; // the end of the log, or blocks of a later frame
    }
    // The count is set to 0 once the blocks have run, so a second call in the same frame does
    // nothing.
    if (blocks.count == 0)
        return;
    SetGameRandomEnabled(1);
    for (uint32_t i = 0; i < blocks.count && i < kMaxReplayFrameBlocks; ++i) {
        uint32_t player = 0;
        if (PlayerOfNetworkId(blocks.owners[i], player)) {
            ActivePlayerId = uint8_t(player);
            ActiveSelectionId = player;
        }
        KeepAliveCount = 0;
        RunCommandStream(blocks.data[i], blocks.sizes[i], true);
    }
    blocks.count = 0;
    RestoreActiveIds();
    SetGameRandomEnabled(0);
}

void ExecSetLatency(const uint8_t* command, uint32_t) {
    // A larger operand is cut to 2, which also keeps the text shown below within strings 69 to 71.
    ExtraLatency = command[1] <= kMaxExtraLatency ? command[1] : kMaxExtraLatency;
    const char* name = ActivePlayerId < kPlayerSlotCount ? PlayerSlots[ActivePlayerId].name : "";
    CallHook(MatchHooksInUse().showNetworkText, kNetStringLatency + ExtraLatency, name);
}

bool LobbyTurnTick() {
    const uint32_t now = host::GetTickCount();
    if (now - LastLobbyTurnTick < kLobbyPollMs)
        return false;
    if (!NetworkStep()) {
        // LastLobbyTurnTick moves only after a successful step, so this measures the time since
        // the last one. Past the limit, each further failed try calls the hook again.
        if (host::GetTickCount() - LastLobbyTurnTick > kLobbySilenceMs)
            CallHook(MatchHooksInUse().dropTimedOutPlayers);
        return false;
    }
    CallHook(MatchHooksInUse().lobbyStartStep);
    CallHook(MatchHooksInUse().flushLobbyCommands);
    LastLobbyTurnTick = host::GetTickCount();
    FillTurnPipeline();
    CallHook(MatchHooksInUse().markLobbyChanged);
    CallHook(MatchHooksInUse().lobbyStartTick);
    return (MatchHooksInUse().lobbyState ? MatchHooksInUse().lobbyState() : 0) >= kLobbyStateInGame;
}

void StartLobbyTurnClock() {
    // Needed before the first LobbyTurnTick: the 0 left by ResetTurnPipeline would make the whole
    // tick count look like silence.
    LastLobbyTurnTick = host::GetTickCount();
}

bool LobbyNetTick(bool& allReady) {
    allReady = false;
    if (host::GetTickCount() - LastBriefingTurnTick < kLobbyPollMs)
        return true;
    NetworkStep();
    // Until a turn arrives the clock stays put, so each call polls again without waiting 250 ms.
    if (TurnsReady)
        LastBriefingTurnTick = host::GetTickCount();
    if (ReadyAnnouncementState == kReadyPending) {
        allReady = true;
        for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
            // Only players marked present are waited for; one of them not ready is enough to hold
            // back allReady.
            if ((PlayerTurnFlags[n] & KNET_TURN_PLAYER_PRESENT) &&
                !AskHook(MatchHooksInUse().isPlayerReady, false, n))
                allReady = false;
        }
        // Leaving the pending state makes allReady come out true once per announcement.
        if (allReady)
            ReadyAnnouncementState = 0;
    }
    return !CloseAllSelected();
}
