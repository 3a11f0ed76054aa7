// The minimap picture: its scale for every map side the scenario reader
// accepts, the terrain and fog shading against a per-tile reference drawing,
// unit dots, blink markers and the ping command's bytes.
#include "console/Minimap.h"

#include "draw/Tileset.h"
#include "shell/gds/palette.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>

namespace {

// Compares the minimap picture with a slow drawing that works out each pixel from its own tile.
// The fixture builds artificial tiles whose colours reveal which megatile and mini-tile were
// sampled, and MakeMap lays them out on a map of a chosen size. A drawing test then sets the
// scale, builds the terrain and shades it, in that order, before reading the bitmap. The remaining
// tests cover the scale table, the centring and the life of blink markers. Terrain colours start
// at 20, so an unshaded one never equals this value.
constexpr uint8_t kUnexploredColour = 3;

// A tileset whose megatile m shows colour (m * 7 + mini-tile) at every
// pixel of its mini-tile, and a map whose tile i shows megatile i % 31.
class MinimapTerrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MegaTiles.assign(31, {});
        MiniTileImages.assign(31 * 16 * kMiniTileImageBytes, 0);
        for (uint32_t m = 0; m < 31; ++m)
            for (uint32_t mini = 0; mini < 16; ++mini) {
                const uint32_t image = m * 16 + mini;
                // A reference holds the image index above a mirror bit: megatile 2, mini-tile 5 is
                // image 37 and reference 75. Mirroring cannot change the expected colour, because
                // each image is a single colour throughout.
                MegaTiles[m].refs[mini] = uint16_t(image << 1 | (mini & 1)); // some mirrored
                std::fill_n(MiniTileImages.begin() + image * kMiniTileImageBytes, kMiniTileImageBytes,
                            uint8_t(Colour(m, mini)));
            }
        // An identity map lets the tile colours reach the bitmap unchanged, so the reference can
        // ignore the palette.
        for (uint32_t i = 0; i < 256; ++i)
            MinimapPaletteMap[i] = uint8_t(i);
        // Row r adds 3 * r, wrapping at 256, so row 15, used for ground out of sight, adds 45.
        for (uint32_t i = 0; i < 32 * 256; ++i)
            ShadeTable[i] = uint8_t(i / 256 * 3 + i % 256);
        savedUnexplored = UiColours[kUiUnexplored];
        UiColours[kUiUnexplored] = kUnexploredColour;
        // Bit 0 makes player 0 the viewer, which is why the reference tests bits 0 and 8 of the
        // tile flags.
        LocalVisionMask = 1;
        ReplayPlayback = false;
        MinimapPreviewMode = 0;
        MinimapTerrainHidden = 0;
    }
    void TearDown() override {
        UiColours[kUiUnexplored] = savedUnexplored;
        FreeMinimapBuffers();
        MegaTiles.clear();
        MiniTileImages.clear();
    }
    // Results run from 20 to 219. Megatile 30, mini-tile 0 gives 210 % 200 + 20 = 30.
    static uint32_t Colour(uint32_t mega, uint32_t mini) { return (mega * 7 + mini) % 200 + 20; }
    static void MakeMap(uint32_t width, uint32_t height) {
        ASSERT_TRUE(SetMapSize(width, height));
        // 31 does not divide the usual map widths, so the pattern shifts from row to row: by 2 on
        // a 64-tile map. A wrong row then shows a wrong colour.
        for (uint32_t i = 0; i < width * height; ++i) {
            MegaTileMap[i] = uint16_t(i % 31);
            // The low byte has a bit for each player who does not see the tile now, the next byte
            // a bit for each who never explored it.
            TileFlags[i] = 0xFFFF; // unexplored and hidden for everybody
        }
    }
    // The reference: each minimap pixel from its own tile and mini-tile.
    static uint8_t ReferencePixel(uint32_t x, uint32_t y) {
        const MinimapScale s = MinimapScaleInUse;
        uint32_t tx = x, ty = y, mini = 0;
        // Two pixels a tile: pixel (5, 3) lies in tile (2, 1) and takes mini-tile 1 * 4 + 1 = 5.
        // Only mini-tiles 0, 1, 4 and 5 are sampled.
        if (s.shift == 1) {
            tx = x / 2;
            ty = y / 2;
            mini = (y % 2) * 4 + x % 2;
        } else if (s.divisor == 2) {
            // One pixel for two tiles: pixel (3, 1) shows tile (6, 2), and the tiles between are
            // skipped.
            tx = x * 2;
            ty = y * 2;
        }
        const uint32_t tile = ty * MapTileWidth + tx;
        const uint32_t flags = TileFlags[tile];
        const uint8_t colour = uint8_t(Colour(MegaTileMap[tile] % 31, mini));
        // This test must come first, since a never explored tile also has its hidden bit set and
        // would otherwise come out merely darkened.
        if (flags & 0x100)
            return kUnexploredColour;
        if (flags & 0x1)
            return ShadeTable[15 * 256 + colour];
        return colour;
    }
    // Stops at the first wrong pixel, so one bad scale does not print thousands of failures.
    // ASSERT leaves only this helper; the calling test carries on.
    static void ExpectMatchesReference() {
        for (uint32_t y = 0; y < MinimapHeight; ++y)
            for (uint32_t x = 0; x < MinimapWidth; ++x)
                ASSERT_EQ(MinimapBitmap.bits[y * MinimapWidth + x], ReferencePixel(x, y))
                    << "pixel " << x << "," << y << " of a " << MapTileWidth << "x" << MapTileHeight
                    << " map";
    }
    uint8_t savedUnexplored = 0;
};

