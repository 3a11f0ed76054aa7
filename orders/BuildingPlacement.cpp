// Building placement checks.
#include "orders/BuildingPlacement.h"

#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <optional>
#include <vector>

std::array<uint8_t, 2 * kPlacementSlotBytes> PlacementGrid{};

namespace {

constexpr int32_t kTile = 32;
// TileFlags bits as the placement rules read them.
constexpr uint32_t kGroundCreep = 0x400000;
constexpr uint32_t kNoBuildings = 0x800000;
constexpr uint32_t kFootprint = 0x8000000;
constexpr uint32_t kPartlyWalkable = 0x20000000;
constexpr uint32_t kShownCreep = 0x40000000;
constexpr uint32_t kSpecialGround = 0x80000000;
// Unit type flags and status bits read here.
constexpr uint32_t kMoversDoNotBlock = 0x2;
constexpr uint32_t kNeedsPower = 0x80000;
constexpr uint32_t kUnitMoving = 0x20000;
constexpr uint32_t kUnitCloakedBits = 0x100 | 0x200;
constexpr uint16_t kHarvesterBuilder = 134;
constexpr uint16_t kGeyser = 188;

PowerTest gPowerTest = nullptr;

struct Area {
    int32_t tileX, tileY, columns, rows;
};

Area AreaOf(uint16_t type, int32_t tileX, int32_t tileY) {
    return {tileX, tileY, UnitTypePlacementBox[2 * type] / kTile, UnitTypePlacementBox[2 * type + 1] / kTile};
}

uint32_t Flags(int32_t tx, int32_t ty) {
    KAVEL_ASSERT(tx >= 0 && ty >= 0 && tx < MapTileWidth && ty < MapTileHeight);
    return TileFlags[MapTileIndex(uint32_t(tx), uint32_t(ty))];
}

bool IsHuman(uint8_t player) {
    return player < kPlayerSlotCount && PlayerSlots[player].type == kSlotHuman;
}
bool Explored(uint32_t flags, uint8_t player) {
    return player >= 8 || !(flags & (1u << (8 + player)));
}
bool Seen(uint32_t flags, uint8_t player) {
    return player >= 8 || !(flags & (1u << player));
}

uint8_t& GridAt(uint32_t slot, int32_t row, int32_t column) {
    KAVEL_ASSERT(uint32_t(row) < kPlacementGridRows && uint32_t(column) < kPlacementGridColumns);
    return PlacementGrid[slot * kPlacementSlotBytes + uint32_t(row) * kPlacementGridColumns +
                         uint32_t(column)];
}

void FillSlot(uint32_t slot, uint8_t code) {
    std::fill_n(PlacementGrid.begin() + slot * kPlacementSlotBytes, kPlacementSlotBytes, code);
}

// Visits every tile of the area, row by row, with its row and column.
template <typename Visit>
void ForEachTile(const Area& a, Visit visit) {
    for (int32_t r = 0; r < a.rows; ++r) {
        for (int32_t k = 0; k < a.columns; ++k)
            visit(r, k, a.tileX + k, a.tileY + r);
    }
}

// Writes the code of every tile of the area into the slot; the largest.
template <typename CodeOf>
uint8_t WriteTileCodes(const Area& a, uint32_t slot, CodeOf codeOf) {
    uint8_t result = 0;
    ForEachTile(a, [&](int32_t r, int32_t k, int32_t tx, int32_t ty) {
        const uint8_t code = codeOf(tx, ty, Flags(tx, ty));
        GridAt(slot, r, k) = code;
        result = std::max(result, code);
    });
    return result;
}

bool OutsideMap(const Area& a) {
    return int16_t(a.tileX) < 0 || int16_t(a.tileY) < 0 || a.tileX + a.columns > MapTileWidth ||
           a.tileY + a.rows > MapTileHeight;
}

bool SpecialGroundType(uint16_t type, uint32_t flags) {
    return type >= 194 && type <= 199 && (flags & kSpecialGround);
}

bool SpriteShown(const CUnit* unit) {
    return unit->sprite && !(SpriteFlags(unit->sprite) & kSpriteHidden);
}

// A unit whose finder box strictly overlaps the tile.
bool OverlapsTile(const CUnit* unit, int32_t tx, int32_t ty) {
    const FinderBox b = FinderBoxOf(unit);
    return b.left < tx * kTile + kTile - 1 && b.right > tx * kTile && b.top < ty * kTile + kTile - 1 &&
           b.bottom > ty * kTile;
}

// The answers of ResourceContainerNear by tile while a PlacementTileMemo
// lives (0 not asked yet, 1 no, 2 yes); empty otherwise.
std::vector<uint8_t> gResourceNearMemo;
bool gMemoActive = false;

bool AskResourceContainerNear(int32_t tx, int32_t ty) {
    const TRECT16 rect{int16_t(tx * kTile - 96), int16_t(ty * kTile - 96), int16_t(tx * kTile + 128),
                       int16_t(ty * kTile + 128)};
    const FinderList list(FindUnitsInRectByEdges(rect));
    for (const CUnit* u : list) {
        if (UnitTypeFlags[u->unitType] & kTypeResourceContainer)
            return true;
    }
    return false;
}

bool ResourceContainerNear(int32_t tx, int32_t ty) {
    if (!gMemoActive)
        return AskResourceContainerNear(tx, ty);
    uint8_t& known = gResourceNearMemo[MapTileIndex(uint32_t(tx), uint32_t(ty))];
    if (known == 0)
        known = AskResourceContainerNear(tx, ty) ? 2 : 1;
    return known == 2;
}

// Remembered images of resources under the fog are not kept yet: with the
// player's view only the units on the map count.
bool NearResourceContainer(bool /*playerView*/, int32_t tx, int32_t ty) {
    return ResourceContainerNear(tx, ty);
}

// Whether every tile of the area has the code kPlacementOk; stops at the
// first that has not.
template <typename CodeOf>
bool AllTilesOk(const Area& a, CodeOf codeOf) {
    for (int32_t r = 0; r < a.rows; ++r)
        for (int32_t k = 0; k < a.columns; ++k) {
            const int32_t tx = a.tileX + k, ty = a.tileY + r;
            if (codeOf(tx, ty, Flags(tx, ty)) != kPlacementOk)
                return false;
        }
    return true;
}

// The code of one tile for a building of the type (CheckBuildTiles).
auto BuildTileRule(uint16_t type, uint8_t player, bool playerView) {
    const bool human = IsHuman(player);
    uint32_t blocking = kGroundCreep | kNoBuildings | kPartlyWalkable;
    if (UnitTypeGroupFlags[type] & kGroupRace0)
        blocking = kNoBuildings | kPartlyWalkable;
    else if (playerView)
        blocking = kNoBuildings | kPartlyWalkable | kShownCreep;
    const bool depot = UnitTypeFlags[type] & kTypeResourceDepot;
    return [=](int32_t tx, int32_t ty, uint32_t f) {
        if (human && !Explored(f, player))
            return kPlacementUnexplored;
        if ((!playerView && human && !Seen(f, player)) || !(f & blocking) || SpecialGroundType(type, f))
            return depot && NearResourceContainer(playerView, tx, ty) ? kPlacementNearResources
                                                                      : kPlacementOk;
        return kPlacementBlocked;
    };
}

uint8_t CheckBuildTiles(uint16_t type, const Area& a, uint8_t player, uint32_t slot, bool playerView) {
    return WriteTileCodes(a, slot, BuildTileRule(type, player, playerView));
}

// Whether a tile needs creep it lacks or is unexplored (CheckCreepTiles);
// kPlacementOk when neither.
auto CreepTileRule(uint8_t player, bool playerView, bool checkHidden) {
    const bool human = IsHuman(player);
    const uint32_t creep = playerView ? kShownCreep : kGroundCreep;
    return [=](int32_t, int32_t, uint32_t f) {
        if ((playerView || checkHidden || Seen(f, player) || !human) && !(f & creep))
            return kPlacementNeedsCreep;
        return human && !Explored(f, player) ? kPlacementUnexplored : kPlacementOk;
    };
}

uint8_t CheckCreepTiles(uint8_t player, const Area& a, uint32_t slot, bool playerView, bool checkHidden) {
    const bool human = IsHuman(player);
    const auto codeOf = CreepTileRule(player, playerView, checkHidden);
    bool unexplored = false, noCreep = false;
    ForEachTile(a, [&](int32_t r, int32_t k, int32_t tx, int32_t ty) {
        const uint32_t f = Flags(tx, ty);
        const uint8_t code = codeOf(tx, ty, f);
        unexplored |= human && !Explored(f, player);
        noCreep |= code == kPlacementNeedsCreep;
        GridAt(slot, r, k) = code;
    });
    return unexplored ? kPlacementUnexplored : noCreep ? kPlacementNeedsCreep : kPlacementOk;
}

auto Type134BuilderTileRule(uint8_t player, bool playerView) {
    const bool human = IsHuman(player);
    const uint32_t creep = playerView ? kShownCreep : kGroundCreep;
    return [=](int32_t, int32_t, uint32_t f) {
        if (human && !Explored(f, player))
            return kPlacementUnexplored;
        if (playerView && human && !Seen(f, player))
            return kPlacementNotSeen;
        return (f & creep) ? kPlacementOk : kPlacementNeedsCreep;
    };
}

uint8_t CheckTilesForType134Builder(uint8_t player, const Area& a, uint32_t slot, bool playerView) {
    return WriteTileCodes(a, slot, Type134BuilderTileRule(player, playerView));
}

uint8_t CheckGeyserPlacement(int32_t tileX, int32_t tileY, uint8_t player, bool playerView) {
    const int32_t w = UnitTypePlacementBox[2 * kGeyser], h = UnitTypePlacementBox[2 * kGeyser + 1];
    const MapPoint m{tileX * kTile + w / 2, tileY * kTile + h / 2};
    if (IsHuman(player)) {
        const TileBox box{tileX, tileY, w / kTile, h / kTile};
        if (AnyTileUnexplored(box, player))
            return kPlacementUnexplored;
        // A geyser last seen under the fog is not remembered yet.
        if (AllTilesHidden(box, player))
            return playerView ? kPlacementNotOnGeyser : kPlacementOk;
    }
    return FindUnitOfTypeInTile(m, kGeyser) ? kPlacementOk : kPlacementNotOnGeyser;
}

uint8_t CheckCreateTiles(uint16_t type, const Area& a, uint32_t slot) {
    uint32_t blocking = kNoBuildings | kFootprint | kPartlyWalkable;
    if (!(UnitTypeGroupFlags[type] & kGroupRace0))
        blocking |= kGroundCreep;
    const bool depot = UnitTypeFlags[type] & kTypeResourceDepot;
    return WriteTileCodes(a, slot, [&](int32_t tx, int32_t ty, uint32_t f) {
        if (!(f & blocking) || SpecialGroundType(type, f))
            return depot && ResourceContainerNear(tx, ty) ? kPlacementNearResources : kPlacementOk;
        return kPlacementBlocked;
    });
}

struct UnitPass {
    const CUnit* builder;
    uint8_t player;
    bool moversBlock;
    bool cloakedBlock;
    bool checkHidden;
};

bool BuildersOwnFootprint(const UnitPass& p, int32_t tx, int32_t ty) {
    const CUnit* b = p.builder;
    return b && (b->statusFlags & kUnitGroundedBuilding) && b->unitType != kHarvesterBuilder &&
           SpriteShown(b) && OverlapsTile(b, tx, ty);
}

uint8_t FindTileBlocker(const UnitPass& p, CUnit** list, int32_t tx, int32_t ty) {
    const uint8_t owner = p.builder ? p.builder->owner : p.player;
    for (CUnit** it = list; it && *it; ++it) {
        const CUnit* u = *it;
        if (u == p.builder || (u->statusFlags & (kUnitGroundedBuilding | kUnitAirborne)))
            continue;
        if ((u->statusFlags & kUnitMoving) && !p.moversBlock)
            continue;
        if (u->unitType == 105 || u->unitType == 202 || !SpriteShown(u) || !OverlapsTile(u, tx, ty))
            continue;
        const bool undetected = (u->statusFlags & kUnitCloakedBits) && !(u->visibilityMask & (1u << owner));
        if (undetected && !p.cloakedBlock)
            continue;
        return undetected ? kPlacementCloakedInWay : kPlacementBlocked;
    }
    return kPlacementOk;
}

// The units a building of the type at the area would meet: those the
// finder lists round the centre of its box by the type's extents.
CUnit** FindUnitsInBuildingBox(uint16_t type, const Area& a) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    const int32_t cx = a.tileX * kTile + UnitTypePlacementBox[2 * type] / 2;
    const int32_t cy = a.tileY * kTile + UnitTypePlacementBox[2 * type + 1] / 2;
    const TRECT16 rect{int16_t(cx - e.left), int16_t(cy - e.up), int16_t(cx + e.right), int16_t(cy + e.down)};
    return FindUnitsInRect(rect);
}

