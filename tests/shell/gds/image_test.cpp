/*
 * Exercises the path from marking dirty cells to pixels on the display. MarkScreenDirty sets flags
 * in the global DirtyCells grid, DrawScreenLayers runs the callbacks of the ScreenLayers records
 * into ScreenBitmap, and the dirty cells are then copied to the display, limited by the blit masks
 * where these exist. The tests read the result at three places: the cell grid, the screen bitmap
 * and the presented pixels. All of this state is global, so a test sets the cells, layers and
 * flags it depends on before it starts a pass.
 */
#include "kavel/graphics/KDraw.h"
#include "shell/gds/image.h"
#include "tests/shell/gds/GdsReference.h"
#include "tests/shell/gds/GdsTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Lists the set cells in ascending order, so a test can compare the whole grid with a short
// literal. A cell's index is row * 40 + column.
std::vector<int32_t> DirtyList() {
    std::vector<int32_t> cells;
    for (int32_t i = 0; i < kDirtyCellCount; ++i)
        if (DirtyCells[i])
            cells.push_back(i);
    return cells;
}

TEST(DirtyCellsTest, MarkingClampsAtTheScreenEdges) {
    struct Case {
        int32_t left, top, right, bottom;
        std::vector<int32_t> cells;
    };
    // Cells are 16 pixels square and the right and bottom edges are inclusive here: 15..16 touches
    // columns 0 and 1, and 16..31 in both directions is column 1 of row 1, 1 * 40 + 1 = 41. The
    // corner case starts in column 630 / 16 = 39 and row 470 / 16 = 29, and the part beyond the
    // screen is dropped.
    const Case cases[] = {
        {-20, -20, 5, 5, {0}},  {630, 470, 700, 500, {29 * 40 + 39}},
        {700, 0, 800, 10, {}},  {16, 16, 31, 31, {41}},
        {15, 0, 16, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        std::memset(DirtyCells, 0, sizeof(DirtyCells));
        MarkScreenDirty(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(DirtyList(), c.cells) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

TEST(DirtyCellsTest, AnyCellDirtyReadsRightAndBottomAsExclusive) {
    std::memset(DirtyCells, 0, sizeof(DirtyCells));
    DirtyCells[1] = 1; // x 16..31, row 0
    // With an exclusive right edge of 16 the last column looked at is 15, which is still cell 0.
    // An edge of 17 takes in pixel 16 and so reaches cell 1. MarkScreenDirty, in contrast, takes
    // inclusive edges.
    EXPECT_EQ(AnyCellDirty(0, 0, 16, 16), 0u);
    EXPECT_EQ(AnyCellDirty(0, 0, 17, 16), 1u);
    EXPECT_EQ(AnyCellDirty(700, 0, 800, 10), 0u);
    std::memset(DirtyCells, 0, sizeof(DirtyCells));
}

struct LayerLog {
    int32_t calls = 0;
    uint8_t flagsSeen = 0;
    LayerView view{};
};
LayerLog gLog[kScreenLayerCount];

// Serves every logged layer: the user value is the layer's own index, put there by Layer(). The
// flags are sampled during the call because the pass changes them before it returns, and the view
// is copied so that it can be checked afterwards.
void LogLayer(int32_t, int32_t, uint32_t user, const LayerView* view) {
    gLog[user].calls++;
    gLog[user].flagsSeen = ScreenLayers[user].flags;
    gLog[user].view = *view;
    EXPECT_EQ(DrawTarget, &ScreenBitmap);
}

class LayersTest : public gdstest::HeadlessScreenTest {
  protected:
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        // The log is global, so counts from an earlier test would add up without this reset.
        for (LayerLog& l : gLog)
            l = {};
    }
    void Layer(uint32_t index, uint8_t flags, int16_t left, int16_t top, int16_t width, int16_t height) {
        ScreenLayers[index] = {1, flags, left, top, width, height, index, LogLayer};
    }
};

TEST_F(LayersTest, FlagsDecideWhichLayersAreDrawnAndWhichFlagsStay) {
    Layer(5, kLayerDrawOnce, 100, 100, 50, 50);
    Layer(4, 0, 300, 300, 20, 20);
    Layer(3, kLayerDrawAlways, 0, 0, 10, 10);
    Layer(6, 0, 0, 200, 64, 64);
    // The point lies in the cell covering x 0..15 and y 208..223. Layer 6 spans rows 200..263 and
    // overlaps it, while layers 3, 4 and 5 do not.
    MarkScreenDirty(10, 210, 10, 210); // under layer 6 only
    for (int pass = 0; pass < 2; ++pass) {
        DrawScreenLayers();
        // Without blit masks the refresh clears the cells it presented.
        std::memset(DirtyCells, 0, sizeof(DirtyCells));
    }
    EXPECT_EQ(gLog[5].calls, 1); // 0x02 without dirty cells: once
    EXPECT_EQ(gLog[4].calls, 0); // no flags, no dirty cells: never
    EXPECT_EQ(gLog[3].calls, 2); // 0x20: every pass, and the flag stays
    EXPECT_EQ(ScreenLayers[3].flags, kLayerDrawAlways);
    EXPECT_EQ(gLog[6].calls, 1);
    // The dirty-under flag is there while the callback runs and gone after the pass, so a callback
    // can test it but code after the pass cannot.
    EXPECT_EQ(gLog[6].flagsSeen & kLayerDirtyUnder, kLayerDirtyUnder);
    EXPECT_EQ(ScreenLayers[6].flags, 0);
    EXPECT_EQ(gLog[6].view.left, 0);
    // The view is the screen's rectangle in the layer's own coordinates: the layer's top is 200,
    // so the screen runs from 0 - 200 = -200 to 479 - 200 = 279.
    EXPECT_EQ(gLog[6].view.top, -200);
    EXPECT_EQ(gLog[6].view.bottom, 279);
    EXPECT_EQ(gLog[6].view.screenWidth, 640);
    EXPECT_EQ(DrawTarget, nullptr);
}

TEST_F(LayersTest, FadedOutScreenIsBlackAndNoLayerRuns) {
    // The nonzero fill makes the final count of zeros prove that the pass itself blackened both
    // the bitmap and the display.
    std::memset(screen.data(), 9, screen.size());
    Layer(2, kLayerDrawAlways, 0, 0, 640, 480);
    PaletteFadedOut = 1;
    DrawScreenLayers();
    EXPECT_EQ(gLog[2].calls, 0);
    const std::vector<uint8_t> shown = Presented();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), 640 * 480);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 640 * 480);
}

