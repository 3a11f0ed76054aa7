// A 256 KB map sent from the host to a joiner through the map transfer over
// the UDP provider on 127.0.0.1, with the link's one-way delay set to half
// the round trip. The two peers are contexts of this process, each with its
// service thread; every lobby frame each peer takes at most one lobby
// message, as the lobby does. The design's limit is the smaller of eight
// 128-byte chunks per round trip and one 128-byte chunk per frame; the
// counters give the throughput and its fraction of that limit, and the
// received file's CRC-32 is checked against the sent one.
#include "host/HostFile.h"
#include "host/HostSocket.h"
#include "host/HostThread.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetUdp.h"
#include "match/LobbyMessages.h"
#include "match/MapTransfer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The map is 2,048 chunks of 128 bytes. At eight chunks per round trip that takes 256 round trips,
// or 12.8 seconds at 50 ms and 51.2 seconds at 200 ms.
constexpr uint32_t kMapBytes = 256 * 1024;
constexpr uint32_t kChunkBytes = 128;
constexpr uint32_t kChunksPerRoundTrip = 8;
constexpr uint32_t kTimeoutMs = 600000;

// The start value is fixed, so each run sends the same bytes. The top byte is used because the low
// bits of such a generator repeat after short periods.
std::vector<uint8_t> MapBytes() {
    std::vector<uint8_t> bytes(kMapBytes);
    uint32_t state = 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    return bytes;
}

// Removes what an earlier run left under this name, so an old download cannot be mistaken for the
// new one. The closing slash lets callers append file names directly.
std::string MadeFolder(const std::string& name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string() + "/";
}

// Members are destroyed in reverse order, so the transfer goes before its context even when
// TransferOnce returns early.
struct Peer {
    KNetContextHandle context;
    std::unique_ptr<MapTransfer> transfer;
};

// One lobby frame of a peer: at most one message taken and dispatched.
void Frame(Peer& peer) {
    // The KNet calls work on the selected context, so each peer must select its own before it
    // receives.
    KNetSelectContext(peer.context.get());
    uint32_t sender = 0, size = 0;
    const uint8_t* data = nullptr;
    // The payload starts after three bytes, and the size is tested before data[0] is read. A
    // sender above 7 is refused before the cast to uint8_t. Other messages are taken and dropped,
    // and still use up the frame.
    if (KNetReceiveMessage(&sender, &data, &size) && size > 3 && data[0] == kLobbyMsgTransfer && sender <= 7)
        peer.transfer->Dispatch(data + 3, size - 3, uint8_t(sender));
}

// Leaves the new peer's context selected. Both peers present the same program data.
bool Bind(Peer& peer) {
    peer.context = KNetCreateContext();
    KNetSelectContext(peer.context.get());
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    program.productCode = 0x4B4F5256;
    program.versionNumber = 1;
    return KNetInitializeProvider(KNET_UDP_ID, &program, nullptr, nullptr, nullptr) == 1;
}

MapTransfer::Settings TransferSettings(uint8_t local, const std::string& folder) {
    MapTransfer::Settings s;
    s.localId = local;
    s.hostId = 0;
    s.chunkLimit = kChunkBytes;
    s.send = SendMapChunk; // the lobby's own wrapping in message 0x4F
    s.downloadFolder = folder + "download/";
    s.searchFolder = folder;
    return s;
}

// Starts as a failure, so each early return in TransferOnce reports one without further work.
struct Outcome {
    bool ok = false;
    double seconds = 0;
    uint32_t frames = 0;
    uint32_t crc = 0;
};

