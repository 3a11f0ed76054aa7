// The map's terrain arrays: the tile ids and displayed megatiles of the map,
// the per-tile flags word every subsystem of a match reads, and the tables of
// the current tileset (mini-tile flags, tile groups, megatiles). The scenario
// reader fills the map arrays, the tileset loader the tables, the pathing
// block and vision read and update them.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kMaxMapTileSide = 256;
constexpr uint32_t kMaxMapTiles = kMaxMapTileSide * kMaxMapTileSide;
constexpr uint32_t kTilePixels = 32;    // a map tile is 32 x 32 pixels
constexpr uint32_t kMiniTilePixels = 8; // 4 x 4 mini-tiles of 8 x 8 pixels
constexpr uint32_t kMiniTilesPerTile = 16;

// Bits of `TileFlags`, one 32-bit word per map tile.
enum : uint32_t {
    kTileHiddenMask = 0x000000FF,     // bit p: not visible to player p
    kTileUnexploredMask = 0x0000FF00, // bit 8 + p: not explored by player p
    kTileWalkable = 0x00010000,       // all 16 mini-tiles walkable
    kTileUnwalkable = 0x00040000,     // not all mini-tiles walkable
    kTileIdBit15 = 0x00400000,
    kTileBottomEdge = 0x00800000,
    kTileHasFlag8 = 0x01000000, // some mini-tile has mini-tile flag 0x8
    kTileMiddleGround = 0x02000000,
    kTileHighGround = 0x04000000,
    kTileOccupied = 0x08000000, // a building stands on it
    kTileCreepReceding = 0x10000000,
    kTilePartlyWalkable = 0x20000000, // 1 to 15 mini-tiles walkable
    kTileCreep = 0x40000000,
};

// Mini-tile flags of the tileset's ".vf4" file.
enum : uint16_t {
    kMiniTileWalkable = 0x1,
    kMiniTileMiddleGround = 0x2,
    kMiniTileHighGround = 0x4,
    kMiniTileFlag8 = 0x8,
};

// One megatile's 4 x 4 mini-tile flags, row by row.
struct TMINITILEFLAGS {
    std::array<uint16_t, kMiniTilesPerTile> flags{};
};

// Map size in tiles and pixels (at most 256 x 256 tiles).
extern uint16_t MapTileWidth;
extern uint16_t MapTileHeight;
extern uint32_t MapPixelWidth;
extern uint32_t MapPixelHeight;

// Map arrays, index = row * MapTileWidth + column.
extern std::array<uint16_t, kMaxMapTiles> MapTiles;    // tile id per tile
extern std::array<uint16_t, kMaxMapTiles> MegaTileMap; // displayed megatile per tile
extern std::array<uint32_t, kMaxMapTiles> TileFlags;

// One tile group of the tileset's ".cv5" file (52 bytes): word 1 is the
// group's flags word, words 10..25 the megatiles of places 0..15.
constexpr uint32_t kTileGroupWords = 26;
constexpr uint32_t kTileGroupFlagsWord = 1;
constexpr uint32_t kTileGroupFirstMegaTileWord = 10;
struct TTILEGROUP {
    std::array<uint16_t, kTileGroupWords> words{};
};

// Tables of the loaded tileset (empty until a tileset is loaded).
extern std::vector<TMINITILEFLAGS> MiniTileFlags; // per megatile
extern std::vector<uint32_t> MegaTileFlags;       // per megatile, the TileFlags bits it gives
extern std::vector<TTILEGROUP> TileGroups;        // per tile group
// The map's tileset, 0..7 (5 to 7 need the expansion).
extern uint16_t TilesetIndex;

// The tileset's pictures: per megatile 16 mini-tile references in rows of 4
// (bit 0 mirrored left to right, reference / 2 the image), and the 8 x 8
// mini-tile images of 64 palette indices each. Every reference was checked
// against the image count when the tileset was loaded.
constexpr uint32_t kMiniTileImageBytes = 64;
struct TMEGATILE {
    std::array<uint16_t, kMiniTilesPerTile> refs{};
};
extern std::vector<TMEGATILE> MegaTiles;
extern std::vector<uint8_t> MiniTileImages;

// Tile group 1 holds the creep tiles (a tile id 16 + i).
constexpr uint32_t kCreepTileGroup = 1;
// The creep layer's covered-tile map, a tile each (index as the map arrays):
// the tile id that creep covered, 0 where the tile is not creep made by the
// layer. Sized by the layer for each map.
extern std::vector<uint16_t> CreepOriginalTileMap;
// The tile id under any creep the layer made: the covered tile where there is
// one, else the tile of MapTiles. What the ground of a tile is, the same on
// every machine.
uint16_t TileUnderCreep(uint32_t tileIndex);
// The megatile of a tile id (word 10 + place of its group), or 0 for a group
// past the tileset's table.
uint16_t MegaTileOfTile(uint16_t tileId);

// Sets the map size and clears the map arrays. Returns false for a size of 0
// or over 256 in either direction.
bool SetMapSize(uint32_t tileWidth, uint32_t tileHeight);
// Index of a tile in the map arrays; the tile must lie inside the map.
uint32_t MapTileIndex(uint32_t column, uint32_t row);
// True when the tile lies inside the map.
bool IsInsideMap(int32_t column, int32_t row);
