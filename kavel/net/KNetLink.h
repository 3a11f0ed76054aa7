// What the linked providers share: a provider-side inbox of received
// packets that are lent to the network layer until FreePacket, a model
// of a link's conditions (loss, duplication, latency, reordering and speed)
// that tests and the network test tool set, and the games they advertise,
// list and find to join.
#pragma once
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetGame.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

struct KNetContext;

struct KNetLinkSettings {
    uint32_t lossPerMille = 0;      // packets dropped, per thousand
    uint32_t duplicatePerMille = 0; // packets delivered twice, per thousand
    uint32_t latencyMs = 0;         // one-way delay
    uint32_t reorderMs = 0;         // a further random delay of up to this, which reorders packets
    uint32_t bytesPerSecond = 0;    // the link's speed; 0: no limit
    uint32_t seed = 1;
};

// Decides the fate of each packet on one link: when each copy is due, none
// for a lost packet.
class KNetLinkModel {
  public:
    explicit KNetLinkModel(const KNetLinkSettings& settings)
        : settings_(settings), state_(settings.seed | 1) {}
    // Due times of the copies of a packet of `size` bytes sent at `now`.
    std::vector<uint32_t> Deliveries(uint32_t size, uint32_t now);

  private:
    uint32_t Next();
    bool Roll(uint32_t perMille);
    KNetLinkSettings settings_;
    uint32_t state_;
    uint32_t base_ = 0;
    uint64_t linkFree_ = 0;
    bool linkUsed_ = false;
};

// Packets waiting at a provider, taken in order of their due time (packets
// due at the same time in arrival order).
class KNetInbox {
  public:
    // False when the inbox already holds `limit` packets (the packet is dropped).
    bool Push(const KNetAddress& from, const uint8_t* data, uint32_t size, uint32_t due,
              size_t limit = 65536);
    // Lends the first due packet; false when none is due.
    bool Take(uint32_t now, const uint8_t** address, uint8_t** data, uint32_t* size);
    // Returns a lent packet; false when the data is not one lent.
    bool Release(const uint8_t* data);
    // Milliseconds until the next packet is due (0: one is), -1 when none waits.
    int32_t NextDue(uint32_t now);
    void Clear();
    // True when no packet waits (lent ones do not count).
    bool Empty();

  private:
    struct Packet {
        KNetAddress from;
        std::vector<uint8_t> bytes;
        uint32_t due;
    };
    std::mutex mutex_;
    std::list<Packet> waiting_;
    std::list<Packet> lent_;
};

// What a linked provider keeps under its one lock: its settings (the link
// conditions tests set and the caps it declares) and an endpoint for every
// network context bound to it. `Endpoint` names its context in `context`.
template <typename Endpoint, typename Settings>
struct KNetProviderEndpoints {
    std::mutex mutex;
    Settings settings;
    std::vector<std::unique_ptr<Endpoint>> endpoints; // in order of binding

    // The endpoint of a context, or null; under the mutex.
    Endpoint* Of(const KNetContext* context) const {
        for (const auto& endpoint : endpoints)
            if (endpoint->context == context)
                return endpoint.get();
        return nullptr;
    }
    // A copy of the settings, taken under the mutex.
    Settings Current() {
        std::lock_guard guard(mutex);
        return settings;
    }
    void Configure(const Settings& value) {
        std::lock_guard guard(mutex);
        settings = value;
    }
};

// A game an endpoint advertises: the record a list or a join hands out and
// the status block its host gave (players now and most players).
struct KNetAdvert {
    GAMEREC record;
    std::vector<uint8_t> status;
};
// The advert of AdvertiseGame's arguments, stamped with the calling
// context's product and version. A null status gives none.
KNetAdvert KNetMakeAdvert(uint32_t id, const KNetAddress& host, const char* name, const char* description,
                          uint32_t mode, uint32_t gameType, const void* status, uint32_t statusSize);
// Whether JoinGame asks for this game: by its id, or with id 0 by its name
// in any letter case.
bool KNetAdvertIsAsked(const GAMEREC& record, uint32_t gameId, const char* name);
// JoinGame's answer: the advert's record without list link or status.
void KNetFillJoinRecord(const GAMEREC& record, void* gameRecord);

// The lists a provider lends from GetGameList until FreeGameList.
class KNetLentGameLists {
  public:
    // Copies the adverts into a new lent list: its first record, or null
    // for an empty list.
    GAMEREC* Lend(const std::vector<const KNetAdvert*>& adverts);
    void Release(const void* first);

  private:
    std::list<KNetGameList> lists_;
};
