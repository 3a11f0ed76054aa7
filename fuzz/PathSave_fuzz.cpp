// Feeds arbitrary bytes to the pathing block loader: whatever it accepts must
// answer every region lookup and neighbour walk inside the block.
// FUZZ_SECONDS=20
#include "pathing/PathData.h"
#include "pathing/PathSave.h"
#include "state/Terrain.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSide = 256; // tiles on each side of the region map
constexpr int32_t kTilePixels = 32;
constexpr size_t kMaxInput = 1u << 20; // the largest saved block is well below

// One lookup of each kind per tile, at a mini-tile that moves from tile to
// tile so that every bit of a split tile's mask is read somewhere: a split
// tile's record is the same for all its pixels, so more lookups per tile
// find nothing new and cost sixteen times as much.
uint32_t LookUpEveryTile() {
    uint32_t sum = 0;
    for (int32_t ty = 0; ty < kSide; ++ty)
        for (int32_t tx = 0; tx < kSide; ++tx) {
            const int32_t miniTile = (tx + ty * 5) % 16;
            const int32_t y = ty * kTilePixels + (miniTile / 4) * 8,
                          x = tx * kTilePixels + (miniTile % 4) * 8;
            sum += RegionAt(y, x) + RegionAtCoarse(y, x);
        }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    // The map stays as it is from one input to the next.
    static const bool mapReady = (SetMapSize(kSide, kSide), true);
    (void)mapReady;
    const std::vector<uint8_t> block(data, data + size);
    static PathPoolImage pool;
    if (LoadPathingData(block.data(), uint32_t(block.size()), pool) == 0)
        return 0;
    uint32_t sum = LookUpEveryTile();
    for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
        const uint16_t* list = nullptr;
        GetRegionNeighbours(id, list);
        for (uint32_t i = 0; i < PathingData->regions[id].neighbourCount; ++i)
            sum += PathingData->regions[list[i]].group;
    }
    FreePathingData();
    return int(sum & 0);
}
