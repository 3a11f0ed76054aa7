// Creep round a new building.
#include "orders/CreepSpread.h"

#include "kavel/core/KHooks.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "state/Terrain.h"

namespace {

CreepSpreadHooks gHooks;

constexpr uint32_t kTypeSpreadsFar = 0x80000000u;
// Either bit alone is enough to refuse creep.
constexpr uint32_t kTileRefusesCreep = kTilePartlyWalkable | kTileBottomEdge;

bool InsideMap(int32_t column, int32_t row) {
    // Compared unsigned: a negative row or column is outside, as one past the edge is.
    return uint32_t(column) < MapTileWidth && uint32_t(row) < MapTileHeight;
}

// The tile must be inside the map, since nothing is checked here. Tiles lie row by row: on a map
// 128 wide, column 5 of row 2 is entry 261.
uint32_t& FlagsAt(int32_t column, int32_t row) {
    return TileFlags[uint32_t(row) * MapTileWidth + uint32_t(column)];
}

bool TakesCreep(int32_t column, int32_t row) {
    const uint32_t flags = FlagsAt(column, row);
    if (flags & (kTileRefusesCreep | kTileOccupied))
        return false;
    // The tile below decides too. On the last row there is none, and the InsideMap test keeps
    // FlagsAt from reading past the map.
    return !(InsideMap(column, row + 1) && (FlagsAt(column, row + 1) & kTileBottomEdge));
}

bool IsCorner(int32_t column, int32_t row, int32_t tileX, int32_t tileY, int32_t columns, int32_t rows) {
    const bool edgeColumn = column == tileX || column == tileX + columns - 1;
    const bool edgeRow = row == tileY || row == tileY + rows - 1;
    // Both must hold: in a 4 by 3 area at (0, 0) that leaves (0, 0), (3, 0), (0, 2) and (3, 2).
    return edgeColumn && edgeRow;
}

// Sets or clears the occupied bit over the footprint tiles inside the map.
void MarkFootprint(int32_t tileX, int32_t tileY, int32_t columns, int32_t rows, bool occupied) {
    for (int32_t row = tileY; row < tileY + rows; ++row)
        for (int32_t column = tileX; column < tileX + columns; ++column) {
            if (!InsideMap(column, row))
                continue;
            if (occupied)
                FlagsAt(column, row) |= kTileOccupied;
            else
                FlagsAt(column, row) &= ~kTileOccupied;
        }
}

} // namespace

CreepSpreadHooks SetCreepSpreadHooks(const CreepSpreadHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

uint32_t SpreadCreepOverTiles(int32_t tileX, int32_t tileY, int32_t columns, int32_t rows, bool trimCorners) {
    uint32_t changed = 0;
    for (int32_t row = tileY; row < tileY + rows; ++row) {
        for (int32_t column = tileX; column < tileX + columns; ++column) {
            // This test comes before TakesCreep, which indexes the flags unchecked.
            if (!InsideMap(column, row))
                continue;
            if (trimCorners && IsCorner(column, row, tileX, tileY, columns, rows))
                continue;
            if (!TakesCreep(column, row))
                continue;
            if (gHooks.addCreep && gHooks.addCreep(column, row))
                ++changed;
        }
    }
    return changed;
}

void SpreadCreepAroundBuilding(uint16_t type, int32_t x, int32_t y) {
    if (type >= kUnitTypeCount)
        return;
    const uint32_t flags = UnitTypeFlags[type];
    const auto spreadsCreep = Services().spreadsCreep;
    const bool spreads = spreadsCreep && spreadsCreep(type, 1);
    if (!spreads && (flags & kTypeCreepUnderFootprint))
        return;
    const int32_t w = UnitTypePlacementBox[2 * type];
    const int32_t h = UnitTypePlacementBox[2 * type + 1];
    // For example, a 128 by 96 box centred on (320, 240) covers 4 columns and 3 rows from tile (8,
    // 6). With e at 1 the area grows to 8 by 5 from tile (6, 5), and without its corners 36 tiles
    // are tried.
    const int32_t columns = w / 32, rows = h / 32;
    const int32_t tileX = (x - w / 2) / 32, tileY = (y - h / 2) / 32;
    const int32_t e = (flags & kTypeSpreadsFar) ? 1 : 0;
    // TakesCreep refuses occupied tiles, so the building's own footprint is freed while creep is
    // laid and marked again afterwards. Without this the ground under the building would be
    // skipped.
    MarkFootprint(tileX, tileY, columns, rows, false);
    SpreadCreepOverTiles(tileX - 2 * e, tileY - e, columns + 4 * e, rows + 2 * e, e != 0);
    MarkFootprint(tileX, tileY, columns, rows, true);
}
