/*
 * Checks rectangle filling, bitmap fonts and text output by comparing whole pixel buffers. Drawing
 * needs a target geometry first and, for text, a selected font; both are global state that the
 * fixtures reset around a test. MakeTestFont builds artificial glyph pictures, and ModelText draws
 * the same text slowly, pixel by pixel, into a copy of the buffer. The real call then draws into a
 * second copy, and the two must be equal byte for byte, padding included.
 */
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/graphics/KBmpFormats.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KGdi.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <vector>

// The target takes the display's geometry: an attached display of the
// initial 640 x 480 x 8 mode.
class KGdiTest : public ::testing::Test {
  protected:
    // The old drawing state is dropped before the display is attached, so no target or font from
    // an earlier test survives. The tests index one byte per pixel, hence the check for 8 bits.
    void SetUp() override {
        KGdiDestroy();
        KDrawSetObjects(0, KDRAW_HOST_DISPLAY, 0, 0, 0, 0, 0, 0);
        uint32_t bits = 0;
        KDrawGetScreenSize(&width, &height, &bits);
        ASSERT_EQ(bits, 8u);
    }
    void TearDown() override {
        KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
        KGdiDestroy();
    }
    int32_t width = 0, height = 0;
};

// No target has been set yet, so the call hands its colour argument back and the 7s stay
// untouched.
TEST_F(KGdiTest, WithoutATargetNothingIsDrawn) {
    std::vector<uint8_t> buffer(16, 7);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 0, 0, 4, 4, 0x1000003), 0x1000003u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 7));
}

TEST_F(KGdiTest, FillIsClippedToTheTarget) {
    const int32_t pitch = width + 8; // a row wider than the picture
    std::vector<uint8_t> buffer(size_t(pitch) * height, 0);
    ASSERT_EQ(KGdiSetTargetSurface(pitch), 1u);
    // Clipping leaves columns 0 to width - 1 of the last two rows. The 8 padding bytes at the end
    // of each row must stay 0, and the low byte of the colour, 0xAB, is what gets written.
    EXPECT_EQ(KGdiRectangle(buffer.data(), -5, height - 2, width + 50, height + 50, 0x10000AB), 1u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < pitch; ++x) {
            const bool inside = y >= height - 2 && x < width;
            ASSERT_EQ(buffer[size_t(y) * pitch + x], inside ? 0xAB : 0) << x << "," << y;
        }
    // Empty and inverted rectangles draw nothing.
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 10, 10, 10, 20, 0x1000001), 1u);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 30, 30, 20, 20, 0x1000001), 1u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
}

