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
constexpr uint32_t kAnswerMagic = 0x3141564B; // "KVA1"
constexpr size_t kInboxLimit = 8192;          // packets waiting; a flood beyond is dropped
constexpr uint32_t kMaxDatagram = 65536;
constexpr uint32_t kMaxDescription = 256;

struct Endpoint {
    KNetContext* context = nullptr;
    host::UdpSocket play;
    host::UdpSocket discovery;
    std::mutex advertMutex;
    std::string advert;
    host::Event* serviceEvent = nullptr;
    KNetInbox inbox;
    std::unique_ptr<KNetLinkModel> link;
    std::atomic<bool> stop{false};
    std::unique_ptr<host::Thread> receiver;
    ~Endpoint() {
        stop = true;
        if (receiver)
            receiver->Join();
    }
};

using Udp = KNetProviderEndpoints<Endpoint, KNetUdpSettings>;

Udp& TheUdp() {
    static Udp udp;
    return udp;
}

uint32_t Now() {
    return host::GetTickCount();
}

host::UdpAddress FromAddress(const uint8_t* bytes) {
    host::UdpAddress address;
    address.ip = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    address.port = uint16_t(bytes[4] << 8 | bytes[5]);
    return address;
}

Endpoint* EndpointOf(const KNetContext* context) {
    return TheUdp().Of(context);
}

// Under the advertisement's mutex, which also guards the discovery socket.
void AnswerQueries(Endpoint& endpoint, std::vector<uint8_t>& buffer) {
    std::lock_guard guard(endpoint.advertMutex);
    if (endpoint.advert.empty())
        return;
    for (uint32_t i = 0; i < 64 && endpoint.discovery.IsOpen(); ++i) {
        host::UdpAddress from;
        const int32_t size = endpoint.discovery.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        if (size == -1)
            return;
        uint32_t magic = 0;
        KByteReader reader(buffer.data(), size < 0 ? 0 : size_t(size));
        if (!reader.ReadU32(magic) || magic != kQueryMagic)
            continue;
        std::vector<uint8_t> answer(6);
        KByteWriter writer(answer.data(), answer.size());
        writer.WriteU32(kAnswerMagic);
        writer.WriteU16(endpoint.play.LocalAddress().port);
        answer.insert(answer.end(), endpoint.advert.begin(), endpoint.advert.end());
        endpoint.discovery.SendTo(from, answer.data(), uint32_t(answer.size()));
    }
}

void TakeDatagrams(Endpoint& endpoint, std::vector<uint8_t>& buffer) {
    for (uint32_t i = 0; i < 256; ++i) {
        host::UdpAddress from;
        const int32_t size = endpoint.play.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        if (size == -1)
            return;
        if (size < 0)
            continue;
        const KNetAddress address = KNetUdpAddress(from.ip, from.port);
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
        endpoint->play.WaitReadable(due < 0 ? 10 : uint32_t(std::clamp(due, 1, 10)));
        TakeDatagrams(*endpoint, buffer);
        AnswerQueries(*endpoint, buffer);
        if (endpoint->inbox.NextDue(Now()) == 0 && endpoint->serviceEvent)
            endpoint->serviceEvent->Set();
    }
}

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
    if (!endpoint->play.Open({udp.settings.bindIp, udp.settings.port}, false, false)) {
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return 0;
    }
    Endpoint* raw = endpoint.get();
    endpoint->receiver = std::make_unique<host::Thread>([raw] { Receiver(raw); });
    udp.endpoints.push_back(std::move(endpoint));
    return 1;
}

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

Endpoint* CurrentEndpoint() {
    std::lock_guard guard(TheUdp().mutex);
    return EndpointOf(KNetCurrentContext());
}

uint32_t UdpSendPacket(uint32_t count, const uint8_t* const* addresses, const uint8_t* data, uint32_t size) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        endpoint->play.SendTo(FromAddress(addresses[i]), data, size);
    return 1;
}

uint32_t UdpReceivePacket(const uint8_t** address, uint8_t** data, uint32_t* size) {
    Endpoint* endpoint = CurrentEndpoint();
    return endpoint && endpoint->inbox.Take(Now(), address, data, size);
}

