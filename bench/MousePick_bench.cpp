// Picking the unit under the cursor and filtering a full-screen drag box in
// a headless match of 1,700 units of eight players on a 256 x 256 map. The
// reference is what the game would do without the unit finder: walk the
// whole unit pool for the units whose click box holds the point (or whose
// box meets the drag box) and choose among them by the same rules. The
// picks and the units a box meets are compared before timing (a difference
// fails the benchmark);
// "overPoolScan" is our time over the reference's, "unitsOnScreen" the mean
// number of units a drag box meets.
#include "bench/BenchRatio.h"
#include "ingame/MousePick.h"
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr int32_t kPoints = 64;

struct Point {
    int32_t x, y;
};

// Points on units (half of them) and on open ground, and view corners.
std::vector<Point> PickPoints() {
    std::vector<Point> points;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> anywhere(0, 8191);
    for (uint32_t i = 0; points.size() < kPoints / 2 && i < kUnitPoolSize; i += 53) {
        if (UnitTable[i].sprite)
            points.push_back({UnitTable[i].x, UnitTable[i].y});
    }
    while (points.size() < kPoints)
        points.push_back({anywhere(random), anywhere(random)});
    return points;
}

// The pool walk: every unit whose sprite's click box holds the point.
CUnit* PickByPoolScan(int32_t x, int32_t y, std::vector<CUnit*>& scratch) {
    scratch.clear();
    for (CUnit& unit : UnitTable) {
        if (!unit.sprite || IsSubunit(&unit))
            continue;
        const SpriteBox b = Sprites().clickBox(unit.sprite);
        if (b.left <= x && x < b.right && b.top <= y && y < b.bottom)
            scratch.push_back(&unit);
    }
    scratch.push_back(nullptr);
    return PickUnitFromList(scratch.data(), x, y);
}

uint32_t FilterByFinder(const TRECT16& r, CUnit** out) {
    FinderList found(FindUnitsInRectByEdges(r));
    return found.Opened() ? FilterSelectable(found.begin(), out, nullptr) : 0;
}

uint32_t FilterByPoolScan(const TRECT16& r, CUnit** out, std::vector<CUnit*>& scratch) {
    scratch.clear();
    for (CUnit& unit : UnitTable) {
        if (!unit.sprite || IsSubunit(&unit))
            continue;
        const UnitBox b = GetUnitBox(&unit);
        if (b.left <= r.right && b.right >= r.left && b.top <= r.bottom && b.bottom >= r.top)
            scratch.push_back(&unit);
    }
    scratch.push_back(nullptr);
    return FilterSelectable(scratch.data(), out, nullptr);
}

std::vector<TRECT16> Screens() {
    std::vector<TRECT16> screens;
    for (int16_t y = 0; y + 400 <= 8192; y += 1200)
        for (int16_t x = 0; x + 640 <= 8192; x += 1500)
            screens.push_back({x, y, int16_t(x + 639), int16_t(y + 399)});
    return screens;
}

template <typename Body>
void WithLargeMatch(benchmark::State& state, Body body) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("mouse_pick_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
        } else {
            InstallSpriteClickBox();
            LocalVisionMask = 0xFF; // every unit counts as seen
            body();
        }
    }
    std::filesystem::remove_all(folder, ec);
}

void BM_PickUnitUnderCursor(benchmark::State& state) {
    WithLargeMatch(state, [&] {
        const std::vector<Point> points = PickPoints();
        std::vector<CUnit*> scratch;
        uint32_t hits = 0;
        for (const Point& p : points) {
            CUnit* ours = PickUnitAt(p.x, p.y);
            if (ours != PickByPoolScan(p.x, p.y, scratch)) {
                state.SkipWithError("the finder's pick differs from the pool walk's");
                return;
            }
            hits += ours != nullptr;
        }
        ReportTimeRatio(
            state,
            [&] {
                for (const Point& p : points)
                    benchmark::DoNotOptimize(PickUnitAt(p.x, p.y));
            },
            [&] {
                for (const Point& p : points)
                    benchmark::DoNotOptimize(PickByPoolScan(p.x, p.y, scratch));
            },
            20, "overPoolScan");
        state.counters["pointsOnUnits"] = double(hits) / double(points.size());
    });
}
BENCHMARK(BM_PickUnitUnderCursor)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FullScreenDragBox(benchmark::State& state) {
    WithLargeMatch(state, [&] {
        const std::vector<TRECT16> screens = Screens();
        std::vector<CUnit*> scratch;
        CUnit* ours[kSelectionSlots] = {};
        CUnit* reference[kSelectionSlots] = {};
        double met = 0;
        for (const TRECT16& r : screens) {
            // The same units met (the finder lists them in its own order, so
            // the twelve kept of a crowded screen may differ), the same count kept.
            std::vector<CUnit*> found;
            {
                FinderList list(FindUnitsInRectByEdges(r));
                found.assign(list.begin(), list.end());
            }
            const uint32_t n = FilterByFinder(r, ours);
            const uint32_t m = FilterByPoolScan(r, reference, scratch);
            scratch.pop_back();
            std::sort(found.begin(), found.end());
            std::sort(scratch.begin(), scratch.end());
            if (n != m || found != scratch) {
                state.SkipWithError("the finder's box differs from the pool walk's");
                return;
            }
            met += double(found.size());
        }
        ReportTimeRatio(
            state,
            [&] {
                for (const TRECT16& r : screens)
                    benchmark::DoNotOptimize(FilterByFinder(r, ours));
            },
            [&] {
                for (const TRECT16& r : screens)
                    benchmark::DoNotOptimize(FilterByPoolScan(r, reference, scratch));
            },
            20, "overPoolScan");
        state.counters["unitsOnScreen"] = met / double(screens.size());
    });
}
BENCHMARK(BM_FullScreenDragBox)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
