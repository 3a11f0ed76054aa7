/*
 * Checks how contours, the straight borders between open and blocked ground, are built from a map,
 * sorted and queried. The build tests load a picture through the fixture and then read the global
 * PathingData->contours, comparing it with hand-computed runs or with a recomputation from the
 * map's walkability. The query tests need no map: they fill a ContourSet, seal it so that its
 * header points at sorted lists, and compare each answer with a plain scan or a worked value. List
 * numbers mean the same throughout: seen from the open ground, the wall lies above in 0, to the
 * right in 1, below in 2 and to the left in 3.
 */
#include "PathingFixture.h"

#include "pathing/Contours.h"

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

using ContourBuild = PathingTest;

// Copies the entries of one list, so a test can walk them without touching the built data. A map
// build must have succeeded before, which is why the callers assert on it.
std::vector<TCONTOUR> ListOf(uint32_t side) {
    const TCONTOURS& h = *PathingData->contours;
    return {h.lists[side], h.lists[side] + h.lengths[side]};
}

// Position and both ends pick the entry; codes and side are only checked once it is found. A wrong
// code therefore shows up as its own failure with both values, not as a missing contour.
bool Has(uint32_t side, int16_t position, int16_t low, int16_t high, uint8_t codes) {
    for (const TCONTOUR& c : ListOf(side)) {
        if (c.position == position && c.low == low && c.high == high) {
            EXPECT_EQ(c.codes, codes) << side << " " << position;
            EXPECT_EQ(c.side, side);
            return true;
        }
    }
    return false;
}

// Codes of a contour with both ends outer corners, and both inner, by list.
constexpr uint8_t kOuterCodes[4] = {0x3D, 0x32, 0x3D, 0x32};
// The lowest two bits index the adjustment of the low end, the next two that of the high end, and
// 0x10 and 0x20 mark outer ends. So 0x3D is 1 | 3 << 2 | 0x30, and 0x07 is 3 | 1 << 2 with no
// mark.
constexpr uint8_t kInnerCodes[4] = {0x07, 0x08, 0x07, 0x08};

// Each pair is column first, then row, counted in mini-tiles, four to a tile on each axis, and
// must lie inside the picture.
std::vector<std::string> OpenMinisWithBlocked(uint32_t tilesWide, uint32_t tilesHigh,
                                              std::vector<std::pair<int, int>> blocked) {
    std::vector<std::string> rows(tilesHigh * 4, std::string(tilesWide * 4, '.'));
    for (auto [x, y] : blocked) {
        rows[y][x] = '#';
    }
    return rows;
}

TEST_F(ContourBuild, ASingleBlockedMiniTileGivesFourContoursWithOuterCorners) {
    ASSERT_TRUE(BuildMinis(OpenMinisWithBlocked(10, 8, {{5, 5}})));
    // Mini-tile 5 covers pixels 40 to 47. The position is the wall pixel that touches the open
    // ground: its first column, 40, when coming from the left, and its last, 47, when coming from
    // the right.
    EXPECT_TRUE(Has(1, 40, 40, 47, kOuterCodes[1]));
    EXPECT_TRUE(Has(0, 47, 40, 47, kOuterCodes[0]));
    EXPECT_TRUE(Has(3, 47, 40, 47, kOuterCodes[3]));
    EXPECT_TRUE(Has(2, 40, 40, 47, kOuterCodes[2]));
    // RandomContours gives its adjustments this same sign pattern.
    EXPECT_EQ(PathingData->contours->signs, (std::array<int16_t, 4>{1, -1, -1, 1}));
}

