// The network layer's own state, shared by its modules: one context per
// network peer in this process (the program has one; tests and tools run
// several peers side by side, each with its own lock, connections, provider
// and service thread).
#pragma once
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetProvider.h"

#include <array>
#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct USEREVENT {
    uint32_t eventId;
    uint32_t player;
    std::vector<uint8_t> data;
    bool hasData;
};

// A resend request for a third player's turn: a relayed copy of that turn
// is taken only from the peers asked, once.
struct RelayRequest {
    uint8_t player;
    uint16_t sequence;
    std::vector<KNetAddress> asked;
};

// The current game over packets (one per context).
struct KNetGameState {
    bool active = false;
    char name[128] = {};
    char password[128] = {};
    char description[128] = {};
    uint32_t gameData = 0;
    uint32_t mode = 0;
    uint32_t created = 0;
    uint32_t maxPlayers = 0;
    uint32_t gameType = 0;
    std::vector<uint8_t> createData;
    // The slot the host gave during our join, taken when the join completes.
    uint8_t pendingSlot = 255;
    // A new host's announcement kept until the old host's leave is processed.
    uint8_t pendingHost = 255;
};

struct KNetContext {
    KNetContext() = default;
    KNetContext(const KNetContext&) = delete;
    KNetContext& operator=(const KNetContext&) = delete;
    // A context left bound at exit still stops its service thread.
    ~KNetContext() {
        if (!serviceThread)
            return;
        serviceStop = true;
        if (serviceEvent)
            serviceEvent->Set();
        serviceThread->Join();
    }

    host::Lock lock;

    // Providers and binding.
    std::vector<PROVIDERINFO> providers;
    bool providersFound = false;
    bool hasCurrentProvider = false;
    PROVIDERINFO currentProvider{};
    const KNetLinkedModule* boundModule = nullptr;
    PROVIDERTABLE table{};
    bool bound = false;
    std::vector<uint8_t> lockedSendBuffer;
    KNetTiming timing;
    PROGRAMDATA program{};
    PLAYERDATA player{};
    INTERFACEDATA interfaceData{};
    VERSIONDATA version{};
    char programDescription[256] = {};
    uint32_t productCode = 0;
    uint32_t versionNumber = 0;
    uint32_t advertisement = 0;

    // Connections and players.
    std::unique_ptr<CONNREC> local;
    std::list<std::unique_ptr<CONNREC>> connections;
    uint32_t playerIdBase = 0;
    std::vector<std::array<char, KNET_PROVIDER_NAME_SIZE>> playerNames;
    bool joining = false;
    KNetAddress joinHost{};
    std::vector<RelayRequest> relayRequests;
    uint32_t nextSendTime = 0;
    uint16_t commandsSeen = 0;
    // Resend requests for the first gap of a class only, as older peers ask.
    bool firstGapRecovery = false;
    std::array<std::atomic<uint32_t>, 16> counters{};

    KNetGameState game;

    // The service thread.
    std::unique_ptr<host::Event> serviceEvent;
    std::unique_ptr<host::Thread> serviceThread;
    std::atomic<bool> serviceStop{false};
    std::atomic<bool> serviceEnded{false};
    bool manualService = false;

    // Network events, under their own lock.
    host::Lock eventLock;
    std::deque<USEREVENT> events;
};

// The context of the calling thread (the program's own unless one was selected).
KNetContext& KNetState();

// What the context keeps per provider while bound: providers linked into the
// program keep their per-peer state keyed by the context.
KNetContext* KNetCurrentContext();
