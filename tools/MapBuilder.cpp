// Turning a text picture into the map's tile flags and mini-tile data.
#include "tools/MapBuilder.h"

#include <cassert>
#include <map>
#include <utility>

namespace {

// Lower-case letters and '.' are walkable, upper-case ones and '#' are not. At most one elevation
// flag is set, which TileFlagsOf relies on when it counts the low mini-tiles as the rest.
uint16_t MiniFlagsOf(char c) {
    switch (c) {
        case '.':
            return kBuiltMiniWalkable;
        case 'm':
            return kBuiltMiniWalkable | kBuiltMiniMiddle;
        case 'h':
            return kBuiltMiniWalkable | kBuiltMiniHigh;
        case 'v':
            return kBuiltMiniWalkable | kBuiltMiniBlocksView;
        case 'M':
            return kBuiltMiniMiddle;
        case 'H':
            return kBuiltMiniHigh;
        default:
            assert(c == '#');
            return 0;
    }
}

// The tile's flags from its 16 mini-tiles; the elevation is the one most of
// them have (the higher one on a tie).
uint32_t TileFlagsOf(const std::array<uint16_t, 16>& minis) {
    uint32_t walkable = 0, middle = 0, high = 0, blocksView = 0;
    for (uint16_t m : minis) {
        walkable += (m & kBuiltMiniWalkable) ? 1 : 0;
        middle += (m & kBuiltMiniMiddle) ? 1 : 0;
        high += (m & kBuiltMiniHigh) ? 1 : 0;
        blocksView += (m & kBuiltMiniBlocksView) ? 1 : 0;
    }
    const uint32_t low = 16 - middle - high;
    uint32_t flags = 0;
    // The three walkability flags can occur together: 13 walkable mini-tiles give walkable, not
    // all walkable and mixed, while 12 give only the last two.
    flags |= walkable >= 13 ? kBuiltTileWalkable : 0;
    flags |= walkable < 16 ? kBuiltTileNotAllWalkable : 0;
    flags |= (walkable >= 1 && walkable <= 15) ? kBuiltTileMixed : 0;
    flags |= blocksView != 0 ? kBuiltTileBlocksView : 0;
    // With 8 high and 8 low the tile is high ground; with 8 middle and 8 low it is middle ground.
    // Low ground has no flag of its own.
    if (high >= middle && high >= low && high > 0) {
        flags |= kBuiltTileHighGround;
    } else if (middle >= low && middle > 0) {
        flags |= kBuiltTileMiddleGround;
    }
    return flags;
}

// Changes the tile flags only; the mini-tile data of these rows stays as drawn.
void PrepareBottomRows(BuiltMap& map) {
    const uint32_t w = map.width, h = map.height;
    for (uint32_t x = 0; x < w; ++x) {
        uint32_t& flags = map.tileFlags[(h - 1) * w + x];
        flags &= ~(kBuiltTileWalkable | kBuiltTileCreep | kBuiltTileMixed);
        flags |= kBuiltTileNoBuildings;
    }
    // Marks the five outermost columns on each side of the last two rows, for a width of 64
    // columns 0..4 and 59..63. Writing x + 5 >= w keeps the unsigned arithmetic from wrapping on
    // maps narrower than five tiles.
    for (uint32_t y = h >= 2 ? h - 2 : 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            if (x < 5 || x + 5 >= w) {
                map.tileFlags[y * w + x] |= kBuiltTileNoBuildings;
            }
        }
    }
}