TEST_F(KGdiTest, BadArgumentsGiveErrorEightySeven) {
    // The error is cleared before each call, so an 87 left by the previous one cannot satisfy the
    // next check.
    KErrSetLastError(0);
    EXPECT_EQ(KGdiSetTargetSurface(0), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiSetTargetSurface(-4), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiRectangle(nullptr, 0, 0, 1, 1, 0x1000000), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// ---- Fonts and text ----

namespace {

// A glyph picture of `columns` cells per row made by our own rule: cell c
// inks the pixels where (x * 3 + y * 5 + c) % 7 < 3, so every character
// differs and each has ink and background.
struct TestFont {
    int32_t cellWidth, cellHeight, columns, rows;
    // One byte per pixel, rows from the top without padding: 0x00 is ink and 0xFF is background.
    std::vector<uint8_t> picture;
    // Pen advances and heights, indexed by character code. They are independent of the cell size,
    // so an advance may be narrower than the glyph's cell.
    KGDICHARSIZE widths[256];
    int32_t Width() const { return cellWidth * columns; }
    int32_t Height() const { return cellHeight * rows; }
};

// With varied set, advances run from 1 to cellWidth: for 5-pixel cells 'b' (98) gets 1 + 98 % 5 =
// 4. Odd codes are one pixel less high than even ones, so a text's height depends on its
// characters.
TestFont MakeTestFont(int32_t cellWidth, int32_t cellHeight, int32_t columns, int32_t rows, bool varied) {
    TestFont font{cellWidth, cellHeight, columns, rows, {}, {}};
    font.picture.assign(size_t(font.Width()) * font.Height(), 0xFF);
    // Cells are numbered row by row. With 12 columns of 5 x 7 cells, 'A' (65) lies in column 5 of
    // row 5, so its top left pixel is at x = 25, y = 35.
    for (int32_t c = 0; c < columns * rows; ++c)
        for (int32_t y = 0; y < cellHeight; ++y)
            for (int32_t x = 0; x < cellWidth; ++x)
                if ((x * 3 + y * 5 + c) % 7 < 3)
                    font.picture[size_t((c / columns) * cellHeight + y) * font.Width() +
                                 (c % columns) * cellWidth + x] = 0x00;
    for (int32_t c = 0; c < 256; ++c)
        font.widths[c] = KGDICHARSIZE{varied ? 1 + c % cellWidth : cellWidth, cellHeight - c % 2};
    return font;
}

// What one pixel becomes under a mode.
uint8_t ApplyMode(uint32_t mode, uint8_t destination, uint8_t colourIndex) {
    constexpr uint8_t kFixed[4] = {0, 0, 0x00, 0xFF};
    if (mode == 0)
        return destination;
    return mode == 1 ? colourIndex : kFixed[mode];
}

// The text as a person would draw it pixel by pixel: clip to the rectangle
// and the target, cells found by division, characters past the picture
// skipped, then the rectangle's background around the text.
void ModelText(std::vector<uint8_t>& buffer, int32_t pitch, int32_t width, int32_t height,
               const TestFont& font, int32_t x, int32_t y, RECT r, uint8_t colourIndex, uint32_t f,
               uint32_t b, const std::string& text) {
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    // The outer max keeps the right edge from falling left of the rectangle's own left edge. A
    // right edge of 0x7FFFFFFF simply becomes the target width.
    const int32_t right = std::max(r.left, std::min(r.right, width));
    const int32_t bottom = std::max(r.top, std::min(r.bottom, height));
    // A start position left of or above the clipped rectangle is moved to its edge, not cut off: x
    // = -4 with a left edge of -10 starts at 0, and the whole glyph is still drawn.
    const int32_t penY = std::max(top, std::min(y, height));
    const int32_t startX = std::max(left, std::min(x, width));
    int32_t pen = startX;
    for (const char ch : text) {
        // Plain char may be signed, so without this cast a character such as 0xE9 would give a
        // negative cell and width index.
        const uint8_t c = uint8_t(ch);
        const int32_t column = c % font.columns, row = c / font.columns;
        if (row < font.rows)
            for (int32_t gy = 0; gy < font.cellHeight; ++gy)
                for (int32_t gx = 0; gx < font.cellWidth; ++gx) {
                    const int32_t px = pen + gx, py = penY + gy;
                    // Only the right and bottom need a check: the pen starts at or after the left
                    // edge and the fonts drawn by this model have no negative advance.
                    if (px >= right || py >= bottom)
                        continue;
                    const bool ink = font.picture[size_t(row * font.cellHeight + gy) * font.Width() +
                                                  column * font.cellWidth + gx] == 0;
                    uint8_t& d = buffer[size_t(py) * pitch + px];
                    d = ApplyMode(ink ? f : b, d, colourIndex);
                }
        // Characters without a glyph advance too. An advance smaller than the cell lets the next
        // glyph overlap the tail of this one, so the drawing order matters.
        pen += font.widths[c].width;
    }
    // The text band ends at the final pen position, at most width - 1. Pixels of the last glyph
    // beyond its advance therefore count as outside and get the background below, as does column
    // 95 of a 96-pixel target when the text runs past it.
    pen = std::min(pen, width - 1);
    if (b == 0)
        return;
    // This loop uses the unclipped rectangle, so for a background mode other than 0 the caller
    // must pass one that lies inside the target.
    for (int32_t py = r.top; py < r.bottom; ++py)
        for (int32_t px = r.left; px < r.right; ++px) {
            const bool inBand = py >= penY && py < penY + font.cellHeight && px >= startX && px < pen;
            if (!inBand)
                buffer[size_t(py) * pitch + px] = ApplyMode(b, buffer[size_t(py) * pitch + px], colourIndex);
        }
}

} // namespace

class KGdiTextTest : public KGdiTest {
  protected:
    // The base setup runs first because it destroys the drawing state, which would discard the
    // dimensions set here.
    void SetUp() override {
        KGdiTest::SetUp();
        ASSERT_EQ(KGdiSetTargetDimensions(kWidth, kHeight, 8, kPitch), 1u);
        buffer.resize(size_t(kPitch) * kHeight);
        // Neighbouring bytes differ, starting 3, 10, 17, and 7 is odd, so all 256 values occur
        // before the pattern repeats. A pixel written where it should be left alone, or shifted,
        // shows up in the comparison.
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uint8_t(i * 7 + 3);
    }
    // Makes the font and selects it for the following text calls. It uses EXPECT because the
    // ASSERT macros need a function that returns void.
    HKGDIFONT Select(const TestFont& font) {
        HKGDIFONT handle = nullptr;
        EXPECT_EQ(KGdiCreateFont(font.picture.data(), font.Width(), font.Height(), 8, font.cellWidth,
                                 font.cellHeight, font.widths, &handle),
                  1u);
        EXPECT_EQ(KGdiSelectObject(handle), 1u);
        return handle;
    }
    // The pitch is 4 bytes wider than the picture, so mixing up the two would skew the rows.
    static constexpr int32_t kWidth = 96, kHeight = 40, kPitch = 100;
    std::vector<uint8_t> buffer;
};

TEST_F(KGdiTextTest, TextMatchesThePixelModelInEveryModePair) {
    // 12 columns: a grid that is not a power of two wide. The second font
    // has a grey pixel in a cell the text does not use, so its glyphs go
    // through the raster operations rather than the pick by ink.
    TestFont font = MakeTestFont(5, 7, 12, 22, true);
    for (const bool grey : {false, true}) {
        // This is the first pixel of the picture's bottom line, which belongs to cell 21 * 12 =
        // 252. One value other than 0x00 and 0xFF is enough to clear binaryGlyphs.
        if (grey)
            font.picture[size_t(font.Width()) * (font.Height() - 1)] = 0x80;
        HKGDIFONT handle = Select(font);
        EXPECT_EQ(handle->binaryGlyphs, !grey);
        // Tab, newline and code 1 are drawn as ordinary cells, not interpreted. The last two
        // characters are above 127 and test unsigned indexing.
        const std::string text = std::string("Ab\t\n\x01z") + char(0xE9) + char(0xFF);
        struct Case {
            int32_t x, y;
            RECT r;
        };
        const Case kCases[] = {
            {3, 2, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}}, // whole target
            {10, 5, {8, 4, 40, 9}},                 // cut inside the last glyph and below
            {-4, -3, {-10, -10, 30, 30}},           // pen raised to the target's corner
            {80, 30, {0, 0, 200, 200}},             // runs past the target's right edge
        };
        for (const Case& c : kCases)
            for (uint32_t f = 0; f < 4; ++f)
                for (uint32_t b = 0; b < 4; ++b) {
                    // Equal modes take another path and have their own test. Only the second case
                    // lies inside the target, so it runs all 12 unequal pairs while the other
                    // three run 3 each, 21 draws per font.
                    if (f == b || (b != 0 && (c.r.right > kWidth || c.r.left < 0)))
                        continue; // background parts need a rectangle inside the target
                    // Both copies start from the same pattern, and the member buffer itself stays
                    // unchanged for the next combination.
                    std::vector<uint8_t> expected = buffer;
                    ModelText(expected, kPitch, kWidth, kHeight, font, c.x, c.y, c.r, 0x42, f, b, text);
                    std::vector<uint8_t> actual = buffer;
                    EXPECT_EQ(
                        KGdiExtTextOut(actual.data(), c.x, c.y, &c.r, 0x1000042, f, b, text.c_str(), -1), 1u);
                    EXPECT_EQ(actual, expected)
                        << "f " << f << " b " << b << " at " << c.x << "," << c.y << " grey " << grey;
                }
        KGdiDeleteObject(handle);
    }
}

TEST_F(KGdiTextTest, BackgroundModesFillTheRectangleAroundTheText) {
    const TestFont font = MakeTestFont(6, 8, 16, 16, false);
    Select(font);
    // Six characters of width 6 from (9, 11) cover columns 9 to 44 and rows 11 to 18. The rest of
    // this rectangle must receive the background, and the pixels outside it must stay.
    const RECT r{4, 3, 70, 30};
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t b = 1; b < 4; ++b) {
            if (f == b)
                continue;
            std::vector<uint8_t> expected = buffer;
            ModelText(expected, kPitch, kWidth, kHeight, font, 9, 11, r, 0x17, f, b, "Kavel!");
            std::vector<uint8_t> actual = buffer;
            EXPECT_EQ(KGdiExtTextOut(actual.data(), 9, 11, &r, 0x1000017, f, b, "Kavel!", -1), 1u);
            EXPECT_EQ(actual, expected) << "f " << f << " b " << b;
        }
}

