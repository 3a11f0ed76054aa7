// Region creation at map load.
#include "pathing/PathCreate.h"

#include "kavel/core/KMem.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

const char* const kTooManyObstructionsText = "The map could not be loaded because it had too many "
                                             "obstructions. Try widening corridors and reducing the "
                                             "number of small nooks and crannies to correct the problem.\n\n";

uint32_t PathingBuildFailed = 0;
PathBuildLimit LastPathBuildLimit = PathBuildLimit::None;

namespace {

PathingBuildFailureHook FailureHook = nullptr;

constexpr uint16_t kLastRegionId = kMaxRegions - 1;
constexpr uint32_t kMaxListLength = 255; // the neighbour counts are bytes

// Tile flag bits the classification reads.
constexpr uint32_t kClassBits = kTileWalkable | kTileMiddleGround | kTileHighGround;

// Neighbour order of the lists and the split tiles: up, left, right, down,
// up-left, up-right, down-left, down-right.
constexpr std::array<std::array<int32_t, 2>, 8> kNeighbourSteps = {
    {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};

// Seeds are at most this many tiles wide and high.
constexpr int32_t kSeedMaxWidth = 8;
constexpr int32_t kSeedMaxHeight = 7;

// Unassigned tiles while seeding: a bit per tile, rows of kMaxMapTileSide bits.
constexpr uint32_t kFreeWordsPerRow = kMaxMapTileSide / 64;

struct TileRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int32_t Area() const { return (right - left) * (bottom - top); }
};

// The build's working state: the block and the map size.
void SetDirectionBits(uint8_t* row, const uint8_t* above, const uint8_t* below, int32_t width);

class RegionBuilder {
  public:
    RegionBuilder(TPATHDATA& block) : p_(block), width_(MapTileWidth), height_(MapTileHeight) {}

    bool Run();

  private:
    uint16_t& Entry(int32_t x, int32_t y) { return p_.regionMap[uint32_t(y) * kRegionMapSide + uint32_t(x)]; }
    uint16_t Entry(int32_t x, int32_t y) const {
        return p_.regionMap[uint32_t(y) * kRegionMapSide + uint32_t(x)];
    }
    bool OnMap(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    TREGION& Region(uint16_t id) { return p_.regions[id]; }
    bool IsUnwalkable(uint16_t id) const { return p_.regions[id].kind == kRegionUnwalkable; }

    void BuildMiniTileMap();
    void ClassifyTiles();
    void CreateEdgeRegion();
    void MarkUnwalkableTiles();
    bool FloodFillRegions();
    int32_t FirstFreeInRow(int32_t y, int32_t from, int32_t to) const;
    TileRect SeedAt(int32_t x, int32_t y, uint16_t tileClass);
    TileRect GrowSeedRect(int32_t x, int32_t y, uint16_t tileClass) const;
    void ForgetSeedsNear(const TileRect& changed);
    void GrowRegionInRect(uint16_t id, uint16_t tileClass, const TileRect& rect);
    TileRect Widened(const TileRect& rect) const;
    bool FinishRegions(bool assignGroups);
    bool GatherNeighbours();
    uint8_t NeighbourMask(int32_t x, int32_t y) const;
    int32_t InnerNeighbourMasks(int32_t y, uint8_t* masks) const;
    bool StoreNeighbourList(uint16_t id);
    bool DiagonalPassable(int32_t x, int32_t y, int32_t dx, int32_t dy) const;
    bool CornerOpen(int32_t tileX, int32_t tileY, bool right, bool bottom) const;
    void FindOpenCorners();
    void FindPassableDiagonals();
    void AssignRegionGroups();
    void MergeSmallRegions();
    uint32_t MergeRound(uint32_t limit);
    void CompactRegions();
    bool BuildSplitTiles();
    TSPLITTILE SplitUnwalkable(int32_t x, int32_t y, uint16_t cur, uint16_t mask,
                               const std::array<uint16_t, 8>& nbr);
    TSPLITTILE SplitWalkable(int32_t x, int32_t y, uint16_t cur, uint16_t mask,
                             const std::array<uint16_t, 8>& nbr);
    void CountObstacleGroups();

    bool MiniOpen(int32_t mx, int32_t my) const {
        return (MiniTileWalkMap[uint32_t(my) * kWalkMapSide + uint32_t(mx)] & kWalkBlocked) == 0;
    }
    // Open mini-tiles along one edge of a tile (k: 0 top row, 1 left column,
    // 2 right column, 3 bottom row), or beyond that edge in the next tile.
    int32_t OpenAlongEdge(int32_t x, int32_t y, uint32_t k, bool across) const;

    // Takes an unassigned tile into region id.
    void Assign(int32_t x, int32_t y, uint16_t id) {
        Entry(x, y) = id;
        freeTiles_[uint32_t(y) * kFreeWordsPerRow + uint32_t(x) / 64] &= ~(uint64_t(1) << (uint32_t(x) % 64));
    }

    TPATHDATA& p_;
    const int32_t width_;
    const int32_t height_;
    // Per tile, which of its corners lets a unit through (see FindOpenCorners).
    std::vector<uint8_t> openCorners_ = std::vector<uint8_t>(kMaxMapTiles);
    // Per tile away from the map's sides, bit k (4 to 7) set when a unit can
    // pass to its diagonal neighbour kNeighbourSteps[k].
    std::vector<uint8_t> passableDiagonals_ = std::vector<uint8_t>(kMaxMapTiles);
    // Per tile, 1 when its region is unwalkable. Regions only ever take tiles
    // of their own kind (the edge region its row), so this holds from the
    // classification to the end of the build.
    std::vector<uint8_t> unwalkable_ = std::vector<uint8_t>(kMaxMapTiles);
    // Unassigned tiles while seeding: the scan jumps from one to the next.
    std::array<uint64_t, kMaxMapTileSide * kFreeWordsPerRow> freeTiles_{};
    // Per unassigned tile, the seed last grown from it (width | height << 4),
    // 0 once a tile it looked at was assigned.
    std::vector<uint8_t> seedSizes_ = std::vector<uint8_t>(kMaxMapTiles);
    // Neighbour lists gathered for every region in one pass over the map:
    // region id's list is gathered_[listStart_[id] .. listStart_[id + 1]).
    std::vector<uint32_t> pairs_;
    std::vector<uint16_t> gathered_;
    std::vector<uint32_t> listStart_;
};

// ---- Mini-tile walk map ----

// The block is built at map load, straight after the terrain section, before
// anything was shown: every displayed megatile is still the megatile of its
// tile id, the same on every machine, so MegaTileMap may be read here.
const TMINITILEFLAGS* MegaTileMiniFlags(uint32_t tileIndex) {
    const uint32_t mega = MegaTileMap[tileIndex] & 0x7FFF;
    // A megatile outside the tileset has no mini-tile flags: it walks as
    // blocked everywhere.
    return mega < MiniTileFlags.size() ? &MiniTileFlags[mega] : nullptr;
}

bool MiniTileWalkable(const TMINITILEFLAGS* flags, uint32_t mini) {
    return flags != nullptr && (flags->flags[mini] & kMiniTileWalkable) != 0;
}

void RegionBuilder::BuildMiniTileMap() {
    AllocMiniTileWalkMap();
    uint8_t* map = MiniTileWalkMap;
    // Each megatile's 16 bytes once, copied a mini-tile row at a time.
    std::vector<std::array<uint8_t, kMiniTilesPerTile>> patterns(MiniTileFlags.size() + 1);
    for (size_t mega = 0; mega < patterns.size(); ++mega) {
        const TMINITILEFLAGS* flags = mega < MiniTileFlags.size() ? &MiniTileFlags[mega] : nullptr;
        for (uint32_t mini = 0; mini < kMiniTilesPerTile; ++mini) {
            patterns[mega][mini] = MiniTileWalkable(flags, mini) ? 0 : kWalkBlocked;
        }
    }
    const size_t outside = MiniTileFlags.size(); // the all-blocked pattern
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t rowStart = MapTileIndex(0, uint32_t(y));
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t mega = MegaTileMap[rowStart + uint32_t(x)] & 0x7FFF;
            const uint8_t* pattern = patterns[mega < outside ? mega : outside].data();
            uint8_t* cell = map + size_t(y) * 4 * kWalkMapSide + size_t(x) * 4;
            for (uint32_t row = 0; row < 4; ++row) {
                std::memcpy(cell + row * kWalkMapSide, pattern + row * 4, 4);
            }
        }
    }
    // The console covers the corners of the last two tile rows and the whole
    // last row.
    const int32_t miniWidth = width_ * 4, miniHeight = height_ * 4;
    for (int32_t my = std::max(0, miniHeight - 8); my < miniHeight; ++my) {
        uint8_t* row = map + uint32_t(my) * kWalkMapSide;
        const bool lastTileRow = my >= miniHeight - 4;
        for (int32_t mx = 0; mx < miniWidth; ++mx) {
            if (lastTileRow || mx < 20 || mx >= miniWidth - 20) {
                row[mx] = kWalkBlocked;
            }
        }
    }
    // Direction bits of the sides that face a blocked mini-tile or the edge.
    static const std::array<uint8_t, kWalkMapSide> kBlockedRow = [] {
        std::array<uint8_t, kWalkMapSide> row;
        row.fill(kWalkBlocked);
        return row;
    }();
    for (int32_t my = 0; my < miniHeight; ++my) {
        uint8_t* row = map + uint32_t(my) * kWalkMapSide;
        const uint8_t* above = my > 0 ? row - kWalkMapSide : kBlockedRow.data();
        const uint8_t* below = my + 1 < miniHeight ? row + kWalkMapSide : kBlockedRow.data();
        SetDirectionBits(row, above, below, miniWidth);
    }
}

