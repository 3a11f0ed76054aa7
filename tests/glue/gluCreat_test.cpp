// The create-game screen: its title, its exits and the rows of its
// sub-type list.
#include "glue/gluCreat.h"

#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/net/KNet.h"
#include "match/GameSetupSlots.h"
#include "scenario/GameTemplates.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/glue/GlueInstallTest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using CreateScreenTitleTest = GlueInstallTest;

// The dialog is shown without a procedure, so the title comes only from the resource and
// ShowCreateScreenTitle. The placeholder results turn a missing dialog or title into a readable
// mismatch in the calling test.
std::string TitleAfterOpening(const char* resource, uint32_t replayMode) {
    _CTRL* dialog = GluLoadScreenDialog(resource);
    if (!dialog)
        return "(no dialog)";
    DlgShow(nullptr, dialog);
    ShowCreateScreenTitle(dialog, replayMode);
    const _CTRL* title = DlgFindControl(dialog, 1);
    // Control 1 carries the title. Its text is copied into a string before DlgClose, so the result
    // does not depend on the dialog's memory.
    const std::string text = title && title->text ? title->text : "(no title)";
    DlgClose(dialog);
    DlgClosePending();
    return text;
}

TEST_F(CreateScreenTitleTest, TheReplayListIsTitledReplays) {
    EXPECT_EQ(TitleAfterOpening("rez\\gluCustm.bin", 1), "Replays");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCustm.bin", 0), "Custom game");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCreat.bin", 1), "Replays");
    EXPECT_EQ(TitleAfterOpening("rez\\gluCreat.bin", 0), "Create a network game");
}

// A template of the type and value with the given option bytes set.
GameTemplate Template(uint8_t type, uint16_t value, uint16_t count = 0, uint32_t setByte = 0) {
    // A setByte of 0 means that no extra byte is set; byte 0 holds the type, so it cannot be
    // chosen this way.
    GameTemplate t;
    std::strcpy(t.firstName.data(), "Crafted");
    std::snprintf(t.secondName.data(), t.secondName.size(), "Second %u", unsigned(value));
    t.options[0] = type;
    t.options[2] = uint8_t(value);
    // The count is stored low byte first: 7 gives 7 and 0, while 300 would give 44 and 1.
    t.options[4] = uint8_t(count);
    t.options[5] = uint8_t(count >> 8);
    t.options[14] = 3;
    if (setByte)
        t.options[setByte] = 1;
    return t;
}

// No extra option byte goes with this type in the crafted list, which is why OK leads to a
// briefing instead of straight into a match.
constexpr uint8_t kMapRulesType = 10;
constexpr uint8_t kVictoryType = 2; // option byte 8
constexpr uint8_t kUnitsType = 3;   // option byte 12
constexpr uint8_t kOnlineType = 5;  // option byte 18
constexpr uint8_t kNamedCountType = 9;
constexpr uint8_t kTeamSplitType = 15;

// Swaps the global template list for a small crafted one, so the expected rows and exits do not
// depend on the installed templates.
class CreateScreenStateTest : public GlueInstallTest {
  protected:
    void SetUp() override {
        GlueInstallTest::SetUp();
        // Taken after the base setup and before the list is replaced, so that TearDown can put
        // back exactly what the base setup left.
        savedTemplates = GameTemplates;
        // All four use value 1 and count 0. The OK tests select value 1, so each type they pick
        // names a template that exists here.
        GameTemplates = {Template(kMapRulesType, 1), Template(kVictoryType, 1, 0, 8),
                         Template(kUnitsType, 1, 0, 12), Template(kOnlineType, 1, 0, 18)};
        // Values 1 to 7 cover every split of an eight-place map, since each side needs at least
        // one place. Smaller maps must leave the higher ones out.
        for (uint16_t n = 1; n <= 7; ++n)
            GameTemplates.push_back(Template(kTeamSplitType, n, n));
        for (uint16_t n = 2; n <= 4; ++n)
            GameTemplates.push_back(Template(kNamedCountType, n, n));
        PlayerSlots = {};
        CustomSlots = {};
        ReplayPlayback = false;
        MultiplayerGame = false;
        AppMode = kAppModeMenus;
        GlueScreenId = kGlueCreate;
    }
    void TearDown() override {
        GameTemplates = savedTemplates;
        PlayerSlots = {};
        CustomSlots = {};
        ReplayPlayback = false;
        // Only the cancel test changes the edition, and SetUp does not reset it, so it has to be
        // cleared here.
        ExpansionGame = 0;
        AppMode = kAppModeMenus;
        GlueInstallTest::TearDown();
    }
    std::vector<GameTemplate> savedTemplates;
};

