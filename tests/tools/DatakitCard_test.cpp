// The console's art held to the install's measures: a button's icon
// readable on its face when usable and highlighted, fainter when disabled;
// the string table's button strings carry a hotkey and a kind.
#include "tools/ArtKit.h"
#include "tools/DatakitCard.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace tools::art;

double LowestContrast(const std::vector<PALETTEENTRY>& palette, uint8_t colour,
                      const tools::GrpFrameSource& f) {
    double lowest = 21;
    // The face inside the bevel, where the icon lies.
    for (uint32_t y = 3; y + 3 < f.height; ++y)
        for (uint32_t x = 3; x + 3 < f.width; ++x)
            lowest = std::min(
                lowest, ContrastRatio(RgbOf(palette[colour]), RgbOf(palette[f.pixels[y * f.width + x]])));
    return lowest;
}

TEST(DatakitConsole, IconsStandOutOnTheButtonFacesAndDisabledOnesLess) {
    const std::vector<uint8_t> remaps = tools::DatakitIconRemaps();
    ASSERT_EQ(remaps.size(), 96u);
    for (uint32_t tileset = 0; tileset < kTilesetCount; ++tileset) {
        const std::vector<PALETTEENTRY> palette = TilesetPalette(tileset);
        for (uint32_t race = 0; race < 3; ++race) {
            const std::vector<tools::GrpFrameSource> frames = tools::DatakitCardButtonFrames(race);
            // The card's normal and pressed faces, then the data page's 35.
            ASSERT_EQ(frames.size(), 37u);
            const uint8_t normal = remaps[15], disabled = remaps[16 + 15], lit = remaps[32 + 15];
            const double usable = LowestContrast(palette, normal, frames[0]);
            EXPECT_GE(usable, 4.5) << "race " << race << " tileset " << tileset;
            EXPECT_GE(LowestContrast(palette, lit, frames[1]), 4.5) << "pressed, race " << race;
            const double greyed = LowestContrast(palette, disabled, frames[0]);
            EXPECT_LT(greyed, usable) << "a disabled icon is fainter";
            EXPECT_GE(greyed, 1.5) << "but still seen";
        }
    }
    // The data page's rows: usable icons as the card's, and the stat icons,
    // which are shown disabled, in a colour of their own on every shade.
    for (uint32_t k = 1; k < 16; ++k) {
        EXPECT_EQ(remaps[48 + k], remaps[k]) << k;
        EXPECT_NE(remaps[64 + k], 0) << k;
    }
}

TEST(DatakitConsole, ButtonStringsBeginWithAHotkeyAndATooltipKind) {
    const std::vector<std::string> strings = tools::DatakitStatTxtStrings();
    ASSERT_GE(strings.size(), 1544u);
    EXPECT_EQ(strings[8 - 1], "Engineer") << "unit names at type + 1";
    const std::string& train = strings[592 - 1]; // the main building trains its worker
    ASSERT_GE(train.size(), 3u);
    EXPECT_EQ(train[0], 'e');
    EXPECT_EQ(train[1], '\x01') << "a unit's costs";
    EXPECT_EQ(train.substr(2), "Train Engineer");
    EXPECT_EQ(strings[664 - 1].substr(0, 1), "m");
    EXPECT_EQ(strings[850 - 1], "Not enough crystal");
}

// Research, upgrade and spell buttons name their technique or upgrade, and
// the replay controls carry the "no costs" kind before their text.
TEST(DatakitConsole, TechniquesAndUpgradesHaveNamesAndReplayButtonsNoCosts) {
    const std::vector<std::string> strings = tools::DatakitStatTxtStrings();
    ASSERT_GE(strings.size(), 1544u);
    size_t named = 0;
    for (size_t i = 228; i < strings.size(); ++i) {
        const std::string& s = strings[i];
        if (s.size() < 3 || (s[1] != '\x02' && s[1] != '\x03' && s[1] != '\x04'))
            continue;
        ++named;
        EXPECT_EQ(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }), 0)
            << "string " << i + 1 << ": " << s.substr(2);
    }
    EXPECT_GT(named, size_t(80)) << "every research, upgrade and spell button";
    EXPECT_EQ(strings[324 - 1], "r\x04Research Vigour Serum");
    EXPECT_EQ(strings[456 - 1], "u\x02Infantry Plating");
    for (const auto& [index, text] : {std::pair{1541, "f Faster"}, std::pair{1542, "p Play"},
                                      std::pair{1543, "p Pause"}, std::pair{1544, "s Slower"}})
        EXPECT_EQ(strings[size_t(index) - 1], text) << index;
}

} // namespace
