// A slow spot search to check FindBuildingSpot against: every tile of the
// whole map is asked each rule on its own (each unit, each blocked tile and
// each route looked at again for every tile), the candidates kept as a list
// of tiles, and the same preferences undone when they leave nothing.
#pragma once
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiPlacement.h"
#include "ai/AiRegionStrength.h"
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

#include <algorithm>
#include <functional>
#include <vector>

namespace placementref {

// Pixels per tile side. Unit positions and placement boxes are in pixels, while Tile and the
// search radius are in tiles.
constexpr int32_t T = 32;

struct Tile {
    int32_t x = 0, y = 0;
    bool operator==(const Tile& o) const { return x == o.x && y == o.y; }
};
using Tiles = std::vector<Tile>;

// The search point is held twice, as pixels in x and y and as tiles in cx and cy. The footprint w
// and h are in tiles and belong to the mapped type, not always the requested one.
struct Query {
    uint8_t player = 0;
    uint16_t type = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0, radius = 0, w = 0, h = 0;
    // Window coordinates put the search point's tile at column 32 and row 32 of a 64 by 64 square.
    // With cx = 40, map column 8 becomes column 0.
    int32_t Column(const Tile& t) const { return t.x - (cx - 32); }
    int32_t Row(const Tile& t) const { return t.y - (cy - 32); }
    bool InWindow(const Tile& t) const {
        return Column(t) >= 0 && Column(t) < 64 && Row(t) >= 0 && Row(t) < 64;
    }
};

inline bool Alive(const CUnit* u) {
    return u->sprite && u->orderId != kOrderDie;
}
inline bool OnMap(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(MapTileWidth) && y < int32_t(MapTileHeight);
}
inline bool Hall(uint16_t t) {
    return t == 106 || t == 131 || t == 154;
}
// The map test comes first, so CheckPlacement is not asked about tiles outside. PlacementBuilder
// is shared state that the caller must have set before.
inline bool Legal(const Query& q, int32_t x, int32_t y, uint16_t type) {
    return OnMap(x, y) && CheckPlacement(PlacementBuilder, q.player, x, y, type, 0, false, true, false) == 0;
}
// Whether the footprint at t, grown by margin, meets the box of w x h tiles round (bx, by).
inline bool Near(const Query& q, const Tile& t, int32_t margin, int32_t bx, int32_t bw, int32_t bh,
                 int32_t by) {
    // Both ranges include their ends. A box 4 wide round bx = 10 covers columns 8 to 11; with
    // margin 2 and a footprint 3 wide, t.x from 4 to 13 meets it.
    const int32_t left = bx - bw / 2, top = by - bh / 2;
    return t.x - margin <= left + bw - 1 && t.x + q.w - 1 + margin >= left && t.y - margin <= top + bh - 1 &&
           t.y + q.h - 1 + margin >= top;
}
// Near takes its box arguments in the order x, width, height, y, so the unit's row comes last
// here.
inline bool NearUnit(const Query& q, const Tile& t, const CUnit* u, int32_t margin) {
    return Near(q, t, margin, SpriteX(*u) / T, UnitTypePlacementBox[2 * u->unitType] / T,
                UnitTypePlacementBox[2 * u->unitType + 1] / T, SpriteY(*u) / T);
}

// The order of the tiles is kept. Nearest depends on this, because it settles equal distances by
// taking the first tile.
inline Tiles Keep(const Tiles& in, const std::function<bool(const Tile&)>& keep) {
    Tiles out;
    for (const Tile& t : in)
        if (keep(t))
            out.push_back(t);
    return out;
}
// A preference: the tiles it keeps, or all of them when it keeps none.
inline Tiles Prefer(const Tiles& in, const std::function<bool(const Tile&)>& keep) {
    Tiles out = Keep(in, keep);
    return out.empty() ? in : out;
}
inline bool Has(const Tiles& set, const Tile& t) {
    return std::find(set.begin(), set.end(), t) != set.end();
}

// The footprint and a ring of one tile round it are looked at. Tiles off the map or more than 32
// tiles from the search point do not count, so the map's edge alone never rejects a spot.
inline bool UnwalkableNear(const Query& q, const Tile& t) {
    for (int32_t y = t.y - 1; y <= t.y + q.h; ++y)
        for (int32_t x = t.x - 1; x <= t.x + q.w; ++x)
            if (OnMap(x, y) && std::abs(x - q.cx) <= 32 && std::abs(y - q.cy) <= 32 &&
                !(TileFlags[size_t(y * MapTileWidth + x)] & 0x10000))
                return true;
    return false;
}

inline bool DepotOrResourceNear(const Query& q, const Tile& t) {
    if (UnitTypeFlags[q.type] & 0x2)
        return false;
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (!Alive(u))
            continue;
        // The player's own resource containers block, as do grounded depots that are completed or
        // are one of the listed types. Neutral containers block too, except for type 125. Units of
        // other players never do.
        const uint32_t f = UnitTypeFlags[u->unitType];
        bool blocks = false;
        if (u->owner == q.player)
            blocks = (f & kTypeResourceContainer) ||
                     ((f & kTypeResourceDepot) && (u->statusFlags & kUnitGroundedBuilding) &&
                      ((u->statusFlags & kUnitCompleted) || u->unitType == 132 || u->unitType == 133 ||
                       (u->unitType == 131 && IsMorphingBuilding(u))));
        else if (u->owner == kNeutralPlayer && q.type != 125)
            blocks = f & kTypeResourceContainer;
        if (blocks && NearUnit(q, t, u, 2))
            return true;
    }
    return false;
}

