/*
 * Runs briefing scripts against hooks that write every request to the briefing room into one list,
 * then compares that list with the expected order. A run returns 0 while the script waits and 1
 * once it is done; the trigger itself remembers how far it got, so a test ends the wait and runs
 * the same trigger again to resume. Sound name lookup and the list of briefing triggers kept for
 * the local player are tested as well. The hooks, the wait flag, the mission number and the string
 * table are globals, so each test has to start from known values and put back what it changed.
 */
#include "scenario/BriefingActions.h"

#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the briefing room was asked to do, in order.
std::vector<std::string> gCalls;

void Record(const std::string& call) {
    gCalls.push_back(call);
}

// Each hook turns its arguments into one line of text, so a whole sequence can be compared as
// plain strings: a request for slot 2 and type 7 becomes "show 2 7".
BriefingHooks RecordingHooks() {
    BriefingHooks h;
    h.playSound = [](const char* name) { Record(std::string("sound ") + name); };
    h.showText = [](const char* text, uint32_t ms) {
        // A null text is written as none and an empty one as [], because the tests must tell "no
        // text" from "a text with nothing in it".
        Record(std::string("text ") + (text ? "[" + std::string(text) + "]" : "none") + " " +
               std::to_string(ms));
    };
    h.showObjectives = [](const char* text) { Record(std::string("objectives ") + (text ? text : "none")); };
    h.showPortrait = [](uint8_t slot, uint16_t type) {
        Record("show " + std::to_string(slot) + " " + std::to_string(type));
    };
    h.hidePortrait = [](uint8_t slot) { Record("hide " + std::to_string(slot)); };
    h.portraitTalk = [](uint8_t slot, uint32_t ms) {
        Record("talk " + std::to_string(slot) + " " + std::to_string(ms));
    };
    h.revealSkipControls = [] { Record("skip controls"); };
    h.startWaitTimer = [](uint32_t ms) { Record("timer " + std::to_string(ms)); };
    return h;
}

// Swaps in the recording hooks and a small string table for each test. SetBriefingHooks hands back
// the hooks it replaces, and TearDown reinstalls them so that later tests don't write to this
// list.
class BriefingActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = SetBriefingHooks(RecordingHooks());
        gCalls.clear();
        BriefingWaiting = 0;
        CampaignMission = 0;
        std::vector<uint8_t> table;
        std::string error;
        // String ids count from 1: 1 is "hello", 2 is "voice.wav" and 3 is "win them all". Id 0
        // means no string.
        ASSERT_TRUE(WriteStringTable({"hello", "voice.wav", "win them all"}, table, error)) << error;
        ASSERT_TRUE(SetScenarioStringTable(table));
    }
    void TearDown() override {
        SetBriefingHooks(previous_);
        FreeScenarioStrings();
        CampaignMission = 0;
    }
    // Builds a trigger that counts as a briefing. The id 13 in the first condition is what marks
    // it; with another id RunBriefingActions runs nothing. Action slots after the given ones keep
    // their default, which ends the script, and the list must fit into t.actions.
    static TRIGGER Script(const std::vector<TACTION>& actions) {
        TRIGGER t;
        t.conditions[0].id = 13;
        for (size_t i = 0; i < actions.size(); ++i)
            t.actions[i] = actions[i];
        return t;
    }
    static TACTION Action(uint8_t id) {
        TACTION a;
        a.id = id;
        return a;
    }
    BriefingHooks previous_;
};

TEST_F(BriefingActionsTest, AScriptRunsItsActionsInOrderAndWaitsOnTheTimer) {
    TACTION show = Action(kBriefingShowPortrait), text = Action(kBriefingText), wait = Action(kBriefingWait),
            objectives = Action(kBriefingObjectives), hide = Action(kBriefingHidePortrait);
    show.player = 2;
    show.unitType = 7;
    text.text = 1;
    text.time = 900;
    wait.time = 1500;
    objectives.text = 3;
    hide.player = 2;
    TRIGGER t = Script({show, text, wait, objectives, hide});
    // The first run gets through the portrait and the text, starts the timer and stops there. The
    // running flag stays set so that the next run resumes instead of starting over.
    EXPECT_EQ(RunBriefingActions(t), 0u);
    EXPECT_EQ(t.executionFlags & kBriefingRunning, kBriefingRunning);
    // Running again during the wait changes nothing; the expected list below holds each request
    // just once.
    EXPECT_EQ(RunBriefingActions(t), 0u) << "still waiting";
    EndBriefingWait();
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"show 2 7", "text [hello] 900", "timer 1500",
                                                "objectives win them all", "hide 2"}));
    // The objectives action also stores its string id for the local player, besides showing the
    // text.
    EXPECT_EQ(MissionObjectives[LocalPlayerId], 3u);
    // A finished script is rewound to its first action and loses its running flag.
    EXPECT_EQ(t.currentAction, 0);
    EXPECT_EQ(t.executionFlags & kBriefingRunning, 0u);
}

