// The UDP provider over the host's sockets.
#include "kavel/net/KNetUdp.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNetInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr uint32_t kQueryMagic = 0x3151564B;  // "KVQ1"
constexpr uint32_t kAnswerMagic = 0x3241564B; // "KVA2"
constexpr size_t kInboxLimit = 8192;          // packets waiting; a flood beyond is dropped
// No UDP payload is larger than this, so a receive into a buffer of this size does not cut a
// datagram short.
constexpr uint32_t kMaxDatagram = 65536;
// One less than the 128-byte text fields, which leaves room for the terminating zero.
constexpr uint32_t kMaxText = 127;  // a game's name and description, as GAMEREC holds them
constexpr uint32_t kMaxStatus = 64; // the advertised status block
constexpr uint32_t kMaxGamesFound = 64;
// A list waits this long for the answers of the hosts on the network.
constexpr uint32_t kListWindowMs = 300;
// A join asks again this often until the game answers or the join times out.
constexpr uint32_t kJoinQueryIntervalMs = 250;

// One per network context. The receiver thread and the provider calls share it: advertMutex guards
// `answer` and `discovery`, and `stop` is atomic.
struct Endpoint {
    KNetContext* context = nullptr;
    host::UdpSocket play;
    host::UdpSocket discovery;
    std::mutex advertMutex;
    std::vector<uint8_t> answer; // the query answer while advertising, else empty
    KNetLentGameLists lentLists;
    // Borrowed from UdpInitialize's caller, may be null, and must outlive the receiver thread.
    host::Event* serviceEvent = nullptr;
    KNetInbox inbox;
    std::unique_ptr<KNetLinkModel> link;
    std::atomic<bool> stop{false};
    std::unique_ptr<host::Thread> receiver;
    ~Endpoint() {
        // The thread uses the members, so it has to end before they are destroyed. `receiver` is
        // null when the play socket could not be opened.
        stop = true;
        if (receiver)
            receiver->Join();
    }
};

using Udp = KNetProviderEndpoints<Endpoint, KNetUdpSettings>;

Udp& TheUdp() {
    // Built on first use, so it is ready even when another static initializer asks for it.
    static Udp udp;
    return udp;
}

uint32_t Now() {
    return host::GetTickCount();
}

// Reads the layout KNetUdpAddress writes, high byte first: port bytes 0x1F and 0x90 give 8080.
host::UdpAddress FromAddress(const uint8_t* bytes) {
    host::UdpAddress address;
    address.ip = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    address.port = uint16_t(bytes[4] << 8 | bytes[5]);
    return address;
}

// Takes no lock itself; call it with the provider's mutex held, or use CurrentEndpoint.
Endpoint* EndpointOf(const KNetContext* context) {
    return TheUdp().Of(context);
}

// Under the advertisement's mutex, which also guards the discovery socket.
void AnswerQueries(Endpoint& endpoint, std::vector<uint8_t>& buffer) {
    std::lock_guard guard(endpoint.advertMutex);
    if (endpoint.answer.empty())
        return;
    // At most 64 queries a pass, so a burst of them cannot keep the receiver from the game's
    // packets. A result of -1 ends the pass, while other negative results only skip one datagram,
    // being read as empty and so failing the magic check.
    for (uint32_t i = 0; i < 64 && endpoint.discovery.IsOpen(); ++i) {
        host::UdpAddress from;
        const int32_t size = endpoint.discovery.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        if (size == -1)
            return;
        uint32_t magic = 0;
        KByteReader reader(buffer.data(), size < 0 ? 0 : size_t(size));
        if (!reader.ReadU32(magic) || magic != kQueryMagic)
            continue;
        endpoint.discovery.SendTo(from, endpoint.answer.data(), uint32_t(endpoint.answer.size()));
    }
}

// Cuts data longer than `limit`: 200 bytes with a limit of 127 become the byte 127 and the first
// 127 bytes. The limit must not exceed 255, or the length byte would wrap.
void WriteShortBytes(std::vector<uint8_t>& out, const void* data, size_t size, size_t limit) {
    const size_t count = std::min(size, limit);
    out.push_back(uint8_t(count));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
}

