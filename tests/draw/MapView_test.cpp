/*
 * Checks how the map view is positioned, drawn and scrolled. Most drawing tests build a map, move
 * the view or change its tiles, copy the ring of drawn tiles to the screen, and compare the result
 * with the fixture's own model through ViewMismatches. Scrolling and glides advance one frame for
 * each UpdateViewScroll call, with keys and blocking conditions supplied by replaced hooks. Tile
 * tables changed directly need RedrawRing before the copy, because the ring keeps pixels already
 * drawn.
 */
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"
#include "tests/scenario/TerrainFixture.h"

#include <array>
#include <set>

namespace {

using terraintest::TerrainTest;

// Keys held down for the next scroll frames.
std::set<ScrollKey> HeldKeys;
// The hook lambdas capture nothing, so the state they report lives at namespace scope.
bool Paused = false;
bool DialogOpen = false;

// Resets the scripted state, which outlives a test, and points three hooks at it. The hooks in use
// are copied first so that the others stay as they were.
void ScriptedInput() {
    HeldKeys.clear();
    Paused = DialogOpen = false;
    MapViewHooks hooks = MapViewHooksInUse();
    hooks.isKeyDown = [](ScrollKey key) { return HeldKeys.count(key) != 0; };
    hooks.isGamePaused = [] { return Paused; };
    hooks.isModelessDialogOpen = [] { return DialogOpen; };
    SetMapViewHooks(hooks);
    AppActive = 1;
}

TEST_F(TerrainTest, LimitsNeverGoBelowZero) {
    struct Case {
        uint32_t width, height;
        int32_t maxX, maxY;
    };
    // The limits are width * 32 - 640 and height * 32 - 376, held at 0 or above: 64 tiles give
    // 2048 - 640 = 1408 and 2048 - 376 = 1672, and 12 rows give 384 - 376 = 8.
    constexpr Case kCases[] = {
        {64, 64, 1408, 1672}, {20, 12, 0, 8}, {19, 11, 0, 0}, {8, 8, 0, 0}, {256, 4, 7552, 0}};
    for (const Case& c : kCases) {
        ASSERT_TRUE(SetMapSize(c.width, c.height));
        ViewTileX = ViewTileY = 0;
        SetMapViewLimits();
        EXPECT_EQ(MaxViewX, c.maxX) << c.width << "x" << c.height;
        EXPECT_EQ(MaxViewY, c.maxY) << c.width << "x" << c.height;
        SetViewPosition(100000, 100000);
        EXPECT_EQ(ViewX, c.maxX);
        EXPECT_EQ(ViewY, c.maxY);
        SetViewPosition(-100, -3);
        EXPECT_EQ(ViewX, 0);
        EXPECT_EQ(ViewY, 0);
    }
}

TEST_F(TerrainTest, PositionsRoundDownToMultiplesOfEight) {
    MakeMap(VariedMapPicture(64, 64, 3));
    // 101 becomes 96, which is tile 3, and 77 becomes 72, which lies in tile 2.
    SetViewPosition(101, 77);
    EXPECT_EQ(ViewX, 96);
    EXPECT_EQ(ViewY, 72);
    EXPECT_EQ(ViewTileX, 3);
    EXPECT_EQ(ViewTileY, 2);
}

TEST_F(TerrainTest, ViewMatchesTheModelAtEveryKindOfPosition) {
    // Corners, the last row below the map, a first ring byte near the ring's
    // end (rows split there), and a narrow, low map.
    MakeMap(VariedMapPicture(48, 40, 7));
    // Built after MakeMap, because the limits it reads belong to the new map.
    const std::array<std::array<int32_t, 2>, 6> kPositions = {
        {{0, 0}, {MaxViewX, MaxViewY}, {0, MaxViewY}, {MaxViewX, 0}, {648, 440}, {344, 888}}};
    for (const auto& p : kPositions) {
        SetViewPosition(p[0], p[1]);
        CopyRingToView();
        EXPECT_EQ(ViewMismatches(), 0u) << p[0] << "," << p[1];
    }
    MakeMap(VariedMapPicture(12, 9, 1));
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(TerrainTest, ScreenHashIsFixed) {
    // The kit tileset's pictures are fixed, so the view of a fixed map is.
    MakeMap(VariedMapPicture(40, 40, 5), 96, 64);
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
    // The hash comes from a first drawing and not from a stored number, so the test shows that the
    // same map and position give the same bytes twice. It covers the map rows alone.
    const uint32_t hash = Crc32Buffer(screen.data(), uint32_t(kScreenWidth * kMapViewHeight));
    MakeMap(VariedMapPicture(40, 40, 5), 96, 64);
    CopyRingToView();
    EXPECT_EQ(Crc32Buffer(screen.data(), uint32_t(kScreenWidth * kMapViewHeight)), hash);
}

TEST_F(TerrainTest, BottomRowsBelowTheMapShowMegatileZero) {
    MakeMap(FilledPicture(30, 30, '.'));
    // The lowest position lets the view reach 400 - 376 = 24 pixel rows past the map's end.
    SetViewPosition(0, MaxViewY);
    CopyRingToView();
    // x = 9 is column 1 of the second 8-pixel block. The position is a multiple of 8, so y % 8 is
    // the row within the mini tile, and the expected bytes come from image 0.
    for (int32_t y = 376; y < 400; ++y)
        EXPECT_EQ(screen[size_t(y) * kScreenWidth + 9], MiniTileImages[size_t(y % 8) * 8 + 1]) << y;
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(TerrainTest, MirroredMiniTileReversesEachRow) {
    MakeMap(FilledPicture(20, 12, '.'));
    const TMEGATILE& mega = MegaTiles[MegaTileMap[0] & 0x7FFF];
    uint32_t mirrored = 0;
    // Finds the first reference with the mirror bit set. The search has no end check, so the tile
    // picked above must contain one.
    while (!(mega.refs[mirrored] & 1))
        ++mirrored;
    CopyRingToView();
    // Bit 0 of a reference is the mirror flag and the rest is the image number, at 64 bytes an
    // image.
    const size_t image = size_t(mega.refs[mirrored] >> 1) * 64;
    const int32_t x0 = int32_t(mirrored % 4) * 8, y0 = int32_t(mirrored / 4) * 8;
    // Samples row 2 of the block, where screen column 0 must show the image's byte 7.
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(screen[size_t(y0 + 2) * kScreenWidth + x0 + k], MiniTileImages[image + 2 * 8 + 7 - k]);
}

TEST_F(TerrainTest, CreepEdgeDrawsOnlyWithBit15AndAnEdgeByte) {
    MakeMap(FilledPicture(20, 12, '.'));
    const uint32_t i = MapTileIndex(2, 2), j = MapTileIndex(4, 2);
    CreepEdgeMap[i] = 5;
    MegaTileMap[i] |= 0x8000;
    CreepEdgeMap[j] = 0; // bit 15 without an edge byte: plain tile
    MegaTileMap[j] |= 0x8000;
    CreepEdgeMap[MapTileIndex(6, 2)] = 7; // an edge byte without bit 15: plain tile
    // The tile tables were changed behind the ring's back, so it still holds the old pixels until
    // redrawn.
    RedrawRing();
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
    const std::vector<uint8_t> withEdge = screen;
    // Clears bit 15 and leaves the edge byte at 5. The picture has to change, which proves that
    // the edge was really drawn before and not missed by drawing and model alike.
    MegaTileMap[i] &= 0x7FFF;
    RedrawRing();
    CopyRingToView();
    EXPECT_NE(withEdge, screen);
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(TerrainTest, DirtyCellsCopyOnlyTheirRuns) {
    MakeMap(VariedMapPicture(64, 64, 9), 200, 160);
    std::fill(screen.begin(), screen.end(), 0xEE);
    // Cells 0 and 1 form one run and cell 3 another, with the clean cell 2 between them.
    DirtyCells[0] = DirtyCells[1] = DirtyCells[3] = 1;
    // The last cell of the view, covering pixels 624 to 639 across and 384 to 399 down.
    DirtyCells[24 * kDirtyColumns + 39] = 1;
    CopyDirtyMapCells();
    for (const auto& [cx, cy] : std::array<std::array<int32_t, 2>, 4>{{{0, 0}, {1, 0}, {3, 0}, {39, 24}}})
        EXPECT_EQ(screen[size_t(cy * 16 + 5) * kScreenWidth + cx * 16 + 3],
                  ModelPixel(cx * 16 + 3, cy * 16 + 5));
    EXPECT_EQ(screen[size_t(5) * kScreenWidth + 2 * 16 + 3], 0xEE);
    EXPECT_EQ(screen[size_t(400) * kScreenWidth], 0xEE); // the console rows are left alone
}

TEST_F(TerrainTest, KeysScrollWithTheRampAndKeepTheRingInStep) {
    MakeMap(VariedMapPicture(64, 64, 11));
    ScriptedInput();
    ScrollSpeeds = ScrollSpeedOptions{};
    HeldKeys = {ScrollKey::Right};
    // Speed 3: steps 8, 8, 16, 24, 24, 32 as the ramp rises, then 32.
    constexpr int32_t kExpected[] = {8, 16, 32, 56, 80, 112, 144};
    // The expected values are running totals of the steps: 32 + 24 = 56, and 80 + 32 = 112.
    for (int32_t x : kExpected) {
        UpdateViewScroll();
        EXPECT_EQ(ViewX, x);
    }
    // Changing keys without a pause keeps the ramp, so both axes move by the full 32 at once: 144
    // + 32 = 176.
    HeldKeys = {ScrollKey::PageDown}; // down-right
    UpdateViewScroll();
    EXPECT_EQ(ViewY, 32);
    EXPECT_EQ(ViewX, 176);
    HeldKeys.clear();
    // A frame with no key held sets the ramp back to 0, so the next scroll starts slowly again.
    UpdateViewScroll();
    EXPECT_EQ(ScrollRamp, 0u);
    EXPECT_EQ(ViewX, 176);
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
    // Back to the left edge: the ring redraws the columns it scrolls over.
    HeldKeys = {ScrollKey::Home};
    // More frames than the 176 pixels need, so the view must also stay at the corner once it is
    // there.
    for (int32_t frame = 0; frame < 20; ++frame)
        UpdateViewScroll();
    EXPECT_EQ(ViewX, 0);
    EXPECT_EQ(ViewY, 0);
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(TerrainTest, ScrollingStopsWhereItMayNot) {
    MakeMap(FilledPicture(20, 30, '.'));
    ScriptedInput();
    HeldKeys = {ScrollKey::Right};
    UpdateViewScroll();
    UpdateViewScroll();
    EXPECT_EQ(ViewX, 0); // a map 20 tiles wide does not scroll sideways
    // The return value tells whether the view moved.
    EXPECT_FALSE(ScrollViewBy(1, 0, 8));
    HeldKeys = {ScrollKey::Down};
    // Each condition is set alone while Down stays held, so each must stop the scroll by itself.
    Paused = true;
    UpdateViewScroll();
    EXPECT_EQ(ViewY, 0);
    Paused = false;
    DialogOpen = true;
    UpdateViewScroll();
    EXPECT_EQ(ViewY, 0);
    DialogOpen = false;
    AppActive = 0;
    UpdateViewScroll();
    EXPECT_EQ(ViewY, 0);
    AppActive = 1;
    // With nothing in the way the same key scrolls, so the zeros above came from the blocks and
    // not from a dead key.
    UpdateViewScroll();
    EXPECT_GT(ViewY, 0);
}

uint32_t GlideCallbacks = 0;

TEST_F(TerrainTest, GlideStepsInEightsAndCallsBackOnce) {
    MakeMap(VariedMapPicture(128, 128, 2));
    ScriptedInput();
    GlideCallbacks = 0;
    // The vertical target comes first. 203 is rounded down to 200.
    BeginViewGlide(203, 1000, [] { ++GlideCallbacks; });
    EXPECT_EQ(ViewGlide.targetX, 1000);
    EXPECT_EQ(ViewGlide.targetY, 200);
    int32_t lastX = ViewX, lastY = ViewY;
    // The loop runs on well after arrival, to show that the view rests on the target and the
    // callback is not repeated.
    for (int32_t frame = 0; frame < 100; ++frame) {
        UpdateViewScroll();
        EXPECT_EQ(ViewX % 8, 0);
        EXPECT_LE(ViewX, 1000);
        EXPECT_LE(ViewY, 200);
        EXPECT_GE(ViewX, lastX);
        EXPECT_GE(ViewY, lastY);
        lastX = ViewX;
        lastY = ViewY;
    }
    EXPECT_EQ(ViewX, 1000);
    EXPECT_EQ(ViewY, 200);
    EXPECT_EQ(GlideCallbacks, 1u);
    SetViewPosition(0, 0); // ignored while the glide lasts
    EXPECT_EQ(ViewX, 1000);
    EndViewGlide();
    SetViewPosition(0, 0);
    EXPECT_EQ(ViewX, 0);
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
}

TEST_F(TerrainTest, GlideTargetsPastTheLimitsAreHeldToThem) {
    MakeMap(FilledPicture(30, 20, '.'));
    ScriptedInput();
    GlideCallbacks = 0;
    // The targets lie above the top edge and past the right one. The glide ends at 0 and at 30 *
    // 32 - 640 = 320, and still calls back once.
    BeginViewGlide(-64, 100000, [] { ++GlideCallbacks; });
    for (int32_t frame = 0; frame < 50; ++frame)
        UpdateViewScroll();
    EXPECT_EQ(ViewX, MaxViewX);
    EXPECT_EQ(ViewY, 0);
    EXPECT_EQ(GlideCallbacks, 1u);
}

TEST_F(TerrainTest, DisplayedTilesFollowOnlyWhatTheLocalPlayerSees) {
    MakeMap(FilledPicture(60, 40, '.'));
    LocalVisionMask = 0x1;
    ReplayPlayback = false;
    // A set bit hides the tile from that player; clearing it below makes the tile visible.
    for (uint32_t i = 0; i < 60 * 40; ++i)
        TileFlags[i] |= 0x1; // hidden from player 0
    // The first two tiles lie outside the view at the map's corner and differ in visibility alone.
    // The third is visible and on screen.
    const uint32_t seen = MapTileIndex(50, 30), unseen = MapTileIndex(51, 30), inView = MapTileIndex(3, 3);
    TileFlags[seen] &= ~0x1u;
    TileFlags[inView] &= ~0x1u;
    // Changes the real tiles only, so the displayed megatiles are now out of date.
    for (uint32_t i : {seen, unseen, inView})
        MapTiles[i] = tools::KitTile(tools::kKitGroupCreep, 2);
    MinimapTerrainChanged = false;
    SyncDisplayedTiles();
    EXPECT_EQ(MegaTileMap[seen], MegaTileOfTile(MapTiles[seen]));
    EXPECT_TRUE(TileFlags[seen] & kTileCreep);
    EXPECT_NE(MegaTileMap[unseen], MegaTileOfTile(MapTiles[unseen]));
    EXPECT_NE(MegaTileMap[inView], MegaTileOfTile(MapTiles[inView])); // the view is left to the drawn frame
    EXPECT_TRUE(MinimapTerrainChanged);
    RefreshViewTiles();
    // Bit 15 marks a creep edge and is masked off, to compare the megatile number alone.
    EXPECT_EQ(MegaTileMap[inView] & 0x7FFF, MegaTileOfTile(MapTiles[inView]));
    CopyRingToView();
    EXPECT_EQ(ViewMismatches(), 0u);
    // The mask is a global, so it is cleared for the tests that follow.
    LocalVisionMask = 0;
}

} // namespace