TEST_F(BriefingActionsTest, AScriptWhoseFirstActionEndsItEndsAtOnce) {
    TRIGGER t = Script({});
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_TRUE(gCalls.empty());
    TRIGGER notBriefing = Script({Action(kBriefingWait)});
    // The wait action would start a timer if it ran, so an empty list shows that the condition id
    // is checked before any action.
    notBriefing.conditions[0].id = 12;
    EXPECT_EQ(RunBriefingActions(notBriefing), 1u);
    EXPECT_TRUE(gCalls.empty()) << "a record that is no briefing trigger runs nothing";
}

TEST_F(BriefingActionsTest, DisabledActionsAreSkippedAlsoWhenTheScriptResumes) {
    TACTION wait = Action(kBriefingWait), disabledTalk = Action(kBriefingPortraitTalk),
            hide = Action(kBriefingHidePortrait);
    wait.time = 10;
    disabledTalk.flags = kBriefingActionDisabled;
    // One disabled action stands before the wait and one right after it, because the first run and
    // the resumed run each have to skip on their own. Neither may leave a talk entry.
    TRIGGER t = Script({disabledTalk, wait, disabledTalk, hide});
    EXPECT_EQ(RunBriefingActions(t), 0u);
    EndBriefingWait();
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"timer 10", "hide 0"}));
}

TEST_F(BriefingActionsTest, ATransmissionWhoseAmountPassesItsTimeTalksAndWaitsForNothing) {
    TACTION send = Action(kBriefingTransmission);
    send.text = 1;
    send.sound = 2;
    send.player = 1;
    send.time = 300;
    send.operand = 500;
    // Modifier 9 takes the operand off the time. Here 300 - 500 would fall below zero, so the talk
    // and the timer get 0 instead of a huge unsigned number, while the text keeps its 300.
    send.modifier = 9;
    TRIGGER t = Script({send});
    // A timer of 0 is still a wait: the script returns 0 and needs EndBriefingWait before it can
    // finish.
    EXPECT_EQ(RunBriefingActions(t), 0u);
    EndBriefingWait();
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"sound voice.wav", "text [hello] 300", "talk 1 0", "timer 0"}));
}

TEST_F(BriefingActionsTest, TextsPastTheTableAreEmptyAndIdZeroShowsNone) {
    TACTION past = Action(kBriefingText), none = Action(kBriefingText), unknown = Action(12);
    // The table has three strings, so id 40 gives an empty text, whereas the untouched id 0 of the
    // next action passes null to the hook.
    past.text = 40;
    TRIGGER t = Script({past, none, unknown});
    EXPECT_EQ(RunBriefingActions(t), 1u) << "ids of 10 and above count as done";
    EXPECT_EQ(gCalls, (std::vector<std::string>{"text [] 0", "text none 0"}));
}

TEST_F(BriefingActionsTest, SoundNamesStayInsideTheMapOrTheMissionsFolder) {
    // Outside a campaign a plain name comes back unchanged. A name with ".." as a whole path part,
    // a drive letter or a leading slash gives an empty name.
    EXPECT_EQ(BriefingSoundName("voice.wav"), "voice.wav");
    EXPECT_EQ(BriefingSoundName("..\\..\\secret.wav"), "");
    EXPECT_EQ(BriefingSoundName("sound\\..\\x.wav"), "");
    EXPECT_EQ(BriefingSoundName("C:\\x.wav"), "");
    EXPECT_EQ(BriefingSoundName("/etc/x.wav"), "");
    EXPECT_EQ(BriefingSoundName("..voice.wav"), "..voice.wav") << "two dots inside a name are no parent part";
    // In a campaign mission the name is looked up beside the current map: the last part of the
    // path, mission01, is replaced by the sound name.
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", "campaign\\orvani\\mission01");
    CampaignMission = 1;
    EXPECT_EQ(BriefingSoundName("voice.wav"), "campaign\\orvani\\voice.wav");
    // The fixture does not reset the map path, so the test clears it itself.
    CurrentMapPath[0] = 0;
}

} // namespace

namespace {

// One action alone in a script: what the room is asked to do, and whether
// the script is done at once or waits.
struct ActionCase {
    const char* name;
    TACTION action;
    uint32_t campaignMission;
    std::vector<std::string> calls;
    // What the first run returns: 1 if the script finished, 0 if it stopped to wait.
    uint32_t done;
};

// Lets a table row give an action in one line. After the id come player, unit type, text id, sound
// id and time, then the modifier and its operand, which most rows leave at 0.
TACTION Make(uint8_t id, uint32_t player, uint16_t unitType, uint32_t text, uint32_t sound, uint32_t time,
             uint8_t modifier = 0, uint32_t operand = 0) {
    TACTION a;
    a.id = id;
    a.player = player;
    a.unitType = unitType;
    a.text = text;
    a.sound = sound;
    a.time = time;
    a.modifier = modifier;
    a.operand = operand;
    return a;
}

} // namespace

