// Puts a map made by the map builder into the terrain arrays, as the scenario
// and tileset loaders would. Header-only: the tools library itself does not
// depend on the game's folders, only the tests and programs that use this.
#pragma once
#include "scenario/Terrain.h"
#include "tools/MapBuilder.h"

#include <algorithm>

// Returns false when the map's size is not one the terrain arrays take.
inline bool InstallBuiltMap(const BuiltMap& map) {
    if (!SetMapSize(map.width, map.height)) {
        return false;
    }
    // Tile ids through tile groups of our own: megatile m is place m % 16 of
    // group 2 + m / 16, so the terrain read from the ids matches the displayed
    // megatiles. Groups 0 and 1 (the creep group) stay empty.
    constexpr uint32_t kFirstBuiltGroup = 2;
    uint32_t megaTiles = 0;
    for (uint32_t i = 0; i < map.width * map.height; ++i) {
        TileFlags[i] = map.tileFlags[i];
        MegaTileMap[i] = map.megaTiles[i];
        MapTiles[i] = uint16_t((kFirstBuiltGroup << 4) + map.megaTiles[i]);
        megaTiles = std::max<uint32_t>(megaTiles, map.megaTiles[i] + 1u);
    }
    TileGroups.assign(kFirstBuiltGroup + (megaTiles + 15) / 16, TTILEGROUP{});
    for (uint32_t m = 0; m < megaTiles; ++m)
        TileGroups[kFirstBuiltGroup + m / 16].words[kTileGroupFirstMegaTileWord + m % 16] = uint16_t(m);
    CreepOriginalTileMap.assign(size_t(map.width) * map.height, 0);
    MiniTileFlags.clear();
    for (const auto& minis : map.miniTileFlags) {
        TMINITILEFLAGS flags;
        flags.flags = minis;
        MiniTileFlags.push_back(flags);
    }
    return true;
}
