// The console's refresh in each drawn frame, in a headless match of the
// install: when nothing changed (the card compares the console unit's two
// orders and stops) against when the selection changed (the copy of the
// selection, the set choice and the nine-place fill with every condition).
// Both refreshes must end on the same card before timing. "overChanged" is
// the unchanged refresh's time over the changed one's; "ofFrame" the changed
// refresh as a fraction of the 42 ms frame of the fastest speed.
#include "bench/BenchRatio.h"
#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "ingame/Selection.h"
#include "objects/CUnit.h"
#include "state/MatchShared.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

constexpr double kFrameSeconds = 0.042;

harness::Scenario Base() {
    harness::Scenario s;
    s.name = "console";
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{7, 0, 200, 200}, {7, 0, 240, 200}, {106, 0, 400, 400}, {0, 0, 300, 260}};
    return s;
}

void SelectUnits(std::initializer_list<uint32_t> placements, harness::MatchHarness& match) {
    CurrentSelection = {};
    uint32_t n = 0;
    for (uint32_t p : placements)
        CurrentSelection[n++] = match.Placed(p);
    SelectionChanged = 1;
}

void BM_ConsoleRefresh(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("console_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(Base(), error)) {
            state.SkipWithError(error.c_str());
        } else {
            ConsoleRace = 1;
            LoadStatTxt();
            InitCommandCard();
            // Each changed refresh switches between two selections.
            bool flip = false;
            auto changed = [&] {
                flip = !flip;
                if (flip)
                    SelectUnits({0, 1}, match);
                else
                    SelectUnits({2}, match);
                SyncConsoleSelection();
                SelectionChanged = 0;
                CommandCardDirty = 1;
                RefreshCommandCard();
            };
            auto unchanged = [] { RefreshCommandCard(); };
            changed();
            const uint16_t set = CurrentButtonSet;
            unchanged();
            if (CurrentButtonSet != set || CommandCardDirty) {
                state.SkipWithError("an unchanged refresh changed the card");
            } else {
                ReportTimeRatio(state, unchanged, changed, 2000, "overChanged");
                const auto start = std::chrono::steady_clock::now();
                constexpr int kRuns = 2000;
                for (int i = 0; i < kRuns; ++i)
                    changed();
                const double each =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
                state.counters["ofFrame"] = each / kFrameSeconds;
            }
            DestroyCommandCard();
            FreeStatTxt();
            CurrentSelection = {};
        }
    }
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ConsoleRefresh)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
