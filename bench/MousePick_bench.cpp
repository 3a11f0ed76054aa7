// Picking the unit under the cursor, filtering a full-screen drag box and
// the placement box's per-frame re-check in a headless match of 1,700 units of eight players on a 256 x 256
// map. The reference is what the game would do without the unit finder: walk the whole unit pool for the
// units whose click box holds the point (or whose box meets the drag box) and choose among them by the same
// rules. The picks and the units a box meets are compared before timing (a difference fails the benchmark);
// "overPoolScan" is our time over the reference's, "unitsOnScreen" the mean
// number of units a drag box meets.
#include "bench/BenchRatio.h"
#include "ingame/MousePick.h"
#include "ingame/PlacementBox.h"
#include "ingame/Selection.h"
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "orders/BuildingPlacement.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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

// The finder's rule for a box wider and higher than any unit: a unit with
// an x edge in [left, right) and a y edge in [top, bottom).
uint32_t FilterByPoolScan(const TRECT16& r, CUnit** out, std::vector<CUnit*>& scratch) {
    scratch.clear();
    const auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v < high; };
    for (CUnit& unit : UnitTable) {
        if (!unit.sprite || IsSubunit(&unit) || unit.finderIndices[kFinderLeft] < 0)
            continue;
        const FinderBox b = FinderBoxOf(&unit);
        if ((in(b.left, r.left, r.right) || in(b.right, r.left, r.right)) &&
            (in(b.top, r.top, r.bottom) || in(b.bottom, r.top, r.bottom)))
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

// The placement box's per-frame re-check of a 4 x 3 building following the
// cursor over the crowded map, as a fraction of the 42 ms frame of the
// fastest speed; "overCheckOnly" compares it with the bare placement check
// of the same spots (what any box must do), the rest being the painting.
void BM_PlacementBoxRecheck(benchmark::State& state) {
    WithLargeMatch(state, [&] {
        constexpr uint16_t kDepot = 106;
        CUnit* builder = nullptr;
        for (CUnit& unit : UnitTable)
            if (unit.sprite && unit.owner == 0 && !IsSubunit(&unit)) {
                builder = &unit;
                break;
            }
        if (!builder || UnitTypePlacementBox[2 * kDepot] != 128 ||
            UnitTypePlacementBox[2 * kDepot + 1] != 96) {
            state.SkipWithError("no builder, or the depot is not 4 x 3 tiles");
            return;
        }
        SetSelection(&builder, 1);
        // Seen ground: every tile and unit under the box is tested.
        for (uint32_t& flags : TileFlags)
            flags &= ~uint32_t(kTileUnexploredMask | kTileHiddenMask);
        InitPlacementBox();
        ViewX = 2048;
        ViewY = 2048;
        ViewTileX = ViewTileY = 64;
        BeginPlacement(kDepot, 30);
        int32_t step = 0;
        const auto place = [&] {
            MouseX = 37 * (step % 16);
            MouseY = 23 * (step % 16);
            ++step;
            UpdatePlacementBox();
        };
        const auto checkOnly = [&] {
            const int32_t x = 64 + 37 * (step % 16) / 32, y = 64 + 23 * (step % 16) / 32;
            ++step;
            benchmark::DoNotOptimize(CheckPlacement(builder, 0, x, y, kDepot, 1, true, false, false));
        };
        const auto start = std::chrono::steady_clock::now();
        constexpr int kFrames = 2000;
        for (int i = 0; i < kFrames; ++i)
            place();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ReportTimeRatio(state, place, checkOnly, 500, "overCheckOnly");
        state.counters["frameFraction"] = seconds / kFrames / 0.042;
        CancelPlacement();
        SetSelection(nullptr, 0);
    });
}
BENCHMARK(BM_PlacementBoxRecheck)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
