// The main window's procedure and the message pump, driven through the host's
// headless input: what events each message makes, what input is dropped
// while a button is held, the pump's extra events and its end of pass, the
// shortcuts, quitting, the input method and the screenshot.
#include "host/HostLocale.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDraw.h"
#include "shell/accel.h"
#include "shell/modeloop.h"
#include "shell/resources.h"
#include "shell/window.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies of the events that reached the dispatch hook, in order of arrival.
std::vector<_EVENT> gEvents;
// RecordEvent's answer to the window code. With 0 an event still goes on to its InputProcs handler
// after being recorded, which the test of the closing dialog depends on.
uint32_t gTaken = 0;
// The millisecond clock the host reads in these tests. It moves only when a test changes it and
// SetUp does not set it back, so tests should count from its current value or set their own.
uint32_t gNow = 1000;
// Names of the hooks called, in order, so one comparison checks both which hooks ran and in what
// sequence.
std::vector<std::string> gCalls;

uint32_t RecordEvent(_EVENT* event) {
    gEvents.push_back(*event);
    return gTaken;
}

// Runs the main window on the headless video backend with a clock moved by hand and hooks that
// record instead of act. Tests either call the window procedure through Send or queue host input
// and run the pump.
class MainWindowTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::SetTickSource([] { return gNow; });
        host::ClearMessageQueue();
        ResetMainWindowForTesting();
        gEvents.clear();
        gCalls.clear();
        gTaken = 0;
        AppMode = kAppModeMenus;
        GlueScreenId = 0;
        CpuThrottle = 0;
        // Starting from the hooks in use keeps the members that are not replaced below.
        WindowHooks windowHooks = ShellWindowHooksInUse();
        windowHooks.dispatchEvent = RecordEvent;
        windowHooks.activeChanged = [](uint32_t active) {
            gCalls.push_back("active " + std::to_string(active));
        };
        windowHooks.everySecond = [] { gCalls.push_back("second"); };
        windowHooks.runControlTimers = [] { gCalls.push_back("timers"); };
        windowHooks.stopMatch = [] { gCalls.push_back("stop match"); };
        SetShellWindowHooks(windowHooks);
        CreateMainWindow();
        ASSERT_NE(MainWindow, 0u);
        // Whatever the hooks recorded while the window was being created is dropped, so a test
        // sees only the calls it caused.
        gCalls.clear();
    }
    void TearDown() override {
        FreeAccelerators(0);
        FreeResourceLibrary(0);
        // The screenshot test hands the drawing layer a primary surface; it is taken away before
        // the video closes so that no handle to a closed surface stays behind.
        KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
        host::VideoClose();
        ResetMainWindowForTesting();
        host::ClearMessageQueue();
        host::SetTickSource(nullptr);
        host::SetLocalTimeSource(nullptr);
        host::SetAnsiCodePage(0);
        AppMode = kAppModeMenus;
        GlueScreenId = 0;
    }

    // Goes to the window procedure without the queue or the pump, so the result is the procedure's
    // own answer and the effects can be checked right after the call.
    intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return host::SendMessage(MainWindow, message, wparam, lparam);
    }
    std::vector<uint16_t> Types() const {
        std::vector<uint16_t> types;
        for (const _EVENT& e : gEvents)
            types.push_back(e.type);
        return types;
    }
    // The events a pump makes besides the queue's (the tick) are left out.
    void PumpWithoutTick(uint32_t flags) {
        PumpMessages(flags);
        std::erase_if(gEvents, [](const _EVENT& e) { return e.type == uint16_t(EventType::Tick); });
    }
};

