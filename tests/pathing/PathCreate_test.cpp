#include "PathingFixture.h"

#include "pathing/Contours.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using RegionBuild = PathingTest;

std::vector<uint16_t> NeighboursOf(uint16_t id) {
    const uint16_t* list = RegionNeighbourList(id);
    return {list, list + PathingData->regions[id].neighbourCount};
}

bool IsNeighbour(uint16_t a, uint16_t b) {
    const std::vector<uint16_t> list = NeighboursOf(a);
    return std::find(list.begin(), list.end(), b) != list.end();
}

TEST_F(RegionBuild, OpenFieldIsSeededByTheLargestRectanglesFirst) {
    // 16 x 7 tiles of open ground above the edge row.
    ASSERT_TRUE(BuildTiles(FilledPicture(16, 8, '.')));
    ASSERT_EQ(PathingData->regionCount, 3);
    // Seeds grow as squares until the 7-row limit: the first pass finds no
    // seed of the first threshold and takes the first of the largest, 7 x 7,
    // which then grows into the column beside it; the next pass accepts its
    // first seed as large as that one.
    struct Expected {
        uint16_t id, tiles;
        int16_t left, top, right, bottom;
        int32_t centerX, centerY;
    };
    constexpr Expected kRegions[] = {
        {0, 16, 0, 224, 512, 256, 272 * 256, 240 * 256},
        {1, 56, 0, 0, 256, 224, 112 * 256, 112 * 256},
        {2, 56, 256, 0, 512, 224, 368 * 256, 112 * 256},
    };
    for (const Expected& e : kRegions) {
        const TREGION& r = RegionOf(e.id);
        EXPECT_EQ(r.tileCount, e.tiles) << e.id;
        EXPECT_EQ(r.left, e.left) << e.id;
        EXPECT_EQ(r.top, e.top) << e.id;
        EXPECT_EQ(r.right, e.right) << e.id;
        EXPECT_EQ(r.bottom, e.bottom) << e.id;
        EXPECT_EQ(r.centerX, e.centerX) << e.id;
        EXPECT_EQ(r.centerY, e.centerY) << e.id;
    }
    EXPECT_EQ(RegionOf(0).kind, kRegionUnwalkable);
    EXPECT_EQ(RegionOf(0).group, kEdgeRegionGroup);
    EXPECT_EQ(RegionOf(1).kind, kRegionLowGround);
    EXPECT_EQ(RegionOf(1).group, 1);
    EXPECT_EQ(RegionOf(2).group, 1);
    EXPECT_EQ(NeighboursOf(1), (std::vector<uint16_t>{2, 0}));
    EXPECT_EQ(RegionOf(1).walkableNeighbourCount, 1);
    EXPECT_EQ(RegionOf(1).edgeNeighbourCount, 1);
    EXPECT_EQ(RegionOf(1).neighbourPoolIndex, -1);
    EXPECT_EQ(RegionOf(1).inlineNeighbours[2], kRegionNone);
    // Lookups at the tile edges between the regions.
    EXPECT_EQ(RegionAt(0, 255), 1);
    EXPECT_EQ(RegionAt(0, 256), 2);
    EXPECT_EQ(RegionAt(223, 100), 1);
    EXPECT_EQ(RegionAt(224, 100), 0);
    EXPECT_EQ(RegionAtCoarse(10, 300), 2);
    EXPECT_EQ(SameRegionGroupAsPoint(100, 100, 400, 100), 1u);
    EXPECT_EQ(SameRegionGroupAsPoint(100, 100, 400, 230), 0u); // the edge row's group is its own
    EXPECT_EQ(SameRegionGroup(100, 100, 400, 100), 1u);
    int32_t x = 0, y = 0;
    RegionCenter(2, x, y);
    EXPECT_EQ(x, 368);
    EXPECT_EQ(y, 112);
    TPOINT16 point;
    RegionCenterPoint(1, point);
    EXPECT_EQ(point.x, 112);
    EXPECT_EQ(point.y, 112);
    const uint16_t* list = nullptr;
    EXPECT_EQ(GetRegionNeighbours(2, list), 1u);
    EXPECT_EQ(list[0], 1);
}

TEST_F(RegionBuild, SeedsKeepTheirSidesWithinThreeToOne) {
    // A free strip of 8 x 2 gives a 6 x 2 seed (its centre shows it); the
    // seed's region then grows over the rest of the strip.
    ASSERT_TRUE(BuildTiles({
        "##########",
        "#........#",
        "#........#",
        "##########",
        "##########",
    }));
    const uint16_t strip = RegionOfTile(1, 1);
    EXPECT_EQ(RegionOfTile(8, 2), strip);
    EXPECT_EQ(RegionOf(strip).kind, kRegionLowGround);
    EXPECT_EQ(RegionOf(strip).tileCount, 16);
    EXPECT_EQ(RegionOf(strip).centerX, (4 * 32 + 16) * 256);
    EXPECT_EQ(RegionOf(strip).centerY, (2 * 32 + 16) * 256);
}