// Gives the open cells of one walk-map row their direction bits, eight cells
// at a time: bit 7 of a byte is its blocked flag, so shifting a word of eight
// cells moves each neighbour's flag onto the direction bit of the cell beside
// it. Blocked cells stay 0x80; the row's ends count as blocked.
void SetDirectionBits(uint8_t* row, const uint8_t* above, const uint8_t* below, int32_t width) {
    constexpr uint64_t kBlockedBits = 0x8080808080808080ull;
    uint64_t leftCarry = uint64_t(kWalkBlocked); // the cell before the first is off the map
    int32_t mx = 0;
    for (; mx + 8 <= width; mx += 8) {
        uint64_t self = 0, up = 0, down = 0;
        std::memcpy(&self, row + mx, 8);
        std::memcpy(&up, above + mx, 8);
        std::memcpy(&down, below + mx, 8);
        const uint64_t blocked = self & kBlockedBits;
        const uint64_t nextBlocked =
            mx + 8 < width ? uint64_t(row[mx + 8] & kWalkBlocked) : uint64_t(kWalkBlocked);
        const uint64_t left = blocked << 8 | leftCarry;
        const uint64_t right = blocked >> 8 | nextBlocked << 56;
        const uint64_t bits = (up & kBlockedBits) >> 7 | right >> 6 | (down & kBlockedBits) >> 5 | left >> 4;
        const uint64_t open = ((~blocked & kBlockedBits) >> 7) * 0x0F;
        const uint64_t cells = blocked | (bits & open);
        std::memcpy(row + mx, &cells, 8);
        leftCarry = blocked >> 56;
    }
    for (; mx < width; ++mx) {
        const uint32_t self = row[mx];
        const uint32_t leftBlocked = mx == 0 ? 1u : uint32_t(row[mx - 1]) >> 7;
        const uint32_t rightBlocked = mx + 1 == width ? 1u : uint32_t(row[mx + 1]) >> 7;
        const uint32_t bits =
            uint32_t(above[mx]) >> 7 | rightBlocked << 1 | (uint32_t(below[mx]) >> 7) << 2 | leftBlocked << 3;
        row[mx] = uint8_t((self & kWalkBlocked) ? self : bits);
    }
}

// ---- Classes, edge region, seeding ----

uint16_t TileClass(uint32_t flags) {
    if ((flags & (kTileWalkable | kTileSharedCreep)) == 0 || (flags & kClassBits) == 0) {
        return kRegionUnwalkable;
    }
    switch (flags & kClassBits) {
        case kTileWalkable | kTileMiddleGround:
            return kRegionMiddleGround;
        case kTileWalkable | kTileHighGround:
            return kRegionHighGround;
        default:
            return kRegionLowGround;
    }
}

void RegionBuilder::ClassifyTiles() {
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t rowStart = MapTileIndex(0, uint32_t(y));
        for (int32_t x = 0; x < width_; ++x) {
            Entry(x, y) = TileClass(TileFlags[rowStart + uint32_t(x)]);
        }
    }
}

