// The map transfer's records, messages and pairing.
#include "match/MapTransfer.h"

#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KStr.h"
#include "shell/shellutil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace {

// Spreads one file from the host to the lobby's players, who pass pieces on among themselves. The
// host offers the name, size and checksum; each player makes a record, looks for a copy on its own
// disk and reports how many bytes it holds. From these reports Pair tells a player with the whole
// file to send to one without it, and the two then exchange data and acknowledgements directly.
// Every report goes to the record's owner and leads to new pairings, so finished receivers become
// senders in turn. A finished download is checked and written before it is reported.
constexpr uint32_t kMaxChunk = 128;
// The first request is answered with 8 chunks of 8 bytes, so up to 64 bytes are on their way
// before the first acknowledgement returns.
constexpr uint32_t kFirstChunks = 8;
constexpr uint32_t kFirstChunkBytes = 8;
// Offer refuses once the next id reaches this value, so ids never wrap round to one that was used
// before.
constexpr uint8_t kNoMoreOffers = 255;
constexpr uint32_t kPathLimit = 260;
// How deep and how wide the search for a copy below the maps folder goes: a
// players' maps folder holds a few levels of folders and some hundred maps.
constexpr int kCopySearchDepth = 8;
constexpr uint32_t kCopySearchEntries = 20000;

// The files named `name` (in any case) in the folder tree below `folder`, in
// name order so every machine tries its copies in the same order.
std::vector<std::string> FilesNamedBelow(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    uint32_t visited = 0;
    // Errors go to ec instead of being thrown. A folder that is missing ends the walk at once with
    // an empty list.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && visited < kCopySearchEntries; it.increment(ec), ++visited) {
        // Files directly in the folder have depth 0. At depth 8 entries are still looked at, but
        // no folder is entered any more.
        if (it.depth() >= kCopySearchDepth)
            it.disable_recursion_pending();
        // A separate error code is used so that one unreadable entry is skipped instead of ending
        // the whole walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string entry = it->path().filename().string();
        if (entry.size() == name.size() && KStrCompareNoCaseN(entry.c_str(), name.c_str(), kPathLimit) == 0)
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

const std::array<uint32_t, 256>& CrcTable() {
    // The table is built on the first call and kept. Each entry is the checksum step of one byte,
    // worked out bit by bit with the reflected CRC-32 polynomial.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void PutU32(std::vector<uint8_t>& m, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i)
        m.push_back(uint8_t(v >> (8 * i)));
}

std::string BaseName(const std::string& path) {
    return KStrFilePart(path.c_str());
}

// A name another machine sent: ended within its bytes, no control
// character, a transfer extension and a valid plain file name.
bool OfferedNameValid(const uint8_t* name, uint32_t available, std::string& out) {
    // The zero must lie both within the bytes received and within the name limit, so neither a cut
    // message nor an overlong name gets through.
    const uint32_t limit = std::min(available, kTransferNameBytes);
    const void* end = std::memchr(name, 0, limit);
    if (!end)
        return false;
    out.assign(reinterpret_cast<const char*>(name), size_t(static_cast<const uint8_t*>(end) - name));
    if (out.empty())
        return false;
    // A drive prefix ("a:") is no part of a plain name either.
    for (unsigned char c : out)
        if (c < 32 || c == ':')
            return false;
    return IsTransferFileName(out.c_str()) && !IsInvalidFileName(kTransferNameBytes, out.c_str(), false);
}

// A name under the folder that no file has yet: "name.kvm", "name(2).kvm", ...
std::string UniquePath(const std::string& folder, const std::string& name) {
    // The name must contain a dot, or cutting off the extension would throw; OfferedNameValid has
    // made sure of it through the extension test. If "duel.kvm" is taken, "duel(2).kvm" is tried
    // next.
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), extension = name.substr(dot);
    std::string path = folder + name;
    for (uint32_t n = 2; host::IsFile(path) && n < 1000; ++n)
        path = folder + stem + "(" + std::to_string(n) + ")" + extension;
    return path;
}

} // namespace

