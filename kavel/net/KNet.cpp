// Kavel networking: the network lock, the provider's name slot, the game the
// network is in, and the teardown that start-up and shut-down call.
#include "kavel/net/KNet.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"

namespace {

struct NetState {
    bool inGame = false;
    bool providerBound = false;
    uint32_t lastLeaveReason = 0;
    char providerName[KNET_PROVIDER_NAME_SIZE] = {};
};

host::Lock& NetLock() {
    static host::Lock lock;
    return lock;
}

NetState& State() {
    static NetState state;
    return state;
}

void LeaveLocked(NetState& state, uint32_t reason) {
    if (!state.inGame)
        return;
    state.inGame = false;
    state.lastLeaveReason = reason;
}

// The network takes its place in the library's teardown order.
[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::Network, {nullptr, nullptr, KNetDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KNetDestroy() {
    host::LockGuard guard(NetLock());
    NetState& state = State();
    LeaveLocked(state, KNET_LEAVE_SHUTDOWN);
    state.providerBound = false;
    state.providerName[0] = 0;
    return 1;
}

uint32_t KNetLeaveGame(uint32_t reason) {
    host::LockGuard guard(NetLock());
    LeaveLocked(State(), reason);
    return 1;
}

uint32_t KNetProviderSetName(const char* name) {
    if (!name) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(NetLock());
    KStrCopy(State().providerName, name, sizeof(State().providerName));
    return 1;
}

uint32_t KNetProviderGetName(char* buffer, uint32_t size) {
    host::LockGuard guard(NetLock());
    return KStrCopy(buffer, State().providerName, size);
}

bool KNetIsInGame() {
    host::LockGuard guard(NetLock());
    return State().inGame;
}
