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

// Network players of a game: ids 0..7.
constexpr uint32_t KNET_MAX_PLAYERS = 8;

// A provider's capabilities, nine u32 words; `size` must be 36.
struct NETCAPS {
    uint32_t size;
    uint32_t flags;
    uint32_t maxMessageSize; // largest message (and turn) in bytes
    uint32_t capacity;
    uint32_t maxPlayers;
    uint32_t bytesPerSecond;
    uint32_t latencyMs;
    uint32_t turnsPerSecond; // turns per second the game should run
    uint32_t turnsInTransit; // turns the game should keep in its pipeline
};
static_assert(sizeof(NETCAPS) == 36);

// Status word bits of KNetReceiveTurns, one word per player.
enum : uint32_t {
    KNET_TURN_PLAYER_PRESENT = 0x10000, // a player holds the slot and takes part in turns
    KNET_TURN_ARRIVED = 0x20000,        // its turn with the current number has arrived
    KNET_TURN_PLAYER_ACTIVE = 0x40000,  // the local player, or heard from recently
};

// Copies the bound provider's caps. Error 87 when caps->size is not 36,
// 1204 without a provider (the record is then zero apart from its size).
uint32_t KNetGetProviderCaps(NETCAPS* caps);
// Sends the local player's next turn to every player, itself included.
// Errors 87 (no data or size 0), 1204, 0x85100070 (not in a game).
uint32_t KNetSendTurn(const void* data, uint32_t size);
// Hands out the current turn of `count` players from `firstPlayer` when every
// present player's turn has arrived; the data stays valid until the next
// call. The status words are filled either way. Errors 87, 1204, 0x85100070,
// 0x8510006B (the turn is not complete).
uint32_t KNetReceiveTurns(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                          uint32_t* status);
// The local player's turns sent and not yet handed out. Errors 87, 1204,
// 0x85100070.
uint32_t KNetGetTurnsInTransit(uint32_t* count);
// The local player's network id in the current game. Errors 87, 0x85100070.
uint32_t KNetGetLocalPlayerId(uint32_t* player);
