// The synthetic install's tileset: a handful of tile groups drawn by the tool
// (black void, creep, ground, high ground, water, a middle-ground cliff and
// rough ground), textured in each tileset's own ramps,
// with flags that agree with the pictures, the tileset's palette, creep edge
// frames, darkness and light pictures, and the star field file. Every one of
// the eight tileset names gets the same files.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "tools/Datakit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Tile groups of the kit tileset; a tile id is group * 16 + place.
enum : uint16_t {
    kKitGroupVoid = 0,  // place 0..15: the black megatile 0, unwalkable
    kKitGroupCreep = 1, // places 0..12: creep variants, walkable low ground
    kKitGroupGround = 2,
    kKitGroupHigh = 3,
    kKitGroupWater = 4, // group flag 0x80: no building, no creep
    kKitGroupCliff = 5, // half walkable middle ground: the plateau's rim and the rock face below it;
                        // places 0..3 face south, east, west and north
    kKitGroupRough = 6, // stony low ground, walkable
    kKitGroupCount = 7,
};
constexpr uint16_t kKitVariants = 4;       // places 0..3 of groups 2..5
constexpr uint16_t kKitCreepVariants = 13; // places 0..12 of group 1
constexpr uint16_t kKitMegaTileCount = 34;
constexpr uint16_t kKitMiniTileImageCount = 29; // 4 a group, then the cliffs' side views
constexpr uint16_t kKitCreepEdgeFrames = 127;
constexpr uint16_t KitTile(uint16_t group, uint16_t place) {
    return uint16_t(group * 16 + place);
}

// The eight tileset names, by tileset index.
extern const char* const kKitTilesetNames[8];

// The tileset's files for tileset index `tileset` (0..7): the six files of
// "Tileset\\<name>" and the pictures of "Tileset\\<name>\\".
std::vector<DatakitFile> DatakitTilesetFiles(uint32_t tileset);
// The palette of the first tileset (the ".wpe" colours); each tileset has
// its own terrain ramps over the shared unit and player colours.
std::vector<PALETTEENTRY> DatakitTilesetPalette(uint32_t tileset = 0);
// "parallax\\star.spk": five groups of small stars.
std::vector<uint8_t> DatakitStarFile();
// Tile ids for a map picture of the map builder, one character a tile: '.'
// and 'v' ground, 'h' and 'H' high ground, '#' water, 'm' and 'M' cliff,
// 'c' creep, 'r' rough ground, ' ' void. The variant follows the tile's
// position; a cliff's faces away from the high ground beside it.
std::vector<uint16_t> DatakitTilesFromPicture(const std::vector<std::string>& rows);

} // namespace tools
