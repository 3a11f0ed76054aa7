// The local loopback provider: turns go into one queue per player on this
// machine and a turn number is handed out once every taking-part player's
// turn with that number is there (and old enough for the set latency).
#include "kavel/net/KNetLoopback.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetProvider.h"
#include "kavel/net/KNetTurns.h"

#include <array>
#include <deque>
#include <vector>

namespace {

// Runs a game's turns on one machine by queueing them per player and handing them back through a
// turn adapter. SendTurn queues the local turn along with any automatic remote ones, and
// ReceiveTurns hands out the current turn number once each present player in the asked range has
// it, then moves on to the next. KNetLoopbackStart has to come first, since it installs the
// adapter, binds the hub and marks the local player present. One static Loopback holds all the
// state, and the KNetLoopback functions take KNetLock() before they touch it.
struct QueuedTurn {
    uint32_t number;
    uint32_t sentTick;
    uint32_t latencyMs;
    std::vector<uint8_t> bytes;
};

struct LoopbackPlayer {
    bool present = false;
    uint32_t nextToSend = 0;
    std::deque<QueuedTurn> queue;
    std::vector<uint8_t> delivered; // the turn handed out last, valid until the next receive
    std::vector<uint8_t> autoTurn;
};

struct Loopback {
    KNetLoopbackSettings settings;
    std::array<LoopbackPlayer, KNET_MAX_PLAYERS> players;
    uint32_t turnNumber = 0;
    bool held = false;
};

Loopback& State() {
    static Loopback state;
    return state;
}

uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

void Queue(LoopbackPlayer& player, const uint8_t* data, uint32_t size) {
    const uint8_t* end = data + size;
    // The latency is stored with the turn, so a later KNetLoopbackSetLatency leaves turns already
    // queued alone.
    player.queue.push_back(
        {player.nextToSend++, host::GetTickCount(), State().settings.latencyMs, {data, end}});
}

// Only the head of the queue is looked at, as turns are queued in number order. A turn sent at
// tick 100 with latency 50 arrives at tick 150.
bool TurnHasArrived(const LoopbackPlayer& player, uint32_t number, uint32_t now) {
    if (State().held || player.queue.empty())
        return false;
    const QueuedTurn& head = player.queue.front();
    return head.number == number && int32_t(now - head.sentTick) >= int32_t(head.latencyMs);
}

// The caps the hub declares for a single-player game: the library keeps the
// message size 16 below what a provider declares.
NETCAPS CapsFor(const KNetLoopbackSettings& s) {
    NETCAPS caps{};
    caps.size = sizeof(NETCAPS);
    // A limit of 512 is declared as 528, which leaves the game the 512 that SendTurn accepts.
    caps.maxMessageSize = s.maxMessageSize + 16;
    caps.maxPlayers = KNET_MAX_PLAYERS;
    caps.bytesPerSecond = 1000000;
    caps.latencyMs = s.latencyMs;
    caps.turnsPerSecond = s.turnsPerSecond;
    caps.turnsInTransit = s.turnsInTransit;
    return caps;
}

uint32_t SendTurn(const uint8_t* data, uint32_t size) {
    Loopback& state = State();
    if (size > state.settings.maxMessageSize)
        return Fail(KERR_INVALID_PARAMETER);
    // The size was checked before this point, so a refused turn uses up no number and sets off no
    // automatic turns.
    Queue(state.players[state.settings.localPlayer], data, size);
    for (uint32_t id = 0; id < KNET_MAX_PLAYERS; ++id) {
        LoopbackPlayer& player = state.players[id];
        if (id != state.settings.localPlayer && player.present && !player.autoTurn.empty())
            Queue(player, player.autoTurn.data(), uint32_t(player.autoTurn.size()));
    }
    return 1;
}

// Works in two passes: the first only looks, the second takes. If one player's turn is missing,
// the call fails with no queue changed and the same turn number can be asked for again. Entries of
// ids that are absent or out of range are not written, so the caller passes `status` cleared: the
// second pass reads it for the arrived flag.
uint32_t ReceiveTurns(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                      uint32_t* status) {
    Loopback& state = State();
    const uint32_t now = host::GetTickCount();
    bool complete = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = firstPlayer + i;
        if (id >= KNET_MAX_PLAYERS || !state.players[id].present)
            continue;
        status[i] = KNET_TURN_PLAYER_PRESENT;
        if (TurnHasArrived(state.players[id], state.turnNumber, now))
            status[i] |= KNET_TURN_ARRIVED | KNET_TURN_PLAYER_ACTIVE;
        else
            complete = false;
        // The local player counts as active even while its own turn is still missing.
        if (id == state.settings.localPlayer)
            status[i] |= KNET_TURN_PLAYER_ACTIVE;
    }
    if (!complete)
        return Fail(KERR_NET_NOTHING_WAITING);
    for (uint32_t i = 0; i < count; ++i) {
        if (!(status[i] & KNET_TURN_ARRIVED))
            continue;
        LoopbackPlayer& player = state.players[firstPlayer + i];
        // Moved out before the pop, which destroys the queue entry; the pointer given to the
        // caller is into `delivered`.
        player.delivered = std::move(player.queue.front().bytes);
        player.queue.pop_front();
        data[i] = player.delivered.data();
        sizes[i] = uint32_t(player.delivered.size());
    }
    ++state.turnNumber;
    return 1;
}