// The final inversion of the usual CRC-32 is left out, so the result differs from that of common
// tools and empty data gives 0xFFFFFFFF. All machines must compute it in this same way for copies
// to match.
uint32_t TransferCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    const std::array<uint32_t, 256>& table = CrcTable();
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool IsTransferFileName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    // Comparing 4 characters takes in the terminator, so "KVM" matches in any case but "kvmx" does
    // not.
    return KStrCompareNoCaseN(dot + 1, "kvx", 4) == 0 || KStrCompareNoCaseN(dot + 1, "kvm", 4) == 0 ||
           KStrCompareNoCaseN(dot + 1, "rep", 4) == 0;
}

MapTransfer::MapTransfer(Settings settings) : settings_(std::move(settings)) {}

// The pointer leads into the records' vector and is void once a record is added or removed.
MapTransfer::Record* MapTransfer::Find(uint8_t owner, uint8_t id) {
    for (Record& r : records_)
        if (r.owner == owner && r.id == id)
            return &r;
    return nullptr;
}

void MapTransfer::Send(uint32_t player, const std::vector<uint8_t>& message) {
    if (settings_.send)
        settings_.send(message.data(), uint32_t(message.size()), player);
}

void MapTransfer::SendStatus(const Record& r) {
    // This makes exactly 8 bytes, the size OnStatus insists on, and goes to the record's owner,
    // who does the pairing.
    std::vector<uint8_t> m = {kTransferStatus, r.id, r.owner, r.flags};
    PutU32(m, r.received);
    Send(r.owner, m);
}

// A refusal leaves the earlier session as it was, while a success replaces it along with its
// users. The cheap name tests come before the file is read. The bytes are not kept: the session
// holds only size, checksum and path, and data is sent from records.
bool MapTransfer::Offer(const std::string& path) {
    const std::string name = BaseName(path);
    std::string data;
    if (name.size() >= kTransferNameBytes || !IsTransferFileName(name.c_str()) || nextId_ == kNoMoreOffers ||
        !host::ReadWholeFile(path, data) || data.empty() || data.size() > kMaxTransferBytes)
        return false;
    session_ = Session{};
    session_.active = true;
    session_.id = nextId_++;
    session_.size = uint32_t(data.size());
    session_.crc = TransferCrc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    session_.path = path;
    return true;
}

void MapTransfer::MarkPending(uint8_t player) {
    // One bit stands for each player, so player 3 sets the value 8. The limit of 32 also keeps the
    // shift within the mask's width.
    if (session_.active && player < 32)
        session_.pendingMask |= 1u << player;
}

void MapTransfer::AddUser(uint8_t player) {
    if (!session_.active)
        return;
    // The pending bit is cleared before the search for a duplicate, so a player already listed
    // does not stay pending. From here on its status in the list counts.
    if (player < 32)
        session_.pendingMask &= ~(1u << player);
    for (const User& u : session_.users)
        if (u.player == player)
            return;
    // A new user is not considered by Pair until its first status report replaces this state.
    session_.users.push_back({player, kTransferUserNew, 0});
    // The size stands at byte 2, the checksum at 6 and the name at 10 with its closing zero, which
    // is how OnOffer reads them.
    std::vector<uint8_t> m = {kTransferOffer, session_.id};
    PutU32(m, session_.size);
    PutU32(m, session_.crc);
    const std::string name = BaseName(session_.path);
    m.insert(m.end(), name.begin(), name.end());
    m.push_back(0);
    Send(player, m);
}

void MapTransfer::RemoveUser(uint8_t player) {
    auto& users = session_.users;
    users.erase(
        std::remove_if(users.begin(), users.end(), [player](const User& u) { return u.player == player; }),
        users.end());
}

// The first byte picks the handler, and each handler checks the size of its own message before
// reading further. Unknown types are ignored.
void MapTransfer::Dispatch(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (!m || size == 0)
        return;
    switch (m[0]) {
        case kTransferStatus:
            OnStatus(m, size, sender);
            return;
        case kTransferOffer:
            OnOffer(m, size, sender);
            return;
        case kTransferSendRequest:
            OnSendRequest(m, size, sender);
            return;
        case kTransferRelease:
            OnRelease(m, size, sender);
            return;
        case kTransferData:
            OnData(m, size, sender);
            return;
        case kTransferAck:
            OnAck(m, size, sender);
            return;
        case kTransferStop:
            OnStop(m, size, sender);
            return;
        default:
            return;
    }
}

