// The game screen's mouse input in a headless match: a press and release
// at most 4 pixels apart is a click, more a box; right clicks send the
// right-click command only from the map view; digits recall groups.
#include "ingame/InputMode.h"

#include "ingame/MatchScreen.h"
#include "ingame/MousePick.h"
#include "ingame/Selection.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/TurnBuffer.h"
#include "scenario/Pause.h"
#include "scenario/Triggers.h"
#include "shell/cur.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <cstring>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

class InputModeTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        Start(OpenGround({{kWalker, 0, 200, 200}, {kWalker, 0, 240, 200}, {kWalker, 0, 280, 200}}));
        InstallSelection();
        InstallSpriteClickBox();
        ViewX = ViewY = 0;
        ConsoleMaskTop = ConsoleMaskBottom = kMapViewHeight;
        std::memset(KeyStates, 0, sizeof(KeyStates));
        SetDefaultInputMode();
        TurnBufferLength = 0;
        LastSentSelection.fill(0);
    }
    void TearDown() override {
        ResetInputProcs(0);
        SetSelection(nullptr, 0);
    }
    static uint32_t Deliver(EventType type, int16_t x, int16_t y) {
        _EVENT event{};
        event.type = uint16_t(type);
        event.x = x;
        event.y = y;
        MouseX = x;
        MouseY = y;
        if (type == EventType::LeftDown)
            MouseState |= kMouseLeft;
        if (type == EventType::LeftUp)
            MouseState &= ~uint32_t(kMouseLeft);
        const InputProc proc = InputProcs[event.type];
        return proc ? proc(&event) : 0;
    }
    static void Drag(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
        Deliver(EventType::LeftDown, x0, y0);
        Deliver(EventType::MouseMove, x1, y1);
        Deliver(EventType::LeftUp, x1, y1);
    }
};

