// The briefing rooms over the install's dialogs, frames, portrait movies and
// the first Orvani mission's briefing script, on a test clock: the scroll
// plan and the scroll itself, the script run on the room's tick (portraits,
// objectives, transmissions), readiness (Start twice sends one finished
// command; a single-player room ends with 101), the portraits' generator,
// weights and fallbacks, each room's resources, what follows a room's end,
// and the campaign movies' lead-ins.
#include "glue/gluBrfPort.h"
#include "glue/gluRdy.h"
#include "glue/gluRdyRooms.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostThread.h"
#include "kavel/core/KFile.h"
#include "match/LobbyCommands.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/BriefingActions.h"
#include "scenario/MapArchive.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Triggers.h"
#include "shell/cinematic.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t gNow = 1000;

class BriefingRoomTest : public testsupport::HomeTest {
  protected:
    static void SetUpTestSuite() {
        install = std::make_unique<testsupport::TestHome>();
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
    }
    static void TearDownTestSuite() {
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        install.reset();
    }
    void SetUp() override {
        // The scenario check reads the verification block beside the program.
        std::filesystem::copy_file(install->File("QUELMARNVCOD.bin"), home.File("QUELMARNVCOD.bin"));
        // The test clock: it moves on only when the test advances it or a
        // wait (the fades) asks to sleep.
        host::SetTickSource([] { return gNow; });
        host::SetSleepHook([](uint32_t ms) { gNow += std::max<uint32_t>(ms, 1); });
        MultiplayerGame = false;
        LocalPlayerId = 0;
        PlayerSlots = {};
        CurrentMission = 0;
        GlueScreenId = kGlueBriefingOrvani;
        AppMode = kAppModeMenus;
        ReadyAnnouncementState = 0;
        ResetTurnBuffer();
        InstallBriefingRoom();
    }
    void TearDown() override {
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        CloseMapArchive();
        CurrentMapPath[0] = 0;
        CampaignMission = 0;
        MultiplayerGame = false;
        host::SetTickSource({});
        host::SetSleepHook({});
    }
    // The Orvani room over the first Orvani mission, its controls slid in.
    _CTRL* OpenRoom(const BriefingRoomVariant& room = BriefingRoomOrvani) {
        // A campaign mission's map is read from the game's archives.
        CampaignMission = 1;
        ScenarioInfo info;
        EXPECT_EQ(ReadScenarioHeader(tools::DatakitMapDataNames()[1].c_str(), &info, true), 1u);
        GlueScreenId = room.screen;
        _CTRL* dialog = GluLoadScreenDialog(room.dialog);
        DlgShow(room.screen == 7   ? BriefingRoomProcO
                : room.screen == 8 ? BriefingRoomProcR
                                   : BriefingRoomProcE,
                dialog);
        // The briefing starts once the controls have slid in.
        for (int step = 0; step < 1000 && BriefingDialog != dialog; ++step)
            Advance(5);
        EXPECT_EQ(BriefingDialog, dialog);
        return dialog;
    }
    static bool Visible(_CTRL* dialog, int16_t id) {
        const _CTRL* c = DlgFindControl(dialog, id);
        return c && (c->flags & kCtrlVisible);
    }
    static void Advance(uint32_t ms) {
        for (uint32_t t = 0; t < ms; ++t) {
            ++gNow;
            DlgRunTimers();
        }
    }
    static inline std::unique_ptr<testsupport::TestHome> install;
    static inline HKARCHIVE archive = nullptr;
};