void RegionBuilder::CreateEdgeRegion() {
    TREGION& edge = Region(0);
    edge.kind = kRegionUnwalkable;
    edge.group = kEdgeRegionGroup;
    edge.tileCount = uint16_t(width_);
    edge.centerX = (width_ * 32 + 32) / 2 * 256;
    edge.centerY = (height_ * 32 - 16) * 256;
    edge.left = 0;
    edge.top = int16_t((height_ - 1) * 32);
    edge.right = int16_t(width_ * 32);
    edge.bottom = int16_t(height_ * 32);
    for (int32_t x = 0; x < width_; ++x) {
        Entry(x, height_ - 1) = 0;
    }
    p_.regionCount = 1;
}

// Tiles of the region map are 1 in unwalkable_ when unwalkable by class or in
// the edge region.
void RegionBuilder::MarkUnwalkableTiles() {
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const uint16_t entry = Entry(x, y);
            unwalkable_[uint32_t(y) * kRegionMapSide + uint32_t(x)] =
                entry == kRegionUnwalkable || entry == 0 ? 1 : 0;
        }
    }
}

// Reads the tiles in [x, x + kSeedMaxWidth) x [y, y + kSeedMaxHeight) only.
TileRect RegionBuilder::GrowSeedRect(int32_t x, int32_t y, uint16_t tileClass) const {
    const int32_t columnLimit = std::min(x + kSeedMaxWidth, width_);
    const int32_t rowLimit = std::min(y + kSeedMaxHeight, height_);
    int32_t right = x + 1, bottom = y + 1;
    if (right < columnLimit && bottom < rowLimit) {
        bool growRight = true, growDown = true, cornerOk = true;
        for (;;) {
            if (growRight) {
                for (int32_t row = y; row < bottom && growRight; ++row) {
                    growRight = Entry(right, row) == tileClass;
                }
            }
            if (!growRight && !growDown) {
                break;
            }
            bool rowFit = growDown;
            for (int32_t column = x; column < right && rowFit; ++column) {
                rowFit = Entry(column, bottom) == tileClass;
            }
            cornerOk = cornerOk && Entry(right, bottom) == tileClass;
            if (rowFit) {
                ++bottom;
                right += growRight && cornerOk ? 1 : 0;
            } else {
                growDown = false;
                right += growRight ? 1 : 0;
            }
            if (right >= columnLimit || bottom >= rowLimit) {
                break;
            }
        }
    }
    // Keep the seed's sides within 3 to 1.
    int32_t w = right - x, h = bottom - y;
    if (h < w) {
        w = std::min(w, 3 * h);
    } else {
        h = std::min(h, 3 * w);
    }
    return {x, y, x + w, y + h};
}

void RegionBuilder::GrowRegionInRect(uint16_t id, uint16_t tileClass, const TileRect& rect) {
    // A sweep that takes nothing leaves the next one nothing to take.
    bool tookAny = true;
    for (int32_t sweep = 0; sweep < 2 && tookAny; ++sweep) {
        tookAny = false;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x) {
                if (Entry(x, y) != tileClass) {
                    continue;
                }
                const bool touches = (y > 0 && Entry(x, y - 1) == id) || (x > 0 && Entry(x - 1, y) == id) ||
                                     (x + 1 < width_ && Entry(x + 1, y) == id) ||
                                     (y + 1 < height_ && Entry(x, y + 1) == id);
                if (touches) {
                    Assign(x, y, id);
                    tookAny = true;
                }
            }
        }
    }
}

TileRect RegionBuilder::Widened(const TileRect& rect) const {
    return {std::max(rect.left - 1, 0), std::max(rect.top - 1, 0), std::min(rect.right + 1, width_),
            std::min(rect.bottom + 1, height_)};
}

// The seed of an unassigned tile, grown again only when a tile it reads was
// assigned since.
TileRect RegionBuilder::SeedAt(int32_t x, int32_t y, uint16_t tileClass) {
    static_assert(kSeedMaxWidth < 16 && kSeedMaxHeight < 16);
    uint8_t& size = seedSizes_[uint32_t(y) * kRegionMapSide + uint32_t(x)];
    if (size == 0) {
        const TileRect seed = GrowSeedRect(x, y, tileClass);
        size = uint8_t((seed.right - seed.left) | (seed.bottom - seed.top) << 4);
        return seed;
    }
    return {x, y, x + (size & 0x0F), y + (size >> 4)};
}

// Drops the seeds that read a tile of rect: those of the tiles up to a seed's
// size above and to the left of it.
void RegionBuilder::ForgetSeedsNear(const TileRect& changed) {
    const int32_t left = std::max(changed.left - (kSeedMaxWidth - 1), 0);
    const int32_t top = std::max(changed.top - (kSeedMaxHeight - 1), 0);
    for (int32_t y = top; y < changed.bottom; ++y) {
        uint8_t* row = &seedSizes_[uint32_t(y) * kRegionMapSide];
        std::fill(row + left, row + changed.right, uint8_t(0));
    }
}

// First unassigned tile of row y in [from, to), or to when there is none.
int32_t RegionBuilder::FirstFreeInRow(int32_t y, int32_t from, int32_t to) const {
    const uint64_t* row = &freeTiles_[uint32_t(y) * kFreeWordsPerRow];
    for (int32_t x = from; x < to; x = (x / 64 + 1) * 64) {
        const uint64_t bits = row[uint32_t(x) / 64] >> (uint32_t(x) % 64);
        if (bits != 0) {
            return std::min(to, x + std::countr_zero(bits));
        }
    }
    return to;
}

