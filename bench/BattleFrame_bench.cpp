// One logic frame of a headless battle: 400 fighters against 400 on a
// 128 x 128 map, shooting with the bullet pool as full as the fight keeps
// it, run through the real heartbeat. The median frame is reported as
// "frameFraction" of the 42 ms frame of the fastest game speed, "bullets"
// is the mean number of bullets in flight over the measured frames, and
// "ratio" compares a frame with a bare flingy step of the same units (no
// orders, targets, bullets or checks), the least any frame must do.
#include "bench/BenchMatch.h"
#include "objects/CBullet.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr int kMaxWarmUpFrames = 400;
constexpr uint32_t kFullEnough = 90; // bullets in flight before measuring
constexpr int kMedianFrames = 31;
constexpr int32_t kSide = 20;    // each army a square of 20 x 20
constexpr int32_t kSpacing = 24; // pixels between neighbours

harness::Scenario Battle() {
    harness::Scenario s;
    s.name = "battle400";
    s.seed = 0x400;
    s.picture = FilledPicture(128, 128, '.');
    for (int32_t row = 0; row < kSide; ++row) {
        for (int32_t column = 0; column < kSide; ++column) {
            const int16_t y = int16_t(1600 + kSpacing * row);
            s.units.push_back({0, 0, int16_t(1500 - kSpacing * column), y});
            s.units.push_back({0, 1, int16_t(1640 + kSpacing * column), y});
        }
    }
    return s;
}

void BM_BattleFrame(benchmark::State& state) {
    const BenchFolder folder("battle_frame_bench");
    double median = 0, ratio = 0, bullets = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.Path(), error) || !match.Start(Battle(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int i = 0; i < kMaxWarmUpFrames && BulletCount < kFullEnough; ++i)
            match.RunFrame();
        for (auto _ : state) {
            std::vector<double> frames;
            uint64_t flying = 0;
            for (int i = 0; i < kMedianFrames; ++i) {
                frames.push_back(Seconds([&] { match.RunFrame(); }));
                flying += BulletCount;
            }
            std::nth_element(frames.begin(), frames.begin() + kMedianFrames / 2, frames.end());
            median = frames[kMedianFrames / 2];
            bullets = double(flying) / kMedianFrames;
            std::vector<CFlingy> bare = BareFlingies();
            const double bareFrame = Seconds([&] { BareFrame(bare); });
            ratio = median / std::max(bareFrame, 1e-9);
        }
    }
    state.counters["frameFraction"] = median / kFrameSeconds;
    state.counters["bullets"] = bullets;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