TEST_F(MainWindowTest, TheWindowIsAFullScreenPopupOfItsClass) {
    EXPECT_EQ(host::GetWindowClassName(MainWindow), "VexaClass");
    EXPECT_EQ(host::GetWindowTitle(MainWindow), "Korvantis");
    EXPECT_TRUE(host::GetWindowStyle(MainWindow) & host::kWsPopup);
    EXPECT_TRUE(host::IsWindowVisible(MainWindow));
    EXPECT_EQ(host::GetFocus(), MainWindow);
    // The title is chosen when the window is created, so the window is reset and made again after
    // ExpansionInstalled changes. The flag is set back at the end because the fixture does not do
    // it.
    ResetMainWindowForTesting();
    ExpansionInstalled = 1;
    CreateMainWindow();
    EXPECT_EQ(host::GetWindowTitle(MainWindow), "Duskmoor");
    ExpansionInstalled = 0;
}

TEST_F(MainWindowTest, MousePositionsAreReadUnsignedAndLimitedToTheScreen) {
    struct Case {
        int32_t x, y, expectedX, expectedY;
    };
    // Positions are read as unsigned 16-bit values: -5 arrives as 65531, lies past the right edge
    // and becomes 639, not 0. In the same way a y of -1 becomes 479.
    constexpr Case kCases[] = {{700, 10, 639, 10}, {-5, -1, 639, 479}, {320, 600, 320, 479}, {0, 0, 0, 0}};
    for (const Case& c : kCases) {
        EXPECT_EQ(Send(host::kWmMouseMove, 0, host::MakePointParam(c.x, c.y)), 1);
        EXPECT_EQ(MouseX, c.expectedX) << c.x;
        EXPECT_EQ(MouseY, c.expectedY) << c.y;
    }
    EXPECT_TRUE(gEvents.empty()) << "a mouse move makes its event in the pump";
}

TEST_F(MainWindowTest, ASecondButtonWhileOneIsHeldMakesNoEventsAtAll) {
    const intptr_t at = host::MakePointParam(10, 20);
    // From this press to the release of the same button, the right button and the keyboard make no
    // events; only the first press and its release may appear in the list.
    Send(host::kWmLButtonDown, 0, at);
    Send(host::kWmRButtonDown, 0, at);
    Send(host::kWmRButtonUp, 0, at);
    Send(host::kWmKeyDown, 'A', 1);
    Send(host::kWmChar, 'a', 1);
    EXPECT_EQ(KeyStates['A'], 1) << "the key state follows even when no event is made";
    EXPECT_EQ(MouseState & kMouseButtons, kMouseLeft);
    // The press captures the mouse so that its release reaches this window wherever the pointer is
    // by then, and the release gives the capture up.
    EXPECT_EQ(host::GetCapture(), MainWindow);
    Send(host::kWmLButtonUp, 0, at);
    EXPECT_EQ(Types(), (std::vector<uint16_t>{uint16_t(EventType::LeftDown), uint16_t(EventType::LeftUp)}));
    EXPECT_EQ(gEvents[0].x, 10);
    EXPECT_EQ(gEvents[0].y, 20);
    EXPECT_EQ(host::GetCapture(), 0u);
}

TEST_F(MainWindowTest, KeysMakeEventsWithTheirModifiersAndRepeatState) {
    Send(host::kWmKeyDown, host::kVkShift, 1);
    Send(host::kWmKeyDown, 'Q', 1);
    // Bit 30 of lparam says the key was already down. It turns this second press into a KeyRepeat
    // and adds kModRepeat to the character that follows.
    Send(host::kWmKeyDown, 'Q', 1 | (intptr_t(1) << 30));
    Send(host::kWmChar, 'Q', 1 | (intptr_t(1) << 30));
    Send(host::kWmKeyUp, 'Q', 1);
    ASSERT_EQ(gEvents.size(), 5u);
    // Index 0 is the press of Shift itself, so the first Q is at index 1; its kModShift comes from
    // that earlier message.
    const _EVENT& press = gEvents[1];
    EXPECT_EQ(press.type, uint16_t(EventType::KeyDown));
    EXPECT_EQ(press.key, 'Q');
    EXPECT_EQ(press.mods, kModShift);
    EXPECT_EQ(gEvents[2].type, uint16_t(EventType::KeyRepeat));
    EXPECT_EQ(gEvents[3].type, uint16_t(EventType::Character));
    EXPECT_EQ(gEvents[3].mods, kModShift | kModRepeat);
    EXPECT_EQ(gEvents[4].type, uint16_t(EventType::KeyUp));
    EXPECT_EQ(KeyStates['Q'], 0);
}

