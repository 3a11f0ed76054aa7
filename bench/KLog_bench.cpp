// A log line costs a formatted copy into the log's buffer plus a share of the
// large writes to its file; the reference formats the same line into memory.
#include "kavel/core/KLog.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string LogPath() {
    return (std::filesystem::temp_directory_path() / "korvantis-bench.log").string();
}

// Returns the total for 20000 calls, not the time of one; the repeat number goes to the body so
// that both sides format the same changing value.
template <typename Body>
double Seconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int repeat = 0; repeat < 20000; ++repeat)
        body(repeat);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KLogWrite(benchmark::State& state) {
    HKLOG log = 0;
    KLogCreate(LogPath().c_str(), KLOG_CREATE_NOW, &log);
    int i = 0;
    for (auto _ : state)
        KLogWrite(log, "turn %d: player %s sent %u bytes", i++, "Gatherer", 48u);
    // Closed before the removal, since Windows can refuse to delete an open file.
    KLogClose(log);
    std::filesystem::remove(LogPath());
}
BENCHMARK(BM_KLogWrite);

void BM_KLogWriteRatio(benchmark::State& state) {
    HKLOG log = 0;
    KLogCreate(LogPath().c_str(), KLOG_CREATE_NOW, &log);
    std::vector<char> memory(1 << 16);
    size_t fill = 0;
    double ratio = 0;
    for (auto _ : state) {
        const double ours =
            Seconds([&](int i) { KLogWrite(log, "turn %d: player %s sent %u bytes", i, "Gatherer", 48u); });
        const double reference = Seconds([&](int i) {
            // Keeps fill at 65280 or less, so the 256 bytes snprintf may write fit. The longest
            // line is 43 characters, so none is truncated and fill grows by what was really
            // written.
            if (fill > memory.size() - 256)
                fill = 0;
            fill += size_t(std::snprintf(memory.data() + fill, 256, "turn %d: player %s sent %u bytes\r\n", i,
                                         "Gatherer", 48u));
            // Makes the compiler treat the buffer as read, so the formatting is not dropped.
            benchmark::ClobberMemory();
        });
        // Overwritten each time: the counter shows the last of the three iterations, not their
        // mean.
        ratio = ours / reference;
    }
    state.counters["ratio"] = ratio;
    KLogClose(log);
    std::filesystem::remove(LogPath());
}
BENCHMARK(BM_KLogWriteRatio)->Iterations(3);

} // namespace