TEST_F(RegionBuild, ClassesFollowWalkabilityAndElevation) {
    ASSERT_TRUE(BuildTiles({
        "mmmmmmhhhhhh",
        "mmmmmmhhhhhh",
        "......######",
        "......######",
        "............",
    }));
    EXPECT_EQ(RegionOf(RegionOfTile(0, 0)).kind, kRegionMiddleGround);
    EXPECT_EQ(RegionOf(RegionOfTile(7, 0)).kind, kRegionHighGround);
    EXPECT_EQ(RegionOf(RegionOfTile(0, 3)).kind, kRegionLowGround);
    EXPECT_EQ(RegionOf(RegionOfTile(8, 3)).kind, kRegionUnwalkable);
    // The bottom row is the edge region alone.
    for (int32_t x = 0; x < 12; ++x) {
        EXPECT_EQ(RegionOfTile(x, 4), 0) << x;
    }
    // Walkable ground of every elevation is one group; the walls another.
    EXPECT_EQ(RegionOf(RegionOfTile(0, 0)).group, RegionOf(RegionOfTile(7, 0)).group);
    EXPECT_NE(RegionOf(RegionOfTile(0, 0)).group, RegionOf(RegionOfTile(8, 3)).group);
}

// Two walkable blocks that touch only at the corner of tiles (2, 2) and
// (3, 3); the unwalkable tile (3, 2) beside the corner may leave its
// bottom-left 2 x 2 mini-tiles open.
std::vector<std::string> CornerPicture(bool passage) {
    std::vector<std::string> tiles = {
        "...#####", "...#####", "...#####", "###.....", "###.....", "###.....", "########",
    };
    std::vector<std::string> minis;
    for (uint32_t y = 0; y < tiles.size(); ++y) {
        for (uint32_t my = 0; my < 4; ++my) {
            std::string row;
            for (uint32_t x = 0; x < tiles[y].size(); ++x) {
                for (uint32_t mx = 0; mx < 4; ++mx) {
                    const bool open = passage && x == 3 && y == 2 && mx < 2 && my >= 2;
                    row += open ? '.' : tiles[y][x];
                }
            }
            minis.push_back(row);
        }
    }
    return minis;
}

TEST_F(RegionBuild, WalkableRegionsTouchingAtACornerNeedAnOpenPassage) {
    for (const bool passage : {true, false}) {
        ASSERT_TRUE(BuildMinis(CornerPicture(passage)));
        const uint16_t a = RegionOfTile(1, 1), b = RegionOfTile(5, 4);
        ASSERT_NE(a, b);
        EXPECT_EQ(IsNeighbour(a, b), passage) << passage;
        EXPECT_EQ(RegionOf(a).group == RegionOf(b).group, passage) << passage;
        // An unwalkable region takes its diagonal neighbours whatever the corner.
        const uint16_t wall = RegionOfTile(0, 3);
        EXPECT_TRUE(IsNeighbour(wall, RegionOfTile(3, 3)) || RegionOfTile(3, 3) == b);
    }
}

TEST_F(RegionBuild, SmallRegionsMergeIntoTheirNeighbourOfTheSameKind) {
    // The first seed covers columns 0-7 and grows into column 8; column 9 is
    // seeded as a region of 3 tiles and then merged into its neighbour.
    ASSERT_TRUE(BuildTiles({
        "..........",
        "..........",
        "..........",
        "##########",
        "##########",
        "##########",
    }));
    const uint16_t field = RegionOfTile(0, 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(RegionOfTile(x, y), field) << x << "," << y;
        }
    }
    EXPECT_EQ(RegionOf(field).tileCount, 30);
    EXPECT_EQ(RegionOf(field).right, 320);
}

