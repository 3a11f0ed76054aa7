// Lockstep turn latency: eight peers over the loopback hub (50 ms each way,
// the provider's latency setting 50 ms) play 300 turns at 10 turns a second
// with two turns in the pipeline, with 1% to 5% of packets lost, against the
// same game without loss. Each peer's turn k is held from the moment the
// peer sent its own turn k until the library hands turn k out; the counters
// give the 99th percentile and the longest of those holds in turn times
// (goal: no turn held longer than 3 turn times at 5% loss). Every peer must
// hand out the same turns in the same order. The clock is a test clock
// stepped by a millisecond, so the figures are network time.
#include "host/HostThread.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<uint32_t>& Clock() {
    static std::atomic<uint32_t> now{0};
    return now;
}

constexpr uint32_t kPeers = 8;
constexpr uint32_t kTurns = 300;
constexpr uint32_t kTurnMs = 100;
constexpr uint32_t kPipeline = 2;
constexpr uint32_t kLatencyMs = 50;

struct Holds {
    double p99 = 0;
    double longest = 0;
    bool inStep = false;
};

struct PeerRun {
    KNetContextHandle context;
    KNetAddress address;
    uint32_t sent = 0;
    uint32_t handed = 0;
    std::vector<uint32_t> sentAt;
    std::vector<uint32_t> heldMs;
    std::vector<std::string> turns;
};

void Seat(std::vector<PeerRun>& peers) {
    for (uint32_t i = 0; i < kPeers; ++i) {
        KNetSelectContext(peers[i].context.get());
        host::LockGuard guard(KNetLock());
        KNetState().game.active = true;
        KNetState().game.maxPlayers = kPeers;
        KNetSetLocalSlot(uint8_t(i));
        KNetGetLocalPlayer()->host = i == 0;
        for (uint32_t j = 0; j < kPeers; ++j) {
            if (j == i)
                continue;
            CONNREC* connection = KNetFindOrCreateConnection(peers[j].address);
            KNetAssignSlot(connection, uint8_t(j));
            connection->host = j == 0;
        }
    }
}

// One millisecond of every peer's game loop.
void Step(std::vector<PeerRun>& peers, uint32_t now, uint32_t start) {
    for (uint32_t i = 0; i < kPeers; ++i) {
        PeerRun& peer = peers[i];
        KNetSelectContext(peer.context.get());
        {
            host::LockGuard guard(KNetLock());
            KNetServiceOnce(true);
        }
        const bool tick = (now - start) % kTurnMs == 0;
        if (tick && peer.sent < kTurns && peer.sent - peer.handed < kPipeline) {
            const std::string text = std::to_string(peer.sent) + ":" + std::to_string(i);
            KNetSendTurn(text.data(), uint32_t(text.size()));
            peer.sentAt.push_back(now);
            ++peer.sent;
        }
        const uint8_t* data[kPeers] = {};
        uint32_t sizes[kPeers] = {};
        uint32_t status[kPeers] = {};
        while (peer.handed < peer.sent && KNetReceiveTurns(0, kPeers, data, sizes, status)) {
            std::string turn;
            for (uint32_t p = 0; p < kPeers; ++p)
                turn += std::string(reinterpret_cast<const char*>(data[p]), sizes[p]) + ";";
            peer.turns.push_back(turn);
            peer.heldMs.push_back(now - peer.sentAt[peer.handed]);
            ++peer.handed;
        }
    }
}

Holds Play(uint32_t lossPerMille) {
    Clock() = 1000;
    host::SetTickSource([] { return Clock().load(); });
    KNetHubSettings settings;
    settings.link = {lossPerMille, 0, kLatencyMs, 0, 0, 4321};
    settings.caps.latencyMs = kLatencyMs;
    KNetHubConfigure(settings);
    std::vector<PeerRun> peers(kPeers);
    for (PeerRun& peer : peers) {
        peer.context = KNetCreateContext();
        KNetSelectContext(peer.context.get());
        KNetSetManualService(true);
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        KNetInitializeProvider(KNET_HUB_ID, &program, nullptr, nullptr, nullptr);
        KNetHubLocalAddress(peer.address);
    }
    Seat(peers);
    const uint32_t start = Clock();
    const uint32_t limit = start + kTurns * kTurnMs * 20;
    auto done = [&peers] {
        return std::all_of(peers.begin(), peers.end(), [](const PeerRun& p) { return p.handed == kTurns; });
    };
    while (!done() && int32_t(Clock().load() - limit) < 0) {
        Step(peers, Clock().load(), start);
        ++Clock();
    }
    Holds holds;
    holds.inStep = done();
    std::vector<uint32_t> all;
    for (const PeerRun& peer : peers) {
        holds.inStep = holds.inStep && peer.turns == peers[0].turns;
        all.insert(all.end(), peer.heldMs.begin(), peer.heldMs.end());
    }
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        holds.p99 = double(all[all.size() * 99 / 100]) / kTurnMs;
        holds.longest = double(all.back()) / kTurnMs;
    }
    for (PeerRun& peer : peers)
        peer.context.reset();
    KNetSelectContext(nullptr);
    KNetHubConfigure({});
    host::SetTickSource(nullptr);
    return holds;
}

void BM_KNetTurnLatency(benchmark::State& state) {
    const uint32_t lossPerMille = uint32_t(state.range(0));
    Holds lossy, clean;
    for (auto _ : state) {
        lossy = Play(lossPerMille);
        clean = Play(0);
    }
    if (!lossy.inStep || !clean.inStep) {
        state.SkipWithError("the peers fell out of step or did not finish");
        return;
    }
    state.counters["p99_hold_turns"] = lossy.p99;
    state.counters["longest_hold_turns"] = lossy.longest;
    state.counters["p99_hold_turns_without_loss"] = clean.p99;
    state.counters["p99_ratio"] = clean.p99 > 0 ? lossy.p99 / clean.p99 : 0;
}
BENCHMARK(BM_KNetTurnLatency)->Arg(10)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
