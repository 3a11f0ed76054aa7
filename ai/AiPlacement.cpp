/*
 * Picks the spot where a computer player's building goes. A search fills a square map of candidate
 * cells, one per tile round the search point, each standing for the footprint's top-left tile.
 * Hard rules (legal placement, connected region, route distance) may leave the map empty, and then
 * the search fails. The layout rules after them are preferences, undone when they would leave no
 * cell. The remaining cell nearest by route to a reference point becomes the pixel centre of the
 * building's box. PlacementBuilder has to be set before the map is built, because the legality
 * tests read it.
 */
#include "ai/AiPlacement.h"

#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiRegionStrength.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "orders/UnitSearches.h"
#include "pathing/Mask.h"
#include "pathing/PathData.h"
#include "state/ObjectCounts.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <vector>

// Largest first, because SpacingMasks stops at the first disc size that leaves a cell. Each side
// is odd, so side / 2 hits the middle cell: the 17 disc reaches 8 cells each way, the 5 disc
// reaches 2.
const std::array<SpacingDisc, 4> SpacingDiscs = {{
    {17,
     {"......xxxxx......", "....xxxxxxxxx....", "...xxxxxxxxxxx...", "..xxxxxxxxxxxxx..", ".xxxxxxxxxxxxxxx.",
      ".xxxxxxxxxxxxxxx.", "xxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxx",
      "xxxxxxxxxxxxxxxxx", ".xxxxxxxxxxxxxxx.", ".xxxxxxxxxxxxxxx.", "..xxxxxxxxxxxxx..", "...xxxxxxxxxxx...",
      "....xxxxxxxxx....", "......xxxxx......"}},
    {13,
     {"....xxxxx....", "...xxxxxxx...", "..xxxxxxxxx..", ".xxxxxxxxxxx.", "xxxxxxxxxxxxx", "xxxxxxxxxxxxx",
      "xxxxxxxxxxxxx", "xxxxxxxxxxxxx", "xxxxxxxxxxxxx", ".xxxxxxxxxxx.", "..xxxxxxxxx..", "...xxxxxxx...",
      "....xxxxx...."}},
    {9,
     {"...xxx...", ".xxxxxxx.", ".xxxxxxx.", "xxxxxxxxx", "xxxxxxxxx", "xxxxxxxxx", ".xxxxxxx.", ".xxxxxxx.",
      "...xxx..."}},
    {5, {".xxx.", "xxxxx", "xxxxx", "xxxxx", ".xxx."}},
}};

// Each entry is a start cell and a step: {32, 0, 0, 1} runs along row 32, {0, 32, 1, 0} down
// column 32. Together they cover rows 27 to 33 and columns 28 to 33.
const std::array<StreetLine, 13> StreetPatternLines = {{
    {32, 0, 0, 1},
    {0, 32, 1, 0},
    {31, 0, 0, 1},
    {0, 31, 1, 0},
    {33, 0, 0, 1},
    {0, 33, 1, 0},
    {30, 0, 0, 1},
    {29, 0, 0, 1},
    {0, 30, 1, 0},
    {28, 0, 0, 1},
    {0, 29, 1, 0},
    {27, 0, 0, 1},
    {0, 28, 1, 0},
}};

// The unit the legality tests are made for. FindBuildingSpot sets it just before BuildPlacementMap
// and clears it right after, so no pointer to the unit outlives the search.
const CUnit* PlacementBuilder = nullptr;
// Rewritten by each search for type 156 that gets past the add-on test, with null when no disabled
// unit is found; other searches leave the last value standing.
CUnit* PowerSearchUnit = nullptr;