// Whether the units pass looks at the tile: the player sees it (or the
// hidden tiles count, or the player is no human).
bool UnitsCountOnTile(const UnitPass& p, bool human, uint32_t f) {
    return Seen(f, p.player) || p.checkHidden || !human;
}

// The code of a tile the units pass looks at: a building's footprint other
// than the builder's own, else the first unit in the way.
uint8_t UnitCodeOfTile(const UnitPass& p, CUnit** list, int32_t tx, int32_t ty, uint32_t f) {
    if ((f & kFootprint) && !BuildersOwnFootprint(p, tx, ty))
        return kPlacementBlocked;
    return FindTileBlocker(p, list, tx, ty);
}

uint8_t CheckUnitsOnTiles(const UnitPass& p, uint16_t type, const Area& a, uint32_t slot) {
    const FinderList list(FindUnitsInBuildingBox(type, a));
    const bool human = IsHuman(p.player);
    uint8_t result = 0;
    ForEachTile(a, [&](int32_t r, int32_t k, int32_t tx, int32_t ty) {
        uint8_t& cell = GridAt(slot, r, k);
        const uint32_t f = Flags(tx, ty);
        if (cell != 0 || !UnitsCountOnTile(p, human, f))
            return;
        cell = UnitCodeOfTile(p, list.begin(), tx, ty, f);
        result = std::max(result, cell);
    });
    return result;
}

