/*
 * Checks the league functions, first one by one on plain values and then through a whole report.
 * The last test registers a provider of its own with the network layer, so a report can be
 * followed from PrepareLeagueReport, which keeps the result text, to ReportLeagueGame, which hands
 * the league copy's path and that text to the provider's ReportGame slot. The league name and the
 * initialised provider are global state, so the fixture sets them up and undoes them around the
 * test.
 */
#include "match/LeagueSupport.h"

#include "host/HostPath.h"
#include "kavel/graphics/KBmpFormats.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetProvider.h"
#include "match/NetHousekeeping.h"
#include "match/ReplayFile.h"
#include "tests/support/TestHome.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LeagueSupport, OnlyNamesThatCanBeFileNamesNameALeague) {
    SetLeagueName("Winter Cup");
    EXPECT_EQ(LeagueName, "Winter Cup");
    // A refused name also clears the name set before, so the league is off rather than left at the
    // old one.
    for (const char* bad : {"../../etc", "a/b", "a\\b", "c:", ".."}) {
        SetLeagueName(bad);
        EXPECT_TRUE(LeagueName.empty()) << bad;
    }
    SetLeagueName(std::string(40, 'x').c_str());
    EXPECT_EQ(LeagueName, std::string(29, 'x')) << "cut to 29 characters";
    SetLeagueName(nullptr);
    EXPECT_TRUE(LeagueName.empty());
}

// The arguments are, in order: on the online service, the saved game's id or 0 for a new game, the
// condition wanted, a playback, and the map's own value. With 3 wanted and 2 found the map is
// refused, and changing any one of the first, second or fourth argument lifts that.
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
    // A null name still fills its place in the list, so the results and the names stay in step by
    // position.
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
    // Both pictures are well-formed, so size alone decides: 200 by 200 is 40000 pixels and fits,
    // while 300 by 200 is 60000 and gives an empty vector.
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

// A provider with the league report's slot, which records what it got.
std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}
uint32_t ReportInit(const PROGRAMDATA*, const PLAYERDATA*, const INTERFACEDATA*, const VERSIONDATA*,
                    host::Event*) {
    return 1;
}
uint32_t ReportAdvertise(const char*, const char*, const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, const void*, uint32_t) {
    return 1;
}
// A null text is recorded as a dash, which tells a report without text from one whose text is
// empty. The bar is what the test splits path and text at.
uint32_t Report(const char* path, uint32_t, const char* text) {
    Reports().push_back(std::string(path) + "|" + (text ? text : "-"));
    return 1;
}
PROVIDERTABLE ReportTable() {
    PROVIDERTABLE table{};
    table.size = KNET_TABLE_MAX_SIZE;
    table.Initialize = ReportInit;
    table.AdvertiseGame = ReportAdvertise;
    table.ReportGame = Report;
    return table;
}
const PROVIDERTABLE kReportTable = ReportTable();
NETCAPS ReportCaps() {
    return NETCAPS{36, 0, 512, 0, 8, 100000, 0, 8, 1};
}
const KNetSingleProvider kReportProvider = {0x47415448, "Service", "test", ReportCaps, &kReportTable};
const KNetLinkedModule kReportModule = KNetSingleProviderModule<kReportProvider>::Set("test:league");

class LeagueReportTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // A provider left over from an earlier test is dropped first. The module has to be added
        // before the initialise call, which asks for its provider by id.
        KNetDestroy();
        Reports().clear();
        KNetAddLinkedModule(&kReportModule);
        PROGRAMDATA program{};
        program.size = KNET_PROGRAMDATA_SIZE;
        ASSERT_EQ(KNetInitializeProvider(kReportProvider.id, &program, nullptr, nullptr, nullptr), 1u);
        const std::string replay = ReplayPath(kLastReplayName);
        ASSERT_FALSE(replay.empty());
        // The stream is a temporary and closes at the end of this statement, so the replay is
        // written out before the test body runs.
        std::ofstream(replay, std::ios::binary) << "a replay";
    }
    void TearDown() override {
        // The provider is shut down before its module is removed, so the network layer is not left
        // using a module that is gone.
        SetLeagueName(nullptr);
        KNetDestroy();
        KNetRemoveLinkedModule(&kReportModule);
    }
};

// At the end of a league match the provider gets the league copy's path and
// the result text the report prepared; without a league nothing is copied
// or reported.
TEST_F(LeagueReportTest, TheEndOfALeagueMatchHandsTheCopyAndTheResultToTheProvider) {
    SetLeagueName("Cup");
    std::filesystem::create_directories(host::ProgramDir() + "leagues/Cup");
    PrepareLeagueReport({3, 4, 0, 0, 0, 0, 0, 0});
    ReportLeagueGame();
    ASSERT_EQ(Reports().size(), 1u);
    const std::string& report = Reports()[0];
    const std::string path = report.substr(0, report.find('|'));
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(host::ProgramDir() + "leagues/Cup"));
    EXPECT_TRUE(std::filesystem::exists(path));
    // 32 characters are 12 of the opening tag, 15 of eight digits with seven spaces, and 5 of the
    // closing tag.
    EXPECT_EQ(report.substr(report.find('|') + 1, 32), "<gameresult>3 4 0 0 0 0 0 0</gam");

    ReportLeagueGame(); // the prepared text is used once
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1].substr(Reports()[1].find('|')), "|-");

    SetLeagueName(nullptr);
    PrepareLeagueReport({3, 4, 0, 0, 0, 0, 0, 0});
    ReportLeagueGame();
    EXPECT_EQ(Reports().size(), 2u) << "no league: nothing copied or reported";
}

} // namespace