TEST(BriefingScroll, ATextScrollsOnlyWhenTallerThanItsControlAndALongOnePausesFourSeconds) {
    struct Case {
        int32_t visible, text;
        uint32_t time;
        BriefingScrollPlan plan;
    };
    // d = max(half, h - half), half = (v + 1) / 2.
    const Case cases[] = {
        {199, 150, 10000, {false, 0, 0, 0}},
        {199, 199, 10000, {false, 0, 0, 0}},
        {199, 600, 10000, {true, 500, 12, 4000}}, // 3 times the control: 6000 / 500
        {199, 600, 3000, {true, 500, 6, 0}},      // at most 4 s: from the start
        {199, 600, 4000, {true, 500, 8, 0}},
        {199, 240, 4001, {true, 140, 1, 4000}}, // 1 / 140 rounds to 0: at least 1 ms
        {199, 220, 2000, {true, 120, 16, 0}},   // half the control is the least distance
    };
    for (const Case& c : cases) {
        const BriefingScrollPlan plan = PlanBriefingScroll(c.visible, c.text, c.time);
        EXPECT_EQ(plan.scrolls, c.plan.scrolls) << c.text << " rows in " << c.time;
        EXPECT_EQ(plan.distance, c.plan.distance) << c.text << " rows in " << c.time;
        EXPECT_EQ(plan.interval, c.plan.interval) << c.text << " rows in " << c.time;
        EXPECT_EQ(plan.delay, c.plan.delay) << c.text << " rows in " << c.time;
    }
    // The window of 200 rows stays inside a bitmap of 4000.
    EXPECT_EQ(BriefingScrollLimit(199, 4000), 3800);
    EXPECT_EQ(BriefingScrollLimit(199, 100), 0);
}