// CheckUnitsOnTiles == kPlacementOk for an area whose tiles all passed,
// without the grid; stops at the first tile in the way.
bool UnitsAllowArea(const UnitPass& p, uint16_t type, const Area& a) {
    const FinderList list(FindUnitsInBuildingBox(type, a));
    const bool human = IsHuman(p.player);
    for (int32_t r = 0; r < a.rows; ++r)
        for (int32_t k = 0; k < a.columns; ++k) {
            const int32_t tx = a.tileX + k, ty = a.tileY + r;
            const uint32_t f = Flags(tx, ty);
            if (UnitsCountOnTile(p, human, f) && UnitCodeOfTile(p, list.begin(), tx, ty, f) != kPlacementOk)
                return false;
        }
    return true;
}

} // namespace

PlacementTileMemo::PlacementTileMemo() {
    KAVEL_ASSERT(!gMemoActive);
    gResourceNearMemo.assign(size_t(MapTileWidth) * MapTileHeight, 0);
    gMemoActive = true;
}

PlacementTileMemo::~PlacementTileMemo() {
    gMemoActive = false;
    gResourceNearMemo.clear();
}

uint8_t PlacementCodeAt(uint32_t slot, uint32_t row, uint32_t column) {
    return GridAt(slot, int32_t(row), int32_t(column));
}