// The answer to a game query: the play port, then what a list shows of the
// game, each text and the status with a length byte before it.
std::vector<uint8_t> BuildAnswer(uint16_t playPort, const KNetAdvert& advert) {
    // 26 is the fixed part: 4 for the magic, 2 for the port and five 4-byte fields. The writer
    // points into the vector's storage, so these fields must be written before the appends below,
    // which may move it. The longest answer is 26 + 128 + 128 + 65 = 347 bytes.
    std::vector<uint8_t> answer(26);
    KByteWriter writer(answer.data(), answer.size());
    const GAMEREC& record = advert.record;
    writer.WriteU32(kAnswerMagic);
    writer.WriteU16(playPort);
    writer.WriteU32(record.mode);
    writer.WriteU32(record.gameType);
    writer.WriteU32(record.productCode);
    writer.WriteU32(record.versionNumber);
    writer.WriteU32(0); // reserved
    WriteShortBytes(answer, record.name, std::strlen(record.name), kMaxText);
    WriteShortBytes(answer, record.description, std::strlen(record.description), kMaxText);
    WriteShortBytes(answer, advert.status.data(), advert.status.size(), kMaxStatus);
    return answer;
}

// The length is checked before any text is read, so the terminator lands at index 127 at the
// latest.
bool ReadShortText(KByteReader& reader, char (&text)[128]) {
    uint8_t length = 0;
    if (!reader.ReadU8(length) || length > kMaxText || !reader.ReadBytes(text, length))
        return false;
    text[length] = 0;
    return true;
}

// A game of an answer from `from`; false for anything that is not a whole
// answer. The game's id is its host's address, so every machine that lists
// it names it alike.
bool ParseAnswer(const host::UdpAddress& from, const uint8_t* data, size_t size, KNetUdpGame& game) {
    // `game` may be partly filled when this returns false, so callers pass a fresh one for each
    // datagram.
    KByteReader reader(data, size);
    uint32_t magic = 0;
    uint32_t reserved = 0;
    uint16_t port = 0;
    GAMEREC& record = game.advert.record;
    if (!reader.ReadU32(magic) || magic != kAnswerMagic || !reader.ReadU16(port) || port == 0 ||
        !reader.ReadU32(record.mode) || !reader.ReadU32(record.gameType) ||
        !reader.ReadU32(record.productCode) || !reader.ReadU32(record.versionNumber) ||
        !reader.ReadU32(reserved) || !ReadShortText(reader, record.name) ||
        !ReadShortText(reader, record.description))
        return false;
    uint8_t statusSize = 0;
    // The status must end exactly where the datagram does; a cut-off answer and one with extra
    // bytes are both refused.
    if (!reader.ReadU8(statusSize) || statusSize > kMaxStatus || reader.Remaining() != statusSize)
        return false;
    game.advert.status.assign(reader.Current(), reader.Current() + statusSize);
    // The IP comes from the datagram's sender but the port from its content, because answers leave
    // through the discovery socket and not the play socket.
    record.hostAddress = KNetUdpAddress(from.ip, port);
    record.id = KNetUdpGameId(from.ip, port);
    game.host = record.hostAddress;
    game.description = record.description;
    return true;
}

void TakeDatagrams(Endpoint& endpoint, std::vector<uint8_t>& buffer) {
    // Bounded, so that under steady traffic the receiver still gets to queries and to the stop
    // flag.
    for (uint32_t i = 0; i < 256; ++i) {
        host::UdpAddress from;
        const int32_t size = endpoint.play.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        if (size == -1)
            return;
        if (size < 0)
            continue;
        const KNetAddress address = KNetUdpAddress(from.ip, from.port);
        // The packet is queued once for each due time the link model returns: none drops it, two
        // deliver it twice.
        for (const uint32_t due : endpoint.link->Deliveries(uint32_t(size), Now()))
            endpoint.inbox.Push(address, buffer.data(), uint32_t(size), due, kInboxLimit);
    }
}