TEST_F(MinimapTerrainTest, EverySideTheReaderAcceptsGetsAScaleThatFitsTheArea) {
    struct Case {
        uint32_t side;
        uint8_t shift, divisor, pixelSize;
    };
    constexpr Case kFixed[] = {
        {64, 1, 1, 16}, {96, 0, 1, 32}, {128, 0, 1, 32}, {192, 0, 2, 64}, {256, 0, 2, 64}};
    for (const Case& c : kFixed) {
        const MinimapScale s = MinimapScaleForSide(c.side);
        EXPECT_EQ(s.shift, c.shift) << c.side;
        EXPECT_EQ(s.divisor, c.divisor) << c.side;
        EXPECT_EQ(s.pixelSize, c.pixelSize) << c.side;
    }
    for (uint32_t side = 1; side <= kMaxMapTileSide; ++side) {
        const MinimapScale s = MinimapScaleForSide(side);
        // The drawn side must fit the area: 64 tiles give 64 * 2 / 1 = 128 pixels, 192 give 192 /
        // 2 = 96.
        EXPECT_LE((side << s.shift) / s.divisor, kMinimapArea) << side;
        // The product is formed before the shift: 32 * 1 >> 1 = 16 map pixels for 64 tiles, 32 * 2
        // >> 0 = 64 for 256.
        EXPECT_EQ(s.pixelSize, 32u * s.divisor >> s.shift) << side;
    }
}

TEST_F(MinimapTerrainTest, TerrainAndFogOfEveryScaleMatchThePerTileDrawing) {
    // Besides the common sizes, the list has odd sides, narrow maps and a single tile, where
    // rounding and row ends are easiest to get wrong.
    constexpr uint32_t kSizes[][2] = {{64, 64}, {96, 96},   {128, 128}, {192, 128}, {256, 256}, {20, 20},
                                      {65, 40}, {130, 255}, {255, 7},   {1, 1},     {100, 64}};
    for (const auto& size : kSizes) {
        MakeMap(size[0], size[1]);
        // Some tiles in sight, some explored only, the rest never seen.
        for (uint32_t i = 0; i < size[0] * size[1]; ++i) {
            // Clearing bits 0 and 8 makes a tile seen and explored for player 0; the other branch
            // clears bit 8 alone. The remaining third keeps 0xFFFF from MakeMap.
            if (i % 3 == 0)
                TileFlags[i] = 0xFEFE; // explored and in sight for player 0
            else if (i % 3 == 1)
                TileFlags[i] = 0xFEFF; // explored, out of sight
        }
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
        ASSERT_LE(MinimapWidth, kMinimapArea);
        ASSERT_LE(MinimapHeight, kMinimapArea);
        EXPECT_EQ(insetX, (128 - MinimapWidth) / 2);
        EXPECT_EQ(insetY, (128 - MinimapHeight) / 2);
        BuildMinimapTerrain();
        ShadeMinimap();
        ExpectMatchesReference();
    }
}