bool PlacementBoxFitsGrid(uint32_t width, uint32_t height) {
    return width / kTile <= kPlacementGridColumns && height / kTile <= kPlacementGridRows;
}

bool PositionPoweredStandIn(uint8_t /*player*/, int32_t /*x*/, int32_t /*y*/, uint16_t /*type*/) {
    return true;
}

PowerTest SetPlacementPowerTest(PowerTest test) {
    const PowerTest previous = gPowerTest;
    gPowerTest = test;
    return previous;
}

bool IsPositionPowered(uint8_t player, int32_t x, int32_t y, uint16_t type) {
    return (gPowerTest ? gPowerTest : PositionPoweredStandIn)(player, x, y, type);
}

void ClearTileFlags(uint32_t mask, int32_t rows, int32_t columns, int32_t tileX, int32_t tileY) {
    ForEachTile({tileX, tileY, columns, rows}, [&](int32_t, int32_t, int32_t tx, int32_t ty) {
        KAVEL_ASSERT(tx >= 0 && ty >= 0 && tx < MapTileWidth && ty < MapTileHeight);
        TileFlags[MapTileIndex(uint32_t(tx), uint32_t(ty))] &= ~mask;
    });
}

void SetTileFlags(int32_t rows, int32_t columns, uint32_t mask, int32_t tileX, int32_t tileY) {
    ForEachTile({tileX, tileY, columns, rows}, [&](int32_t, int32_t, int32_t tx, int32_t ty) {
        KAVEL_ASSERT(tx >= 0 && ty >= 0 && tx < MapTileWidth && ty < MapTileHeight);
        TileFlags[MapTileIndex(uint32_t(tx), uint32_t(ty))] |= mask;
    });
}

