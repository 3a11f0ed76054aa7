/*
 * Drives the host's window layer from both ends: deliveries, posts, timers and paint requests go
 * in, and the tests read them back from the message queue or from the log of a recording window
 * procedure. The fixture gives each test one visible window that is also the input window, with an
 * empty queue and log, so the counts and positions a test checks come from its own calls. Queue,
 * window class and tick source outlive a test, so TearDown puts them back. Timer tests replace the
 * clock and so need no real waiting.
 */
#include "host/HostThread.h"
#include "host/HostWindow.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Global because the window procedure is a plain function without a pointer to the fixture.
std::vector<std::string> gLog;

// Writes each call in decimal as message:wparam:lparam. The odd result 7 lets a test see that the
// procedure's own answer came back through the host.
intptr_t Recorder(host::WindowHandle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    gLog.push_back(std::to_string(message) + ":" + std::to_string(wparam) + ":" + std::to_string(lparam));
    if (message == host::kWmClose)
        return 0; // not destroyed: the game decides
    return 7;
}

class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::RegisterWindowClass("Recorder", Recorder, true);
        window =
            host::CreateWindowOfClass("Recorder", "t", host::kWsPopup | host::kWsVisible, 0, 0, 0, 640, 480);
        ASSERT_NE(window, 0u);
        // No key held, whatever earlier tests of the program left down.
        host::DeliverActivation(false);
        // Has to follow the deactivation, so that messages queued by releasing keys are dropped
        // too.
        host::ClearMessageQueue();
        host::SetInputWindow(window);
        gLog.clear();
    }
    void TearDown() override {
        host::DestroyWindow(window);
        host::UnregisterWindowClass("Recorder");
        // The timer test's source captures a local by reference, which is gone once that test
        // returns.
        host::SetTickSource(nullptr);
        host::ClearMessageQueue();
    }
    // Takes messages without waiting and without dispatching them, so the log stays as it was.
    std::vector<host::Message> Drain() {
        std::vector<host::Message> out;
        host::Message m;
        while (host::PeekMessage(m, 0, true))
            out.push_back(m);
        return out;
    }
    host::WindowHandle window = 0;
};

} // namespace

TEST_F(HostWindowTest, PostPeekGetDispatchAndQuit) {
    host::PostMessage(window, host::kWmUser, 1, 2);
    host::Message m;
    ASSERT_TRUE(host::PeekMessage(m, 0, false));
    ASSERT_TRUE(host::PeekMessage(m, 0, false)); // still there
    ASSERT_TRUE(host::GetMessage(m, 0));
    EXPECT_EQ(m.message, uint32_t(host::kWmUser));
    EXPECT_EQ(host::DispatchMessage(m), 7);
    EXPECT_EQ(gLog.back(), "1024:1:2");
    EXPECT_FALSE(host::PeekMessage(m, 0, false));
    host::PostQuitMessage(3);
    // The quit request ends the loop with a false result, yet still fills in the message: the exit
    // code 3 arrives as wparam.
    EXPECT_FALSE(host::GetMessage(m, 0));
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_EQ(host::SendMessage(window, host::kWmUser + 1, 0, 0), 7);
}

TEST_F(HostWindowTest, DestroySendsDestroyThenNcDestroy) {
    const host::WindowHandle other = host::CreateWindowOfClass("Recorder", "o", 0, 0, 0, 0, 10, 10);
    gLog.clear();
    EXPECT_TRUE(host::DestroyWindow(other));
    ASSERT_EQ(gLog.size(), 2u);
    // The colon belongs to the comparison; without it, message 20 would pass for message 2.
    EXPECT_EQ(gLog[0].substr(0, 2), "2:");
    EXPECT_EQ(gLog[1].substr(0, 4), "130:");
    EXPECT_FALSE(host::IsWindow(other));
    EXPECT_EQ(host::CreateWindowOfClass("NoSuchClass", "", 0, 0, 0, 0, 1, 1), 0u);
}

TEST_F(HostWindowTest, InputGoesToCaptureThenFocusThenTheInputWindow) {
    const host::WindowHandle other = host::CreateWindowOfClass("Recorder", "o", 0, 0, 0, 0, 10, 10);
    // Nothing has focus or capture yet, so the move falls through to the input window.
    host::DeliverMouseMove(5, 6);
    host::SetFocus(other);
    host::DeliverKey('A', true, false);
    host::SetCapture(window);
    host::DeliverMouseButton(0, true, 7, 8);
    host::ReleaseCapture();
    host::SetFocus(0);
    const std::vector<host::Message> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].window, window);
    EXPECT_EQ(got[0].message, uint32_t(host::kWmMouseMove));
    EXPECT_EQ(host::PointParamX(got[0].lparam), 5);
    EXPECT_EQ(host::PointParamY(got[0].lparam), 6);
    EXPECT_EQ(got[1].window, other);
    EXPECT_EQ(got[1].message, uint32_t(host::kWmKeyDown));
    EXPECT_EQ(got[2].window, window);
    EXPECT_EQ(got[2].wparam & host::kMkLButton, uintptr_t(host::kMkLButton));
    EXPECT_LT(host::GetKeyState('A'), 0);
    host::DestroyWindow(other);
}

