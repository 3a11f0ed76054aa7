/*
 * Drives the program's exit and failure paths through real process ends. Tests register callbacks,
 * then either run the list in place or end a child process with EXPECT_EXIT. A child's changes to
 * globals never reach the parent, so callbacks and message boxes write to standard error, which
 * the expected pattern checks, and the error log is read back from disk. The fixture clears the
 * callback list, fatal state and log before each test, because these outlive a single test. Later
 * tests cover dialogs, message boxes, error texts and file opening.
 */
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/errlog.h"
#include "shell/resources.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<int> gOrder;
std::string gTrace; // what the callbacks saw, written to stderr by the last one

void First(uint8_t fatal) {
    gOrder.push_back(1);
    gTrace += "first(" + std::to_string(fatal) + ")";
}
void Second(uint8_t fatal) {
    gOrder.push_back(2);
    gTrace += "second(" + std::to_string(fatal) + ")";
}
// Calls back into RunExitCallbacks while older callbacks are still waiting, so a list that could
// be re-entered would add extra entries to gOrder.
void Third(uint8_t fatal) {
    gOrder.push_back(3);
    gTrace += "third(" + std::to_string(fatal) + ")";
    RunExitCallbacks(fatal); // must not run the list again
}
// Registered first, so it runs last and reports everything that ran.
void Report(uint8_t fatal) {
    std::fprintf(stderr, "EXIT{%s report(%d)}\n", gTrace.c_str(), fatal);
}

// A settings saver in the manner of the option savers: it skips its work
// after a fatal error.
bool gSaved = false;
void SaveSettings(uint8_t fatal) {
    if (fatal)
        return;
    gSaved = true;
}

class ExitTest : public testsupport::HomeTest {
  protected:
    // The thread running the test is marked as the main one, since fatal errors take a different
    // path on other threads. USER is fixed because the log's file name starts with it, and LogText
    // reads that exact name.
    void SetUp() override {
        host::SetMainThread();
        ResetExitCallbacksForTesting();
        ResetFatalStateForTesting();
        ErrorLogResetForTesting();
        gOrder.clear();
        gTrace.clear();
        gSaved = false;
        setenv("USER", "anna", 1);
    }
    // The box handler goes first: tests install lambdas that hold references to their locals or to
    // the fixture, which must not be called after those are gone.
    void TearDown() override {
        host::SetMessageBoxHandler(nullptr);
        ResetExitCallbacksForTesting();
        FreeResourceLibrary(0);
        ErrorLogResetForTesting();
    }
    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    void LoadGameResources() {
        shelltest::WriteGameResources(home.File("local.res"));
        ASSERT_TRUE(LoadResourceLibraryFrom(home.File("local.res")));
    }
    // Reads the file anew at each call, so the parent sees what a child process logged before it
    // ended.
    std::string LogText() const { return home.Read("Errors/anna010000.ERR"); }
};