void MapTransfer::OnOffer(const uint8_t* m, uint32_t size, uint8_t sender) {
    std::string name;
    // Offers come from the host's own session only, one record per owner and id.
    if (size <= 10 || sender != settings_.hostId || Find(sender, m[1]))
        return;
    const uint32_t fileSize = KLoadLE32(m + 2);
    // The size comes from another machine, so it is limited before the record reserves that many
    // bytes below.
    if (fileSize == 0 || fileSize > kMaxTransferBytes || !OfferedNameValid(m + 10, size - 10, name) ||
        settings_.searchFolder.size() + name.size() >= kPathLimit)
        return;
    Record r;
    r.id = m[1];
    r.owner = sender;
    r.size = fileSize;
    r.crc = KLoadLE32(m + 6);
    r.name = name;
    r.flags = kTransferMade;
    // The full size is reserved at once, so chunks can be copied straight to their offsets.
    r.data.assign(fileSize, 0);
    records_.insert(records_.begin(), std::move(r));
    // The local record has been moved from, so work goes on with the one in the vector.
    Record& made = records_.front();
    // The result needs no test: a found copy sets the received count to the full size, otherwise
    // it stays 0, and the status sent next tells the owner which it is.
    FindCopy(made);
    SendStatus(made);
}

// The owner's own file, or a copy of the same name, size and CRC-32 in the
// search folder's tree or the download folder.
bool MapTransfer::FindCopy(Record& r) {
    std::vector<std::string> candidates;
    // The owner tries the very file it offered before any copy of the same name.
    if (r.owner == settings_.localId && session_.active && session_.id == r.id)
        candidates.push_back(session_.path);
    for (std::string& path : FilesNamedBelow(settings_.searchFolder, r.name))
        candidates.push_back(std::move(path));
    candidates.push_back(settings_.downloadFolder + r.name);
    for (const std::string& path : candidates) {
        std::string bytes;
        // The size is compared before the checksum, which spares the work for files that cannot
        // match.
        if (!host::IsFile(path) || !host::ReadWholeFile(path, bytes) || bytes.size() != r.size ||
            TransferCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != r.crc)
            continue;
        std::memcpy(r.data.data(), bytes.data(), bytes.size());
        r.received = r.size;
        if (r.owner != settings_.localId)
            receivedPath_ = path;
        return true;
    }
    return false;
}

void MapTransfer::OnStatus(const uint8_t* m, uint32_t size, uint8_t sender) {
    // Reports for an earlier offer carry another id and are dropped, so they cannot change the
    // present session's pairing.
    if (size != 8 || m[2] != settings_.localId || !session_.active || m[1] != session_.id)
        return;
    for (User& u : session_.users) {
        if (u.player != sender)
            continue;
        u.status = m[3];
        // The count is held to the file's size because Pair takes equality with that size as the
        // sign of a full copy.
        u.received = std::min(KLoadLE32(m + 4), session_.size);
    }
    Pair();
}

// Each player missing bytes is given one who holds them all.
void MapTransfer::Pair() {
    // Each round makes one pair and takes both out of the idle state, so the loop ends when
    // receivers or holders run out. For a file of 1000 bytes held in full by A, with B at 400 and
    // C at 0, A is told to send to B from 400 and C waits. Once A and B report again as idle,
    // either can serve C.
    for (;;) {
        User* receiver = nullptr;
        User* holder = nullptr;
        for (User& u : session_.users) {
            if (u.status != kTransferMade)
                continue;
            if (u.received != session_.size && !receiver)
                receiver = &u;
            if (u.received == session_.size && !holder)
                holder = &u;
        }
        if (!receiver || !holder)
            return;
        std::vector<uint8_t> m = {kTransferSendRequest, session_.id, receiver->player};
        PutU32(m, receiver->received);
        // Both are marked busy before they have answered; their own next status report overwrites
        // the mark.
        receiver->status = kTransferReceiving;
        holder->status = kTransferSending;
        Send(holder->player, m);
    }
}