// Layer 0 draws a box of colour 200 over the screen; the cursor must not
// stay in the screen bitmap after the pass.
void DrawCursorBox(int32_t, int32_t, uint32_t, const LayerView*) {
    const _SCREENLAYER& l = ScreenLayers[kLayerCursor];
    for (int32_t y = l.top; y < l.top + l.height; ++y)
        std::memset(ScreenBitmap.bits + y * 640 + l.left, 200, size_t(l.width));
}

TEST_F(LayersTest, CursorIsDrawnLastAndItsBackgroundPutBack) {
    // The values stay in 0..6, so a leftover cursor pixel of 200 would show. A row of 640 pixels
    // shifts the pattern by 3, so a background put back one row off would show too.
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = uint8_t(i % 7);
    const std::vector<uint8_t> before = screen;
    ScreenLayers[kLayerCursor] = {1, 0, 300, 200, 32, 32, 0, DrawCursorBox};
    InvalidateCursorLayer();
    EXPECT_EQ(ScreenLayers[kLayerCursor].flags, kLayerDrawOnceAll);
    EXPECT_EQ(AnyCellDirty(300, 200, 332, 232), 1u);
    DrawScreenLayers();
    EXPECT_EQ(screen, before);
    EXPECT_EQ(CursorBackground.saved, 1u);
}

TEST_F(LayersTest, ACursorLargerThanItsBackgroundBufferIsRefused) {
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = uint8_t(i % 7);
    // 49 x 48 = 2352 pixels, more than the 2304 the buffer holds.
    ScreenLayers[kLayerCursor] = {1, kLayerDrawOnceAll, 100, 100, 49, 48, 0, nullptr};
    SaveCursorBackground(&ScreenBitmap, 0, 0);
    EXPECT_EQ(CursorBackground.saved, 0u);
    // 48 x 48 fits exactly.
    ScreenLayers[kLayerCursor].width = 48;
    SaveCursorBackground(&ScreenBitmap, 0, 0);
    EXPECT_EQ(CursorBackground.saved, 1u);
}