TEST_F(MainWindowTest, NumLockForgetsThePadAndNavigationKeys) {
    // 0x64 is the 4 on the numeric pad, the same physical key as Left when NumLock is off. If
    // NumLock changes while it is held, the release can arrive under the other code, so both
    // entries are cleared lest one stay down; the letter is not affected.
    KeyStates[0x64] = 1;
    KeyStates[host::kVkLeft] = 1;
    KeyStates['A'] = 1;
    Send(host::kWmKeyDown, host::kVkNumLock, 1);
    EXPECT_EQ(KeyStates[0x64], 0);
    EXPECT_EQ(KeyStates[host::kVkLeft], 0);
    EXPECT_EQ(KeyStates['A'], 1);
    EXPECT_EQ(KeyStates[host::kVkNumLock], 1);
}

TEST_F(MainWindowTest, TheWheelMakesOneEventPerMessageFromAFullNotch) {
    struct Case {
        int32_t delta;
        std::vector<uint16_t> types;
    };
    // A full notch is 120, so 60 and -119 make nothing, and 240 still makes a single event. Parts
    // of a notch are not saved up: the running sums would be 60, -59, 181 and 61, and the last
    // message would then make no wheel-down.
    const Case cases[] = {{60, {}}, {-119, {}}, {240, {kEventWheelUp}}, {-120, {kEventWheelDown}}};
    for (const Case& c : cases) {
        gEvents.clear();
        // The delta travels in the high 16 bits of wparam. Narrowing it first turns -120 into
        // 0xFF88 and keeps its sign from spreading into the other bits.
        EXPECT_EQ(Send(host::kWmMouseWheel, uintptr_t(uint16_t(int16_t(c.delta))) << 16, 0x12345), 1);
        EXPECT_EQ(Types(), c.types) << c.delta;
        if (!gEvents.empty()) {
            EXPECT_EQ(gEvents[0].param, 0x12345u);
        }
    }
}

TEST_F(MainWindowTest, CommandsGoStraightToTheirHandler) {
    EXPECT_EQ(Send(host::kWmCommand, 40038, 0), 1) << "swallowed without a handler";
    // Static, because a handler slot takes a plain function pointer and a lambda converts to one
    // only when it captures nothing.
    static uint16_t command = 0;
    InputProcs[kEventCommand] = [](_EVENT* e) -> uint32_t {
        command = e->key;
        return 1;
    };
    // The high word tells that the command came from a shortcut, and the low word is the command
    // itself. The handler must see 40039 alone, without the high word.
    Send(host::kWmCommand, (uintptr_t(1) << 16) | 40039, 0);
    EXPECT_EQ(command, 40039);
    EXPECT_TRUE(gEvents.empty()) << "the dialog layer is not asked";
}

TEST_F(MainWindowTest, ClosingFromTheSystemMenuInAMatchAsksTheGameScreen) {
    static uint16_t command = 0;
    InputProcs[kEventCommand] = [](_EVENT* e) -> uint32_t {
        command = e->key;
        return 1;
    };
    // In a match the system menu's close ends nothing by itself: the mode stays, the stop-match
    // hook is not called, and after a pump the command handler has been given kCommandQuitDialog.
    AppMode = kAppModeInMatch;
    EXPECT_EQ(Send(host::kWmSysCommand, host::kScClose, 0), 0);
    EXPECT_EQ(AppMode, kAppModeInMatch);
    EXPECT_TRUE(gCalls.empty());
    PumpMessages(kPumpTimers);
    EXPECT_EQ(command, kCommandQuitDialog);

    // In the menus the same message quits without a question, and the mode and the screen are
    // already changed when Send returns, before another pump.
    AppMode = kAppModeMenus;
    std::strcpy(LocalPlayerName, "Ilse");
    EXPECT_EQ(Send(host::kWmSysCommand, host::kScClose, 0), 0);
    EXPECT_EQ(AppMode, kAppModeQuit);
    EXPECT_EQ(GlueScreenId, kGlueScreenQuit);
}

