// Kavel networking: the network layer's exported interface. Providers are
// found and bound here, the records that describe the program are handed to
// them, and the game's queries, events and turn calls enter the layer here.
#pragma once
#include <cstdint>

// Reason codes for leaving a game.
enum : uint32_t {
    KNET_LEAVE_SHUTDOWN = 3,
};

constexpr uint32_t KNET_PROVIDER_NAME_SIZE = 128;

// Network players of a game: ids 0..7.
constexpr uint32_t KNET_MAX_PLAYERS = 8;

// Four letters as a provider id or event type, the first in the highest byte.
constexpr uint32_t KNetFourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// A provider's capabilities, nine u32 words; `size` must be 36.
struct NETCAPS {
    uint32_t size;
    uint32_t flags;          // bit 0: page-locked send buffer; bit 28: not offered
    uint32_t maxMessageSize; // largest message (and turn) in bytes
    uint32_t capacity;
    uint32_t maxPlayers;
    uint32_t bytesPerSecond; // link speed (pacing and resend timing)
    uint32_t latencyMs;
    uint32_t turnsPerSecond; // turns per second the game should run
    uint32_t turnsInTransit; // turns the game should keep in its pipeline
};
static_assert(sizeof(NETCAPS) == 36);

constexpr uint32_t KNET_CAPS_LOCKED_SEND_BUFFER = 0x1;
constexpr uint32_t KNET_CAPS_NOT_OFFERED = 0x10000000;

// The records the program describes itself with. Each begins with its size
// in the record's 32-bit word layout (60, 16, 92 and 20 bytes); a caller's
// shorter record gives only its leading words. Texts are NUL-terminated.
struct PROGRAMDATA {
    uint32_t size;
    const char* programName;
    const char* programDescription; // null: the library's "name version"
    uint32_t productCode;           // expected product of games to join
    uint32_t versionNumber;         // expected version of games to join
    uintptr_t word5;
    uint32_t maxPlayers;
    uintptr_t word7;
    uintptr_t word8;
    uintptr_t word9;
    uint32_t advertisement; // passed to the provider when a game is advertised
    const char* text11;
    uintptr_t word12;
    uintptr_t word13;
    uintptr_t word14;
};
struct PLAYERDATA {
    uint32_t size;
    const char* name;
    const char* description;
    uintptr_t word3;
};
// words[i - 1] is word i: 2 the parent window, 3 the artwork callback, 7 the
// provider-accept callback, 8 the message-box function; the rest pass on.
struct INTERFACEDATA {
    uint32_t size;
    uintptr_t words[22];
};
// Word 11 of the interface record given with a device: the status of a dial
// in progress (a text, the steps done and left, an unused value, and the
// provider's function that cancels the dial, or null). A provider calls it
// from the thread that joins.
using KNetDialStatusFn = void (*)(const char* text, uint32_t done, uint32_t left, uint32_t unused,
                                  void (*cancel)());
constexpr uint32_t KNET_INTERFACE_DIAL_STATUS_WORD = 10;
struct VERSIONDATA {
    uint32_t size;
    const char* versionText;
    const char* text2;
    const char* text3;
    const char* text4;
};
constexpr uint32_t KNET_PROGRAMDATA_SIZE = 60;
constexpr uint32_t KNET_PLAYERDATA_SIZE = 16;
constexpr uint32_t KNET_INTERFACEDATA_SIZE = 92;
constexpr uint32_t KNET_VERSIONDATA_SIZE = 20;

using KNetProviderCallback = uint32_t (*)(uint32_t id, const char* name, const char* description,
                                          const NETCAPS* caps);
using KNetDeviceCallback = uint32_t (*)(uint32_t deviceId, const char* name, const char* description);

// Calls the callback for every offered provider whose caps match the filter
// (null: all), in list order, until it returns 0 or the list is released.
// Error 87 for a filter whose size is not 36 or a null callback.
uint32_t KNetEnumProviders(const NETCAPS* filter, KNetProviderCallback callback);
// Binds the provider with the id and starts the service thread. Errors 87
// (no program data), 164 (no thread), 1204 (no such provider or a bad
// table), 8 (no locked memory), or the provider's own.
uint32_t KNetInitializeProvider(uint32_t providerId, const PROGRAMDATA* program, const PLAYERDATA* player,
                                const INTERFACEDATA* interfaceData, const VERSIONDATA* version);
