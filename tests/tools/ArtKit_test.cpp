// The art kit's palettes held to the measures a player's eye needs: player
// and minimap colours far apart from each other and from the ground they
// stand on, labels readable on their skins, terrain types apart.
#include "tools/ArtKit.h"

#include <gtest/gtest.h>

namespace {

using namespace tools::art;

constexpr double kMinimumColourDistance = 20.0; // CIELAB units
// Grey 119 on white reaches 4.48 and would just fail.
constexpr double kMinimumContrast = 4.5;

// One colour stands for a player's whole ramp: the palette entry at PlayerMiddle.
std::vector<Rgb> PlayerMiddles(const std::vector<PALETTEENTRY>& palette) {
    std::vector<Rgb> colours;
    for (uint32_t player = 0; player < kPlayerCount; ++player)
        colours.push_back(RgbOf(palette[PlayerMiddle(player)]));
    return colours;
}

std::vector<Rgb> Minimap(const std::vector<PALETTEENTRY>& palette) {
    std::vector<Rgb> colours;
    for (const uint8_t index : MinimapColours())
        colours.push_back(RgbOf(palette[index]));
    return colours;
}

// j starts after i, so each pair is measured once and no colour against itself, whose distance is
// 0.
void ExpectPairwiseApart(const std::vector<Rgb>& colours, const char* what) {
    for (size_t i = 0; i < colours.size(); ++i)
        for (size_t j = i + 1; j < colours.size(); ++j)
            EXPECT_GE(LabDistance(colours[i], colours[j]), kMinimumColourDistance)
                << what << " " << i << " and " << j;
}

TEST(ArtKit, PlayerAndMinimapColoursArePairwiseApart) {
    const std::vector<PALETTEENTRY> palette = TilesetPalette(0);
    ExpectPairwiseApart(PlayerMiddles(palette), "player colours");
    ExpectPairwiseApart(Minimap(palette), "minimap colours");
}

TEST(ArtKit, PlayerColoursStandApartFromEveryTerrainRamp) {
    for (uint32_t tileset = 0; tileset < kTilesetCount; ++tileset) {
        // The palette is fetched for each tileset, as a colour that stands out on one ground may
        // fade into another.
        const std::vector<PALETTEENTRY> palette = TilesetPalette(tileset);
        std::vector<Rgb> ground;
        // Each ramp is represented by its middle step.
        for (uint32_t ramp = 0; ramp < uint32_t(Ramp::Count); ++ramp)
            ground.push_back(RgbOf(palette[RampIndex(Ramp(ramp), kRampLength / 2)]));
        // Water goes in last, so a failure that names the ramp number Ramp::Count means the water.
        ground.push_back(RgbOf(palette[WaterIndex(6)]));
        std::vector<Rgb> players = PlayerMiddles(palette);
        const std::vector<Rgb> minimap = Minimap(palette);
        // The minimap colours are held to the same distance from the ground as the players' own.
        players.insert(players.end(), minimap.begin(), minimap.end());
        for (size_t p = 0; p < players.size(); ++p)
            for (size_t g = 0; g < ground.size(); ++g)
                EXPECT_GE(LabDistance(players[p], ground[g]), kMinimumColourDistance)
                    << "tileset " << tileset << " colour " << p % kPlayerCount << " ramp " << g;
    }
}

TEST(ArtKit, PlayerRowsAndMinimapNameThePlayerRamps) {
    const auto rows = PlayerColourRows();
    for (uint32_t player = 0; player < kPlayerCount; ++player) {
        // The rows lie one after another, and entry 4 of a row is the player's middle colour.
        EXPECT_EQ(rows[player * kPlayerRowLength + 4], PlayerMiddle(player));
        EXPECT_EQ(MinimapColours()[player], PlayerMiddle(player));
        // Each row runs dark to light, so markings keep their shading.
        const std::vector<PALETTEENTRY> palette = TilesetPalette(0);
        // n starts at 1 because each entry is compared with the one before it, and two equally
        // bright neighbours fail too.
        for (uint32_t n = 1; n < kPlayerRowLength; ++n)
            EXPECT_GT(RelativeLuminance(RgbOf(palette[rows[player * 8 + n]])),
                      RelativeLuminance(RgbOf(palette[rows[player * 8 + n - 1]])))
                << player << " " << n;
    }
}

TEST(ArtKit, LabelsContrastWithTheirSkinInEveryState) {
    const std::vector<PALETTEENTRY> palette = MenuPalette();
    for (uint32_t s = 0; s < uint32_t(UiState::Count); ++s) {
        const UiLook look = UiLookOf(UiState(s));
        EXPECT_GE(ContrastRatio(RgbOf(palette[look.label]), RgbOf(palette[look.face])), kMinimumContrast)
            << "state " << s;
    }
    // Title and body text share one ground, and each must pass on its own.
    EXPECT_GE(ContrastRatio(RgbOf(palette[kUiTitleText]), RgbOf(palette[kUiTextGround])), kMinimumContrast);
    EXPECT_GE(ContrastRatio(RgbOf(palette[kUiBodyText]), RgbOf(palette[kUiTextGround])), kMinimumContrast);
}

TEST(ArtKit, MeasuresAgreeWithKnownValues) {
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21.
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({119, 119, 119}, {255, 255, 255}), 4.48, 0.01);
    EXPECT_NEAR(LabOf({255, 255, 255}).l, 100.0, 0.01);
    EXPECT_NEAR(LabDistance({255, 0, 0}, {255, 0, 0}), 0.0, 1e-9);
    EXPECT_NEAR(LabOf({255, 0, 0}).a, 80.1, 0.2);
}

TEST(ArtKit, PngHasItsSignatureAndChunks) {
    // Two pixels in one row, three bytes each: red, then blue.
    const std::vector<uint8_t> png = EncodePng(2, 1, {255, 0, 0, 0, 0, 255});
    ASSERT_GT(png.size(), 40u);
    EXPECT_EQ(png[1], 'P');
    // The 8-byte signature and the 4-byte length of the first chunk come before its name at 12.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // The last chunk is empty, so its name is followed only by a 4-byte CRC.
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

} // namespace
