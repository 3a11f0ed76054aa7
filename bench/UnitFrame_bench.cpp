// One logic frame of a headless match with 1,700 units of eight players on a
// 256 x 256 map of varied terrain, half of them holding and half walking to
// points of their own, run through the real heartbeat (the logic frame and
// its unit update: timers, orders, movement). The median frame is reported
// as "frameFraction" of the 42 ms frame of the fastest game speed, "fps" is
// the rate of a headless run of consecutive frames, and "ratio" compares a
// frame with a bare flingy step of the same units (no orders, paths or
// checks), the least any frame must do.
#include "bench/BenchMatch.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr int kWarmUpFrames = 12; // the commands run in frames 1..4, the first paths are planned
constexpr int kMedianFrames = 31;
constexpr int kRunFrames = 120;

void BM_UnitFrame(benchmark::State& state) {
    const BenchFolder folder("unit_frame_bench");
    double median = 0, fps = 0, ratio = 0;
    uint32_t moving = 0, holding = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.Path(), error) || !match.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int i = 0; i < kWarmUpFrames; ++i)
            match.RunFrame();
        std::vector<CFlingy> bare = BareFlingies();
        for (const CUnit& u : UnitTable) {
            if (!u.sprite)
                continue;
            moving += u.orderId == 6 ? 1 : 0;
            holding += u.orderId == 107 ? 1 : 0;
        }
        for (auto _ : state) {
            std::vector<double> frames;
            for (int i = 0; i < kMedianFrames; ++i)
                frames.push_back(Seconds([&] { match.RunFrame(); }, 1));
            std::nth_element(frames.begin(), frames.begin() + kMedianFrames / 2, frames.end());
            median = frames[kMedianFrames / 2];
            fps = kRunFrames / Seconds([&] { match.RunFrame(); }, kRunFrames);
            ratio = Seconds([&] { match.RunFrame(); }, 5) / Seconds([&] { BareFrame(bare); }, 5);
        }
    }
    state.counters["frameFraction"] = median / kFrameSeconds;
    state.counters["fps"] = fps;
    state.counters["ratio"] = ratio;
    state.counters["moving"] = moving;
    state.counters["holding"] = holding;
}
BENCHMARK(BM_UnitFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
