/*
 * Checks the plain blits, rectangle clipping, pen lines and dithered cell fill by drawing into
 * small in-memory bitmaps and comparing single pixels or pixel counts. A test builds its canvases
 * and, for the calls that draw to the current target, points the global DrawTarget at one of them
 * first. The pen tests also set the global colour and pen position, which LineTo continues from.
 * DrawTarget is cleared after the test because the canvas it points to is a local of the test
 * body.
 */
#include "shell/appexi.h"
#include "shell/gds/blit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The bitmap points into the pixels vector, so pixels must stay declared first, to be initialised
// first, and must not be resized. A move keeps the buffer and the pointer valid; a copy would
// still point at the source's buffer.
struct Canvas {
    std::vector<uint8_t> pixels;
    _GDSBITMAP bitmap;
    Canvas(uint16_t w, uint16_t h, uint8_t fill) : pixels(size_t(w) * h, fill), bitmap{w, h, pixels.data()} {}
    uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * bitmap.width + x]; }
};

// Up to 15 columns and 15 rows the values are distinct and non-zero, so a shifted pixel shows up:
// (3, 2) holds 1 + 3 + 32 = 36.
Canvas Numbered(uint16_t w, uint16_t h) {
    Canvas c(w, h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            c.pixels[size_t(y) * w + x] = uint8_t(1 + x + 16 * y);
    return c;
}

class BlitTest : public ::testing::Test {
  protected:
    void TearDown() override { DrawTarget = nullptr; }
};

TEST_F(BlitTest, OpaqueBlitClipsAtTheLeftEdge) {
    const Canvas source = Numbered(10, 10);
    Canvas target(20, 20, 0);
    DrawTarget = &target.bitmap;
    BlitOpaque({0, 0, 9, 9}, source.bitmap, -3, 0);
    // Starting at x = -3 cuts source columns 0 to 2, so columns 3 to 9 land on 0 to 6 and column 7
    // stays untouched.
    for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(target.At(x, 0), source.At(x + 3, 0)) << x;
    EXPECT_EQ(target.At(7, 0), 0);
}

TEST_F(BlitTest, ClipFailsForRectanglesThatMissTheTarget) {
    struct Case {
        BlitSourceClip s;
        BlitDestClip d;
        uint32_t nothing;
    };
    const Case cases[] = {
        {{0, 0, 9, 9, 10, 10}, {-10, 0, 0, 0, 20, 20}, 1}, // entirely left of the target
        {{0, 0, 9, 9, 10, 10}, {20, 0, 0, 0, 20, 20}, 1},  // at the right edge
        {{10, 0, 12, 9, 10, 10}, {0, 0, 0, 0, 20, 20}, 1}, // outside the source
        {{-5, -5, 4, 4, 10, 10}, {0, 0, 0, 0, 20, 20}, 0},
    };
    for (const Case& c : cases) {
        BlitSourceClip s = c.s;
        BlitDestClip d = c.d;
        EXPECT_EQ(ClipBlitRect(s, d), c.nothing);
    }
    BlitSourceClip s{-5, -5, 4, 4, 10, 10};
    BlitDestClip d{0, 0, 0, 0, 20, 20};
    ASSERT_EQ(ClipBlitRect(s, d), 0u);
    // Source columns -5 to -1 do not exist; dropping them moves the destination from 0 to 5 and
    // leaves columns 0 to 4.
    EXPECT_EQ(d.x, 5);
    EXPECT_EQ(s.width, 5);
    // Bottom-right overhang is cut to the target.
    BlitSourceClip s2{0, 0, 9, 9, 10, 10};
    BlitDestClip d2{15, 18, 0, 0, 20, 20};
    ASSERT_EQ(ClipBlitRect(s2, d2), 0u);
    // From (15, 18) a 20 x 20 target has 5 columns and 2 rows left.
    EXPECT_EQ(s2.width, 5);
    EXPECT_EQ(s2.height, 2);
}

TEST_F(BlitTest, TransparentBlitKeepsTheTargetUnderColourZero) {
    Canvas source = Numbered(4, 4);
    // Index 5 in a 4-wide picture is (1, 1).
    source.pixels[5] = 0;
    Canvas target(4, 4, 99);
    DrawTarget = &target.bitmap;
    BlitBitmapTransparent(source.bitmap, 0, 0);
    EXPECT_EQ(target.At(1, 1), 99);
    EXPECT_EQ(target.At(2, 1), source.At(2, 1));
}

TEST_F(BlitTest, PenLinesDrawBothEndsAndOnePixelForAPoint) {
    Canvas target(20, 20, 0);
    DrawTarget = &target.bitmap;
    DrawColour = 7;
    PenX = 5;
    PenY = 5;
    LineTo(5, 5);
    EXPECT_EQ(std::count(target.pixels.begin(), target.pixels.end(), 7), 1);
    LineTo(5, 1); // leftwards: 1..5
    LineTo(9, 1); // down: 5..9
    // The row and the column have five pixels each and share the corner (1, 5), which gives 9.
    // LineTo takes y before x.
    EXPECT_EQ(std::count(target.pixels.begin(), target.pixels.end(), 7), 9);
    EXPECT_EQ(target.At(1, 9), 7);
    // Lines that leave the target are cut, not written past it.
    DrawHLine(15, 19, 100);
    DrawVLine(19, 15, 100);
    EXPECT_EQ(target.At(19, 19), 7);
}

TEST_F(BlitTest, ADiagonalPenLineIsFatal) {
    // In this style the statement runs in a re-executed child process, so the parent's pen and
    // DrawTarget stay as they were.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Canvas target(20, 20, 0);
    EXPECT_DEATH(
        {
            ResetFatalStateForTesting();
            DrawTarget = &target.bitmap;
            PenX = 5;
            PenY = 5;
            LineTo(9, 9);
        },
        "draw:1");
}

TEST_F(BlitTest, DitheredCellWritesACheckerboardOf512Pixels) {
    Canvas target(64, 64, 3);
    FillCellDithered(8, 4, &target.bitmap, 9);
    // 512 set pixels on a checkerboard stand for 1024 covered positions. Row comes before column
    // in the call, and the checked pixels are set where x + y is even.
    EXPECT_EQ(std::count(target.pixels.begin(), target.pixels.end(), 9), 512);
    EXPECT_EQ(target.At(4, 8), 9);
    EXPECT_EQ(target.At(5, 8), 3);
    EXPECT_EQ(target.At(5, 9), 9);
    // A cell reaching past the bitmap writes only what lies inside.
    Canvas small(16, 16, 3);
    FillCellDithered(0, 0, &small.bitmap, 9);
    // Half of the 16 x 16 bitmap, 256 / 2.
    EXPECT_EQ(std::count(small.pixels.begin(), small.pixels.end(), 9), 128);
}

} // namespace