// Returns the number of bytes sent and leaves the offset alone; the callers add the result, so a
// return of 0 keeps the position.
uint32_t MapTransfer::SendChunk(Record& r, uint32_t limit) {
    limit = std::min(limit, kMaxChunk);
    if (r.sendOffset >= r.size)
        return 0;
    const uint32_t n = std::min(limit, r.size - r.sendOffset);
    // The sum is taken in 64 bits so that it cannot wrap. A record can be asked for bytes it does
    // not hold yet, and the answer is then a data message of length 0.
    if (uint64_t(r.sendOffset) + n > r.received) {
        // The bytes are not here (yet): the receiver learns where this
        // machine stands.
        r.flags = uint8_t(r.flags & ~kTransferSending);
        std::vector<uint8_t> m = {kTransferData, r.id, r.owner};
        PutU32(m, r.received);
        m.push_back(0);
        m.push_back(0);
        Send(r.sendPeer, m);
        return 0;
    }
    std::vector<uint8_t> m = {kTransferData, r.id, r.owner};
    PutU32(m, r.sendOffset);
    m.push_back(uint8_t(n));
    m.push_back(uint8_t(n >> 8));
    m.insert(m.end(), r.data.begin() + r.sendOffset, r.data.begin() + r.sendOffset + n);
    Send(r.sendPeer, m);
    return n;
}

void MapTransfer::OnSendRequest(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (size != 7)
        return;
    Record* r = Find(sender, m[1]); // from the record's owner only
    if (!r || (r->flags & kTransferSending) || m[2] > 7)
        return;
    r->flags |= kTransferSending;
    // Sending starts at the offset in the request, which is the receiver's last reported count, so
    // a broken-off download goes on from there.
    r->sendOffset = KLoadLE32(m + 3);
    r->sendPeer = m[2];
    for (uint32_t i = 0; i < kFirstChunks; ++i)
        r->sendOffset += SendChunk(*r, kFirstChunkBytes);
}

void MapTransfer::OnAck(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (size != 7)
        return;
    Record* r = Find(m[2], m[1]);
    if (!r || !(r->flags & kTransferSending) || sender != r->sendPeer)
        return;
    // The acknowledged count only shows whether the receiver is finished. The sending position is
    // not taken from it, since chunks may still be on their way; each acknowledgement just brings
    // out one more chunk.
    if (KLoadLE32(m + 3) < r->size) {
        r->sendOffset += SendChunk(*r, settings_.chunkLimit);
        return;
    }
    r->flags = uint8_t(r->flags & ~kTransferSending);
    // This report shows the owner that the sender is idle again, so it can be paired anew.
    SendStatus(*r);
}

void MapTransfer::OnStop(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (size != 3)
        return;
    Record* r = Find(m[2], m[1]);
    // Only the player being sent to may stop the sending.
    if (!r || sender != r->sendPeer)
        return;
    r->flags = uint8_t(r->flags & ~kTransferSending);
    SendStatus(*r);
}

void MapTransfer::OnRelease(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (size != 2)
        return;
    // The record goes even in the middle of a transfer; data that arrives for it later finds no
    // record and is dropped.
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const Record& r) { return r.owner == sender && r.id == m[1]; }),
                   records_.end());
}

