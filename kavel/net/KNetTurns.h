// The turn adapter: a single-player game's turns, kept by the loopback
// adapter, reach KNetSendTurn and KNetReceiveTurns through this table until
// the turn channel runs over packets. The adapter's functions run with the
// network lock held and report failure by returning 0 with the last error set.
#pragma once
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include <cstdint>

struct KNetTurnAdapter {
    uint32_t id; // the provider id the adapter's game runs over
    uint32_t (*sendTurn)(const uint8_t* data, uint32_t size);
    uint32_t (*receiveTurns)(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                             uint32_t* status);
    uint32_t (*turnsInTransit)(uint32_t* count);
    // The local player leaves the game: forget its players and turns.
    void (*leaveGame)();
    // The adapter is taken down: release everything it holds.
    void (*unbind)();
};

// Installs `adapter` for the turn entry points, leaving the game of the one
// installed before. Takes the lock.
void KNetInstallTurnAdapter(const KNetTurnAdapter* adapter);
// Called by the adapter when the local player's game starts.
void KNetEnterGame(uint32_t localPlayer);
