/*
 * Checks how registered message handlers are chosen, ordered, stopped and released when messages
 * reach a window. Small handlers append a letter to gCalls and copy their parameters to gLast, so
 * a test sends or posts something and compares a string such as "akMK" with the order it expects.
 * The fixture makes two windows served by KMsgWindowProc: sent messages go straight to a window,
 * queued ones go through Pump or KMsgDoMessageLoop, and some tests call KMsgDispatchMessage
 * without the host. Registrations and the main window are shared state, so TearDown has to clear
 * them before the next test.
 */
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KMsg.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Letters are appended in call order, so one string shows both who ran and in what sequence. A
// test with several steps either clears it in between or compares the string as it has grown.
std::string gCalls;
// Copied by value in Note, so a test can still read the parameters after the dispatch has
// returned. A later handler overwrites them.
MSGPARAMS gLast{};

// Handlers that note who ran: a letter for the window's own handlers, an
// upper-case one for the application-level handlers of window 0.
void Note(void* event, char letter) {
    gCalls += letter;
    gLast = *KMsgParams(event);
}
void MessageA(void* e) {
    Note(e, 'a');
}
void MessageB(void* e) {
    Note(e, 'b');
}
void KeyK(void* e) {
    Note(e, 'k');
}
void AppMessage(void* e) {
    Note(e, 'M');
}
void AppKey(void* e) {
    Note(e, 'K');
}
void Command(void* e) {
    Note(e, 'c');
}
void SysCommand(void* e) {
    Note(e, 's');
}
// Notes itself before it breaks the chain, so the 'x' shows that it ran and the letters after it
// show what the break left running.
void Breaks(void* e) {
    Note(e, 'x');
    KMsgBreakHandlerChain(KMsgParams(e));
}
// Claims the message but does not break the chain, so a handler that runs after this one can still
// replace both fields.
void HandledSeven(void* e) {
    Note(e, '7');
    KMsgParams(e)->handled = 1;
    KMsgParams(e)->result = 7;
}
void HandledNine(void* e) {
    Note(e, '9');
    KMsgParams(e)->handled = 1;
    KMsgParams(e)->result = 9;
}

// The window sizes matter beyond setup: the client rectangle tests expect 320 by 200 from the
// first window and 100 by 50 from the second.
class KMsgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gCalls.clear();
        gLast = MSGPARAMS{};
        host::ClearMessageQueue();
        // The class must exist before the windows are created from it, and its procedure is what
        // brings host messages to the registered handlers.
        host::RegisterWindowClass("KMsgTest", KMsgWindowProc);
        window = host::CreateWindowOfClass("KMsgTest", "Messages", host::kWsVisible, 0, 0, 0, 320, 200);
        other = host::CreateWindowOfClass("KMsgTest", "Other", host::kWsVisible, 0, 0, 0, 100, 50);
        ASSERT_NE(window, 0u);
        ASSERT_NE(other, 0u);
    }
    void TearDown() override {
        host::DestroyWindow(window);
        host::DestroyWindow(other);
        // Handlers registered for window 0 belong to neither window destroyed above, so they are
        // released separately; otherwise AppMessage or AppKey could answer in a later test.
        KMsgReleaseWindow(0);
        KMsgSetMainWindow(0);
        host::UnregisterWindowClass("KMsgTest");
        host::ClearMessageQueue();
    }
    // Input as the backend delivers it, pumped through the window procedures.
    void Pump() {
        host::Message m{};
        // Window 0 sets no filter, so messages for both windows are taken, and true removes each
        // one from the queue. Without the removal the loop would keep seeing the same message.
        while (host::PeekMessage(m, 0, true)) {
            host::TranslateMessage(m);
            host::DispatchMessage(m);
        }
    }
    host::WindowHandle window = 0, other = 0;
};

} // namespace

TEST_F(KMsgTest, MessageWithoutHandlersReachesDefaultProcedure) {
    EXPECT_EQ(host::SendMessage(window, host::kWmUser, 1, 2), 0);
    host::SendMessage(window, host::kWmClose, 0, 0);
    EXPECT_FALSE(host::IsWindow(window)); // the default procedure destroyed it
    EXPECT_EQ(gCalls, "");
}

TEST_F(KMsgTest, CommandHandlerSeesIdInLowWordAndNotifyInHighWord) {
    ASSERT_EQ(KMsgRegisterCommand(window, 5, Command), 1u);
    // The wparam is 0x10005: the low word 5 finds the handler registered for command 5, and the
    // high word 1 arrives as notify.
    host::SendMessage(window, host::kWmCommand, (1u << 16) | 5u, 0);
    EXPECT_EQ(gCalls, "c");
    EXPECT_EQ(gLast.notify, 1u);
    EXPECT_EQ(gLast.window, window);
    EXPECT_EQ(gLast.message, uint32_t(host::kWmCommand));
    // Notify is only filled for commands.
    KMsgRegisterMessage(window, host::kWmUser, MessageA);
    // The high word is 3 here, yet notify must read 0, because this message is not a command.
    host::SendMessage(window, host::kWmUser, (3u << 16) | 5u, 0);
    EXPECT_EQ(gLast.notify, 0u);
    EXPECT_EQ(gCalls, "ca");
}