namespace {

constexpr int32_t kTile = int32_t(kTilePixels);
constexpr uint32_t kTypeAddon = 0x2;
constexpr uint32_t kTileWalkable = 0x10000;
constexpr uint16_t kTurretType = 124;
constexpr uint16_t kBunkerType = 125;
constexpr uint16_t kColonyType = 143;
constexpr uint16_t kPylonType = 156;
constexpr uint16_t kCannonType = 162;
constexpr uint16_t kFlagGuardsEntries = 0x0080;
constexpr int32_t kFarAway = 0x7FFFFFFF;
// How far past its top-left tile a box the search checks may reach: the
// add-on room right of the widest footprint, the tallest footprint below.
constexpr int32_t kLargestAreaReach = 4 + int32_t(kPlacementGridRows);

// The list walks below ask this before they read a unit's sprite position, so a unit without a
// sprite is skipped first.
bool Alive(const CUnit* u) {
    return u->sprite && u->orderId != kOrderDie;
}

// The table holds a width and height pair in pixels for each type; the division drops any part of
// a tile.
int32_t BoxTilesWide(uint16_t type) {
    return UnitTypePlacementBox[2 * type] / kTile;
}
int32_t BoxTilesHigh(uint16_t type) {
    return UnitTypePlacementBox[2 * type + 1] / kTile;
}

bool OnMap(int32_t tx, int32_t ty) {
    return tx >= 0 && ty >= 0 && tx < int32_t(MapTileWidth) && ty < int32_t(MapTileHeight);
}

// RegionAt and GroundHeightAt take y before x, while LegCache takes x first; swapped arguments
// would still compile.
uint16_t RegionOfTile(int32_t tx, int32_t ty) {
    return RegionAt(ty * kTile, tx * kTile);
}

uint16_t GroupOf(uint16_t region) {
    return PathingData->regions[region].group;
}

// One search: the search point, the mapped type's footprint and the
// player, with the route legs found so far from each of the two origins.
struct Search {
    uint8_t player = 0;
    uint16_t type = 0;
    int32_t x = 0, y = 0;   // search point, pixels
    int32_t cx = 0, cy = 0; // its tile
    int32_t radius = 0;
    int32_t wide = 0, high = 0; // footprint in tiles

    // The search tile sits at column and row kSpotMapCentre. The way back is column = tx -
    // TileX(0), which the clearing functions use. The result may lie off the map.
    int32_t TileX(int32_t column) const { return cx - kSpotMapCentre + column; }
    int32_t TileY(int32_t row) const { return cy - kSpotMapCentre + row; }
};

// Route legs from one origin, one per target region, kept for one search:
// every cell of a region finishes its distance from the same leg.
class LegCache {
  public:
    LegCache(int32_t x, int32_t y) : x_(x), y_(y) {}
    // The leg depends only on the origin and the target's region, so the first cell asked for in a
    // region pays for the leg and later ones only finish it. The cache is tied to its origin:
    // another reference point needs a new LegCache.
    int32_t Distance(int32_t x2, int32_t y2) {
        const uint16_t region = RegionAt(y2, x2);
        for (const Entry& e : entries_)
            if (e.region == region)
                return FinishRegionPathDistance(e.leg, x_, y_, x2, y2);
        entries_.push_back({region, RegionPathLegTo(x_, y_, region)});
        return FinishRegionPathDistance(entries_.back().leg, x_, y_, x2, y2);
    }

