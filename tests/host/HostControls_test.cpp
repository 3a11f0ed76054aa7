/*
 * Drives the stock controls as a user would: mouse, key and character input is delivered in screen
 * coordinates, pumped through the dialog key handling and the window procedures, and the outcome
 * read back with control messages. The fixture makes an owner and a dialog-like parent at 100,50,
 * and each test places its controls in that parent. The two window procedures write to one shared
 * log, which SetUp empties last so that it starts with what the test itself causes. A child at x,y
 * is therefore clicked at 100+x, 50+y.
 */
#include "host/HostControls.h"
#include "host/HostFont.h"
#include "host/HostWindow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Shared by both procedures, so the order of entries also shows the order of messages between
// different windows.
std::vector<std::string> gLog;

// A parent that records what its children tell it.
intptr_t ParentProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // An entry is message:low word:high word. For a command the low word is the control's id and
    // the high word its notification code, so "273:5:1" is a command from control 5 with code 1.
    if (message == host::kWmCommand || message == host::kWmDestroy || message == host::kWmNcDestroy)
        gLog.push_back(std::to_string(message) + ":" + std::to_string(wparam & 0xFFFF) + ":" +
                       std::to_string(wparam >> 16));
    // The default dialog procedure must still run after logging: the close message becomes the
    // cancel command there.
    return host::DefDlgProc(window, message, wparam, lparam);
}

intptr_t ChildProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == host::kWmDestroy || message == host::kWmNcDestroy)
        gLog.push_back("child " + std::to_string(message));
    return host::DefWindowProc(window, message, wparam, lparam);
}

class HostControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::RegisterStandardControls();
        host::RegisterWindowClass("TestParent", ParentProc, true);
        host::RegisterWindowClass("TestChild", ChildProc);
        // The owner logs through ChildProc as well, but it lives until TearDown, after the tests
        // have compared the log.
        owner = host::CreateWindowOfClass("TestChild", "owner", host::kWsVisible, 0, 0, 0, 640, 480);
        parent = host::CreateWindowEx("TestParent", "p", host::kWsVisible, 0, 100, 50, 300, 200, 0, owner, 0,
                                      nullptr);
        ASSERT_NE(parent, 0u);
        // Creating the windows may leave messages behind; they must not reach the first Pump of a
        // test.
        host::ClearMessageQueue();
        gLog.clear();
    }
    void TearDown() override {
        // Windows go before their classes, because destroying them still calls the registered
        // procedures.
        host::DestroyWindow(parent);
        host::DestroyWindow(owner);
        host::UnregisterWindowClass("TestParent");
        host::UnregisterWindowClass("TestChild");
        host::ClearMessageQueue();
    }
    // Position is relative to the parent. The parent is the ninth argument of the creation call;
    // the tenth is the owner, which SetUp uses instead for the top-level window.
    host::WindowHandle Child(const char* cls, uint32_t id, uint32_t style, int32_t x, int32_t y, int32_t w,
                             int32_t h, const char* text = "") {
        return host::CreateWindowEx(cls, text, host::kWsVisible | style, 0, x, y, w, h, parent, 0, id,
                                    nullptr);
    }
    // Runs until the queue is empty. The dialog handling sees each message first and a message it
    // takes is not dispatched, which is how Tab, Return and Escape work without the focused
    // control handling them.
    void Pump() {
        for (host::Message m{}; host::PeekMessage(m, 0, true);)
            if (!host::IsDialogMessage(parent, m))
                host::DispatchMessage(m);
    }
    // Press and release are both queued before the pump, so this cannot test what happens between
    // them.
    void Click(int32_t x, int32_t y) {
        host::DeliverMouseButton(0, true, x, y);
        host::DeliverMouseButton(0, false, x, y);
        Pump();
    }
    host::WindowHandle owner = 0, parent = 0;
};

} // namespace

