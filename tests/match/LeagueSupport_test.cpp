#include "match/LeagueSupport.h"

#include "kavel/graphics/KBmpFormats.h"

#include <gtest/gtest.h>

namespace {

TEST(LeagueSupport, OnlyNamesThatCanBeFileNamesNameALeague) {
    SetLeagueName("Winter Cup");
    EXPECT_EQ(LeagueName, "Winter Cup");
    for (const char* bad : {"../../etc", "a/b", "a\\b", "c:", ".."}) {
        SetLeagueName(bad);
        EXPECT_TRUE(LeagueName.empty()) << bad;
    }
    SetLeagueName(std::string(40, 'x').c_str());
    EXPECT_EQ(LeagueName, std::string(29, 'x')) << "cut to 29 characters";
    SetLeagueName(nullptr);
    EXPECT_TRUE(LeagueName.empty());
}

TEST(LeagueSupport, TheConditionAppliesOnlyToNewOnlineGames) {
    EXPECT_TRUE(MapMatchesLeagueCondition(true, 0, 3, false, 3));
    EXPECT_FALSE(MapMatchesLeagueCondition(true, 0, 3, false, 2));
    EXPECT_TRUE(MapMatchesLeagueCondition(true, 1234, 3, false, 2)) << "a resumed saved game";
    EXPECT_TRUE(MapMatchesLeagueCondition(false, 0, 3, false, 2)) << "not the online service";
    EXPECT_TRUE(MapMatchesLeagueCondition(true, 0, 3, true, 2)) << "a playback";
    EXPECT_FALSE(MapMatchesLeagueCondition(true, 0, 7, false, 7)) << "no condition 7";
    EXPECT_FALSE(MapMatchesLeagueCondition(true, 0, 3, false, -1)) << "the map's value unreadable";
}

TEST(LeagueSupport, TheResultTextNamesMissingPlayersAsNonplayers) {
    const std::string text = LeagueResultText(
        {1, 2, 0, 0, 0, 0, 0, 0}, {"ann", "bo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        "first", "second");
    EXPECT_EQ(text, "<gameresult>1 2 0 0 0 0 0 0</gameresult><playernames>ann bo (nonplayer) (nonplayer) "
                    "(nonplayer) (nonplayer) (nonplayer) (nonplayer)</playernames>\r\nfirst\r\nsecond\r\n");
    const std::string longText(5000, 'z');
    EXPECT_LT(LeagueResultText({}, {}, longText.c_str(), "").size(), kLeagueResultBytes);
}

TEST(LeagueSupport, TheGameIdFoldsTheDigest) {
    EXPECT_EQ(LeagueGameId("ann", "maps\\x.grv", 100), LeagueGameId("ann", "maps\\x.grv", 100));
    EXPECT_NE(LeagueGameId("ann", "maps\\x.grv", 100), LeagueGameId("ann", "maps\\x.grv", 101));
}

TEST(LeagueSupport, APictureLargerThanItsBufferIsRefused) {
    std::vector<PALETTEENTRY> palette(256);
    for (const auto& [w, h, fits] : {std::tuple{200u, 200u, true}, std::tuple{300u, 200u, false}}) {
        std::vector<uint8_t> pixels(size_t(w) * h, 7), file;
        kbmp::WritePcx(file, palette.data(), pixels.data(), w, h);
        const std::vector<uint8_t> picture = LeaguePictureFromPcx(file.data(), uint32_t(file.size()));
        EXPECT_EQ(!picture.empty(), fits) << w << "x" << h;
        if (fits) {
            EXPECT_EQ(picture.size(), kLeaguePictureBytes);
            EXPECT_EQ(picture[0], 7);
        }
    }
}

} // namespace