bool RegionBuilder::FloodFillRegions() {
    PathingBuildFailed = 0;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if (Entry(x, y) > kLastRegionId) {
                freeTiles_[uint32_t(y) * kFreeWordsPerRow + uint32_t(x) / 64] |= uint64_t(1)
                                                                                 << (uint32_t(x) % 64);
            }
        }
    }
    int32_t cursorX = 0, cursorY = 0;
    int32_t threshold = 56;
    bool smallSeedsReached = false;
    const uint16_t firstSeeded = 1;
    for (;;) {
        int32_t bestArea = 0, candidates = 0;
        TileRect best;
        uint16_t bestClass = 0;
        if (cursorX >= width_) {
            cursorX = 0;
            if (++cursorY >= height_) {
                cursorY = 0;
            }
        }
        // Scan the unassigned tiles row-major from the cursor, wrapping, once
        // over the map: the rest of the cursor's row, the rows after it, the
        // rows before it and the start of its row. A seed's first row is all
        // unassigned; the scan goes on after it.
        bool found = false;
        for (int32_t pass = 0; pass <= height_ && !found; ++pass) {
            const int32_t y = (cursorY + pass) % height_;
            const int32_t to = pass == height_ ? cursorX : width_;
            for (int32_t x = FirstFreeInRow(y, pass == 0 ? cursorX : 0, to); x < to;) {
                const uint16_t entry = Entry(x, y);
                const TileRect seed = SeedAt(x, y, entry);
                ++candidates;
                if (seed.Area() > bestArea) {
                    best = seed;
                    bestArea = seed.Area();
                    bestClass = entry;
                }
                if (bestArea >= threshold || candidates > 25) {
                    cursorX = best.right;
                    cursorY = best.top;
                    found = true;
                    break;
                }
                x = FirstFreeInRow(y, seed.right, to);
            }
        }
        if (p_.regionCount > kLastRegionId) {
            LastPathBuildLimit = PathBuildLimit::Regions;
            return false;
        }
        if (bestArea == 0) {
            return true;
        }
        threshold = bestArea;
        const uint16_t id = p_.regionCount;
        for (int32_t y = best.top; y < best.bottom; ++y) {
            for (int32_t x = best.left; x < best.right; ++x) {
                Assign(x, y, id);
            }
        }
        TREGION& region = Region(id);
        region.centerX = best.left + (best.right - best.left) / 2; // tiles until the finishing pass
        region.centerY = best.top + (best.bottom - best.top) / 2;
        const TileRect bounds = Widened(best);
        GrowRegionInRect(id, bestClass, bounds);
        ForgetSeedsNear(bounds);
        region.left = int16_t(bounds.left);
        region.top = int16_t(bounds.top);
        region.right = int16_t(bounds.right);
        region.bottom = int16_t(bounds.bottom);
        region.kind = bestClass;
        ++p_.regionCount;
        if (bestArea <= 6 && !smallSeedsReached) {
            // From now on the seeds are small: let every seeded region take
            // the free tiles around it once more first.
            smallSeedsReached = true;
            for (uint16_t r = firstSeeded; r < p_.regionCount; ++r) {
                TREGION& grown = Region(r);
                const TileRect wider = Widened({grown.left, grown.top, grown.right, grown.bottom});
                grown.left = int16_t(wider.left);
                grown.top = int16_t(wider.top);
                grown.right = int16_t(wider.right);
                grown.bottom = int16_t(wider.bottom);
                GrowRegionInRect(r, grown.kind, wider);
                ForgetSeedsNear(wider);
            }
        }
    }
}

// ---- Finishing: counts, bounds, neighbours, centres, groups ----

bool RegionBuilder::CornerOpen(int32_t tileX, int32_t tileY, bool right, bool bottom) const {
    const uint32_t corner = (right ? 1u : 0u) | (bottom ? 2u : 0u);
    return (openCorners_[uint32_t(tileY) * kMaxMapTileSide + uint32_t(tileX)] >> corner) & 1;
}

// Bit c of a tile's entry (c = right + 2 * bottom) is set when the 2 x 2
// mini-tiles at that corner of the tile are all open.
void RegionBuilder::FindOpenCorners() {
    constexpr uint32_t kLeftPair = 0x00008080u, kRightPair = 0x80800000u; // blocked flags, low byte first
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const uint8_t* cell = MiniTileWalkMap + size_t(y) * 4 * kWalkMapSide + size_t(x) * 4;
            std::array<uint32_t, 4> rows;
            for (uint32_t row = 0; row < 4; ++row) {
                std::memcpy(&rows[row], cell + row * kWalkMapSide, 4);
            }
            const uint32_t top = rows[0] | rows[1], bottom = rows[2] | rows[3];
            openCorners_[uint32_t(y) * kMaxMapTileSide + uint32_t(x)] =
                uint8_t(uint32_t((top & kLeftPair) == 0) | uint32_t((top & kRightPair) == 0) << 1 |
                        uint32_t((bottom & kLeftPair) == 0) << 2 | uint32_t((bottom & kRightPair) == 0) << 3);
        }
    }
}

// Whether a unit can pass the corner between tile (x, y) and its diagonal
// neighbour (x + dx, y + dy).
bool RegionBuilder::DiagonalPassable(int32_t x, int32_t y, int32_t dx, int32_t dy) const {
    return CornerOpen(x, y, dx > 0, dy > 0) && CornerOpen(x + dx, y + dy, dx < 0, dy < 0) &&
           (CornerOpen(x + dx, y, dx<0, dy> 0) || CornerOpen(x, y + dy, dx > 0, dy < 0));
}

// DiagonalPassable for the tiles away from the map's sides, from the open
// corners of the tile and its neighbours without branches: bit 1 top-left,
// 2 top-right, 4 bottom-left, 8 bottom-right.
void RegionBuilder::FindPassableDiagonals() {
    constexpr int32_t up = -int32_t(kMaxMapTileSide), down = int32_t(kMaxMapTileSide);
    for (int32_t y = 1; y + 1 < height_; ++y) {
        const uint8_t* c = &openCorners_[uint32_t(y) * kMaxMapTileSide];
        uint8_t* passable = &passableDiagonals_[uint32_t(y) * kMaxMapTileSide];
        for (int32_t x = 1; x + 1 < width_; ++x) {
            const uint32_t upLeft = c[x] & 1 & c[x + up - 1] >> 3 & (c[x - 1] >> 1 | c[x + up] >> 2);
            const uint32_t upRight = c[x] >> 1 & c[x + up + 1] >> 2 & (c[x + 1] | c[x + up] >> 3) & 1;
            const uint32_t downLeft = c[x] >> 2 & c[x + down - 1] >> 1 & (c[x - 1] >> 3 | c[x + down]) & 1;
            const uint32_t downRight = c[x] >> 3 & c[x + down + 1] & (c[x + 1] >> 2 | c[x + down] >> 1) & 1;
            passable[x] = uint8_t(upLeft << 4 | upRight << 5 | downLeft << 6 | downRight << 7);
        }
    }
}

// Bit k set: neighbour kNeighbourSteps[k] of tile (x, y) is on the map, in
// another region and a neighbour of the tile's region. Side neighbours always
// are; diagonal ones when either tile is unwalkable or a unit can pass the
// corner between them.
uint8_t RegionBuilder::NeighbourMask(int32_t x, int32_t y) const {
    const uint16_t id = Entry(x, y);
    const bool unwalkable = unwalkable_[uint32_t(y) * kRegionMapSide + uint32_t(x)] != 0;
    uint32_t mask = 0;
    for (uint32_t k = 0; k < kNeighbourSteps.size(); ++k) {
        const int32_t dx = kNeighbourSteps[k][0], dy = kNeighbourSteps[k][1];
        const int32_t nx = x + dx, ny = y + dy;
        if (!OnMap(nx, ny) || Entry(nx, ny) == id) {
            continue;
        }
        const bool accepted = k < 4 || unwalkable ||
                              unwalkable_[uint32_t(ny) * kRegionMapSide + uint32_t(nx)] != 0 ||
                              DiagonalPassable(x, y, dx, dy);
        mask |= uint32_t(accepted) << k;
    }
    return uint8_t(mask);
}