TEST_F(HostControlsTest, ChildrenLiveInTheirParent) {
    // On screen a covers 110..140 by 70..110 and b 115..145 by 75..115, so they overlap.
    const host::WindowHandle a = Child("TestChild", 7, 0, 10, 20, 30, 40);
    const host::WindowHandle b = Child("TestChild", 8, 0, 15, 25, 30, 40);
    EXPECT_EQ(host::GetParent(a), parent);
    EXPECT_EQ(host::GetDlgItem(parent, 8), b);
    EXPECT_EQ(host::GetChildren(parent), (std::vector<host::WindowHandle>{a, b}));
    // Only kWsVisible was passed in; creation with a parent adds the child style.
    EXPECT_TRUE(host::GetWindowStyle(a) & host::kWsChild);
    int32_t x = 1, y = 2;
    ASSERT_TRUE(host::ClientToScreen(a, x, y));
    // The point is converted in place: 100 + 10 + 1 and 50 + 20 + 2.
    EXPECT_EQ(x, 111);
    EXPECT_EQ(y, 72);
    // The topmost child under the point: a lies above b.
    EXPECT_EQ(host::WindowFromPoint(120, 80), a);
    // Just past a's right edge at 140, but still inside b.
    EXPECT_EQ(host::WindowFromPoint(142, 110), b);
    EXPECT_EQ(host::WindowFromPoint(300, 200), parent);
    EXPECT_TRUE(host::SetProp(a, "p", 5));
    EXPECT_EQ(host::GetProp(a, "p"), 5);
    EXPECT_EQ(host::RemoveProp(a, "p"), 5);
    EXPECT_FALSE(host::HasProp(a, "p"));
    // The parent hears kWmDestroy first, its children go before its kWmNcDestroy.
    host::DestroyWindow(parent);
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"2:0:0", "child 2", "child 130", "child 2", "child 130", "130:0:0"}));
    EXPECT_FALSE(host::IsWindow(a));
    // The handle is dead now; clearing it keeps TearDown from passing on the old one.
    parent = 0;
}

TEST_F(HostControlsTest, ButtonsClickCheckAndTellTheirParent) {
    const host::WindowHandle push = Child("Button", 1, host::kBsPushButton, 0, 0, 50, 20, "OK");
    const host::WindowHandle check = Child("Button", 2, host::kBsAutoCheckBox, 0, 30, 50, 20);
    const host::WindowHandle radioA = Child("Button", 3, host::kBsAutoRadioButton, 0, 60, 50, 20);
    const host::WindowHandle radioB = Child("Button", 4, host::kBsAutoRadioButton, 0, 90, 50, 20);
    Click(110, 60);
    EXPECT_EQ(gLog.back(), "273:1:0");
    // Pressed and released outside: no click.
    gLog.clear();
    // Click would queue the release before the capture is taken. With the capture the button still
    // receives the release at 400,400 and has to notice itself that the point is outside its face.
    host::DeliverMouseButton(0, true, 110, 60);
    Pump(); // the button takes the capture
    host::DeliverMouseMove(400, 400);
    host::DeliverMouseButton(0, false, 400, 400);
    Pump();
    EXPECT_TRUE(gLog.empty());
    Click(110, 90);
    EXPECT_EQ(host::SendMessage(check, host::kBmGetCheck, 0, 0), 1);
    // Checking radioB must clear radioA, though nobody sends radioA a message.
    host::SendMessage(radioA, host::kBmClick, 0, 0);
    host::SendMessage(radioB, host::kBmClick, 0, 0);
    EXPECT_EQ(host::SendMessage(radioA, host::kBmGetCheck, 0, 0), 0);
    EXPECT_EQ(host::SendMessage(radioB, host::kBmGetCheck, 0, 0), 1);
    EXPECT_EQ(host::SendMessage(push, host::kWmGetDlgCode, 0, 0),
              intptr_t(host::kDlgcButton | host::kDlgcUndefPushButton));
}

