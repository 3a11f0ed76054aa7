// Connections and players: one record per peer address and one for the local
// player, the connect handshake and the keep-alive with its round trip, the
// service thread that receives packets and runs the timers, server messages,
// waiting for control commands, and the contexts that let several network
// peers live in one process.
#pragma once
#include "host/HostThread.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

// A provider's address of a peer: 16 opaque bytes compared byte for byte.
struct KNetAddress {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const KNetAddress&) const = default;
};

// One queued packet. A packet the library made owns its bytes; a received one
// belongs to the provider until it goes back through FreePacket.
struct MESSAGE {
    const uint8_t* address = nullptr;
    uint8_t* packet = nullptr;
    uint32_t size = 0;
    bool owned = false;
    uint32_t queued = 0;
    uint32_t last = 0;
    // A received packet waiting in order: `last` is the time of the last
    // resend request made for the gap before it, `gapFirstAsked` that of the
    // first one since the gap was last found or presumed lost.
    bool gapAsked = false;
    uint32_t gapFirstAsked = 0;
    KNetAddress ownedAddress;
    std::vector<uint8_t> ownedPacket;
};
using KNetQueue = std::list<std::unique_ptr<MESSAGE>>;

// Delivery state of one packet class on one connection.
struct KNetClass {
    KNetQueue resend;  // sent, not yet acknowledged, in sending order
    KNetQueue receive; // received, not yet taken, in sequence order
    uint16_t nextSend = 0;
    uint16_t nextExpected = 0;
    uint16_t ackToSend = 0;
    uint16_t ackSent = 0;
    uint32_t ackOwedSince = 0;
    uint32_t queuedBytes = 0; // bytes waiting in `receive` (all classes together are bounded)
};

constexpr uint32_t KNET_CLASS_COUNT = 4;
constexpr uint8_t KNET_NO_SLOT = 255;

enum : uint32_t {
    KNET_CONN_CATCHING_UP = 0x4,
    KNET_CONN_LEAVING = 0x8,
};

struct CONNREC {
    char name[128] = {};
    char description[128] = {};
    KNetAddress address;
    uint32_t flags = 0;
    uint32_t lastReceive = 0;
    uint32_t lastTurnRequest = 0;
    uint32_t pingSent = 0;
    uint32_t lastRoundTrip = 0;
    uint32_t highestRoundTrip = 0;
    std::array<KNetClass, KNET_CLASS_COUNT> classes;
    uint16_t peerTurnAck = 0;
    KNetQueue deliveredTurns;
    std::unique_ptr<MESSAGE> lastMessage;
    std::unique_ptr<MESSAGE> lastDatagram;
    uint32_t host = 0;
    uint32_t connecting = 0;
    uint32_t lastReset = 0;
    bool everReset = false;
    uint32_t leaveReason = 0;
    uint32_t leaveTurn = 0;
    uint8_t slot = KNET_NO_SLOT;
    uint8_t formerSlot = KNET_NO_SLOT;
};

// What a control-command handler receives.
struct CONTROLEVENT {
    const uint8_t* senderAddress;
    const uint8_t* payload;
    uint32_t payloadSize;
    uint8_t senderSlot;
    uint8_t command;
};

// Resource bounds on what peers can make this machine keep: connections
// without a slot, bytes waiting in one connection's receive queues, and how
// far ahead of the next expected number a packet may be and still be kept.
// A map transfer keeps at most eight chunks of 128 bytes in flight per sender
// and the turn pipeline a few dozen turns, far below each.
constexpr uint32_t KNET_MAX_SLOTLESS_CONNECTIONS = 64;
constexpr uint32_t KNET_MAX_QUEUED_BYTES = 4u << 20;
// A connection without a slot is not yet a player: it joins over control
// commands, and no map or turn traffic reaches it.
constexpr uint32_t KNET_MAX_QUEUED_BYTES_SLOTLESS = 64u << 10;
constexpr uint16_t KNET_SEQUENCE_WINDOW = 16384;

constexpr uint32_t KNET_SLOTLESS_TIMEOUT_MS = 50000;
constexpr uint32_t KNET_KEEPALIVE_INTERVAL_MS = 20000;

struct PACKETHEADER;

// The network lock: every entry point and every provider call runs under it.
host::Lock& KNetLock();

// Internal operations, all under the network lock.
CONNREC* KNetGetLocalPlayer();
CONNREC* KNetFindConnection(const KNetAddress& address);
// The connection of the address, made when none exists. Null when the
// address is new and the cap on connections without a slot is reached.
CONNREC* KNetFindOrCreateConnection(const KNetAddress& address);
CONNREC* KNetFindPlayer(uint32_t slot);
CONNREC* KNetFindFormerPlayer(uint32_t slot);
void KNetAssignSlot(CONNREC* connection, uint8_t slot);
void KNetDestroyConnection(CONNREC* connection);
void KNetDestroyAllConnections();
std::list<std::unique_ptr<CONNREC>>& KNetConnections();
uint32_t KNetSetPlayerName(uint32_t slot, const char* name);
// The local player's slot while in a game, else 255.
uint8_t KNetLocalSlot();
// Test and join hook: the local player takes the slot (255 leaves the game).
void KNetSetLocalSlot(uint8_t slot);
// While the local player joins, the host's address may use any slot no other
// connection holds. Null ends the join.
void KNetSetJoinHost(const KNetAddress* host);
// Prepares the host's connection and sends the connect request (three copies).
CONNREC* KNetConnect(const KNetAddress& host);

uint32_t KNetStartServiceThread(void** event);
void KNetStopServiceThread();
// One pass of the service thread's work with the lock held: server messages
// and packets when `signalled`, then the timers; the next time-out or -1.
int32_t KNetServiceOnce(bool signalled);
uint32_t KNetWaitForCommands(const uint8_t* commands, uint32_t count, bool waitForAll, uint32_t timeoutMs);
void KNetDeliverControl(CONNREC* connection);
// A connect request (class 0, command 1) from the connection's address.
void KNetOnConnectRequest(CONNREC* connection, const PACKETHEADER& header, const uint8_t* packet);
bool KNetConnectionAlive(const CONNREC* connection);
void KNetProcessMessages();
// Registers the library's control-command handlers (commands 2, 4 and 5;
// the game commands come with the game operations).
void KNetRegisterControlHandlers();
// The connection checks and delivery timers of every remote connection; the
// time until the next is due, or -1.
int32_t KNetRunTimers();
void KNetCountAdd(uint32_t counter, uint32_t amount);

// Several network peers in one process: each context has its own network
// state; a thread works on the one it selected (the program's own when none).
struct KNetContext;
struct KNetContextDeleter {
    void operator()(KNetContext* context) const;
};
using KNetContextHandle = std::unique_ptr<KNetContext, KNetContextDeleter>;
KNetContextHandle KNetCreateContext();
// Selects the context the calling thread works on; null: the program's own.
void KNetSelectContext(KNetContext* context);
// The context the calling thread selected (null: the program's own), for a
// worker thread that works on the same one.
KNetContext* KNetSelectedContext();
// Without a service thread the caller runs the service passes itself
// (benchmarks and tests on a test clock). Set before binding.
void KNetSetManualService(bool manual);
