// The trigger actions reach the game screen through the hooks the program
// installs: trigger texts in the text ring, pings on the minimap, the view's
// jumps, and transmissions whose talk holds a single player's trigger wait
// until it ends, or until the skip ends it at once.
#include "console/Minimap.h"
#include "console/Portrait.h"
#include "console/TriggerPresentation.h"
#include "host/HostThread.h"
#include "ingame/TextLines.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t gNow = 0;
constexpr char kText[] = "Reinforcements have arrived.";

// A scenario string table of one string: u16 count, u16 offset, text.
std::vector<uint8_t> OneStringTable(const std::string& text) {
    std::vector<uint8_t> table(4 + text.size() + 1, 0);
    table[0] = 1;
    table[2] = 4;
    for (size_t i = 0; i < text.size(); ++i)
        table[4 + i] = uint8_t(text[i]);
    return table;
}

class TriggerPresentationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::SetTickSource([] { return gNow; });
        previous_ = TriggerHooksInUse();
        InstallTriggerPresentation();
        ASSERT_TRUE(SetScenarioStringTable(OneStringTable(kText)));
        for (PlayerSlot& slot : PlayerSlots)
            slot = {};
        PlayerSlots[0].type = kSlotHuman;
        MultiplayerGame = false;
        ReplayPlayback = false;
        LocalPlayerId = 0;
        TriggerPlayer = 0;
        CurrentTrigger = nullptr;
        ClearTriggerLists();
        ResetTriggerState(true);
        ClearTextLines();
        ClearMinimapBlinks();
        ResetPortraitState();
        Locations[0] = TLOCATION{1000, 600, 1100, 700};
        width_ = MapPixelWidth;
        height_ = MapPixelHeight;
        MapPixelWidth = MapPixelHeight = 4096;
    }
    void TearDown() override {
        MapPixelWidth = width_;
        MapPixelHeight = height_;
        SetTriggerHooks(previous_);
        host::SetTickSource(nullptr);
        ClearTextLines();
        ClearTriggerLists();
    }
    static bool ShowsTriggerText() {
        for (uint32_t slot = 0; slot < kTextLineCount; ++slot)
            if (std::string(TextLines.lines[slot].data()) == kText &&
                (TextLines.flags[slot] & kTextLineTrigger))
                return true;
        return false;
    }
    static uint32_t ActiveBlinks() {
        uint32_t n = 0;
        for (const MinimapBlink& blink : MinimapBlinks)
            n += blink.active ? 1 : 0;
        return n;
    }
    TriggerHooks previous_;
    uint32_t width_ = 0, height_ = 0;
};

TEST_F(TriggerPresentationTest, ATriggerTextShowsAsATriggerLineOnlyForTheLocalPlayer) {
    TACTION text;
    text.id = 9;
    text.text = 1;
    text.flags = kActionAlwaysShowText;
    TriggerPlayer = 1;
    EXPECT_EQ(ActDisplayText(text), 1u);
    EXPECT_FALSE(ShowsTriggerText()) << "another player's trigger shows nothing here";
    TriggerPlayer = 0;
    EXPECT_EQ(ActDisplayText(text), 1u);
    EXPECT_TRUE(ShowsTriggerText());
    ClearFlaggedTextLines();
    EXPECT_FALSE(ShowsTriggerText());
}

TEST_F(TriggerPresentationTest, APingBlinksOnTheMinimap) {
    TACTION ping;
    ping.id = 28;
    ping.location = 1;
    EXPECT_EQ(ActMinimapPing(ping), 1u);
    EXPECT_EQ(ActiveBlinks(), 1u);
}

TEST_F(TriggerPresentationTest, AMultiplayerCentreViewPutsTheLocationInTheMiddleOfTheView) {
    MultiplayerGame = true;
    ViewX = ViewY = 0;
    TACTION centre;
    centre.id = 10;
    centre.location = 1;
    EXPECT_EQ(ActCenterView(centre), 1u);
    // The view is held to the map's limits; the centre (1050, 650) asks for (730, 450).
    EXPECT_LE(ViewX, 730);
    EXPECT_LE(ViewY, 450);
    MultiplayerGame = false;
}

// A transmission in single player waits for its time in game time, as the
// trigger runner counts it (a replay ends it on the same frame), whatever
// the portrait's clock does; the skip ends the talk and the wait at once.
TEST_F(TriggerPresentationTest, ASinglePlayerTransmissionWaitsItsTimeInGameTimeAndTheSkipEndsIt) {
    TRIGGER trigger;
    TACTION& talk = trigger.actions[0];
    talk.id = 7;
    talk.location = 1;
    talk.time = 3000;
    talk.unitType = 0;
    trigger.executionFlags = kTriggerInProgress;
    CurrentTrigger = &trigger;
    gNow = 50000;
    const int32_t eventX = LastEventX, eventY = LastEventY;
    EXPECT_EQ(ActTransmission(talk), 0u);
    EXPECT_EQ(TransmissionActive, 1u);
    EXPECT_EQ(TriggerWaitActive[0], 1);
    EXPECT_EQ(TriggerWaitTime[0], 3000u) << "a time, not a wait for the portrait";
    // No unit of the type stands in the location: the talk has no place
    // (the match tests let a unit there speak, blink and be remembered).
    EXPECT_EQ(LastEventX, eventX);
    EXPECT_EQ(LastEventY, eventY);
    EXPECT_EQ(ActiveBlinks(), 0u) << "nothing blinks without a speaker";
    gNow += 100000; // the wall clock does not end it
    UpdatePortrait();
    for (uint32_t frame = 0; frame < 71; ++frame)
        UpdateTriggerTimers(42);
    EXPECT_EQ(TriggerWaitActive[0], 1) << "71 frames of 42 ms: the talk goes on";
    UpdateTriggerTimers(42);
    EXPECT_EQ(TriggerWaitActive[0], 0) << "the 72nd frame ends the wait";
    EndTransmission();
    EXPECT_EQ(TransmissionActive, 0u);
    EXPECT_EQ(ActTransmission(talk), 1u) << "the action is over";

    // A second talk, skipped.
    TriggerLists[0].push_back(trigger);
    CurrentTrigger = &TriggerLists[0][0];
    TACTION& second = TriggerLists[0][0].actions[0];
    second.flags = 0;
    EXPECT_EQ(ActTransmission(second), 0u);
    ASSERT_EQ(TransmissionActive, 1u);
    ASSERT_TRUE(TriggerWaitSkippable());
    SkipTriggerWait();
    EXPECT_EQ(TransmissionActive, 0u) << "the skip ends the talk";
    EXPECT_EQ(TriggerWaitActive[0], 0);
    EXPECT_NE(TriggerLists[0][0].executionFlags & kTriggerSkipped, 0u);
}

} // namespace