TEST_F(ContourBuild, MapEdgesAndTheLastRowAreWalls) {
    ASSERT_TRUE(BuildTiles(FilledPicture(12, 8, '.')));
    // The top edge: one run over the whole width, reaching into the side
    // walls at both inner corners.
    EXPECT_TRUE(Has(0, -1, -1, 12 * 32, kInnerCodes[0]));
    // The left edge down to the console corner of the last two rows.
    EXPECT_TRUE(Has(3, -1, -1, 6 * 32, kInnerCodes[3]));
    // The blocked last rows: their top line between the console corners,
    // and the corners' own tops.
    EXPECT_TRUE(Has(2, 7 * 32, 5 * 32 - 1, 7 * 32, kInnerCodes[2]));
    // In mini-tile row 23 the run covers columns 0 to 19. It starts at the map edge, an inner end
    // at -1, and stops where the ground below opens at column 20, an outer end at 19 * 8 + 7 =
    // 159.
    EXPECT_TRUE(Has(2, 6 * 32, -1, 5 * 32 - 1, 0x3 | 0x3 << 2 | kContourHighOuter));
    // The model comparison further down goes entry by entry, so it depends on this order by
    // position and then low end.
    for (uint32_t side = 0; side < 4; ++side) {
        const std::vector<TCONTOUR> list = ListOf(side);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const TCONTOUR& a, const TCONTOUR& b) {
            return a.position != b.position ? a.position < b.position : a.low < b.low;
        })) << side;
    }
}

TEST_F(ContourBuild, AWallWithAGapIsTwoContoursAndATurnEndsInsideTheCrossingWall) {
    // Mini-tile row 8 blocked from column 4 to 19 except column 12.
    std::vector<std::pair<int, int>> blocked;
    for (int x = 4; x < 20; ++x) {
        if (x != 12) {
            blocked.push_back({x, 8});
        }
    }
    for (int y = 9; y < 14; ++y) {
        blocked.push_back({19, y}); // the wall turns down at its right end
    }
    ASSERT_TRUE(BuildMinis(OpenMinisWithBlocked(10, 8, blocked)));
    // Above the wall (list 2, blocked below the run): two runs, outer corners.
    EXPECT_TRUE(Has(2, 64, 32, 95, kOuterCodes[2]));
    // Columns 13 to 19 give 13 * 8 = 104 to 19 * 8 + 7 = 159. The open column 12 splits the runs
    // because the ground above it has no wall below.
    EXPECT_TRUE(Has(2, 64, 104, 159, kOuterCodes[2]));
    // Below the wall's right part (list 0): its high end meets the turned
    // wall, an inner corner one pixel inside it.
    EXPECT_TRUE(Has(0, 71, 104, 152, 0x1 | 0x1 << 2 | kContourLowOuter));
}

// 62 rows of 64 tiles with two blocked mini-tiles each make 7936 contours per list, before the map
// edges add theirs. That passes the 7500 checked below and stays under the capacity of 10000.
TEST_F(ContourBuild, ManyContoursGrowAllFourListsTogether) {
    // Isolated blocked mini-tiles: two per tile, each a contour on every side.
    std::vector<std::pair<int, int>> blocked;
    // Stops two tile rows early: the last row is blocked anyway, and so are the outer five tiles
    // at each end of the row before it, where a blocked mini-tile would add no contour.
    for (int ty = 0; ty < 62; ++ty) {
        for (int tx = 0; tx < 64; ++tx) {
            // The two spots are two mini-tile rows apart, also from those of the next tile down,
            // so no runs join and each block keeps four contours of its own.
            blocked.push_back({tx * 4 + 1, ty * 4 + 1});
            blocked.push_back({tx * 4 + 2, ty * 4 + 3});
        }
    }
    ASSERT_TRUE(BuildMinis(OpenMinisWithBlocked(64, 64, blocked)));
    const TCONTOURS& h = *PathingData->contours;
    EXPECT_GT(h.lengths[0], 7500);
    for (uint32_t side = 0; side < 4; ++side) {
        EXPECT_EQ(h.capacities[side], 10000) << side;
        EXPECT_LE(h.lengths[side], h.capacities[side]);
    }
}

