#include "PathingFixture.h"

#include "kavel/core/KHooks.h"
#include "pathing/Los.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <vector>

namespace {

class Sight : public PathingTest {
  protected:
    void Install(const std::vector<std::string>& tiles) {
        InstallMap(BuildMapFromTiles(tiles, false));
        InitFogMask();
    }
    static uint32_t Flags(int32_t x, int32_t y) { return TileFlags[MapTileIndex(uint32_t(x), uint32_t(y))]; }
    static bool Visible(int32_t x, int32_t y, uint32_t player) { return (Flags(x, y) & (1u << player)) == 0; }
    static bool Explored(int32_t x, int32_t y, uint32_t player) {
        return (Flags(x, y) & (0x100u << player)) == 0;
    }
    static std::vector<std::string> VisibleTiles(uint32_t player) {
        std::vector<std::string> rows(MapTileHeight, std::string(MapTileWidth, '-'));
        for (int32_t y = 0; y < MapTileHeight; ++y) {
            for (int32_t x = 0; x < MapTileWidth; ++x) {
                rows[y][x] = Visible(x, y, player) ? 'o' : '-';
            }
        }
        return rows;
    }
};

TEST(SightShapes, TheDiscsHaveTheirHalfWidthsAndOrder) {
    const std::vector<std::vector<int>> kHalfWidths = {
        {1, 1},
        {2, 2, 1},
        {3, 3, 2, 1},
        {4, 4, 3, 3, 1},
        {5, 5, 5, 4, 3, 2},
        {6, 6, 6, 5, 4, 3, 2},
        {7, 7, 7, 6, 6, 5, 4, 2},
        {8, 8, 8, 7, 7, 6, 5, 4, 2},
        {9, 9, 9, 8, 8, 7, 7, 6, 4, 2},
        {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3},
        {11, 11, 11, 11, 10, 10, 9, 8, 8, 6, 5, 3},
        {12, 12, 12, 12, 11, 11, 10, 10, 9, 8, 7, 5, 3},
    };
    constexpr int kCells[] = {9, 21, 37, 61, 97, 129, 177, 221, 277, 349, 413, 489};
    BuildSightLists(100);
    for (uint32_t index = 0; index < kSightShapeCount; ++index) {
        const TSIGHTSHAPE& shape = SightShapes[index];
        const int r = int(index) + 1;
        EXPECT_EQ(shape.width, 2 * r + 1);
        EXPECT_EQ(shape.innerCount, 9);
        ASSERT_EQ(shape.innerCount + shape.ringCount, kCells[index]) << r;
        std::vector<int> half(size_t(r + 1), -1);
        for (int i = 0; i < kCells[index]; ++i) {
            const TLOSCELL& cell = shape.cells[i];
            const int dy = std::abs(cell.dy);
            half[size_t(dy)] = std::max(half[size_t(dy)], int(std::abs(cell.dx)));
            EXPECT_EQ(cell.tileOffset, cell.dx + cell.dy * 100);
            // The inner block first, every parent before its child.
            EXPECT_EQ(i < 9, std::abs(cell.dx) <= 1 && std::abs(cell.dy) <= 1) << r << " cell " << i;
            if (i == 0) {
                EXPECT_EQ(cell.parentCount, 0);
                continue;
            }
            EXPECT_LT(cell.firstParent, i);
            EXPECT_LT(cell.secondParent, i);
            EXPECT_EQ(cell.parentCount, cell.firstParent == cell.secondParent ? 1 : 2);
        }
        EXPECT_EQ(half, kHalfWidths[index]) << r;
    }
    // A cell off the axes and diagonals has the diagonal step and the
    // straight step along its larger coordinate as parents.
    const TSIGHTSHAPE& shape = SightShapes[2];
    for (int i = 0; i < shape.innerCount + shape.ringCount; ++i) {
        const TLOSCELL& c = shape.cells[i];
        if (c.dx == 3 && c.dy == -1) {
            EXPECT_EQ(shape.cells[c.firstParent].dx, 2);
            EXPECT_EQ(shape.cells[c.firstParent].dy, 0);
            EXPECT_EQ(shape.cells[c.secondParent].dx, 2);
            EXPECT_EQ(shape.cells[c.secondParent].dy, -1);
        }
    }
    FreeSightLists();
    EXPECT_EQ(SightShapes[0].cells, nullptr);
    EXPECT_EQ(SightShapes[11].width, 25);
}

TEST_F(Sight, TheSmallestShapeRevealsTheTileAndItsEightNeighbours) {
    Install(FilledPicture(10, 8, '.'));
    ApplySight(0, 0x1, 5 * 32 + 3, 4 * 32 + 30, false);
    EXPECT_EQ(VisibleTiles(0), (std::vector<std::string>{
                                   "----------",
                                   "----------",
                                   "----------",
                                   "----ooo---",
                                   "----ooo---",
                                   "----ooo---",
                                   "----------",
                                   "----------",
                               }));
    EXPECT_TRUE(Explored(4, 3, 0));
    EXPECT_FALSE(Explored(4, 3, 1));
}

TEST_F(Sight, HigherGroundStopsSightOnTheGroundButNotInTheAir) {
    Install({
        "..........hhhhh",
        "..........hhhhh",
        "..........hhhhh",
        "..........hhhhh",
        "..........hhhhh",
        "..........hhhhh",
        "..........hhhhh",
        "...............",
    });
    const int32_t x = 7 * 32 + 16, y = 3 * 32 + 16;
    ApplySight(4, 0x1, x, y, false);
    // The plateau's first column is seen from the low ground beside it;
    // the tiles behind it, reached only through plateau tiles, are not.
    EXPECT_EQ(VisibleTiles(0), (std::vector<std::string>{
                                   "---oooooooo----",
                                   "--ooooooooo----",
                                   "--ooooooooo----",
                                   "--ooooooooo----",
                                   "--ooooooooo----",
                                   "--ooooooooo----",
                                   "---oooooooo----",
                                   "----ooooooo----",
                               }));
    // From the plateau the low ground lies open.
    ApplySight(4, 0x8, 12 * 32 + 16, y, false);
    for (int32_t tx = 7; tx <= 14; ++tx) {
        EXPECT_TRUE(Visible(tx, 3, 3)) << tx;
    }
    ApplySight(4, 0x2, x, y, true);
    EXPECT_EQ(VisibleTiles(1), (std::vector<std::string>{
                                   "---ooooooooo---",
                                   "--ooooooooooo--",
                                   "--ooooooooooo--",
                                   "--ooooooooooo--",
                                   "--ooooooooooo--",
                                   "--ooooooooooo--",
                                   "---ooooooooo---",
                                   "----ooooooo----",
                               }));
}

// The ground level comes from the tile ids every machine holds: a creep tile
// answers from the tile under its creep, and the displayed megatile (what the
// local player last saw) changes nothing.
TEST_F(Sight, GroundLevelComesFromTheTileUnderTheCreepNotTheDisplay) {
    Install({"h.", ".."});
    const uint32_t high = MapTileIndex(0, 0), low = MapTileIndex(1, 0);
    ASSERT_EQ(GroundHeightAt(8, 8), 2u);
    // Creep over the high tile: a creep tile whose megatile is low ground.
    TileGroups[kCreepTileGroup].words[kTileGroupFirstMegaTileWord] = MegaTileMap[low];
    CreepOriginalTileMap[high] = MapTiles[high];
    MapTiles[high] = uint16_t(kCreepTileGroup << 4);
    for (const uint16_t shown : {MegaTileMap[high], MegaTileMap[low]}) {
        MegaTileMap[high] = shown;
        EXPECT_EQ(GroundHeightAt(8, 8), 2u) << "shown " << shown;
    }
    // A low tile shown as the high megatile stays low.
    MegaTileMap[low] = MegaTileMap[high] = uint16_t(MegaTileOfTile(CreepOriginalTileMap[high]));
    EXPECT_EQ(GroundHeightAt(8, 40), 0u);
    // Creep made at load (no covered tile) is ground of its own.
    CreepOriginalTileMap[high] = 0;
    EXPECT_EQ(GroundHeightAt(8, 8), 0u);
}

TEST_F(Sight, ViewBlockingTilesAreSeenButHideWhatLiesBehind) {
    Install({
        "..........",
        "..........",
        "....v.....",
        "..........",
        "..........",
    });
    ApplySight(2, 0x1, 4 * 32 + 16, 4 * 32 + 16, false);
    EXPECT_TRUE(Visible(4, 2, 0));
    EXPECT_FALSE(Visible(4, 1, 0));
    EXPECT_TRUE(Visible(3, 1, 0));
}

TEST_F(Sight, ShapesAtTheMapCornerDoNotWrap) {
    Install(FilledPicture(12, 10, '.'));
    ApplySight(2, 0x1, 0, 0, false);
    EXPECT_TRUE(Visible(0, 0, 0));
    EXPECT_TRUE(Visible(3, 0, 0));
    EXPECT_FALSE(Visible(11, 0, 0)); // would be dx = -1 wrapped
    EXPECT_FALSE(Visible(11, 9, 0));
    for (int32_t x = 0; x < 12; ++x) {
        EXPECT_FALSE(Visible(x, 9, 0)) << x;
    }
    ApplySight(2, 0x2, 11 * 32 + 31, 9 * 32 + 31, true);
    EXPECT_TRUE(Visible(11, 9, 1));
    EXPECT_FALSE(Visible(0, 0, 1));
}

TEST_F(Sight, APlayerMaskRevealsItsPlayersOnly) {
    Install(FilledPicture(10, 8, '.'));
    ApplySight(1, 0x5, 160, 128, false);
    EXPECT_TRUE(Visible(5, 4, 0));
    EXPECT_TRUE(Visible(5, 4, 2));
    EXPECT_FALSE(Visible(5, 4, 1));
    EXPECT_FALSE(Explored(5, 4, 1));
    const uint32_t before = Flags(5, 4);
    ApplySight(1, 0x100, 160, 128, false); // a mask past the eight players does nothing
    EXPECT_EQ(Flags(5, 4), before);
}

TEST_F(Sight, TheRefreshLeavesLeftTilesExploredButHidden) {
    Install(FilledPicture(20, 8, '.'));
    ApplySight(0, 0x1, 3 * 32, 3 * 32, false);
    const SightSource moved{0, 0x1, 15 * 32, 3 * 32, false};
    RefreshSight(&moved, 1);
    EXPECT_FALSE(Visible(3, 3, 0));
    EXPECT_TRUE(Explored(3, 3, 0));
    EXPECT_TRUE(Visible(15, 3, 0));
}

// A repeated application is skipped only while what it revealed still shows:
// each case hides the tiles again its own way (or asks with other players or
// from other ground) and the same sight must reveal them again.
TEST_F(Sight, RepeatedSightRevealsAgainOnceTheTilesWereHidden) {
    struct Case {
        const char* name;
        void (*between)();
        uint32_t secondMask;
        bool secondAirborne;
        uint32_t seer; // the player whose view of the centre tile is checked
    };
    const Case kCases[] = {
        {"the refresh", [] { ClearVisibilityBits(); }, 0x1, false, 0},
        {"tiles written from outside",
         [] {
             for (uint32_t& flags : TileFlags)
                 flags |= kTileHiddenMask;
             ForgetAppliedSight();
         },
         0x1, false, 0},
        {"another player", [] {}, 0x2, false, 1},
        {"the air", [] { ClearVisibilityBits(); }, 0x1, true, 0},
    };
    for (const Case& c : kCases) {
        Install({
            "..........",
            "..........",
            "....v.....",
            "..........",
            "..........",
        });
        ApplySight(2, 0x1, 4 * 32 + 16, 4 * 32 + 16, false);
        ASSERT_FALSE(Visible(4, 1, 0)) << c.name; // behind the blocking tile
        c.between();
        ApplySight(2, c.secondMask, 4 * 32 + 16, 4 * 32 + 16, c.secondAirborne);
        EXPECT_TRUE(Visible(4, 4, c.seer)) << c.name;
        EXPECT_TRUE(Visible(4, 2, c.seer)) << c.name;
        // Only the air sees past the blocking tile.
        EXPECT_EQ(Visible(4, 1, c.seer), c.secondAirborne) << c.name;
    }
}

// Sight applied twice in a period shows what one application shows, for
// every player of its mask.
TEST_F(Sight, SightAppliedTwiceShowsWhatItShowsOnce) {
    Install(FilledPicture(12, 10, '.'));
    ApplySight(3, 0x5, 6 * 32 + 16, 5 * 32 + 16, false);
    const std::vector<std::string> once0 = VisibleTiles(0), once2 = VisibleTiles(2);
    ClearVisibilityBits();
    ApplySight(3, 0x5, 6 * 32 + 16, 5 * 32 + 16, false);
    ApplySight(3, 0x5, 6 * 32 + 4, 5 * 32 + 30, false); // the same tile
    EXPECT_EQ(VisibleTiles(0), once0);
    EXPECT_EQ(VisibleTiles(2), once2);
    EXPECT_TRUE(Visible(6, 5, 0));
}

TEST_F(Sight, RevealCheatsHoldOnlyInSinglePlayerGames) {
    Install(FilledPicture(10, 8, '.'));
    // The cheat word and the session kind are the match's own; the test
    // leaves them as it found them.
    const uint32_t savedCheats = CheatFlags;
    const bool savedMultiplayer = MultiplayerGame;
    uint32_t& cheats = CheatFlags;
    bool& multiplayer = MultiplayerGame;
    cheats = kFogCheatRevealAndExplore;
    multiplayer = false;
    uint8_t layerFlags = 0;
    static int dirtyMarks = 0;
    dirtyMarks = 0;
    FogMaskHooks fog = FogMaskHooksInUse();
    fog.mapViewLayerFlags = &layerFlags;
    fog.markMapViewLayerDirty = [] { ++dirtyMarks; };
    const KScopedHooks restore(SetFogMaskHooks, fog);
    ApplyMapRevealCheat();
    EXPECT_EQ(Flags(9, 7) & 0xFFFF, 0u);
    EXPECT_EQ(layerFlags, 0x01);
    EXPECT_EQ(dirtyMarks, 1);
    layerFlags = 0;
    ClearVisibilityBits();
    EXPECT_TRUE(Visible(9, 7, 3));
    EXPECT_EQ(layerFlags, 0x02);

    multiplayer = true;
    ClearVisibilityBits();
    EXPECT_EQ(cheats, 0u);
    EXPECT_FALSE(Visible(9, 7, 3));
    EXPECT_TRUE(Explored(9, 7, 3));

    cheats = kFogCheatShowMap;
    ApplyMapRevealCheat();
    EXPECT_EQ(cheats, 0u);
    EXPECT_FALSE(Visible(9, 7, 3));
    multiplayer = false;
    cheats = kFogCheatShowMap;
    InitFogMask();
    ApplyMapRevealCheat();
    EXPECT_TRUE(Visible(9, 7, 3));
    EXPECT_FALSE(Explored(9, 7, 3));
    CheatFlags = savedCheats;
    MultiplayerGame = savedMultiplayer;
}

} // namespace
