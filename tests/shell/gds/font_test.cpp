#include "host/HostLocale.h"
#include "kavel/core/KMem.h"
#include "shell/gds/font.h"
#include "tools/FntWriter.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

uint8_t* Block(const std::vector<uint8_t>& bytes) {
    uint8_t* block = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(bytes.size()), 0));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Glyphs of codes 33..126: a 7 x 8 box one row below the pen, its first
// column in colour index 0 and the rest in index 1; advance 8.
std::vector<uint8_t> TestFontFile(uint8_t maxWidth = 8, uint32_t yOffset = 1) {
    tools::FntFontSource font;
    font.first = 33;
    font.last = 126;
    font.maxWidth = maxWidth;
    font.height = 10;
    for (uint32_t code = 33; code <= 126; ++code) {
        tools::FntGlyphSource g;
        g.width = 7;
        g.height = 8;
        g.yOffset = yOffset;
        g.pixels.assign(56, 2);
        for (uint32_t y = 0; y < 8; ++y)
            g.pixels[y * 7] = 1;
        font.glyphs.push_back(g);
    }
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::WriteFnt(font, out, error)) << error;
    return out;
}

// A font made by hand: one glyph '!' of a 5 x 1 box with the codes given.
std::vector<uint8_t> RawFont(const std::vector<uint8_t>& codes, uint8_t width = 5, uint8_t height = 1) {
    std::vector<uint8_t> file(16 + codes.size());
    const uint8_t header[16] = {0, 0, 0, 0, '!', '!', 5, 4, 12, 0, 0, 0, width, height, 0, 0};
    std::copy(std::begin(header), std::end(header), file.begin());
    std::copy(codes.begin(), codes.end(), file.begin() + 16);
    return file;
}

class FontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<uint8_t> colours(192);
        for (uint32_t i = 0; i < 192; ++i)
            colours[i] = uint8_t(i + 1); // set k, entry n: 8k + n + 1
        SetTextColours(colours.data(), uint32_t(colours.size()));
        const std::vector<uint8_t> file = TestFontFile();
        font = FontFromFile(Block(file), uint32_t(file.size()));
        ASSERT_NE(font, nullptr);
        pixels.assign(size_t(kWidth) * kHeight, 0);
        target = {kWidth, kHeight, pixels.data()};
        DrawTarget = &target;
        FontSelect(font);
        WordWrap = 1;
    }
    void TearDown() override {
        FontSelect(nullptr);
        FontFree(font);
        DrawTarget = nullptr;
        host::SetAnsiCodePage(0);
    }
    uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * kWidth + x]; }
    // The leftmost column holding a pixel in row y.
    int32_t FirstInk(int32_t y) const {
        for (int32_t x = 0; x < kWidth; ++x)
            if (At(x, y))
                return x;
        return -1;
    }
    static constexpr uint16_t kWidth = 200;
    static constexpr uint16_t kHeight = 60;
    _FONT* font = nullptr;
    std::vector<uint8_t> pixels;
    _GDSBITMAP target{};
};

TEST_F(FontTest, TabGoesToTheNextStopFromTheClipsLeftEdge) {
    TabWidth = 16;
    TextClip = {10, 0, 199, 59};
    EXPECT_EQ(FontDrawText("A\tB", 10, 0), nullptr);
    // A at 10..16 (advance 8 to 18); the next stop from 10 is 26.
    EXPECT_EQ(At(10, 1), 1);
    EXPECT_EQ(At(25, 1), 0);
    EXPECT_EQ(At(26, 1), 1);
    EXPECT_EQ(At(27, 1), 2);
}

TEST_F(FontTest, PageBreakEndsTheBlockAndReturnsTheRest) {
    const char* text = "AB\x0c"
                       "CD";
    EXPECT_EQ(FontDrawText(text, 0, 0), text + 3);
    EXPECT_EQ(FontDrawText(text + 3, 0, 20), nullptr);
}

TEST_F(FontTest, ColourCodesSelectSetsAndByteOneGoesBack) {
    // 3 selects set 1; 1 goes back to set 0.
    FontDrawText("\x03"
                 "A\x01"
                 "B",
                 0, 0);
    EXPECT_EQ(At(0, 1), 9);  // set 1, entry 0
    EXPECT_EQ(At(1, 1), 10); // set 1, entry 1
    EXPECT_EQ(At(8, 1), 1);  // set 0 again
    // While set 3 (disabled) is current, colour codes are ignored.
    std::fill(pixels.begin(), pixels.end(), 0);
    FontSetColours(5); // set 3
    FontDrawText("\x03"
                 "A",
                 0, 20);
    EXPECT_EQ(At(0, 21), 25);
}