// Recomputes from the region map what the block must say of every region:
// tile counts, bounds, neighbour sets in their order, inline or pooled
// lists, groups as connected components.
void CheckBlockAgainstModel() {
    const int32_t w = MapTileWidth, h = MapTileHeight;
    const TPATHDATA& p = *PathingData;
    auto regionOfTile = [&](int32_t x, int32_t y) {
        const uint16_t e = p.regionMap[uint32_t(y) * 256 + uint32_t(x)];
        return e >= kSplitTileBase ? uint16_t(0xFFFF) : e;
    };
    std::vector<uint32_t> tiles(p.regionCount);
    std::vector<std::set<uint16_t>> sides(p.regionCount);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint16_t e = p.regionMap[uint32_t(y) * 256 + uint32_t(x)];
            if (e >= kSplitTileBase) {
                const TSPLITTILE& s = p.splitTiles[e - kSplitTileBase];
                ASSERT_LT(s.clearRegion, p.regionCount);
                ASSERT_LT(s.setRegion, p.regionCount);
                continue;
            }
            ASSERT_LT(e, p.regionCount);
            ++tiles[e];
        }
    }
    for (uint16_t id = 0; id < p.regionCount; ++id) {
        const TREGION& r = p.regions[id];
        ASSERT_GT(r.tileCount, 0) << id;
        // Split tiles are not counted, so the map may hold fewer.
        ASSERT_LE(tiles[id], r.tileCount) << id;
        const std::vector<uint16_t> list = NeighboursOf(id);
        ASSERT_EQ(list.size(), r.neighbourCount);
        EXPECT_EQ(r.neighbourPoolIndex == -1, list.size() <= kInlineNeighbours) << id;
        EXPECT_EQ(std::set<uint16_t>(list.begin(), list.end()).size(), list.size()) << id;
        EXPECT_EQ(std::find(list.begin(), list.end(), id), list.end()) << id;
        for (uint32_t i = 0; i < list.size(); ++i) {
            const bool walkable = list[i] != 0 && p.regions[list[i]].kind != kRegionUnwalkable;
            EXPECT_EQ(walkable, i < r.walkableNeighbourCount) << id << " entry " << i;
            EXPECT_EQ(list[i] == 0,
                      size_t(i) + r.edgeNeighbourCount >= list.size() && r.edgeNeighbourCount == 1)
                << id << " entry " << i;
        }
        // Side neighbours are always in the list.
        for (int32_t y = r.top / 32; y < r.bottom / 32; ++y) {
            for (int32_t x = r.left / 32; x < r.right / 32; ++x) {
                if (regionOfTile(x, y) != id) {
                    continue;
                }
                const int32_t steps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
                for (const auto& s : steps) {
                    const int32_t nx = x + s[0], ny = y + s[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                        continue;
                    }
                    const uint16_t v = regionOfTile(nx, ny);
                    if (v != 0xFFFF && v != id) {
                        EXPECT_TRUE(std::find(list.begin(), list.end(), v) != list.end()) << id << " " << v;
                    }
                }
            }
        }
    }
    // Groups: neighbours of one walkability share their group.
    for (uint16_t id = 1; id < p.regionCount; ++id) {
        const TREGION& r = p.regions[id];
        const std::vector<uint16_t> list = NeighboursOf(id);
        const bool walkable = r.kind != kRegionUnwalkable;
        const uint32_t first = walkable ? 0u : r.walkableNeighbourCount;
        const uint32_t end =
            walkable ? uint32_t(r.walkableNeighbourCount) : uint32_t(r.neighbourCount - r.edgeNeighbourCount);
        for (uint32_t i = first; i < end; ++i) {
            EXPECT_EQ(p.regions[list[i]].group, r.group) << id << " " << list[i];
        }
        EXPECT_LT(r.group, kEdgeRegionGroup);
    }
}

TEST_F(RegionBuild, VariedMapsAgreeWithTheModel) {
    for (const uint32_t seed : {1u, 7u, 42u}) {
        ASSERT_TRUE(BuildTiles(VariedMapPicture(64, 48, seed))) << seed;
        CheckBlockAgainstModel();
        ASSERT_TRUE(BuildMinis(NotchedMinis(VariedMapPicture(64, 48, seed)))) << seed;
        EXPECT_GT(PathingData->splitTileCount, 0u);
        CheckBlockAgainstModel();
        uint32_t pooled = 0;
        for (uint16_t id = 0; id < PathingData->regionCount; ++id) {
            pooled += RegionOf(id).neighbourPoolIndex >= 0 ? 1 : 0;
        }
        EXPECT_GT(pooled, 0u) << "no list longer than 10 in map " << seed;
    }
}