// Eight tiles of a row side by side, a 16-bit lane each: the compilers keep
// these in vector registers, so a row's masks cost a few instructions a tile.
using TileLanes = uint16_t __attribute__((vector_size(16)));
using ByteLanes = uint8_t __attribute__((vector_size(8)));
constexpr int32_t kLaneCount = int32_t(sizeof(TileLanes) / sizeof(uint16_t));

TileLanes LoadLanes(const uint16_t* at) {
    TileLanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

TileLanes LoadLanes(const uint8_t* at) {
    ByteLanes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return __builtin_convertvector(bytes, TileLanes);
}

// 1 in the lanes where a and b differ, or agree.
TileLanes Differ(TileLanes a, TileLanes b) {
    return (TileLanes)(a != b) & 1;
}
TileLanes Agree(TileLanes a, TileLanes b) {
    return (TileLanes)(a == b) & 1;
}

// NeighbourMask of the tiles of row y away from the map's sides, eight at a
// time from x = 1 (the row is neither the first nor the last), less the
// neighbours whose pair with the tile's region the row-major pass meets
// earlier: the lists keep each neighbour at its first meeting only. Returns
// the first tile not done.
int32_t RegionBuilder::InnerNeighbourMasks(int32_t y, uint8_t* masks) const {
    constexpr int32_t up = -int32_t(kRegionMapSide), down = int32_t(kRegionMapSide);
    const uint32_t rowStart = uint32_t(y) * kRegionMapSide;
    const uint16_t* e = &p_.regionMap[rowStart];
    const uint8_t* unwalkable = &unwalkable_[rowStart];
    const uint8_t* diagonals = &passableDiagonals_[rowStart];
    int32_t x = 1;
    for (; x + kLaneCount < width_; x += kLaneCount) {
        const TileLanes id = LoadLanes(e + x);
        const TileLanes u = LoadLanes(e + x + up), l = LoadLanes(e + x - 1), r = LoadLanes(e + x + 1),
                        d = LoadLanes(e + x + down);
        const TileLanes ul = LoadLanes(e + x + up - 1), ur = LoadLanes(e + x + up + 1),
                        dl = LoadLanes(e + x + down - 1), dr = LoadLanes(e + x + down + 1);
        const TileLanes differs = Differ(u, id) | Differ(l, id) << 1 | Differ(r, id) << 2 |
                                  Differ(d, id) << 3 | Differ(ul, id) << 4 | Differ(ur, id) << 5 |
                                  Differ(dl, id) << 6 | Differ(dr, id) << 7;
        const TileLanes unwalkableDiagonals =
            LoadLanes(unwalkable + x + up - 1) << 4 | LoadLanes(unwalkable + x + up + 1) << 5 |
            LoadLanes(unwalkable + x + down - 1) << 6 | LoadLanes(unwalkable + x + down + 1) << 7;
        const TileLanes accepted =
            0x0F | unwalkableDiagonals | LoadLanes(diagonals + x) | ((0 - LoadLanes(unwalkable + x)) & 0xF0);
        // Met before: equal to an earlier side next to it (which then
        // differs from the tile too, and sides are always accepted), or a
        // side of the tile above or to the left when that is in the region.
        const TileLanes upInRegion = Agree(u, id), leftInRegion = Agree(l, id);
        const TileLanes repeats = Agree(l, u) << 1 | (Agree(r, u) | Agree(r, l)) << 2 |
                                  (Agree(d, u) | Agree(d, l) | Agree(d, r)) << 3 |
                                  (Agree(ul, u) | Agree(ul, l) | upInRegion | leftInRegion) << 4 |
                                  (Agree(ur, u) | Agree(ur, r) | upInRegion) << 5 |
                                  (Agree(dl, l) | Agree(dl, d) | leftInRegion) << 6 |
                                  (Agree(dr, r) | Agree(dr, d)) << 7;
        const ByteLanes row = __builtin_convertvector(differs & accepted & ~repeats, ByteLanes);
        std::memcpy(masks + x, &row, sizeof row);
    }
    return x;
}

// Gathers every region's neighbours in one row-major pass over the map, which
// visits each region's tiles in the order of a row-by-row walk of its bounds:
// the accepted (region, neighbour) pairs in that order, then grouped by
// region (keeping their order) and each neighbour kept at its first place.
bool RegionBuilder::GatherNeighbours() {
    pairs_.clear();
    // Most tiles add a pair or two: room for one a tile saves regrowing.
    pairs_.reserve(size_t(width_) * size_t(height_));
    std::array<int32_t, kNeighbourSteps.size()> offsets;
    for (uint32_t k = 0; k < offsets.size(); ++k) {
        offsets[k] = kNeighbourSteps[k][1] * int32_t(kRegionMapSide) + kNeighbourSteps[k][0];
    }
    std::array<uint32_t, 2> recent = {UINT32_MAX, UINT32_MAX};
    // Bit 8 * x + k of a row's masks is neighbour k of tile x: the row's set
    // bits in order are its pairs in the order of the pass.
    std::array<uint8_t, kRegionMapSide> masks{};
    std::array<uint32_t, kNeighbourSteps.size() * kRegionMapSide> rowPairs;
    for (int32_t y = 0; y < height_; ++y) {
        const bool sideRow = y == 0 || y + 1 == height_;
        const int32_t innerEnd = sideRow ? 0 : InnerNeighbourMasks(y, masks.data());
        for (int32_t x = 0; x < width_; ++x) {
            if (x == 0 || x >= innerEnd) {
                masks[uint32_t(x)] = NeighbourMask(x, y);
            }
        }
        const uint16_t* e = &Entry(0, y);
        uint32_t taken = 0;
        for (uint32_t word = 0; word * 8 < uint32_t(width_); ++word) {
            uint64_t bits = 0;
            std::memcpy(&bits, masks.data() + word * 8, sizeof bits);
            for (; bits != 0; bits &= bits - 1) {
                const uint32_t bit = word * 64 + uint32_t(std::countr_zero(bits));
                const uint32_t x = bit / 8;
                const uint32_t pair = uint32_t(e[x]) << 16 | e[int32_t(x) + offsets[bit % 8]];
                // Tiles along a border repeat their pairs: one equal to either
                // of the last two different pairs met was met before and is
                // dropped (the grouping drops the rest). Written always, kept
                // by moving past it; selected by masks, as compilers turn
                // conditionals into branches.
                const uint32_t fresh = uint32_t(pair != recent[0]);
                rowPairs[taken] = pair;
                taken += fresh & uint32_t(pair != recent[1]);
                const uint32_t freshMask = 0u - fresh;
                recent[1] = (recent[0] & freshMask) | (recent[1] & ~freshMask);
                recent[0] = pair;
            }
        }
        pairs_.insert(pairs_.end(), rowPairs.begin(), rowPairs.begin() + taken);
    }
    // Group by region, order kept (a counting sort), then drop repeats.
    const uint32_t count = p_.regionCount;
    listStart_.assign(count + 1, 0);
    for (uint32_t pair : pairs_) {
        ++listStart_[(pair >> 16) + 1];
    }
    for (uint32_t id = 0; id < count; ++id) {
        listStart_[id + 1] += listStart_[id];
    }
    gathered_.resize(pairs_.size());
    std::vector<uint32_t> fill(listStart_.begin(), listStart_.end() - 1);
    for (uint32_t pair : pairs_) {
        gathered_[fill[pair >> 16]++] = uint16_t(pair);
    }
    std::vector<uint16_t> seenBy(count, kRegionNone);
    uint32_t out = 0;
    for (uint32_t id = 0; id < count; ++id) {
        const uint32_t begin = listStart_[id], end = listStart_[id + 1];
        listStart_[id] = out;
        for (uint32_t i = begin; i < end; ++i) {
            const uint16_t v = gathered_[i];
            if (seenBy[v] == id) {
                continue;
            }
            seenBy[v] = uint16_t(id);
            if (out - listStart_[id] == kMaxListLength) {
                LastPathBuildLimit = PathBuildLimit::NeighbourCount;
                return false;
            }
            gathered_[out++] = v;
        }
    }
    listStart_[count] = out;
    return true;
}

bool RegionBuilder::StoreNeighbourList(uint16_t id) {
    TREGION& region = Region(id);
    uint16_t* const begin = gathered_.data() + listStart_[id];
    uint16_t* const end = gathered_.data() + listStart_[id + 1];
    const uint32_t length = uint32_t(end - begin);
    // Walkable neighbours, then unwalkable ones, then the edge region, each
    // in the order gathered.
    std::array<uint16_t, kMaxListLength> unwalkable;
    uint32_t walkableCount = 0, unwalkableCount = 0;
    for (const uint16_t* v = begin; v != end; ++v) {
        if (*v != 0 && !IsUnwalkable(*v)) {
            begin[walkableCount++] = *v;
        } else if (*v != 0) {
            unwalkable[unwalkableCount++] = *v;
        }
    }
    std::copy(unwalkable.begin(), unwalkable.begin() + unwalkableCount, begin + walkableCount);
    std::fill(begin + walkableCount + unwalkableCount, end, uint16_t(0));
    region.walkableNeighbourCount = uint8_t(walkableCount);
    region.edgeNeighbourCount = uint8_t(length - walkableCount - unwalkableCount);
    region.neighbourCount = uint8_t(length);
    if (length > kInlineNeighbours) {
        if (p_.neighbourPoolUsed + length > kNeighbourPoolSize) {
            LastPathBuildLimit = PathBuildLimit::NeighbourPool;
            return false;
        }
        region.neighbourPoolIndex = int32_t(p_.neighbourPoolUsed);
        std::copy(begin, end, p_.neighbourPool.begin() + p_.neighbourPoolUsed);
        p_.neighbourPoolUsed += length;
        return true;
    }
    region.neighbourPoolIndex = -1;
    region.inlineNeighbours.fill(kRegionNone);
    std::copy(begin, end, region.inlineNeighbours.begin());
    return true;
}

void RegionBuilder::AssignRegionGroups() {
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        if (Region(uint16_t(id)).group < kEdgeRegionGroup) {
            Region(uint16_t(id)).group = 0;
        }
    }
    uint16_t nextGroup = 1;
    std::vector<uint16_t> stack;
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        TREGION& start = Region(uint16_t(id));
        if (start.group != 0 || start.tileCount == 0) {
            continue;
        }
        const uint16_t group = nextGroup++;
        start.group = group;
        stack.assign(1, uint16_t(id));
        while (!stack.empty()) {
            const uint16_t r = stack.back();
            stack.pop_back();
            const TREGION& region = Region(r);
            const uint16_t* list = RegionNeighbourList(r);
            // Walkable regions spread over their walkable neighbours, unwalkable
            // ones over the entries after those.
            const bool walkable = region.kind != kRegionUnwalkable;
            const uint32_t first = walkable ? 0 : region.walkableNeighbourCount;
            const uint32_t end = walkable ? region.walkableNeighbourCount : region.neighbourCount;
            for (uint32_t i = first; i < end; ++i) {
                if (Region(list[i]).group == 0) {
                    Region(list[i]).group = group;
                    stack.push_back(list[i]);
                }
            }
        }
    }
}