bool TileHasFlags(MapPoint pixel, uint32_t anyOf, uint32_t noneOf) {
    const uint32_t f = Flags(pixel.x / kTile, pixel.y / kTile);
    return (f & anyOf) && !(f & noneOf);
}

bool TileHasCreep(MapPoint pixel) {
    return (Flags(pixel.x / kTile, pixel.y / kTile) & kGroundCreep) != 0;
}

bool HasResourceQueue(const CUnit* unit) {
    return (UnitTypeFlags[unit->unitType] & kTypeResourceContainer) != 0;
}

bool IsEnclosedByOccupiedTiles(const CUnit* unit) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    const int32_t c0 = (x - e.left) / kTile, r0 = (y - e.up) / kTile;
    const int32_t n = (e.left + e.right + 1) / kTile, k = (e.up + e.down + 1) / kTile;
    const int32_t above = std::max(r0 - 1, 0);
    const int32_t below = std::min((y + e.down) / kTile + 1, MapTileHeight - 1);
    const int32_t left = std::max(c0 - 1, 0);
    const int32_t right = std::min((x + e.right) / kTile + 1, MapTileWidth - 1);
    const auto occupied = [](int32_t tx, int32_t ty) {
        return tx >= 0 && ty >= 0 && tx < MapTileWidth && ty < MapTileHeight && (Flags(tx, ty) & kFootprint);
    };
    for (int32_t c = c0; c < c0 + n; ++c) {
        if (!occupied(c, above) || !occupied(c, below))
            return false;
    }
    for (int32_t r = r0; r < r0 + k; ++r) {
        if (!occupied(left, r) || !occupied(right, r))
            return false;
    }
    return true;
}

CUnit* FindUnitOfTypeInTile(MapPoint pixel, uint16_t type) {
    const FinderList list(FindUnitsAtPoint(pixel.x, pixel.y));
    for (CUnit* u : list) {
        if (u->unitType == type && SpriteX(*u) / kTile == pixel.x / kTile &&
            SpriteY(*u) / kTile == pixel.y / kTile)
            return u;
    }
    return nullptr;
}

namespace {

// The checks of CheckPlacement that decide for the whole box before any tile
// is looked at; nothing when the tiles and units decide.
std::optional<uint8_t> WholeBoxCode(const CUnit* builder, uint8_t player, int32_t tileX, int32_t tileY,
                                    uint16_t type, const Area& a, bool playerView) {
    if (OutsideMap(a))
        return kPlacementOutsideMap;
    if (builder && !(builder->statusFlags & (kUnitGroundedBuilding | kUnitAirborne)) &&
        !UnitCanReach(builder, tileX * kTile, tileY * kTile))
        return kPlacementUnreachable;
    if (IsExtractorType(type))
        return CheckGeyserPlacement(tileX, tileY, player, playerView);
    if ((UnitTypeFlags[type] & kNeedsPower) &&
        !IsPositionPowered(player, tileX * kTile + UnitTypePlacementBox[2 * type] / 2,
                           tileY * kTile + UnitTypePlacementBox[2 * type + 1] / 2, type))
        return kPlacementNeedsPower;
    return std::nullopt;
}

} // namespace

