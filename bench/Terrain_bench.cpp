// Terrain drawing against memcpy, and the cost of a scrolling frame.
//
// FullView: every tile of the ring drawn from the tileset, then the view
// copied to the screen, against memcpy of the 640 x 400 pixels. ViewFromRing:
// the full redraw a frame does when the ring is up to date (displayed-tile
// refresh and the copy). RingFromTiles: the ring alone, against memcpy of its
// 301,056 bytes. For these "ofMemcpySpeed" is memcpy's time over ours: the
// fraction of memcpy's speed reached (goal: at least 0.25).
//
// ScrollFrame: one frame of scrolling by the smallest step (8 pixels: view
// positions are multiples of 8) with the tiles it brings in, the displayed
// tile refresh and the copy of the whole view. "worstFrameFraction" is the
// slowest of its 2,000 frames (those that draw a new column of tiles among
// them), each frame's time its fastest of five passes, over the 42 ms of the
// fastest game speed (goal: at most 0.05); "worstFrameUs" and
// "medianFrameUs" give the slowest and the median frame.
#include "bench/BenchRatio.h"
#include "draw/MapView.h"
#include "draw/Tileset.h"
#include "shell/gds/image.h"
#include "state/Terrain.h"
#include "tools/DatakitTileset.h"
#include "tools/MapBuilder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Screen(size_t(kScreenWidth) * kScreenHeight);

const std::vector<uint8_t>& FileEnding(const std::vector<tools::DatakitFile>& files, const char* end) {
    const size_t n = std::strlen(end);
    for (const tools::DatakitFile& f : files)
        if (f.name.size() >= n && f.name.compare(f.name.size() - n, n, end) == 0)
            return f.bytes;
    std::fprintf(stderr, "no %s\n", end);
    std::abort();
}

void SetUpMap() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::vector<tools::DatakitFile> files = tools::DatakitTilesetFiles(0);
    const auto& wpe = FileEnding(files, ".wpe");
    const auto& vf4 = FileEnding(files, ".vf4");
    const auto& cv5 = FileEnding(files, ".cv5");
    const auto& vx4 = FileEnding(files, ".vx4");
    const auto& vr4 = FileEnding(files, ".vr4");
    const TilesetFiles tileset{wpe.data(), uint32_t(wpe.size()), vf4.data(), uint32_t(vf4.size()),
                               cv5.data(), uint32_t(cv5.size()), vx4.data(), uint32_t(vx4.size()),
                               vr4.data(), uint32_t(vr4.size())};
    if (InstallTileset(tileset) != TilesetFault::None || !SetMapSize(128, 128))
        std::abort();
    const std::vector<uint16_t> tiles = tools::DatakitTilesFromPicture(VariedMapPicture(128, 128, 17));
    for (uint32_t i = 0; i < tiles.size(); ++i) {
        MapTiles[i] = tiles[i];
        MegaTileMap[i] = MegaTileOfTile(tiles[i]);
    }
    ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), Screen.data()};
    ViewTileX = ViewTileY = 0;
    SetMapViewLimits();
    DrawnViewX = DrawnViewY = -8;
    SetViewPosition(640, 640);
}

// Times `draw` against memcpy of `bytes` bytes between two buffers:
// "ofMemcpySpeed" is memcpy's time over the drawer's.
template <typename Draw>
void AgainstMemcpy(benchmark::State& state, size_t bytes, Draw draw) {
    SetUpMap();
    std::vector<uint8_t> source(bytes, 7), target(bytes);
    const auto copy = [&] {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
    };
    ReportTimeRatio(state, copy, draw, 200, "ofMemcpySpeed");
}

void FullView(benchmark::State& state) {
    AgainstMemcpy(state, size_t(kMapViewWidth) * kMapViewHeight, [] {
        RedrawRing();
        CopyRingToView();
        benchmark::DoNotOptimize(Screen.data());
    });
}
BENCHMARK(FullView)->Unit(benchmark::kMillisecond);

// A full redraw of the map layer with the ring up to date (what a frame
// after any scroll does): the displayed-tile refresh and the copy from the
// ring, against the same memcpy.
void ViewFromRing(benchmark::State& state) {
    AgainstMemcpy(state, size_t(kMapViewWidth) * kMapViewHeight, [] {
        RefreshViewTiles();
        CopyRingToView();
        benchmark::DoNotOptimize(Screen.data());
    });
}
BENCHMARK(ViewFromRing)->Unit(benchmark::kMillisecond);

// The ring alone drawn from the tiles (a jump), against memcpy of the ring's bytes.
void RingFromTiles(benchmark::State& state) {
    AgainstMemcpy(state, kRingBytes, [] {
        RedrawRing();
        benchmark::DoNotOptimize(MapViewRing.data());
    });
}
BENCHMARK(RingFromTiles)->Unit(benchmark::kMillisecond);

// The same 2,000 frames of scrolling, from the same position, are timed in
// each of kScrollPasses passes; a frame's time is its fastest pass, so that
// a frame the machine took away from the benchmark does not count as the
// scroll's worst.
void ScrollFrame(benchmark::State& state) {
    SetUpMap();
    constexpr int kFrames = 2000;
    constexpr int kScrollPasses = 5;
    constexpr double kFrameSeconds = 0.042;
    std::vector<double> times(kFrames, 1e9);
    for (auto _ : state) {
        for (int pass = 0; pass < kScrollPasses; ++pass) {
            SetViewPosition(640, 640);
            int32_t direction = 1;
            for (double& t : times) {
                const auto start = std::chrono::steady_clock::now();
                if (!ScrollViewBy(direction, 0, 8)) {
                    direction = -direction;
                    ScrollViewBy(direction, 0, 8);
                }
                RefreshViewTiles();
                CopyRingToView();
                benchmark::DoNotOptimize(Screen.data());
                t = std::min(t,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    const double worst = *std::max_element(times.begin(), times.end());
    std::nth_element(times.begin(), times.begin() + kFrames / 2, times.end());
    state.counters["medianFrameUs"] = times[kFrames / 2] * 1e6;
    state.counters["worstFrameUs"] = worst * 1e6;
    state.counters["worstFrameFraction"] = worst / kFrameSeconds;
}
BENCHMARK(ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