inline bool InAddonRoom(const Query& q, const Tile& t) {
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        const uint16_t k = u->unitType;
        if (u->owner != q.player || !Alive(u) || !(k == 106 || k == 113 || k == 114 || k == 116))
            continue;
        const int32_t ux = SpriteX(*u) / T, uy = SpriteY(*u) / T;
        // Just the new footprint's left column is compared with the two reserved columns. The rows
        // cover any overlap with row uy + 1: for uy = 10 and a height of 2 they are 9 to 11.
        if ((t.x == ux + 2 || t.x == ux + 3) && t.y >= uy + 1 - q.h && t.y <= uy + 1)
            return true;
    }
    return false;
}

inline bool InDisc(const Query& q, const Tile& t, const SpacingDisc& disc) {
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        const uint16_t k = u->unitType;
        if (u->owner != q.player || !Alive(u))
            continue;
        // Three types keep their distance from every type that uses the discs, the other three
        // only from a new building of the same type.
        if (!(k == 143 || k == 144 || k == 146 || ((k == 124 || k == 125 || k == 162) && k == q.type)))
            continue;
        // Adding half the side puts the unit's cell in the middle of the disc. For side 17 and a
        // unit at the search point, row 31 gives r = 8. The bounds test must come before the
        // lookup in the rows.
        const int32_t r = q.Row(t) - (31 + (SpriteY(*u) - q.y) / T) + disc.side / 2;
        const int32_t c = q.Column(t) - (31 + (SpriteX(*u) - q.x) / T) + disc.side / 2;
        if (r >= 0 && c >= 0 && r < disc.side && c < disc.side && disc.rows[size_t(r)][c] == 'x')
            return true;
    }
    return false;
}

// Each disc is tried on the full input, not on what the one before left, and the first to leave a
// tile decides. The order of SpacingDiscs therefore matters.
inline Tiles Discs(const Query& q, const Tiles& in) {
    for (const SpacingDisc& disc : SpacingDiscs) {
        Tiles out = Keep(in, [&](const Tile& t) { return !InDisc(q, t, disc); });
        if (!out.empty())
            return out;
    }
    return in;
}

// Zero means that the type asks for no room, and Neighbours then skips the unit altogether.
inline int32_t NeighbourMargin(uint16_t k) {
    if (k == 111 || k == 125 || k == 143)
        return 1;
    if (k == 113 || k == 124 || k == 155 || k == 160 || k == 162)
        return 2;
    return 0;
}