TEST_F(KGdiTextTest, CharactersBeyondThePictureAreSkipped) {
    // Four rows of 16 cells: characters 64 and up have no glyph.
    TestFont font = MakeTestFont(4, 4, 16, 4, false);
    Select(font);
    const std::vector<uint8_t> before = buffer;
    const char text[] = {char(200), char(255), char(64), 0};
    const RECT r{0, 0, kWidth, kHeight};
    // A text made only of missing glyphs still succeeds; it just draws nothing.
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 0x1000001, 1, 0, text, -1), 1u);
    EXPECT_EQ(buffer, before);
    // The pen still advances over them.
    const char mixed[] = {char(200), 'A' - 64 + 1, 0};
    std::vector<uint8_t> expected = buffer;
    ModelText(expected, kPitch, kWidth, kHeight, font, 0, 0, r, 1, 1, 0, mixed);
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 0x1000001, 1, 0, mixed, -1), 1u);
    EXPECT_EQ(buffer, expected);
    // Guards against the model and the drawing agreeing only because neither drew anything.
    EXPECT_NE(buffer, before);
}

TEST_F(KGdiTextTest, TextOutPicksTheModeFromTheColour) {
    const TestFont font = MakeTestFont(5, 6, 16, 16, true);
    Select(font);
    struct Case {
        uint32_t colour, foreground;
        uint8_t index;
    };
    // The colour alone decides the mode: index 0xFF gives mode 3, a plain 0 gives mode 2, and
    // index 0x33 gives mode 1 with that index as the pixel value.
    constexpr Case kCases[] = {{0x10000FF, 3, 0xFF}, {0, 2, 0}, {0x1000033, 1, 0x33}};
    for (const Case& c : kCases) {
        std::vector<uint8_t> expected = buffer;
        ModelText(expected, kPitch, kWidth, kHeight, font, 2, 3, RECT{0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, c.index,
                  c.foreground, 0, "Text");
        std::vector<uint8_t> actual = buffer;
        EXPECT_EQ(KGdiTextOut(actual.data(), 2, 3, c.colour, "Text", 4), 1u);
        EXPECT_EQ(actual, expected) << std::hex << c.colour;
    }
}

TEST_F(KGdiTextTest, EqualModesFillTheClippedRectangle) {
    const TestFont font = MakeTestFont(5, 6, 16, 16, true);
    Select(font);
    const RECT r{-5, 2, 10, 500};
    // With equal modes no glyph shapes appear: columns 0 to 9 of rows 2 to 39 are all set to 0,
    // the value of mode 2, and the colour index 9 is not used.
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 0x1000009, 2, 2, "x", -1), 10u);
    for (int32_t y = 2; y < kHeight; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(buffer[size_t(y) * kPitch + x], 0) << x << "," << y;
    const std::vector<uint8_t> before = buffer;
    // Equal modes of 0 succeed without touching a pixel, whereas mode 4 in the last call is out of
    // range and gives 0.
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 0x1000009, 0, 0, "x", -1), 1u);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 0x1000009, 4, 1, "x", -1), 0u);
}