  private:
    struct Entry {
        uint16_t region;
        RegionPathLeg leg;
    };
    int32_t x_, y_;
    std::vector<Entry> entries_;
};

bool AnySet(const SpotMap& map) {
    for (uint8_t c : map)
        if (c)
            return true;
    return false;
}

// Runs a filter; when it leaves no cell, the map is put back.
template <typename Filter>
void Undoable(SpotMap& map, Filter filter) {
    // The whole map is saved, so a filter made of several steps is undone as one. A map that was
    // already empty stays empty.
    const SpotMap before = map;
    filter(map);
    if (!AnySet(map))
        map = before;
}

template <typename Keep>
void KeepCells(SpotMap& map, const Search& s, Keep keep) {
    for (int32_t row = 0; row < kSpotMapSide; ++row)
        for (int32_t column = 0; column < kSpotMapSide; ++column) {
            uint8_t& cell = map[size_t(row * kSpotMapSide + column)];
            // Only set cells are passed to `keep`, and MarkLegalCells sets none off the map, so
            // the predicates can look up region and height without a bounds test of their own. A
            // filter can clear cells but never set them.
            if (cell && !keep(s.TileX(column), s.TileY(row)))
                cell = 0;
        }
}

// Clears the cells of a rectangle of map cells, clipped to the map.
void ClearCells(SpotMap& map, int32_t column0, int32_t row0, int32_t column1, int32_t row1) {
    // Both corners are inclusive. Clipping lets callers pass boxes that hang over the edge or miss
    // the map altogether; in the latter case the loops do not run.
    column0 = std::max(column0, 0);
    row0 = std::max(row0, 0);
    column1 = std::min(column1, kSpotMapSide - 1);
    row1 = std::min(row1, kSpotMapSide - 1);
    for (int32_t row = row0; row <= row1; ++row)
        for (int32_t column = column0; column <= column1; ++column)
            map[size_t(row * kSpotMapSide + column)] = 0;
}

// Every cell whose footprint would come within `margin` tiles of the
// blocked box of w x h tiles round tile (x, y).
void ClearBox(SpotMap& map, const Search& s, int32_t margin, int32_t x, int32_t w, int32_t h, int32_t y) {
    // A cell is a footprint's top-left tile, so the cleared range grows by the footprint's size to
    // the left and upward, but only by the margin to the right and downward. With a blocked tile
    // at x = 10, w = 1, margin 1 and a footprint 3 wide, tiles 7 to 11 are cleared: a footprint at
    // 6 covers 6 to 8 and leaves tile 9 free.
    const int32_t left = x - w / 2, top = y - h / 2;
    const int32_t column0 = left - margin - s.wide + 1 - s.TileX(0);
    const int32_t row0 = top - margin - s.high + 1 - s.TileY(0);
    const int32_t column1 = left + w - 1 + margin - s.TileX(0);
    const int32_t row1 = top + h - 1 + margin - s.TileY(0);
    ClearCells(map, column0, row0, column1, row1);
}

void ClearUnitBox(SpotMap& map, const Search& s, const CUnit* u, int32_t margin) {
    ClearBox(map, s, margin, SpriteX(*u) / kTile, BoxTilesWide(u->unitType), BoxTilesHigh(u->unitType),
             SpriteY(*u) / kTile);
}

// These are exactly the types PlacementMappedType maps add-ons to, so a search for such an add-on
// looks for room for the larger building and the add-on together.
bool NeedsAddonRoom(uint16_t type) {
    return type == 106 || type == 113 || type == 114 || type == 116;
}

void MarkLegalCells(SpotMap& map, const Search& s) {
    // The window is `radius` cells wide in all, not to each side: a radius of 5 gives
    // kSpotMapCentre - 2 to kSpotMapCentre + 2. It is cut off at the map's edges.
    const int32_t low = kSpotMapCentre - s.radius / 2;
    const int32_t high = std::min(kSpotMapCentre + s.radius - s.radius / 2 - 1, kSpotMapSide - 1);
    // Neighbouring cells' boxes share most of their tiles, and nothing moves
    // during the search: each tile's resource test is asked once, and the
    // tiles no unit or resource reaches not at all. The area holds every
    // box looked at: the candidates' and the add-on rooms' to their right.
    const int32_t first = std::max(low, 0), side = high - first + 1 + kLargestAreaReach;
    const PlacementTileMemo memo(PlacementBuilder, s.TileX(first), s.TileY(first), side, side);
    for (int32_t row = std::max(low, 0); row <= high; ++row)
        for (int32_t column = std::max(low, 0); column <= high; ++column) {
            const int32_t tx = s.TileX(column), ty = s.TileY(row);
            if (!OnMap(tx, ty))
                continue;
            if (!PlacementAllowed(PlacementBuilder, s.player, tx, ty, s.type, true, false))
                continue;
            // The add-on's room starts 4 tiles right of and 1 below the candidate's top-left tile
            // and is tested with the footprint of type 124. Both places must be legal, or the cell
            // stays clear.
            if (NeedsAddonRoom(s.type) &&
                (!OnMap(tx + 4, ty + 1) ||
                 !PlacementAllowed(PlacementBuilder, s.player, tx + 4, ty + 1, kTurretType, true, false)))
                continue;
            map[size_t(row * kSpotMapSide + column)] = 1;
        }
}

void ClearUnwalkableFootprints(SpotMap& map, const Search& s) {
    for (int32_t ty = s.cy - kSpotMapCentre; ty <= s.cy + kSpotMapCentre; ++ty)
        for (int32_t tx = s.cx - kSpotMapCentre; tx <= s.cx + kSpotMapCentre; ++tx)
            if (OnMap(tx, ty) && !(TileFlags[size_t(ty * MapTileWidth + tx)] & kTileWalkable))
                ClearBox(map, s, 1, tx, 1, 1, ty);
}

bool KeepsDepotRoom(const CUnit* u) {
    const uint32_t flags = UnitTypeFlags[u->unitType];
    if (flags & kTypeResourceContainer)
        return true;
    if (!(flags & kTypeResourceDepot) || !(u->statusFlags & kUnitGroundedBuilding))
        return false;
    // A grounded depot normally counts once completed. Types 132 and 133 count even when
    // incomplete, and 131 also while it is morphing.
    return (u->statusFlags & kUnitCompleted) || u->unitType == 132 || u->unitType == 133 ||
           (u->unitType == 131 && IsMorphingBuilding(u));
}

void KeepAwayFromBuildings(SpotMap& map, const Search& s) {
    if (UnitTypeFlags[s.type] & kTypeAddon)
        return;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (!Alive(u))
            continue;
        // The player's own depots and containers get the 2-tile margin for every type that reaches
        // this point; neutral containers get it for all but type 125, which may stand closer to
        // them.
        if (u->owner == s.player && KeepsDepotRoom(u))
            ClearUnitBox(map, s, u, 2);
        else if (s.type != kBunkerType && u->owner == kNeutralPlayer &&
                 (UnitTypeFlags[u->unitType] & kTypeResourceContainer))
            ClearUnitBox(map, s, u, 2);
    }
}

