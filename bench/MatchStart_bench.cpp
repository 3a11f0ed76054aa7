// The whole match start on a 256 x 256 map with 1,700 placed units (the
// harness's large scenario, written by our scenario writer) against the
// scenario reader's game phase alone over the same file: its bytes read and
// its section handlers run, the pathing regions built from its terrain, the
// placements only recorded. "ratio" is the start over the reader alone (the
// goal: at most 2); both make the same regions and placements, which the
// run checks. Each side's clock covers its own work only: the release of the
// match before a start (the match end writes "LastReplay" and frees the
// pools) and the freeing of the reader's regions before it reads again run
// off the clock. Times are the processor's (the benchmark is
// single-threaded), the median quotient over the iterations.
#include "bench/BenchMatchStart.h"
#include "bench/BenchRatio.h"
#include "kavel/core/KHooks.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/ScenarioHooks.h"
#include "tools/MatchHarness.h"

#include <filesystem>
#include <random>
#include <vector>

namespace {

void FreeReaderResults() {
    FreePathingData();
    ResetScenarioPlacements();
}

// The game phase over the file's bytes, with regions and without units,
// after FreeReaderResults.
bool ReaderGamePhase(const char* mapPath) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioData(mapPath, bytes))
        return false;
    ScenarioUnitHooks regionsOnly;
    regionsOnly.createPathRegions = [] { return CreatePathRegions() != 0; };
    const KScopedHooks<ScenarioUnitHooks> restore(SetScenarioUnitHooks, regionsOnly);
    return RunScenarioPhase(bytes.data(), uint32_t(bytes.size()), kPhaseGame, nullptr) != 0;
}

// Runs `work` `repeats` times, each after `prepare` (off the clock); the
// processor time of the work.
template <typename Prepare, typename Work>
double TimeWork(int repeats, Prepare prepare, Work work) {
    double seconds = 0;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const double start = ProcessorSeconds();
        work();
        seconds += ProcessorSeconds() - start;
    }
    return seconds;
}

void BM_MatchStart(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("match_start_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        const harness::Scenario large = harness::LargeScenario();
        if (!match.OpenInstall(folder.string(), error) || !match.Start(large, error)) {
            state.SkipWithError(error.c_str());
        } else {
            const size_t placed = ScenarioPlacedUnits.size();
            const std::string mapPath = CurrentMapPath;
            bool same = true;
            constexpr int kRepeats = 3;
            std::vector<double> ratios;
            for (auto _ : state) {
                const double start = TimeWork(
                    kRepeats, [&] { EndForAnotherStart(large.seed); },
                    [&] { same = StartPrepared() && ScenarioPlacedUnits.size() == placed && same; });
                const double reader = TimeWork(kRepeats, FreeReaderResults, [&] {
                    same = ReaderGamePhase(mapPath.c_str()) && ScenarioPlacedUnits.size() == placed && same;
                });
                ratios.push_back(start / reader);
            }
            state.counters["ratio"] = MedianOf(ratios);
            if (!same)
                state.SkipWithError("the start and the reader disagree on the map");
            state.counters["units"] = double(placed);
            match.End();
        }
    }
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_MatchStart)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
