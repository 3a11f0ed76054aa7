// The score screen over the install's "rez\gluScore.bin" and variant
// pictures: the variant and its folder, the colour frames bounded by the
// picture file's frame count, the game time, the pages chosen by the tabs,
// the count-up to the values on the screen's timer, and when the
// save-replay button is enabled.
#include "glue/gluScoreScreen.h"

#include "glue/gluScore.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KFile.h"
#include "match/MatchEnd.h"
#include "objects/PlayerColours.h"
#include "objects/UnitCounts.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shares one installed archive and the menu fonts across the suite, because writing the install is
// done once, while each test resets the game's globals in SetUp. Tests fill slots and counters,
// open the dialog through OpenScreen and drive the count-up by hand with ScoreScreenTick.
class ScoreScreenTest : public testsupport::HomeTest {
  protected:
    static void SetUpTestSuite() {
        // The install folder has to exist before the archive can be opened from it, and the
        // archive before the fonts, which are read through LoadGameFile.
        install = std::make_unique<testsupport::TestHome>();
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
    }
    static void TearDownTestSuite() {
        // Torn down in the reverse order of the set-up: fonts, archive, file layer, and last the
        // folder that holds the archive on disk.
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        install.reset();
    }
    void SetUp() override {
        // Slots, counters and match flags are globals of the whole process, so whatever an earlier
        // test left would otherwise enter the scores here.
        GlueScreenId = kGlueMainMenu;
        PlayerSlots = {};
        MultiplayerGame = false;
        LocalPlayerId = 0;
        ClassACounts = {};
        ClassBCounts = {};
        GatheredGas = {};
        GatheredMinerals = {};
        PlayerGas = {};
        PlayerMinerals = {};
        CurrentMission = 0;
        LastMatchWasReplay = false;
        // With this flag set, no playback and mission 0, the save-replay button starts enabled;
        // the test of that button overrides all three.
        LastMatchRecordedReplay = true;
    }
    void TearDown() override {
        // The loop ends only because DlgClose takes the dialog off the OpenDialogs list.
        // DlgClosePending then finishes the closes, before the variant's pictures are freed.
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        FreeScoreVariant();
        PlayerSlots = {};
        LastMatchRecordedReplay = false;
    }
    // The network id equals the slot index, so LocalPlayerId 0 means slot 0. snprintf cuts a long
    // name to the field and keeps it terminated.
    static void Slot(uint32_t i, uint8_t type, const char* name, uint8_t race) {
        PlayerSlots[i].type = type;
        PlayerSlots[i].race = race;
        PlayerSlots[i].networkPlayerId = i;
        std::snprintf(PlayerSlots[i].name, sizeof PlayerSlots[i].name, "%s", name);
    }
    // Two players: the local one with 10 units killed, the computer with 5000
    // gathered minerals; opened on the Kril victory variant.
    _CTRL* OpenScreen() {
        Slot(0, kSlotHuman, "Mara", 0);
        Slot(1, kSlotComputer, "Warlord", 1);
        ClassACounts.produced[0] = 3;
        ClassACounts.killed[0] = 10;
        ClassACounts.buildScore[0] = 150;
        GatheredMinerals[1] = 5000;
        // The entries are built from the slots, so the slots must be filled first. The variant is
        // loaded before the dialog that shows its pictures.
        InitScores();
        LoadScoreVariant(1);
        _CTRL* dialog = GluLoadScreenDialog("rez\\gluScore.bin");
        DlgShow(ScoreScreenProc, dialog);
        return dialog;
    }
    // A missing control and a control without text both read as an empty string, so a comparison
    // fails with a readable message and no null pointer is followed.
    static const char* Text(_CTRL* dialog, int16_t id) {
        const _CTRL* c = DlgFindControl(dialog, id);
        return c && c->text ? c->text : "";
    }
    // False for a missing control as well as a hidden one, so an EXPECT_FALSE on it does not prove
    // that the control exists.
    static bool Visible(_CTRL* dialog, int16_t id) {
        const _CTRL* c = DlgFindControl(dialog, id);
        return c && (c->flags & kCtrlVisible);
    }
    // Returns the number of ticks made, the finishing one included: 1 if the first tick ends the
    // count. A count that does not end stops at 1000, which callers can tell from a finished one.
    static uint32_t CountUp(_CTRL* dialog) {
        uint32_t ticks = 1;
        while (!ScoreScreenTick(dialog) && ticks < 1000)
            ++ticks;
        return ticks;
    }
    static inline std::unique_ptr<testsupport::TestHome> install;
    static inline HKARCHIVE archive = nullptr;
};

