#include "scenario/BriefingActions.h"

#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "state/MatchShared.h"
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

BriefingHooks RecordingHooks() {
    BriefingHooks h;
    h.playSound = [](const char* name) { Record(std::string("sound ") + name); };
    h.showText = [](const char* text, uint32_t ms) {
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

class BriefingActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = SetBriefingHooks(RecordingHooks());
        gCalls.clear();
        BriefingWaiting = 0;
        CampaignMission = 0;
        std::vector<uint8_t> table;
        std::string error;
        ASSERT_TRUE(WriteStringTable({"hello", "voice.wav", "win them all"}, table, error)) << error;
        ASSERT_TRUE(SetScenarioStringTable(table));
    }
    void TearDown() override {
        SetBriefingHooks(previous_);
        FreeScenarioStrings();
        CampaignMission = 0;
    }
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
    EXPECT_EQ(RunBriefingActions(t), 0u);
    EXPECT_EQ(t.executionFlags & kBriefingRunning, kBriefingRunning);
    EXPECT_EQ(RunBriefingActions(t), 0u) << "still waiting";
    EndBriefingWait();
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"show 2 7", "text [hello] 900", "timer 1500",
                                                "objectives win them all", "hide 2"}));
    EXPECT_EQ(MissionObjectives[LocalPlayerId], 3u);
    EXPECT_EQ(t.currentAction, 0);
    EXPECT_EQ(t.executionFlags & kBriefingRunning, 0u);
}

TEST_F(BriefingActionsTest, AScriptWhoseFirstActionEndsItEndsAtOnce) {
    TRIGGER t = Script({});
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_TRUE(gCalls.empty());
    TRIGGER notBriefing = Script({Action(kBriefingWait)});
    notBriefing.conditions[0].id = 12;
    EXPECT_EQ(RunBriefingActions(notBriefing), 1u);
    EXPECT_TRUE(gCalls.empty()) << "a record that is no briefing trigger runs nothing";
}

TEST_F(BriefingActionsTest, DisabledActionsAreSkippedAlsoWhenTheScriptResumes) {
    TACTION wait = Action(kBriefingWait), disabledTalk = Action(kBriefingPortraitTalk),
            hide = Action(kBriefingHidePortrait);
    wait.time = 10;
    disabledTalk.flags = kBriefingActionDisabled;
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
    send.modifier = 9;
    TRIGGER t = Script({send});
    EXPECT_EQ(RunBriefingActions(t), 0u);
    EndBriefingWait();
    EXPECT_EQ(RunBriefingActions(t), 1u);
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"sound voice.wav", "text [hello] 300", "talk 1 0", "timer 0"}));
}

TEST_F(BriefingActionsTest, TextsPastTheTableAreEmptyAndIdZeroShowsNone) {
    TACTION past = Action(kBriefingText), none = Action(kBriefingText), unknown = Action(12);
    past.text = 40;
    TRIGGER t = Script({past, none, unknown});
    EXPECT_EQ(RunBriefingActions(t), 1u) << "ids of 10 and above count as done";
    EXPECT_EQ(gCalls, (std::vector<std::string>{"text [] 0", "text none 0"}));
}

TEST_F(BriefingActionsTest, SoundNamesStayInsideTheMapOrTheMissionsFolder) {
    EXPECT_EQ(BriefingSoundName("voice.wav"), "voice.wav");
    EXPECT_EQ(BriefingSoundName("..\\..\\secret.wav"), "");
    EXPECT_EQ(BriefingSoundName("sound\\..\\x.wav"), "");
    EXPECT_EQ(BriefingSoundName("C:\\x.wav"), "");
    EXPECT_EQ(BriefingSoundName("/etc/x.wav"), "");
    EXPECT_EQ(BriefingSoundName("..voice.wav"), "..voice.wav") << "two dots inside a name are no parent part";
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", "campaign\\orvani\\mission01");
    CampaignMission = 1;
    EXPECT_EQ(BriefingSoundName("voice.wav"), "campaign\\orvani\\voice.wav");
    CurrentMapPath[0] = 0;
}

} // namespace
