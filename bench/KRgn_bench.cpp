// Region combine and read-back: the screen refresh's pattern of up to 255
// invalidated rectangles collected by union and read back as disjoint
// rectangles, against a plain reference that paints the same rectangles
// into a 640x480 coverage map and scans it (the brute-force alternative).
#include "kavel/graphics/KRgn.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<RECT> MakeRects(uint32_t count) {
    std::mt19937 rng(7);
    std::vector<RECT> rects;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = int32_t(rng() % 40) * 16, y = int32_t(rng() % 30) * 16;
        const int32_t w = 16 * int32_t(1 + rng() % 4), h = 16 * int32_t(1 + rng() % 4);
        rects.push_back({x, y, std::min(x + w, 640), std::min(y + h, 480)});
    }
    return rects;
}

uint32_t CombineAndReadBack(uint32_t handle, const std::vector<RECT>& rects, std::vector<RECT>& out) {
    KRgnClear(handle);
    for (const RECT& r : rects)
        KRgnCombineRect(handle, &r, 0, KRGN_OR);
    uint32_t count = uint32_t(out.size());
    KRgnGetRects(handle, &count, out.data());
    return count;
}

uint32_t PaintAndScan(const std::vector<RECT>& rects, std::vector<uint8_t>& map) {
    std::memset(map.data(), 0, map.size());
    for (const RECT& r : rects)
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memset(&map[size_t(y) * 640 + size_t(r.left)], 1, size_t(r.right - r.left));
    uint32_t covered = 0;
    for (const uint8_t b : map)
        covered += b;
    return covered;
}

// Each iteration runs both; the ratio is reference time / region time
// (above 1: the region is faster than painting a coverage map).
void BM_RegionCombineAndReadBack(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<RECT> rects = MakeRects(255);
    uint32_t handle = 0;
    KRgnCreate(&handle, 0);
    std::vector<RECT> out(255);
    std::vector<uint8_t> map(640 * 480);
    Clock::duration ours{}, reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(CombineAndReadBack(handle, rects, out));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(PaintAndScan(rects, map));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        reference += t2 - t1;
    }
    KRgnDelete(handle);
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    state.counters["region_ops_per_s"] = double(state.iterations()) / oursSeconds;
    state.counters["ratio_vs_coverage_map"] = std::chrono::duration<double>(reference).count() / oursSeconds;
}
BENCHMARK(BM_RegionCombineAndReadBack);

} // namespace