void KeepAddonRoom(SpotMap& map, const Search& s) {
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (u->owner != s.player || !Alive(u) || !NeedsAddonRoom(u->unitType))
            continue;
        const int32_t ux = SpriteX(*u) / kTile, uy = SpriteY(*u) / kTile;
        // Keeps the player's add-on rooms free: columns ux + 2 and ux + 3, rows uy and uy + 1. The
        // rows are extended upward by the footprint's height, so with s.high = 3 the cleared rows
        // start at uy - 2, whose footprint ends on row uy. The columns are not extended by s.wide.
        ClearCells(map, ux + 2 - s.TileX(0), uy + 1 - s.high - s.TileY(0), ux + 3 - s.TileX(0),
                   uy + 1 - s.TileY(0));
    }
}

// Types 143, 144 and 146 push every spaced type away; 124, 125 and 162 push away only their own
// type, so a 124 may stand beside a 162.
bool SpacesFrom(const CUnit* u, const Search& s) {
    const uint16_t t = u->unitType;
    if (t == 143 || t == 144 || t == 146)
        return true;
    return (t == kTurretType || t == kBunkerType || t == kCannonType) && t == s.type;
}

void ClearDisc(SpotMap& map, const SpacingDisc& disc, int32_t centreRow, int32_t centreColumn) {
    const int32_t top = centreRow - disc.side / 2, left = centreColumn - disc.side / 2;
    for (int32_t r = 0; r < disc.side; ++r)
        for (int32_t c = 0; c < disc.side; ++c) {
            const int32_t row = top + r, column = left + c;
            if (disc.rows[size_t(r)][c] == 'x' && row >= 0 && column >= 0 && row < kSpotMapSide &&
                column < kSpotMapSide)
                map[size_t(row * kSpotMapSide + column)] = 0;
        }
}

void SpacingMasks(SpotMap& map, const Search& s) {
    // Each size starts again from this copy, since the larger disc has just emptied the map. If
    // even the smallest disc leaves nothing, the map ends up as it came in, without spacing.
    const SpotMap before = map;
    for (const SpacingDisc& disc : SpacingDiscs) {
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == s.player && Alive(u) && SpacesFrom(u, s))
                ClearDisc(map, disc, 31 + (SpriteY(*u) - s.y) / kTile, 31 + (SpriteX(*u) - s.x) / kTile);
        if (AnySet(map))
            return;
        map = before;
    }
}

void PowerSpreadFilter(SpotMap& map, const Search& s) {
    Undoable(map, [&](SpotMap& m) {
        KeepCells(m, s, [&](int32_t tx, int32_t ty) {
            // Drops the cells that already have power, so a new type 156 extends the powered area.
            // When every cell is powered the filter is undone and the building may overlap that
            // area.
            return !IsPositionPowered(s.player, tx * kTile, ty * kTile, kCannonType);
        });
    });
}

bool WantsNeighbourRoom(uint16_t type) {
    switch (type) {
        case 111:
        case 113:
        case 124:
        case 125:
        case 155:
        case 160:
        case 162:
            return true;
        default:
            return false;
    }
}