TEST_F(FontTest, CentreOneLineFlagCentresOneLineAndLeavesTwoLinesLeft) {
    TextClip = {0, 0, 99, 59};
    TextFormat = 0x19;
    FontDrawText("AB", 0, 0);
    // Width 16: pen = 0 + 99 / 2 - 8 = 41.
    EXPECT_EQ(FirstInk(1), 41);
    EXPECT_EQ(TextFormat, 0x19);
    std::fill(pixels.begin(), pixels.end(), 0);
    FontDrawText("AB\nC", 0, 0);
    EXPECT_EQ(FirstInk(1), 0);
    EXPECT_EQ(FirstInk(14), 0);
}

TEST_F(FontTest, RightAlignmentAndTheAlignRestCode) {
    TextClip = {0, 0, 99, 59};
    TextFormat = kTextRight | kTextNoVertical;
    FontDrawText("AB", 0, 0);
    // pen = clip left + clip right - (from + width) = 99 - 16.
    EXPECT_EQ(FirstInk(1), 83);
    std::fill(pixels.begin(), pixels.end(), 0);
    TextFormat = kTextLeft | kTextNoVertical;
    FontDrawText("A\x12"
                 "B",
                 0, 0);
    EXPECT_EQ(FirstInk(1), 0);
    // The rest ("B", 8 wide) moves right by clip right - its end: 99 - 16.
    EXPECT_EQ(At(8 + 83, 1), 1);
}

TEST_F(FontTest, TheCaretTakesNoWidthAndIsDrawnOverTheText) {
    CaretChar = '|';
    // "A", the caret mark (colour set 2) and the caret, then "B" right after "A".
    FontDrawText("A\x04|B", 0, 0);
    EXPECT_EQ(At(8, 1), 17); // "B" in set 2 at the caret's place, the caret drawn over it
    EXPECT_EQ(FontTextWidth("A\x04|B"), 24);
    CaretChar = 0;
}

TEST_F(FontTest, MeasuringTakesTheWiderLineAndFitCountsBytes) {
    EXPECT_EQ(FontTextWidth("AB\nCDE"), 24);
    EXPECT_EQ(FontCharWidth(' '), 4);
    EXPECT_EQ(FontCharWidth(0x7F), 0); // outside the font
    EXPECT_EQ(FontFitText("ABCDE", 20), 2);
    EXPECT_EQ(FontFitText("AB\nCDE", 16), 5);
}

TEST_F(FontTest, TextBelowTheClipIsNotDrawnAndReturnedWhole) {
    TextClip = {0, 0, 199, 30};
    const char* text = "AB";
    EXPECT_EQ(FontDrawText(text, 0, 25), text);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), kWidth * kHeight);
}

TEST_F(FontTest, WordsWrapToTheClipAndCharacterModeBreaksInsideWords) {
    TextClip = {0, 0, 39, 59};
    // Three glyphs, a space (4) and three more do not fit 40 pixels.
    EXPECT_EQ(FontDrawText("AAA BBB", 0, 0), nullptr);
    EXPECT_EQ(FirstInk(1), 0);
    EXPECT_EQ(FirstInk(14), 0); // the second word on the next line
    std::fill(pixels.begin(), pixels.end(), 0);
    WordWrap = 0;
    FontDrawText("AAAAAAA", 0, 0);
    EXPECT_NE(At(32, 1), 0);    // five glyphs fit the first line
    EXPECT_EQ(FirstInk(14), 0); // the rest on the next
}

TEST_F(FontTest, GlyphCodesWriteColourZeroOrSkipWithoutWriting) {
    // (skip 0, index 0) writes colour [0]; (skip 3, index 0) passes 3; then index 1.
    const std::vector<uint8_t> file = RawFont({0x00, 0x18, 0x01});
    _FONT* raw = FontFromFile(Block(file), uint32_t(file.size()));
    ASSERT_NE(raw, nullptr);
    FontSelect(raw);
    FontDrawText("!", 0, 0);
    EXPECT_EQ(At(0, 0), 1);
    EXPECT_EQ(At(1, 0), 0);
    EXPECT_EQ(At(3, 0), 0);
    EXPECT_EQ(At(4, 0), 2);
    FontSelect(font);
    FontFree(raw);
}