TEST_F(ExitTest, CallbacksRunNewestFirstAndOnce) {
    EXPECT_TRUE(RegisterExitCallback(First));
    EXPECT_TRUE(RegisterExitCallback(Second));
    // First is already listed, so the second attempt returns false and adds nothing; the order
    // below therefore has three entries, not four.
    EXPECT_FALSE(RegisterExitCallback(First)) << "a function is listed once";
    EXPECT_TRUE(RegisterExitCallback(Third));
    RunExitCallbacks(0);
    EXPECT_EQ(gOrder, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(gTrace, "third(0)second(0)first(0)");
    RunExitCallbacks(0);
    EXPECT_EQ(gOrder.size(), 3u) << "the list runs once";
    EXPECT_TRUE(ExitCallbacksRunning());
}

TEST_F(ExitTest, SettingsSaverSkipsAfterAFatalExit) {
    RegisterExitCallback(SaveSettings);
    RunExitCallbacks(1);
    EXPECT_FALSE(gSaved);
    // A list that has run will not run again, so it is reset and filled anew before the non-fatal
    // pass.
    ResetExitCallbacksForTesting();
    RegisterExitCallback(SaveSettings);
    RunExitCallbacks(0);
    EXPECT_TRUE(gSaved);
}

// 32 distinct functions, made by a template so that each has its own address.
template <int N>
void Slot(uint8_t) {}
template <int... N>
void RegisterSlots(std::integer_sequence<int, N...>) {
    // The pack expands to one entry per number: 0 to 31 gives Slot<0> to Slot<31>, none of which
    // is refused as a duplicate.
    const ExitCallback slots[] = {Slot<N>...};
    for (const ExitCallback slot : slots)
        EXPECT_TRUE(RegisterExitCallback(slot));
}

TEST_F(ExitTest, ThirtyThirdCallbackIsFatal) {
    RegisterSlots(std::make_integer_sequence<int, 32>{});
    shelltest::AnswerBoxesWith(host::kIdOk);
    // First is not among the 32 slots, so it is the full list that stops the program here and not
    // the duplicate check, which would just return false.
    EXPECT_EXIT(RegisterExitCallback(First), testing::ExitedWithCode(1), "BOX\\[ERROR\\]\\{APPADDEX:1\\}");
}

TEST_F(ExitTest, FatalErrorLogsFirstThenShowsThenRunsTheListAsFatal) {
    RegisterExitCallback(Report);
    RegisterExitCallback(SaveSettings);
    RegisterExitCallback(First);
    // The box reports whether the log already held the message when it showed.
    host::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, uint32_t style) {
        // Runs inside the dying process while the box is up, so logged=1 proves the message
        // reached the disk before the box was shown.
        const bool logged = LogText().find("Invalid data file version number 18\r\n") != std::string::npos;
        std::fprintf(stderr, "BOX[%s]{%s} logged=%d style=%x\n", caption.c_str(), text.c_str(), logged,
                     style);
        return int32_t(host::kIdOk);
    });
    // The style is printed in hexadecimal, so 10 means 0x10. Newest first, First adds "first(1)"
    // to the trace, SaveSettings returns early, and Report prints the trace last.
    EXPECT_EXIT(FatalError("Invalid data file version number %d", 18), testing::ExitedWithCode(1),
                "BOX\\[ERROR\\]\\{Invalid data file version number 18\\} logged=1 style=10\n"
                "EXIT\\{first\\(1\\) report\\(1\\)\\}");
    const std::string log = LogText();
    EXPECT_NE(log.find("PROGRAM VERSION: 0.1.0.0"), std::string::npos);
    EXPECT_NE(log.find("INFO: \r\n\r\nInvalid data file version number 18\r\n"), std::string::npos);
}

// Ends with a space and no newline, so the shutdown steps and the box form one line for the
// pattern to match in order.
void ShutdownVideo() {
    std::fprintf(stderr, "video-off ");
}
void ShutdownSound() {
    std::fprintf(stderr, "sound-off ");
}

// Shutdown functions also run newest first: video is registered before sound, yet "sound-off" is
// expected ahead of "video-off".
TEST_F(ExitTest, FatalErrorOnTheMainThreadReleasesDisplayAndSoundBeforeTheBox) {
    RegisterFatalShutdown(ShutdownVideo);
    RegisterFatalShutdown(ShutdownSound);
    shelltest::AnswerBoxesWith(host::kIdOk);
    EXPECT_EXIT(FatalError("boom"), testing::ExitedWithCode(1),
                "sound-off video-off BOX\\[ERROR\\]\\{boom\\}");
}

TEST_F(ExitTest, FatalErrorOnAnotherThreadEndsAtOnceWithoutTearingDown) {
    RegisterExitCallback(Report);
    RegisterFatalShutdown(ShutdownVideo);
    shelltest::AnswerBoxesWith(host::kIdOk);
    // The ^ and $ anchors carry the test: the box must be the entire output, so neither
    // "video-off" nor Report's "EXIT{" line may appear.
    EXPECT_EXIT(
        {
            host::Thread worker([] { FatalError("from the worker"); });
            worker.Join();
        },
        testing::ExitedWithCode(1), "^BOX\\[ERROR\\]\\{from the worker\\}\n$");
    EXPECT_NE(LogText().find("from the worker\r\n"), std::string::npos) << "logged on that thread too";
}

TEST_F(ExitTest, TwoThreadsFailingAtOnceShowOneMessage) {
    shelltest::AnswerBoxesWith(host::kIdOk);
    // Both workers wait on one event so that they fail as close together as possible. Either may
    // win, hence [12], while the anchors reject a second box.
    EXPECT_EXIT(
        {
            host::Event go(true);
            host::Thread a([&] {
                go.Wait();
                FatalError("worker %d", 1);
            });
            host::Thread b([&] {
                go.Wait();
                FatalError("worker %d", 2);
            });
            go.Set();
            a.Join();
            b.Join();
        },
        testing::ExitedWithCode(1), "^BOX\\[ERROR\\]\\{worker [12]\\}\n$");
}

TEST_F(ExitTest, FatalErrorInsideAnExitCallbackDoesNotRunTheListTwice) {
    RegisterExitCallback(Report);
    // Registered after Report, so it runs first and fails while Report is still waiting. The $
    // right after the box's newline shows that Report is not run afterwards.
    RegisterExitCallback([](uint8_t) { FatalError("while exiting"); });
    shelltest::AnswerBoxesWith(host::kIdOk);
    EXPECT_EXIT(RunExitCallbacks(0), testing::ExitedWithCode(1), "\\{while exiting\\}\n$");
}

