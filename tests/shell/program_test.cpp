// Close requests from another thread (the stop signals' watcher) against the
// mode loop attaching its main window: whichever comes first, exactly one
// close reaches the window.
#include "host/HostWindow.h"
#include "shell/program.h"

#include <gtest/gtest.h>

namespace {

intptr_t Plain(host::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return host::DefWindowProc(w, m, wp, lp);
}

host::WindowHandle gWindow = 0;

class CloseRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetModeLoopForTesting();
        host::ClearMessageQueue();
        host::RegisterWindowClass("CloseTest", Plain);
        gWindow = host::CreateWindowOfClass("CloseTest", "Close", 0, 0, 0, 0, 64, 32);
        ASSERT_NE(gWindow, 0u);
    }
    void TearDown() override {
        ResetModeLoopForTesting();
        host::DestroyWindow(gWindow);
        host::UnregisterWindowClass("CloseTest");
        host::ClearMessageQueue();
    }
    static int Closes() {
        int count = 0;
        host::Message message{};
        while (host::PeekMessage(message, gWindow, true))
            count += message.message == host::kWmClose;
        return count;
    }
};

TEST_F(CloseRequestTest, ARequestBeforeTheWindowIsPostedWhenItIsAttached) {
    RequestProgramClose();
    EXPECT_EQ(Closes(), 0);
    AttachCloseTarget(gWindow);
    EXPECT_EQ(Closes(), 1);
}

TEST_F(CloseRequestTest, ARequestAfterTheWindowIsPostedAtOnce) {
    AttachCloseTarget(gWindow);
    RequestProgramClose();
    EXPECT_EQ(Closes(), 1);
}

// The window is attached while the request is half done: after the request
// was noted and before the window is read, the order that lost it.
TEST_F(CloseRequestTest, AWindowAttachedDuringTheRequestGetsTheCloseOnce) {
    SetCloseRequestProbeForTesting([] { AttachCloseTarget(gWindow); });
    RequestProgramClose();
    EXPECT_EQ(Closes(), 1);
}

} // namespace