TEST_F(RegionBuild, TheSameMapGivesTheSameBlock) {
    const std::vector<std::string> picture = VariedMapPicture(96, 64, 5);
    ASSERT_TRUE(BuildTiles(picture));
    const std::vector<uint16_t> map(PathingData->regionMap.begin(), PathingData->regionMap.end());
    const uint16_t count = PathingData->regionCount;
    std::vector<uint16_t> kinds, groups;
    for (uint16_t id = 0; id < count; ++id) {
        kinds.push_back(RegionOf(id).kind);
        groups.push_back(RegionOf(id).group);
    }
    ASSERT_TRUE(BuildTiles(picture));
    EXPECT_EQ(PathingData->regionCount, count);
    EXPECT_TRUE(std::equal(map.begin(), map.end(), PathingData->regionMap.begin()));
    for (uint16_t id = 0; id < count; ++id) {
        EXPECT_EQ(RegionOf(id).kind, kinds[id]);
        EXPECT_EQ(RegionOf(id).group, groups[id]);
    }
}

// A mini-tile picture of a tiles x tiles map where every tile has the 4 x 4
// pattern given.
std::vector<std::string> RepeatedTile(uint32_t tilesWide, uint32_t tilesHigh,
                                      const std::vector<std::string>& tile) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < tilesHigh * 4; ++y) {
        std::string row;
        for (uint32_t x = 0; x < tilesWide; ++x) {
            row += tile[y % 4];
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(RegionBuild, EveryCapacityOfTheBlockFailsLikeTheRegionLimit) {
    static int hookCalls = 0;
    hookCalls = 0;
    SetPathingBuildFailureHook([] { ++hookCalls; });
    // A checkerboard of tiles seeds a region per tile.
    std::vector<std::string> checker(80, std::string(80, '.'));
    for (uint32_t y = 0; y < 80; ++y) {
        for (uint32_t x = 0; x < 80; ++x) {
            checker[y][x] = (x + y) % 2 ? '#' : '.';
        }
    }
    // Every tile mixed: more split tiles than the block holds.
    const std::vector<std::string> allMixed = RepeatedTile(200, 200, {"#...", "....", "....", "...."});
    // A field of mixed tiles with every other mini-tile blocked: more
    // contours on a side than a saved list length can count.
    std::vector<std::string> dotted = RepeatedTile(256, 256, {"....", "....", "....", "...."});
    for (uint32_t my = 40; my < 40 + 155 * 4; ++my) {
        for (uint32_t mx = 40; mx < 40 + 155 * 4; ++mx) {
            dotted[my][mx] = (mx + my) % 2 ? '#' : '.';
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> minis;
        PathBuildLimit limit;
    };
    std::vector<Case> cases;
    std::vector<std::string> checkerMinis;
    for (const std::string& row : checker) {
        std::string wide;
        for (char c : row) {
            wide += std::string(4, c);
        }
        for (int i = 0; i < 4; ++i) {
            checkerMinis.push_back(wide);
        }
    }
    cases.push_back({"regions", checkerMinis, PathBuildLimit::Regions});
    cases.push_back({"split tiles", allMixed, PathBuildLimit::SplitTiles});
    cases.push_back({"contours", dotted, PathBuildLimit::Contours});
    int expectedCalls = 0;
    for (const Case& c : cases) {
        EXPECT_FALSE(BuildMinis(c.minis)) << c.name;
        EXPECT_EQ(LastPathBuildLimit, c.limit) << c.name;
        EXPECT_EQ(PathingBuildFailed, 1u) << c.name;
        EXPECT_EQ(MiniTileWalkMap, nullptr) << c.name;
        EXPECT_NE(PathingData, nullptr) << c.name; // left for the caller to free
        EXPECT_EQ(hookCalls, ++expectedCalls) << c.name;
    }
    // A good map clears the flag again.
    EXPECT_TRUE(BuildTiles(FilledPicture(16, 8, '.')));
    EXPECT_EQ(PathingBuildFailed, 0u);
    EXPECT_EQ(LastPathBuildLimit, PathBuildLimit::None);
}

TEST_F(RegionBuild, MergingEndsWhenNoSmallRegionHasANeighbourOfItsKind) {
    // Four kinds in 2 x 2 blocks: no tile has a neighbour of its own kind,
    // so 3,540 one-tile regions stay and no round can ever merge one.
    const char kinds[2][2] = {{'.', 'm'}, {'h', '#'}};
    std::vector<std::string> picture(60, std::string(60, '.'));
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            picture[y][x] = kinds[y % 2][x % 2];
        }
    }
    ASSERT_TRUE(BuildTiles(picture));
    EXPECT_EQ(PathingData->regionCount, 60 * 59 + 1);
    EXPECT_NE(RegionOfTile(10, 10), RegionOfTile(12, 10));
    // Walkable pockets every other tile in a wall: the wall's regions border
    // so many pockets that their lists outgrow the neighbour pool.
    std::vector<std::string> pockets(110, std::string(110, '#'));
    for (uint32_t y = 1; y < 108; y += 2) {
        for (uint32_t x = 1; x < 110; x += 2) {
            pockets[y][x] = '.';
        }
    }
    EXPECT_FALSE(BuildTiles(pockets));
    EXPECT_EQ(LastPathBuildLimit, PathBuildLimit::NeighbourPool);
}

TEST_F(RegionBuild, SplitTilesResolvePerMiniTile) {
    // Tile (2, 1) is open on its left half beside open ground: an
    // unwalkable region whose open mini-tiles take the walkable neighbour as
    // clear region. Tile (6, 1) has one open mini-tile inside walls: all its
    // mini-tiles stay in its own region. Tile (2, 3) is walkable with two
    // blocked mini-tiles facing a wall on its right.
    const std::vector<std::string> tiles = {
        "......####", "......####", "......####", "......####", "##########", "##########",
    };
    std::vector<std::string> minis;
    for (uint32_t y = 0; y < tiles.size(); ++y) {
        for (uint32_t my = 0; my < 4; ++my) {
            std::string row;
            for (uint32_t x = 0; x < tiles[y].size(); ++x) {
                for (uint32_t mx = 0; mx < 4; ++mx) {
                    char c = tiles[y][x];
                    if (x == 3 && y == 1) {
                        c = mx < 2 ? '.' : '#';
                    } else if (x == 8 && y == 1) {
                        c = (mx == 1 && my == 1) ? '.' : '#';
                    } else if (x == 5 && y == 3) {
                        c = (mx == 3 && my < 2) ? '#' : '.';
                    }
                    row += c;
                }
            }
            minis.push_back(row);
        }
    }
    ASSERT_TRUE(BuildMinis(minis));
    const TPATHDATA& p = *PathingData;
    auto splitAt = [&](int32_t x, int32_t y) {
        const uint16_t e = p.regionMap[uint32_t(y) * 256 + uint32_t(x)];
        EXPECT_GE(e, kSplitTileBase) << x << "," << y;
        return p.splitTiles[e - kSplitTileBase];
    };
    const uint16_t field = RegionOfTile(0, 1);
    // Half-open tile (3, 1): left half open.
    const TSPLITTILE half = splitAt(3, 1);
    EXPECT_EQ(half.mask, 0xCCCC);
    EXPECT_EQ(half.clearRegion, field);
    EXPECT_EQ(RegionOf(half.setRegion).kind, kRegionUnwalkable);
    EXPECT_EQ(RegionAt(32 + 4, 3 * 32 + 4), field);
    EXPECT_EQ(RegionAt(32 + 4, 3 * 32 + 20), half.setRegion); // 16 pixels on: a blocked mini-tile
    EXPECT_EQ(RegionAtCoarse(32 + 4, 3 * 32 + 20), field);
    // Walled-in tile (8, 1).
    const TSPLITTILE walled = splitAt(8, 1);
    EXPECT_EQ(walled.mask, 0xFFFF);
    EXPECT_EQ(walled.clearRegion, walled.setRegion);
    EXPECT_EQ(RegionOf(walled.setRegion).kind, kRegionUnwalkable);
    // Walkable tile (5, 3) with mini-tiles 3 and 7 blocked, a wall to its right.
    const TSPLITTILE notched = splitAt(5, 3);
    EXPECT_EQ(notched.mask, 0x0088);
    EXPECT_EQ(RegionOf(notched.clearRegion).kind, kRegionLowGround);
    EXPECT_EQ(notched.setRegion, RegionOfTile(6, 3));
    EXPECT_EQ(RegionAt(3 * 32 + 4, 5 * 32 + 28), notched.setRegion);
    EXPECT_EQ(RegionAt(3 * 32 + 20, 5 * 32 + 28), notched.clearRegion);
    EXPECT_EQ(p.splitTileCount, 3u);
}

TEST_F(RegionBuild, MegatilesOutsideTheTilesetWalkAsBlocked) {
    InstallMap(BuildMapFromTiles(FilledPicture(12, 8, '.')));
    const uint32_t tile = MapTileIndex(4, 2);
    MegaTileMap[tile] = 0x7FFF;
    TileFlags[tile] = (TileFlags[tile] & ~kTileWalkable) | kTilePartlyWalkable; // claims to be mixed
    ASSERT_EQ(CreatePathRegions(), 1u);
    const uint16_t e = PathingData->regionMap[2 * 256 + 4];
    ASSERT_GE(e, kSplitTileBase);
    EXPECT_EQ(PathingData->splitTiles[e - kSplitTileBase].mask, 0xFFFF);
    EXPECT_EQ(GroundHeightAt(2 * 32, 4 * 32), 0u);
}

} // namespace