// Contours recomputed mini-tile by mini-tile from the map's walkability.
std::array<std::vector<TCONTOUR>, 4> ContoursModel() {
    const int32_t w = MapTileWidth * 4, h = MapTileHeight * 4;
    // Everything outside the map counts as blocked, as do the last tile row and the first and last
    // five tiles (20 mini-tiles) of the row above it. These tests come first because the tile
    // lookup below needs coordinates inside the map.
    auto open = [&](int32_t mx, int32_t my) {
        if (mx < 0 || my < 0 || mx >= w || my >= h || my >= h - 4 ||
            (my >= h - 8 && (mx < 20 || mx >= w - 20))) {
            return false;
        }
        // The mask drops the top bit of the map entry, leaving the index into MiniTileFlags. Flags
        // lie row by row, four to a row: mini-tile (5, 6) is in tile (1, 1) and reads flag 2 * 4 +
        // 1 = 9.
        const uint32_t mega = MegaTileMap[MapTileIndex(uint32_t(mx / 4), uint32_t(my / 4))] & 0x7FFF;
        return (MiniTileFlags[mega].flags[uint32_t(my % 4) * 4 + uint32_t(mx % 4)] & 1) != 0;
    };
    // Per side: the step to the blocked neighbour, whether runs follow rows,
    // the position offset, the adjustment indices {low inner, low outer,
    // high inner, high outer}.
    struct Side {
        int32_t dx, dy;
        bool rows;
        // Counted from the first pixel of the open mini-tile: -1 is the last wall pixel before it,
        // 8 the first wall pixel after it.
        int32_t offset;
        uint8_t adjust[4];
    };
    // Adjustments 0 and 3 are positive or zero, 1 and 2 negative or zero. An inner low end takes a
    // positive one and moves inward, an outer low end a negative one and moves outward; high ends
    // do the reverse. Row runs use indices 1 and 3, column runs 0 and 2.
    const Side sides[4] = {{0, -1, true, -1, {3, 1, 1, 3}},
                           {1, 0, false, 8, {0, 2, 2, 0}},
                           {0, 1, true, 8, {3, 1, 1, 3}},
                           {-1, 0, false, -1, {0, 2, 2, 0}}};
    std::array<std::vector<TCONTOUR>, 4> lists;
    for (uint32_t side = 0; side < 4; ++side) {
        const Side& d = sides[side];
        const int32_t lines = d.rows ? h : w, length = d.rows ? w : h;
        for (int32_t line = 0; line < lines; ++line) {
            auto at = [&](int32_t i) { return d.rows ? std::pair{i, line} : std::pair{line, i}; };
            // Belongs to a run when the mini-tile is open and its neighbour toward the wall is
            // not. Asking past the map border is fine, since open answers false there.
            auto edge = [&](int32_t i) {
                const auto [x, y] = at(i);
                return open(x, y) && !open(x + d.dx, y + d.dy);
            };
            for (int32_t i = 0; i < length; ++i) {
                if (!edge(i)) {
                    continue;
                }
                const int32_t i0 = i;
                // Leaves i on the last mini-tile of the run; both ends below are computed from i0
                // and i.
                while (i + 1 < length && edge(i + 1)) {
                    ++i;
                }
                // The mini-tiles just before and after the run, on the same line, decide the
                // corner type. A blocked one is a crossing wall, an inner corner; an open one
                // means the wall itself ends there. For a run starting at 0 the one before lies
                // off the map and so counts as blocked.
                const auto [bx, by] = at(i0 - 1);
                const auto [ax, ay] = at(i + 1);
                const bool lowInner = !open(bx, by), highInner = !open(ax, ay);
                TCONTOUR c;
                c.position = int16_t(line * 8 + d.offset);
                // An inner end reaches one pixel into the crossing wall. A run from 13 to 18 with
                // an outer low and an inner high end gives 104 and 152.
                c.low = int16_t(lowInner ? i0 * 8 - 1 : i0 * 8);
                c.high = int16_t(highInner ? i * 8 + 8 : i * 8 + 7);
                c.side = uint8_t(side);
                c.codes = uint8_t((lowInner ? d.adjust[0] : d.adjust[1]) |
                                  (highInner ? d.adjust[2] : d.adjust[3]) << 2 | (lowInner ? 0 : 0x10) |
                                  (highInner ? 0 : 0x20));
                lists[side].push_back(c);
            }
        }
        std::sort(lists[side].begin(), lists[side].end(), [](const TCONTOUR& a, const TCONTOUR& b) {
            return a.position != b.position ? a.position < b.position : a.low < b.low;
        });
    }
    return lists;
}

