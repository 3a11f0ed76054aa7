/*
 * Checks the palette blend tables and the blits and text colours that look colours up in them. The
 * fixture builds the tables from a seeded random palette and points DrawTarget at a 16 x 4 picture
 * filled with 9, so an untouched pixel reads 9 and a blended one can be predicted as a table entry
 * involving 9. The tables are compared with the slow palette scan in GdsReference.h; the drawing
 * tests then take their expected values from the tables themselves. Tables, key colours and levels
 * are globals, so the tables are freed after use and a key test sets its own key first.
 */
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "tests/shell/gds/GdsReference.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::vector<PALETTEENTRY> RandomPalette(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<PALETTEENTRY> palette(256);
    for (PALETTEENTRY& e : palette)
        e = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
    return palette;
}

class EffectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        palette = RandomPalette(11);
        EffectsInit(nullptr, palette.data());
        dest.assign(16 * 4, 9);
        // The target points into dest, so dest must keep its size until TearDown.
        target = {16, 4, dest.data()};
        DrawTarget = &target;
    }
    void TearDown() override {
        EffectsFree();
        DrawTarget = nullptr;
    }
    std::vector<PALETTEENTRY> palette;
    std::vector<uint8_t> dest;
    _GDSBITMAP target{};
};

TEST_F(EffectsTest, LevelTableMapsPercentagesToEightLevels) {
    // The pairs sit on both sides of the level steps and agree with percent * 7 / 100 rounded
    // down: 14 gives 0.98, hence 0, and 15 gives 1.05, hence 1.
    const std::pair<int, int> cases[] = {{0, 0},  {14, 0}, {15, 1}, {28, 1}, {29, 2}, {57, 3},
                                         {58, 4}, {85, 5}, {86, 6}, {99, 6}, {100, 7}};
    for (const auto& [percent, level] : cases)
        EXPECT_EQ(LevelTable[percent], level) << percent;
}

TEST_F(EffectsTest, TablesMatchTheRuleAndKeepTheirIdentities) {
    for (uint32_t k = 0; k < kBlendTableCount; ++k) {
        const uint8_t* table = BlendTables[k];
        ASSERT_NE(table, nullptr);
        for (uint32_t j = 0; j < 256; ++j) {
            // Colour 0 mixed with j gives j from either side, and a colour mixed with itself stays
            // itself.
            ASSERT_EQ(table[j], j);
            ASSERT_EQ(table[j * 256], j);
            ASSERT_EQ(table[j * 256 + j], j);
        }
        // The reference scans the whole palette for a mix, so a sample of nine rows, 0, 29 and so
        // on up to 232, keeps the test quick.
        constexpr int32_t kRowStep = 29;
        const std::vector<uint8_t> reference =
            gdsref::BlendTableByScan(palette.data(), int32_t(k + 1), kRowStep);
        for (uint32_t i = 0; i < 256; i += kRowStep)
            EXPECT_TRUE(
                std::equal(reference.begin() + i * 256, reference.begin() + i * 256 + 256, table + i * 256))
                << "table " << k << " row " << i;
    }
}

TEST_F(EffectsTest, OfTwoEqualNeighboursOnlyTheFirstIsChosen) {
    std::vector<PALETTEENTRY> p = RandomPalette(3);
    p[41] = p[40];
    EffectsSetPalette(p.data(), nullptr);
    for (uint32_t k = 0; k < kBlendTableCount; ++k) {
        for (uint32_t i = 1; i < 256; ++i) {
            for (uint32_t j = 1; j < 256; ++j) {
                // Row 41 is left out because a mix that finds no near colour falls back to the
                // row's own colour, which there is 41 itself.
                if (i != j && i != 41) {
                    ASSERT_NE(BlendTables[k][i * 256 + j], 41) << k << " " << i << " " << j;
                }
            }
        }
    }
}