// The margin belongs to the building that already stands, whereas WantsNeighbourRoom asks about
// the one being placed. Zero means no clearing at all.
int32_t NeighbourMargin(uint16_t type) {
    switch (type) {
        case 111:
        case 125:
        case 143:
            return 1;
        case 113:
        case 124:
        case 155:
        case 160:
        case 162:
            return 2;
        default:
            return 0;
    }
}

void NeighbourRule(SpotMap& map, const Search& s) {
    Undoable(map, [&](SpotMap& m) {
        // Taken before the margins are cleared. The test further down reads this copy, so cells
        // lost to a margin, or to the loop itself, do not count against their neighbours and the
        // clearing cannot spread from cell to cell.
        const SpotMap before = m;
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == s.player && Alive(u) && NeighbourMargin(u->unitType) != 0)
                ClearUnitBox(m, s, u, NeighbourMargin(u->unitType));
        if (!WantsNeighbourRoom(s.type))
            return;
        const SpotMap cleared = m;
        for (int32_t row = 0; row < kSpotMapSide; ++row)
            for (int32_t column = 0; column < kSpotMapSide; ++column) {
                uint8_t& cell = m[size_t(row * kSpotMapSide + column)];
                if (!cleared[size_t(row * kSpotMapSide + column)])
                    continue;
                // The cell and its eight neighbours must all have been set before this rule, so
                // the building could also shift one tile in any direction. Cells on the map's edge
                // fail, as they lack neighbours. If nothing is left, the margins are undone too.
                for (int32_t dr = -1; dr <= 1 && cell; ++dr)
                    for (int32_t dc = -1; dc <= 1 && cell; ++dc) {
                        const int32_t r = row + dr, c = column + dc;
                        if (r < 0 || c < 0 || r >= kSpotMapSide || c >= kSpotMapSide ||
                            !before[size_t(r * kSpotMapSide + c)])
                            cell = 0;
                    }
            }
    });
}

bool EntryRegionFor(uint16_t type, uint8_t player, uint16_t& region) {
    // Type 125 always asks for an entry region, type 143 only while the player's
    // kFlagGuardsEntries is clear. `region` is meant to be used only when this returns true.
    if (type == kBunkerType || (type == kColonyType && !(AiPlayers[player].flags & kFlagGuardsEntries)))
        return FarthestEntryRegion(player, region);
    return false;
}

// The rules after the ones that may empty the map, by type.
void ApplyLayoutRules(SpotMap& map, const Search& s) {
    // Cells on the search point's own ground height are preferred. The order of the rules is their
    // priority: each works on what the earlier ones left and gives way when it conflicts with
    // them.
    const int32_t height = int32_t(GroundHeightAt(s.y, s.x));
    Undoable(map, [&](SpotMap& m) {
        KeepCells(m, s, [&](int32_t tx, int32_t ty) {
            return int32_t(GroundHeightAt(ty * kTile, tx * kTile)) == height;
        });
    });
    Undoable(map, [&](SpotMap& m) { ClearUnwalkableFootprints(m, s); });
    if (!IsTownHallType(s.type))
        Undoable(map, [&](SpotMap& m) { KeepAwayFromBuildings(m, s); });
    Undoable(map, [&](SpotMap& m) { KeepAddonRoom(m, s); });
    uint16_t entry = 0;
    switch (s.type) {
        case kTurretType:
        case kCannonType:
            SpacingMasks(map, s);
            return;
        case kBunkerType:
        case kColonyType:
            // With an entry region the building is drawn toward that entry, so the spacing is left
            // out. FindBuildingSpot asks the same question to choose its reference point, and the
            // two answers have to agree.
            if (!EntryRegionFor(s.type, s.player, entry))
                SpacingMasks(map, s);
            return;
        case kPylonType:
            PowerSpreadFilter(map, s);
            return;
        default:
            break;
    }
    if (!IsTownHallType(s.type))
        NeighbourRule(map, s);
}