TEST_F(ExitTest, FileErrorDialogShowsDialog106WithTheFileAndTheReason) {
    LoadGameResources();
    shelltest::AnswerBoxesWith(host::kIdOk);
    // The box holds the dialog's own text, a blank line, then the file name and the text for code
    // 2. Backslashes are doubled once for C++ and once more for the pattern.
    EXPECT_EXIT(FileErrorDialog(2, "arr\\units.dat"), testing::ExitedWithCode(1),
                "BOX\\[Korvantis - file error\\]\\{Korvantis could not read one of its files, so it has to "
                "stop.\nThe file may be missing or damaged; reinstalling the game usually repairs it.\n\n"
                "arr\\\\units.dat\nThe file could not be found.\\}");
    EXPECT_NE(LogText().find("arr\\units.dat\nThe file could not be found.\r\n"), std::string::npos);
}

TEST_F(ExitTest, ErrorDialogNamesTheStepSourceAndLine) {
    LoadGameResources();
    shelltest::AnswerBoxesWith(host::kIdOk);
    // The source path is cut to its file name, and the last argument, 124, is the line shown with
    // it.
    EXPECT_EXIT(ErrorDialog("src\\gds\\vidinimo_PC.cpp", "DirectDrawCreate", 0x887600DE, 110, 124),
                testing::ExitedWithCode(1),
                "BOX\\[Korvantis - display\\]\\{Korvantis found no graphics hardware.*\n\n"
                "DDERR_NODIRECTDRAWHW\nvidinimo_PC.cpp line 124\nDirectDrawCreate\\}");
}

// No resources are loaded here, so dialog 106 cannot be found and the failure is reported through
// the plain fatal box instead.
TEST_F(ExitTest, DialogThatCannotBeShownIsAFatalError) {
    shelltest::AnswerBoxesWith(host::kIdOk);
    EXPECT_EXIT(FileErrorDialog(2, "x"), testing::ExitedWithCode(1),
                "BOX\\[ERROR\\]\\{GdsDialogBoxParam: 106\\}");
}

TEST_F(ExitTest, EveryDialogShowsItsTextAndDetail) {
    LoadGameResources();
    for (const uint16_t id : {101, 102, 103, 106, 108, 109, 110, 111, 112}) {
        const ResourceDialog& dialog = *ResourceLibrary()->FindDialog(id);
        std::string text, caption;
        uint32_t style = 0;
        // Installed anew for each dialog because it writes to variables that live for one pass of
        // the loop.
        host::SetMessageBoxHandler([&](const std::string& t, const std::string& c, uint32_t s) {
            text = t;
            caption = c;
            style = s;
            return int32_t(host::kIdOk);
        });
        EXPECT_EQ(GdsDialogBoxParam(id, "detail"), 1) << id;
        EXPECT_EQ(text, dialog.text + "\n\ndetail") << id;
        EXPECT_EQ(caption, dialog.caption) << id;
        // The dialog's cancel flag decides the buttons. The mask drops the other style bits, so
        // only the button choice is compared.
        const bool asks = (dialog.flags & kDialogHasCancel) != 0;
        EXPECT_EQ(style & host::kMbButtonMask, asks ? uint32_t(host::kMbOkCancel) : uint32_t(host::kMbOk))
            << id;
    }
}

TEST_F(ExitTest, QuestionDialogsAnswerOkAsTrueAndCancelAsFalse) {
    LoadGameResources();
    std::string shown;
    int32_t answer = host::kIdOk;
    // The answer is captured by reference, so changing the variable later turns the same handler
    // from OK to Cancel.
    host::SetMessageBoxHandler([&](const std::string& text, const std::string&, uint32_t style) {
        shown = text;
        EXPECT_EQ(style & host::kMbButtonMask, uint32_t(host::kMbOkCancel));
        return answer;
    });
    EXPECT_TRUE(AskDialog108());
    EXPECT_TRUE(AskDialog109());
    answer = host::kIdCancel;
    EXPECT_FALSE(AskDialog111());
    EXPECT_FALSE(AskMemoryDialog(64));
    // Two newlines and "64 M" make six characters, so this checks that the size is the detail at
    // the very end of the last box shown.
    EXPECT_EQ(shown.substr(shown.size() - 6), "\n\n64 M");
}