TEST_F(FontTest, DamagedFontsAreRefusedAtLoad) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> offsetPastEnd = RawFont({0x00});
    offsetPastEnd[8] = 200;
    std::vector<uint8_t> tablePastEnd = RawFont({0x00});
    tablePastEnd[5] = '~';
    std::vector<uint8_t> noHeight = RawFont({0x00});
    noHeight[7] = 0;
    const Case cases[] = {
        {"glyph offset past the end", offsetPastEnd},
        {"glyph table past the end", tablePastEnd},
        {"line height 0", noHeight},
        {"skip past the box, then a pixel", RawFont({0x31})},
        {"codes end before the box is full", RawFont({0x00, 0x00})},
        {"shorter than a header", {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(FontFromFile(Block(c.file), uint32_t(c.file.size()), &why), nullptr) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    // A skip that ends the box exactly is fine.
    const std::vector<uint8_t> ok = RawFont({0x00, 0x20});
    _FONT* f = FontFromFile(Block(ok), uint32_t(ok.size()));
    EXPECT_NE(f, nullptr);
    FontFree(f);
}

TEST_F(FontTest, GlyphsAreClippedToTheClipAndTheTarget) {
    // Glyphs 30 rows below the pen, drawn near the bottom of a 20-row target
    // that lies inside guard bytes.
    const std::vector<uint8_t> file = TestFontFile(8, 30);
    _FONT* low = FontFromFile(Block(file), uint32_t(file.size()));
    ASSERT_NE(low, nullptr);
    std::vector<uint8_t> block(40 * 20 + 2 * 400, 0xEE);
    _GDSBITMAP small{40, 20, block.data() + 400};
    std::fill(small.bits, small.bits + 800, 0);
    DrawTarget = &small;
    FontSelect(low);
    FontDrawText("AAAA", 0, 5);
    // Vertical centring of a tall block in a short clip moves it above row 0.
    FontSelect(font);
    TextClip = {0, 0, 39, 12};
    TextFormat = 0x20;
    FontDrawText("A\nA\nA\nA\nA\nA", 0, 0);
    for (size_t i = 0; i < 400; ++i) {
        ASSERT_EQ(block[i], 0xEE) << i;
        ASSERT_EQ(block[block.size() - 1 - i], 0xEE) << i;
    }
    DrawTarget = &target;
    FontSelect(nullptr);
    FontFree(low);
}

TEST_F(FontTest, TabWidthStaysWithinItsByte) {
    const std::vector<uint8_t> file = TestFontFile(200);
    _FONT* wide = FontFromFile(Block(file), uint32_t(file.size()));
    ASSERT_NE(wide, nullptr);
    FontSelect(wide);
    EXPECT_EQ(TabWidth, 255);
    FontSelect(font);
    EXPECT_EQ(TabWidth, 16);
    FontFree(wide);
}

TEST_F(FontTest, KoreanLeadByteBeforeTheEndDoesNotSwallowIt) {
    host::SetAnsiCodePage(949);
    FontSelect(font);
    EXPECT_EQ(DbcsCharWidth, 6);
    EXPECT_EQ(FontCharWidth(0xB0), 6);
    // Exactly sized, so that reading past the terminator is caught.
    const std::vector<char> text = {'A', char(0xB0), 0};
    EXPECT_EQ(FontDrawText(text.data(), 0, 0), nullptr);
    EXPECT_EQ(At(0, 1), 1);
    // A whole character takes its width and draws nothing without a renderer.
    const std::vector<char> pair = {char(0xB0), char(0xA1), 'A', 0};
    std::fill(pixels.begin(), pixels.end(), 0);
    EXPECT_EQ(FontDrawText(pair.data(), 0, 0), nullptr);
    EXPECT_EQ(FirstInk(1), 12);
    // Fitting never ends between the two bytes of a character.
    EXPECT_EQ(FontFitText(pair.data(), 7), 0);
    EXPECT_EQ(FontFitText(pair.data(), 12), 2);
}

} // namespace

namespace {

// A text repainted in two bands, each with the whole box as layout and the
// band as pixel clip, comes out as a text drawn in one go; a band alone
// writes nothing outside itself.
TEST_F(FontTest, ATextRepaintedInBandsIsWholeAndEachBandStaysInItself) {
    TextClip = {0, 0, 99, 19};
    FontDrawText("AB", 2, 2);
    const std::vector<uint8_t> whole = pixels;
    std::fill(pixels.begin(), pixels.end(), 0);
    for (const TextRect band : {TextRect{0, 0, 99, 5}, TextRect{0, 6, 99, 19}}) {
        TextClip = {0, 0, 99, 19};
        TextPixelClip = band;
        FontDrawText("AB", 2, 2);
        TextPixelClip = {0, 0, 0x7FFF, 0x7FFF};
        if (band.top == 0) {
            for (int32_t y = 6; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(At(x, y), 0) << "outside the first band: " << x << "," << y;
            EXPECT_NE(FirstInk(4), -1) << "the band's part of the text";
        }
    }
    EXPECT_EQ(pixels, whole);
}

} // namespace