TEST_F(MainWindowTest, QuittingDuringAMatchStopsTheMatchAndLeavesTheMode) {
    AppMode = kAppModeInMatch;
    // Unlike the system menu's close, this message asks nothing. The match is stopped through the
    // hook and the quit screen is chosen, while AppMode still says in match when the call returns.
    Send(host::kWmClose, 0, 0);
    EXPECT_EQ(AppMode, kAppModeInMatch);
    EXPECT_EQ(gCalls, std::vector<std::string>{"stop match"});
    EXPECT_EQ(GlueScreenId, kGlueScreenQuit);
}

TEST_F(MainWindowTest, QuittingFromTheOnlineScreensClosesTheirWindows) {
    host::RegisterWindowClass("OnlineTest", host::DefWindowProc);
    // The window is created with the main window as its parent. Quitting from the online screens
    // must destroy such windows but leave the main window itself alive.
    const host::WindowHandle owned =
        host::CreateWindowEx("OnlineTest", "", host::kWsVisible, 0, 0, 0, 10, 10, 0, MainWindow, 0, nullptr);
    ASSERT_NE(owned, 0u);
    GlueScreenId = kGlueScreenOnline;
    RequestQuit();
    PumpMessages(kPumpTimers);
    EXPECT_FALSE(host::IsWindow(owned));
    EXPECT_TRUE(host::IsWindow(MainWindow));
    EXPECT_EQ(AppMode, kAppModeQuit);
    host::UnregisterWindowClass("OnlineTest");
}

TEST_F(MainWindowTest, APassEndsWhenADialogClosedAndItsMessageMakesNoCharacter) {
    // The key closes "a dialog"; the host's text input would give the
    // character of a printable key, so Enter (a control key) shows the
    // pump's own translation being skipped.
    InputProcs[0] = [](_EVENT*) -> uint32_t {
        // Setting DialogsChanged is how a handler tells the pump that the dialogs are no longer
        // the ones the pass began with.
        DialogsChanged = 1;
        return 1;
    };
    host::DeliverKey(host::kVkReturn, true, false);
    host::DeliverKey('B', true, false);
    // Two keys are queued but only Enter is taken: the flag ends the pass, and B waits in the
    // queue. The pump also clears the flag, otherwise the next pass would be cut short too.
    PumpWithoutTick(kPumpTimers);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].key, host::kVkReturn);
    EXPECT_EQ(DialogsChanged, 0u);
    InputProcs[0] = nullptr;
    PumpWithoutTick(kPumpTimers);
    ASSERT_EQ(gEvents.size(), 2u) << "the next pass takes the next key and no Enter character";
    EXPECT_EQ(gEvents[1].key, 'B');
}

TEST_F(MainWindowTest, EnterTabEscapeAndBackspaceTypeTheirCharacters) {
    for (const uint32_t key : {host::kVkReturn, host::kVkTab, host::kVkEscape, host::kVkBack}) {
        host::DeliverKey(key, true, false);
        host::DeliverKey(key, false, false);
    }
    PumpWithoutTick(kPumpTimers);
    std::vector<uint16_t> characters;
    for (const _EVENT& e : gEvents)
        if (e.type == uint16_t(EventType::Character))
            characters.push_back(e.key);
    // Carriage return, tab, escape and backspace, in the order pressed. The releases are queued as
    // well, so four entries also show that a release types nothing.
    EXPECT_EQ(characters, (std::vector<uint16_t>{13, 9, 27, 8}));
}