TEST(ScoreScreenRules, TheVariantFollowsRaceAndOutcomeAndAReplayShowsTheKrilVictory) {
    struct Case {
        bool replay;
        uint8_t race;
        bool victory;
        uint32_t variant;
        const char* folder;
    };
    // The variant is race x 2, plus 1 for a victory: race 2 with a victory gives 5. A replay gives
    // 1 whatever the race and outcome, and race 7, outside the three races, also falls back to 1.
    const Case cases[] = {
        {false, 0, false, 0, "glue\\scoreRd\\"}, {false, 0, true, 1, "glue\\scoreRv\\"},
        {false, 1, false, 2, "glue\\scoreOd\\"}, {false, 1, true, 3, "glue\\scoreOv\\"},
        {false, 2, false, 4, "glue\\scoreEd\\"}, {false, 2, true, 5, "glue\\scoreEv\\"},
        {true, 2, false, 1, "glue\\scoreRv\\"},  {false, 7, true, 1, "glue\\scoreRv\\"},
    };
    for (const Case& c : cases) {
        const uint32_t variant = ScoreVariant(c.replay, c.race, c.victory);
        // The cast makes the race print as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(variant, c.variant) << int(c.race);
        EXPECT_STREQ(ScoreFolder(variant), c.folder);
    }
}

