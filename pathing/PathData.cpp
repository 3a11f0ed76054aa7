// Region lookups over the pathing block.
#include "pathing/PathData.h"

#include "kavel/core/KMem.h"
#include "pathing/Contours.h"

#include "host/HostAssert.h"

// Turns a pixel into a region id by reading its tile's map entry and, for a shared tile, the split
// record the entry points to. The centre, neighbour and group queries then index the region
// records by such an id. All of them read the block in PathingData, so it must be set before any
// lookup.
TPATHDATA* PathingData = nullptr;
uint32_t PathingDataGeneration = 0;

namespace {

uint16_t RegionMapEntry(int32_t y, int32_t x) {
    KAVEL_ASSERT(PathingData != nullptr && x >= 0 && y >= 0);
    const uint32_t tileX = uint32_t(x) / 32;
    const uint32_t tileY = uint32_t(y) / 32;
    KAVEL_ASSERT(tileX < kRegionMapSide && tileY < kRegionMapSide);
    return PathingData->regionMap[tileY * kRegionMapSide + tileX];
}

const TREGION& Region(uint16_t id) {
    KAVEL_ASSERT(PathingData != nullptr && id < kMaxRegions);
    return PathingData->regions[id];
}

} // namespace

uint16_t RegionAt(int32_t y, int32_t x) {
    const uint16_t entry = RegionMapEntry(y, x);
    if (entry < kSplitTileBase) {
        return entry;
    }
    const TSPLITTILE& split = PathingData->splitTiles[entry - kSplitTileBase];
    // Mini-tiles are 8 pixels wide, four to a tile side: x = 50, y = 20 gives row 2, column 2, so
    // bit 10.
    const uint32_t bit = ((uint32_t(y) / 8) % 4) * 4 + (uint32_t(x) / 8) % 4;
    return (split.mask >> bit) & 1 ? split.setRegion : split.clearRegion;
}

uint16_t RegionAtCoarse(int32_t y, int32_t x) {
    const uint16_t entry = RegionMapEntry(y, x);
    if (entry < kSplitTileBase) {
        return entry;
    }
    return PathingData->splitTiles[entry - kSplitTileBase].clearRegion;
}

void RegionCenter(uint16_t id, int32_t& x, int32_t& y) {
    // The shift drops the fraction: 25728 (100.5 pixels) becomes 100.
    x = Region(id).centerX >> 8;
    y = Region(id).centerY >> 8;
}

void RegionCenterPoint(uint16_t id, TPOINT16& point) {
    point.x = int16_t(Region(id).centerX >> 8);
    point.y = int16_t(Region(id).centerY >> 8);
}

const uint16_t* RegionNeighbourList(uint16_t id) {
    const TREGION& region = Region(id);
    // Either list lies inside the block, so the returned pointer is valid only as long as the
    // block.
    if (region.neighbourPoolIndex < 0) {
        return region.inlineNeighbours.data();
    }
    return PathingData->neighbourPool.data() + region.neighbourPoolIndex;
}

uint32_t GetRegionNeighbours(uint16_t id, const uint16_t*& list) {
    list = RegionNeighbourList(id);
    return Region(id).walkableNeighbourCount;
}

uint32_t SameRegionGroupAsPoint(int32_t unitX, int32_t unitY, int32_t x, int32_t y) {
    return Region(UnitRegion(unitX, unitY)).group == Region(RegionAt(y, x)).group ? 1 : 0;
}

uint32_t SameRegionGroup(int32_t unitAX, int32_t unitAY, int32_t unitBX, int32_t unitBY) {
    return Region(UnitRegion(unitAX, unitAY)).group == Region(UnitRegion(unitBX, unitBY)).group ? 1 : 0;
}

TPATHDATA* DetachPathingData() {
    TPATHDATA* block = PathingData;
    // The lists go before the header that holds their pointers; clearing the field leaves no
    // dangling pointer in a block that is loaded into again.
    if (block != nullptr && block->contours != nullptr) {
        FreeContours(*block->contours);
        FreeContourHeader(block->contours);
        block->contours = nullptr;
    }
    PathingData = nullptr;
    // Advances even when there was no block.
    ++PathingDataGeneration;
    return block;
}

void FreePathingData() {
    if (TPATHDATA* block = DetachPathingData()) {
        KMEM_FREE(block);
    }
}