// Moves arriving datagrams into the inbox and wakes the service thread when
// one is due; answers game queries while advertising.
void Receiver(Endpoint* endpoint) {
    std::vector<uint8_t> buffer(kMaxDatagram);
    while (!endpoint->stop) {
        const int32_t due = endpoint->inbox.NextDue(Now());
        // Waits until the next queued packet is due, but 1 to 10 ms: due in 4 waits 4, due in 250
        // waits 10, an empty inbox waits 10. The wait watches only the play socket, so the upper
        // bound also limits how long a query or a stop request goes unnoticed.
        endpoint->play.WaitReadable(due < 0 ? 10 : uint32_t(std::clamp(due, 1, 10)));
        TakeDatagrams(*endpoint, buffer);
        AnswerQueries(*endpoint, buffer);
        if (endpoint->inbox.NextDue(Now()) == 0 && endpoint->serviceEvent)
            endpoint->serviceEvent->Set();
    }
}

// Calling it again for a context that already has an endpoint succeeds and changes nothing.
uint32_t UdpInitialize(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*,
                       host::Event* serviceEvent) {
    Udp& udp = TheUdp();
    std::lock_guard guard(udp.mutex);
    KNetContext* context = KNetCurrentContext();
    if (EndpointOf(context))
        return 1;
    auto endpoint = std::make_unique<Endpoint>();
    endpoint->context = context;
    endpoint->serviceEvent = serviceEvent;
    endpoint->link = std::make_unique<KNetLinkModel>(udp.settings.link);
    // The socket is opened before the thread starts, so the receiver never sees it closed. On
    // failure the endpoint is discarded with no thread to join.
    if (!endpoint->play.Open({udp.settings.bindIp, udp.settings.port}, false, false)) {
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return 0;
    }
    // The plain pointer stays valid when the unique_ptr moves into the list, since only ownership
    // moves and not the object.
    Endpoint* raw = endpoint.get();
    endpoint->receiver = std::make_unique<host::Thread>([raw] { Receiver(raw); });
    udp.endpoints.push_back(std::move(endpoint));
    return 1;
}

// Takes the endpoint off the list under the mutex, then joins its thread with the mutex released,
// so other contexts are not held up by the receiver's last pass. Without an endpoint it still
// succeeds.
uint32_t UdpDestroy() {
    std::unique_ptr<Endpoint> finished;
    {
        Udp& udp = TheUdp();
        std::lock_guard guard(udp.mutex);
        auto it = std::find_if(udp.endpoints.begin(), udp.endpoints.end(),
                               [](const auto& e) { return e->context == KNetCurrentContext(); });
        if (it == udp.endpoints.end())
            return 1;
        finished = std::move(*it);
        udp.endpoints.erase(it);
    }
    finished->stop = true;
    finished->receiver->Join();
    return 1;
}

// The mutex covers only the lookup. The pointer is good until UdpDestroy runs for the same
// context.
Endpoint* CurrentEndpoint() {
    std::lock_guard guard(TheUdp().mutex);
    return EndpointOf(KNetCurrentContext());
}

uint32_t UdpSendPacket(uint32_t count, const uint8_t* const* addresses, const uint8_t* data, uint32_t size) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return 0;
    // Send results are not looked at: a datagram that fails to go out is treated like one lost on
    // the way.
    for (uint32_t i = 0; i < count; ++i)
        endpoint->play.SendTo(FromAddress(addresses[i]), data, size);
    return 1;
}

// The packet is lent by the inbox and goes back through UdpFreePacket, which finds it by its data
// pointer.
uint32_t UdpReceivePacket(const uint8_t** address, uint8_t** data, uint32_t* size) {
    Endpoint* endpoint = CurrentEndpoint();
    return endpoint && endpoint->inbox.Take(Now(), address, data, size);
}

uint32_t UdpFreePacket(const uint8_t*, uint8_t* data, uint32_t) {
    Endpoint* endpoint = CurrentEndpoint();
    return endpoint && endpoint->inbox.Release(data);
}

