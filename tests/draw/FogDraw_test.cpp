#include "draw/FogDraw.h"
#include "tests/pathing/PathingFixture.h"

#include <array>
#include <numeric>
#include <vector>

namespace {

class Fog : public PathingTest {
  protected:
    void SetUp() override {
        InstallMap(BuildMapFromTiles(FilledPicture(64, 64, '.'), false));
        InitFogMask();
        InitFogDrawing(); // beside the fog mask, as the terrain's load does
        // Level l turns colour c into (c + l) mod 256, so shading is visible.
        for (uint32_t level = 0; level < 32; ++level) {
            for (uint32_t c = 0; c < 256; ++c) {
                darkness[level * 256 + c] = uint8_t(c + level);
            }
        }
        view.localVisionMask = 0x1;
        view.localExploredMask = 0x100;
    }
    void TearDown() override {
        FreeFogDrawing();
        PathingTest::TearDown();
    }
    static void Reveal(int32_t x, int32_t y) { TileFlags[MapTileIndex(uint32_t(x), uint32_t(y))] &= ~0x101u; }
    static void Explore(int32_t x, int32_t y) {
        TileFlags[MapTileIndex(uint32_t(x), uint32_t(y))] &= ~0x100u;
    }
    static uint8_t Smooth(uint32_t column, uint32_t row) {
        return FogSmoothGrid[row * kFogGridColumns + column];
    }
    static uint8_t Tile(uint32_t column, uint32_t row) { return FogTileGrid[row * kFogGridColumns + column]; }

    FogTarget Target(std::vector<uint8_t>& pixels, const uint8_t* dirty = nullptr) {
        FogTarget t;
        t.pixels = pixels.data();
        t.pitch = 640;
        t.width = 640;
        t.height = 400;
        t.darknessTable = darkness.data();
        t.dirtyCells = dirty;
        return t;
    }
    static std::vector<uint8_t> Picture() {
        std::vector<uint8_t> pixels(640 * 400);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = uint8_t(100 + i % 7);
        }
        return pixels;
    }

    std::array<uint8_t, kDarknessTableBytes> darkness{};
    FogView view;
};

TEST_F(Fog, ASingleVisibleTileFadesIntoItsNeighbours) {
    view.viewX = 10 * 32;
    view.viewY = 10 * 32;
    Reveal(15, 15);
    ComputeScreenFog(view);
    // Grid cell (c, r) is tile (viewTileX - 1 + c, viewTileY - 1 + r).
    EXPECT_EQ(Tile(6, 6), 31);
    EXPECT_EQ(Tile(5, 6), 0);
    EXPECT_EQ(Smooth(6, 6), (4 * 31) >> 4);
    EXPECT_EQ(Smooth(5, 6), (2 * 31) >> 4);
    EXPECT_EQ(Smooth(5, 5), 31 >> 4);
    EXPECT_EQ(Smooth(8, 6), 0);
    Explore(20, 15);
    ComputeScreenFog(view);
    EXPECT_EQ(Tile(11, 6), kFogExploredLevel);
}

TEST_F(Fog, AViewAtTheMapCornerReadsTheEdgeTiles) {
    Reveal(0, 0);
    ComputeScreenFog(view);
    EXPECT_EQ(Tile(0, 0), 31); // tile (-1, -1) reads tile (0, 0)
    EXPECT_EQ(Tile(1, 0), 31);
    EXPECT_EQ(Tile(0, 1), 31);
    EXPECT_EQ(Tile(2, 0), 0);
    EXPECT_EQ(Smooth(1, 1), (4 * 31 + 2 * 31 * 2 + 31) >> 4);
}

TEST_F(Fog, ViewsWithinOneTileShareTheirGridsAndDifferInTheBlockPhase) {
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t y = 0; y < 64; ++y) {
            if ((x * 7 + y * 3) % 5 == 0) {
                Reveal(x, y);
            } else if ((x + y) % 3 == 0) {
                Explore(x, y);
            }
        }
    }
    view.viewX = 96;
    view.viewY = 64;
    ComputeScreenFog(view);
    InterpolateScreenFog();
    const std::vector<uint8_t> shade(FogShadeGrid, FogShadeGrid + kFogShadeBytes);
    view.viewX = 104;
    ComputeScreenFog(view);
    InterpolateScreenFog();
    EXPECT_EQ(std::vector<uint8_t>(FogShadeGrid, FogShadeGrid + kFogShadeBytes), shade);
    // The shifted view draws the same blocks one 8-pixel block to the left.
    std::vector<uint8_t> a = Picture(), b = Picture();
    DrawFogOverlay(Target(a), {96, 64, 0x1, 0x100}, true);
    DrawFogOverlay(Target(b), {104, 64, 0x1, 0x100}, true);
    std::vector<uint8_t> base = Picture();
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x + 8 < 640; ++x) {
            const size_t i = size_t(y) * 640 + size_t(x);
            ASSERT_EQ(uint8_t(b[i] - base[i]), uint8_t(a[i + 8] - base[i + 8])) << x << "," << y;
        }
    }
}