inline Tiles Neighbours(const Query& q, const Tiles& in) {
    Tiles out = Keep(in, [&](const Tile& t) {
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == q.player && Alive(u) && NeighbourMargin(u->unitType) &&
                NearUnit(q, t, u, NeighbourMargin(u->unitType)))
                return false;
        return true;
    });
    const uint16_t k = q.type;
    // These types also need all nine tiles round the spot to be candidates. They are looked up in
    // the input, not in the result of the first step, and a tile outside the window counts as
    // missing.
    if (k == 111 || k == 113 || k == 124 || k == 125 || k == 155 || k == 160 || k == 162)
        out = Keep(out, [&](const Tile& t) {
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const Tile n{t.x + dx, t.y + dy};
                    if (!q.InWindow(n) || !Has(in, n))
                        return false;
                }
            return true;
        });
    // The two steps stand or fall together: if the second leaves nothing, the first is undone as
    // well.
    return out.empty() ? in : out;
}

inline bool EntryFor(const Query& q, uint16_t type, uint16_t& region) {
    // The region may be used only when this returns true. Type 143 gets one only while the
    // player's 0x0080 flag is clear.
    if (type == 125 || (type == 143 && !(AiPlayers[q.player].flags & 0x0080)))
        return FarthestEntryRegion(q.player, region);
    return false;
}

inline Tiles CandidateTiles(const Query& q) {
    Tiles all;
    // The square is exactly radius tiles wide, with the extra tile on the low side when it is
    // even. A radius of 12 gives 26 to 37, and 13 gives 26 to 38.
    const int32_t lo = 32 - q.radius / 2, hi = 32 + q.radius - q.radius / 2 - 1;
    const uint16_t group = PathingData->regions[RegionAt(q.y, q.x)].group;
    const bool calm = q.type != 156 && !Hall(q.type);
    for (int32_t y = 0; y < int32_t(MapTileHeight); ++y)
        for (int32_t x = 0; x < int32_t(MapTileWidth); ++x) {
            const Tile t{x, y};
            if (!q.InWindow(t) || q.Column(t) < lo || q.Column(t) > hi || q.Row(t) < lo || q.Row(t) > hi)
                continue;
            if (!Legal(q, x, y, q.type))
                continue;
            const uint16_t k = q.type;
            // These types also need a legal place for type 124 four tiles to the right and one
            // down.
            if ((k == 106 || k == 113 || k == 114 || k == 116) && !Legal(q, x + 4, y + 1, 124))
                continue;
            const uint16_t region = RegionAt(y * T, x * T);
            if (PathingData->regions[region].group != group)
                continue;
            if (calm && !AiRegionNeighboursCalm(q.player, region))
                continue;
            if (RegionPathDistance(q.x, q.y, x * T, y * T) > q.radius)
                continue;
            all.push_back(t);
        }
    if (all.empty())
        return all;
    const int32_t height = int32_t(GroundHeightAt(q.y, q.x));
    // From here on the rules are preferences, and each sees only what the ones before it kept.
    // Their order is thus their priority: a later rule that would leave nothing gives way to the
    // earlier ones.
    all = Prefer(all, [&](const Tile& t) { return int32_t(GroundHeightAt(t.y * T, t.x * T)) == height; });
    all = Prefer(all, [&](const Tile& t) { return !UnwalkableNear(q, t); });
    if (!Hall(q.type))
        all = Prefer(all, [&](const Tile& t) { return !DepotOrResourceNear(q, t); });
    all = Prefer(all, [&](const Tile& t) { return !InAddonRoom(q, t); });
    uint16_t entry = 0;
    switch (q.type) {
        case 124:
        case 162:
            return Discs(q, all);
        case 125:
        case 143:
            // A building drawn to an entry region ignores the discs. The region found is not
            // needed here, since the caller looks it up again for its distances.
            return EntryFor(q, q.type, entry) ? all : Discs(q, all);
        case 156:
            return Prefer(all,
                          [&](const Tile& t) { return !IsPositionPowered(q.player, t.x * T, t.y * T, 162); });
        default:
            break;
    }
    return Hall(q.type) ? all : Neighbours(q, all);
}

inline Tiles Streets(const Query& q, const Tiles& in) {
    Tiles now = in;
    // Lines add up, each removing tiles from what is left. As soon as one leaves nothing, the
    // whole pattern is dropped, including the lines that had worked.
    for (const StreetLine& line : StreetPatternLines) {
        now = Keep(now, [&](const Tile& t) {
            return !((line.columnStep == 0 && q.Column(t) == line.column) ||
                     (line.rowStep == 0 && q.Row(t) == line.row));
        });
        if (now.empty())
            return in;
    }
    return now;
}