TEST(BriefingPortraitRules, TheGeneratorIsTheCLibrarysRandAndTheWeightsPickTheFirstSumReachingTheRoll) {
    SeedBriefingPortraitRandom(1);
    const uint32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (const uint32_t value : expected)
        EXPECT_EQ(BriefingPortraitRandom(), value);
    struct Case {
        std::array<uint8_t, 4> weights;
        uint32_t roll, variant;
    };
    const Case cases[] = {
        {{25, 25, 25, 25}, 0, 0},  {{25, 25, 25, 25}, 25, 0},
        {{25, 25, 25, 25}, 26, 1}, {{25, 25, 25, 25}, 50, 1},
        {{25, 25, 25, 25}, 51, 2}, {{25, 25, 25, 25}, 100, 3},
        {{100, 0, 0, 0}, 0, 0},    {{100, 0, 0, 0}, 100, 0},
        {{30, 20, 10, 0}, 61, 0}, // short of 100
        {{30, 20, 10, 0}, 60, 2},  {{0, 0, 0, 100}, 1, 3},
        {{90, 200, 0, 0}, 95, 0}, // the sum wraps at 8 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickIdleVariant(c.weights, c.roll), c.variant) << "roll " << c.roll;
    // A talk never repeats the one opened last.
    for (int32_t last = -1; last < 3; ++last)
        for (uint32_t draw = 0; draw < 3; ++draw)
            EXPECT_NE(int32_t(PickTalkVariant(draw, last)), last);
    EXPECT_EQ(PickTalkVariant(2, 2), 1u);
    EXPECT_EQ(PickTalkVariant(0, 0), 2u);
    EXPECT_EQ(PickTalkVariant(1, -1), 1u);
}

TEST(BriefingRoomEnds, EachEndingLeadsWhereTheRoomSays) {
    struct Case {
        int32_t result;
        bool multiplayer;
        uint8_t expansion;
        uint32_t screen;
        uint32_t mode;
    };
    const Case cases[] = {
        {kBriefingCancelId, false, 0, kGlueCampaign, kAppModeMenus},
        {kBriefingCancelId, false, 1, kGlueExpCampaign, kAppModeMenus},
        {kBriefingEndCloseAll, false, 0, kGlueBriefingKril, kAppModeMenus}, // unchanged
        {kBriefingEndAllReady, false, 0, kGlueBriefingKril, kAppModeStartMatch},
        {kBriefingStartId + 100, false, 0, kGlueMainMenu, kAppModeMenus},
    };
    for (const Case& c : cases) {
        GlueScreenId = kGlueBriefingKril;
        AppMode = kAppModeMenus;
        MultiplayerGame = c.multiplayer;
        ExpansionGame = c.expansion;
        ActOnBriefingRoomEnd(c.result);
        EXPECT_EQ(GlueScreenId, c.screen) << c.result;
        EXPECT_EQ(AppMode, c.mode) << c.result;
    }
    ExpansionGame = 0;
}

TEST(CampaignCinematics, TenMoviesHaveALeadInAndOthersNone) {
    EXPECT_EQ(CinematicLeadIn(14), 10u);
    EXPECT_EQ(CinematicLeadIn(6), 2u);
    EXPECT_EQ(CinematicLeadIn(22), 19u);
    EXPECT_EQ(CinematicLeadIn(13), kCinematicNone);
    EXPECT_EQ(CinematicLeadIn(23), kCinematicNone);
    EXPECT_EQ(CinematicLeadIn(27), kCinematicNone);
}

TEST_F(BriefingRoomTest, EveryRoomHasItsControlsAndItsFramesAndStartsTheBriefing) {
    for (const BriefingRoomVariant* room : {&BriefingRoomOrvani, &BriefingRoomKril, &BriefingRoomElthari}) {
        SCOPED_TRACE(room->dialog);
        _CTRL* dialog = OpenRoom(*room);
        ASSERT_NE(dialog, nullptr);
        for (const int16_t id :
             {1, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -10, -11, -12, -13, -14})
            EXPECT_NE(DlgFindControl(dialog, id), nullptr) << id;
        EXPECT_EQ(BriefingDialog, dialog);
        EXPECT_EQ(BriefingTriggers.size(), 1u) << "the mission's one briefing trigger, for all players";
        EXPECT_EQ(BriefingCurrentTrigger(), 0);
        EXPECT_EQ(ReadyAnnouncementState, kBriefingInRoom);
        EXPECT_FALSE(Visible(dialog, kBriefingEmptyId));
        EXPECT_FALSE(Visible(dialog, kBriefingSkipId));
        for (const int16_t id : {kBriefingStartId, kBriefingCancelId, kBriefingReplayId})
            EXPECT_TRUE(Visible(dialog, id)) << id;
        DlgClose(dialog);
        DlgClosePending();
        EXPECT_EQ(BriefingDialog, nullptr);
        EXPECT_TRUE(BriefingTriggers.empty());
        EXPECT_EQ(ReadyAnnouncementState, kBriefingNotInRoom);
    }
}

TEST_F(BriefingRoomTest, TheScriptShowsThePortraitsTheObjectivesAndTheTransmissions) {
    CurrentMission = 1;
    _CTRL* dialog = OpenRoom();
    // Show portrait 0 (the Orvani worker's portrait 17), then wait 600 ms.
    Advance(110);
    BriefingPortraitView slot0 = BriefingPortraitOf(0);
    EXPECT_TRUE(slot0.present);
    EXPECT_EQ(slot0.portrait, 17);
    EXPECT_TRUE(slot0.videoOpen);
    EXPECT_EQ(std::string(slot0.movie).rfind("portrait\\orv\\orvfid", 0), 0u) << slot0.movie;
    // Shown once its first frame was drawn.
    Advance(200);
    EXPECT_TRUE(Visible(dialog, kBriefingFirstPortraitId));
    EXPECT_EQ(BriefingPortraitOf(0).flags & kPortraitWaitingToShow, 0);
    EXPECT_FALSE(Visible(dialog, kBriefingObjectivesId)) << "the wait holds the script";
    Advance(700);
    // The objectives and the first transmission: text, and the talk.
    EXPECT_TRUE(Visible(dialog, kBriefingObjectivesId));
    EXPECT_EQ(std::string(DlgFindControl(dialog, kBriefingObjectivesId)->text).rfind("Objectives:", 0), 0u);
    EXPECT_TRUE(Visible(dialog, kBriefingTextId));
    EXPECT_EQ(BriefingPortraitOf(0).flags & kPortraitTalking, kPortraitTalking);
    EXPECT_GT(BriefingTextHeight(), 0);
    EXPECT_FALSE(Visible(dialog, kBriefingFirstPortraitId + 2)) << "the enemy comes after the transmission";
    Advance(5200);
    // The talk is over; the enemy's portrait (slot 2) talks in its turn.
    EXPECT_EQ(BriefingPortraitOf(0).flags & kPortraitTalking, 0);
    EXPECT_EQ(BriefingPortraitOf(2).portrait, 38) << "the Kril worker's portrait";
    EXPECT_EQ(BriefingPortraitOf(2).flags & kPortraitTalking, kPortraitTalking);
    Advance(3700);
    // The last action of a lesson reveals the skip-tutorial controls; the
    // script has ended.
    EXPECT_TRUE(Visible(dialog, kBriefingSkipId));
    EXPECT_TRUE(Visible(dialog, kBriefingSkipCompanionId));
    EXPECT_EQ(BriefingCurrentTrigger(), -1);
    EXPECT_EQ(ReadyAnnouncementState, kBriefingInRoom) << "single player: done only when Start is pressed";
    // The replay starts the script again from its first trigger.
    DlgResult = kBriefingReplayId;
    EXPECT_EQ(CtrlSendUserMsg(kMsgClick, 0, dialog), 1u);
    EXPECT_EQ(BriefingCurrentTrigger(), 0);
    EXPECT_FALSE(Visible(dialog, kBriefingObjectivesId));
    EXPECT_FALSE(BriefingPortraitOf(0).videoOpen);
}

TEST_F(BriefingRoomTest, ALongTextPausesFourSecondsThenScrollsInsideItsBitmapUntilItExpires) {
    _CTRL* dialog = OpenRoom();
    BriefingTriggers.clear(); // no script texts in between
    const auto lines = [](int count) {
        std::string text;
        for (int line = 0; line < count; ++line)
            text += "Line " + std::to_string(line) + " of the long report\n";
        return text;
    };
    // Taller than the bitmap (20 times the control): cut at its last whole line.
    BriefingShowText(lines(1000).c_str(), 10000);
    EXPECT_LE(BriefingTextHeight(), BriefingTextBitmap.height);
    EXPECT_GT(BriefingTextHeight(), BriefingTextBitmap.height - 30);
    // About three times the control's height, for 10 s.
    _CTRL* c = DlgFindControl(dialog, kBriefingTextId);
    const int32_t visible = c->bottom - c->top;
    int32_t count = 1;
    for (; count < 400; ++count) {
        BriefingShowText(lines(count).c_str(), 10000);
        if (BriefingTextHeight() >= 3 * (visible + 1))
            break;
    }
    const int32_t height = BriefingTextHeight();
    const BriefingScrollPlan plan = PlanBriefingScroll(visible, height, 10000);
    ASSERT_TRUE(plan.scrolls);
    ASSERT_EQ(plan.delay, 4000u);
    ASSERT_GE(plan.interval, 10u);
    Advance(3990);
    EXPECT_EQ(BriefingScrollOffset, 0) << "the pause";
    // One row a step: a timer fires once its interval has passed.
    Advance(20 + plan.interval * 50);
    EXPECT_GE(BriefingScrollOffset, 45 * plan.interval / (plan.interval + 1));
    EXPECT_LE(BriefingScrollOffset, 52);
    EXPECT_TRUE(Visible(dialog, kBriefingTextId));
    Advance(6000);
    EXPECT_FALSE(Visible(dialog, kBriefingTextId)) << "hidden at 10 s";
    EXPECT_LE(BriefingScrollOffset, BriefingScrollLimit(visible, BriefingTextBitmap.height));
    // A short text never scrolls.
    BriefingShowText("Short.", 3000);
    Advance(2900);
    EXPECT_EQ(BriefingScrollOffset, 0);
    EXPECT_TRUE(Visible(dialog, kBriefingTextId));
}

TEST_F(BriefingRoomTest, StartEndsASinglePlayerRoomWith101AndSendsNothing) {
    _CTRL* dialog = OpenRoom();
    DlgResult = kBriefingStartId;
    EXPECT_EQ(CtrlSendUserMsg(kMsgClick, 0, dialog), 1u);
    EXPECT_EQ(ReadyAnnouncementState, kBriefingDoneWaiting);
    EXPECT_NE(DlgFindControl(dialog, kBriefingStartId)->flags & kCtrlDisabled, 0u);
    EXPECT_EQ(TurnBufferLength, 0u);
    BriefingWaitPoll(dialog);
    EXPECT_EQ(DlgResult, kBriefingEndAllReady);
    EXPECT_EQ(dialog->dialog.frameProc, nullptr);
}

TEST_F(BriefingRoomTest, InMultiplayerStartTwiceQueuesTheFinishedCommandOnce) {
    _CTRL* dialog = OpenRoom();
    MultiplayerGame = true;
    ResetTurnBuffer();
    ReadyAnnouncementState = kBriefingInRoom;
    BriefingFinish(dialog, false);
    BriefingFinish(dialog, false);
    ASSERT_EQ(TurnBufferLength, 1u);
    EXPECT_EQ(TurnBuffer[0], kLobbyReadyMark);
    EXPECT_EQ(ReadyAnnouncementState, kBriefingDoneWaiting);
    EXPECT_TRUE(Visible(dialog, kBriefingWaitingId));
    // The turn's question whether a player is done reads the flags the
    // finished command sets.
    LobbyReady = {};
    LobbyReady[3] = 1;
    ASSERT_NE(MatchHooksInUse().isPlayerReady, nullptr);
    EXPECT_TRUE(MatchHooksInUse().isPlayerReady(3));
    EXPECT_FALSE(MatchHooksInUse().isPlayerReady(2));
    EXPECT_FALSE(MatchHooksInUse().isPlayerReady(200));
    LobbyReady = {};
    MultiplayerGame = false;
}

TEST_F(BriefingRoomTest, ARequestToCloseEveryScreenEndsTheWaitingRoomWith100) {
    _CTRL* dialog = OpenRoom();
    GlueScreenId = kGlueScreenCloseAll;
    BriefingWaitPoll(dialog);
    EXPECT_EQ(DlgResult, kBriefingEndCloseAll);
}

TEST_F(BriefingRoomTest, APortraitFallsBackToLowerMoviesAndStaysHiddenWithoutAny) {
    _CTRL* dialog = OpenRoom();
    // Idle movie 2 is missing (the install has 0 and 1): the pick falls back to 1.
    // The slots' generator is seeded so the roll is not 0 (a roll of 0 takes
    // movie 0 whatever its weight, as the pick's rule gives).
    SetBriefingPortraitEntryForTesting(17, "orv\\orvfid", "orv\\orvtlk", {0, 0, 100, 0});
    SeedBriefingPortraitRandom(123456);
    BriefingShowPortrait(0, 7);
    EXPECT_STREQ(BriefingPortraitOf(0).movie, "portrait\\orv\\orvfid1.smk");
    // A portrait without movies stays hidden.
    SetBriefingPortraitEntryForTesting(17, "orv\\nothing", "orv\\nothing", {100, 0, 0, 0});
    BriefingShowPortrait(1, 7);
    EXPECT_FALSE(BriefingPortraitOf(1).videoOpen);
    Advance(500);
    EXPECT_FALSE(Visible(dialog, kBriefingFirstPortraitId + 1));
    // Two talks in a row never open the same talking movie.
    SetBriefingPortraitEntryForTesting(17, "orv\\orvfid", "orv\\orvtlk", {100, 0, 0, 0});
    BriefingShowPortrait(2, 7);
    int32_t last = -1;
    for (int talk = 0; talk < 12; ++talk) {
        BriefingHidePortrait(2);
        BriefingShowPortrait(2, 7);
        BriefingPortraitTalk(2, 10000);
        // The idle movie plays to its end; then a talking one opens.
        for (int step = 0; step < 200 && BriefingPortraitOf(2).lastTalk == last; ++step)
            Advance(50);
        const BriefingPortraitView view = BriefingPortraitOf(2);
        ASSERT_NE(view.lastTalk, last) << "talk " << talk;
        last = view.lastTalk;
    }
    // Bad slots, unit types and portraits from a map are refused.
    BriefingShowPortrait(4, 7);
    BriefingShowPortrait(3, 60000);
    EXPECT_FALSE(BriefingPortraitOf(3).videoOpen);
    EXPECT_FALSE(BriefingPortraitOf(4).present);
}

} // namespace