TEST_F(Fog, LevelsShadeBlocksThroughTheDarknessTable) {
    // Left half visible, right half explored, one black tile far right.
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            if (x < 10) {
                Reveal(x, y);
            } else if (x != 18) {
                Explore(x, y);
            }
        }
    }
    ComputeScreenFog(view);
    InterpolateScreenFog();
    std::vector<uint8_t> pixels = Picture();
    const std::vector<uint8_t> base = pixels;
    DrawFogOverlay(Target(pixels), view, true);
    auto shift = [&](int32_t x, int32_t y) {
        const size_t i = size_t(y) * 640 + size_t(x);
        return uint8_t(pixels[i] - base[i]);
    };
    // Fully visible blocks keep their pixels exactly.
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 8 * 32; ++x) {
            ASSERT_EQ(pixels[size_t(y) * 640 + size_t(x)], base[size_t(y) * 640 + size_t(x)])
                << x << "," << y;
        }
    }
    EXPECT_EQ(shift(14 * 32, 100), kFogExploredLevel); // a uniform explored block
    // The one unexplored tile, smoothed among explored ones, is darker.
    EXPECT_LT(shift(18 * 32 + 4, 100), kFogExploredLevel);
    EXPECT_GT(shift(18 * 32 + 4, 100), 0);
    // Across the edge of the seen area the levels fall from 31 to 15.
    const uint8_t left = shift(8 * 32 + 8, 100), right = shift(9 * 32 + 24, 100);
    EXPECT_GT(left, right);
    EXPECT_GE(right, kFogExploredLevel);
    EXPECT_LE(left, 31);
}

TEST_F(Fog, OnlyChangedFogIsMarkedAndOnlyDirtyCellsAreShaded) {
    static std::vector<std::array<int32_t, 4>> marks;
    marks.clear();
    FogMaskHooks fog = FogMaskHooksInUse();
    fog.markScreenDirty = [](int32_t l, int32_t t, int32_t r, int32_t b) { marks.push_back({l, t, r, b}); };
    SetFogMaskHooks(fog);
    view.viewX = 40; // 8 pixels into tile 1
    view.viewY = 0;
    RedrawChangedFog(view);
    marks.clear();
    RedrawChangedFog(view);
    EXPECT_TRUE(marks.empty());
    Reveal(5, 4);
    RedrawChangedFog(view);
    // Smoothing spreads the change over tiles 4-6 of rows 3-5; each row's
    // run of changed cells is marked with one tile more around it.
    ASSERT_EQ(marks.size(), 3u);
    // Grid column c holds tile c here (view tile 1), tile 4 starts at
    // screen x 3 * 32 - 8; grid row r holds tile r - 1.
    EXPECT_EQ(marks[0][0], 3 * 32 - 8 - 32);
    EXPECT_EQ(marks[1][0], marks[0][0]);
    EXPECT_EQ(marks[0][2] - marks[0][0] + 1, 5 * 32);
    EXPECT_EQ(marks[0][1], 3 * 32 - 32);
    EXPECT_EQ(marks[1][1], 4 * 32 - 32);
    EXPECT_EQ(marks[1][3] - marks[1][1] + 1, 3 * 32);

    InterpolateScreenFog();
    std::array<uint8_t, 40 * 30> dirty{};
    dirty[2 * 40 + 5] = 1; // one cell of row 2: pixels (80..95, 32..47)
    std::vector<uint8_t> pixels = Picture();
    const std::vector<uint8_t> base = pixels;
    DrawFogOverlay(Target(pixels, dirty.data()), view, false);
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            const bool inside = x >= 80 && x < 96 && y >= 32 && y < 48;
            const size_t i = size_t(y) * 640 + size_t(x);
            if (!inside) {
                ASSERT_EQ(pixels[i], base[i]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(pixels[40 * 640 + 88], 0); // unexplored: black
}

TEST_F(Fog, ReplaysShowTheirPlayersOrEverything) {
    TileFlags[MapTileIndex(3, 3)] &= ~0x4u;   // player 2 sees (3, 3)
    TileFlags[MapTileIndex(4, 3)] &= ~0x400u; // player 2 explored (4, 3)
    view.replayPlayback = true;
    view.replayVisionMask = 0x104; // only the low byte counts
    ComputeScreenFog(view);
    EXPECT_EQ(Tile(4, 4), 31);
    EXPECT_EQ(Tile(5, 4), kFogExploredLevel);
    EXPECT_EQ(Tile(6, 4), 0);
    view.replayShowAll = true;
    ComputeScreenFog(view);
    for (uint32_t i = 0; i < kFogGridBytes; ++i) {
        ASSERT_EQ(FogTileGrid[i], 31) << i;
    }
}

TEST(FogTables, TheLerpTableSplitsATileIntoFourBlocks) {
    InitFogDrawing();
    struct Case {
        uint32_t left, right;
        std::array<uint8_t, 4> blocks;
    };
    constexpr Case kCases[] = {{0, 31, {0, 7, 15, 23}},
                               {31, 0, {31, 23, 15, 7}},
                               {15, 15, {15, 15, 15, 15}},
                               {31, 15, {31, 27, 23, 19}}};
    for (const Case& c : kCases) {
        EXPECT_EQ(FogLerpTable[c.left * 32 + c.right], c.blocks) << c.left << "-" << c.right;
    }
    FreeFogDrawing();
    EXPECT_EQ(FogShadeGrid, nullptr);
}

} // namespace