TEST_F(BriefingActionsTest, EachActionAsksTheRoomForItsWorkAndRefusesSlotsPastTheFourth) {
    // Portrait slots run from 0 to 3. Slot 256 is there because the hooks take an 8-bit slot: cut
    // down before the check, it would pass as slot 0. A transmission to a bad slot drops only the
    // talk and still shows its text and waits. With modifier 8 the operand is added, so 1000 + 500
    // gives 1500 for the talk and the timer, but the text stays at 1000.
    const ActionCase cases[] = {
        {"wait", Make(kBriefingWait, 0, 0, 0, 0, 1500), 0, {"timer 1500"}, 0},
        {"sound", Make(kBriefingPlaySound, 0, 0, 0, 2, 0), 0, {"sound voice.wav"}, 1},
        {"no sound", Make(kBriefingPlaySound, 0, 0, 0, 0, 0), 0, {}, 1},
        {"text", Make(kBriefingText, 0, 0, 1, 0, 2500), 0, {"text [hello] 2500"}, 1},
        {"objectives", Make(kBriefingObjectives, 0, 0, 3, 0, 0), 0, {"objectives win them all"}, 1},
        {"show", Make(kBriefingShowPortrait, 3, 41, 0, 0, 0), 0, {"show 3 41"}, 1},
        {"show past the slots", Make(kBriefingShowPortrait, 4, 41, 0, 0, 0), 0, {}, 1},
        {"show in slot 256", Make(kBriefingShowPortrait, 256, 41, 0, 0, 0), 0, {}, 1},
        {"hide", Make(kBriefingHidePortrait, 1, 0, 0, 0, 0), 0, {"hide 1"}, 1},
        {"hide past the slots", Make(kBriefingHidePortrait, 0x7FFFFFFF, 0, 0, 0, 0), 0, {}, 1},
        {"talk", Make(kBriefingPortraitTalk, 2, 0, 0, 0, 800), 0, {"talk 2 800"}, 1},
        {"transmission",
         Make(kBriefingTransmission, 0, 0, 1, 2, 3000),
         0,
         {"sound voice.wav", "text [hello] 3000", "talk 0 3000", "timer 3000"},
         0},
        {"transmission plus",
         Make(kBriefingTransmission, 1, 0, 1, 0, 1000, 8, 500),
         0,
         {"text [hello] 1000", "talk 1 1500", "timer 1500"},
         0},
        {"transmission in slot 9 talks nowhere",
         Make(kBriefingTransmission, 9, 0, 1, 0, 1000),
         0,
         {"text [hello] 1000", "timer 1000"},
         0},
        {"skip outside a campaign", Make(kBriefingSkipTutorial, 0, 0, 0, 0, 0), 0, {}, 1},
        {"skip in a campaign", Make(kBriefingSkipTutorial, 0, 0, 0, 0, 0), 1, {"skip controls"}, 1},
        {"no handler", Make(kBriefingActionCount, 0, 0, 1, 0, 0), 0, {}, 1},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        // A case that ends in a wait leaves this set, and the next case would then return 0
        // without running its action.
        BriefingWaiting = 0;
        CampaignMission = uint16_t(c.campaignMission);
        TRIGGER t = Script({c.action});
        EXPECT_EQ(RunBriefingActions(t), c.done);
        EXPECT_EQ(gCalls, c.calls);
    }
}

// The map's briefing triggers are kept once for every code that names the
// local player: its own id, all players and its force.
TEST(BriefingTriggerList, ATriggerIsKeptOncePerCodeThatNamesTheLocalPlayer) {
    struct Case {
        std::vector<uint8_t> codes;
        size_t copies;
    };
    // The local player is 2 and belongs to force 2, so kPlayerCodeForce1 + 1 names it and
    // kPlayerCodeForce1 does not. Codes add up: its own id, all players and its force together
    // give three copies.
    const Case cases[] = {
        {{2}, 1},
        {{3}, 0},
        {{kPlayerCodeAll}, 1},
        {{2, kPlayerCodeAll}, 2},
        {{kPlayerCodeForce1 + 1}, 1},
        {{kPlayerCodeForce1}, 0},
        {{2, kPlayerCodeAll, kPlayerCodeForce1 + 1}, 3},
        {{}, 0},
    };
    // This test has no fixture to restore globals, so it saves them here and writes them back at
    // the end.
    const uint8_t savedLocal = LocalPlayerId;
    const auto savedSlots = PlayerSlots;
    LocalPlayerId = 2;
    PlayerSlots[2].force = 2;
    for (const Case& c : cases) {
        BriefingTriggers.clear();
        TRIGGER t;
        for (const uint8_t code : c.codes)
            t.players[code] = 1;
        // The call reports success even when no code names the local player and nothing is kept.
        EXPECT_EQ(AddBriefingTrigger(t), 1u);
        EXPECT_EQ(BriefingTriggers.size(), c.copies) << c.codes.size() << " codes";
    }
    BriefingTriggers.clear();
    PlayerSlots = savedSlots;
    LocalPlayerId = savedLocal;
}