TEST_F(InputModeTest, FourPixelsAreAClickFiveABox) {
    struct Case {
        int16_t x0, y0, x1, y1;
        uint32_t selected;
    };
    const Case kCases[] = {
        {200, 200, 204, 204, 1}, // a click on the first walker
        {180, 190, 300, 210, 3}, // a box over the three
        {150, 150, 155, 150, 0}, // 5 pixels: a box over empty ground
        {200, 420, 200, 420, 0}, // on the console: nothing
    };
    for (const Case& c : kCases) {
        SetSelection(nullptr, 0);
        Drag(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(CurrentSelectionCount(), c.selected)
            << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        EXPECT_FALSE(IsDragBoxDrawn());
        EXPECT_EQ(InputProcs[uint32_t(EventType::MouseMove)], nullptr) << "the default handlers are back";
    }
}

TEST_F(InputModeTest, RightClicksOrderOnlyFromTheMapView) {
    Drag(180, 190, 300, 210);
    ASSERT_EQ(CurrentSelectionCount(), 3u);
    struct Case {
        int16_t x, y;
        bool sends;
    };
    for (const Case c :
         {Case{500, 300, true}, Case{639, 300, false}, Case{300, 399, false}, Case{550, 380, false}}) {
        TurnBufferLength = 0;
        Deliver(EventType::RightDown, c.x, c.y);
        EXPECT_EQ(TurnBufferLength == 10 && TurnBuffer[0] == 0x14, c.sends) << c.x << "," << c.y;
    }
    TurnBufferLength = 0;
    Deliver(EventType::RightDown, 500, 300);
    const std::vector<uint8_t> queued(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    EXPECT_EQ(queued, (std::vector<uint8_t>{0x14, 0xF4, 0x01, 0x2C, 0x01, 0, 0, 228, 0, 0}));
}

TEST_F(InputModeTest, ShortcutsStoreGroupsAndDigitsRecallThem) {
    Drag(180, 190, 300, 210);
    TurnBufferLength = 0;
    _EVENT command{};
    command.type = kEventCommand;
    command.key = kCommandAssignGroup + 2; // Ctrl+3
    InputProcs[kEventCommand](&command);
    EXPECT_EQ((std::vector<uint8_t>(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength)),
              (std::vector<uint8_t>{0x13, 0, 3}));
    command.key = kCommandAddToGroup + 9; // Shift+0
    TurnBufferLength = 0;
    InputProcs[kEventCommand](&command);
    EXPECT_EQ((std::vector<uint8_t>(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength)),
              (std::vector<uint8_t>{0x13, 2, 0}));
    // The group as the executors stored it; the digit recalls it at once.
    Send(0, SelectBytes({match->PlacedId(0), match->PlacedId(2)}));
    Send(0, {0x13, 0, 3});
    SetSelection(nullptr, 0);
    _EVENT digit{};
    digit.type = uint16_t(EventType::Character);
    digit.key = '3';
    InputProcs[digit.type](&digit);
    EXPECT_EQ(CurrentSelectionCount(), 2u);
    // With Ctrl held the digit is the store shortcut's, not a recall.
    SetSelection(nullptr, 0);
    KeyStates[host::kVkControl] = 1;
    InputProcs[digit.type](&digit);
    KeyStates[host::kVkControl] = 0;
    EXPECT_EQ(CurrentSelectionCount(), 0u);
}

// While the network wait runs its own loop, the game screen's commands
// serve only the sound toggles: no group is stored, no menu opens.
TEST_F(InputModeTest, DuringTheNetworkWaitOnlyTheSoundTogglesAreServed) {
    Drag(180, 190, 300, 210);
    static uint32_t menus = 0;
    menus = 0;
    InputModeHooks hooks = InputModeHooksInUse();
    const InputModeHooks previous = hooks;
    hooks.openMenu = [](uint16_t) { ++menus; };
    SetInputModeHooks(hooks);
    _EVENT command{};
    command.type = kEventCommand;
    const bool running = MatchRunning;
    MatchRunning = true;
    for (const bool waiting : {true, false}) {
        NetWaitActive = waiting ? 1 : 0;
        TurnBufferLength = 0;
        command.key = kCommandAssignGroup + 2;
        InputProcs[kEventCommand](&command);
        command.key = kCommandGameMenu;
        InputProcs[kEventCommand](&command);
        EXPECT_EQ(TurnBufferLength == 0, waiting);
        EXPECT_EQ(menus == 0, waiting);
        EXPECT_EQ(MatchScreenKeyDown(kEscapeKey), waiting ? 1u : 0u)
            << "Escape is swallowed during the wait and left to the game otherwise";
        EXPECT_TRUE(MatchRunning) << "Escape never leaves the match by itself";
        MatchRunning = true;
    }
    NetWaitActive = 0;
    MatchRunning = running;
    SetInputModeHooks(previous);
}

// Escape skips a single player's trigger wait that allows it and is left to
// the game's accelerators otherwise (also in a multiplayer game, whose waits
// are not skipped); it never leaves the match by itself.
TEST_F(InputModeTest, EscapeSkipsASkippableTriggerWaitAndOtherwiseLeavesTheKeyToTheGame) {
    const uint16_t mode = NextAppMode;
    const bool running = MatchRunning;
    struct Case {
        const char* name;
        uint32_t flags;
        bool multiplayer;
        bool passesOn;
    };
    const Case kCases[] = {
        {"waiting", kTriggerInProgress, false, false},
        {"no skip", kTriggerInProgress | kTriggerNoSkip, false, true},
        {"multiplayer", kTriggerInProgress, true, true},
        {"no trigger running", 0, false, true},
    };
    for (const Case& c : kCases) {
        ClearTriggerLists();
        TRIGGER t;
        t.executionFlags = c.flags;
        TriggerLists[LocalPlayerId].push_back(t);
        TriggerWaitActive[LocalPlayerId] = 1;
        MultiplayerGame = c.multiplayer;
        MatchRunning = true;
        EXPECT_EQ(MatchScreenKeyDown(kEscapeKey), c.passesOn ? 0u : 1u) << c.name;
        EXPECT_TRUE(MatchRunning) << c.name;
        const bool skipped = (TriggerLists[LocalPlayerId][0].executionFlags & kTriggerSkipped) != 0;
        EXPECT_EQ(skipped, !c.passesOn) << c.name;
        EXPECT_EQ(TriggerWaitActive[LocalPlayerId] == 0, !c.passesOn) << c.name;
    }
    MultiplayerGame = false;
    MatchRunning = running;
    NextAppMode = mode;
    ClearTriggerLists();
    TriggerWaitActive.fill(0);
}

// A trigger's pause of a single player's game holds the keys: commands
// other than the sound toggles, digits and Escape's leave do nothing, while
// Escape still skips the pausing trigger's wait; its resume gives them back.
TEST_F(InputModeTest, ATriggersPauseHoldsTheKeysUntilItsResume) {
    Drag(180, 190, 300, 210);
    PauseHooks hooks = PauseHooksInUse();
    const PauseHooks previous = hooks;
    hooks.installPauseInput = SetTriggerPauseInput;
    SetPauseHooks(hooks);
    const bool running = MatchRunning;
    MatchRunning = true;
    PlayerSlots[LocalPlayerId].type = kSlotHuman;
    TriggerPlayer = LocalPlayerId;
    ClearTriggerLists();
    TRIGGER pausing;
    pausing.executionFlags = kTriggerInProgress | kTriggerNoSkip;
    TriggerLists[LocalPlayerId].push_back(pausing);
    CurrentTrigger = &TriggerLists[LocalPlayerId][0];
    TACTION pause;
    pause.id = 5;
    ActPauseGame(pause);
    ASSERT_TRUE(TriggerPauseInput());
    _EVENT command{};
    command.type = kEventCommand;
    command.key = kCommandAssignGroup + 2;
    TurnBufferLength = 0;
    InputProcs[kEventCommand](&command);
    EXPECT_EQ(TurnBufferLength, 0u) << "no group is stored";
    EXPECT_EQ(MatchScreenKeyDown(kEscapeKey), 1u);
    EXPECT_TRUE(MatchRunning) << "Escape does not leave a paused mission";
    TACTION resume;
    resume.id = 6;
    ActUnpauseGame(resume);
    EXPECT_FALSE(TriggerPauseInput());
    InputProcs[kEventCommand](&command);
    EXPECT_EQ(TurnBufferLength, 3u) << "the keys are back";
    CurrentTrigger = nullptr;
    ClearTriggerLists();
    MatchRunning = running;
    SetPauseHooks(previous);
}

} // namespace