TEST_F(HostControlsTest, ListsEditsAndScrollBars) {
    // 48 pixels are three rows of 16. The kLbsNotify style asks for the selection command checked
    // below.
    const host::WindowHandle list = Child("ListBox", 5, host::kLbsNotify, 0, 0, 100, 48);
    for (const char* text : {"a", "b", "c", "d", "e"})
        host::SendMessage(list, host::kLbAddString, 0, reinterpret_cast<intptr_t>(text));
    EXPECT_EQ(host::SendMessage(list, host::kLbGetCount, 0, 0), 5);
    // 19 pixels into the list, which is the second row, index 1. The click also gives the list the
    // focus that the arrow keys need.
    Click(105, 50 + 16 + 3);
    EXPECT_EQ(host::SendMessage(list, host::kLbGetCurSel, 0, 0), 1);
    EXPECT_EQ(gLog.back(), "273:5:1");
    host::DeliverKey(host::kVkDown, true, false);
    host::DeliverKey(host::kVkDown, true, false);
    host::DeliverKey(host::kVkDown, true, false);
    Pump();
    EXPECT_EQ(host::SendMessage(list, host::kLbGetCurSel, 0, 0), 4);
    // Moving from item 1 to item 4 scrolls just far enough to show items 2, 3 and 4.
    EXPECT_EQ(host::SendMessage(list, host::kLbGetTopIndex, 0, 0), 2); // three rows show
    char text[8] = {};
    // The return value is the text length without its terminator.
    EXPECT_EQ(host::SendMessage(list, host::kLbGetText, 4, reinterpret_cast<intptr_t>(text)), 1);
    EXPECT_STREQ(text, "e");

    const host::WindowHandle edit = Child("Edit", 6, 0, 0, 100, 100, 20);
    host::SendMessage(edit, host::kEmLimitText, 3, 0);
    Click(110, 155);
    // With a limit of 3 the "d" is refused, so the backspace removes "c" and leaves room for "x".
    // Without the limit the result would be "abcx".
    for (const char c : std::string("abcd\bx"))
        host::DeliverChar(uint8_t(c));
    Pump();
    EXPECT_EQ(host::GetWindowTitle(edit), "abx");

    const host::WindowHandle bar = Child("ScrollBar", 7, host::kSbsVert, 200, 0, 16, 96);
    gLog.clear();
    struct Case {
        int32_t y;
        uint32_t code;
    };
    // Near the top is the up arrow, near the bottom of the 96 pixels the down arrow; 60 lies in
    // the track below the thumb, which stands at position 0.
    constexpr Case kCases[] = {{2, host::kSbLineUp}, {94, host::kSbLineDown}, {60, host::kSbPageDown}};
    std::vector<uint32_t> codes;
    // A window procedure is a plain function, so the lambda cannot capture; it reaches the list
    // through this static. The target is a local, so scroll messages may only arrive while this
    // test runs.
    static std::vector<uint32_t>* record = nullptr;
    record = &codes;
    host::SetWindowProcedure(parent,
                             [](host::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
                                 if (m == host::kWmVScroll)
                                     record->push_back(uint32_t(wp & 0xFFFF));
                                 return host::DefDlgProc(w, m, wp, lp);
                             });
    for (const Case& c : kCases)
        Click(305, 50 + c.y);
    EXPECT_EQ(codes, (std::vector<uint32_t>{host::kSbLineUp, host::kSbLineDown, host::kSbPageDown}));
    // Setting returns the old position. It is still 0 after the three clicks: the bar only tells
    // its parent and does not move by itself.
    EXPECT_EQ(host::SendMessage(bar, host::kSbmSetPos, 40, 0), 0);
    EXPECT_EQ(host::SendMessage(bar, host::kSbmGetPos, 0, 0), 40);
}

