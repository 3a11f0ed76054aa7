// Eight bunkers unloading at once on a map of about 1,700 units, in a
// headless match: each unload puts a unit back into the unit finder, whose
// insert is linear in the units. "worstUnloadFrame" is the slowest logic
// frame of the unload as a fraction of the 42 ms frame of the fastest game
// speed (goal: at most 0.05); "worstQuietFrame" is the slowest of as many
// frames of the same match without unloads, the reference of the same run.
// The run checks that every bunker was full before and empty after.
#include "objects/CUnit.h"
#include "orders/OrderQueue.h"
#include "orders/TransportOrders.h"
#include "orders/Transports.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kFighter = 0;
constexpr uint16_t kBunker = 125;
constexpr uint32_t kBunkers = 8;
constexpr uint32_t kPassengers = 4;
constexpr uint32_t kCrowd = 1650;
constexpr uint32_t kMeasuredFrames = 20;

struct Layout {
    std::vector<uint32_t> bunkers;
    std::vector<std::vector<uint32_t>> passengers;
};

// Bunkers in a row along the top of a 128 x 128 tile map with their
// passengers below them, and a crowd of fighters filling the rest.
harness::Scenario Crowd(Layout& layout) {
    harness::Scenario s;
    s.name = "transports-bench";
    s.seed = 0xB0B;
    s.picture = FilledPicture(128, 128, '.');
    layout = {};
    for (uint32_t b = 0; b < kBunkers; ++b) {
        const int16_t x = int16_t(256 + 480 * b);
        layout.bunkers.push_back(uint32_t(s.units.size()));
        s.units.push_back({kBunker, 0, x, 160});
        layout.passengers.emplace_back();
        for (uint32_t p = 0; p < kPassengers; ++p) {
            layout.passengers.back().push_back(uint32_t(s.units.size()));
            s.units.push_back({kFighter, 0, int16_t(x - 48 + 32 * p), 320});
        }
    }
    for (uint32_t i = 0; i < kCrowd; ++i)
        s.units.push_back(
            {kFighter, uint8_t(1 + i % 2), int16_t(64 + 48 * (i % 82)), int16_t(640 + 48 * (i / 82))});
    return s;
}

bool LoadAll(const harness::MatchHarness& match, const Layout& layout) {
    for (uint32_t b = 0; b < kBunkers; ++b) {
        CUnit* bunker = match.Placed(layout.bunkers[b]);
        for (const uint32_t p : layout.passengers[b]) {
            CUnit* unit = match.Placed(p);
            if (!bunker || !unit)
                return false;
            if (!(unit->statusFlags & kUnitCarried) && !LoadUnitInto(bunker, unit))
                return false;
        }
    }
    return true;
}

double WorstFrame(harness::MatchHarness& match) {
    double worst = 0;
    for (uint32_t i = 0; i < kMeasuredFrames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        match.RunFrame();
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return worst;
}

void BM_BunkersUnload(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("transports_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        Layout layout;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(Crowd(layout), error)) {
            state.SkipWithError(error.c_str());
        } else {
            for (uint32_t i = 0; i < 30; ++i)
                match.RunFrame();
            double worstUnload = 0, worstQuiet = 0;
            bool emptied = true;
            for (auto _ : state) {
                state.PauseTiming();
                const bool loaded = LoadAll(match, layout);
                worstQuiet = std::max(worstQuiet, WorstFrame(match));
                for (const uint32_t b : layout.bunkers)
                    IssueImmediateOrder(match.Placed(b), kOrderUnloadAll);
                state.ResumeTiming();
                worstUnload = std::max(worstUnload, WorstFrame(match));
                for (const uint32_t b : layout.bunkers)
                    emptied = emptied && loaded && !HasLoadedUnits(match.Placed(b));
            }
            if (!emptied)
                state.SkipWithError("a bunker was not full before or not empty after its unload");
            state.counters["worstUnloadFrame"] = worstUnload / kFrameSeconds;
            state.counters["worstQuietFrame"] = worstQuiet / kFrameSeconds;
            state.counters["units"] = double(UnitCount);
            match.End();
        }
    }
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_BunkersUnload)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