uint32_t UdpFreePacket(const uint8_t*, uint8_t* data, uint32_t) {
    Endpoint* endpoint = CurrentEndpoint();
    return endpoint && endpoint->inbox.Release(data);
}

uint32_t UdpAdvertiseGame(const char*, const char*, const char* description, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, const void*, uint32_t) {
    Endpoint* endpoint = CurrentEndpoint();
    if (!endpoint)
        return 0;
    const KNetUdpSettings settings = TheUdp().Current();
    std::lock_guard guard(endpoint->advertMutex);
    // An empty description still advertises: the answer carries the port.
    endpoint->advert.assign(description && description[0] ? description : " ");
    if (endpoint->advert.size() > kMaxDescription)
        endpoint->advert.resize(kMaxDescription);
    if (endpoint->discovery.IsOpen())
        return 1;
    if (!endpoint->discovery.Open({settings.bindIp, settings.discoveryPort}, true, false)) {
        KErrSetLastError(KERR_NET_PROVIDER_FAILED);
        return 0;
    }
    return 1;
}

uint32_t UdpStopAdvertising() {
    if (Endpoint* endpoint = CurrentEndpoint()) {
        std::lock_guard guard(endpoint->advertMutex);
        endpoint->advert.clear();
        endpoint->discovery.Close();
    }
    return 1;
}

PROVIDERTABLE MakeTable() {
    PROVIDERTABLE table{};
    table.size = KNET_TABLE_MIN_SIZE;
    table.Destroy = UdpDestroy;
    table.FreePacket = UdpFreePacket;
    table.Initialize = UdpInitialize;
    table.ReceivePacket = UdpReceivePacket;
    table.SendPacket = UdpSendPacket;
    table.AdvertiseGame = UdpAdvertiseGame;
    table.StopAdvertising = UdpStopAdvertising;
    return table;
}

const PROVIDERTABLE kTable = MakeTable();
constexpr const char* kName = "Local Area Network (UDP)";
constexpr const char* kDescription = "Play with computers on your local network";

NETCAPS DeclaredCaps() {
    return TheUdp().Current().caps;
}

} // namespace

const KNetSingleProvider kKNetUdpProvider = {KNET_UDP_ID, kName, kDescription, DeclaredCaps, &kTable};
const KNetLinkedModule kKNetUdpModule = KNetSingleProviderModule<kKNetUdpProvider>::Set("kavel:udp");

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
    if (local.ip == host::kIpAny)
        local.ip = host::kIpLoopback;
    address = KNetUdpAddress(local.ip, local.port);
    return true;
}

std::vector<KNetUdpGame> KNetUdpFindGames(uint32_t timeoutMs) {
    const KNetUdpSettings settings = TheUdp().Current();
    std::vector<KNetUdpGame> games;
    host::UdpSocket socket;
    if (!socket.Open({settings.bindIp, 0}, false, settings.discoveryIp == host::kIpBroadcast))
        return games;
    uint8_t query[4];
    KByteWriter(query, sizeof(query)).WriteU32(kQueryMagic);
    socket.SendTo({settings.discoveryIp, settings.discoveryPort}, query, sizeof(query));
    std::vector<uint8_t> buffer(kMaxDatagram);
    const uint32_t start = Now();
    while (games.size() < 64 && int32_t(Now() - start) < int32_t(timeoutMs)) {
        if (!socket.WaitReadable(10))
            continue;
        host::UdpAddress from;
        const int32_t size = socket.ReceiveFrom(from, buffer.data(), uint32_t(buffer.size()));
        if (size < 6)
            continue;
        KByteReader reader(buffer.data(), size_t(size));
        uint32_t magic = 0;
        uint16_t port = 0;
        if (!reader.ReadU32(magic) || !reader.ReadU16(port) || magic != kAnswerMagic)
            continue;
        const size_t textSize = std::min<size_t>(reader.Remaining(), kMaxDescription);
        games.push_back({KNetUdpAddress(from.ip, port),
                         std::string(reinterpret_cast<const char*>(reader.Current()), textSize)});
    }
    return games;
}