uint32_t TurnsInTransit(uint32_t* count) {
    const Loopback& state = State();
    *count = state.players[state.settings.localPlayer].nextToSend - state.turnNumber;
    return 1;
}

// Leaves the settings alone, so the local player's id and the latency outlast a reset, but no
// player is present afterwards.
void Reset() {
    Loopback& state = State();
    state.players = {};
    state.turnNumber = 0;
    state.held = false;
}

constexpr KNetTurnAdapter kLoopbackAdapter = {
    KNET_LOOPBACK_ID, SendTurn, ReceiveTurns, TurnsInTransit, Reset, Reset,
};

// The range test also guards the callers' index into `players`, so it has to come before any
// lookup there.
bool IsRemotePlayer(uint32_t player) {
    return player < KNET_MAX_PLAYERS && player != State().settings.localPlayer;
}

} // namespace

uint32_t KNetLoopbackStart(const KNetLoopbackSettings& settings) {
    if (settings.localPlayer >= KNET_MAX_PLAYERS)
        return Fail(KERR_INVALID_PARAMETER);
    KNetInstallTurnAdapter(&kLoopbackAdapter);
    host::LockGuard guard(KNetLock());
    // The hub is bound as any provider is, declaring the game's caps: the
    // provider list is scanned afresh so that they take effect.
    KNetHubSetCaps(CapsFor(settings));
    KNetShutDownProviders(true);
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    // On failure the error the binding set is kept, and the earlier settings and players are not
    // touched here.
    if (!KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr))
        return 0;
    Reset();
    State().settings = settings;
    // Has to follow Reset, which clears every player.
    State().players[settings.localPlayer].present = true;
    KNetEnterGame(settings.localPlayer);
    return 1;
}

void KNetLoopbackHoldTurns(bool hold) {
    host::LockGuard guard(KNetLock());
    State().held = hold;
}

void KNetLoopbackSetLatency(uint32_t latencyMs) {
    host::LockGuard guard(KNetLock());
    State().settings.latencyMs = latencyMs;
}

uint32_t KNetLoopbackAddPlayer(uint32_t player) {
    host::LockGuard guard(KNetLock());
    if (!IsRemotePlayer(player))
        return Fail(KERR_INVALID_PARAMETER);
    LoopbackPlayer& remote = State().players[player];
    // Adding a player who already takes part starts it afresh, without its queued turns or
    // automatic turn.
    remote = {};
    remote.present = true;
    // A player added at turn 7 numbers its first turn 7. Numbering from 0 would leave a head that
    // never matches the current turn, and ReceiveTurns would wait for ever.
    remote.nextToSend = State().turnNumber;
    return 1;
}

uint32_t KNetLoopbackRemovePlayer(uint32_t player) {
    host::LockGuard guard(KNetLock());
    if (!IsRemotePlayer(player))
        return Fail(KERR_INVALID_PARAMETER);
    // No longer present, the player is skipped by ReceiveTurns, so a turn that waited only for it
    // can now complete.
    State().players[player] = {};
    return 1;
}

uint32_t KNetLoopbackQueueTurn(uint32_t player, const void* data, uint32_t size) {
    host::LockGuard guard(KNetLock());
    if (!IsRemotePlayer(player) || !State().players[player].present || !data || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    Queue(State().players[player], static_cast<const uint8_t*>(data), size);
    return 1;
}

uint32_t KNetLoopbackSetAutoTurn(uint32_t player, const void* data, uint32_t size) {
    host::LockGuard guard(KNetLock());
    if (!IsRemotePlayer(player) || !State().players[player].present || (size && !data))
        return Fail(KERR_INVALID_PARAMETER);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Size 0 leaves this empty, which SendTurn takes as no automatic turn; null data is accepted
    // in that case only.
    State().players[player].autoTurn.assign(bytes, bytes + size);
    return 1;
}

uint32_t KNetLoopbackTurnNumber() {
    host::LockGuard guard(KNetLock());
    return State().turnNumber;
}