TEST_F(ExitTest, MessageBoxKindsAndAnswers) {
    struct Case {
        uint32_t kind;
        uint32_t style;
    };
    // Kind 3 is not read as 1 and 2 combined, which would give 0x31; it gets 0x10, the same style
    // as kind 16.
    constexpr Case kCases[] = {{1, 0x30}, {2, 0x21}, {4, 0x25}, {8, 0x40}, {16, 0x10}, {3, 0x10}};
    for (const Case& c : kCases) {
        uint32_t seen = 0;
        host::SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t style) {
            seen = style;
            return int32_t(host::kIdOk);
        });
        EXPECT_TRUE(ShowMessageBox(c.kind, "t", "c"));
        EXPECT_EQ(seen, c.style) << c.kind;
    }
    // Cancel is the one answer tried here that counts as false; these four all count as true.
    for (const int32_t answer : {1, 4, 6, 7}) {
        shelltest::AnswerBoxesWith(answer);
        EXPECT_TRUE(ShowMessageBox(2, "t", "c")) << answer;
    }
    shelltest::AnswerBoxesWith(host::kIdCancel);
    EXPECT_FALSE(ShowMessageBox(2, "t", "c"));
}

TEST_F(ExitTest, ErrorCodeTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // A code without a name keeps its family's prefix if it has one. The MMSYS text prints its
    // number unpadded, as 0x6170005, while the unknown texts pad to eight digits, as 0x0000abcd.
    const Case kCases[] = {
        {0x887600DE, "DDERR_NODIRECTDRAWHW"},
        {0x88760245, "DDERR_EXCLUSIVEMODEALREADYSET"},
        {0x88760999, "DDERR unknown 0x88760999"},
        {0x88780096, "DSERR_BUFFERLOST"},
        {0x88780999, "DSERR unknown 0x88780999"},
        {0x06170005, "MMSYS error 0x6170005"},
        {2, "The file could not be found."},
        {24, "The file is not the size it should be."},
        {0x12345678, "unknown error 0x12345678"},
        {0x0000ABCD, "unknown error 0x0000abcd"},
        {0x8510006C,
         "The archive is damaged or is not one of this game's: its header is missing or not valid."},
        {0x85100083, "A part of a file in the archive is damaged and could not be decompressed."},
    };
    for (const Case& c : kCases) {
        char buffer[256];
        EXPECT_STREQ(ErrorCodeText(c.code, buffer, sizeof(buffer)), c.text) << std::hex << c.code;
    }
    // Eight bytes hold seven characters and the terminator, so the long name is cut to "DDERR_N".
    char small[8];
    EXPECT_STREQ(ErrorCodeText(0x887600DE, small, sizeof(small)), "DDERR_N");
}

TEST_F(ExitTest, LibraryTextsComeFirstWithoutTheirLineEnd) {
    static const KErrMessage kMessages[] = {{0x87770001, "The map is too large.\r\n"}};
    static const KErrMessageTable kTable = {kMessages, 1};
    // The facility is the low 11 bits of a code's upper half: 0x8777 gives 0x777, so both codes
    // below look in this table. The second has no entry and falls back to the unknown text.
    KErrRegisterFacility(0x777, const_cast<KErrMessageTable*>(&kTable));
    char buffer[64];
    EXPECT_STREQ(ErrorCodeText(0x87770001, buffer, sizeof(buffer)), "The map is too large.");
    EXPECT_STREQ(ErrorCodeText(0x87770002, buffer, sizeof(buffer)), "unknown error 0x87770002");
}

TEST_F(ExitTest, StrPrintfAlwaysTerminates) {
    char buffer[6];
    // The result is the number of characters stored, 5 in a buffer of 6, and not the 8 that
    // snprintf would return for the full text.
    EXPECT_EQ(StrPrintf(buffer, sizeof(buffer), "%s", "abcdefgh"), 5);
    EXPECT_STREQ(buffer, "abcde");
}

TEST_F(ExitTest, PfopenModes) {
    FILE* written = pfopen(22, "save\\player.dat");
    ASSERT_NE(written, nullptr);
    std::fputs("profile", written);
    std::fclose(written);
    // The name differs in case from the one written, yet must open the same file; the 7 bytes read
    // back are "profile".
    FILE* read = pfopen(1, "SAVE\\Player.dat");
    ASSERT_NE(read, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), read), 7u);
    std::fclose(read);
    // A missing file is an ordinary null result for the caller to handle, whereas an unsupported
    // mode, as below, ends the program.
    EXPECT_EQ(pfopen(1, "missing.dat"), nullptr);
    shelltest::AnswerBoxesWith(host::kIdOk);
    EXPECT_EXIT(pfopen(5, "x"), testing::ExitedWithCode(1), "\\{bad pfopen mode \\(is 5\\)\\}");
}

} // namespace