TEST_F(KMsgTest, DeliveredKeyRunsWindowPassesThenApplicationPasses) {
    KMsgSetMainWindow(window);
    KMsgRegisterMessage(window, host::kWmKeyDown, MessageA);
    KMsgRegisterKeyDown(window, 'Q', KeyK);
    KMsgRegisterMessage(0, host::kWmKeyDown, AppMessage);
    KMsgRegisterKeyDown(0, 'Q', AppKey);
    // The key is delivered without naming a window, so focus decides who gets it. The test takes
    // the focus away again at the end, as TearDown does not.
    host::SetFocus(window);
    host::DeliverKey('Q', true, false);
    Pump();
    // One key press makes four passes: the window's message handler, its key handler, then the
    // same two kinds registered for window 0. The last two run because this window is the main
    // window.
    EXPECT_EQ(gCalls, "akMK");
    EXPECT_EQ(gLast.wparam, uintptr_t('Q'));
    host::SetFocus(0);
}

TEST_F(KMsgTest, ApplicationHandlersHearOnlyTheMainWindow) {
    KMsgRegisterMessage(0, host::kWmUser, AppMessage);
    host::SendMessage(window, host::kWmUser, 0, 0); // no main window yet
    EXPECT_EQ(gCalls, "");
    KMsgSetMainWindow(window);
    host::SendMessage(other, host::kWmUser, 0, 0);
    EXPECT_EQ(gCalls, "");
    host::SendMessage(window, host::kWmUser, 0, 0);
    EXPECT_EQ(gCalls, "M");
}

// The first pass looks for handlers by message, the second by key or command id. Only second-pass
// handlers are registered here, so an empty string means that the message got no second pass or
// that its wparam did not match.
TEST_F(KMsgTest, OnlyKeysCommandsAndSystemCommandsGetTheSecondPass) {
    KMsgRegisterKeyDown(window, 'A', KeyK);
    KMsgRegisterKeyUp(window, 'A', KeyK);
    // The id carries extra low bits on purpose. The table sends it once with them and once
    // without, and only the exact value may match.
    KMsgRegisterSysCommand(window, host::kScClose | 3u, SysCommand);
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        const char* expected;
    };
    const Case cases[] = {
        {host::kWmKeyDown, 'A', "k"},
        {host::kWmKeyUp, 'A', "k"},
        {host::kWmChar, 'A', ""},
        {host::kWmSysKeyDown, 'A', ""},
        {host::kWmSysKeyUp, 'A', ""},
        {host::kWmKeyDown, 'A' | 0x10000u, ""}, // the whole wparam is the key
        {host::kWmSysCommand, host::kScClose | 3u, "s"},
        {host::kWmSysCommand, host::kScClose, ""},
        {host::kWmUser + 0x100, 'A', ""},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        // Calling the dispatcher directly keeps the default procedure out of it, so kScClose does
        // not close the window. Both output pointers may be null.
        KMsgDispatchMessage(window, c.message, c.wparam, 0, nullptr, nullptr);
        EXPECT_EQ(gCalls, c.expected) << std::hex << c.message << " " << c.wparam;
    }
}

// Handlers run newest first and setting handled does not end the chain. Nine writes its result,
// then seven overwrites it, so the sender gets 7.
TEST_F(KMsgTest, LastHandlerToSetHandledGivesTheResult) {
    KMsgRegisterMessage(window, host::kWmUser, HandledSeven);
    KMsgRegisterMessage(window, host::kWmUser, HandledNine);
    EXPECT_EQ(host::SendMessage(window, host::kWmUser, 0, 0), 7); // newest first: nine, then seven
    EXPECT_EQ(gCalls, "97");
    // Both start at 5 to show that the dispatcher writes 0 to them even when the window has no
    // handler for the message.
    uint32_t handled = 5;
    intptr_t result = 5;
    EXPECT_EQ(KMsgDispatchMessage(other, host::kWmUser, 0, 0, &handled, &result), 1u);
    EXPECT_EQ(handled, 0u);
    EXPECT_EQ(result, 0);
}

