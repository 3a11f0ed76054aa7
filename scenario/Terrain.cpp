// The map's terrain arrays and their size.
#include "scenario/Terrain.h"

#include <cassert>

// Holds the terrain arrays of the map and the tables of its tileset as shared globals, and turns
// tile coordinates and tile ids into indices. SetMapSize has to run before MapTileIndex and
// IsInsideMap, because both read the size it stores.
uint16_t MapTileWidth = 0;
uint16_t MapTileHeight = 0;
uint32_t MapPixelWidth = 0;
uint32_t MapPixelHeight = 0;

std::array<uint16_t, kMaxMapTiles> MapTiles{};
std::array<uint16_t, kMaxMapTiles> MegaTileMap{};
std::array<uint32_t, kMaxMapTiles> TileFlags{};

std::vector<TMINITILEFLAGS> MiniTileFlags;
std::vector<uint32_t> MegaTileFlags;
std::vector<TTILEGROUP> TileGroups;
uint16_t TilesetIndex = 0;
std::vector<TMEGATILE> MegaTiles;
std::vector<uint8_t> MiniTileImages;
std::vector<uint16_t> CreepOriginalTileMap;

bool SetMapSize(uint32_t tileWidth, uint32_t tileHeight) {
    if (tileWidth == 0 || tileHeight == 0 || tileWidth > kMaxMapTileSide || tileHeight > kMaxMapTileSide) {
        return false;
    }
    MapTileWidth = static_cast<uint16_t>(tileWidth);
    MapTileHeight = static_cast<uint16_t>(tileHeight);
    MapPixelWidth = tileWidth * kTilePixels;
    MapPixelHeight = tileHeight * kTilePixels;
    // The whole arrays are cleared, not just the used part: the width is also the row stride, so
    // old entries would turn up at other tiles.
    MapTiles.fill(0);
    MegaTileMap.fill(0);
    TileFlags.fill(0);
    return true;
}

uint32_t MapTileIndex(uint32_t column, uint32_t row) {
    assert(column < MapTileWidth && row < MapTileHeight);
    return row * MapTileWidth + column;
}

bool IsInsideMap(int32_t column, int32_t row) {
    return column >= 0 && row >= 0 && column < MapTileWidth && row < MapTileHeight;
}

// Bit 15 of the id is masked off. Id 0x8025 gives group 2 and place 5, so word 15 of that group.
uint16_t MegaTileOfTile(uint16_t tileId) {
    const uint32_t group = (tileId >> 4) & 0x7FF;
    if (group >= TileGroups.size())
        return 0;
    return TileGroups[group].words[kTileGroupFirstMegaTileWord + (tileId & 15)];
}

uint16_t TileUnderCreep(uint32_t tileIndex) {
    assert(tileIndex < kMaxMapTiles);
    // The size test comes first because the vector can be shorter than the map arrays.
    if (tileIndex < CreepOriginalTileMap.size() && CreepOriginalTileMap[tileIndex] != 0)
        return CreepOriginalTileMap[tileIndex];
    return MapTiles[tileIndex];
}
