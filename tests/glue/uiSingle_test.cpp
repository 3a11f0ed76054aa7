// The campaign flow: the step tables walked through their movies and
// missions against the mode changes they give, the lookups, the progress
// kept in the profile, and the install's campaign missions read as the
// match start reads them.
#include "glue/uiSingle.h"

#include "glue/gluRdy.h"
#include "glue/gluRdyRooms.h"

#include "glue/PlayerProfiles.h"
#include "glue/glues.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class CampaignFlowTest : public testsupport::HomeTest {
  protected:
    static void SetUpTestSuite() {
        install = new testsupport::TestHome;
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        names = new std::vector<std::string>(tools::DatakitMapDataNames());
    }
    static void TearDownTestSuite() {
        KFileCloseArchive(archive);
        KFileDestroy();
        delete names;
        delete install;
    }
    void SetUp() override {
        // The scenario check reads the verification block beside the program.
        std::filesystem::copy_file(install->File("QUELMARNVCOD.bin"), home.File("QUELMARNVCOD.bin"));
        for (uint32_t m = 0; m < kMapDataCount; ++m)
            MapDataTexts[m] = (*names)[m].c_str();
        ForgetCampaign();
        ExpansionGame = 0;
        NextScenarioName[0] = 0;
        AppMode = kAppModeMenus;
        GlueScreenId = kGlueMainMenu;
        SinglePlayerStartPending = false;
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "Mara");
        PlayerProfile profile;
        ASSERT_NE(CreateProfile(profile, "Mara"), 0u);
    }
    void TearDown() override {
        std::fill(std::begin(MapDataTexts), std::end(MapDataTexts), nullptr);
        ForgetCampaign();
        SinglePlayerStartPending = false;
        LocalPlayerName[0] = 0;
    }
    static uint32_t Progress(uint32_t race, bool expansion = false) {
        PlayerProfile profile;
        EXPECT_EQ(LoadPlayerProfile(profile, "Mara"), 1u);
        return expansion ? profile.expansionProgress[race] : profile.progress[race];
    }
    static inline testsupport::TestHome* install = nullptr;
    static inline HKARCHIVE archive = nullptr;
    static inline std::vector<std::string>* names = nullptr;
};

TEST_F(CampaignFlowTest, ANewPlayersCampaignStartsItsFirstMissionAsAOnePlayerGame) {
    ASSERT_NE(StartCampaign(1), 0u); // Orvani: progress 0, nothing is asked
    EXPECT_EQ(CurrentMission, 1);
    EXPECT_EQ(CampaignMission, 1);
    EXPECT_TRUE(SinglePlayerStartPending);
    EXPECT_STREQ(CurrentMapPath, "campaign\\base\\orvani01.kvm");
    EXPECT_STREQ(SinglePlayerTemplate, kUseMapSettingsTemplate);
    EXPECT_EQ(Progress(1), 1u);
}

// Each win moves on by one step of the table: a mission goes to its race's
// briefing room, a movie step to the movie mode and, after the movie, to
// the mission of the same id; the end row to the epilogue or the selection.
constexpr uint32_t kNoTextPagesCheat = 0x20000000;

struct Walk {
    uint32_t expansion, race;
    uint16_t lastMode;
    uint32_t lastScreen;
};

