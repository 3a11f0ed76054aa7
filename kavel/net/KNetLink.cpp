// Provider inboxes and link conditions.
#include "kavel/net/KNetLink.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetInternal.h"

#include <algorithm>

// Simulates a link's loss, duplication, delay and speed, and keeps the received packets and game
// lists that providers lend out. KNetLinkModel turns a packet's size and send time into due times,
// and KNetInbox holds packets sorted by such times until Take lends them and Release frees them.
// The inbox's two lists share one mutex. The advert functions build, match and copy game records,
// and KNetLentGameLists owns copies of them until the first record's pointer comes back.
uint32_t KNetLinkModel::Next() {
    // xorshift32: the link's own generator, never the game's.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

bool KNetLinkModel::Roll(uint32_t perMille) {
    // A rate of 0 draws no number, so a condition that is off leaves the random sequence as it
    // was; 1000 hits on each roll.
    return perMille && Next() % 1000 < perMille;
}

std::vector<uint32_t> KNetLinkModel::Deliveries(uint32_t size, uint32_t now) {
    uint32_t sent = now;
    if (settings_.bytesPerSecond) {
        // The link is busy until linkFree_ (in microseconds past `base_`),
        // so that packets shorter than a millisecond on the wire add up.
        if (!linkUsed_ || int32_t(now - base_) < 0 || uint64_t(now - base_) * 1000 > linkFree_) {
            base_ = now;
            linkFree_ = 0;
        }
        linkUsed_ = true;
        // At 1,000,000 bytes per second, two 1500-byte packets sent in the same millisecond on an
        // idle link bring this to 1500 and then 3000, so they leave at base_ + 1 and base_ + 3.
        linkFree_ += uint64_t(size) * 1000000 / settings_.bytesPerSecond;
        sent = base_ + uint32_t(linkFree_ / 1000);
    }
    // Rolled after the link time is charged: a lost packet still delays those behind it.
    if (Roll(settings_.lossPerMille))
        return {};
    auto due = [&] {
        return sent + settings_.latencyMs + (settings_.reorderMs ? Next() % (settings_.reorderMs + 1) : 0);
    };
    std::vector<uint32_t> copies{due()};
    // The second copy draws its own reorder delay, so it can be due before the first.
    if (Roll(settings_.duplicatePerMille))
        copies.push_back(due());
    return copies;
}

bool KNetInbox::Push(const KNetAddress& from, const uint8_t* data, uint32_t size, uint32_t due,
                     size_t limit) {
    std::lock_guard guard(mutex_);
    if (waiting_.size() >= limit)
        return false;
    // After every packet due no later than this one.
    auto it = waiting_.end();
    // The signed difference keeps the order right when the millisecond clock wraps.
    while (it != waiting_.begin() && int32_t(std::prev(it)->due - due) > 0)
        --it;
    waiting_.insert(it, Packet{from, std::vector<uint8_t>(data, data + size), due});
    return true;
}

bool KNetInbox::Take(uint32_t now, const uint8_t** address, uint8_t** data, uint32_t* size) {
    std::lock_guard guard(mutex_);
    if (waiting_.empty() || int32_t(waiting_.front().due - now) > 0)
        return false;
    // Splicing moves the list node without copying the packet, so the pointers handed out stay
    // good until Release or Clear.
    lent_.splice(lent_.end(), waiting_, waiting_.begin());
    Packet& packet = lent_.back();
    *address = packet.from.bytes.data();
    *data = packet.bytes.data();
    *size = uint32_t(packet.bytes.size());
    return true;
}

bool KNetInbox::Release(const uint8_t* data) {
    std::lock_guard guard(mutex_);
    auto it =
        std::find_if(lent_.begin(), lent_.end(), [data](const Packet& p) { return p.bytes.data() == data; });
    if (it == lent_.end())
        return false;
    lent_.erase(it);
    return true;
}

int32_t KNetInbox::NextDue(uint32_t now) {
    std::lock_guard guard(mutex_);
    if (waiting_.empty())
        return -1;
    return std::max<int32_t>(0, int32_t(waiting_.front().due - now));
}

void KNetInbox::Clear() {
    std::lock_guard guard(mutex_);
    waiting_.clear();
    lent_.clear();
}

bool KNetInbox::Empty() {
    std::lock_guard guard(mutex_);
    return waiting_.empty();
}

KNetAdvert KNetMakeAdvert(uint32_t id, const KNetAddress& host, const char* name, const char* description,
                          uint32_t mode, uint32_t gameType, const void* status, uint32_t statusSize) {
    KNetAdvert advert;
    GAMEREC& record = advert.record;
    record.id = id;
    record.mode = mode;
    record.hostAddress = host;
    record.gameType = gameType;
    KStrCopy(record.name, name ? name : "", sizeof(record.name));
    KStrCopy(record.description, description ? description : "", sizeof(record.description));
    record.productCode = KNetState().productCode;
    record.versionNumber = KNetState().versionNumber;
    if (const uint8_t* bytes = static_cast<const uint8_t*>(status))
        advert.status.assign(bytes, bytes + statusSize);
    return advert;
}

bool KNetAdvertIsAsked(const GAMEREC& record, uint32_t gameId, const char* name) {
    // A nonzero id decides alone, whatever the name; with id 0, a null or empty name matches no
    // game.
    if (gameId)
        return record.id == gameId;
    return name && name[0] && KStrCompareNoCaseN(record.name, name, sizeof(record.name)) == 0;
}

void KNetFillJoinRecord(const GAMEREC& record, void* gameRecord) {
    GAMEREC* out = static_cast<GAMEREC*>(gameRecord);
    *out = record;
    out->next = nullptr;
    out->extra = nullptr;
    out->extraSize = 0;
}

GAMEREC* KNetLentGameLists::Lend(const std::vector<const KNetAdvert*>& adverts) {
    KNetGameList list;
    for (const KNetAdvert* advert : adverts) {
        list.records.push_back(advert->record);
        list.extras.push_back(advert->status);
    }
    lists_.push_back(std::move(list));
    KNetGameList& lent = lists_.back();
    // Linked only after the move, when the records are in the place they keep until Release.
    KNetLinkGameList(lent);
    return lent.records.empty() ? nullptr : lent.records.data();
}

void KNetLentGameLists::Release(const void* first) {
    lists_.remove_if([first](const KNetGameList& list) {
        // Empty lists were lent as null, so a null pointer drops every empty one.
        return list.records.empty() ? first == nullptr : first == list.records.data();
    });
}