TEST(ScoreScreenRules, ColourFramesStayInsideTheFile) {
    struct Case {
        uint32_t k, frames;
        bool fits;
        uint8_t bar, track;
    };
    // The bar frame is 6 x (k + 1) and the track lies 3 above it, so k = 7 gives 48 and 51. The
    // track must be below the frame count and still fit a byte: k = 41 reaches 255, k = 42 would
    // need 261. For 0xFFFFFFFF, k + 1 wraps to 0 in 32 bits, so it has to be refused too.
    const Case cases[] = {
        {0, 10, true, 6, 9},      {0, 9, false, 0, 0},
        {7, 54, true, 48, 51},    {8, 54, false, 0, 0},
        {11, 76, true, 72, 75},   {41, 65535, true, 252, 255},
        {42, 65535, false, 0, 0}, {0xFFFFFFFF, 65535, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t bar = 0, track = 0;
        EXPECT_EQ(ScoreColourFrames(c.k, c.frames, bar, track), c.fits) << c.k << " of " << c.frames;
        // The two outputs are compared only when the call reports a fit; for a refused slot their
        // contents are left open.
        if (c.fits) {
            EXPECT_EQ(bar, c.bar);
            EXPECT_EQ(track, c.track);
        }
    }
}

// Each player's bars and icon frame are in the colours its units had: the
// slot it drew at the match start, one of its own for each player.
TEST(ScoreScreenRules, EachPlayersBarsAreInItsOwnPlayerColour) {
    struct Case {
        uint32_t players;
        uint32_t seed; // 0: the slots in player order (fixed start positions)
    };
    const Case cases[] = {{2, 0}, {2, 4242}, {2, 31}, {8, 0}, {8, 4242}, {8, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + " players, seed " + std::to_string(c.seed));
        ResetPlayerColours();
        ResetGameRandom(c.seed);
        // The random source is on only around the shuffle, and only for a nonzero seed, so each
        // seeded case draws a repeatable order and later code finds it off.
        SetGameRandomEnabled(c.seed != 0);
        ShuffleColorSlots(0, c.seed == 0);
        SetGameRandomEnabled(0);
        InitPlayerColors();
        PlayerSlots = {};
        MultiplayerGame = false;
        for (uint32_t i = 0; i < c.players; ++i) {
            PlayerSlots[i].type = i == 0 ? kSlotHuman : kSlotComputer;
            // The names must not be empty: a single-player computer without a name gets no score
            // entry, and the count checked below would fall short.
            std::snprintf(PlayerSlots[i].name, sizeof PlayerSlots[i].name, "Player %u", i + 1);
        }
        InitScores();
        ASSERT_EQ(ScoreEntryCount, c.players);
        std::vector<uint8_t> bars;
        for (uint32_t i = 0; i < c.players; ++i) {
            const uint32_t k = ScoreColourSlot(ScoreEntries[i]);
            // With fixed positions player i has colour slot i; after a shuffle the expected slot
            // is the one the player drew, taken from ColourSlot.
            EXPECT_EQ(k, c.seed == 0 ? i : ColourSlot[i]) << "player " << i;
            uint8_t bar = 0, track = 0;
            ASSERT_TRUE(ScoreColourFrames(k, 54, bar, track)) << "player " << i;
            bars.push_back(bar);
        }
        // Sorting puts equal frames next to each other, so adjacent_find reaching the end proves
        // that no two bars match.
        std::sort(bars.begin(), bars.end());
        EXPECT_EQ(std::adjacent_find(bars.begin(), bars.end()), bars.end())
            << "two players share a bar colour";
    }
    // This test has no fixture to clean up after it, so it restores the slots and colours itself.
    PlayerSlots = {};
    ResetPlayerColours();
}

TEST(ScoreScreenRules, TheGameTimeShowsHoursOnlyFromAnHour) {
    EXPECT_EQ(ScoreTimeText(0), "00:00");
    EXPECT_EQ(ScoreTimeText(59), "00:59");
    EXPECT_EQ(ScoreTimeText(3599), "59:59");
    EXPECT_EQ(ScoreTimeText(3600), "1:00:00");
    // 36061 seconds are 10 x 3600 + 60 + 1. The hours are not padded, while minutes and seconds
    // keep two digits.
    EXPECT_EQ(ScoreTimeText(36061), "10:01:01");
}

TEST(ScoreScreenRules, APlaybacksGameTimeIsItsFramesTimesItsSpeedsFrameTime) {
    struct Case {
        bool replay;
        uint32_t frames, speed, elapsed, seconds;
    };
    // Frames times milliseconds, divided by 1000 and rounded down: 24000 x 42 = 1008000 ms gives
    // 1008, and 4294967295 x 167 ms gives 717259538. For a replay the elapsed time of 77 must not
    // show up.
    const Case cases[] = {
        {false, 24000, 6, 77, 77},           // a match: its elapsed game time
        {true, 24000, 6, 77, 1008},          // fastest: 42 ms a frame
        {true, 24000, 0, 77, 4008},          // slowest: 167 ms
        {true, 24000, 200, 77, 1008},        // a speed past the table counts as the fastest
        {true, 0xFFFFFFFF, 0, 0, 717259538}, // in 64 bits: no wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScoreGameSeconds(c.replay, c.frames, c.speed, c.elapsed), c.seconds) << c.frames;
}

TEST_F(ScoreScreenTest, EveryVariantsFilesAreThereAndTheBarsHaveTheirFrames) {
    for (uint32_t v = 0; v < kScoreVariantCount; ++v) {
        LoadScoreVariant(v);
        // Colour slot 7 is the highest of eight players and its track is frame 51, so the file
        // needs at least 52 frames, which is 6 x 7 + 10.
        EXPECT_GE(ScoreGrpFrameCount(), 6u * 7 + 10) << ScoreFolder(v);
    }
}

TEST_F(ScoreScreenTest, TheOverallPageComesFirstAndTheTabsChangeThePage) {
    _CTRL* dialog = OpenScreen();
    EXPECT_EQ(ScorePageShown(), 0u);
    EXPECT_STREQ(Text(dialog, 10), GlueString(4));
    EXPECT_TRUE(Visible(dialog, kScoreFirstRowId + 1)) << "row 0";
    // Each row takes six control ids: the name is at offset 1 and the four values at offsets 2 to
    // 5, the total last.
    EXPECT_TRUE(Visible(dialog, kScoreFirstRowId + 6 + 1)) << "row 1";
    EXPECT_FALSE(Visible(dialog, kScoreFirstRowId + 12 + 1)) << "no third player";
    EXPECT_NE(std::strstr(Text(dialog, kScoreTimeId), ":"), nullptr);
    // The computer's 5000 minerals put it first on the overall page.
    CountUp(dialog);
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 1), "Warlord");
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 5), "5000");
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(dialog, kScoreFirstTabId + 1));
    EXPECT_EQ(ScorePageShown(), 1u);
    EXPECT_STREQ(Text(dialog, 10), GlueString(7));
    EXPECT_STREQ(Text(dialog, 12), GlueString(9));
    CountUp(dialog);
    // Rows are sorted anew for each page: Mara's units score of 150 beats the computer's 0 here,
    // although she was second overall.
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 1), "Mara");
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 2), "3") << "units produced";
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 3), "10") << "units killed";
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 5), "150") << "units score";
    EXPECT_TRUE(DlgFindControl(dialog, kScoreFirstRowId + 1)->flags & kCtrlPressed)
        << "the local row is highlighted";
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(dialog, kScoreFirstTabId + 3));
    EXPECT_EQ(ScorePageShown(), 3u);
    EXPECT_STREQ(Text(dialog, 11), GlueString(14));
}

