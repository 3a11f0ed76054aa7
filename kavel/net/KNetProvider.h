// Network providers: the function table a provider gives the network layer
// when it is bound, the records of the providers found, and the providers
// linked into the program (there are no provider modules to load: every
// provider is part of the program and named in one table).
#pragma once
#include "host/HostThread.h"
#include "kavel/net/KNet.h"

#include <cstdint>
#include <vector>

// A provider's device (the modem's lines), as the provider lists them.
struct DEVICEREC {
    uint32_t id;
    uint8_t unread[36];
    char name[128];
    char description[128];
    uint32_t unread2;
    DEVICEREC* next;
};

// The provider's function table. `size` counts the table in its 32-bit word
// layout (4 bytes for the size, 4 per slot): at least 80 (slots up to
// GetFreeGameList) to be bound; the optional slots after it are present only
// when the size reaches them. Every function runs with the network lock held
// except SelectGame, and returns nonzero on success.
struct PROVIDERTABLE {
    uint32_t size;
    void* reserved1;
    uint32_t (*Destroy)();
    uint32_t (*FreePacket)(const uint8_t* address, uint8_t* data, uint32_t size);
    uint32_t (*FreeServerMessage)(const char* sender, const char* recipient, const char* text);
    uint32_t (*JoinGame)(uint32_t gameId, const char* name, const char* password, void* gameRecord);
    uint32_t (*GetPerformanceData)(uint32_t counter, uint32_t* value, uint64_t* time, uint64_t* frequency);
    uint32_t (*Initialize)(const PROGRAMDATA* program, const PLAYERDATA* player,
                           const INTERFACEDATA* interfaceData, const VERSIONDATA* version,
                           host::Event* serviceEvent);
    uint32_t (*InitializeDevice)(uint32_t deviceId, const PROGRAMDATA* program, const PLAYERDATA* player,
                                 const INTERFACEDATA* interfaceData, const VERSIONDATA* version);
    uint32_t (*GetDeviceList)(DEVICEREC** first);
    uint32_t (*GetGameList)(uint32_t value1, uint32_t value2, void** first);
    // Takes one waiting packet: the sender's 16-byte address and the data stay
    // valid until FreePacket.
    uint32_t (*ReceivePacket)(const uint8_t** address, uint8_t** data, uint32_t* size);
    uint32_t (*ReceiveServerMessage)(const char** sender, const char** recipient, const char** text);
    uint32_t (*SelectGame)(uint32_t flags, const PROGRAMDATA* program, const PLAYERDATA* player,
                           const INTERFACEDATA* interfaceData, const VERSIONDATA* version,
                           uint32_t* playerId);
    // Queues the data to every one of the 16-byte addresses.
    uint32_t (*SendPacket)(uint32_t count, const uint8_t* const* addresses, const uint8_t* data,
                           uint32_t size);
    uint32_t (*SendChannelText)(const char* channel, const char* sender, const char* empty1,
                                const char* empty2, const char* text);
    uint32_t (*AdvertiseGame)(const char* name, const char* password, const char* description,
                              uint32_t modeFlags, uint32_t ageSeconds, uint32_t gameType,
                              uint32_t advertisement, uint32_t gameData, const void* status,
                              uint32_t statusSize);
    uint32_t (*StopAdvertising)();
    uint32_t (*FreeDeviceList)(DEVICEREC* first);
    uint32_t (*FreeGameList)(void* first, uint32_t* out);
    // Optional slots (20 to 27).
    uint32_t (*GetDefaultPlayerName)(char* name, uint32_t nameSize, char* description,
                                     uint32_t descriptionSize);
    // The results are one word per named player (a pointer in the table's
    // 32-bit layout, widened here).
    uint32_t (*ReportGameResult)(uint32_t gameData, uint32_t count, const char* const* names,
                                 const uint32_t* results, uint32_t value1, uint32_t value2);
    void* reserved22;
    uint32_t (*ServerCommand)(const char* command, KNetServerReply reply);
    // The league copy's path, the game id and the result text (or null);
    // the two texts are pointers in the table's 32-bit layout, widened here.
    uint32_t (*ReportGame)(const char* replayPath, uint32_t gameId, const char* resultText);
    uint32_t (*GetLeagueId)(uint32_t* leagueId);
    uint32_t (*SetName)(const char* name);
    uint32_t (*GetName)(char* buffer, uint32_t size);
};