TEST_F(HostWindowTest, KeysCharactersDoubleClicksAndRepeats) {
    host::DeliverKey(host::kVkReturn, true, false);
    host::DeliverKey(host::kVkReturn, true, false);
    host::DeliverKey(host::kVkReturn, false, false);
    host::DeliverKey(host::kVkF1, true, true);
    host::DeliverChar('x');
    host::DeliverMouseButton(0, true, 10, 10);
    host::DeliverMouseButton(0, false, 10, 10);
    host::DeliverMouseButton(0, true, 11, 10);
    const std::vector<host::Message> got = Drain();
    // Eight calls give eight messages: Return adds no character message of its own, and the
    // repeated press is not merged with the first.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].lparam & (intptr_t(1) << 30), 0);
    EXPECT_NE(got[1].lparam & (intptr_t(1) << 30), 0); // repeat
    EXPECT_EQ(got[2].message, uint32_t(host::kWmKeyUp));
    EXPECT_EQ(got[3].message, uint32_t(host::kWmSysKeyDown));
    EXPECT_EQ(got[4].message, uint32_t(host::kWmChar));
    EXPECT_EQ(got[4].wparam, uintptr_t('x'));
    EXPECT_EQ(got[7].message, uint32_t(host::kWmLButtonDblClk));
}

TEST_F(HostWindowTest, TypedTextBecomesCharactersThroughTheConverter) {
    auto characters = [&] {
        std::string text;
        for (const host::Message& m : Drain())
            if (m.message == host::kWmChar)
                text += char(m.wparam);
        return text;
    };
    host::SetTextInputConverter(nullptr);
    // The literal is split because the b is a hex digit and would otherwise be read as part of the
    // escape before it.
    host::DeliverText("a\xC3\xA9"
                      "b"); // without a converter only ASCII passes
    EXPECT_EQ(characters(), "ab");
    // The converter's bytes, one character each.
    host::SetTextInputConverter([](char* destination, const char*, int32_t size) {
        const char kOut[] = "\xE9!";
        if (size < int32_t(sizeof(kOut)))
            return int32_t(0);
        // The size, 3, includes the terminator, yet only two characters are expected to come out.
        std::memcpy(destination, kOut, sizeof(kOut));
        return int32_t(sizeof(kOut));
    });
    host::DeliverText("anything");
    EXPECT_EQ(characters(), "\xE9!");
    host::SetTextInputConverter(nullptr);
}

TEST_F(HostWindowTest, TimersFireByTheTickAndOnlyOnceQueued) {
    uint32_t now = 1000;
    host::SetTickSource([&] { return now; });
    host::SetTimer(window, 9, 100);
    EXPECT_TRUE(Drain().empty());
    now += 100;
    host::Message m;
    ASSERT_TRUE(host::PeekMessage(m, 0, false));
    // The timer fired at 1100 and is taken at 1150. The next one is due at 1200, counted from the
    // firing and not from the removal, which would make it 1250.
    now += 50; // still only one queued while the first is not taken
    ASSERT_TRUE(host::PeekMessage(m, 0, true));
    EXPECT_EQ(m.message, uint32_t(host::kWmTimer));
    EXPECT_EQ(m.wparam, 9u);
    EXPECT_FALSE(host::PeekMessage(m, 0, true));
    now += 50;
    EXPECT_TRUE(host::PeekMessage(m, 0, true));
    EXPECT_TRUE(host::KillTimer(window, 9));
    now += 1000;
    EXPECT_FALSE(host::PeekMessage(m, 0, true));
}

TEST_F(HostWindowTest, OtherThreadsMayPostAndWakeAWaiter) {
    host::Thread poster([this] {
        host::Sleep(10);
        host::PostMessage(window, host::kWmUser + 5, 0, 0);
    });
    host::Message m;
    ASSERT_TRUE(host::GetMessage(m, 0));
    EXPECT_EQ(m.message, uint32_t(host::kWmUser + 5));
}

TEST_F(HostWindowTest, PaintRequestsCollapse) {
    host::InvalidateWindow(window);
    host::InvalidateWindow(window);
    EXPECT_EQ(Drain().size(), 1u);
    // The first request has been taken from the queue by now, so a new one must be queued again.
    host::InvalidateWindow(window);
    EXPECT_EQ(Drain().size(), 1u);
}