// Copies the bound provider's caps. Error 87 when caps->size is not 36,
// 1204 without a provider (the record is then zero apart from its size).
uint32_t KNetGetProviderCaps(NETCAPS* caps);
// Lists the bound provider's devices until the callback returns 0. Errors 87
// (no callback), 1204, or the provider's own.
uint32_t KNetEnumDevices(KNetDeviceCallback callback);
// Opens one of the bound provider's devices. Errors 1204, 87 (no program data).
uint32_t KNetInitializeDevice(uint32_t deviceId, const PROGRAMDATA* program, const PLAYERDATA* player,
                              const INTERFACEDATA* interfaceData, const VERSIONDATA* version);
// Under the network lock: leaves the current game (reason 3), stops the
// service thread, unbinds the provider and clears the network state. Safe when
// no provider was ever bound. Returns 1.
uint32_t KNetDestroy();

// Player queries; player ids are slot + the id base. Each fails with 1204
// without a provider and 0x85100070 when not in a game.
uint32_t KNetGetPlayerName(uint32_t player, char* buffer, uint32_t size);
uint32_t KNetGetPlayerIdRange(uint32_t* lowest, uint32_t* highest, uint32_t* count);
uint32_t KNetGetPlayerCaps(uint32_t player, NETCAPS* caps);
// Index 1: the provider's latency; 2: the largest round trip of any remote
// player; 4: the largest last round trip. Error 87 for any other index.
uint32_t KNetGetLatency(uint32_t index, uint32_t* value);
uint32_t KNetResetLatency();
uint32_t KNetSetPlayerIdBase(uint32_t base);
// Copies the names of slots 0..7 that the name table holds into the
// caller's entries (entries beyond it are left untouched). Returns 1.
uint32_t KNetGetPlayerNameList(char (*names)[KNET_PROVIDER_NAME_SIZE]);
// Counter 1 to 15: fills the value and the optional type, scale, time and
// frequency. Error 87 for another counter or a null value.
uint32_t KNetGetPerformanceData(uint32_t counter, uint32_t* value, uint32_t* type, int32_t* scale,
                                uint64_t* time, uint64_t* frequency);

// Network events for the game: 1 the local player joined (data: the create
// data), 2 another player joined, 3 a player left (data: the u32 reason),
// 4 a text from the provider (data: the text). A handler gets a KNETEVENT.
struct KNETEVENT {
    uint32_t eventId;
    uint32_t player; // the player id, or 0xFFFFFFFF for every player
    const void* data;
    uint32_t size;
};
using KNetEventHandler = void (*)(void* event);
// Registers a handler of game event 1 to 4. Errors 87 (null handler), 8.
uint32_t KNetRegisterEventHandler(uint32_t eventId, KNetEventHandler handler);
// Removes it. Errors 87 (null handler), 0x85100073 (not registered).
uint32_t KNetUnregisterEventHandler(uint32_t eventId, KNetEventHandler handler);
// Queues a game event for a player slot with a copy of the data. Returns 1.
uint32_t KNetPostEvent(uint32_t eventId, uint32_t slot, const void* data, uint32_t size);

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

// Status word bits of KNetReceiveTurns, one word per player.
enum : uint32_t {
    KNET_TURN_PLAYER_PRESENT = 0x10000, // a player holds the slot and takes part in turns
    KNET_TURN_ARRIVED = 0x20000,        // its turn with the current number has arrived
    KNET_TURN_PLAYER_ACTIVE = 0x40000,  // the local player, or heard from recently
};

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
// The answer to a server command: what it was about (a player's name for
// "/stats") and the server's value. The table's caller value is a 32-bit
// word holding this function; here it is the function itself.
using KNetServerReply = void (*)(const char* subject, uint32_t value);

// The local player's network id in the current game. Errors 87, 0x85100070.
uint32_t KNetGetLocalPlayerId(uint32_t* player);
