// Target acquisition over two armies of 850 units each spread over the
// largest map. The reference is what the game would do without the unit
// finder: walk the whole pool with the same candidate test (visible, an
// attackable enemy within the seek range), sort by priority and take the
// nearest of the best. Before timing, every searcher's answer is compared
// with the reference's (the benchmark fails on any difference);
// "overPoolScan" is the search's time over the pool walk's.
#include "bench/BenchRatio.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/CombatInstall.h"
#include "orders/TargetAcquisition.h"
#include "orders/Weapons.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr uint16_t kSoldier = 0;
constexpr uint8_t kGun = 0;
constexpr int32_t kSearchers = 64;

void SpreadArmies() {
    SetMapSize(256, 256);
    UnitTypeExtents[4 * kSoldier] = 8;
    UnitTypeExtents[4 * kSoldier + 1] = 7;
    UnitTypeExtents[4 * kSoldier + 2] = 7;
    UnitTypeExtents[4 * kSoldier + 3] = 6;
    UnitTypeFlags[kSoldier] = 0;
    UnitTypeGroundWeapon[kSoldier] = kGun;
    UnitTypeAirWeapon[kSoldier] = kNoWeapon;
    UnitTypeSeekRange[kSoldier] = 7;
    UnitTypeSubunit[kSoldier] = kNoUnitType;
    WeaponMaxRange[kGun] = 160;
    WeaponTargetFlags[kGun] = kWeaponTargetsGround;
    AllianceTable = {};
    AllianceTable[0][0] = AllianceTable[1][1] = 1;
    ResetUnitPool();
    InitUnitFinder();
    InstallUnitQueries();
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> position(64, 8192 - 64);
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        CUnit& u = UnitTable[i];
        u.unitType = kSoldier;
        u.owner = uint8_t(i % 2);
        u.x = int16_t(position(random));
        u.y = int16_t(position(random));
        u.sprite = &SpriteTable[i];
        u.sprite->x = u.x;
        u.sprite->y = u.y;
        u.sprite->visibility = 0xFF;
        u.sprite->spriteFlags = 0;
        u.orderId = 3;
        u.statusFlags = kUnitCompleted | kUnitTakesTypeFacing;
        u.finderIndices.fill(-1);
        FinderInsertUnit(&u);
    }
}

// The pool walk: the candidate test on every unit, the first 16 of each
// priority, then the nearest of the best priority.
CUnit* AcquireByPoolWalk(CUnit* s) {
    std::array<std::vector<CUnit*>, kTargetPriorities> lists;
    const int32_t range = int32_t(uint8_t(SeekRange(s))) * 32;
    for (CUnit& k : UnitTable) {
        if (&k == s || !k.sprite || !CanAttackTarget(&k, s, true) || UnitsAllied(s, &k))
            continue;
        // The search's rectangle: the sprite's position within range + 64.
        if (std::abs(k.x - s->x) > range + 64 || std::abs(k.y - s->y) > range + 64)
            continue;
        if (!UnitWithinRange(s, range, &k))
            continue;
        auto& list = lists[TargetPriority(s, &k)];
        if (list.size() < kCandidatesPerPriority)
            list.push_back(&k);
    }
    for (const auto& list : lists) {
        CUnit* best = nullptr;
        int32_t bestDistance = 0;
        for (CUnit* c : list) {
            const int32_t d = ApproxDistance(s->x, c->x, s->y, c->y);
            if (!best || d < bestDistance) {
                best = c;
                bestDistance = d;
            }
        }
        if (best)
            return best;
    }
    return nullptr;
}

void BM_AcquireTarget(benchmark::State& state) {
    SpreadArmies();
    std::vector<CUnit*> searchers;
    for (int32_t i = 0; i < kSearchers; ++i)
        searchers.push_back(&UnitTable[size_t(i) * 26]);
    uint32_t found = 0;
    for (CUnit* s : searchers) {
        CUnit* ours = AcquireTarget(s);
        found += ours ? 1 : 0;
        // Equal distances may pick another of the same distance in the
        // finder's order; the distance must agree.
        CUnit* theirs = AcquireByPoolWalk(s);
        const auto distance = [s](const CUnit* c) { return c ? ApproxDistance(s->x, c->x, s->y, c->y) : -1; };
        if (distance(ours) != distance(theirs)) {
            state.SkipWithError("the search's target differs from the pool walk's");
            for (auto _ : state) {
            }
            return;
        }
    }
    const auto ours = [&] {
        for (CUnit* s : searchers)
            benchmark::DoNotOptimize(AcquireTarget(s));
    };
    const auto reference = [&] {
        for (CUnit* s : searchers)
            benchmark::DoNotOptimize(AcquireByPoolWalk(s));
    };
    ReportTimeRatio(state, ours, reference, 20, "overPoolScan");
    state.counters["searchersWithATarget"] = found;
}
BENCHMARK(BM_AcquireTarget);

} // namespace
