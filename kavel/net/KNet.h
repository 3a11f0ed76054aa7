// Kavel networking: the network layer's entry points that start-up, teardown
// and the game's shell rely on. The provider modules, packets, players and
// turns build on this state.
#pragma once
#include <cstdint>

// Reason codes for leaving a game.
enum : uint32_t {
    KNET_LEAVE_SHUTDOWN = 3,
};

// Under the network lock: leaves the current game (reason 3), stops the
// service thread, unbinds the provider and clears the network state. Safe when
// no provider was ever bound. Returns 1.
uint32_t KNetDestroy();
// Leaves the current game with the reason code; nothing to leave is no error.
// Returns 1.
uint32_t KNetLeaveGame(uint32_t reason);
// Passes a name (the local player's) to the provider's name slot, cut to
// KNET_PROVIDER_NAME_SIZE - 1 characters. A null name: last error 87, 0.
uint32_t KNetProviderSetName(const char* name);
// Copies the provider's name slot into the buffer (KStrCopy rules); returns
// its length.
uint32_t KNetProviderGetName(char* buffer, uint32_t size);
// True while the network is in a game.
bool KNetIsInGame();

constexpr uint32_t KNET_PROVIDER_NAME_SIZE = 128;