TEST_F(ContourBuild, VariedMapsGiveTheContoursOfTheModel) {
    for (const uint32_t seed : {2u, 8u}) {
        std::vector<std::string> minis = NotchedMinis(VariedMapPicture(37, 29, seed));
        uint32_t state = seed;
        for (std::string& row : minis) {
            for (char& c : row) {
                // Unsigned arithmetic wraps by definition, so a seed gives the same map
                // everywhere. The shift skips the low bits, which repeat quickly in such a
                // generator, and about one mini-tile in eleven is flipped.
                state = state * 1103515245u + 12345u;
                if ((state >> 16) % 11 == 0) {
                    c = c == '#' ? '.' : '#';
                }
            }
        }
        ASSERT_TRUE(BuildMinis(minis)) << seed;
        // Has to follow the build, because the model reads the global map data that the build
        // fills.
        const std::array<std::vector<TCONTOUR>, 4> model = ContoursModel();
        for (uint32_t side = 0; side < 4; ++side) {
            const std::vector<TCONTOUR> built = ListOf(side);
            // Stops the test on a length mismatch, so the loop below never indexes past the
            // model's list.
            ASSERT_EQ(built.size(), model[side].size()) << seed << " side " << side;
            for (size_t i = 0; i < built.size(); ++i) {
                const TCONTOUR &a = built[i], &b = model[side][i];
                ASSERT_TRUE(a.position == b.position && a.low == b.low && a.high == b.high &&
                            a.side == b.side && a.codes == b.codes)
                    << seed << " side " << side << " entry " << i << ": " << a.position << " " << a.low << " "
                    << a.high << " " << int(a.codes) << " vs " << b.position << " " << b.low << " " << b.high
                    << " " << int(b.codes);
            }
        }
    }
}

// ---- Queries, against plain scans over whole lists ----

struct ContourSet {
    std::array<std::vector<TCONTOUR>, 4> lists;
    TCONTOURS header;

    // Must run after the last entry is added: the header only points into the vectors, and a
    // growing vector may move its storage. Copying a sealed set leaves the copy's header pointing
    // at the original; moving it keeps the pointers valid.
    void Seal() {
        for (uint32_t side = 0; side < 4; ++side) {
            std::sort(lists[side].begin(), lists[side].end(), [](const TCONTOUR& a, const TCONTOUR& b) {
                return a.position != b.position ? a.position < b.position : a.low < b.low;
            });
            header.lists[side] = lists[side].data();
            header.lengths[side] = int16_t(lists[side].size());
        }
    }
};

ContourSet RandomContours(std::mt19937& random) {
    ContourSet set;
    for (uint32_t side = 0; side < 4; ++side) {
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            TCONTOUR c;
            c.position = int16_t(random() % 400);
            c.low = int16_t(random() % 400);
            c.high = int16_t(c.low + int(random() % 60));
            c.side = uint8_t(side);
            // Any mix of indices and outer marks may occur, including ones no map would produce,
            // so the queries are tested on the stored codes alone.
            c.codes = uint8_t(random() % 64);
            set.lists[side].push_back(c);
        }
    }
    const int16_t top = int16_t(random() % 20), right = int16_t(random() % 20);
    const int16_t bottom = int16_t(random() % 20), left = int16_t(random() % 20);
    // Sizes from 0 to 19 with the signs a built map uses: positive for 0 and 3, negative for 1 and
    // 2.
    set.header.adjust = {top, int16_t(-right), int16_t(-bottom), left};
    set.Seal();
    return set;
}