// Builds the map from a mini-tile picture (scale 1) or a tile picture (4).
BuiltMap Build(const std::vector<std::string>& rows, uint32_t miniPerChar, bool bottomRowsAsLoaded) {
    assert(!rows.empty() && !rows[0].empty());
    // Four characters a tile side in a mini-tile picture, one in a tile picture.
    const uint32_t charsPerTile = 4 / miniPerChar;
    BuiltMap map;
    map.width = uint32_t(rows[0].size()) / charsPerTile;
    map.height = uint32_t(rows.size()) / charsPerTile;
    assert(map.width * charsPerTile == rows[0].size() && map.height * charsPerTile == rows.size());
    // Tiles with the same 16 mini-tiles share one entry of miniTileFlags, found by their contents.
    std::map<std::array<uint16_t, 16>, uint16_t> megaOf;
    for (uint32_t y = 0; y < map.height; ++y) {
        for (uint32_t x = 0; x < map.width; ++x) {
            std::array<uint16_t, 16> minis{};
            for (uint32_t i = 0; i < 16; ++i) {
                // Mini-tiles run row by row within the tile: i = 6 is row 1, column 2. In a tile
                // picture the division by 4 below brings all 16 back to the same character.
                const uint32_t my = y * 4 + i / 4, mx = x * 4 + i % 4;
                const std::string& row = rows[my / miniPerChar];
                assert(row.size() == rows[0].size());
                minis[i] = MiniFlagsOf(row[mx / miniPerChar]);
            }
            // The size before the push is the index the new entry will get; for a known pattern it
            // is ignored and the stored index is kept.
            const auto [it, added] = megaOf.try_emplace(minis, uint16_t(map.miniTileFlags.size()));
            if (added) {
                map.miniTileFlags.push_back(minis);
            }
            map.megaTiles.push_back(it->second);
            map.tileFlags.push_back(TileFlagsOf(minis));
        }
    }
    if (bottomRowsAsLoaded) {
        PrepareBottomRows(map);
    }
    return map;
}

} // namespace

BuiltMap BuildMapFromTiles(const std::vector<std::string>& rows, bool bottomRowsAsLoaded) {
    return Build(rows, 4, bottomRowsAsLoaded);
}

BuiltMap BuildMapFromMiniTiles(const std::vector<std::string>& rows, bool bottomRowsAsLoaded) {
    return Build(rows, 1, bottomRowsAsLoaded);
}

std::vector<std::string> FilledPicture(uint32_t width, uint32_t height, char c) {
    return std::vector<std::string>(height, std::string(width, c));
}

std::vector<std::string> MazePicture(uint32_t width, uint32_t height) {
    std::vector<std::string> rows(height, std::string(width, '.'));
    // The last two rows are the loader's; the maze stays above them.
    const uint32_t usable = height > 2 ? height - 2 : height;
    // A wall every fourth column, with at least two columns left free behind the last one: width
    // 16 gives walls at 4, 8 and 12. The gaps alternate between bottom and top, so a path has to
    // wind through.
    for (uint32_t x = 4, n = 0; x + 2 < width; x += 4, ++n) {
        const bool gapAtTop = n % 2 == 1;
        for (uint32_t y = 0; y < usable; ++y) {
            // The gap is three rows high; with 14 usable rows the bottom one covers rows 11..13.
            const bool inGap = gapAtTop ? y < 3 : y + 3 >= usable;
            if (!inGap)
                rows[y][x] = '#';
        }
    }
    return rows;
}

// Draws the outline of a square and leaves its inside open. Corners are set twice without effect,
// and cells outside the picture are skipped.
std::vector<std::string> PocketPicture(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                       uint32_t side) {
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (uint32_t k = 0; k < side; ++k) {
        for (const auto& [tx, ty] : {std::pair{x + k, y}, std::pair{x + k, y + side - 1}, std::pair{x, y + k},
                                     std::pair{x + side - 1, y + k}}) {
            if (ty < height && tx < width)
                rows[ty][tx] = '#';
        }
    }
    return rows;
}

std::vector<std::string> VariedMapPicture(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<std::string> rows(height, std::string(width, '.'));
    uint32_t state = seed;
    // A linear congruential generator modulo 2^32, so the same seed gives the same picture. The
    // upper bits are used because the low ones repeat after short periods.
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    constexpr char kKinds[] = {'#', '#', 'h', 'm', '#'};
    // One rectangle for every 40 cells, so 64 by 64 gives 102. A picture under 40 cells gets none
    // and stays open.
    const uint32_t blobs = width * height / 40;
    for (uint32_t b = 0; b < blobs; ++b) {
        const uint32_t cx = next() % width, cy = next() % height;
        // The order of these draws is part of the result: swapping them changes the picture for a
        // given seed.
        const uint32_t w = 1 + next() % 6, h = 1 + next() % 5;
        const char c = kKinds[next() % 5];
        // Rectangles are cut off at the right and bottom edges, and later ones paint over earlier
        // ones.
        for (uint32_t y = cy; y < cy + h && y < height; ++y) {
            for (uint32_t x = cx; x < cx + w && x < width; ++x) {
                rows[y][x] = c;
            }
        }
    }
    return rows;
}