// The table size that covers slots 1 to `lastSlot`.
constexpr uint32_t KNetTableSize(uint32_t lastSlot) {
    return 4 + 4 * lastSlot;
}
constexpr uint32_t KNET_TABLE_MIN_SIZE = KNetTableSize(19); // 80
constexpr uint32_t KNET_TABLE_MAX_SIZE = KNetTableSize(27); // 112

// One provider found by the scan.
struct PROVIDERINFO {
    char modulePath[260];
    uint32_t index; // position within its module
    uint32_t id;
    char name[128];
    char description[128];
    NETCAPS caps; // word 2 reduced by 16
};

// A set of providers linked into the program, in the place of a provider
// module: `query` answers for the provider at an index (its caps pointer is
// checked; the rest of what it gives is not used), `bind` gives the table of
// one, and `records` writes the set's capability records (one per provider in
// index order, the record layout of KNetWriteCapsRecord).
struct KNetLinkedModule {
    const char* path;
    uint32_t (*query)(uint32_t index, uint32_t* id, const char** name, const char** description,
                      const NETCAPS** caps);
    uint32_t (*bind)(uint32_t index, const PROVIDERTABLE** table, const PROVIDERINFO* info);
    void (*records)(std::vector<uint8_t>& out);
};

// A linked set holding one provider: the module functions answer for it
// from this description (its caps asked afresh at every scan), and
// KNetSingleProviderModule<P>::Set(path) is the set.
struct KNetSingleProvider {
    uint32_t id;
    const char* name;
    const char* description;
    NETCAPS (*caps)();
    const PROVIDERTABLE* table;
};

template <const KNetSingleProvider& P>
struct KNetSingleProviderModule {
    static uint32_t Query(uint32_t index, uint32_t* id, const char** name, const char** description,
                          const NETCAPS** caps) {
        thread_local NETCAPS queried;
        if (index != 0)
            return 0;
        queried = P.caps();
        *id = P.id;
        *name = P.name;
        *description = P.description;
        *caps = &queried;
        return 1;
    }
    static uint32_t Bind(uint32_t index, const PROVIDERTABLE** table, const PROVIDERINFO*) {
        if (index != 0)
            return 0;
        *table = P.table;
        return 1;
    }
    static void Records(std::vector<uint8_t>& out);
    static constexpr KNetLinkedModule Set(const char* path) { return {path, Query, Bind, Records}; }
};

// Appends one capability record: u32 length (of the rest), u32 id, the name
// and the description with their terminators, then the caps block (its size
// word first).
void KNetWriteCapsRecord(std::vector<uint8_t>& out, uint32_t id, const char* name, const char* description,
                         const NETCAPS& caps);

// The sets linked into the program, in scan order: the built-in ones, then
// those a test added. Adding or removing a set takes effect at the next scan.
void KNetAddLinkedModule(const KNetLinkedModule* module);
void KNetRemoveLinkedModule(const KNetLinkedModule* module);

// "name version": the program's description when it gives none.
void KNetBuildProgramDescription(const VERSIONDATA& version, const char* name, char* buffer, uint32_t size);
// The providers found, in list order (scanning first when needed).
std::vector<PROVIDERINFO> KNetListProviders();
// True when the caps match the filter: every filter flag, words 2 to 5 at
// least the filter's, and the latency at most a nonzero filter latency.
bool KNetCapsMatch(const NETCAPS& caps, const NETCAPS* filter);
// The bound provider's table (a zero-filled copy, absent slots null), or
// null when none is bound. Under the network lock.
const PROVIDERTABLE* KNetBoundTable();
// The provider being or last bound, or null.
const PROVIDERINFO* KNetCurrentProvider();

// The timing values derived from the bound provider's latency.
struct KNetTiming {
    uint32_t turnAckDelay = 250;
    uint32_t joinTimeout = 5000;
    uint32_t activityWindow = 1000;
    uint32_t ackDelay = 25;
    uint32_t linkLatency = 50;
};
KNetTiming KNetTimingForLatency(uint32_t latencyMs);
KNetTiming KNetCurrentTiming();

// Fills the required slots a linked provider leaves null with answers for a
// provider that has no such thing (no devices, no games, no server
// messages): slots 1 to 19 are then always callable.
void KNetFillProviderDefaults(PROVIDERTABLE& table);
// Unbinds the provider (its connections first); with `releaseList` the
// provider list is released too, and the next call scans again.
void KNetShutDownProviders(bool releaseList);

template <const KNetSingleProvider& P>
void KNetSingleProviderModule<P>::Records(std::vector<uint8_t>& out) {
    KNetWriteCapsRecord(out, P.id, P.name, P.description, P.caps());
}
