// The lobby's state machine, its start countdown and its hooks.
#include "match/LobbyStates.h"

#include "host/HostPath.h"
#include "kavel/core/KHooks.h"
#include "match/GameClock.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyEntry.h"
#include "match/LobbyMessages.h"
#include "match/MapTransfer.h"
#include "match/MatchStart.h"
#include "match/PlayerForces.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "state/MatchHooks.h"

#include "scenario/ScenarioReader.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

// Keeps the lobby's state on this machine, from opening to the start of the match, and owns the
// map transfer and the screen's hooks. OpenLobby resets the shared state, makes the transfer and,
// on the host, queues its own join at once, while a client waits for the game info.
// InstallLobbyStates hooks the per-turn steps into the match: one reports the download, the other
// counts the turns down to the start. The seconds shown on the screen are a separate count that
// does not decide when the match begins.
uint8_t LobbyState = kLobbyNone;
uint32_t LobbyStartCountdown = 0;
uint8_t StartCountdown = 0;
bool GameStartRequested = false;
std::array<uint8_t, 8> SavedSlotMap = {8, 8, 8, 8, 8, 8, 8, 8};
std::array<uint8_t, 8> MapComputerSlotFlags = {};
uint8_t LobbyLeaveReason = 0;

namespace {

LobbyScreenHooks gScreen;
std::unique_ptr<MapTransfer> gTransfer;

// A message carries at most the turn's largest size less its framing.
constexpr uint32_t kTransferFraming = 13;

void MakeTransfer() {
    MapTransfer::Settings settings;
    settings.localId = uint8_t(LocalNetPlayerId);
    settings.hostId = 0;
    // The test keeps the unsigned subtraction from wrapping: a turn size of 512 gives 499, one of
    // 13 or less gives 1. SendChunk lowers the limit further to its own maximum.
    settings.chunkLimit = MaxTurnSize > kTransferFraming ? MaxTurnSize - kTransferFraming : 1;
    settings.send = [](const uint8_t* message, uint32_t size, uint32_t player) {
        SendMapChunk(message, size, player);
    };
    settings.searchFolder = host::UserDir() + "maps/";
    // The download folder lies inside the searched folder, so a map fetched earlier is found again
    // by the search.
    settings.downloadFolder = host::UserDir() + "maps/download/";
    gTransfer = std::make_unique<MapTransfer>(settings);
    if (!GameHost)
        return;
    // A map that cannot be offered (not a map or replay file, too large)
    // is not sent: every player must have it already.
    if (const std::optional<std::string> path = host::ResolveForRead(CurrentMapPath))
        gTransfer->Offer(*path);
}

// The per-turn download report, and the lobby left when a transfer failed.
void LobbyTransferTick() {
    if (LobbyState != kLobbyMember || !gTransfer)
        return;
    uint32_t percent = 100;
    // A failed transfer ends the lobby here, before any progress is queued for this turn.
    if (!gTransfer->Progress(percent)) {
        SetLobbyLeaveReason(kLeaveTransferFailed);
        return;
    }
    // Without records there is nothing to fetch, and Progress would give 0 for the empty total;
    // 100 is reported instead so that this player does not look unfinished.
    QueueDownloadProgressCommand(uint8_t(gTransfer->HasRecords() ? percent : 100));
}

constexpr uint32_t kLeastCountdownTurns = 24;
constexpr uint8_t kCountdownSeconds = 5;

} // namespace

MapTransfer* LobbyTransfer() {
    return gTransfer.get();
}

void CloseLobbyTransfer() {
    if (!gTransfer)
        return;
    // Close must run while the object still exists, because it sends the release messages through
    // it.
    gTransfer->Close();
    gTransfer.reset();
}

LobbyScreenHooks SetLobbyScreenHooks(const LobbyScreenHooks& hooks) {
    return KReplaceHooks(gScreen, hooks);
}

const LobbyScreenHooks& LobbyScreenHooksInUse() {
    return gScreen;
}

void SetLobbyLeaveReason(uint8_t reason) {
    // Kick reasons run from 0: the leave is recorded one above.
    LobbyLeaveReason = uint8_t(reason + 1);
    KCallHook(gScreen, &LobbyScreenHooks::setLeaveReason, reason);
}