// The scan: the set cell nearest to the reference point by route, the
// first on a tie; beyond the radius only as a fallback.
bool NearestCell(const SpotMap& map, const Search& s, int32_t refTileX, int32_t refTileY, int32_t& best) {
    // Distances run from the reference point, which need not be the search point the map was built
    // round. With a distant reference all cells may lie beyond the radius, and the nearest of
    // those is taken.
    LegCache legs(refTileX * kTile, refTileY * kTile);
    int32_t within = kFarAway, beyond = kFarAway, bestBeyond = -1;
    best = -1;
    for (int32_t i = 0; i < kSpotMapSide * kSpotMapSide; ++i) {
        if (!map[size_t(i)])
            continue;
        const int32_t d = legs.Distance(s.TileX(i % kSpotMapSide) * kTile, s.TileY(i / kSpotMapSide) * kTile);
        if (d <= s.radius) {
            // The strict comparison keeps the first cell in row order on a tie. A distance equal
            // to kFarAway is never taken, so the result can be false even with cells set.
            if (d < within) {
                within = d;
                best = i;
            }
        } else if (d < beyond) {
            beyond = d;
            bestBeyond = i;
        }
    }
    if (best < 0)
        best = bestBeyond;
    return best >= 0;
}

bool AddonBesideProducer(const CUnit* unit, uint16_t type, int32_t x, int32_t y, int32_t& spotX,
                         int32_t& spotY) {
    // The range test guards UnitTypeAddonPosition, which is indexed from kFirstBuildingType.
    if (!(UnitTypeFlags[type] & kTypeAddon) || type < kFirstBuildingType ||
        type >= kFirstBuildingType + kBuildingTypeSlots)
        return false;
    const int32_t ax = UnitTypeAddonPosition[2 * (type - kFirstBuildingType)] / kTile;
    const int32_t ay = UnitTypeAddonPosition[2 * (type - kFirstBuildingType) + 1] / kTile;
    const int32_t pw = UnitTypePlacementBox[2 * unit->unitType],
                  ph = UnitTypePlacementBox[2 * unit->unitType + 1];
    // Steps from the centre tile back to the producer's left and top edge, then adds the add-on's
    // offset. A producer 4 tiles wide centred on tile 20 with an offset of 4 gives 20 + 4 - 2 =
    // 22, just right of its tiles 18 to 21.
    const int32_t tx = x / kTile + ax - (pw / 2) / kTile, ty = y / kTile + ay - (ph / 2) / kTile;
    if (!OnMap(tx, ty) ||
        CheckPlacement(unit, unit->owner, tx, ty, type, 0, false, true, false) != kPlacementOk)
        return false;
    // The producer's own placement box centre: its sprite position.
    spotX = SpriteX(*unit);
    spotY = SpriteY(*unit);
    return true;
}

} // namespace

// The spot found for an add-on type is the centre for the building it is mapped to, matching
// AddonBesideProducer, which also answers with the producer's position and not the add-on's.
uint16_t PlacementMappedType(uint16_t type) {
    switch (type) {
        case 107:
        case 108:
            return 106;
        case 115:
            return 114;
        case 117:
        case 118:
            return 116;
        case 120:
            return 113;
        default:
            return type;
    }
}

bool IsTownHallType(uint16_t type) {
    return type == 106 || type == 131 || type == 154;
}

// Returns a reference into the player's record, so assigning to the result changes the stored
// timer.
uint8_t& AiPlacementRetryCountdown(uint8_t player) {
    return AiPlayers[player].timers[0];
}

void StreetPattern(SpotMap& map) {
    // Copied once, before the first line. If any line takes the last cell, all the lines are
    // undone, not just that one, so the streets are kept whole or not at all.
    const SpotMap before = map;
    for (const StreetLine& line : StreetPatternLines) {
        for (int32_t i = 0; i < kSpotMapSide; ++i)
            map[size_t((line.row + i * line.rowStep) * kSpotMapSide + line.column + i * line.columnStep)] = 0;
        if (!AnySet(map)) {
            map = before;
            return;
        }
    }
}