// A combo box is one row of its font tall whatever height it was made with
// (that height holds the list a drop-down box drops): the rows below its face
// are the parent's, which is asked to paint them again, and clicks there
// reach the parent.
TEST_F(HostControlsTest, AComboBoxCoversOnlyItsFaceAndGivesTheRowsBelowBack) {
    const host::FontHandle big = host::CreateFont(-80, 400, false, "Arial");
    host::FontMetrics bigMetrics{};
    ASSERT_TRUE(host::GetFontMetrics(big, bigMetrics));
    // The cases below need one font whose face would exceed the made height of 60 and one that
    // stays under it.
    ASSERT_GT(bigMetrics.height + 4, 60);
    const host::FontHandle small = host::CreateFont(-11, 400, false, "Arial");
    host::FontMetrics smallMetrics{};
    ASSERT_TRUE(host::GetFontMetrics(small, smallMetrics));
    ASSERT_LT(smallMetrics.height + 4, 60);
    host::PaintInfo painted{};
    // Painting once leaves the parent with nothing to update, so that the area found later comes
    // from the combo box alone.
    host::BeginPaint(parent, painted);
    host::EndPaint(parent, painted);
    host::Rect pending{};
    ASSERT_FALSE(host::GetUpdateRect(parent, pending));
    const host::WindowHandle combo = Child("ComboBox", 8, 0x3, 10, 20, 130, 60);
    host::Rect r{};
    ASSERT_TRUE(host::GetWindowRect(combo, r));
    EXPECT_EQ(r.bottom - r.top, 16 + 4) << "no font: rows of 16 pixels";
    ASSERT_TRUE(host::GetUpdateRect(parent, pending));
    // The box was made 130 by 60 at 10,20 and its face takes 20 rows, so the parent gets back
    // 10..140 by 40..80.
    EXPECT_EQ(pending.left, 10);
    EXPECT_EQ(pending.top, 40);
    EXPECT_EQ(pending.right, 140);
    EXPECT_EQ(pending.bottom, 80);
    struct Case {
        const char* what;
        host::FontHandle font;
        int32_t height;
    };
    // The face is the font height plus 4, but at most the made height of 60. Returning to the
    // small font shows that the limit is kept and the face can shrink again.
    const Case kCases[] = {
        {"a small font", small, smallMetrics.height + 4},
        {"a font taller than the box was made", big, 60},
        {"the small font again", small, smallMetrics.height + 4},
    };
    for (const Case& c : kCases) {
        host::SendMessage(combo, host::kWmSetFont, c.font, 1);
        ASSERT_TRUE(host::GetWindowRect(combo, r));
        // A child's rectangle is relative to its parent: 20 here, not 70 on screen.
        EXPECT_EQ(r.top, 20) << c.what;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.what;
    }
    Pump();
    gLog.clear();
    host::SendMessage(combo, host::kCbAddString, 0, reinterpret_cast<intptr_t>("a"));
    host::SendMessage(combo, host::kCbAddString, 0, reinterpret_cast<intptr_t>("b"));
    // Six pixels below the face, whose height is the font's plus 4.
    Click(100 + 50, 50 + 20 + smallMetrics.height + 10);
    EXPECT_EQ(host::SendMessage(combo, host::kCbGetCurSel, 0, 0), -1) << "a click below the face";
    Click(100 + 50, 50 + 25);
    EXPECT_EQ(host::SendMessage(combo, host::kCbGetCurSel, 0, 0), 0) << "a click on the face";
    // The box must let go of the small font before it is deleted, as the box itself lives until
    // TearDown.
    host::SendMessage(combo, host::kWmSetFont, 0, 0);
    host::DeleteFont(big);
    host::DeleteFont(small);
}

TEST_F(HostControlsTest, DialogKeysMoveFocusAndPressButtons) {
    const host::WindowHandle text = Child("Static", 9, 0, 0, 0, 50, 10, "Name");
    const host::WindowHandle first = Child("Button", 1, host::kBsDefPushButton, 0, 20, 50, 20);
    const host::WindowHandle second = Child("Button", 3, host::kBsPushButton, 60, 20, 50, 20);
    (void)text;
    host::SetFocus(first);
    host::DeliverKey(host::kVkTab, true, false);
    Pump();
    EXPECT_EQ(host::GetFocus(), second);
    host::DeliverKey(host::kVkTab, true, false);
    Pump();
    EXPECT_EQ(host::GetFocus(), first); // the static is skipped
    // Return presses the focused default button, id 1. Escape sends command 2 although no control
    // here has that id.
    host::DeliverKey(host::kVkReturn, true, false);
    host::DeliverKey(host::kVkEscape, true, false);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"273:1:0", "273:2:0"}));
    // Closing the dialog becomes the cancel command.
    gLog.clear();
    host::SendMessage(parent, host::kWmClose, 0, 0);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"273:2:0"}));
    // Closing only reports the command; since ParentProc does not act on it, the window stays.
    EXPECT_TRUE(host::IsWindow(parent));
}