uint8_t CheckPlacement(const CUnit* builder, uint8_t player, int32_t tileX, int32_t tileY, uint16_t type,
                       uint32_t gridSlot, bool playerView, bool cloakedBlock, bool checkHidden) {
    KAVEL_ASSERT(gridSlot < 2 &&
                 PlacementBoxFitsGrid(UnitTypePlacementBox[2 * type], UnitTypePlacementBox[2 * type + 1]));
    const Area a = AreaOf(type, tileX, tileY);
    if (const std::optional<uint8_t> early =
            WholeBoxCode(builder, player, tileX, tileY, type, a, playerView)) {
        FillSlot(gridSlot, *early);
        return *early;
    }
    uint8_t tiles;
    if (builder && builder->unitType == kHarvesterBuilder)
        tiles = CheckTilesForType134Builder(player, a, gridSlot, playerView);
    else if (UnitTypeFlags[type] & kTypeCreepUnderFootprint)
        tiles = CheckCreepTiles(player, a, gridSlot, playerView, checkHidden);
    else
        tiles = CheckBuildTiles(type, a, player, gridSlot, playerView);
    const bool moversBlock = !(UnitTypeFlags[type] & kMoversDoNotBlock);
    const uint8_t units =
        CheckUnitsOnTiles({builder, player, moversBlock, cloakedBlock, checkHidden}, type, a, gridSlot);
    return std::max(tiles, units);
}

bool PlacementAllowed(const CUnit* builder, uint8_t player, int32_t tileX, int32_t tileY, uint16_t type,
                      bool cloakedBlock, bool checkHidden) {
    KAVEL_ASSERT(PlacementBoxFitsGrid(UnitTypePlacementBox[2 * type], UnitTypePlacementBox[2 * type + 1]));
    const Area a = AreaOf(type, tileX, tileY);
    if (const std::optional<uint8_t> early = WholeBoxCode(builder, player, tileX, tileY, type, a, false))
        return *early == kPlacementOk;
    bool tilesOk;
    if (builder && builder->unitType == kHarvesterBuilder)
        tilesOk = AllTilesOk(a, Type134BuilderTileRule(player, false));
    else if (UnitTypeFlags[type] & kTypeCreepUnderFootprint)
        tilesOk = AllTilesOk(a, CreepTileRule(player, false, checkHidden));
    else
        tilesOk = AllTilesOk(a, BuildTileRule(type, player, false));
    const bool moversBlock = !(UnitTypeFlags[type] & kMoversDoNotBlock);
    return tilesOk && UnitsAllowArea({builder, player, moversBlock, cloakedBlock, checkHidden}, type, a);
}

uint8_t CheckPlacementForBox(uint16_t type, int32_t tileX, const CUnit* builder, uint8_t player,
                             int32_t tileY) {
    const Area a = AreaOf(type, tileX, tileY);
    if (tileX < 0 || OutsideMap(a))
        return kPlacementOutsideMap;
    const uint8_t tiles = CheckBuildTiles(type, a, player, 0, true);
    const uint8_t units = CheckUnitsOnTiles({builder, player, false, false, false}, type, a, 0);
    return std::max(tiles, units);
}

uint8_t CheckCreatePlacement(int32_t tileX, uint8_t player, int32_t tileY, uint16_t type, uint32_t gridSlot) {
    KAVEL_ASSERT(gridSlot < 2);
    const Area a = AreaOf(type, tileX, tileY);
    if (tileX < 0 || tileY < 0 || OutsideMap(a)) {
        FillSlot(gridSlot, kPlacementOutsideMap);
        return kPlacementOutsideMap;
    }
    const uint8_t tiles = CheckCreateTiles(type, a, gridSlot);
    const bool moversBlock = !(UnitTypeFlags[type] & kMoversDoNotBlock);
    const uint8_t units = CheckUnitsOnTiles({nullptr, player, moversBlock, true, false}, type, a, gridSlot);
    return std::max(tiles, units);
}

void InstallCreatePlacementCheck() {
    UnitServices services = Services();
    services.checkCreatePlacement = [](uint8_t player, uint16_t type, int32_t tileX, int32_t tileY) {
        return CheckCreatePlacement(tileX, player, tileY, type, 0) == kPlacementOk;
    };
    SetUnitServices(services);
}