TEST_F(CampaignFlowTest, WinningEveryStepWalksTheTablesMoviesAndMissionsToTheirEnd) {
    const Walk kWalks[] = {
        {0, 0, kAppModeMenus, kGlueCampaign},    {0, 1, kAppModeMenus, kGlueCampaign},
        {0, 2, kAppModeEpilogue, kGlueMainMenu}, {1, 0, kAppModeEpilogue, kGlueMainMenu},
        {1, 1, kAppModeMenus, kGlueExpCampaign}, {1, 2, kAppModeMenus, kGlueExpCampaign},
    };
    CheatFlags |= kNoTextPagesCheat; // the finale text of mission 63 would wait for a key
    for (const Walk& w : kWalks) {
        SCOPED_TRACE(testing::Message() << "edition " << w.expansion << " race " << w.race);
        ExpansionGame = uint8_t(w.expansion);
        const CampaignStep* table = CampaignStepTable(w.expansion, w.race);
        CurrentCampaignStep = table;
        CurrentMission = table->mission;
        std::vector<std::pair<uint16_t, uint32_t>> modes; // per step: the mode, and the movie or screen
        for (const CampaignStep* s = table + 1; s->mission != 0; ++s) {
            AppMode = kAppModeInMatch;
            GlueScreenId = kGlueMainMenu;
            // The missions past the install's three have no scenario: the
            // flow is walked through the lookups, the starts aside.
            const uint32_t result = CampaignContinue(1);
            if (s->cinematic) {
                ASSERT_EQ(result, 1u);
                modes.emplace_back(AppMode, PendingCinematic);
                EXPECT_EQ(AppMode, kAppModeCampaignMovie);
                EXPECT_EQ(PendingCinematic, s->cinematic);
                EXPECT_EQ(CurrentCampaignStep, s) << "the movie step stays current";
            } else {
                EXPECT_EQ(CurrentCampaignStep, s);
                EXPECT_EQ(CurrentMission, s->mission);
                if (result) {
                    EXPECT_EQ(GlueScreenId, kBriefingRoomScreens[w.race]);
                }
            }
            CurrentMission = s->mission;
        }
        AppMode = kAppModeInMatch;
        EXPECT_EQ(CampaignContinue(1), 1u);
        EXPECT_EQ(AppMode, w.lastMode);
        if (w.lastMode == kAppModeMenus) {
            EXPECT_EQ(GlueScreenId, w.lastScreen);
        }
        EXPECT_EQ(CurrentCampaignStep, nullptr);
    }
    CheatFlags &= ~kNoTextPagesCheat;
}

TEST_F(CampaignFlowTest, AfterAMovieTheMissionOfTheSameIdFollowsAndIsNotSkipped) {
    // Orvani: mission 3, then movie 6 before mission 4, then mission 4.
    const CampaignStep* table = CampaignStepTable(0, 1);
    CurrentCampaignStep = &table[2];
    CurrentMission = 3;
    ASSERT_EQ(CampaignContinue(1), 1u);
    EXPECT_EQ(AppMode, kAppModeCampaignMovie);
    EXPECT_EQ(PendingCinematic, 6u);
    EXPECT_EQ(CurrentMission, 4);
    // The mode loop's continuation after the movie finds the movie step.
    CampaignContinue(1);
    EXPECT_EQ(CurrentCampaignStep, &table[4]);
    EXPECT_EQ(CurrentCampaignStep->cinematic, 0);
    EXPECT_EQ(CurrentCampaignStep->mission, 4);
}

TEST_F(CampaignFlowTest, ALostMissionRestartsWithoutTouchingTheCampaign) {
    ASSERT_NE(StartCampaign(1), 0u);
    const CampaignStep* step = CurrentCampaignStep;
    EXPECT_EQ(CampaignAfterMatch(false), 1u);
    EXPECT_EQ(AppMode, kAppModeRestartMatch);
    EXPECT_EQ(CurrentCampaignStep, step);
    EXPECT_EQ(CurrentMission, 1);
}

TEST_F(CampaignFlowTest, AWonMissionRecordsTheNextAndGoesToItsBriefingRoom) {
    ASSERT_NE(StartCampaign(1), 0u);
    SinglePlayerStartPending = false;
    EXPECT_EQ(CampaignAfterMatch(true), 1u);
    EXPECT_EQ(CurrentMission, 2);
    EXPECT_EQ(GlueScreenId, 7u); // the Orvani briefing room
    EXPECT_TRUE(SinglePlayerStartPending);
    EXPECT_EQ(Progress(1), 2u);
    // The room ends with every player done: the prepared mission starts.
    AppMode = kAppModeMenus;
    ActOnBriefingRoomEnd(kBriefingEndAllReady);
    EXPECT_EQ(AppMode, kAppModeStartMatch);
}