TEST_F(KGdiTextTest, FontGridMaskAndShift) {
    struct Case {
        int32_t pictureWidth, cellWidth;
        uint32_t mask, shift;
    };
    // The mask is the column count rounded up to a power of two, minus 1, and the shift is that
    // power. 256 / 16 = 16 columns give 15 and 4; 60 / 5 = 12 also round up to 16; 24 / 8 = 3
    // round up to 4, giving 3 and 2.
    constexpr Case kCases[] = {
        {256, 16, 15, 4}, {256, 32, 7, 3}, {60, 5, 15, 4}, {16, 16, 0, 0}, {24, 8, 3, 2}};
    const std::vector<uint8_t> pixels(256 * 16, 0xFF);
    KGDICHARSIZE widths[256] = {};
    for (const Case& c : kCases) {
        HKGDIFONT font = nullptr;
        ASSERT_EQ(KGdiCreateFont(pixels.data(), c.pictureWidth, 16, 8, c.cellWidth, 16, widths, &font), 1u);
        EXPECT_EQ(font->columnMask, c.mask) << c.pictureWidth << "/" << c.cellWidth;
        EXPECT_EQ(font->columnShift, c.shift) << c.pictureWidth << "/" << c.cellWidth;
        EXPECT_EQ(KGdiDeleteObject(font), 1u);
    }
}