// The first tile nearest by route from (rx, ry) within the radius, else the
// first nearest beyond it.
inline bool Nearest(const Query& q, const Tiles& tiles, int32_t rx, int32_t ry, Tile& best) {
    int32_t within = 0x7FFFFFFF, beyond = 0x7FFFFFFF;
    bool found = false, fallback = false;
    Tile far{};
    for (const Tile& t : tiles) {
        const int32_t d = RegionPathDistance(rx * T, ry * T, t.x * T, t.y * T);
        // The strict comparisons keep the first of equally near tiles. Candidates are listed row
        // by row, so that is the upper one, and the leftmost within a row.
        if (d <= q.radius && d < within) {
            within = d;
            best = t;
            found = true;
        } else if (d > q.radius && d < beyond) {
            beyond = d;
            far = t;
            fallback = true;
        }
    }
    if (!found && fallback)
        best = far;
    return found || fallback;
}

inline bool BruteForceBuildingSpot(const CUnit* unit, uint16_t type, int32_t x, int32_t y, int32_t& spotX,
                                   int32_t& spotY, int32_t radius) {
    Query q;
    q.player = unit->owner;
    // The range test keeps the index into UnitTypeAddonPosition, which starts at type 106, from
    // going negative. If the place beside the producer is taken, the normal map search below goes
    // on.
    if ((UnitTypeFlags[type] & 0x2) && type >= 106 && type < 202) {
        const int32_t pw = UnitTypePlacementBox[2 * unit->unitType],
                      ph = UnitTypePlacementBox[2 * unit->unitType + 1];
        const int32_t tx = x / T + UnitTypeAddonPosition[2 * (type - 106)] / T - (pw / 2) / T;
        const int32_t ty = y / T + UnitTypeAddonPosition[2 * (type - 106) + 1] / T - (ph / 2) / T;
        if (OnMap(tx, ty) && CheckPlacement(unit, q.player, tx, ty, type, 0, false, true, false) == 0) {
            // The answer is the producer's own centre, not the add-on's place.
            spotX = SpriteX(*unit);
            spotY = SpriteY(*unit);
            return true;
        }
    }
    uint16_t reference = 0;
    bool hasReference = false, street = !Hall(type);
    if (street && EntryFor(q, type, reference)) {
        hasReference = true;
        street = false;
    } else if (type == 156) {
        // The search point itself moves to the disabled unit, so this has to happen before x and y
        // are copied into the query.
        if (CUnit* near = FindNearestDisabledUnit(q.player, x, y)) {
            x = SpriteX(*near);
            y = SpriteY(*near);
            street = false;
        }
    }
    q.type = PlacementMappedType(type);
    q.x = x;
    q.y = y;
    q.cx = x / T;
    q.cy = y / T;
    q.radius = radius;
    q.w = UnitTypePlacementBox[2 * q.type] / T;
    q.h = UnitTypePlacementBox[2 * q.type + 1] / T;
    // Legal reads this pointer during the candidate search. It is cleared right afterwards so that
    // no later placement check sees this builder.
    PlacementBuilder = unit;
    Tiles tiles = CandidateTiles(q);
    PlacementBuilder = nullptr;
    if (street)
        tiles = Streets(q, tiles);
    int32_t rx = q.cx, ry = q.cy;
    if (hasReference) {
        // RegionCenter gives pixels, while Nearest expects tiles. Only the distances start from
        // here; the candidates still lie round the search point.
        RegionCenter(reference, rx, ry);
        rx /= T;
        ry /= T;
    }
    Tile best;
    if (!Nearest(q, tiles, rx, ry, best))
        return false;
    // The result is the footprint's centre in pixels: tile 10 with a box 96 wide gives 320 + 48 =
    // 368.
    spotX = best.x * T + UnitTypePlacementBox[2 * q.type] / 2;
    spotY = best.y * T + UnitTypePlacementBox[2 * q.type + 1] / 2;
    return true;
}

} // namespace placementref