TEST_F(EffectsTest, TheSamePaletteTwiceBuildsNothing) {
    // Flipping the bits plants a value that a rebuild would overwrite, so its survival shows that
    // the second call did no work. One changed bit in entry 0 is then enough to force the rebuild.
    BlendTables[0][5 * 256 + 6] ^= 0xFF;
    const uint8_t marked = BlendTables[0][5 * 256 + 6];
    EffectsSetPalette(palette.data(), nullptr);
    EXPECT_EQ(BlendTables[0][5 * 256 + 6], marked);
    std::vector<PALETTEENTRY> other = palette;
    other[0].peRed ^= 1;
    EffectsSetPalette(other.data(), nullptr);
    EXPECT_NE(BlendTables[0][5 * 256 + 6], marked);
}

TEST_F(EffectsTest, BlendLevelTenDrawsNothingAndAHundredCopiesWithColourZeroTransparent) {
    const std::vector<uint8_t> source = {0, 7, 7, 0, 7, 7, 7, 7};
    const RECT s{0, 0, 8, 1}, d{0, 0, 8, 1};
    // 10 percent is level 0, which leaves all 16 * 4 = 64 pixels at 9.
    uint8_t percent = 10;
    BlitEffect(8, s, d, source.data(), kEffectBlend, &percent);
    EXPECT_EQ(std::count(dest.begin(), dest.end(), 9), 64);
    percent = 100;
    BlitEffect(8, s, d, source.data(), kEffectBlend, &percent);
    const std::vector<uint8_t> row(dest.begin(), dest.begin() + 8);
    // The rectangles exclude their right edge, so eight pixels are written or skipped; the two
    // source zeros leave 9.
    EXPECT_EQ(row, (std::vector<uint8_t>{9, 7, 7, 9, 7, 7, 7, 7}));
    // Level 3 (50 percent) through table 2, destination first.
    percent = 50;
    BlitEffect(8, s, {0, 1, 8, 2}, source.data(), kEffectBlend, &percent);
    EXPECT_EQ(dest[16 + 1], BlendTables[2][7 * 256 + 9]);
    EXPECT_EQ(dest[16 + 0], 9);
}

TEST_F(EffectsTest, BlitWithEffectPicksTheModeFromTheControlFlags) {
    std::vector<uint8_t> pixels = {0, 5, 6, 0};
    const _GDSBITMAP bitmap{4, 1, pixels.data()};
    BlitWithEffect({2, 0, 15, 3}, bitmap, 0, 0, kCtrlFlagTransparent);
    // The rectangle starts at column 2, so dest[2] faces source pixel 0, which is transparent, and
    // dest[3] faces the 5. Without flags, below, the 0 is copied.
    EXPECT_EQ(dest[2], 9);
    EXPECT_EQ(dest[3], 5);
    BlitWithEffect({0, 1, 15, 3}, bitmap, 0, 0, 0);
    EXPECT_EQ(dest[16], 0);
    // Key blend with the second key colour: only colour 6 is mixed.
    KeyColourAlt = 6;
    KeyLevelAlt = 1;
    BlitWithEffect({0, 2, 15, 3}, bitmap, 0, 0, kCtrlFlagKeyBlend | kCtrlFlagKeyBlendAlt);
    EXPECT_EQ(dest[32 + 1], 5);
    // Level 1 reads table 0 at row 9, the destination, and column 6, the key colour.
    EXPECT_EQ(dest[32 + 2], BlendTables[0][9 * 256 + 6]);
    EXPECT_EQ(dest[32 + 0], 9);
    // A negative source x moves the destination right.
    BlitWithEffect({0, 3, 15, 3}, bitmap, -2, 0, 0);
    // Row 3 starts at 48; moved right by 2, source pixel 1 lands on column 3.
    EXPECT_EQ(dest[48 + 3], 5);
}