// EnterLobbySlots runs first, so on failure the state, queues and transfer stay as they were. The
// resets come before MakeTransfer and the host's join, which would otherwise be wiped from the
// queue.
bool OpenLobby() {
    if (!EnterLobbySlots())
        return false;
    InstallLobbyCommands();
    InstallLobbyStates();
    // Players whose first turns are still on their way are not late yet.
    StartLobbyTurnClock();
    LobbyState = kLobbyOpened;
    LobbyStartCountdown = 0;
    GameStartRequested = false;
    LobbyLeaveReason = 0;
    ResetLobbyCommands();
    ResetLobbyCommandQueue();
    ResetLobbyMessages();
    KCallHook(LobbyReceiversInUse(), &LobbyReceivers::resetChatFilter);
    MakeTransfer();
    if (!GameHost)
        return true;
    // The host tells joining players the force names of its map.
    for (uint32_t f = 0; f < LobbyForceNames.size(); ++f)
        std::copy_n(ForceNames[f].data(), kForceNameBytes, LobbyForceNames[f].data());
    // The host knows its own map, so it skips the wait for game info that a client goes through in
    // the opened state.
    LobbyState = kLobbyJoining;
    QueueLobbyJoin(true);
    return true;
}

void StartLobbyCountdown() {
    LobbyState = kLobbyStarting;
    // The count grows with the latency but is never below 24 turns: a latency of 2 would give 8
    // and gets 24, a latency of 12 gives 28.
    LobbyStartCountdown = 2 * TurnLatency + 4 > 23 ? 2 * TurnLatency + 4 : kLeastCountdownTurns;
    StartStartCountdown();
    StartGameTimer();
}

void LobbyStartTick() {
    if (LobbyStartCountdown == 0)
        return;
    const uint32_t c = LobbyStartCountdown--;
    if (c == 2 * TurnLatency + 5) {
        KCallHook(gScreen, &LobbyScreenHooks::disableSlotControls);
        LobbyState = kLobbyLocked;
    }
    // This compares the count after the decrement: with a latency of 2 it is met when 4 turns are
    // left. The host alone picks the seed and sends it, since machines reading their own clocks
    // could get different ones.
    if (LobbyStartCountdown == TurnLatency + 2) {
        if (GameHost) {
            LobbyState = kLobbyParams;
            QueueGameParamsCommand(FixedSessionSeed ? FixedSessionSeed : uint32_t(std::time(nullptr)));
        } else {
            LobbyState = kLobbyNoMoreCommands;
        }
    }
    if (LobbyStartCountdown == 0)
        LobbyState = kLobbyStarted;
}

void StartStartCountdown() {
    StartCountdown = kCountdownSeconds;
    KCallHook(gScreen, &LobbyScreenHooks::showCountdown, StartCountdown);
}

void StartCountdownTimerStep() {
    if (StartCountdown == 0)
        return;
    --StartCountdown;
    if (StartCountdown == 0) {
        // The last second goes through the stop, which shows 0 and so clears the display.
        StopStartCountdown();
        return;
    }
    KCallHook(gScreen, &LobbyScreenHooks::showCountdown, StartCountdown);
}

void StopStartCountdown() {
    StartCountdown = 0;
    KCallHook(gScreen, &LobbyScreenHooks::showCountdown, uint8_t(0));
}

void InstallLobbyStates() {
    // The hooks in use are copied and only the lobby's entries replaced, so that entries set by
    // other parts survive.
    MatchHooks hooks = MatchHooksInUse();
    // The state is read when the hook is called, not when it is installed.
    hooks.lobbyState = [] { return uint32_t(LobbyState); };
    hooks.lobbyStartTick = LobbyStartTick;
    // A lobby without any turn for 20 seconds drops the late players.
    hooks.dropTimedOutPlayers = DropTimedOutPlayers;
    hooks.flushLobbyCommands = FlushLobbyCommands;
    hooks.lobbyStartStep = LobbyTransferTick;
    hooks.markLobbyChanged = [] { KCallHook(gScreen, &LobbyScreenHooks::slotsChanged); };
    SetMatchHooks(hooks);
    LobbyReceivers receivers = LobbyReceiversInUse();
    receivers.lobbyState = [] { return uint32_t(LobbyState); };
    SetLobbyReceivers(receivers);
}