// OK has two outcomes. A replay, or a type with its option byte set, changes AppMode and leaves
// the screen id alone; a map-rules game stays in the menus and moves to the briefing screen of the
// local player's race.
TEST_F(CreateScreenStateTest, OkBeginsAMeleeGameOrReplayAndBriefsTheMapsOwnMission) {
    struct Case {
        uint8_t type;
        bool replay;
        uint8_t race;
        uint16_t appMode;
        uint32_t screen;
    };
    // Only the replay flag separates the fourth row from the fifth. In the last row race 6 gets
    // the same briefing as race 1.
    constexpr Case kCases[] = {
        {kVictoryType, false, 0, kAppModeStartMatch, kGlueCreate},
        {kUnitsType, false, 1, kAppModeStartMatch, kGlueCreate},
        {kOnlineType, false, 2, kAppModeStartMatch, kGlueCreate},
        {kMapRulesType, true, 0, kAppModeStartMatch, kGlueCreate},
        {kMapRulesType, false, 0, kAppModeMenus, kGlueBriefingKril},
        {kMapRulesType, false, 1, kAppModeMenus, kGlueBriefingOrvani},
        {kMapRulesType, false, 2, kAppModeMenus, kGlueBriefingElthari},
        {kMapRulesType, false, 6, kAppModeMenus, kGlueBriefingOrvani},
    };
    for (const Case& c : kCases) {
        // The exit writes both globals, so each case starts again from the menus and the create
        // screen.
        AppMode = kAppModeMenus;
        GlueScreenId = kGlueCreate;
        CreateGameType = c.type;
        CreateTemplateValue = 1;
        ReplayPlayback = c.replay;
        // The local player takes the map's first human or open slot.
        PlayerSlots[0].type = kSlotComputer;
        // The computer slot comes first and has race 2. If it were read by mistake, the race 0
        // map-rules case would end at the Elthari briefing instead of the Kril one.
        PlayerSlots[0].race = 2;
        PlayerSlots[1].type = kSlotOpen;
        PlayerSlots[1].race = c.race;
        LeaveCreateScreenSinglePlayer(kCreateOkId);
        EXPECT_EQ(AppMode, c.appMode) << int(c.type) << " " << c.replay << " " << int(c.race);
        EXPECT_EQ(GlueScreenId, c.screen) << int(c.type) << " " << c.replay << " " << int(c.race);
    }
}

// The slot alone would give race 0 and the Kril briefing. With CustomSlots.set true, localRace 2
// wins and the Elthari briefing follows.
TEST_F(CreateScreenStateTest, TheRoomFollowsTheRaceChosenOnTheScreen) {
    CreateGameType = kMapRulesType;
    CreateTemplateValue = 1;
    PlayerSlots[0].type = kSlotHuman;
    PlayerSlots[0].race = 0;
    CustomSlots.set = true;
    CustomSlots.localRace = 2;
    LeaveCreateScreenSinglePlayer(kCreateOkId);
    EXPECT_EQ(GlueScreenId, uint32_t(kGlueBriefingElthari));
    EXPECT_EQ(AppMode, kAppModeMenus);
}

TEST_F(CreateScreenStateTest, CancelReturnsToTheCampaignSelectionOfTheActiveGame) {
    struct Case {
        int32_t control;
        uint8_t expansion;
        uint32_t screen;
    };
    // Control -3 leaves the same way as Cancel, by edition. An id the screen does not know, 99
    // here, falls back to the main menu.
    constexpr Case kCases[] = {
        {kCreateCancelId, 0, kGlueCampaign},
        {kCreateCancelId, 1, kGlueExpCampaign},
        {-3, 0, kGlueCampaign},
        {-3, 1, kGlueExpCampaign},
        {99, 0, kGlueMainMenu},
    };
    for (const Case& c : kCases) {
        ExpansionGame = c.expansion;
        GlueScreenId = kGlueCreate;
        LeaveCreateScreenSinglePlayer(c.control);
        EXPECT_EQ(GlueScreenId, c.screen) << c.control << " " << int(c.expansion);
        EXPECT_EQ(AppMode, kAppModeMenus);
    }
}

TEST_F(CreateScreenStateTest, CancelOfTheNetworkFormReturnsToTheProvidersScreen) {
    struct Case {
        int32_t control;
        uint32_t provider;
        uint32_t screen;
    };
    // Here the exit is returned and not written to GlueScreenId. The provider matters only for
    // Cancel and -3; OK goes to the lobby, and the unknown control 7 goes to the main menu
    // although its provider has a screen of its own.
    constexpr Case kCases[] = {
        {kCreateOkId, KNetFourCC("GATH"), kGlueLobby},
        {kCreateCancelId, KNetFourCC("GATH"), kGlueService},
        {kCreateCancelId, KNetFourCC("MODM"), kGlueModem},
        {-3, KNetFourCC("MDMX"), kGlueModem},
        {kCreateCancelId, KNetFourCC("SCBL"), kGlueDirect},
        {kCreateCancelId, KNetFourCC("IPXN"), kGlueJoin},
        {7, KNetFourCC("IPXN"), kGlueMainMenu},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CreateScreenMultiplayerExit(c.control, c.provider), c.screen)
            << c.control << " " << c.provider;
}