// With codes 0x3D the low end takes adjust[1] and the high end adjust[3], so adjustments of -9 and
// 8 widen 40..47 to 31..55.
int32_t Adjusted(const TCONTOURS& r, const TCONTOUR& c, bool high) {
    return high ? c.high + r.adjust[(c.codes >> 2) & 3] : c.low + r.adjust[c.codes & 3];
}

// Model: scan from the nearest entry in the direction of travel.
const TCONTOUR* FirstModel(const ContourSet& set, uint32_t side, int32_t from, int32_t low, int32_t high,
                           int32_t to) {
    const TCONTOURS& r = set.header;
    const std::vector<TCONTOUR>& list = set.lists[side];
    // from and to are positions of the moving point while entries store wall pixels, so the
    // adjustment is taken off the range instead of being added to every entry.
    const int32_t a = r.adjust[side];
    const bool downward = side == 0 || side == 3;
    for (size_t n = 0; n < list.size(); ++n) {
        // Lists ascend by position, so travel toward lower coordinates meets the nearest wall at
        // the back of the list.
        const size_t i = downward ? list.size() - 1 - n : n;
        const TCONTOUR& c = list[i];
        const bool inRange = downward ? (c.position <= from - a && c.position >= to - a)
                                      : (c.position >= from - a && c.position <= to - a);
        // Both ranges include their ends, so sharing a single pixel is enough for a hit.
        if (inRange && std::min(high, Adjusted(r, c, true)) >= std::max(low, Adjusted(r, c, false))) {
            return &list[i];
        }
        // Past the far limit no later entry can be in range. Entries still before the start are
        // merely skipped.
        if (downward ? c.position < to - a : c.position > to - a) {
            break;
        }
    }
    return nullptr;
}

TEST(ContourQueries, FirstContourInEachDirectionMatchesAPlainScan) {
    std::mt19937 random(11);
    using Query = const TCONTOUR* (*)(int32_t, const TCONTOURS&, int32_t, int32_t, int32_t);
    const Query queries[4] = {FirstContourUp, FirstContourRight, FirstContourDown, FirstContourLeft};
    for (int round = 0; round < 300; ++round) {
        const ContourSet set = RandomContours(random);
        for (uint32_t side = 0; side < 4; ++side) {
            const int32_t from = int32_t(random() % 420) - 10, span = int32_t(random() % 200);
            const int32_t low = int32_t(random() % 400), high = low + int32_t(random() % 80);
            const bool downward = side == 0 || side == 3;
            const int32_t to = downward ? from - span : from + span;
            // Compares pointers, not contents, so ties on position must resolve to the same entry:
            // the last one for lists 0 and 3, the first for 1 and 2.
            EXPECT_EQ(queries[side](from, set.header, low, high, to),
                      FirstModel(set, side, from, low, high, to))
                << "round " << round << " side " << side;
        }
    }
}

uint32_t BoxClearModel(const ContourSet& set, int32_t x, int32_t y) {
    const TCONTOURS& r = set.header;
    const auto& adj = r.adjust;
    for (const TCONTOUR& c : set.lists[0]) {
        // Blocks a point on the open side within the adjustment's reach: with position 80 and
        // adj[0] of 7, y from 81 to 87. An adjustment of zero blocks nothing. The ends use fixed
        // adjustments here, not those chosen by the codes.
        if (c.position < y && c.position + adj[0] >= y && c.low + adj[1] <= x && x <= c.high + adj[3]) {
            return 0;
        }
    }
    for (const TCONTOUR& c : set.lists[1]) {
        if (c.position > x && c.position + adj[1] <= x && c.low + adj[2] <= y && y <= c.high + adj[0]) {
            return 0;
        }
    }
    for (const TCONTOUR& c : set.lists[2]) {
        if (c.position > y && c.position + adj[2] <= y && c.low + adj[1] <= x && x <= c.high + adj[3]) {
            return 0;
        }
    }
    for (const TCONTOUR& c : set.lists[3]) {
        if (c.position < x && c.position + adj[3] >= x && c.low + adj[2] <= y && y <= c.high + adj[0]) {
            return 0;
        }
    }
    return 1;
}