TEST_F(KGdiTextTest, ObjectsAndExtents) {
    const TestFont font = MakeTestFont(5, 6, 16, 16, true);
    // Starts at nonzero values so that the zeros for an empty text must really have been written.
    SIZE size{9, 9};
    EXPECT_EQ(KGdiGetTextExtent("a", -1, &size), 0u); // no font selected
    HKGDIFONT handle = Select(font);
    EXPECT_EQ(KGdiGetTextExtent("", -1, &size), 1u);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    // Widths add up while the height is the largest one: 'a' is 3 x 5 and 'b' is 4 x 6, so the
    // extent is 7 x 6.
    EXPECT_EQ(KGdiGetTextExtent("ab", 2, &size), 1u);
    EXPECT_EQ(size.cx, font.widths['a'].width + font.widths['b'].width);
    EXPECT_EQ(size.cy, std::max(font.widths['a'].height, font.widths['b'].height));
    // An object whose tag is damaged is refused and left alone.
    handle->tag = 1;
    EXPECT_EQ(KGdiDeleteObject(handle), 0u);
    EXPECT_EQ(KGdiSelectObject(handle), 0u);
    handle->tag = KGDI_TAG;
    // Deleting the selected font also deselects it, so the text call after this fails instead of
    // using a freed font.
    EXPECT_EQ(KGdiDeleteObject(handle), 1u);
    EXPECT_EQ(KGdiGetSelectedFont(), nullptr);
    const RECT r{0, 0, 10, 10};
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, &r, 1, 1, 0, "a", 1), 0u);
    // Bad arguments.
    HKGDIFONT out = handle;
    KErrSetLastError(0);
    EXPECT_EQ(KGdiCreateFont(font.picture.data(), 0, 16, 8, 5, 6, font.widths, &out), 0u);
    // A failed creation sets the output handle to null, so the caller is not left with the old
    // value.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiExtTextOut(buffer.data(), 0, 0, nullptr, 1, 1, 0, "a", 1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiImportFont(0, &out), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiLoadFont("x.pcx", 8, 8, 0, nullptr, &out), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KGdiTest, ColourPatternsFollowTheTargetDepth) {
    std::vector<uint8_t> buffer(64, 0x11);
    ASSERT_EQ(KGdiSetTargetDimensions(8, 8, 8, 8), 1u);
    // An RGB value on an 8-bit target gives pattern 0.
    EXPECT_EQ(KGdiRectangle(buffer.data(), 0, 0, 2, 1, 0x00FFFFFF), 1u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 0x11);
    // On a 16-bit target an RGB value becomes 5-5-5 and x counts pixels.
    ASSERT_EQ(KGdiSetTargetDimensions(4, 8, 16, 8), 1u);
    EXPECT_EQ(KGdiRectangle(buffer.data(), 0, 1, 2, 2, 0x0000F8F8), 1u); // red 0xF8, green 0xF8
    // Red takes the low five bits and green the next five: 31 + 31 * 32 = 0x03FF, stored low byte
    // first as FF 03. Two pixels fill 4 of the row's 8 bytes, and the others keep 0x11.
    const std::vector<uint8_t> row(buffer.begin() + 8, buffer.begin() + 16);
    EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0x03, 0xFF, 0x03, 0x11, 0x11, 0x11, 0x11}));
}

