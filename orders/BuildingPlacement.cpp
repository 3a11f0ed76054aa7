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

// A finder box that strictly overlaps the tile.
bool BoxOverlapsTile(const FinderBox& b, int32_t tx, int32_t ty) {
    return b.left < tx * kTile + kTile - 1 && b.right > tx * kTile && b.top < ty * kTile + kTile - 1 &&
           b.bottom > ty * kTile;
}

bool OverlapsTile(const CUnit* unit, int32_t tx, int32_t ty) {
    return BoxOverlapsTile(FinderBoxOf(unit), tx, ty);
}

// While a PlacementTileMemo lives, one byte per tile of its area: the answer
// of ResourceContainerNear once asked, and two marks stamped when the memo
// starts from one finder query over the area. A tile of the area without a
// mark needs no query: no resource's box comes near enough for the depot
// test, no unit that could block it overlaps it.
enum : uint8_t {
    kNearUnknown = 0,
    kNearNo = 1,
    kNearYes = 2,
    kNearAnswer = 0x3,
    kResourceMayBeNear = 0x4,
    kUnitOnTile = 0x8,
};

struct TileMemo {
    bool active = false;
    bool stamped = false; // the marks were stamped (the finder query fitted)
    const CUnit* builder = nullptr;
    uint32_t depth = 0;    // lists the finder had open when the marks were stamped
    TRECT16 stampedRect{}; // the rectangle the units were stamped from
    int32_t left = 0, top = 0, columns = 0, rows = 0;
    // Kept between runs to spare an allocation each: the marks, and a unit
    // that may block on each tile marked so.
    std::vector<uint8_t> tiles;
    std::vector<const CUnit*> tileUnits;
};
TileMemo gMemo;

// The resource-near test's rectangle round a tile, in pixels.
constexpr int32_t kNearBefore = 96, kNearAfter = 128;

bool AskResourceContainerNear(int32_t tx, int32_t ty) {
    const TRECT16 rect{int16_t(tx * kTile - kNearBefore), int16_t(ty * kTile - kNearBefore),
                       int16_t(tx * kTile + kNearAfter), int16_t(ty * kTile + kNearAfter)};
    const FinderList list(FindUnitsInRectByEdges(rect));
    for (const CUnit* u : list) {
        if (UnitTypeFlags[u->unitType] & kTypeResourceContainer)
            return true;
    }
    return false;
}

bool InMemoArea(int32_t tx, int32_t ty) {
    return gMemo.active && tx >= gMemo.left && ty >= gMemo.top && tx < gMemo.left + gMemo.columns &&
           ty < gMemo.top + gMemo.rows;
}

size_t MemoIndex(int32_t tx, int32_t ty) {
    KAVEL_ASSERT(InMemoArea(tx, ty));
    return size_t((ty - gMemo.top) * gMemo.columns + tx - gMemo.left);
}

uint8_t& MemoAt(int32_t tx, int32_t ty) {
    return gMemo.tiles[MemoIndex(tx, ty)];
}

// Floor division by the tile size, also for pixels left of or above the map.
int32_t TileOfPixel(int32_t pixel) {
    return pixel >= 0 ? pixel / kTile : -((kTile - 1 - pixel) / kTile);
}

// Visits the tiles of the memo's area from (left, top) to (right, bottom).
template <typename Visit>
void ForEachMemoTile(int32_t left, int32_t top, int32_t right, int32_t bottom, Visit visit) {
    left = std::max(left, gMemo.left);
    top = std::max(top, gMemo.top);
    right = std::min(right, gMemo.left + gMemo.columns - 1);
    bottom = std::min(bottom, gMemo.top + gMemo.rows - 1);
    for (int32_t ty = top; ty <= bottom; ++ty)
        for (int32_t tx = left; tx <= right; ++tx)
            visit(tx, ty);
}

// The units that block no tile in any units pass for the builder.
bool NeverBlocksTiles(const CUnit* u, const CUnit* builder) {
    return u == builder || (u->statusFlags & (kUnitGroundedBuilding | kUnitAirborne)) || u->unitType == 105 ||
           u->unitType == 202 || !SpriteShown(u);
}