void MapTransfer::OnData(const uint8_t* m, uint32_t size, uint8_t sender) {
    if (size < 9)
        return;
    const uint32_t n = uint32_t(m[7] | m[8] << 8);
    Record* r = Find(m[2], m[1]);
    // The message must be exactly its 9 leading bytes and n bytes of data, so the copy below
    // cannot read past its end.
    if (!r || size != 9 + n)
        return;
    // Once a download has begun, only its peer sends it data.
    if (r->receiveBegun && sender != r->dataPeer)
        return;
    const uint32_t offset = KLoadLE32(m + 3);
    if (n == 0)
        return; // the sender does not hold the bytes: it waits for a new pairing
    // Chunks are taken strictly in order: with 64 bytes received, a chunk at 72 is refused and the
    // sender is told to stop. The 64-bit sum keeps a huge offset from wrapping and passing the
    // bounds test ahead of the copy.
    if (offset == r->size || uint64_t(offset) + n > r->size || offset != r->received) {
        std::vector<uint8_t> stop = {kTransferStop, r->id, r->owner};
        Send(sender, stop);
        SendStatus(*r);
        return;
    }
    // The first sender whose chunk is accepted becomes the only one heard for this download.
    r->dataPeer = sender;
    r->receiveBegun = true;
    r->flags |= kTransferReceiving;
    std::memcpy(r->data.data() + offset, m + 9, n);
    r->received += n;
    std::vector<uint8_t> ack = {kTransferAck, r->id, r->owner};
    PutU32(ack, r->received);
    Send(r->dataPeer, ack);
    if (r->received < r->size)
        return;
    // The checksum can only be tested once all bytes are in, as it covers the whole file.
    if (TransferCrc32(r->data.data(), r->data.size()) != r->crc) {
        // A corrupted download starts over from the first byte.
        r->received = 0;
        // Dropping the tie to the old peer lets another player deliver the file on the next
        // attempt.
        r->receiveBegun = false;
    } else if (!WriteDownload(*r)) {
        // The failed value replaces all other flags, because Progress looks for exactly this value
        // and makes the lobby end. No status is sent.
        r->flags = kTransferFailed;
        return;
    }
    r->flags = uint8_t(r->flags & ~kTransferReceiving);
    SendStatus(*r);
}

// Written under a temporary name and renamed to one no file has, so a
// download never replaces a map already there.
bool MapTransfer::WriteDownload(Record& r) {
    // The folder is made when the first download needs it.
    if (!host::IsFolder(settings_.downloadFolder) && !host::CreateFolder(settings_.downloadFolder))
        return false;
    const std::string path = UniquePath(settings_.downloadFolder, r.name);
    if (!host::ReplaceFileAtomically(path, r.data.data(), r.data.size(), true, false))
        return false;
    if (r.owner == settings_.hostId)
        receivedPath_ = path;
    return true;
}

bool MapTransfer::Progress(uint32_t& percent) const {
    uint64_t held = 0, total = 0;
    bool failed = false;
    for (const Record& r : records_) {
        held += r.received;
        total += r.size;
        failed = failed || r.flags == kTransferFailed;
    }
    // The product is taken in 64 bits, since 100 times the bytes would pass 32 bits from about 43
    // million on. With 300 of 1200 bytes held the result is 25. The percentage is set even when a
    // transfer failed.
    percent = total ? uint32_t(100 * held / total) : 0;
    return !failed;
}

bool MapTransfer::AllUsersDone() const {
    // Pending players have no entry in the user list yet, so the loop below would miss them. With
    // nobody pending and no users the answer is true.
    if (session_.pendingMask != 0)
        return false;
    for (const User& u : session_.users)
        if (u.status != kTransferMade || u.received != session_.size)
            return false;
    return true;
}

void MapTransfer::Close() {
    if (!session_.active)
        return;
    // The releases are sent before the session is cleared, since they need its users and id. A
    // second call finds no active session and does nothing.
    for (const User& u : session_.users)
        Send(u.player, {kTransferRelease, session_.id});
    session_ = Session{};
}

void MapTransfer::DropPlayer(uint8_t player) {
    auto owned = std::find_if(records_.begin(), records_.end(),
                              [player](const Record& r) { return r.owner == player; });
    if (owned != records_.end())
        records_.erase(owned);
    RemoveUser(player);
    for (Record& r : records_) {
        // The bytes received so far are kept, and with the peer forgotten another sender can carry
        // on from that count.
        if (r.receiveBegun && r.dataPeer == player) {
            r.flags = uint8_t(r.flags & ~kTransferReceiving);
            r.receiveBegun = false;
        }
        if ((r.flags & kTransferSending) && r.sendPeer == player)
            r.flags = uint8_t(r.flags & ~kTransferSending);
        // Each remaining record is reported so that its owner can pair this machine again.
        SendStatus(r);
    }
}