TEST_F(KGdiTest, ScalableFontImportsIntoAGlyphGrid) {
    const host::FontHandle face = host::CreateFont(-13, 400, false, "DejaVu Sans");
    ASSERT_NE(face, 0u);
    HKGDIFONT font = nullptr;
    ASSERT_EQ(KGdiImportFont(face, &font), 1u);
    EXPECT_EQ(font->cellWidth % 4, 0);
    // An imported font has a 16 x 16 grid, one cell for each character code.
    EXPECT_EQ(font->pictureWidth, font->cellWidth * 16);
    EXPECT_EQ(font->pictureRows, font->cellHeight * 16);
    EXPECT_GT(font->widths['W'].width, font->widths['i'].width);
    // Counts the ink pixels, those equal to 0, in one character's cell. The code's upper four bits
    // give the grid row and the lower four the column.
    auto inked = [&](uint8_t c) {
        int32_t count = 0;
        for (int32_t y = 0; y < font->cellHeight; ++y)
            for (int32_t x = 0; x < font->cellWidth; ++x)
                count += font->glyphs[size_t((c / 16) * font->cellHeight + y) * font->pictureWidth +
                                      (c % 16) * font->cellWidth + x] == 0;
        return count;
    };
    EXPECT_GT(inked('W'), 10);
    EXPECT_EQ(inked(' '), 0);
    // Its first column and row stay free: glyphs are drawn one pixel in.
    for (int32_t y = 0; y < font->pictureRows; y += font->cellHeight)
        for (int32_t x = 0; x < font->pictureWidth; ++x)
            ASSERT_EQ(font->glyphs[size_t(y) * font->pictureWidth + x], 0xFF);
    EXPECT_EQ(KGdiDeleteObject(font), 1u);
    // The import does not take over the face: it still exists after the imported font is deleted,
    // and the caller has to delete it.
    EXPECT_TRUE(host::DeleteFont(face));
}