TEST_F(EffectsTest, AnOldKeyColourIsCopiedAgainAfterTheKeyMoves) {
    const std::vector<uint8_t> source = {5, 6};
    KeyColour = 5;
    KeyLevel = 1;
    BlitEffect(2, {0, 0, 2, 1}, {0, 0, 2, 1}, source.data(), kEffectKeyBlend, nullptr);
    KeyColour = 6;
    BlitEffect(2, {0, 0, 2, 1}, {0, 1, 2, 2}, source.data(), kEffectKeyBlend, nullptr);
    // Colour 5 was last built at level 1; it must be copied, not turn transparent.
    EXPECT_EQ(dest[16], 5);
    EXPECT_EQ(dest[17], BlendTables[0][9 * 256 + 6]);
    // Level 0 turns the key colour into colour 0.
    KeyLevel = 0;
    BlitEffect(2, {0, 0, 2, 1}, {0, 2, 2, 3}, source.data(), kEffectKeyBlend, nullptr);
    // The 0 is really written here; a transparent pixel would have left the 9.
    EXPECT_EQ(dest[33], 0);
    EXPECT_EQ(dest[32], 5);
}

TEST_F(EffectsTest, EffectBlitsAreCutToTheTarget) {
    std::vector<uint8_t> source(64 * 64, 3);
    BlitEffect(64, {0, 0, 64, 64}, {-8, -2, 56, 62}, source.data(), kEffectOpaque, nullptr);
    // The 64 x 64 source overhangs the 16 x 4 target on all four sides, so the whole target, 64
    // pixels, turns 3.
    EXPECT_EQ(std::count(dest.begin(), dest.end(), 3), 64);
}

TEST_F(EffectsTest, BlendedTextColoursRunFromTheSetTowardsSetTwo) {
    std::vector<uint8_t> colours(192);
    // With eight entries to a set, set k starts at 8k + 1: set 5 at 41 and set 2 at 17.
    for (uint32_t i = 0; i < 192; ++i)
        colours[i] = uint8_t(i + 1);
    SetTextColours(colours.data(), 192);
    DrawTarget = nullptr; // no drawing, only the colours
    FontDrawTextBlended(0, "x", 0, 0, 5);
    EXPECT_EQ(BlendedTextColours[0], 41);
    FontDrawTextBlended(100, "x", 0, 0, 5);
    EXPECT_EQ(BlendedTextColours[0], 17);
    FontDrawTextBlended(20, "x", 0, 0, 5);
    // 20 percent is level 1: row 41, column 17 of table 0, which weighs the two 7 to 1. At 50
    // percent, level 3, the row and column are swapped and table 2 weighs 17 against 41 as 5 to 3.
    EXPECT_EQ(BlendedTextColours[0], BlendTables[0][41 * 256 + 17]);
    FontDrawTextBlended(50, "x", 0, 0, 5);
    EXPECT_EQ(BlendedTextColours[0], BlendTables[2][17 * 256 + 41]);
}

// A plain TEST, because the fixture's SetUp would call EffectsInit without a record before this
// one could be used.
TEST(EffectsRecordTest, ARecordBuildsOnlyWhatItAsksFor) {
    EffectsRecord record{};
    record.flags = kEffectsBuildTransparent | kEffectsBuildKeyBlend;
    record.excludedCount = 1;
    record.excluded[0] = 77;
    record.levelCount = 1;
    record.percentages[0] = 60; // level 4: table 2 with weight 4
    const std::vector<PALETTEENTRY> palette = RandomPalette(5);
    EffectsInit(&record, palette.data());
    // Null also shows that no table is left over from an earlier test in the same process.
    EXPECT_EQ(BlendTables[0], nullptr);
    EXPECT_EQ(BlendTables[1], nullptr);
    ASSERT_NE(BlendTables[2], nullptr);
    ASSERT_NE(TransparentTable, nullptr);
    for (uint32_t i = 1; i < 256; ++i) {
        for (uint32_t j = 1; j < 256; ++j) {
            // An excluded colour must not come out of a mix of two others; row 77 is skipped
            // because its fallback is 77 itself.
            if (i != j && i != 77 && j != 77) {
                ASSERT_NE(BlendTables[2][i * 256 + j], 77);
            }
        }
    }
    EffectsFree();
}

} // namespace