bool RegionBuilder::FinishRegions(bool assignGroups) {
    p_.neighbourPoolUsed = 0;
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        TREGION& region = Region(uint16_t(id));
        region.tileCount = 0;
        region.left = region.top = 0x7FFF;
        region.right = region.bottom = -1;
    }
    // A run of one region's tiles along a row at a time, found from the
    // row's bits of the tiles that end a run.
    for (int32_t y = 0; y < height_; ++y) {
        const uint16_t* e = &Entry(0, y);
        std::array<uint64_t, kMaxMapTileSide / 64> runEnds{};
        for (int32_t x = 0; x + 1 < width_; ++x) {
            runEnds[uint32_t(x) / 64] |= uint64_t(e[x] != e[x + 1]) << (uint32_t(x) % 64);
        }
        runEnds[uint32_t(width_ - 1) / 64] |= uint64_t(1) << (uint32_t(width_ - 1) % 64);
        int32_t x = 0;
        for (uint32_t word = 0; word < runEnds.size(); ++word) {
            for (uint64_t bits = runEnds[word]; bits != 0; bits &= bits - 1) {
                const int32_t runEnd = int32_t(word * 64) + std::countr_zero(bits) + 1;
                const uint16_t id = e[x];
                if (id <= kLastRegionId) {
                    TREGION& region = Region(id);
                    region.tileCount = uint16_t(region.tileCount + (runEnd - x));
                    region.left = int16_t(std::min<int32_t>(region.left, x * 32));
                    region.top = int16_t(std::min<int32_t>(region.top, y * 32));
                    region.right = int16_t(std::max<int32_t>(region.right, runEnd * 32));
                    region.bottom = int16_t(std::max<int32_t>(region.bottom, (y + 1) * 32));
                }
                x = runEnd;
            }
        }
    }
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        if (Region(uint16_t(id)).tileCount == 0) {
            Region(uint16_t(id)).kind = kRegionNone;
        }
    }
    if (!GatherNeighbours()) {
        return false;
    }
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        if (Region(uint16_t(id)).tileCount != 0 && !StoreNeighbourList(uint16_t(id))) {
            return false;
        }
    }
    // Seeded centres are still in tiles: the centre of that tile, in 1/256 pixel.
    for (uint32_t id = 1; id < p_.regionCount; ++id) {
        TREGION& region = Region(uint16_t(id));
        for (int32_t* t : {&region.centerX, &region.centerY}) {
            if (*t < 256) {
                *t = (*t * 32 + 16) * 256;
            }
        }
    }
    if (assignGroups) {
        AssignRegionGroups();
    }
    return true;
}

