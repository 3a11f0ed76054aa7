// Puts a map made by the map builder into the terrain arrays, as the scenario
// and tileset loaders would. Header-only: the tools library itself does not
// depend on the game's folders, only the tests and programs that use this.
#pragma once
#include "state/Terrain.h"
#include "tools/MapBuilder.h"

// Returns false when the map's size is not one the terrain arrays take.
inline bool InstallBuiltMap(const BuiltMap& map) {
    if (!SetMapSize(map.width, map.height)) {
        return false;
    }
    for (uint32_t i = 0; i < map.width * map.height; ++i) {
        TileFlags[i] = map.tileFlags[i];
        MegaTileMap[i] = map.megaTiles[i];
    }
    MiniTileFlags.clear();
    for (const auto& minis : map.miniTileFlags) {
        TMINITILEFLAGS flags;
        flags.flags = minis;
        MiniTileFlags.push_back(flags);
    }
    return true;
}
