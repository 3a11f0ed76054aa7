// Feeds arbitrary bytes to the pathing block loader: whatever it accepts must
// answer every region lookup and neighbour walk inside the block.
// FUZZ_SECONDS=20
#include "pathing/PathData.h"
#include "pathing/PathSave.h"
#include "state/Terrain.h"

#include <cstddef>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * 1024 * 1024) {
        return 0;
    }
    SetMapSize(256, 256);
    const std::vector<uint8_t> block(data, data + size);
    static PathPoolImage pool;
    if (LoadPathingData(block.data(), uint32_t(block.size()), pool) == 0) {
        return 0;
    }
    uint32_t sum = 0;
    for (int32_t y = 0; y < 256 * 32; y += 8) {
        for (int32_t x = 0; x < 256 * 32; x += 8) {
            sum += RegionAt(y, x) + RegionAtCoarse(y, x);
        }
    }
    for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
        const uint16_t* list = nullptr;
        GetRegionNeighbours(id, list);
        for (uint32_t i = 0; i < PathingData->regions[id].neighbourCount; ++i) {
            sum += PathingData->regions[list[i]].group;
        }
    }
    FreePathingData();
    return int(sum & 0);
}
