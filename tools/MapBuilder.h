// Maps for tests drawn as text: a picture of walkable, unwalkable and high
// ground turned into the per-tile flags, the megatile of each tile and the
// tileset's mini-tile flags, as the scenario and tileset loaders leave them.
//
// Characters (one per tile, or one per mini-tile):
//   '.' walkable low ground      '#' unwalkable low ground
//   'm' walkable middle ground   'M' unwalkable middle ground
//   'h' walkable high ground     'H' unwalkable high ground
//   'v' walkable low ground that blocks view
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BuiltMap {
    uint32_t width = 0;                                  // tiles
    uint32_t height = 0;                                 // tiles
    std::vector<uint32_t> tileFlags;                     // per tile, row-major
    std::vector<uint16_t> megaTiles;                     // per tile: the megatile index
    std::vector<std::array<uint16_t, 16>> miniTileFlags; // per megatile, row by row
};

// Map-builder bits, the values the map formats give them.
constexpr uint32_t kBuiltTileWalkable = 0x00010000; // 13 or more of the 16 mini-tiles walkable
constexpr uint32_t kBuiltTileNotAllWalkable = 0x00040000;
constexpr uint32_t kBuiltTileCreep = 0x00400000;
constexpr uint32_t kBuiltTileNoBuildings = 0x00800000;
constexpr uint32_t kBuiltTileBlocksView = 0x01000000;
constexpr uint32_t kBuiltTileMiddleGround = 0x02000000;
constexpr uint32_t kBuiltTileHighGround = 0x04000000;
constexpr uint32_t kBuiltTileMixed = 0x20000000; // 1 to 15 mini-tiles walkable
constexpr uint16_t kBuiltMiniWalkable = 0x1;
constexpr uint16_t kBuiltMiniMiddle = 0x2;
constexpr uint16_t kBuiltMiniHigh = 0x4;
constexpr uint16_t kBuiltMiniBlocksView = 0x8;

// One character per tile; every row as long as the first. With
// bottomRowsAsLoaded, the last two rows are made as the scenario loader
// leaves them (the last row unwalkable, no buildings on it and on the first
// and last five tiles of the two rows).
BuiltMap BuildMapFromTiles(const std::vector<std::string>& rows, bool bottomRowsAsLoaded = true);
// One character per mini-tile: 4 x 4 characters per tile.
BuiltMap BuildMapFromMiniTiles(const std::vector<std::string>& rows, bool bottomRowsAsLoaded = true);
// A deterministic picture of open ground with blobs of walls, plateaus and
// middle ground of many sizes, one character per tile.
std::vector<std::string> VariedMapPicture(uint32_t width, uint32_t height, uint32_t seed);
// A width x height map of one character everywhere.
std::vector<std::string> FilledPicture(uint32_t width, uint32_t height, char c);
// A maze of one-tile walls and three-tile corridors: walls every fourth
// column, each with one gap of three tiles, the gaps alternating between the
// top and the bottom so that a walker crossing the map winds between them.
std::vector<std::string> MazePicture(uint32_t width, uint32_t height);
// Open ground with a walled pocket: a square of wall tiles of the given
// outer side whose top-left tile is (x, y), closed on every side.
std::vector<std::string> PocketPicture(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                       uint32_t side);
