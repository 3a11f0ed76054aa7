/*
 * Checks the tables derived from a tileset's colours: brightness levels from the palette, the
 * shadow remap from one light table row, and the colour cycle slots.
 */
#include "draw/TilesetColours.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TilesetColoursTest, LevelsOfThePalette) {
    std::vector<PALETTEENTRY> palette(256);
    palette[1] = {255, 255, 255, 0};
    palette[2] = {255, 0, 0, 0};
    palette[3] = {0, 255, 0, 0};
    palette[4] = {0, 0, 255, 0};
    PrepareTilesetColours(palette.data());
    EXPECT_EQ(LuminanceLevels[0], 0);
    EXPECT_EQ(LuminanceLevels[1], 8);
    EXPECT_EQ(LuminanceLevels[2], 2); // (19635 + 4096) >> 13
    EXPECT_EQ(LuminanceLevels[3], 5);
    EXPECT_EQ(LuminanceLevels[4], 1);
    EXPECT_EQ(ColourRemapTable[200], 200);
}

TEST(TilesetColoursTest, ShadowComesFromRowEighteenOfTheLightTable) {
    std::vector<uint8_t> light(kLightTableSize);
    // Each entry is its row plus its column, so shadow entry 3 must be 18 + 3 = 21. A table one
    // byte short is refused.
    for (size_t i = 0; i < light.size(); ++i)
        light[i] = uint8_t(i / 256 + i % 256);
    ASSERT_TRUE(SetShadowFromLightTable(light.data(), uint32_t(light.size())));
    EXPECT_EQ(ShadowRemapTable[0], 18);
    EXPECT_EQ(ShadowRemapTable[3], 21);
    EXPECT_FALSE(SetShadowFromLightTable(light.data(), kLightTableSize - 1));
}

TEST(TilesetColoursTest, CyclesFollowTheListUpToItsFirstZeroPeriod) {
    const TilesetCycle cycles[] = {
        {nullptr, 3, 1, 6, 0}, {nullptr, 2, 10, 12, 0}, {nullptr, 0, 0, 0, 0}, {nullptr, 5, 20, 22, 0}};
    // The third entry's period of 0 ends the list, so the valid-looking fourth is not taken over.
    // In the mask 0x1 only bit 0 is set: cycle 1 is filled in but stays disabled.
    SetupColourCycles(cycles, 4, 0x1);
    EXPECT_EQ(ColourCycles[0].enabled, 1);
    EXPECT_EQ(ColourCycles[0].countdown, 3);
    EXPECT_EQ(ColourCycles[1].enabled, 0);
    EXPECT_EQ(ColourCycles[1].first, 10);
    EXPECT_EQ(ColourCycles[2].period, 0);
    EXPECT_EQ(ColourCycles[3].period, 0);
    ClearColourCycles();
}

} // namespace