void BuildPlacementMap(uint16_t mappedType, SpotMap& map, uint8_t player, int32_t x, int32_t y,
                       int32_t radius) {
    KAVEL_ASSERT(PathingData != nullptr);
    Search s;
    s.player = player;
    s.type = mappedType;
    s.x = x;
    s.y = y;
    s.cx = x / kTile;
    s.cy = y / kTile;
    s.radius = radius;
    s.wide = BoxTilesWide(mappedType);
    s.high = BoxTilesHigh(mappedType);
    map.fill(0);
    MarkLegalCells(map, s);
    const uint16_t group = GroupOf(RegionAt(y, x));
    // Type 156 and the town halls may go into regions whose neighbours are not calm; all other
    // types may not.
    const bool calm = mappedType != kPylonType && !IsTownHallType(mappedType);
    LegCache legs(x, y);
    KeepCells(map, s, [&](int32_t tx, int32_t ty) {
        const uint16_t region = RegionOfTile(tx, ty);
        // A cell in another region group is refused before any route is worked out. These tests
        // are not undone: if they clear every cell, the map stays empty and FindBuildingSpot
        // returns false.
        if (GroupOf(region) != group)
            return false;
        if (calm && !AiRegionNeighboursCalm(player, region))
            return false;
        return legs.Distance(tx * kTile, ty * kTile) <= radius;
    });
    if (AnySet(map))
        ApplyLayoutRules(map, s);
}

bool FindBuildingSpot(const CUnit* unit, uint16_t type, int32_t x, int32_t y, int32_t& spotX, int32_t& spotY,
                      int32_t radius) {
    KAVEL_ASSERT(unit != nullptr && PathingData != nullptr);
    const uint8_t player = unit->owner;
    // An add-on that fits beside this very producer needs no search. Otherwise the code goes on to
    // look for a place for the mapped building.
    if (AddonBesideProducer(unit, type, x, y, spotX, spotY))
        return true;
    uint16_t reference = 0;
    bool hasReference = false, street = true;
    if (IsTownHallType(type)) {
        street = false;
    } else if (EntryRegionFor(type, player, reference)) {
        hasReference = true;
        street = false;
    } else if (type == kPylonType) {
        // With a disabled unit to serve, the search point moves to that unit. Streets are then
        // skipped, since they could clear the cells closest to it.
        PowerSearchUnit = FindNearestDisabledUnit(player, x, y);
        if (PowerSearchUnit) {
            x = SpriteX(*PowerSearchUnit);
            y = SpriteY(*PowerSearchUnit);
            street = false;
        }
    }
    const uint16_t mapped = PlacementMappedType(type);
    SpotMap map;
    PlacementBuilder = unit;
    BuildPlacementMap(mapped, map, player, x, y, radius);
    PlacementBuilder = nullptr;
    if (street)
        StreetPattern(map);
    // Only the fields that TileX, TileY and NearestCell read are filled in. They must match the
    // point and radius the map was built with, or cells would turn into the wrong tiles.
    Search s;
    s.cx = x / kTile;
    s.cy = y / kTile;
    s.radius = radius;
    int32_t refX = s.cx, refY = s.cy;
    if (hasReference) {
        RegionCenter(reference, refX, refY);
        refX /= kTile;
        refY /= kTile;
    }
    int32_t cell = -1;
    // When no cell can be reached from the entry region's centre, the scan is repeated from the
    // search point. On failure spotX and spotY are left untouched.
    if (!NearestCell(map, s, refX, refY, cell) && !(hasReference && NearestCell(map, s, s.cx, s.cy, cell)))
        return false;
    // Turns the cell's top-left tile into the box centre, using the mapped type's box because the
    // map was built for that footprint.
    spotX = s.TileX(cell % kSpotMapSide) * kTile + UnitTypePlacementBox[2 * mapped] / 2;
    spotY = s.TileY(cell / kSpotMapSide) * kTile + UnitTypePlacementBox[2 * mapped + 1] / 2;
    return true;
}

bool FindSpotWithRetry(int32_t radius, uint16_t type, bool useCountdown, const CUnit* unit, int32_t x,
                       int32_t y, int32_t& spotX, int32_t& spotY) {
    uint8_t& countdown = AiPlacementRetryCountdown(unit->owner);
    // While the countdown runs, the call fails at once without a search. Only a failed search sets
    // it, and callers that pass false neither read nor write it.
    if (useCountdown && countdown != 0)
        return false;
    const int32_t r = type == kTurretType ? kSpotRadiusTurret : radius;
    if (FindBuildingSpot(unit, type, x, y, spotX, spotY, r))
        return true;
    if (useCountdown)
        countdown = 1;
    return false;
}

bool FindAddonSpot(const CUnit* unit, bool useCountdown, uint16_t type, int32_t& spotX, int32_t& spotY) {
    return FindSpotWithRetry(kSpotRadiusAddon, type, useCountdown, unit, SpriteX(*unit), SpriteY(*unit),
                             spotX, spotY);
}
