// Whether a building (or any unit placed on the tile grid) may stand at a
// tile position: a placement code for the box, and the code of every tile
// of the last check in PlacementGrid, from which the placement box colours
// its tiles. Also the two writers of TileFlags bit boxes and small tile
// queries other modules use.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"

#include <array>
#include <cstdint>

enum : uint8_t {
    kPlacementOk = 0,
    kPlacementCloakedInWay = 1,
    kPlacementNearResources = 2,
    kPlacementOutsideMap = 3,
    kPlacementBlocked = 4,
    kPlacementNeedsCreep = 5,
    kPlacementNeedsPower = 6,
    kPlacementUnreachable = 7,
    kPlacementNotOnGeyser = 8,
    kPlacementNotSeen = 9,
    kPlacementUnexplored = 10,
};

// Two slots of 8 rows of 6 tiles: the largest box that may be checked.
constexpr uint32_t kPlacementGridColumns = kLargestPlacementColumns;
constexpr uint32_t kPlacementGridRows = kLargestPlacementRows;
constexpr uint32_t kPlacementSlotBytes = kPlacementGridColumns * kPlacementGridRows;
extern std::array<uint8_t, 2 * kPlacementSlotBytes> PlacementGrid;
// The code of a tile of the box (row, column) in a slot.
uint8_t PlacementCodeAt(uint32_t slot, uint32_t row, uint32_t column);

// Whether a placement box (pixels) fits the grid; the type tables refuse
// types whose box does not.
bool PlacementBoxFitsGrid(uint32_t width, uint32_t height);

// Whether the player's power covers the point for the type. Until power
// fields exist the stand-in answers yes.
using PowerTest = bool (*)(uint8_t player, int32_t x, int32_t y, uint16_t type);
bool PositionPoweredStandIn(uint8_t player, int32_t x, int32_t y, uint16_t type);
// Installs the power test; returns the previous one (null: the stand-in).
PowerTest SetPlacementPowerTest(PowerTest test);
bool IsPositionPowered(uint8_t player, int32_t x, int32_t y, uint16_t type);

// Bit boxes of TileFlags: rows x columns tiles from (tileX, tileY), which
// the caller keeps inside the map (asserted).
void ClearTileFlags(uint32_t mask, int32_t rows, int32_t columns, int32_t tileX, int32_t tileY);
void SetTileFlags(int32_t rows, int32_t columns, uint32_t mask, int32_t tileX, int32_t tileY);
// The tile under a pixel inside the map (asserted) has a bit of anyOf and
// none of noneOf.
bool TileHasFlags(MapPoint pixel, uint32_t anyOf, uint32_t noneOf);
bool TileHasCreep(MapPoint pixel);
bool HasResourceQueue(const CUnit* unit);
// Every tile round the unit's box (corners aside) is a building's footprint.
bool IsEnclosedByOccupiedTiles(const CUnit* unit);
// The first unit of the type whose finder box holds the pixel and whose
// sprite stands in the pixel's tile.
CUnit* FindUnitOfTypeInTile(MapPoint pixel, uint16_t type);

// While one lives, each tile of the area (in tiles) has its test for
// resources near a depot asked of the unit finder once, and its tiles that
// no resource comes near and no unit that could block the builder touches
// are answered without asking it: for a run of checks for one builder over
// many overlapping boxes in which nothing moves (the computer player's spot
// search). Tiles outside the area and other builders are asked as usual.
class PlacementTileMemo {
  public:
    PlacementTileMemo(const CUnit* builder, int32_t tileX, int32_t tileY, int32_t columns, int32_t rows);
    ~PlacementTileMemo();
    PlacementTileMemo(const PlacementTileMemo&) = delete;
    PlacementTileMemo& operator=(const PlacementTileMemo&) = delete;
};

// An order's check (builder may be null); see the codes above.
uint8_t CheckPlacement(const CUnit* builder, uint8_t player, int32_t tileX, int32_t tileY, uint16_t type,
                       uint32_t gridSlot, bool playerView, bool cloakedBlock, bool checkHidden);
// CheckPlacement(...) == kPlacementOk without the player's view, for a run of
// many boxes: the grid is left as it was, the tiles are looked at until the
// first that fails and the units only when every tile passed.
bool PlacementAllowed(const CUnit* builder, uint8_t player, int32_t tileX, int32_t tileY, uint16_t type,
                      bool cloakedBlock, bool checkHidden);
// The placement box that follows the mouse.
uint8_t CheckPlacementForBox(uint16_t type, int32_t tileX, const CUnit* builder, uint8_t player,
                             int32_t tileY);
// Units made without a builder (match start, triggers).
uint8_t CheckCreatePlacement(int32_t tileX, uint8_t player, int32_t tileY, uint16_t type, uint32_t gridSlot);
// Makes CheckCreatePlacement the placement test of units created without a
// builder (triggers): a building goes only where the codes allow (match start).
void InstallCreatePlacementCheck();