// The first call opens the discovery socket; later calls only replace the answer, so a game can
// update its status while advertised.
uint32_t UdpAdvertiseGame(const char* name, const char*, const char* description, uint32_t mode, uint32_t,
                          uint32_t gameType, uint32_t, uint32_t, const void* status, uint32_t statusSize) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return 0;
    const KNetUdpSettings settings = TheUdp().Current();
    const host::UdpAddress local = endpoint->play.LocalAddress();
    // The id and the empty address stay local: BuildAnswer does not send them, and the asking
    // machine derives both from the answer it gets.
    const KNetAdvert advert = KNetMakeAdvert(KNetUdpGameId(local.ip, local.port), KNetAddress{}, name,
                                             description, mode, gameType, status, statusSize);
    std::lock_guard guard(endpoint->advertMutex);
    endpoint->answer = BuildAnswer(local.port, advert);
    if (endpoint->discovery.IsOpen())
        return 1;
    if (!endpoint->discovery.Open({settings.bindIp, settings.discoveryPort}, true, false)) {
        // An empty answer means "not advertising", so it must not stay set when the socket is not
        // open.
        endpoint->answer.clear();
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return 0;
    }
    return 1;
}

uint32_t UdpStopAdvertising() {
    if (Endpoint* endpoint = CurrentEndpoint()) {
        // Clears and closes under the mutex, so the receiver is never in the middle of answering.
        std::lock_guard guard(endpoint->advertMutex);
        endpoint->answer.clear();
        endpoint->discovery.Close();
    }
    return 1;
}

// Lists the games that answer a query within the list window.
uint32_t UdpGetGameList(uint32_t, uint32_t, void** first) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint || !first)
        return 0;
    // Blocks the caller for the 300 ms window, or less once 64 games have been collected.
    const std::vector<KNetUdpGame> games = KNetUdpFindGames(kListWindowMs);
    std::vector<const KNetAdvert*> adverts;
    // The pointers refer to elements of `games`, which must stay unchanged until Lend has
    // returned.
    for (const KNetUdpGame& game : games)
        adverts.push_back(&game.advert);
    *first = endpoint->lentLists.Lend(adverts);
    return 1;
}

uint32_t UdpFreeGameList(void* first, uint32_t*) {
    if (Endpoint* endpoint = CurrentEndpoint())
        endpoint->lentLists.Release(first);
    return 1;
}

// Asks the network for the game by its id, or by its name for id 0, again
// every quarter second until it answers or the join's time-out has passed.
uint32_t UdpJoinGame(uint32_t gameId, const char* name, const char*, void* gameRecord) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return 0;
    const uint32_t start = Now();
    const uint32_t timeout = KNetCurrentTiming().joinTimeout;
    // Each round sends a new query, which makes up for lost ones. A time-out of 1000 ms allows
    // about four rounds when nothing answers; one of 0 fails without asking.
    while (int32_t(Now() - start) < int32_t(timeout)) {
        // With id 0 and no name any game matches, and the first that answered is joined.
        const std::vector<KNetUdpGame> found = KNetUdpFindGames(kJoinQueryIntervalMs, gameId, name);
        if (!found.empty()) {
            KNetFillJoinRecord(found.front().advert.record, gameRecord);
            return 1;
        }
    }
    KErrSetLastError(KERR_NET_PROVIDER_FAILED);
    return 0;
}

PROVIDERTABLE MakeTable() {
    // Value-initialized, so entries not set below are null.
    PROVIDERTABLE table{};
    table.size = KNET_TABLE_MIN_SIZE;
    table.Destroy = UdpDestroy;
    table.FreePacket = UdpFreePacket;
    table.Initialize = UdpInitialize;
    table.ReceivePacket = UdpReceivePacket;
    table.SendPacket = UdpSendPacket;
    table.AdvertiseGame = UdpAdvertiseGame;
    table.StopAdvertising = UdpStopAdvertising;
    table.GetGameList = UdpGetGameList;
    table.FreeGameList = UdpFreeGameList;
    table.JoinGame = UdpJoinGame;
    return table;
}