TEST_F(MainWindowTest, PumpWithoutFlagsOnlyClearsTheKeys) {
    KeyStates['Z'] = 1;
    host::DeliverKey('X', true, false);
    // Without flags the pump forgets the held keys and leaves the queue unread, so X neither makes
    // an event nor disappears.
    PumpMessages(0);
    EXPECT_EQ(KeyStates['Z'], 0);
    EXPECT_TRUE(gEvents.empty());
    host::Message m{};
    EXPECT_TRUE(host::PeekMessage(m, 0, false)) << "the queue was not read";
}

TEST_F(MainWindowTest, ThePumpMakesOneMoveEventTicksAndTheSecondStep) {
    host::DeliverMouseMove(5, 6);
    host::DeliverMouseMove(7, 8);
    gNow += 100;
    // 0x2 makes the pump read the queue without the timer bit. Both moves are taken in this pass,
    // but only the last position, 7 and 8, makes an event, and it comes before the tick.
    PumpMessages(0x2);
    EXPECT_EQ(Types(), (std::vector<uint16_t>{uint16_t(EventType::MouseMove), uint16_t(EventType::Tick)}));
    EXPECT_EQ(gEvents[0].x, 7);
    EXPECT_EQ(gEvents[0].y, 8);
    EXPECT_EQ(MouseMovedFlag, 1u);
    EXPECT_TRUE(gCalls.empty()) << "no timers without the timer bit, no second step yet";

    gEvents.clear();
    gNow += 50;
    PumpMessages(kPumpTimers);
    EXPECT_TRUE(gEvents.empty()) << "ticks are 100 ms apart";
    EXPECT_EQ(gCalls, std::vector<std::string>{"timers"});

    gCalls.clear();
    // 1050 ms have passed since the last tick, yet one Tick is made, not ten: missed ticks are not
    // made up for. The second step runs before the control timers.
    gNow += 1000;
    PumpMessages(kPumpTimers);
    EXPECT_EQ(Types(), std::vector<uint16_t>{uint16_t(EventType::Tick)});
    EXPECT_EQ(gCalls, (std::vector<std::string>{"second", "timers"}));
}

TEST_F(MainWindowTest, TicksSurviveTheWrapOfTheMillisecondCounter) {
    // 16 ms before the 32-bit counter wraps to 0. At 0x50 the elapsed time is 0x60, or 96 ms, too
    // early for a tick; at 0x60 it is 0x70, or 112 ms, and the tick is due. Only an unsigned
    // difference gives these values across the wrap.
    gNow = 0xFFFFFFF0u;
    ResetMainWindowForTesting();
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.dispatchEvent = RecordEvent;
    SetShellWindowHooks(windowHooks);
    CreateMainWindow();
    gNow = 0x50; // 0x60 ms later
    PumpMessages(kPumpTimers);
    EXPECT_TRUE(gEvents.empty());
    gNow = 0x60;
    PumpMessages(kPumpTimers);
    EXPECT_EQ(Types(), std::vector<uint16_t>{uint16_t(EventType::Tick)});
}

TEST_F(MainWindowTest, ActivationClearsTheKeysAndTellsTheScreen) {
    KeyStates['A'] = 1;
    // A wparam of 0 means the program is losing activation. Keys released while another program is
    // active send nothing here, so their states must be cleared or A would stay down. The cursor
    // clip follows the same switch.
    Send(host::kWmActivateApp, 0, 0);
    EXPECT_EQ(KeyStates['A'], 0);
    EXPECT_EQ(CursorClipOn, 0u);
    Send(host::kWmActivateApp, 1, 0);
    EXPECT_EQ(CursorClipOn, 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"active 0", "active 1"}));
}