// ---- Merging and renumbering ----

uint32_t RegionBuilder::MergeRound(uint32_t limit) {
    uint32_t merged = 0;
    for (int32_t k = int32_t(p_.regionCount) - 1; k >= 0; --k) {
        TREGION& small = Region(uint16_t(k));
        if (small.tileCount == 0 || small.tileCount >= limit || small.group >= kEdgeRegionGroup ||
            small.neighbourCount == 0) {
            continue;
        }
        const uint16_t* list = RegionNeighbourList(uint16_t(k));
        int32_t into = -1;
        for (uint32_t i = 0; i < small.neighbourCount; ++i) {
            const TREGION& candidate = Region(list[i]);
            if (candidate.tileCount == 0 || candidate.group >= kEdgeRegionGroup ||
                candidate.kind != small.kind) {
                continue;
            }
            if (into < 0 || candidate.tileCount < Region(uint16_t(into)).tileCount) {
                into = list[i];
            }
        }
        if (into < 0) {
            continue;
        }
        TREGION& target = Region(uint16_t(into));
        for (int32_t y = small.top / 32; y < small.bottom / 32; ++y) {
            for (int32_t x = small.left / 32; x < small.right / 32; ++x) {
                if (Entry(x, y) == k) {
                    Entry(x, y) = uint16_t(into);
                }
            }
        }
        target.tileCount = uint16_t(target.tileCount + small.tileCount);
        small.tileCount = 0;
        small.kind = kRegionNone;
        target.left = std::min(target.left, small.left);
        target.top = std::min(target.top, small.top);
        target.right = std::max(target.right, small.right);
        target.bottom = std::max(target.bottom, small.bottom);
        ++merged;
    }
    return merged;
}

void RegionBuilder::MergeSmallRegions() {
    uint32_t limit = 6;
    for (;;) {
        const uint32_t merged = MergeRound(limit);
        uint32_t left = 0;
        for (uint32_t id = 0; id < p_.regionCount; ++id) {
            left += Region(uint16_t(id)).tileCount != 0 ? 1 : 0;
        }
        if (left < 2500) {
            return;
        }
        if (merged != 0) {
            limit += 2;
            continue;
        }
        // A round that merged nothing changed nothing, so the next rounds can
        // merge only once the limit passes the size of a region it did not
        // look at yet: go straight to that limit. When there is none, no
        // round ever merges again (regions whose neighbours are all of other
        // kinds never merge) and the merging ends.
        uint32_t smallest = UINT32_MAX;
        for (uint32_t id = 0; id < p_.regionCount; ++id) {
            const TREGION& region = Region(uint16_t(id));
            if (region.tileCount >= limit && region.group < kEdgeRegionGroup && region.neighbourCount != 0) {
                smallest = std::min<uint32_t>(smallest, region.tileCount);
            }
        }
        if (smallest == UINT32_MAX) {
            return;
        }
        limit += ((smallest - limit) / 2 + 1) * 2;
    }
}

void RegionBuilder::CompactRegions() {
    std::array<uint16_t, kMaxRegions> newId{};
    uint16_t kept = 0;
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        newId[id] = kept;
        kept += Region(uint16_t(id)).tileCount != 0 ? 1 : 0;
    }
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        TREGION& region = Region(uint16_t(id));
        if (region.tileCount == 0) {
            continue;
        }
        uint16_t* list = region.neighbourPoolIndex < 0 ? region.inlineNeighbours.data()
                                                       : p_.neighbourPool.data() + region.neighbourPoolIndex;
        for (uint32_t i = 0; i < region.neighbourCount; ++i) {
            list[i] = newId[list[i]];
        }
        if (newId[id] != id) {
            Region(newId[id]) = region;
        }
    }
    p_.regionCount = kept;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            Entry(x, y) = newId[Entry(x, y)];
        }
    }
}

// ---- Split tiles ----

int32_t RegionBuilder::OpenAlongEdge(int32_t x, int32_t y, uint32_t k, bool across) const {
    int32_t count = 0;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t mx = x * 4, my = y * 4;
        switch (k) {
            case 0: // top row, or the bottom row of the tile above
                mx += i, my += across ? -1 : 0;
                break;
            case 1: // left column, or the right column of the tile to the left
                mx += across ? -1 : 0, my += i;
                break;
            case 2: // right column, or the left column of the tile to the right
                mx += across ? 4 : 3, my += i;
                break;
            default: // bottom row, or the top row of the tile below
                mx += i, my += across ? 4 : 3;
                break;
        }
        count += MiniOpen(mx, my) ? 1 : 0;
    }
    return count;
}

