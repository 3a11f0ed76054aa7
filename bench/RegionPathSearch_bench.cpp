// Region path searches on a 256 x 256 map of varied terrain against a plain
// A* over the tile grid (4-neighbour, Manhattan estimate), over the same
// pairs of walkable points. Before timing, both are asked whether each goal
// can be reached, and the share of pairs on which they agree is reported as
// "agree" (1 = the same reachability everywhere). "ratio" is the region
// search's processor time over the A*'s (goal: at most 0.1).
#include "bench/BenchRatio.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitPath.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <queue>
#include <vector>

namespace {

constexpr uint32_t kSide = 256;
constexpr uint32_t kPairs = 64;

struct Pair {
    int32_t fromX, fromY, toX, toY;
};

bool Walkable(uint32_t tx, uint32_t ty) {
    return (TileFlags[ty * kSide + tx] & kBuiltTileWalkable) != 0;
}

std::vector<Pair> MakeMap() {
    static bool built = false;
    if (!built) {
        InstallBuiltMap(BuildMapFromTiles(VariedMapPicture(kSide, kSide, 7)));
        CreatePathRegions();
        built = true;
    }
    std::vector<Pair> pairs;
    uint32_t state = 99;
    const auto next = [&state]() {
        state = state * 22695477u + 1u;
        return (state >> 16) & 0x7FFF;
    };
    while (pairs.size() < kPairs) {
        const uint32_t ax = next() % kSide, ay = next() % (kSide - 2), bx = next() % kSide,
                       by = next() % (kSide - 2);
        if (Walkable(ax, ay) && Walkable(bx, by))
            pairs.push_back(
                {int32_t(ax * 32 + 16), int32_t(ay * 32 + 16), int32_t(bx * 32 + 16), int32_t(by * 32 + 16)});
    }
    return pairs;
}

bool RegionSearch(const Pair& p, TPATHREQUEST& request) {
    request = TPATHREQUEST{};
    request.originX = int16_t(p.fromX);
    request.originY = int16_t(p.fromY);
    request.goalX = request.adjustedGoalX = int16_t(p.toX);
    request.goalY = request.adjustedGoalY = int16_t(p.toY);
    request.originRegion = RegionAt(p.fromY, p.fromX);
    request.goalRegion = RegionAt(p.toY, p.toX);
    return FindRegionPath(request);
}

// The plain A*: open set in a binary heap, closed tiles in an array.
class TileAStar {
  public:
    bool Search(const Pair& p) {
        const uint32_t start = uint32_t(p.fromY / 32) * kSide + uint32_t(p.fromX / 32);
        const uint32_t goal = uint32_t(p.toY / 32) * kSide + uint32_t(p.toX / 32);
        cost_.assign(kSide * kSide, UINT32_MAX);
        std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>,
                            std::greater<>>
            open;
        const auto estimate = [goal](uint32_t t) {
            return uint32_t(std::abs(int32_t(t % kSide) - int32_t(goal % kSide)) +
                            std::abs(int32_t(t / kSide) - int32_t(goal / kSide)));
        };
        cost_[start] = 0;
        open.push({estimate(start), start});
        while (!open.empty()) {
            const auto [key, t] = open.top();
            open.pop();
            if (t == goal)
                return true;
            if (key - estimate(t) > cost_[t])
                continue;
            const uint32_t x = t % kSide, y = t / kSide;
            const uint32_t around[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& n : around) {
                if (n[0] >= kSide || n[1] >= kSide || !Walkable(n[0], n[1]))
                    continue;
                const uint32_t m = n[1] * kSide + n[0];
                if (cost_[t] + 1 < cost_[m]) {
                    cost_[m] = cost_[t] + 1;
                    open.push({cost_[m] + estimate(m), m});
                }
            }
        }
        return false;
    }

  private:
    std::vector<uint32_t> cost_;
};

void BM_RegionPathSearch(benchmark::State& state) {
    const std::vector<Pair> pairs = MakeMap();
    TileAStar astar;
    uint32_t agree = 0;
    for (const Pair& p : pairs) {
        const bool connected = SameRegionGroupAsPoint(p.fromX, p.fromY, p.toX, p.toY) != 0;
        TPATHREQUEST request;
        const bool routed = RegionSearch(p, request);
        // Reached: the same region, or a route that did not run out of open
        // regions before the goal's region, within the goal's group.
        const bool reaches = connected && (!routed || request.unreachable == 0);
        agree += reaches == astar.Search(p) ? 1 : 0;
    }
    uint32_t at = 0;
    const auto ours = [&] {
        TPATHREQUEST request;
        benchmark::DoNotOptimize(RegionSearch(pairs[at++ % kPairs], request));
    };
    uint32_t atRef = 0;
    const auto reference = [&] { benchmark::DoNotOptimize(astar.Search(pairs[atRef++ % kPairs])); };
    ReportProcessorTimeRatio(state, ours, reference, int(kPairs) * 4);
    state.counters["agree"] = double(agree) / kPairs;
}
BENCHMARK(BM_RegionPathSearch);

} // namespace