Outcome TransferOnce(uint32_t roundTripMs, const std::vector<uint8_t>& map) {
    Outcome outcome;
    KNetUdpSettings settings;
    settings.bindIp = host::kIpLoopback;
    settings.discoveryIp = host::kIpLoopback;
    // The delay applies each way, so a round trip of 50 ms becomes 25 and one of 200 becomes 100.
    settings.link.latencyMs = roundTripMs / 2;
    KNetUdpConfigure(settings);
    const std::string hostFolder = MadeFolder("korv-transfer-host"),
                      joinFolder = MadeFolder("korv-transfer-join");
    const std::string mapPath = hostFolder + "Bench Field.kvm";
    if (!host::ReplaceFileAtomically(mapPath, map.data(), map.size(), true, false))
        return outcome;
    Peer peers[2];
    if (!Bind(peers[0]) || !Bind(peers[1]))
        return outcome;
    KNetAddress hostAddress;
    KNetSelectContext(peers[0].context.get());
    uint32_t id = 0;
    const uint8_t createData[3] = {1, 2, 3};
    if (!KNetUdpLocalAddress(hostAddress) ||
        !KNetCreateGame("Bench", "", "transfer", 5, createData, sizeof createData, 2, "Host", "", &id))
        return outcome;
    KNetSelectContext(peers[1].context.get());
    // Bytes 4 and 5 hold the port, high byte first: 0x1A and 0x2B give 0x1A2B. With the id worked
    // out from the host's address, the joiner needs no search for the game.
    const uint32_t gameId =
        KNetUdpGameId(host::kIpLoopback, uint16_t(hostAddress.bytes[4] << 8 | hostAddress.bytes[5]));
    if (!KNetJoinGame(gameId, nullptr, "", "Joiner", "", &id))
        return outcome;
    peers[0].transfer = std::make_unique<MapTransfer>(TransferSettings(0, hostFolder));
    peers[1].transfer = std::make_unique<MapTransfer>(TransferSettings(1, joinFolder));
    // Joining left the joiner's context selected, so the host's must be chosen again before its
    // transfer makes an offer.
    KNetSelectContext(peers[0].context.get());
    if (!peers[0].transfer->Offer(mapPath))
        return outcome;
    // The clock starts after the setup, so binding, joining and the offer are not counted.
    const uint32_t start = host::GetTickCount();
    peers[0].transfer->AddUser(0);
    peers[0].transfer->AddUser(1);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms.
    while (!peers[0].transfer->AllUsersDone() &&
           int32_t(host::GetTickCount() - start) < int32_t(kTimeoutMs)) {
        Frame(peers[0]);
        Frame(peers[1]);
        ++outcome.frames;
        // Paces the frames and gives the service threads time to run.
        host::Sleep(1);
    }
    outcome.seconds = double(host::GetTickCount() - start) / 1000.0;
    std::string received;
    // The loop may also have ended by timeout, so completion is tested again. The CRC is then
    // taken from the file read back from disk.
    if (peers[0].transfer->AllUsersDone() && !peers[1].transfer->ReceivedPath().empty() &&
        host::ReadWholeFile(peers[1].transfer->ReceivedPath(), received)) {
        outcome.crc = TransferCrc32(reinterpret_cast<const uint8_t*>(received.data()), received.size());
        outcome.ok = received.size() == map.size();
    }
    // Each peer is released with its own context selected, transfer first. The selection is then
    // cleared so that it does not point to a freed context, and the default link settings return
    // for the next run.
    for (Peer& peer : peers) {
        KNetSelectContext(peer.context.get());
        peer.transfer.reset();
        peer.context.reset();
    }
    KNetSelectContext(nullptr);
    KNetUdpConfigure({});
    std::filesystem::remove_all(std::filesystem::path(hostFolder));
    std::filesystem::remove_all(std::filesystem::path(joinFolder));
    return outcome;
}

void BM_MapTransferOverUdp(benchmark::State& state) {
    const uint32_t roundTripMs = uint32_t(state.range(0));
    const std::vector<uint8_t> map = MapBytes();
    const uint32_t crc = TransferCrc32(map.data(), map.size());
    Outcome outcome;
    for (auto _ : state) {
        outcome = TransferOnce(roundTripMs, map);
        // Returning here also keeps the failed outcome's zero seconds out of the divisions below.
        if (!outcome.ok || outcome.crc != crc) {
            state.SkipWithError("the received map differs from the sent one");
            return;
        }
    }
    const double bytesPerSecond = kMapBytes / outcome.seconds;
    // Gives 20,480 bytes per second at 50 ms and 5,120 at 200 ms. The frame limit is the smaller
    // one only below 160 or 40 frames per second.
    const double roundTripLimit = double(kChunksPerRoundTrip * kChunkBytes) * 1000.0 / roundTripMs;
    const double frameLimit = double(kChunkBytes) * outcome.frames / outcome.seconds;
    const double limit = std::min(roundTripLimit, frameLimit);
    state.counters["bytes_per_second"] = bytesPerSecond;
    state.counters["limit_bytes_per_second"] = limit;
    state.counters["fraction_of_limit"] = bytesPerSecond / limit;
    state.counters["frames_per_second"] = outcome.frames / outcome.seconds;
    // A double holds every 32-bit value exactly, so the CRC survives as a counter.
    state.counters["received_crc32"] = double(outcome.crc);
}

} // namespace

// Real time is used because the transfer mostly waits on sleeps and link delay, which processor
// time would miss. One iteration already takes many seconds.
BENCHMARK(BM_MapTransferOverUdp)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
