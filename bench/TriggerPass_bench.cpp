// One trigger pass of eight players with 64 preserved triggers each, every
// trigger counting the units at its own location (so each condition counts
// its location afresh), on the 1,700 units of the large headless match.
// "passFraction" is the median pass as a fraction of the 42 ms frame (goal
// at most 0.02); "overBruteForce" is the brute-force count of every
// location (a walk over all units for each) over the location counts of
// the tallies, on the same locations with the same counts checked (goal at
// least 10).
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "pathing/UnitFinder.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "state/GameRandom.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr uint32_t kTriggersPerPlayer = 64;
constexpr uint32_t kPlayers = 8;
constexpr int kPasses = 101;

// 64 locations of 8 x 8 tiles in a grid over the 256 x 256 map.
void PlaceLocations() {
    for (uint32_t i = 0; i < kTriggersPerPlayer; ++i) {
        TLOCATION& l = Locations[i];
        l = {};
        l.left = int32_t(i % 8) * 1024 + 256;
        l.top = int32_t(i / 8) * 1024 + 256;
        l.right = l.left + 512;
        l.bottom = l.top + 512;
    }
}

void LoadCountingTriggers() {
    for (std::vector<TRIGGER>& list : TriggerLists)
        list.clear();
    for (uint32_t p = 0; p < kPlayers; ++p) {
        for (uint32_t i = 0; i < kTriggersPerPlayer; ++i) {
            TRIGGER t;
            t.conditions[0].id = 3; // units at a location
            t.conditions[0].location = i + 1;
            t.conditions[0].player = 13;
            t.conditions[0].unitType = kUnitAny;
            t.conditions[0].amount = 1;
            t.actions[0].id = 3; // preserve
            TriggerLists[p].push_back(t);
        }
    }
}

// Every unit on the map tested against the location by its finder box, as
// the tallies count.
uint32_t BruteForceCount(const TLOCATION& l, uint8_t player) {
    uint32_t n = 0;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (!u->sprite || u->owner != player || (u->statusFlags & kUnitHallucination) ||
            (UnitTypeFlags[u->unitType] & kTypeSubunit))
            continue;
        const FinderBox b = FinderBoxOf(u);
        n += b.left < l.right && b.right >= l.left && b.top < l.bottom && b.bottom >= l.top ? 1 : 0;
    }
    return n;
}

template <typename Body>
double Seconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TriggerPass(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("trigger_pass_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    double passFraction = 0, ratio = 0;
    uint32_t counted = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
            std::filesystem::remove_all(folder, ec);
            return;
        }
        for (int i = 0; i < 10; ++i)
            match.RunFrame();
        PlaceLocations();
        LoadCountingTriggers();
        // The same answer both ways, before anything is timed.
        for (uint32_t i = 0; i < kTriggersPerPlayer; ++i) {
            CountUnitsInLocation(i);
            for (uint8_t p = 0; p < kPlayers; ++p) {
                const uint32_t ours = GroupUnitCount(p, kUnitAny, false);
                if (ours != BruteForceCount(Locations[i], p)) {
                    state.SkipWithError("the location counts differ from the brute-force count");
                    std::filesystem::remove_all(folder, ec);
                    return;
                }
                counted += ours;
            }
        }
        const ScopedGameRandom random;
        for (auto _ : state) {
            std::vector<double> passes;
            for (int i = 0; i < kPasses; ++i)
                passes.push_back(Seconds([] { RunTriggerPass(); }));
            std::nth_element(passes.begin(), passes.begin() + kPasses / 2, passes.end());
            passFraction = passes[kPasses / 2] / kFrameSeconds;
            uint32_t sink = 0;
            const double brute = Seconds([&] {
                for (uint32_t i = 0; i < kTriggersPerPlayer; ++i)
                    for (uint8_t p = 0; p < kPlayers; ++p)
                        sink += BruteForceCount(Locations[i], p);
            });
            const double tallies = Seconds([&] {
                for (uint32_t i = 0; i < kTriggersPerPlayer; ++i) {
                    SnapshotState = kSnapshotStale;
                    CountUnitsInLocation(i);
                    for (uint8_t p = 0; p < kPlayers; ++p)
                        sink += GroupUnitCount(p, kUnitAny, false);
                }
            });
            benchmark::DoNotOptimize(sink);
            ratio = brute / tallies;
        }
        for (std::vector<TRIGGER>& list : TriggerLists)
            list.clear();
    }
    std::filesystem::remove_all(folder, ec);
    state.counters["passFraction"] = passFraction;
    state.counters["overBruteForce"] = ratio;
    state.counters["unitsCounted"] = counted;
}
BENCHMARK(BM_TriggerPass)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
