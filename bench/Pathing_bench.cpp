// Pathing and vision: region creation for a 256 x 256 map against a plain
// flood-fill labelling of the same walkability grid, region lookups against a
// plain region-map read, and sight for 1,700 units against revealing their
// discs without the height rules.
#include "pathing/Mask.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Every benchmark below runs on this 256 x 256 tile map; the literal 256 and 255 in their
// coordinate ranges and in the region-map index rest on that size, so they must change together
// with it.
void InstallVariedMap() {
    InstallBuiltMap(BuildMapFromTiles(VariedMapPicture(256, 256, 12345)));
}

// Returns the total time of all repeats, not the mean. A ratio of two results is therefore fair
// only when both calls use the same repeat count.
template <typename Body>
double Seconds(int repeats, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        body();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reference: 4-connected labelling of a w x h grid of classes.
uint32_t FloodFill(const std::vector<uint32_t>& classes, uint32_t w, uint32_t h,
                   std::vector<uint32_t>& labels, std::vector<uint32_t>& stack) {
    // Label 0 means not yet visited, so real labels start at 1. Assigning into the caller's vector
    // lets later repeats reuse its storage.
    labels.assign(size_t(w) * h, 0);
    uint32_t next = 0;
    for (uint32_t start = 0; start < w * h; ++start) {
        if (labels[start] != 0) {
            continue;
        }
        labels[start] = ++next;
        stack.assign(1, start);
        while (!stack.empty()) {
            const uint32_t i = stack.back();
            stack.pop_back();
            const uint32_t x = i % w, y = i / w;
            // A neighbour beyond the grid's edge is replaced by the cell itself, which already has
            // a label and so fails the test below. In a grid 256 wide, cell 0 gives {0, 0, 1,
            // 256}.
            const uint32_t around[4] = {y > 0 ? i - w : i, x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i,
                                        y + 1 < h ? i + w : i};
            for (uint32_t n : around) {
                if (labels[n] == 0 && classes[n] == classes[i]) {
                    // Labelling before the push means a cell enters the stack once at most, which
                    // bounds the stack by the grid's size.
                    labels[n] = next;
                    stack.push_back(n);
                }
            }
        }
    }
    return next;
}

// The tiles' walkability classes, as the region builder reads them.
std::vector<uint32_t> TileClasses() {
    std::vector<uint32_t> classes(size_t(MapTileWidth) * MapTileHeight);
    for (uint32_t i = 0; i < classes.size(); ++i) {
        // The height bits stay in the class, so walkable tiles of different heights get separate
        // labels.
        classes[i] = TileFlags[i] & (kTileWalkable | kTileMiddleGround | kTileHighGround);
    }
    return classes;
}

// The mini-tiles' walkability, which split tiles and contours come from.
std::vector<uint32_t> MiniTileWalkability() {
    const uint32_t w = MapTileWidth * 4u;
    std::vector<uint32_t> walkable(size_t(w) * MapTileHeight * 4u);
    for (uint32_t i = 0; i < walkable.size(); ++i) {
        const uint32_t mx = i % w, my = i / w;
        // A tile is 4 x 4 mini-tiles. Mini-tile (5, 2) lies in tile (1, 0) and reads flag 2 * 4 +
        // 1 = 9. The mask drops the entry's top bit before it serves as an index.
        const uint32_t mega = MegaTileMap[MapTileIndex(mx / 4, my / 4)] & 0x7FFF;
        walkable[i] = uint32_t(MiniTileFlags[mega].flags[(my % 4) * 4 + mx % 4] & kMiniTileWalkable);
    }
    return walkable;
}

void BM_CreatePathRegions(benchmark::State& state) {
    InstallVariedMap();
    std::vector<uint32_t> labels, stack;
    // Both grids are read here, off the timer, so the references are charged for the labelling
    // alone.
    const std::vector<uint32_t> tiles = TileClasses(), minis = MiniTileWalkability();
    const uint32_t w = MapTileWidth, h = MapTileHeight;
    double ratio = 0, miniRatio = 0;
    for (auto _ : state) {
        const double ours = Seconds(5, [] {
            // Freeing comes first so that each repeat builds from nothing, and its cost counts in
            // our time. The last build stays alive for the region count read after the loop.
            FreePathingData();
            benchmark::DoNotOptimize(CreatePathRegions());
        });
        const double reference =
            Seconds(5, [&] { benchmark::DoNotOptimize(FloodFill(tiles, w, h, labels, stack)); });
        const double miniReference =
            Seconds(5, [&] { benchmark::DoNotOptimize(FloodFill(minis, w * 4, h * 4, labels, stack)); });
        // Each iteration overwrites the ratios, so the last one is reported.
        ratio = ours / reference;
        miniRatio = ours / miniReference;
    }
    // Against the tile grid the regions are grown on, and against the
    // mini-tile grid the split tiles and contours come from.
    state.counters["ratio"] = ratio;
    state.counters["ratio_minitiles"] = miniRatio;
    state.counters["regions"] = PathingData->regionCount;
    FreePathingData();
}
BENCHMARK(BM_CreatePathRegions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegionAt(benchmark::State& state) {
    InstallVariedMap();
    CreatePathRegions();
    std::vector<std::pair<int32_t, int32_t>> points;
    uint32_t seed = 7;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shift drops the generator's low bits, which repeat with short periods.
        const int32_t x = int32_t((seed >> 8) % (256 * 32));
        seed = seed * 1103515245u + 12345u;
        // 255 rather than 256 keeps the points off the map's bottom tile row: y ends at 8159, in
        // row 254.
        const int32_t y = int32_t((seed >> 8) % (255 * 32));
        points.push_back({x, y});
    }
    double ratio = 0, perSecond = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        const double ours = Seconds(500, [&] {
            for (const auto& [x, y] : points) {
                // The row coordinate goes first here. Both loops add into sum, which is used
                // afterwards, so the compiler cannot drop the lookups.
                sum += RegionAt(y, x);
            }
        });
        const double reference = Seconds(500, [&] {
            for (const auto& [x, y] : points) {
                sum += PathingData->regionMap[uint32_t(y / 32) * 256 + uint32_t(x / 32)];
            }
        });
        benchmark::DoNotOptimize(sum);
        ratio = ours / reference;
        // 500 repeats of 4,096 points make 2,048,000 lookups.
        perSecond = 500.0 * double(points.size()) / ours;
    }
    state.counters["ratio"] = ratio;
    state.counters["lookups_per_second"] = perSecond;
    FreePathingData();
}
BENCHMARK(BM_RegionAt)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: clear the players' bits over each unit's disc, no height rules.
void RevealDiscsPlainly(const std::vector<SightSource>& units) {
    for (const SightSource& u : units) {
        const int32_t r = int32_t(u.sightIndex) + 1, tx = u.x / 32, ty = u.y / 32;
        // A player's bit is cleared in the low byte and again eight bits higher: mask 4 clears
        // 0x404.
        const uint32_t clearing = ~(u.playerMask | u.playerMask << 8);
        for (int32_t dy = -r; dy <= r; ++dy) {
            for (int32_t dx = -r; dx <= r; ++dx) {
                const int32_t x = tx + dx, y = ty + dy;
                // The extra r widens the disc a little: for r = 5 the limit is 30, so offset (5,
                // 2) with 29 is inside and (4, 4) with 32 is not. The bounds tests must come
                // before the unsigned index below.
                if (dx * dx + dy * dy <= r * r + r && x >= 0 && y >= 0 && x < MapTileWidth &&
                    y < MapTileHeight) {
                    // The write happens even when the bits are already clear, so repeats over
                    // revealed ground do the same work.
                    TileFlags[uint32_t(y) * MapTileWidth + uint32_t(x)] &= clearing;
                }
            }
        }
    }
}

void BM_ApplySight(benchmark::State& state) {
    InstallVariedMap();
    InitFogMask();
    std::vector<SightSource> units;
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 1700; ++i) {
        SightSource u;
        // Gives indices 4 to 11, hence radii of 5 to 12 tiles in the reference.
        u.sightIndex = 4 + next() % 8;
        u.playerMask = 1u << (next() % 8);
        u.x = int32_t(next() % (256 * 32));
        u.y = int32_t(next() % (255 * 32));
        u.airborne = next() % 5 == 0;
        units.push_back(u);
    }
    double ratio = 0;
    for (auto _ : state) {
        const double ours = Seconds(20, [&] {
            for (const SightSource& u : units) {
                ApplySight(u.sightIndex, u.playerMask, u.x, u.y, u.airborne);
            }
        });
        const double reference = Seconds(20, [&] { RevealDiscsPlainly(units); });
        ratio = ours / reference;
    }
    state.counters["ratio"] = ratio;
    FreeFogMask();
}
BENCHMARK(BM_ApplySight)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