// The arguments follow the order of ContourMoveClear, y0 first and y1 last; all are integers, so a
// swap would compile unnoticed.
uint32_t MoveClearModel(const ContourSet& set, int32_t y0, int32_t x0, int32_t x1, int32_t y1) {
    const TCONTOURS& r = set.header;
    const int32_t xmin = std::min(x0, x1), xmax = std::max(x0, x1), ymin = std::min(y0, y1),
                  ymax = std::max(y0, y1);
    auto blocks = [&](const TCONTOUR& c, int32_t lo, int32_t hi) {
        const int32_t l = Adjusted(r, c, false), h = Adjusted(r, c, true);
        // An overlapping wall still lets the move pass if both its ends are outer corners and lie
        // strictly inside the move's range.
        return std::min(h, hi) >= std::max(l, lo) && !(lo < l && h < hi && (c.codes & 0x30) == 0x30);
    };
    auto scan = [&](uint32_t side, int32_t from, int32_t to, int32_t lo, int32_t hi) {
        const int32_t a = r.adjust[side];
        for (const TCONTOUR& c : set.lists[side]) {
            const bool inRange = (side == 0 || side == 3) ? (c.position <= from - a && c.position + a >= to)
                                                          : (c.position >= from - a && c.position + a <= to);
            if (inRange && blocks(c, lo, hi)) {
                return true;
            }
        }
        return false;
    };
    // Each axis is scanned against the whole extent of the move on the other axis, not along the
    // diagonal. An axis without movement is not scanned, so a move of zero length is clear.
    if ((y0 < y1 && scan(2, y0, y1, xmin, xmax)) || (y0 > y1 && scan(0, y0, y1, xmin, xmax))) {
        return 0;
    }
    if ((x1 < x0 && scan(3, x0, x1, ymin, ymax)) || (x0 < x1 && scan(1, x0, x1, ymin, ymax))) {
        return 0;
    }
    return 1;
}

TEST(ContourQueries, BoxAndMoveTestsMatchPlainScans) {
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        const ContourSet set = RandomContours(random);
        for (int q = 0; q < 10; ++q) {
            const int32_t x = int32_t(random() % 420), y = int32_t(random() % 420);
            EXPECT_EQ(BoxClearOfContours(set.header, x, y), BoxClearModel(set, x, y)) << round;
            const int32_t x1 = int32_t(random() % 420), y1 = int32_t(random() % 420);
            EXPECT_EQ(ContourMoveClear(y, set.header, x, x1, y1), MoveClearModel(set, y, x, x1, y1)) << round;
        }
    }
}

TEST(ContourQueries, AShortWallWithOuterCornersInsideTheMoveIsPassable) {
    struct Case {
        int16_t low, high;
        uint8_t codes;
        int32_t x0, x1;
        uint32_t clear;
    };
    constexpr Case kCases[] = {
        {40, 47, 0x30, 0, 100, 1},                              // strictly inside, outer ends: slides past
        {40, 47, 0x10, 0, 100, 0},                              // one inner end
        {40, 47, 0x30, 40, 100, 0},                             // reaches the range's end
        {40, 47, 0x30, 0, 47, 0},   {40, 47, 0x30, 60, 100, 1}, // beside the move
    };
    for (const Case& c : kCases) {
        ContourSet set;
        // Position 100 lies between the start at y 50 and the end at 150, so the horizontal ranges
        // and the codes alone decide the case.
        set.lists[2].push_back({100, c.low, c.high, 2, c.codes});
        set.Seal();
        EXPECT_EQ(ContourMoveClear(50, set.header, c.x0, c.x1, 150), c.clear) << c.low << " " << int(c.codes);
    }
}