TEST_F(LayersTest, BlitMasksLetOnlyTheUncoveredDirtyPartReachTheDisplay) {
    std::memset(screen.data(), 5, screen.size());
    // A panel over the bottom 80 rows, with a hole of 0 at its left 32 columns.
    std::vector<uint8_t> panel(640 * 80, 1);
    for (int32_t y = 0; y < 80; ++y)
        std::memset(panel.data() + y * 640, 0, 32);
    _GDSBITMAP panelBitmap{640, 80, panel.data()};
    // The display starts at 0 and the screen bitmap holds 5, so each presented pixel tells whether
    // it was copied.
    KDrawClearSurface(0);
    _BLTMASK* mask = AddBltMask(&panelBitmap, 0, 400);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(ScreenBltMask, nullptr);
    // The first mask is taken at the screen origin: its hole is at the top.
    MarkScreenDirty(0, 0, 639, 479);
    DrawScreenLayers();
    const std::vector<uint8_t> shown = Presented();
    EXPECT_EQ(shown[100], 0);           // covered by the panel's opaque part
    EXPECT_EQ(shown[10], 5);            // the hole
    EXPECT_EQ(shown[79 * 640 + 31], 5); // the hole's last pixel
    EXPECT_EQ(shown[79 * 640 + 32], 0);
    // With a mask in place the pass clears the cells itself, unlike the pass without masks, where
    // the test has to do it.
    EXPECT_EQ(DirtyList().size(), 0u);
    // Removing a node that is not listed only rebuilds.
    _BLTMASK stranger{};
    RemoveBltMask(&stranger);
    EXPECT_NE(ScreenBltMask, nullptr);
    RemoveBltMask(mask);
    EXPECT_EQ(ScreenBltMask, nullptr);
    EXPECT_EQ(PresentMask, nullptr);
}

int gDialogRepaints = 0;
void CountRepaint() {
    ++gDialogRepaints;
}

TEST_F(LayersTest, PresentScreenRepaintsEverythingOnceAfterAPaintRequest) {
    gDialogRepaints = 0;
    SetRepaintDialogsHook(CountRepaint);
    std::memset(DirtyCells, 0, sizeof(DirtyCells));
    // Without a pending paint request the call succeeds and marks nothing. With one it marks every
    // cell, calls the dialog hook and drops the request, so the next call does not repeat the
    // work.
    EXPECT_EQ(PresentScreen(), 1u);
    EXPECT_EQ(DirtyList().size(), 0u);
    ScreenRepaintPending = 1;
    EXPECT_EQ(PresentScreen(), 1u);
    EXPECT_EQ(DirtyList().size(), size_t(kDirtyCellCount));
    EXPECT_EQ(gDialogRepaints, 1);
    EXPECT_EQ(ScreenRepaintPending, 0u);
    EXPECT_EQ(PresentScreen(), 1u);
    EXPECT_EQ(gDialogRepaints, 1);
    AppActive = 0;
    EXPECT_EQ(PresentScreen(), 0u);
    // Active again, so that the minimized window alone accounts for the next refusal.
    AppActive = 1;
    host::MinimizeWindow(KDrawGetFrameWindow(nullptr), true);
    EXPECT_EQ(PresentScreen(), 0u);
}

TEST_F(LayersTest, CopyRectToSurfaceShowsOnlyThatRectangle) {
    KDrawClearSurface(0);
    // The values run from 1 to 250 and never reach 0, so a 0 on the display means that the pixel
    // was not copied.
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = uint8_t(1 + i % 250);
    ASSERT_EQ(CopyRectToSurface(16, 32, 48, 40), 1u);
    const std::vector<uint8_t> shown = Presented();
    for (int32_t y = 0; y < 480; y += 7)
        for (int32_t x = 0; x < 640; x += 3) {
            // The right and bottom edges are exclusive: columns 16..47 and rows 32..39 are shown.
            // The sampled column 48 must therefore stay 0.
            const bool inside = x >= 16 && x < 48 && y >= 32 && y < 40;
            ASSERT_EQ(shown[size_t(y) * 640 + x], inside ? screen[size_t(y) * 640 + x] : 0) << x << "," << y;
        }
}

} // namespace