const PROVIDERTABLE kTable = MakeTable();
constexpr const char* kName = "Local Area Network (UDP)";
constexpr const char* kDescription = "Play with computers on your local network";

// Read at the time of the call, so caps set through KNetUdpConfigure show up without rebuilding
// the provider record.
NETCAPS DeclaredCaps() {
    return TheUdp().Current().caps;
}

} // namespace

const KNetSingleProvider kKNetUdpProvider = {KNET_UDP_ID, kName, kDescription, DeclaredCaps, &kTable};
const KNetLinkedModule kKNetUdpModule = KNetSingleProviderModule<kKNetUdpProvider>::Set("kavel:udp");

// An endpoint that is already open keeps the play port and link model it was created with. The
// discovery settings are read anew for each query and when advertising starts.
void KNetUdpConfigure(const KNetUdpSettings& settings) {
    TheUdp().Configure(settings);
}

KNetAddress KNetUdpAddress(uint32_t ip, uint16_t port) {
    KNetAddress address;
    address.bytes[0] = uint8_t(ip >> 24);
    address.bytes[1] = uint8_t(ip >> 16);
    address.bytes[2] = uint8_t(ip >> 8);
    address.bytes[3] = uint8_t(ip);
    address.bytes[4] = uint8_t(port >> 8);
    address.bytes[5] = uint8_t(port);
    return address;
}

bool KNetUdpLocalAddress(KNetAddress& address) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return false;
    host::UdpAddress local = endpoint->play.LocalAddress();
    // A socket bound to every interface has no single address to report, so loopback stands in,
    // which reaches it only from this machine.
    if (local.ip == host::kIpAny)
        local.ip = host::kIpLoopback;
    address = KNetUdpAddress(local.ip, local.port);
    return true;
}

// Joins the low half of the IP with the port: IP 0x0A000105 and port 8080 give 0x01051F90. Hosts
// are told apart only by those 16 bits and the port. ParseAnswer refuses port 0, so a listed game
// never has id 0, which is free to mean "search by name".
uint32_t KNetUdpGameId(uint32_t ip, uint16_t port) {
    return (ip & 0xFFFF) << 16 | port;
}

// Sends one query and collects answers until the time is up. Without an id or name it gathers up
// to 64 games; otherwise it returns with the first match. The result is empty when the socket
// cannot be opened.
std::vector<KNetUdpGame> KNetUdpFindGames(uint32_t timeoutMs, uint32_t gameId, const char* name) {
    const KNetUdpSettings settings = TheUdp().Current();
    const bool anyGame = gameId == 0 && !(name && name[0]);
    std::vector<KNetUdpGame> games;
    host::UdpSocket socket;
    // Port 0 lets the system pick a free one; hosts answer to the port the query came from.
    // Broadcasting is enabled only when the discovery address needs it.
    if (!socket.Open({settings.bindIp, 0}, false, settings.discoveryIp == host::kIpBroadcast))
        return games;
    uint8_t query[4];
    KByteWriter(query, sizeof(query)).WriteU32(kQueryMagic);
    socket.SendTo({settings.discoveryIp, settings.discoveryPort}, query, sizeof(query));
    std::vector<uint8_t> buffer(kMaxDatagram);
    const uint32_t start = Now();
    while (games.size() < kMaxGamesFound && int32_t(Now() - start) < int32_t(timeoutMs)) {
        // Short waits make the loop look at the deadline again about every 10 ms when the network
        // is quiet.
        if (!socket.WaitReadable(10))
            continue;
        host::UdpAddress from;
        const int32_t size = socket.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        KNetUdpGame game;
        if (size < 0 || !ParseAnswer(from, buffer.data(), size_t(size), game))
            continue;
        if (anyGame) {
            games.push_back(std::move(game));
        } else if (KNetAdvertIsAsked(game.advert.record, gameId, name)) {
            games.push_back(std::move(game));
            break;
        }
    }
    return games;
}