TEST_F(MainWindowTest, AnInactiveMultiplayerGameNeverBlocks) {
    Send(host::kWmActivateApp, 0, 0);
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.multiplayerGame = [] { return true; };
    SetShellWindowHooks(windowHooks);
    host::Message m{};
    // The second argument allows waiting for a message. A multiplayer game has to keep running
    // while its window is inactive, so the call must return all the same; if it waited, this test
    // would hang instead of failing.
    EXPECT_FALSE(GetNextMessage(m, true)) << "an empty queue returns at once";
    windowHooks = ShellWindowHooksInUse();
    windowHooks.multiplayerGame = nullptr;
    SetShellWindowHooks(windowHooks);
    // The multiplayer hook is gone now, so the quit mode alone has to prevent the wait.
    AppMode = kAppModeQuit;
    EXPECT_FALSE(GetNextMessage(m, true));
}

TEST_F(MainWindowTest, LosingTheCaptureWhileAButtonIsHeldResetsTheInput) {
    // 99 is a marker: the 0 expected below can only be there if the hook was really called.
    static uintptr_t hookArgument = 99;
    PendingInputHook = [](uintptr_t argument) { hookArgument = argument; };
    DefaultCommandHandler = [](_EVENT*) -> uint32_t { return 1; };
    InputProcs[4] = RecordEvent;
    // No button is down yet, so this message must leave the handler in slot 4 alone.
    Send(host::kWmCaptureChanged, 0, 0);
    EXPECT_EQ(InputProcs[4], RecordEvent) << "nothing without a held button";
    Send(host::kWmLButtonDown, 0, 0);
    host::SetCapture(0);
    host::SendMessage(MainWindow, host::kWmCaptureChanged, 0, 0);
    EXPECT_EQ(MouseState & kMouseButtons, 0u);
    // The reset empties the input handlers, but the command slot gets the default handler so that
    // commands still arrive somewhere. The pending hook runs with 0 and is then forgotten, so it
    // cannot run a second time.
    EXPECT_EQ(InputProcs[4], nullptr);
    EXPECT_EQ(InputProcs[kEventCommand], DefaultCommandHandler);
    EXPECT_EQ(hookArgument, 0u);
    EXPECT_EQ(PendingInputHook, nullptr);
}

TEST_F(MainWindowTest, ShortcutsOfTheResourceFileBecomeCommands) {
    shelltest::WriteGameResources(home.File("local.res"));
    ASSERT_TRUE(LoadResourceLibraryFrom(home.File("local.res")));
    static std::vector<uint16_t> commands;
    // The vector is static for the handler's sake and keeps its contents between runs of the test,
    // so it is emptied first.
    commands.clear();
    DefaultCommandHandler = [](_EVENT* e) -> uint32_t {
        commands.push_back(e->key);
        return 1;
    };
    LoadAccelerators();
    ASSERT_NE(MatchAccelTable, nullptr);
    // The match table joins two resource tables, 101 and 113, so its length must be the sum of
    // theirs.
    EXPECT_EQ(MatchAccelTable->entries.size(), ResourceLibrary()->FindAccelerators(101)->size() +
                                                   ResourceLibrary()->FindAccelerators(113)->size());
    EXPECT_EQ(CurrentAccelTable, MenuAccelTable);

    // M while Alt is down is the menu shortcut and becomes command 40038. Once Alt is released,
    // the same key must come through as an ordinary key event.
    host::DeliverKey(host::kVkMenu, true, false);
    host::DeliverKey('M', true, true);
    host::DeliverKey('M', false, true);
    host::DeliverKey(host::kVkMenu, false, false);
    host::DeliverKey('M', true, false);
    PumpWithoutTick(kPumpTimers);
    EXPECT_EQ(commands, std::vector<uint16_t>{40038});
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(gEvents.back().key, 'M') << "plain M is no shortcut in the menus";

    commands.clear();
    // Shortcuts are looked up in the table CurrentAccelTable points to, so changing the pointer is
    // enough to switch sets. Control is pressed first and not released, which makes the 3 a
    // shortcut.
    CurrentAccelTable = MatchAccelTable;
    host::DeliverKey(host::kVkControl, true, false);
    host::DeliverKey('3', true, false);
    PumpWithoutTick(kPumpTimers);
    EXPECT_EQ(commands, std::vector<uint16_t>{39903});
}