TEST_F(ScoreScreenTest, TheCountUpEndsAtTheValuesAndStopsItsTimer) {
    _CTRL* dialog = OpenScreen();
    // The units page is the one with the kills column, and choosing it starts the count from zero
    // again.
    CtrlSendUserMsg(kMsgClick, 0, DlgFindControl(dialog, kScoreFirstTabId + 1));
    // Mara's 10 kills count in sixteenths: the first tick shows 1.
    ASSERT_FALSE(ScoreScreenTick(dialog));
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 3), "1");
    const uint32_t ticks = CountUp(dialog);
    EXPECT_LT(ticks, 1000u);
    EXPECT_STREQ(Text(dialog, kScoreFirstRowId + 3), "10");
    // A return of 0 means there was no timer left to remove.
    EXPECT_EQ(DlgKillTimer(kScoreCountTimer, dialog), 0u) << "the finished count-up stopped its timer";
}

TEST_F(ScoreScreenTest, TheSaveReplayButtonIsEnabledOnlyForARecordedMatchOutsideACampaign) {
    struct Case {
        bool recorded, playback;
        uint16_t mission;
        bool enabled;
    };
    // Of these cases only a recorded match that was not a playback and belongs to no mission is
    // allowed; each other row breaks one of the three conditions.
    const Case cases[] = {
        {true, false, 0, true}, {false, false, 0, false}, {true, true, 0, false}, {true, false, 3, false}};
    for (const Case& c : cases) {
        LastMatchRecordedReplay = c.recorded;
        LastMatchWasReplay = c.playback;
        CurrentMission = c.mission;
        EXPECT_EQ(ScoreSaveReplayAllowed(), c.enabled);
        // The screen is opened again for each case so that the button's state comes from the flags
        // just set, and closed at the end of the round so that only one is open.
        _CTRL* dialog = OpenScreen();
        const _CTRL* button = DlgFindControl(dialog, kScoreSaveReplayId);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(!(button->flags & kCtrlDisabled), c.enabled) << c.recorded << c.playback << c.mission;
        DlgClose(dialog);
        DlgClosePending();
    }
    // TearDown does not reset the mission, so the last case's 3 would stay behind for other tests.
    CurrentMission = 0;
}

} // namespace
