// Kavel networking: the turn adapter behind the turn entry points, the name
// slot, leaving a game and the layer's shut-down that start-up and teardown
// call.
#include "kavel/net/KNet.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetTurns.h"

namespace {

// State of a game run through a turn adapter; a packet game keeps its own state elsewhere. Every
// use goes through State() with KNetLock() held.
struct AdapterState {
    bool inGame = false;
    uint32_t lastLeaveReason = 0;
    uint32_t localPlayer = 0;
    const KNetTurnAdapter* adapter = nullptr;
    char providerName[KNET_PROVIDER_NAME_SIZE] = {};
};

// A function-local static is built on the first call, so it is ready even for a caller that runs
// during static initialization.
AdapterState& State() {
    static AdapterState state;
    return state;
}

// Clears inGame before calling the adapter, so a repeated leave returns at once and keeps the
// first reason. The adapter's leaveGame is not told the reason.
void LeaveLocked(AdapterState& state, uint32_t reason) {
    if (!state.inGame)
        return;
    state.inGame = false;
    state.lastLeaveReason = reason;
    if (state.adapter)
        state.adapter->leaveGame();
}

// Does not leave a game itself: callers run LeaveLocked first, because once the pointer is null
// leaveGame can no longer be reached.
void RemoveAdapterLocked(AdapterState& state) {
    if (state.adapter)
        state.adapter->unbind();
    state.adapter = nullptr;
}

// The common checks of the in-game entry points: a bound provider (1204) and
// a game (0x85100070).
bool InGameLocked(const AdapterState& state) {
    // Tested first, so with neither a provider nor a game the caller sees 1204.
    if (!state.adapter) {
        KErrSetLastError(KERR_NET_NO_PROVIDER);
        return false;
    }
    if (!state.inGame) {
        KErrSetLastError(KERR_NET_NOT_IN_GAME);
        return false;
    }
    return true;
}

uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

// The network takes its place in the library's teardown order.
[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::Network, {nullptr, nullptr, KNetDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KNetDestroy() {
    {
        // This scope frees the lock before the service thread is stopped; holding it while waiting
        // for a thread that wants it could hang both.
        host::LockGuard guard(KNetLock());
        AdapterState& state = State();
        LeaveLocked(state, KNET_LEAVE_SHUTDOWN);
        KNetLeavePacketGame(KNET_LEAVE_SHUTDOWN);
        KNetSetJoinHost(nullptr);
    }
    KNetStopServiceThread();
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    // The shared state is cleared only after the service thread has been told to stop, and the
    // adapter goes last, its game having been left above.
    KNetFreeEvents();
    KNetRemoveAllHandlers();
    KNetDestroyAllConnections();
    net.playerNames.clear();
    KNetShutDownProviders(true);
    net.serviceEvent.reset();
    net.productCode = 0;
    net.versionNumber = 0;
    RemoveAdapterLocked(State());
    State().providerName[0] = 0;
    return 1;
}

uint32_t KNetLeaveGame(uint32_t reason) {
    uint32_t pause = 0;
    {
        host::LockGuard guard(KNetLock());
        // Read before leaving, while the packet game still exists. For an adapter game or no game
        // the pause stays 0 and nothing sleeps.
        if (KNetInPacketGame())
            pause = KNetCurrentTiming().linkLatency;
        KNetLeavePacketGame(reason);
        LeaveLocked(State(), reason);
    }
    // The leave commands and the last retransmissions are with the provider
    // now: a link latency lets it send them before the caller goes on (and
    // perhaps unbinds it). The lock is free meanwhile.
    if (pause)
        host::Sleep(pause);
    return 1;
}

uint32_t KNetProviderSetName(const char* name) {
    if (!name) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(KNetLock());
    // Needs no bound provider: the name is only stored here, and KNetDestroy empties it.
    KStrCopy(State().providerName, name, sizeof(State().providerName));
    return 1;
}

uint32_t KNetProviderGetName(char* buffer, uint32_t size) {
    host::LockGuard guard(KNetLock());
    return KStrCopy(buffer, State().providerName, size);
}

bool KNetIsInGame() {
    host::LockGuard guard(KNetLock());
    // Either kind of game counts: one entered through the adapter, or a local slot held in a
    // packet game.
    return State().inGame || KNetLocalSlot() != KNET_NO_SLOT;
}

// The previous adapter leaves its game and is unbound before the new one is stored. Only the
// pointer is kept, so the adapter must outlive its use here; null just removes the old one.
void KNetInstallTurnAdapter(const KNetTurnAdapter* adapter) {
    host::LockGuard guard(KNetLock());
    AdapterState& state = State();
    LeaveLocked(state, KNET_LEAVE_SHUTDOWN);
    RemoveAdapterLocked(state);
    state.adapter = adapter;
}

void KNetEnterGame(uint32_t localPlayer) {
    host::LockGuard guard(KNetLock());
    State().inGame = true;
    State().localPlayer = localPlayer;
}

uint32_t KNetSendTurn(const void* data, uint32_t size) {
    if (!data || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    // A packet game takes precedence over the adapter, here and in the other turn calls.
    if (KNetInPacketGame())
        return KNetPacketSendTurn(static_cast<const uint8_t*>(data), size);
    if (!InGameLocked(State()))
        return 0;
    return State().adapter->sendTurn(static_cast<const uint8_t*>(data), size);
}

uint32_t KNetReceiveTurns(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                          uint32_t* status) {
    if (count == 0 || !data || !sizes || !status)
        return Fail(KERR_INVALID_PARAMETER);
    // Outputs are indexed from 0, not by player id: with firstPlayer 2, entry 0 is player 2.
    // Clearing them first means a later failure leaves no stale pointers.
    for (uint32_t i = 0; i < count; ++i) {
        data[i] = nullptr;
        sizes[i] = 0;
        status[i] = 0;
    }
    bool packetGame = false;
    {
        host::LockGuard guard(KNetLock());
        // Only the answer is kept, so the lock is free for the packet call and for the event
        // handlers.
        packetGame = KNetInPacketGame();
    }
    // A game over packets delivers its events itself, between its steps.
    if (packetGame)
        return KNetPacketReceiveTurns(firstPlayer, count, data, sizes, status);
    // Queued network events reach the game's handlers here, outside the lock.
    KNetDeliverEvents();
    host::LockGuard guard(KNetLock());
    // Checked after delivery, since a handler may have left the game.
    if (!InGameLocked(State()))
        return 0;
    return State().adapter->receiveTurns(firstPlayer, count, data, sizes, status);
}

uint32_t KNetGetTurnsInTransit(uint32_t* count) {
    if (!count)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    if (KNetInPacketGame())
        return KNetPacketTurnsInTransit(count);
    if (!InGameLocked(State()))
        return 0;
    return State().adapter->turnsInTransit(count);
}

uint32_t KNetGetLocalPlayerId(uint32_t* player) {
    if (!player)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    if (KNetInPacketGame()) {
        // Being in a packet game does not guarantee a slot yet. With one, the id is slot plus
        // base: slot 2 and base 1 give 3.
        if (KNetLocalSlot() == KNET_NO_SLOT)
            return Fail(KERR_NET_NOT_IN_GAME);
        *player = KNetLocalSlot() + KNetState().playerIdBase;
        return 1;
    }
    // Asks only for a game, not an adapter, so this call never reports 1204.
    if (!State().inGame)
        return Fail(KERR_NET_NOT_IN_GAME);
    *player = State().localPlayer;
    return 1;
}