TEST_F(MainWindowTest, TheInputMethodIsLeftAloneOutsideKorean) {
    // 1252 is the Western code page and 949 the Korean one. Under 1252 the composition must be
    // ignored even though the hook offers two bytes.
    host::SetAnsiCodePage(1252);
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.imeReadString = [](uint32_t, uint8_t*, uint32_t) -> int32_t { return 2; };
    SetShellWindowHooks(windowHooks);
    EXPECT_EQ(Send(kWmImeComposition, 0, kGcsResultStr), 0);
    EXPECT_TRUE(gEvents.empty());
    host::SetAnsiCodePage(949);
    windowHooks = ShellWindowHooksInUse();
    windowHooks.imeReadString = nullptr;
    SetShellWindowHooks(windowHooks);
    EXPECT_EQ(Send(kWmImeComposition, 0, kGcsResultStr), 0) << "no input method: the default handling";
    EXPECT_EQ(Send(kWmImeStartComposition, 0, 0), 1);
}

TEST_F(MainWindowTest, InputMethodStringsBecomeCharactersAndProvisionalOnesAreTakenBack) {
    host::SetAnsiCodePage(949);
    static std::string text;
    WindowHooks windowHooks = ShellWindowHooksInUse();
    // With a null buffer only the length is reported, so a caller can ask for the size first. The
    // copy is limited to the buffer, while the result is the full length.
    windowHooks.imeReadString = [](uint32_t, uint8_t* buffer, uint32_t size) -> int32_t {
        if (buffer)
            std::memcpy(buffer, text.data(), std::min<size_t>(size, text.size()));
        return int32_t(text.size());
    };
    SetShellWindowHooks(windowHooks);
    // Two bytes form one Korean character that is still being composed. It is typed provisionally,
    // and ImePendingComposition remembers that it may have to be taken back.
    text = "\xB0\xA1";
    EXPECT_EQ(Send(kWmImeComposition, 0, kGcsCompStr), 1);
    EXPECT_EQ(ImePendingComposition, 1u);
    EXPECT_EQ(ImeDoubleByte, 1u);
    text = "\xB0\xA2";
    Send(kWmImeComposition, 0, kGcsResultStr);
    std::vector<uint16_t> keys;
    for (const _EVENT& e : gEvents) {
        EXPECT_EQ(e.mods, kModInputMethod);
        keys.push_back(e.key);
    }
    // The final string first sends a single backspace (8), which removes both bytes of the
    // provisional character, and then its own two bytes.
    EXPECT_EQ(keys, (std::vector<uint16_t>{0xB0, 0xA1, 8, 0xB0, 0xA2}));
    EXPECT_EQ(ImePendingComposition, 0u);

    // A field without room rejects the second byte: the first is taken back.
    gEvents.clear();
    windowHooks = ShellWindowHooksInUse();
    // With no dispatch hook the events go to InputProcs alone, where the handler below can play a
    // full text field.
    windowHooks.dispatchEvent = nullptr;
    SetShellWindowHooks(windowHooks);
    static std::vector<uint16_t> delivered;
    InputProcs[uint16_t(EventType::Character)] = [](_EVENT* e) -> uint32_t {
        delivered.push_back(e->key);
        if (e->key == 0xA3)
            ImeCharRejected = 1;
        return 0;
    };
    // B0 is accepted and A3 refused, so a backspace removes the half character left in the field.
    // The rest of the string is dropped: the final B0 is not delivered, and nothing stays pending.
    DeliverImeString(reinterpret_cast<const uint8_t*>("\xB0\xA3\xB0"), 3, true);
    EXPECT_EQ(delivered, (std::vector<uint16_t>{0xB0, 0xA3, 8}));
    EXPECT_EQ(ImePendingComposition, 0u);
}

