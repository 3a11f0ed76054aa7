// Reliable delivery under loss: 10,000 messages from one peer to another
// over the loopback hub (50 ms each way, a fixed link speed) with 5% loss,
// against the same without loss. Both run on a test clock that jumps to the
// next due event, so the counters are the network time the delivery takes
// ("ratio": with loss over without); the wall time is the work of the run.
#include "host/HostThread.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetPacket.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// The test clock; the hub's thread reads it too.
std::atomic<uint32_t>& Clock() {
    static std::atomic<uint32_t> now{0};
    return now;
}

constexpr uint32_t kMessages = 10000;
constexpr uint32_t kPayload = 64;
constexpr uint32_t kLinkBytesPerSecond = 1000000;

struct Delivery {
    uint32_t networkMs = 0; // 0 when the messages did not all arrive in order
    uint32_t sentBytes = 0; // handed to the provider by the sending peer
};

// Network time until every message was taken in order, and what the sender
// sent for it. `intervalMs` 0 offers all at once.
Delivery Deliver(uint32_t lossPerMille, uint32_t intervalMs) {
    Clock() = 1000;
    host::SetTickSource([] { return Clock().load(); });
    KNetHubSettings settings;
    settings.link = {lossPerMille, 0, 50, 0, kLinkBytesPerSecond, 12345};
    settings.caps.latencyMs = 50;
    settings.caps.bytesPerSecond = kLinkBytesPerSecond;
    KNetHubConfigure(settings);
    KNetContextHandle peers[2] = {KNetCreateContext(), KNetCreateContext()};
    KNetAddress addresses[2];
    for (int i = 0; i < 2; ++i) {
        KNetSelectContext(peers[i].get());
        KNetSetManualService(true);
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr);
        KNetHubLocalAddress(addresses[i]);
    }
    CONNREC* links[2] = {};
    for (int i = 0; i < 2; ++i) {
        KNetSelectContext(peers[i].get());
        host::LockGuard guard(KNetLock());
        KNetSetLocalSlot(uint8_t(i));
        links[i] = KNetFindOrCreateConnection(addresses[1 - i]);
        KNetAssignSlot(links[i], uint8_t(1 - i));
    }
    const uint32_t start = Clock();
    uint32_t offered = 0;
    uint32_t nextOffer = start;
    uint32_t taken = 0;
    bool inOrder = true;
    uint8_t payload[kPayload] = {};
    for (uint32_t guardSteps = 0; guardSteps < 10000000; ++guardSteps) {
        int32_t next = -1;
        auto fold = [&next](int32_t left) {
            if (left >= 0 && (next < 0 || left < next))
                next = left;
        };
        KNetSelectContext(peers[0].get());
        {
            host::LockGuard guard(KNetLock());
            while (offered < kMessages && int32_t(Clock().load() - nextOffer) >= 0) {
                std::memcpy(payload, &offered, 4);
                KNetSendPacket(links[0], KNET_CLASS_MESSAGE, 0, payload, kPayload);
                ++offered;
                nextOffer += intervalMs;
            }
            fold(KNetServiceOnce(true));
        }
        KNetSelectContext(peers[1].get());
        {
            host::LockGuard guard(KNetLock());
            fold(KNetServiceOnce(true));
            while (std::unique_ptr<MESSAGE> message = KNetTakePacket(links[1], KNET_CLASS_MESSAGE)) {
                uint32_t index = 0;
                std::memcpy(&index, message->packet + KNET_HEADER_SIZE, 4);
                inOrder = inOrder && index == taken;
                ++taken;
                KNetFreeMessage(std::move(message));
            }
        }
        if (taken == kMessages)
            break;
        fold(KNetHubNextDue());
        if (offered < kMessages)
            fold(std::max<int32_t>(0, int32_t(nextOffer - Clock().load())));
        Clock() += uint32_t(std::max(next, 1));
    }
    const uint32_t elapsed = Clock().load() - start;
    uint32_t sentBytes = 0;
    KNetSelectContext(peers[0].get());
    KNetGetPerformanceData(10, &sentBytes, nullptr, nullptr, nullptr, nullptr);
    for (auto& peer : peers)
        peer.reset();
    KNetSelectContext(nullptr);
    KNetHubConfigure({});
    host::SetTickSource(nullptr);
    return {taken == kMessages && inOrder ? elapsed : 0, sentBytes};
}

void Measure(benchmark::State& state, uint32_t intervalMs) {
    Delivery lossy;
    Delivery clean;
    for (auto _ : state) {
        lossy = Deliver(50, intervalMs);
        clean = Deliver(0, intervalMs);
    }
    if (!lossy.networkMs || !clean.networkMs) {
        state.SkipWithError("messages lost or out of order");
        return;
    }
    state.counters["network_ms_with_loss"] = lossy.networkMs;
    state.counters["network_ms_without_loss"] = clean.networkMs;
    state.counters["ratio"] = double(lossy.networkMs) / clean.networkMs;
    // Bytes the sender sent under loss over those it sent without: the
    // retransmissions and acknowledgements the recovery cost.
    state.counters["sent_bytes_ratio"] = double(lossy.sentBytes) / clean.sentBytes;
}

// Every message offered at once: the losses of the burst are asked for together.
void BM_KNetDeliveryBurst(benchmark::State& state) {
    Measure(state, 0);
}
BENCHMARK(BM_KNetDeliveryBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

// One message every 10 ms, as a game's traffic comes.
void BM_KNetDeliveryPaced(benchmark::State& state) {
    Measure(state, 10);
}
BENCHMARK(BM_KNetDeliveryPaced)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