// A resource marks the tiles whose rectangle its box may meet (a tile more
// each way); a unit that may block marks the tiles it overlaps.
void StampUnit(const CUnit* u) {
    const FinderBox b = FinderBoxOf(u);
    if (UnitTypeFlags[u->unitType] & kTypeResourceContainer)
        ForEachMemoTile(TileOfPixel(b.left - kNearAfter) - 1, TileOfPixel(b.top - kNearAfter) - 1,
                        TileOfPixel(b.right + kNearBefore) + 1, TileOfPixel(b.bottom + kNearBefore) + 1,
                        [](int32_t tx, int32_t ty) { MemoAt(tx, ty) |= kResourceMayBeNear; });
    // Units only the resource rectangles reach are passed over before their
    // records are read again.
    const int32_t left = TileOfPixel(b.left) - 1, top = TileOfPixel(b.top) - 1;
    const int32_t right = TileOfPixel(b.right) + 1, bottom = TileOfPixel(b.bottom) + 1;
    if (right < gMemo.left || bottom < gMemo.top || left >= gMemo.left + gMemo.columns ||
        top >= gMemo.top + gMemo.rows || NeverBlocksTiles(u, gMemo.builder))
        return;
    ForEachMemoTile(left, top, right, bottom, [u, &b](int32_t tx, int32_t ty) {
        if (!BoxOverlapsTile(b, tx, ty))
            return;
        MemoAt(tx, ty) |= kUnitOnTile;
        const CUnit*& first = gMemo.tileUnits[MemoIndex(tx, ty)];
        first = first ? first : u;
    });
}

// Stamps every unit the finder lists over the area grown by the reach of
// both tests; when the query cannot be made nothing is stamped and every
// tile is asked as without a memo.
void StampMemoArea() {
    constexpr int32_t kReach = kNearAfter + 2 * kTile;
    const TRECT16 rect{int16_t(gMemo.left * kTile - kReach), int16_t(gMemo.top * kTile - kReach),
                       int16_t((gMemo.left + gMemo.columns) * kTile + kReach),
                       int16_t((gMemo.top + gMemo.rows) * kTile + kReach)};
    const FinderList list(FindUnitsInRectByEdges(rect));
    if (!list.Opened())
        return;
    for (const CUnit* u : list)
        StampUnit(u);
    gMemo.stamped = true;
    gMemo.depth = FinderDepth() - 1;
    gMemo.stampedRect = rect;
}

bool ResourceContainerNear(int32_t tx, int32_t ty) {
    if (!InMemoArea(tx, ty))
        return AskResourceContainerNear(tx, ty);
    uint8_t& memo = MemoAt(tx, ty);
    if (gMemo.stamped && !(memo & kResourceMayBeNear))
        return false;
    if ((memo & kNearAnswer) == kNearUnknown)
        memo |= AskResourceContainerNear(tx, ty) ? kNearYes : kNearNo;
    return (memo & kNearAnswer) == kNearYes;
}

// Whether the marks cover every tile of the area.
bool MemoCoversArea(const Area& a) {
    return gMemo.stamped && InMemoArea(a.tileX, a.tileY) &&
           InMemoArea(a.tileX + a.columns - 1, a.tileY + a.rows - 1);
}

// Whether a unit that may block the builder overlaps a tile of the area;
// yes when the memo cannot tell.
bool UnitMayBlockArea(const CUnit* builder, const Area& a) {
    if (!MemoCoversArea(a) || builder != gMemo.builder)
        return true;
    for (int32_t r = 0; r < a.rows; ++r)
        for (int32_t k = 0; k < a.columns; ++k)
            if (MemoAt(a.tileX + k, a.tileY + r) & kUnitOnTile)
                return true;
    return false;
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

// The code a unit gives the tiles it overlaps in the pass: kPlacementOk when
// it blocks none.
uint8_t BlockCodeInPass(const UnitPass& p, const CUnit* u) {
    if (NeverBlocksTiles(u, p.builder) || ((u->statusFlags & kUnitMoving) && !p.moversBlock))
        return kPlacementOk;
    const uint8_t owner = p.builder ? p.builder->owner : p.player;
    const bool undetected = (u->statusFlags & kUnitCloakedBits) && !(u->visibilityMask & (1u << owner));
    if (undetected && !p.cloakedBlock)
        return kPlacementOk;
    return undetected ? kPlacementCloakedInWay : kPlacementBlocked;
}

uint8_t FindTileBlocker(const UnitPass& p, CUnit** list, int32_t tx, int32_t ty) {
    for (CUnit** it = list; it && *it; ++it) {
        const uint8_t code = BlockCodeInPass(p, *it);
        if (code != kPlacementOk && OverlapsTile(*it, tx, ty))
            return code;
    }
    return kPlacementOk;
}

// The rectangle round the centre of a building's box by the type's extents.
TRECT16 BuildingBoxRect(uint16_t type, const Area& a) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    const int32_t cx = a.tileX * kTile + UnitTypePlacementBox[2 * type] / 2;
    const int32_t cy = a.tileY * kTile + UnitTypePlacementBox[2 * type + 1] / 2;
    return {int16_t(cx - e.left), int16_t(cy - e.up), int16_t(cx + e.right), int16_t(cy + e.down)};
}

