// The table a network provider gives the network layer when it is bound. The
// layer's entry points check their arguments and the game state, take the
// network lock and call through the table; providers call back into the layer
// only through the functions below.
#pragma once
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include <cstdint>

// Every function runs with the network lock held and reports failure by
// returning 0 with the library's last error set.
struct KNetProviderTable {
    uint32_t id; // four letters, the first in the highest byte
    void (*getCaps)(NETCAPS* caps);
    uint32_t (*sendTurn)(const uint8_t* data, uint32_t size);
    uint32_t (*receiveTurns)(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                             uint32_t* status);
    uint32_t (*turnsInTransit)(uint32_t* count);
    // The local player leaves the game: forget its players and turns.
    void (*leaveGame)();
    // The provider is unbound: release everything it holds.
    void (*unbind)();
};

// The network lock: every entry point and every provider call runs under it.
host::Lock& KNetLock();
// Binds `table` as the provider, unbinding (and leaving the game of) the one
// bound before. Takes the lock.
void KNetBindProvider(const KNetProviderTable* table);
// Called by a provider when the local player created or joined a game.
void KNetEnterGame(uint32_t localPlayer);