TEST_F(KGdiTest, FontPictureFilesLoadWithSquareDefaultWidths) {
    testsupport::TestHome home;
    // Makes the relative names below resolve inside the temporary home.
    KFileSetBasePath(home.Path().c_str());
    const TestFont font = MakeTestFont(6, 6, 16, 16, false);
    std::vector<PALETTEENTRY> palette(256);
    // A grey ramp in which entry i has brightness i, so ink 0x00 is black and background 0xFF is
    // white in the file.
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = PALETTEENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    std::vector<uint8_t> file;
    kbmp::WriteBmp(file, palette.data(), font.picture.data(), uint32_t(font.Width()),
                   uint32_t(font.Height()));
    home.Write("font.bmp", std::string(file.begin(), file.end()));
    HKGDIFONT loaded = nullptr;
    // Without a width table, the default size 5 becomes both width and height of each character.
    // It differs from the cell size 6, so the checks can tell the two apart.
    ASSERT_EQ(KGdiLoadFont("font.bmp", 6, 6, 5, nullptr, &loaded), 1u);
    EXPECT_EQ(loaded->pictureWidth, 96);
    EXPECT_EQ(loaded->pictureRows, 96);
    EXPECT_EQ(loaded->widths['x'].width, 5);
    EXPECT_EQ(loaded->widths['x'].height, 5);
    EXPECT_TRUE(std::equal(font.picture.begin(), font.picture.end(), loaded->glyphs));
    EXPECT_EQ(KGdiLoadFont("missing.bmp", 6, 6, 5, nullptr, &loaded), 0u);
    EXPECT_EQ(loaded, nullptr);
    KGdiDestroy();
}

// A negative character width would move the pen back before the target's
// first column: such fonts are refused when made or loaded.
TEST_F(KGdiTest, NegativeCharacterWidthsAreRefused) {
    TestFont font = MakeTestFont(6, 6, 16, 16, false);
    // One negative entry among the 256 is enough to refuse the whole font. A negative height is
    // refused in the same way further down.
    font.widths['b'].width = -7;
    HKGDIFONT out = nullptr;
    KErrSetLastError(0);
    EXPECT_EQ(KGdiCreateFont(font.picture.data(), font.Width(), font.Height(), 8, 6, 6, font.widths, &out),
              0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KErrGetLastError(), 87u);
    font.widths['b'] = {3, -1};
    EXPECT_EQ(KGdiCreateFont(font.picture.data(), font.Width(), font.Height(), 8, 6, 6, font.widths, &out),
              0u);
    KErrSetLastError(0);
    EXPECT_EQ(KGdiLoadFont("font.bmp", 6, 6, -3, nullptr, &out), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// Even a width table changed after the font was made cannot move the pen
// before column 0: nothing lands in the bytes before the target.
TEST_F(KGdiTest, ThePenIsClippedAtColumnZero) {
    const TestFont font = MakeTestFont(6, 6, 16, 16, false);
    HKGDIFONT handle = nullptr;
    ASSERT_EQ(KGdiCreateFont(font.picture.data(), font.Width(), font.Height(), 8, 6, 6, font.widths, &handle),
              1u);
    ASSERT_EQ(KGdiSelectObject(handle), 1u);
    // Changed through the handle, because KGdiCreateFont would refuse this width. The pen goes
    // from 2 to -28 after 'a', so 'b' and 'c' would lie wholly before column 0.
    handle->widths['a'].width = -30;
    constexpr int32_t kWidth = 16, kHeight = 8, kGuard = 64;
    ASSERT_EQ(KGdiSetTargetDimensions(kWidth, kHeight, 8, kWidth), 1u);
    // The 64 guard bytes in front of the target are more than the 28 that the pen can go back, so
    // a stray write lands in memory the test owns and can inspect.
    std::vector<uint8_t> memory(kGuard + kWidth * kHeight, 0x55);
    uint8_t* target = memory.data() + kGuard;
    // The left edge of -40 lies beyond the pen's lowest position, so the rectangle itself does not
    // exclude the negative columns.
    const RECT everywhere{-40, -40, kWidth, kHeight};
    EXPECT_EQ(
        KGdiExtTextOut(target, 2, 0, &everywhere, 0x1000009, KGDI_MODE_COLOUR, KGDI_MODE_LEAVE, "abc", 3),
        1u);
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + kGuard, [](uint8_t b) { return b == 0x55; }));
    // The 'a' at column 2 must still appear, otherwise drawing nothing at all would pass.
    EXPECT_TRUE(std::any_of(target, target + kWidth * kHeight, [](uint8_t b) { return b == 9; }));
    KGdiDestroy();
}