TEST_F(CampaignFlowTest, NoCampaignMeansNoContinuationAfterAMatch) {
    EXPECT_EQ(CampaignAfterMatch(true), 0u);
    EXPECT_EQ(AppMode, kAppModeMenus);
}

TEST_F(CampaignFlowTest, TheNextScenarioNameFindsItsMissionAndAnUnknownOneReplaysTheCurrent) {
    CurrentCampaignStep = CampaignStepTable(0, 1);
    CurrentMission = 1;
    EXPECT_EQ(FindCampaignStepByMapFile("ORVANI03.KVM"), &CampaignStepTable(0, 1)[2]);
    EXPECT_EQ(FindCampaignStepByMapFile("nothing.kvm"), CurrentCampaignStep);
    EXPECT_EQ(FindCampaignStepByMapFile("no extension"), CurrentCampaignStep);
    // ".kvx" looks in the expansion's tables: mission 33 is the Elthari's second.
    EXPECT_EQ(FindCampaignStepByMapFile("elthari33.kvx"), &CampaignStepTable(1, 2)[1]);
}

TEST_F(CampaignFlowTest, ACustomChainsNextScenarioIsAPlainFileNameBesideTheCurrentMap) {
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "maps\\(2)Old Ford.grv");
    for (const char* name : {"..\\..\\secret.grv", "sub/other.grv", "C:evil.grv", ".."}) {
        CustomGameMark = 1;
        std::snprintf(NextScenarioName, sizeof NextScenarioName, "%s", name);
        const uint32_t shown = NetErrorsShown();
        EXPECT_EQ(CampaignContinue(1), 1u) << name;
        EXPECT_FALSE(SinglePlayerStartPending) << name;
        EXPECT_EQ(NetErrorsShown(), shown + 1) << name;
        EXPECT_EQ(LastNetErrorMessage(), 106u) << name;
        EXPECT_EQ(GlueScreenId, kGlueCampaign) << name;
        EXPECT_EQ(NextScenarioName[0], 0) << name;
    }
    // A plain name beside the map is started.
    CustomGameMark = 1;
    std::snprintf(NextScenarioName, sizeof NextScenarioName, "(2)Old Ford.grv");
    std::filesystem::create_directories(home.File("maps"));
    std::filesystem::copy_file(install->File("maps/(2)Old Ford.grv"), home.File("maps/(2)Old Ford.grv"));
    EXPECT_EQ(CampaignContinue(1), 1u);
    EXPECT_TRUE(SinglePlayerStartPending);
    EXPECT_EQ(AppMode, kAppModeStartMatch);
}

TEST_F(CampaignFlowTest, MissionNumbersCountOnlyVisibleMissionsAndLettersReachHiddenOnes) {
    struct Case {
        const char* text;
        uint32_t ok;
        uint16_t mission;
    };
    // Expansion Kril: 49, 50, 51, 52, then hidden 53..57, then 58.
    const Case kCases[] = {{"1", 1, 49}, {"4", 1, 52}, {"4a", 1, 52}, {"4b", 1, 53}, {"4f", 1, 57},
                           {"4g", 0, 0}, {"5", 1, 58}, {"0", 0, 0},   {"99", 0, 0}};
    for (const Case& c : kCases) {
        uint16_t mission = 0;
        EXPECT_EQ(FindCampaignStepByNumber(c.text, 0, 1, 1, &mission), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mission, c.mission) << c.text;
        }
    }
}

TEST_F(CampaignFlowTest, TheTablesEndWithTheirRaceAndEveryStepIsOfItsRace) {
    for (uint32_t e = 0; e < 2; ++e)
        for (uint32_t r = 0; r < kCampaignRaceCount; ++r) {
            const CampaignStep* s = CampaignStepTable(e, r);
            for (; s->mission != 0; ++s)
                EXPECT_EQ(s->race, r);
            EXPECT_EQ(s->race, r);
        }
}

} // namespace