TEST_F(KMsgTest, BreakStopsOnlyTheRunningChain) {
    KMsgSetMainWindow(window);
    KMsgRegisterMessage(window, host::kWmKeyDown, MessageA);
    // Registered after MessageA, so it runs first and keeps 'a' out of the string. The key pass
    // and the application pass are separate chains and still give 'k' and 'M'.
    KMsgRegisterMessage(window, host::kWmKeyDown, Breaks);
    KMsgRegisterKeyDown(window, 'B', KeyK);
    KMsgRegisterMessage(0, host::kWmKeyDown, AppMessage);
    host::SetFocus(window);
    host::DeliverKey('B', true, false);
    Pump();
    EXPECT_EQ(gCalls, "xkM");
    host::SetFocus(0);
}

// The push saves the registrations but leaves them in force, so the changes that follow work on
// the live set. The pop must undo additions, removals and a type that had nothing registered at
// the push.
TEST_F(KMsgTest, PushAndPopRestoreEveryType) {
    KMsgRegisterMessage(window, host::kWmUser, MessageA);
    KMsgRegisterCommand(window, 9, Command);
    EXPECT_EQ(KMsgPushHandlers(window), 1u);
    KMsgRegisterMessage(window, host::kWmUser, MessageB);
    KMsgUnregisterMessage(window, host::kWmUser, MessageA);
    KMsgRegisterKeyUp(window, 'Z', KeyK); // a type without registrations at the push
    // A null handler removes whatever is registered for command 9, so the command sent below adds
    // no letter.
    KMsgUnregisterCommand(window, 9, nullptr);
    host::SendMessage(window, host::kWmUser, 0, 0);
    host::SendMessage(window, host::kWmCommand, 9, 0);
    host::SendMessage(window, host::kWmKeyUp, 'Z', 0);
    EXPECT_EQ(gCalls, "bk");
    gCalls.clear();
    EXPECT_EQ(KMsgPopHandlers(window), 1u);
    host::SendMessage(window, host::kWmUser, 0, 0);
    host::SendMessage(window, host::kWmCommand, 9, 0);
    host::SendMessage(window, host::kWmKeyUp, 'Z', 0);
    // MessageA and the command are back, and the key-up handler added after the push is gone, so
    // there is no 'k'.
    EXPECT_EQ(gCalls, "ac");
}

TEST_F(KMsgTest, NcDestroyReleasesTheWindowAndTheMainWindow) {
    KMsgSetMainWindow(window);
    const RECT stored{1, 2, 30, 40};
    KMsgSetClientRect(&stored);
    KMsgRegisterMessage(window, host::kWmDestroy, MessageA);
    KMsgRegisterMessage(window, host::kWmNcDestroy, MessageB);
    KMsgRegisterKeyDown(window, 'A', KeyK);
    host::DestroyWindow(window);
    EXPECT_EQ(gCalls, "ab"); // the handlers of the last message still ran
    EXPECT_EQ(KMsgGetMainWindow(), 0u);
    gCalls.clear();
    // The window no longer exists, so the dispatcher is called with the old handle directly. An
    // empty string shows that no registration stayed behind under it.
    KMsgDispatchMessage(window, host::kWmKeyDown, 'A', 0, nullptr, nullptr);
    KMsgDispatchMessage(window, host::kWmDestroy, 0, 0, nullptr, nullptr);
    EXPECT_EQ(gCalls, "");
    EXPECT_EQ(KMsgUnregisterKeyDown(window, 'A', KeyK), 0u);
    // The stored rectangle went with the main window.
    KMsgSetMainWindow(other);
    RECT r{};
    EXPECT_EQ(KMsgGetClientRect(&r), 1u);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 50);
}

TEST_F(KMsgTest, ClientRectStoredOrTakenFromTheMainWindow) {
    KMsgSetMainWindow(window);
    // Starts with nines so that a field the call failed to write would show up in the checks.
    RECT r{9, 9, 9, 9};
    const RECT zeros{0, 0, 0, 0};
    KMsgSetClientRect(&zeros); // all zeros count as none
    EXPECT_EQ(KMsgGetClientRect(&r), 1u);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    // One side other than zero is enough to make the rectangle count as stored, even though its
    // width is 0.
    const RECT stored{0, 0, 0, 5};
    KMsgSetClientRect(&stored);
    EXPECT_EQ(KMsgGetClientRect(&r), 1u);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 5);
    KMsgSetClientRect(&zeros);
}