// A replay shows the sight of the players it follows: a tile is in sight if
// any of them sees it and explored if any of them explored it. The shading
// also follows a darkening that changes between refreshes (a new palette's
// shade table) and a terrain built again.
TEST_F(MinimapTerrainTest, AReplaysPlayersSightAndAChangedDarkeningShadeByTheTileRule) {
    MakeMap(256, 256);
    for (uint32_t i = 0; i < 256 * 256; ++i) {
        // Masking with hidden keeps the rule that an unexplored tile is also out of sight. For i =
        // 8, hidden is 0x25 and 0x16 & 0x25 leaves 0x04, so the flags are 0x0425.
        const uint32_t hidden = (i * 37 >> 3) & 0xFF, unexplored = (i * 11 >> 2) & 0xFF & hidden;
        TileFlags[i] = unexplored << 8 | hidden;
    }
    int32_t insetX = 0, insetY = 0;
    SetMinimapScale(insetX, insetY);
    BuildMinimapTerrain();
    ReplayPlayback = true;
    const bool savedShowAll = ReplayShowAll;
    const uint32_t savedVision = ReplayVisionMask;
    ReplayShowAll = false;
    // The masks follow player 0 alone, players 1 and 2, then players 0 and 7, which covers both
    // ends of the byte.
    for (const uint32_t shown : {0x01u, 0x06u, 0x81u}) {
        ReplayVisionMask = shown;
        // The terrain is not rebuilt between the two passes, so shading that kept the old dark
        // colours would fail on the second. Base 0 makes dark and lit ground look alike.
        for (const uint8_t darkBase : {0, 40}) {
            for (uint32_t i = 0; i < 256; ++i)
                ShadeTable[15 * 256 + i] = uint8_t(i + darkBase);
            ShadeMinimap();
            for (uint32_t y = 0; y < MinimapHeight; ++y)
                for (uint32_t x = 0; x < MinimapWidth; ++x) {
                    // At 256 tiles a pixel stands for every second tile, always with mini-tile 0.
                    const uint32_t flags = TileFlags[(y * 2) * MapTileWidth + x * 2];
                    const uint8_t colour =
                        uint8_t(Colour(MegaTileMap[(y * 2) * MapTileWidth + x * 2] % 31, 0));
                    // A clear bit means seen, so the inverted flags are nonzero if at least one
                    // followed player sees the tile. With shown 0x06 and hidden bits 0x02, player
                    // 2 sees it and it is drawn lit.
                    const uint8_t expected = (~flags & shown)          ? colour
                                             : (~(flags >> 8) & shown) ? uint8_t(colour + darkBase)
                                                                       : kUnexploredColour;
                    ASSERT_EQ(MinimapBitmap.bits[y * MinimapWidth + x], expected)
                        << "pixel " << x << "," << y << " shown " << shown << " darkening " << int(darkBase);
                }
        }
    }
    ReplayShowAll = savedShowAll;
    ReplayVisionMask = savedVision;
    ReplayPlayback = false;
}

TEST_F(MinimapTerrainTest, SixtyFourTilesGiveTwoPixelsATileAndWideMapsAreCentred) {
    MakeMap(64, 64);
    int32_t insetX = 0, insetY = 0;
    SetMinimapScale(insetX, insetY);
    EXPECT_EQ(MinimapWidth, 128);
    EXPECT_EQ(MinimapHeight, 128);
    // The longer side sets the scale for both directions: 192 needs the divisor 2, so 128 shrinks
    // to 64 as well. The margins are (128 - 96) / 2 = 16 and (128 - 64) / 2 = 32.
    MakeMap(192, 128);
    SetMinimapScale(insetX, insetY);
    EXPECT_EQ(MinimapWidth, 96);
    EXPECT_EQ(MinimapHeight, 64);
    EXPECT_EQ(insetX, 16);
    EXPECT_EQ(insetY, 32);
}

TEST_F(MinimapTerrainTest, HiddenTerrainLeavesBlack) {
    MakeMap(64, 64);
    int32_t insetX = 0, insetY = 0;
    SetMinimapScale(insetX, insetY);
    BuildMinimapTerrain();
    // Set after the terrain is built, so shading itself has to leave it out. The tiles are all
    // unexplored and would otherwise show colour 3, not 0.
    MinimapTerrainHidden = 1;
    ShadeMinimap();
    for (uint32_t i = 0; i < 128u * 128u; ++i)
        ASSERT_EQ(MinimapBitmap.bits[i], 0);
}

TEST_F(MinimapTerrainTest, TheSeventeenthBlinkIsDroppedAndAMarkerEndsAfterTwentySteps) {
    MakeMap(64, 64);
    int32_t insetX = 0, insetY = 0;
    SetMinimapScale(insetX, insetY);
    ClearMinimapBlinks();
    for (uint32_t i = 0; i < kMinimapBlinkSlots; ++i)
        AddMinimapBlink(int32_t(i) * 64, 320, kBlinkColourOwnPing);
    // No slot is free now. The different colour would reveal a marker that had replaced an older
    // one.
    AddMinimapBlink(1000, 1000, kBlinkColourAllyPing);
    for (const MinimapBlink& b : MinimapBlinks) {
        EXPECT_EQ(b.active, 1);
        EXPECT_EQ(b.colourRow, kBlinkColourOwnPing);
    }
    // Map point (64, 320) on a 64-tile map: tile (2, 10), minimap (4, 20).
    EXPECT_EQ(MinimapBlinks[1].x, 4 - 64);
    EXPECT_EQ(MinimapBlinks[1].y, 20 - 64);
    // The markers were all added before the first step, so they age together and end on the same
    // one.
    for (uint32_t step = 0; step < kMinimapBlinkSteps - 1; ++step)
        EXPECT_TRUE(StepMinimapBlinks());
    EXPECT_EQ(MinimapBlinks[0].frame, 19);
    EXPECT_EQ(MinimapBlinks[0].active, 1);
    // The step that ends the markers still returns true; false comes only from the next one, which
    // finds none active.
    EXPECT_TRUE(StepMinimapBlinks());
    EXPECT_EQ(MinimapBlinks[0].active, 0);
    EXPECT_FALSE(StepMinimapBlinks());
}

} // namespace