TEST_F(MainWindowTest, PrintScreenSavesAPictureNamedByTheTime) {
    ASSERT_TRUE(host::VideoOpen(MainWindow, 640, 480, 8, false));
    const host::SurfaceId primary = host::VideoCreatePrimary(false, nullptr);
    ASSERT_NE(primary, 0u);
    KDrawSetObjects(MainWindow, KDRAW_HOST_DISPLAY, primary, 0, 0, 0, KDRAW_HOST_PALETTE, 0);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
    // The pattern makes each pixel predictable from its place: row 5, column 3 holds 5 ^ 3 = 6,
    // which is checked after decoding. Rows are stepped by the pitch, since a surface row may be
    // wider than 640 bytes.
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            pixels[y * pitch + x] = uint8_t(x ^ y);
    KDrawUnlockSurface(0, pixels, 0, nullptr);
    // The third value, the day of the week, does not appear in the file name: month 3, day 5 and
    // year 2001 give 030501, and 14, 7 and 9 give 140709.
    host::SetLocalTimeSource([] { return host::LocalTime{2001, 3, 1, 5, 14, 7, 9, 0}; });
    static std::string shown;
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.printTextLine = [](uint32_t ms, const char* text) {
        shown = std::to_string(ms) + ":" + text;
    };
    windowHooks.networkString = [](uint32_t index) -> const char* {
        // The second %s and the %n have no arguments. Used as a real printf format, this text
        // would read or write through values that were not passed, so just the first %s is
        // replaced and %% becomes one percent sign.
        return index == 110 ? "Saved %s (100%%) %s %n" : nullptr;
    };
    SetShellWindowHooks(windowHooks);
    AppMode = kAppModeInMatch;

    EXPECT_EQ(Send(host::kWmKeyUp, host::kVkSnapshot, 0), 1);
    EXPECT_TRUE(gEvents.empty()) << "Print Screen makes no key event";
    EXPECT_EQ(shown, "2000:Saved KVScrnShot_030501_140709.pcx (100%) %s %n")
        << "the format is data: only its first %s is filled in";
    const std::string file = home.Read("KVScrnShot_030501_140709.pcx");
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> picture(640 * 480);
    std::vector<PALETTEENTRY> palette(256);
    uint32_t w = 0, h = 0, bits = 0;
    ASSERT_NE(KBmpDecodeImage(KBMP_FORMAT_AUTO, file.data(), uint32_t(file.size()), palette.data(),
                              picture.data(), uint32_t(picture.size()), &w, &h, &bits),
              0u);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(picture[5 * 640 + 3], uint8_t(3 ^ 5));
}

} // namespace

namespace {

std::vector<uintptr_t> gTimers;

TEST_F(MainWindowTest, TheMainWindowsTimersReachTheTimerHookFromThePump) {
    gTimers.clear();
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.windowTimer = [](uintptr_t id) {
        gTimers.push_back(id);
        return id == 3;
    };
    SetShellWindowHooks(windowHooks);
    ASSERT_TRUE(host::SetTimer(MainWindow, 3, 20));
    // The timer's period is 20 ms, so it is due at 25 ms and again 20 ms later, once in each pump.
    // After KillTimer another 40 ms pass, two full periods, and the hook must stay silent.
    gNow += 25;
    PumpWithoutTick(kPumpTimers);
    gNow += 20;
    PumpWithoutTick(kPumpTimers);
    EXPECT_EQ(gTimers, (std::vector<uintptr_t>{3, 3}));
    EXPECT_TRUE(host::KillTimer(MainWindow, 3));
    gNow += 40;
    PumpWithoutTick(kPumpTimers);
    EXPECT_EQ(gTimers.size(), 2u);
    windowHooks = ShellWindowHooksInUse();
    windowHooks.windowTimer = nullptr;
    SetShellWindowHooks(windowHooks);
}

} // namespace