// The last error is set to 0 before the calls whose error is checked, so a value of 87 must come
// from that call and not from an earlier one.
TEST_F(KMsgTest, BadArgumentsGiveErrorEightySeven) {
    using Register = uint32_t (*)(host::WindowHandle, uint32_t, KMsgHandler);
    const Register registers[] = {KMsgRegisterMessage, KMsgRegisterKeyDown, KMsgRegisterKeyUp,
                                  KMsgRegisterCommand, KMsgRegisterSysCommand};
    for (const Register r : registers) {
        KErrSetLastError(0);
        EXPECT_EQ(r(window, 1, nullptr), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    KErrSetLastError(0);
    EXPECT_EQ(KMsgGetWindowProc(1), nullptr);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(KMsgGetWindowProc(0), &KMsgWindowProc);
    KErrSetLastError(0);
    EXPECT_EQ(KMsgGetClientRect(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    const RECT stored{1, 1, 2, 2};
    KMsgSetClientRect(&stored);
    KErrSetLastError(0);
    KMsgSetClientRect(nullptr);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KMsgSetMainWindow(window);
    RECT r{};
    KMsgGetClientRect(&r);
    EXPECT_EQ(r.right, 2); // unchanged by the refused call
    const RECT zeros{0, 0, 0, 0};
    KMsgSetClientRect(&zeros);
}

// Removing something that was never registered returns 0 but leaves the last error alone, unlike a
// bad argument.
TEST_F(KMsgTest, UnregisteringWhatIsNotThereIsNoError) {
    KErrSetLastError(0);
    EXPECT_EQ(KMsgUnregisterMessage(window, host::kWmUser, MessageA), 0u);
    EXPECT_EQ(KMsgUnregisterSysCommand(other, 1, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 0u);
    KMsgRegisterMessage(window, host::kWmUser, MessageA);
    KMsgRegisterMessage(window, host::kWmUser, MessageB);
    KMsgRegisterMessage(window, host::kWmUser + 1, MessageB);
    // The null handler clears both handlers of this message at once. The one for the next message
    // number must survive, which the single 'b' shows.
    EXPECT_NE(KMsgUnregisterMessage(window, host::kWmUser, nullptr), 0u);
    host::SendMessage(window, host::kWmUser, 0, 0);
    host::SendMessage(window, host::kWmUser + 1, 0, 0);
    EXPECT_EQ(gCalls, "b");
}

namespace {
std::vector<uint32_t> gIdleCounts;
host::WindowHandle gLoopWindow = 0;
int gUserMessages = 0;

// Returning 1 asks for another idle call, so the count climbs 0, 1, 2. At 2 it posts a message,
// which ends the empty spell and restarts the count.
uint32_t Idle(uint32_t count) {
    gIdleCounts.push_back(count);
    if (count == 2)
        host::PostMessage(gLoopWindow, host::kWmUser, 0, 0);
    return 1;
}
// Answers 0 at once: the loop then waits for the message posted here.
uint32_t IdleOnce(uint32_t count) {
    gIdleCounts.push_back(count);
    host::PostMessage(gLoopWindow, host::kWmUser, 0, 0);
    return 0;
}
// The second message ends the loop, and the quit code 7 becomes the return value of
// KMsgDoMessageLoop. The tests must reset gUserMessages before each loop, or the count would pass
// 2 without ever posting the quit.
void CountsUserMessages(void*) {
    if (++gUserMessages == 2)
        host::PostQuitMessage(7);
}
} // namespace

TEST_F(KMsgTest, IdleCountRunsWhileQueueIsEmptyAndRestartsAfterEachMessage) {
    gIdleCounts.clear();
    gUserMessages = 0;
    gLoopWindow = window;
    KMsgRegisterMessage(window, host::kWmUser, CountsUserMessages);
    EXPECT_EQ(KMsgDoMessageLoop(Idle, 0), 7u);
    EXPECT_EQ(gIdleCounts, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
    gIdleCounts.clear();
    gUserMessages = 0;
    EXPECT_EQ(KMsgDoMessageLoop(IdleOnce, 0), 7u);
    EXPECT_EQ(gIdleCounts, (std::vector<uint32_t>{0, 0}));
    // Without a callback the loop only dispatches.
    gUserMessages = 0;
    // With no idle callback to post anything, both messages must be queued beforehand, or the loop
    // would never reach its quit message.
    host::PostMessage(window, host::kWmUser, 0, 0);
    host::PostMessage(window, host::kWmUser, 0, 0);
    EXPECT_EQ(KMsgDoMessageLoop(nullptr, 0), 7u);
}

// Window handlers, application handlers and the main window must all be gone after KDestroy. The
// host windows can still be sent messages, but nobody notes them.
TEST_F(KMsgTest, LibraryShutdownReleasesEveryWindow) {
    KMsgSetMainWindow(window);
    KMsgRegisterMessage(window, host::kWmUser, MessageA);
    KMsgRegisterMessage(other, host::kWmUser, MessageB);
    KMsgRegisterMessage(0, host::kWmUser, AppMessage);
    KDestroy();
    EXPECT_EQ(KMsgGetMainWindow(), 0u);
    host::SendMessage(window, host::kWmUser, 0, 0);
    host::SendMessage(other, host::kWmUser, 0, 0);
    EXPECT_EQ(gCalls, "");
    EXPECT_EQ(KMsgUnregisterMessage(other, host::kWmUser, nullptr), 0u);
}