// The units a building of the type at the area would meet: those the
// finder lists in its box rectangle.
CUnit** FindUnitsInBuildingBox(uint16_t type, const Area& a) {
    return FindUnitsInRect(BuildingBoxRect(type, a));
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

// Whether a unit the memo saw on a tile of the area blocks that tile in the
// pass and is in the finder's list for the building's box, which holds
// every unit whose box lies inside the rectangle (right and bottom edges
// left out). The list would be made as surely as the memo's own: with the
// lists open then, and fewer units than it listed.
bool MemoShowsBlocker(const UnitPass& p, uint16_t type, const Area& a, bool human) {
    const TRECT16 rect = BuildingBoxRect(type, a);
    const TRECT16& stamped = gMemo.stampedRect;
    if (!MemoCoversArea(a) || FinderDepth() != gMemo.depth || rect.left < stamped.left ||
        rect.top < stamped.top || rect.right > stamped.right || rect.bottom > stamped.bottom)
        return false;
    for (int32_t r = 0; r < a.rows; ++r)
        for (int32_t k = 0; k < a.columns; ++k) {
            const int32_t tx = a.tileX + k, ty = a.tileY + r;
            const CUnit* u = gMemo.tileUnits[MemoIndex(tx, ty)];
            if (!u || !UnitsCountOnTile(p, human, Flags(tx, ty)) || BlockCodeInPass(p, u) == kPlacementOk)
                continue;
            const FinderBox b = FinderBoxOf(u);
            if (b.left >= rect.left && b.right < rect.right && b.top >= rect.top && b.bottom < rect.bottom)
                return true;
        }
    return false;
}

// CheckUnitsOnTiles == kPlacementOk for an area whose tiles all passed,
// without the grid; stops at the first tile in the way. The memo answers
// without the finder where it can: no unit may block, or one surely does.
bool UnitsAllowArea(const UnitPass& p, uint16_t type, const Area& a) {
    const bool human = IsHuman(p.player);
    const bool mayBlock = UnitMayBlockArea(p.builder, a);
    if (mayBlock && MemoShowsBlocker(p, type, a, human))
        return false;
    const FinderList list(mayBlock ? FindUnitsInBuildingBox(type, a) : nullptr);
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

PlacementTileMemo::PlacementTileMemo(const CUnit* builder, int32_t tileX, int32_t tileY, int32_t columns,
                                     int32_t rows) {
    KAVEL_ASSERT(!gMemo.active && columns > 0 && rows > 0);
    const int32_t left = std::max(tileX, 0), top = std::max(tileY, 0);
    const int32_t right = std::min(tileX + columns, int32_t(MapTileWidth));
    const int32_t bottom = std::min(tileY + rows, int32_t(MapTileHeight));
    gMemo.active = true;
    gMemo.stamped = false;
    gMemo.builder = builder;
    gMemo.left = left;
    gMemo.top = top;
    gMemo.columns = std::max(right - left, 0);
    gMemo.rows = std::max(bottom - top, 0);
    gMemo.tiles.assign(size_t(gMemo.columns) * size_t(gMemo.rows), 0);
    gMemo.tileUnits.assign(gMemo.tiles.size(), nullptr);
    if (gMemo.columns > 0 && gMemo.rows > 0)
        StampMemoArea();
}

PlacementTileMemo::~PlacementTileMemo() {
    gMemo.active = false;
    gMemo.stamped = false;
    gMemo.builder = nullptr;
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
