// The map's pathing block: which region owns each tile (or each mini-tile of a
// tile shared by two regions), the regions with their neighbour lists and
// connected groups, and the contour lists. Built once at map load, read by the
// path searches, movement and the computer player.
#pragma once
#include <array>
#include <cstdint>

struct TCONTOURS;

constexpr uint32_t kMaxRegions = 5000;
constexpr uint32_t kMaxSplitTiles = 25000;
constexpr uint32_t kNeighbourPoolSize = 10000;
constexpr uint32_t kInlineNeighbours = 10;
constexpr uint32_t kRegionMapSide = 256; // the region map is 256 x 256 whatever the map's width

// Region map entries at or above this are split tiles: entry - kSplitTileBase
// is the split tile's index.
constexpr uint16_t kSplitTileBase = 8192;

// Region kinds, also the tile classes written into the region map while the
// block is built.
enum : uint16_t {
    kRegionMiddleGround = 8185,
    kRegionHighGround = 8186,
    kRegionLowGround = 8187, // also walkable tiles of any other elevation combination
    kRegionUnwalkable = 8189,
    kRegionNone = 8191, // a record that lost its tiles; also "no region" in lists
};

// Group of the edge region, different from every counted group.
constexpr uint16_t kEdgeRegionGroup = 0x4000;

// A tile whose mini-tiles belong to two regions.
struct TSPLITTILE {
    uint16_t mask = 0;        // bit (row * 4 + column) set: the mini-tile is in setRegion
    uint16_t clearRegion = 0; // region of the mini-tiles whose bit is 0
    uint16_t setRegion = 0;   // region of the mini-tiles whose bit is 1
};

struct TREGION {
    uint16_t kind = 0;
    uint16_t group = 0;
    uint16_t tileCount = 0; // whole tiles only, split tiles are not counted
    uint8_t walkableNeighbourCount = 0;
    uint8_t neighbourCount = 0;
    uintptr_t searchLink = 0; // scratch of the path searches, zero between searches
    // Where the neighbour list lies: -1 in inlineNeighbours, else the index of
    // its first id in the neighbour pool (the saved form of the list pointer).
    int32_t neighbourPoolIndex = 0;
    int32_t centerX = 0; // 1/256 pixel
    int32_t centerY = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0; // pixels, right and bottom exclusive
    uint8_t obstacleGroupCount = 0;
    uint8_t edgeNeighbourCount = 0; // 1 when the edge region ends the list
    std::array<uint8_t, 10> reserved{};
    std::array<uint16_t, kInlineNeighbours> inlineNeighbours{};
};

// Neighbour lists: walkable neighbours first (walkableNeighbourCount of them),
// then the unwalkable ones other than the edge region, then the edge region.
struct TPATHDATA {
    uint16_t regionCount = 0;
    uint16_t reserved = 0;
    uint32_t neighbourPoolUsed = 0;                                    // u16 entries of the pool in use
    uint32_t splitTileCount = 0;                                       // split-tile records in use
    std::array<uint16_t, kRegionMapSide * kRegionMapSide> regionMap{}; // [tileY * 256 + tileX]
    std::array<TSPLITTILE, kMaxSplitTiles> splitTiles{};
    std::array<TREGION, kMaxRegions> regions{};
    std::array<uint16_t, kNeighbourPoolSize> neighbourPool{};
    TCONTOURS* contours = nullptr;
};

// The map's block; null while no map is loaded.
extern TPATHDATA* PathingData;
// Counts the changes of PathingData (made, loaded or freed), so that what was
// worked out from one map's regions is not taken for another's.
extern uint32_t PathingDataGeneration;

// Region of the pixel (y first), resolving split tiles per mini-tile.
uint16_t RegionAt(int32_t y, int32_t x);
// Region of the tile under the pixel; the clear region for a split tile.
uint16_t RegionAtCoarse(int32_t y, int32_t x);
// Region of a unit standing at its sprite's position.
inline uint16_t UnitRegion(int32_t spriteX, int32_t spriteY) {
    return RegionAt(spriteY, spriteX);
}
// Region centre in whole pixels.
void RegionCenter(uint16_t id, int32_t& x, int32_t& y);
struct TPOINT16 {
    int16_t x = 0;
    int16_t y = 0;
};
void RegionCenterPoint(uint16_t id, TPOINT16& point);
// First id of the region's neighbour list (neighbourCount entries).
const uint16_t* RegionNeighbourList(uint16_t id);
// Stores the neighbour list and returns how many of its first entries are
// walkable regions.
uint32_t GetRegionNeighbours(uint16_t id, const uint16_t*& list);
// 1 when the regions under the two points share a group, else 0.
uint32_t SameRegionGroupAsPoint(int32_t unitX, int32_t unitY, int32_t x, int32_t y);
uint32_t SameRegionGroup(int32_t unitAX, int32_t unitAY, int32_t unitBX, int32_t unitBY);

// Allocates a zeroed block (tagged with the builder's source) and returns it.
TPATHDATA* AllocPathingData();
// Frees the contours and the block and clears PathingData; nothing when null.
void FreePathingData();
// Frees the contours and clears PathingData but keeps the block, which it
// returns (null when there is none) for the caller to free or load into again.
TPATHDATA* DetachPathingData();