// The rows of the sub-type list after a refill on a map of `places` places.
struct SubtypeRows {
    std::vector<std::string> texts;
    // Row index of the selection, or -1 when no row is selected.
    int32_t current = -1;
    bool visible = false;
};

// RefillSubtypeList takes its input from the globals, so type and places are set before the call.
// The chosen value comes back in CreateTemplateValue, which callers check separately from the
// rows.
SubtypeRows RefillOn(uint8_t type, uint32_t places) {
    _CTRL* dialog = GluLoadScreenDialog("rez\\gluCustm.bin");
    SubtypeRows rows;
    if (!dialog)
        return rows;
    DlgShow(nullptr, dialog);
    CreateGameType = type;
    CreateMapPlayers = places;
    RefillSubtypeList(dialog);
    const _CTRL* list = DlgFindControl(dialog, kCreateSubtypeId);
    if (list) {
        for (uint32_t row = 0; row < list->list.count; ++row)
            rows.texts.emplace_back(list->list.itemTexts[row]);
        // A selection outside the list is reported as -1. This also covers an empty list, where no
        // index is below a count of 0.
        rows.current = list->list.selection < list->list.count ? int32_t(list->list.selection) : -1;
        rows.visible = (list->flags & kCtrlVisible) != 0;
    }
    DlgClose(dialog);
    DlgClosePending();
    return rows;
}

// A map of p places gives p - 1 rows, row r reading r + 1 against the rest. For 8 places that is
// seven rows; the middle is row 3, "4 against 4", and its template value is 4.
TEST_F(CreateScreenStateTest, TeamSplitRowsNameBothSidesAndTheMiddleIsChosen) {
    struct Case {
        uint32_t places;
        std::vector<std::string> texts;
        int32_t current;
        uint32_t value;
    };
    const Case kCases[] = {
        {2, {"1 against 1"}, 0, 1},
        {4, {"1 against 3", "2 against 2", "3 against 1"}, 1, 2},
        {8,
         {"1 against 7", "2 against 6", "3 against 5", "4 against 4", "5 against 3", "6 against 2",
          "7 against 1"},
         3,
         4},
    };
    for (const Case& c : kCases) {
        const SubtypeRows rows = RefillOn(kTeamSplitType, c.places);
        EXPECT_EQ(rows.texts, c.texts) << c.places;
        EXPECT_EQ(rows.current, c.current) << c.places;
        EXPECT_TRUE(rows.visible) << c.places;
        EXPECT_EQ(CreateTemplateValue, c.value) << c.places;
    }
}

// Unlike the team split, these rows are not cut to the map: "Four" is offered even on two places.
TEST_F(CreateScreenStateTest, NamedCountRowsAreTheirGlueStringsOnEveryMap) {
    for (const uint32_t places : {2u, 4u, 8u}) {
        const SubtypeRows rows = RefillOn(kNamedCountType, places);
        EXPECT_EQ(rows.texts, (std::vector<std::string>{"Two", "Three", "Four"})) << places;
        EXPECT_TRUE(rows.visible) << places;
    }
}

TEST_F(CreateScreenStateTest, ATypeWithoutCountsHidesTheListAndTakesValueOne) {
    // Starts at 3 so that the 1 expected below can only have been written by the refill.
    CreateTemplateValue = 3;
    const SubtypeRows rows = RefillOn(kMapRulesType, 4);
    EXPECT_TRUE(rows.texts.empty());
    EXPECT_FALSE(rows.visible);
    EXPECT_EQ(CreateTemplateValue, 1u);
}

// The install's team types offer their counts on the screen: the number of
// teams, and the places on each side of a two-sided game.
TEST_F(CreateScreenStateTest, TheInstallsTeamTypesOfferTheirSubTypeRows) {
    // Drops the crafted templates first, so the rows below come from the install; TearDown puts
    // the saved list back.
    ClearGameTemplates();
    ASSERT_TRUE(LoadGameTemplates());
    const GameTemplate* teams = FirstGameTemplate(0, 11);
    ASSERT_NE(teams, nullptr);
    EXPECT_STREQ(teams->secondName.data(), "Teams");
    EXPECT_EQ(RefillOn(11, 8).texts, (std::vector<std::string>{"2", "3", "4"}));
    const SubtypeRows sides = RefillOn(kTeamSplitType, 4);
    EXPECT_EQ(sides.texts, (std::vector<std::string>{"1 against 3", "2 against 2", "3 against 1"}));
    EXPECT_EQ(sides.current, 1);
}
} // namespace
