// The single-player game: the loopback hub is bound as the provider and the
// local player's turns come straight back to it through the turn adapter.
// Every single-player match runs its turns through it. Tests add remote players whose turns they queue,
// hold turn delivery back and set a delivery latency, to drive the turn
// pipeline without a network.
#pragma once
#include <cstdint>

constexpr uint32_t KNET_LOOPBACK_ID = 0x4C4F4F50; // "LOOP", the loopback hub

struct KNetLoopbackSettings {
    uint32_t localPlayer = 0;
    uint32_t turnsInTransit = 1; // caps word 8: the pipeline depth asked of the game
    uint32_t turnsPerSecond = 8; // caps word 7
    uint32_t maxMessageSize = 512;
    uint32_t latencyMs = 0; // a turn is handed out no sooner than this after it was sent
};

// Binds the loopback hub and starts a game with the local player alone.
// Error 87 (result 0) for a local player id of 8 or more; the binding's
// errors otherwise.
uint32_t KNetLoopbackStart(const KNetLoopbackSettings& settings);

// Test controls. While held, no turn is handed out (the current turn counts
// as incomplete); releasing hands out what has arrived.
void KNetLoopbackHoldTurns(bool hold);
// Changes the delivery latency of turns sent from now on.
void KNetLoopbackSetLatency(uint32_t latencyMs);
// A remote player takes part from the current turn on (its first turn is the
// current turn number). Error 87 for an id of 8 or more or the local player.
uint32_t KNetLoopbackAddPlayer(uint32_t player);
// The player leaves at once; its queued turns are dropped.
uint32_t KNetLoopbackRemovePlayer(uint32_t player);
// Queues a remote player's next turn. Error 87 for a player not taking part,
// no data or size 0.
uint32_t KNetLoopbackQueueTurn(uint32_t player, const void* data, uint32_t size);
// From now on the remote player sends this turn each time the local player
// sends one (size 0 stops it), so a remote player keeps pace by itself.
uint32_t KNetLoopbackSetAutoTurn(uint32_t player, const void* data, uint32_t size);
// Turn numbers handed out so far (the number of the current turn).
uint32_t KNetLoopbackTurnNumber();