TEST(ContourQueries, FreeBoxCutsEachWallOnItsFartherAxis) {
    ContourSet set;
    // The point's x of 100 lies within 90..110, so the wall is straight above and cuts the top to
    // 81, one pixel past it. The wall at 130 likewise cuts the right side to 129.
    set.lists[0].push_back({80, 90, 110, 0, 0});  // wall above the point
    set.lists[1].push_back({130, 60, 140, 1, 0}); // wall to the right
    set.Seal();
    TRECT16 rect{0, 0, 200, 200};
    ContourFreeBox(set.header, 100, 100, rect);
    EXPECT_EQ(rect.top, 81);
    EXPECT_EQ(rect.right, 129);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 200);
    ContourSet empty;
    empty.Seal();
    TRECT16 open{10, 20, 30, 40};
    ContourFreeBox(empty.header, 15, 25, open);
    EXPECT_EQ(open.left, 10);
    EXPECT_EQ(open.bottom, 40);
}

TEST(ContourQueries, SegmentsAreClippedToTheRectangle) {
    const TRECT16 rect{10, 10, 20, 20};
    struct Case {
        TPOINT16 p0, p1;
        uint32_t hits;
        TPOINT16 c0, c1;
    };
    const Case kCases[] = {
        {{0, 0}, {5, 30}, 0, {0, 0}, {5, 30}},       // wholly left
        {{0, 15}, {30, 15}, 1, {10, 15}, {20, 15}},  // straight across
        {{12, 12}, {18, 14}, 1, {12, 12}, {18, 14}}, // inside
        {{0, 0}, {30, 30}, 1, {10, 10}, {20, 20}},   // diagonal through the corners
        {{15, 0}, {15, 5}, 0, {15, 0}, {15, 5}},     // above
    };
    for (const Case& c : kCases) {
        // Works on copies because a hit rewrites the end points in place. On a miss they must come
        // back unchanged.
        TPOINT16 p0 = c.p0, p1 = c.p1;
        EXPECT_EQ(SegmentHitsRect(p0, p1, rect), c.hits) << c.p0.x << "," << c.p0.y;
        EXPECT_EQ(p0.x, c.c0.x);
        EXPECT_EQ(p0.y, c.c0.y);
        EXPECT_EQ(p1.x, c.c1.x);
        EXPECT_EQ(p1.y, c.c1.y);
    }
}

// Contours tied on position and low end: every order of the same entries
// sorts to the same list, ordered by the high end and then the codes.
TEST(ContourSort, TiesSortTheSameFromAnyOrder) {
    // Every two entries differ in at least one field, so the full order is unique, although
    // several share position and low end.
    const std::vector<TCONTOUR> entries = {
        {40, 8, 30, 0, 0x07}, {40, 8, 15, 0, 0x3D}, {40, 8, 15, 0, 0x07}, {16, 0, 7, 0, 0x3D},
        {40, 8, 30, 0, 0x3D}, {16, 0, 7, 0, 0x07},  {40, 2, 5, 0, 0x07},
    };
    std::vector<TCONTOUR> expected = entries;
    std::sort(expected.begin(), expected.end(), [](const TCONTOUR& a, const TCONTOUR& b) {
        return std::tuple(a.position, a.low, a.high, a.codes) <
               std::tuple(b.position, b.low, b.high, b.codes);
    });
    std::vector<TCONTOUR> order = entries;
    std::mt19937 shuffle(5);
    for (int round = 0; round < 20; ++round) {
        // Shuffles the previous order again with a fixed seed, so the rounds are repeatable.
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<TCONTOUR> sorted = order;
        SortContourList(sorted.data(), int16_t(sorted.size()));
        for (size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i].position, expected[i].position) << round << " " << i;
            EXPECT_EQ(sorted[i].low, expected[i].low) << round << " " << i;
            EXPECT_EQ(sorted[i].high, expected[i].high) << round << " " << i;
            EXPECT_EQ(sorted[i].codes, expected[i].codes) << round << " " << i;
        }
    }
}

} // namespace
