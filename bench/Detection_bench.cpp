// Detection in the worst frame: 1,700 units of a headless match on the large
// map are cloaked, about a hundred of them are working detectors, and every
// unit's detection is due on the same frame. "frameFraction" is that frame's
// detection over the 42 ms frame of the fastest game speed (goal <= 0.10);
// "ratio" compares it with a brute-force walk that tries every unit as a
// detector of every unit, whose masks must be the same.
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;

template <typename Body>
double Seconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mask the long way: every unit of the pool is tried as a detector.
uint32_t BruteForceMask(const CUnit* unit, const std::vector<CUnit*>& all) {
    uint32_t mask = 0;
    for (const CUnit* d : all) {
        if (d == unit || !(UnitTypeFlags[d->unitType] & kTypeDetector) ||
            !(d->statusFlags & kUnitCompleted) || IsUnitDisabled(d) || d->markerBits ||
            (d->statusFlags & kUnitHallucination) || d->owner >= 8)
            continue;
        if (!(unit->sprite->visibility & (1u << d->owner)))
            continue;
        const int32_t range = (d->statusFlags & kUnitGroundedBuilding) ? 224 : UnitSightRange(d, false) * 32;
        if (UnitWithinRange(d, range, unit))
            mask |= d->playerMarks | 1u << d->owner | SharedVisionMask[d->owner];
    }
    uint32_t own = unit->playerMarks | (unit->owner < 32 ? 1u << unit->owner : 0);
    if (unit->owner < kPlayerCount)
        own |= SharedVisionMask[unit->owner];
    return mask | own;
}

// Makes every type detect, then blinds all but every 17th unit (a blinded
// unit detects nothing): 100 working detectors spread over the map.
uint32_t MarkDetectors(const std::vector<CUnit*>& all) {
    uint32_t detectors = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        UnitTypeFlags[all[i]->unitType] |= kTypeDetector;
        const bool detects = i % 17 == 0;
        all[i]->markerBits = detects ? 0 : 1;
        detectors += detects;
    }
    return detectors;
}

void BM_DetectionFrame(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("detection_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    double fraction = 0, ratio = 0;
    uint32_t detectors = 0, units = 0, mismatches = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
            std::filesystem::remove_all(folder, ec);
            return;
        }
        for (int i = 0; i < 8; ++i)
            match.RunFrame();
        std::vector<CUnit*> all;
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
            u->statusFlags |= kUnitCloaked | kUnitRequestedCloak;
            if (u->sprite)
                u->sprite->visibility = 0xFF;
            all.push_back(u);
        }
        units = uint32_t(all.size());
        detectors = MarkDetectors(all);
        std::vector<uint32_t> masks(all.size()), reference(all.size());
        std::vector<double> ours, brute;
        for (auto _ : state) {
            ours.push_back(Seconds([&] {
                for (size_t i = 0; i < all.size(); ++i)
                    masks[i] = DetectionMask(all[i]);
            }));
            brute.push_back(Seconds([&] {
                for (size_t i = 0; i < all.size(); ++i)
                    reference[i] = BruteForceMask(all[i], all);
            }));
            for (size_t i = 0; i < all.size(); ++i)
                mismatches += masks[i] != reference[i];
        }
        std::sort(ours.begin(), ours.end());
        std::sort(brute.begin(), brute.end());
        const double medianOurs = ours[ours.size() / 2];
        fraction = medianOurs / kFrameSeconds;
        ratio = medianOurs / brute[brute.size() / 2];
    }
    std::filesystem::remove_all(folder, ec);
    if (mismatches)
        state.SkipWithError("the detection masks differ from the brute-force masks");
    state.counters["frameFraction"] = fraction;
    state.counters["ratio"] = ratio;
    state.counters["detectors"] = detectors;
    state.counters["units"] = units;
}
BENCHMARK(BM_DetectionFrame)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
