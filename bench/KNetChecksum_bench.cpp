// The packet check runs over every packet sent and received: Fletcher's sum
// against a plain byte sum over the same packets in the same run.
#include "kavel/net/KNetPacket.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

std::vector<uint8_t> Packet(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

uint32_t PlainSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t byte : bytes)
        sum += byte;
    return sum;
}

void BM_KNetChecksumAgainstByteSum(benchmark::State& state) {
    const std::vector<uint8_t> packet = Packet(uint32_t(state.range(0)));
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    if (KNetChecksum(3, abc) != 0x2750 ||
        PlainSum(packet) != std::accumulate(packet.begin(), packet.end(), 0u)) {
        state.SkipWithError("wrong answer");
        return;
    }
    uint32_t sink = 0;
    ReportTimeRatio(
        state, [&] { sink += KNetChecksum(uint32_t(packet.size()), packet.data()); },
        [&] { sink += PlainSum(packet); });
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * state.range(0));
}
BENCHMARK(BM_KNetChecksumAgainstByteSum)->Arg(12)->Arg(128)->Arg(512)->Arg(1400);

} // namespace