TSPLITTILE RegionBuilder::SplitUnwalkable(int32_t x, int32_t y, uint16_t cur, uint16_t mask,
                                          const std::array<uint16_t, 8>& nbr) {
    int32_t best = 0, side = -1;
    for (int32_t k = 3; k >= 0; --k) {
        const int32_t open = OpenAlongEdge(x, y, uint32_t(k), false);
        const uint16_t v = nbr[k];
        const bool fits = v != cur && ((v <= kLastRegionId && !IsUnwalkable(v)) ||
                                       (v >= kSplitTileBase && OpenAlongEdge(x, y, uint32_t(k), true) > 0));
        if (open > best && fits) {
            best = open;
            side = k;
        }
    }
    if (side < 0) {
        return {0xFFFF, cur, cur};
    }
    const uint16_t v = nbr[side];
    const uint16_t other = v >= kSplitTileBase ? p_.splitTiles[v - kSplitTileBase].clearRegion : v;
    const uint16_t splitMask = (other == cur || IsUnwalkable(other)) ? 0xFFFF : mask;
    return {splitMask, other, cur};
}

TSPLITTILE RegionBuilder::SplitWalkable(int32_t x, int32_t y, uint16_t cur, uint16_t mask,
                                        const std::array<uint16_t, 8>& nbr) {
    // Corner mini-tiles of the tile (k = 4..7) and the ones diagonally beyond.
    constexpr std::array<std::array<int32_t, 4>, 4> kCorners = {{
        {0, 0, -1, -1},
        {3, 0, 4, -1},
        {0, 3, -1, 4},
        {3, 3, 4, 4},
    }};
    int32_t best = 0, side = -1;
    for (int32_t k = 7; k >= 0; --k) {
        int32_t blocked = 0;
        bool blockedAcross = false;
        if (k < 4) {
            blocked = 4 - OpenAlongEdge(x, y, uint32_t(k), false);
            blockedAcross = nbr[k] >= kSplitTileBase && OpenAlongEdge(x, y, uint32_t(k), true) < 4;
        } else {
            const std::array<int32_t, 4>& c = kCorners[uint32_t(k - 4)];
            blocked = MiniOpen(x * 4 + c[0], y * 4 + c[1]) ? 0 : 1;
            blockedAcross = nbr[k] >= kSplitTileBase && !MiniOpen(x * 4 + c[2], y * 4 + c[3]);
        }
        const uint16_t v = nbr[k];
        const bool fits = v != cur && ((v <= kLastRegionId && IsUnwalkable(v)) || blockedAcross);
        if (blocked > best && fits) {
            best = blocked;
            side = k;
        }
    }
    if (side < 0) {
        return {0, cur, cur};
    }
    const uint16_t v = nbr[side];
    const uint16_t other = v >= kSplitTileBase ? p_.splitTiles[v - kSplitTileBase].setRegion : v;
    return {other == cur ? uint16_t(0) : mask, cur, other};
}

bool RegionBuilder::BuildSplitTiles() {
    p_.splitTileCount = 0;
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t rowStart = MapTileIndex(0, uint32_t(y));
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t tile = rowStart + uint32_t(x);
            if ((TileFlags[tile] & kTilePartlyWalkable) == 0) {
                continue;
            }
            const TMINITILEFLAGS* flags = MegaTileMiniFlags(tile);
            uint16_t mask = 0;
            for (uint32_t mini = 0; mini < kMiniTilesPerTile; ++mini) {
                mask = uint16_t(mask | (MiniTileWalkable(flags, mini) ? 0u : 1u << mini));
            }
            std::array<uint16_t, 8> nbr;
            for (uint32_t k = 0; k < nbr.size(); ++k) {
                const int32_t nx = x + kNeighbourSteps[k][0], ny = y + kNeighbourSteps[k][1];
                nbr[k] = OnMap(nx, ny) ? Entry(nx, ny) : uint16_t(kRegionNone);
            }
            const uint16_t cur = Entry(x, y);
            const TSPLITTILE split = IsUnwalkable(cur) ? SplitUnwalkable(x, y, cur, mask, nbr)
                                                       : SplitWalkable(x, y, cur, mask, nbr);
            if (p_.splitTileCount == kMaxSplitTiles) {
                LastPathBuildLimit = PathBuildLimit::SplitTiles;
                return false;
            }
            p_.splitTiles[p_.splitTileCount] = split;
            Entry(x, y) = uint16_t(kSplitTileBase + p_.splitTileCount);
            ++p_.splitTileCount;
        }
    }
    return true;
}

void RegionBuilder::CountObstacleGroups() {
    for (uint32_t id = 0; id < p_.regionCount; ++id) {
        TREGION& region = Region(uint16_t(id));
        const uint16_t* list = RegionNeighbourList(uint16_t(id));
        std::array<uint16_t, 5> groups{};
        uint32_t count = 0;
        for (uint32_t i = region.walkableNeighbourCount; i < region.neighbourCount && count < groups.size();
             ++i) {
            const TREGION& other = Region(list[i]);
            if (other.tileCount >= 4 &&
                std::find(groups.begin(), groups.begin() + count, other.group) == groups.begin() + count) {
                groups[count++] = other.group;
            }
        }
        region.obstacleGroupCount = uint8_t(count < 2 ? 0 : count);
    }
}

bool RegionBuilder::Run() {
    BuildMiniTileMap();
    ClassifyTiles();
    CreateEdgeRegion();
    MarkUnwalkableTiles();
    FindOpenCorners();
    FindPassableDiagonals();
    // Merging reads no groups (only the edge region's, which is fixed):
    // they are assigned once the regions are final.
    if (!FloodFillRegions() || !FinishRegions(false)) {
        return false;
    }
    MergeSmallRegions();
    CompactRegions();
    if (!FinishRegions(true) || !BuildSplitTiles()) {
        return false;
    }
    std::fill(p_.regions.begin() + p_.regionCount, p_.regions.end(), TREGION{});
    if (!CreateContours(p_)) {
        LastPathBuildLimit = PathBuildLimit::Contours;
        return false;
    }
    CountObstacleGroups();
    return true;
}

} // namespace

void SetPathingBuildFailureHook(PathingBuildFailureHook hook) {
    FailureHook = hook;
}

TPATHDATA* AllocPathingData() {
    ++PathingDataGeneration; // new regions, whatever is made of them next
    return std::construct_at(static_cast<TPATHDATA*>(KMEM_ALLOC(sizeof(TPATHDATA), KMEM_ZERO)));
}

uint32_t CreatePathRegions() {
    KAVEL_ASSERT(MapTileWidth > 0 && MapTileHeight > 0);
    PathingData = AllocPathingData();
    LastPathBuildLimit = PathBuildLimit::None;
    RegionBuilder builder(*PathingData);
    if (builder.Run()) {
        return 1;
    }
    PathingBuildFailed = 1;
    FreeMiniTileWalkMap();
    if (FailureHook != nullptr) {
        FailureHook();
    }
    return 0;
}
