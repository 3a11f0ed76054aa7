// Creep laid round a new building of the race whose buildings spread it:
// every tile of the building's area (wider by two columns and one row on
// each side for the types that spread far, their corners trimmed) that may
// take creep gets it at once, through the creep layer the match installs.
#pragma once
#include <cstdint>

// The creep layer as the spreading reaches it. Unset: nothing is laid.
struct CreepSpreadHooks {
    // Lays creep on the tile; true when the layer reports the tile changed
    // (it redraws it), else it brings the tile's edges up to date.
    bool (*addCreep)(int32_t tileX, int32_t tileY) = nullptr;
};
CreepSpreadHooks SetCreepSpreadHooks(const CreepSpreadHooks& hooks);

// Lays the creep of a building of `type` standing at (x, y).
void SpreadCreepAroundBuilding(uint16_t type, int32_t x, int32_t y);
// Lays creep over the tiles of the area that may take it: no partly
// walkable tile, none that takes no buildings or stands above one that
// takes none, none a building stands on; with trimCorners the area's four
// corners are left out. Rows and columns outside the map are skipped.
// Answers how many tiles changed.
uint32_t SpreadCreepOverTiles(int32_t tileX, int32_t tileY, int32_t columns, int32_t rows, bool trimCorners);
