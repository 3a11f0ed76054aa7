/*
 * Checks the error module from its callers' side: error texts, the report box, report files,
 * handler lists, leak reports and the crash filter. The fixture swaps the message box and the
 * clock for hooks, so the box's text lands in a vector and report file names are known in advance.
 * Reports that end the process run in a child process, which passes its findings back through
 * stderr, its exit code and the files it leaves in the test's home folder. The module keeps its
 * state in globals, so every test starts and ends by resetting them.
 */
#include "host/HostError.h"
#include "host/HostErrorText.h"
#include "host/HostPath.h"
#include "host/HostRegistry.h"
#include "host/HostSystem.h"
#include "kavel/core/KCmd.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KLog.h"
#include "kavel/core/KStr.h"
#include "tests/support/TestHome.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

// A node type outside any namespace, as the library's node types are.
struct LeakedNode {
    int32_t value;
};

namespace {

namespace fs = std::filesystem;

// A copy of what one message box was asked to show. The handler receives its strings by reference,
// so they are copied to be examined after the report returns.
struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
};

// The file names below use 2026, 3, 5, 14, 7 and 9 from this value. The final 45 is seen only in
// the report's header, as ".045".
constexpr host::LocalTime kReportTime = {2026, 3, 4, 5, 14, 7, 9, 45};
constexpr char kReportName[] = "2026-03-05 14.07.09 Error.txt";
constexpr char kCrashName[] = "2026-03-05 14.07.09 Crash.txt";
constexpr char kInternalKey[] = "Software\\Quelmarn Entertainment\\Internal";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class KErrTest : public testsupport::HomeTest {
  protected:
    // Suppression has to be off first, because a suppressed report returns 0 without showing a
    // box. The default answer is OK, so a recoverable report comes back to the test instead of
    // ending the process.
    void SetUp() override {
        KErrSuppressReports(0);
        host::SetLocalTimeSource([] { return kReportTime; });
        AnswerBoxesWith(host::kIdOk);
    }
    // The box handler captures this fixture, so it must be gone before the fixture is. Suppression
    // is cleared here too, since running the crash filter leaves it on.
    void TearDown() override {
        host::SetMessageBoxHandler({});
        host::SetLocalTimeSource({});
        KErrSuppressReports(0);
        KErrSetAppName("");
        uint32_t off = 0;
        // The option is passed as a pointer to its value plus the value's size in bytes, 4 for a
        // uint32_t.
        KSetOption(KOPTION_HANDLE_LEAK_OUTPUT, &off, 4);
        KErrDestroy();
    }

    // Replaces the current handler with one that records the box and gives a fixed answer. Boxes
    // already recorded stay in the list.
    void AnswerBoxesWith(int32_t answer) {
        host::SetMessageBoxHandler(
            [this, answer](const std::string& text, const std::string& caption, uint32_t style) {
                boxes.push_back({text, caption, style});
                return answer;
            });
    }

    // The default name suits ordinary reports; crash reports need kCrashName. The path is relative
    // to the test's home folder.
    std::string ReportFile(const char* name = kReportName) const {
        return home.Read(std::string("Errors/") + name);
    }

    // Boxes in the order they were shown. A box shown in the child process of an exit test never
    // arrives here, because the child changes only its own copy.
    std::vector<Box> boxes;
};

// ---- last error and texts

TEST_F(KErrTest, LastErrorIsKeptWithTheSystemsCopy) {
    KErrSetLastError(0x8510007A);
    EXPECT_EQ(KErrGetLastError(), 0x8510007Au);
    EXPECT_EQ(host::GetOsError(), 0x8510007Au);
    KErrSetLastError(0);
    EXPECT_EQ(host::GetOsError(), 0u);
}

TEST_F(KErrTest, ErrorTextsComeFromTheFacilitysTable) {
    // The buffer starts with junk so that a call that writes nothing cannot pass the comparison.
    char text[256] = "junk";
    EXPECT_EQ(KErrGetErrorText(2, text, sizeof(text)), 1u);
    EXPECT_STREQ(text, host::SystemErrorText(2));

    // A library code without a text: the buffer is emptied.
    strcpy(text, "junk");
    EXPECT_EQ(KErrGetErrorText(0x851000FE, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "");

    // The tables are static because registration takes a pointer to them, and they must outlive
    // the calls that look texts up.
    static constexpr KErrMessage kOld[] = {{0x85200001, "old text"}};
    static constexpr KErrMessage kNew[] = {{0x85200001, "new text"}};
    static constexpr KErrMessageTable kOldTable = {kOld, 1};
    static constexpr KErrMessageTable kNewTable = {kNew, 1};
    // The facility is the twelve low bits of the code's upper half: 0x85200001 has the upper half
    // 0x8520, which gives 0x520.
    EXPECT_EQ(KErrRegisterFacility(0x520, const_cast<KErrMessageTable*>(&kOldTable)), 1u);
    EXPECT_EQ(KErrGetErrorText(0x85200001, text, sizeof(text)), 1u);
    EXPECT_STREQ(text, "old text");
    // Registering the same facility again makes lookups use the new table in place of the old one.
    KErrRegisterFacility(0x520, const_cast<KErrMessageTable*>(&kNewTable));
    // A size of 5 leaves room for four characters and the terminator, so "new text" becomes "new
    // ". A shortened text still counts as found.
    EXPECT_EQ(KErrGetErrorText(0x85200001, text, 5), 1u);
    EXPECT_STREQ(text, "new ");

    // Clearing the last error first means the code checked below can only come from the call with
    // the null buffer.
    KErrSetLastError(0);
    EXPECT_EQ(KErrGetErrorText(2, nullptr, 10), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_INVALID_PARAMETER);
    EXPECT_EQ(KErrGetErrorText(2, text, 0), 0u);
}

// ---- the report box

TEST_F(KErrTest, RecoverableReportAnsweredOkGoesOn) {
    // The arguments are the code, a name, a line, an extra text, whether the program may go on,
    // and the exit code used if it does not. OK on a recoverable report makes the call return 1.
    EXPECT_EQ(KErrDisplayError(2, "game.cpp", 12, "while loading", 1, 1), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected =
        std::string(host::SystemErrorText(2)) + "\n\nProgram:\t" + host::ProgramPath() +
        "\nFile:\tgame.cpp\nLine:\t12\n\nwhile loading\n\n"
        "Do you wish to keep running anyway?\n\tOK:\tKeep running\n\tCancel:\tTerminate "
        "application";
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, fs::path(host::ProgramPath()).stem().string());
    // With OK and Cancel as the buttons, the second one being the default means that pressing
    // Enter without reading ends the program.
    EXPECT_EQ(boxes[0].style,
              uint32_t(host::kMbOkCancel | host::kMbIconExclamation | host::kMbDefaultButton2 |
                       host::kMbTaskModal | host::kMbSetForeground | host::kMbTopmost));
    // The state is back to 0 once the box is closed; it is 1 while the box is up.
    EXPECT_EQ(KErrGetReportState(), 0u);

    // Later reports still appear.
    EXPECT_EQ(KErrDisplayError(5, "game.cpp", 13, nullptr, 1, 1), 1u);
    EXPECT_EQ(boxes.size(), 2u);
}

// Every code the library sets has a text of its own: no report or dialog
// shows a bare number for it.
TEST_F(KErrTest, EveryCodeTheLibrarySetsHasAText) {
    constexpr uint32_t kCodes[] = {
        KERR_BASE,
        KCMD_ERROR_INVALID_ARGUMENT,
        KERR_NET_LEFT_GAME,
        KERR_NET_NO_SUCH_PLAYER,
        KERR_NET_NOTHING_WAITING,
        KFILE_ERROR_NO_ARCHIVE_HEADER,
        KCMD_ERROR_SYNTAX,
        KERR_FILE_NOT_ARCHIVED,
        KERR_NET_NOT_IN_GAME,
        KERR_NO_SOUND_DEVICE,
        KERR_NO_AUDIO_STREAM,
        KERR_BLOCK_ALREADY_FREE,
        KERR_GUARD_DAMAGED,
        KERR_NOT_A_BLOCK,
        KERR_NOT_INITIALISED,
        KERR_BLOCK_NEVER_RELEASED,
        KERR_HANDLE_NEVER_RELEASED,
        KERR_NULL_BLOCK,
        KFILE_ERROR_BAD_SECTOR,
        KERR_FATAL_FORMAT,
        KERR_INVALID_HANDLE,
        KERR_NOT_ENOUGH_MEMORY,
        KERR_HANDLE_EOF,
        KERR_INVALID_PARAMETER,
        KERR_MORE_DATA,
        KERR_CANNOT_OPEN,
        KERR_INVALID_DATA,
        KERR_NET_NO_PROVIDER,
        KFILE_ERROR_BAD_FORMAT,
        KFILE_ERROR_NOT_AUTHENTICATED,
        KFILE_ERROR_BAD_PATHNAME,
        KCMD_ERROR_RESPONSE_FILE,
    };
    // A failed lookup is printed with its code in hex, so the entry lacking a text can be told
    // from the output.
    for (const uint32_t code : kCodes) {
        char text[256] = {};
        EXPECT_EQ(KErrGetErrorText(code, text, sizeof(text)), 1u) << std::hex << code;
        EXPECT_GT(std::strlen(text), 10u) << std::hex << code;
    }
    // The damaged archive's report: the text, and the archive and file by name.
    EXPECT_EQ(KErrDisplayError(KFILE_ERROR_BAD_SECTOR, "/games/Korvdat.grv", KERR_LINE_FILE, "rez\\units.dat",
                               1, 1),
              1u);
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this string.
    EXPECT_EQ(
        boxes[0].text.rfind("A part of a file in the archive is damaged and could not be decompressed.\n\n"
                            "Program:\t",
                            0),
        0u)
        << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "File:\t/games/Korvdat.grv\n")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "rez\\units.dat")) << boxes[0].text;
}

TEST_F(KErrTest, ReportShowsTheErrorNumberWhenNoTextIsFound) {
    // The code belongs to a facility but has no text. The heading then gives its low part in
    // decimal, 0xFE being 254, and the whole code in hex.
    EXPECT_EQ(KErrDisplayError(0x851000FE, "x.cpp", 1, nullptr, 1, 1), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("ERROR #254 (0x851000fe)\n\nProgram:\t", 0), 0u) << boxes[0].text;
}

TEST_F(KErrTest, TheLineChoosesHowTheNameIsShown) {
    struct Case {
        int32_t line;
        const char* shown;
    };
    // The values -1 to -5 select a label and print no line number. Other values, here 12, 0 and
    // even -6, are taken as real line numbers under "File:".
    constexpr Case kCases[] = {
        {12, "File:\tname\nLine:\t12\n"}, {0, "File:\tname\nLine:\t0\n"}, {-6, "File:\tname\nLine:\t-6\n"},
        {-1, "Function:\tname\n"},        {-2, "Object:\tname\n"},        {-3, "Handle:\tname\n"},
        {-4, "File:\tname\n\n"},          {-5, "Exception:\tname\n"},
    };
    for (const Case& c : kCases) {
        // Each round empties the list so that the first entry belongs to the current case.
        boxes.clear();
        EXPECT_EQ(KErrDisplayError(87, "name", c.line, nullptr, 1, 1), 1u) << c.line;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes[0].text, c.shown)) << c.line << "\n" << boxes[0].text;
    }
    // Without a name there is no location line.
    boxes.clear();
    KErrDisplayError(87, "", 5, nullptr, 1, 1);
    EXPECT_FALSE(Contains(boxes[0].text, "File:"));
}

TEST_F(KErrTest, AssertionsShowTheExpression) {
    // With this code the extra text is labelled "Expr:" and follows the line number directly. For
    // other codes it forms a paragraph of its own after a blank line.
    KErrDisplayError(KERR_BASE, "a.cpp", 3, "count > 0", 1, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes[0].text, "Line:\t3\nExpr:\tcount > 0\n\n")) << boxes[0].text;
}

TEST_F(KErrTest, TypeNameTagsShowThePlainNameAndTheDecoratedOne) {
    // The decorated name depends on the compiler, for example "10LeakedNode" under the Itanium
    // scheme, so the expected text is built from typeid instead of being written out.
    const std::string decorated = typeid(LeakedNode).name();
    const std::string expected = "Object:\tLeakedNode (" + decorated + ")\n";
    KErrDisplayError(KERR_BLOCK_NEVER_RELEASED, decorated.c_str(), KERR_LINE_OBJECT, nullptr, 1, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes[0].text, expected)) << boxes[0].text;

    struct Case {
        const char* name;
        int32_t line;
        const char* shown;
    };
    // A leading number is the length of the name after it: 7 for HANDLER, 9 for TSESSION_, whose
    // trailing underscore is then dropped. The ".?AU" names list the inner scope first, so
    // Inner@Outer turns into Outer::Inner. Names stay as they are when they are not decorated,
    // when the line says "Function", or when the length does not fit, as 99 does not with only
    // eight letters following.
    constexpr Case kCases[] = {
        {"7HANDLER", -2, "Object:\tHANDLER (7HANDLER)\n"},
        {"9TSESSION_", -2, "Object:\tTSESSION (9TSESSION_)\n"},
        {"N5kavel4NodeE", -3, "Handle:\tkavel::Node (N5kavel4NodeE)\n"},
        {".?AU_ID@@", -2, "Object:\t_ID (.?AU_ID@@)\n"},
        {".?AUInner@Outer@@", -2, "Object:\tOuter::Inner (.?AUInner@Outer@@)\n"},
        {"HKFILE (maps\\x)", -3, "Handle:\tHKFILE (maps\\x)\n"},
        {"7HANDLER", -1, "Function:\t7HANDLER\n"},
        {"99TooShort", -2, "Object:\t99TooShort\n"},
    };
    for (const Case& c : kCases) {
        boxes.clear();
        KErrDisplayError(KERR_BLOCK_NEVER_RELEASED, c.name, c.line, nullptr, 1, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes[0].text, c.shown)) << c.name << "\n" << boxes[0].text;
    }
}

TEST_F(KErrTest, TheReportOfAnUninitialisedMemoryModuleEndsTheProcess) {
    // The statement runs in a child process, where the box handler judges the text and prints a
    // verdict to stderr for the pattern to match. Should the report return, the child exits with 0
    // and the check for exit code 1 fails.
    EXPECT_EXIT(
        {
            host::SetMessageBoxHandler([](const std::string& text, const std::string&, uint32_t style) {
                // A report that may not go on offers OK alone, so the button bits are compared as
                // a whole through the mask.
                const bool ok = Contains(text, "Memory was asked for before the library was started.\n\n") &&
                                Contains(text, "Program:\t" + host::ProgramPath() + "\n") &&
                                Contains(text, "Function:\tKMemAlloc()\n") &&
                                Contains(text, "Press OK to terminate the application.") &&
                                (style & host::kMbButtonMask) == host::kMbOk && (style & host::kMbIconStop);
                std::fprintf(stderr, "%s\n", ok ? "BOX-AS-EXPECTED" : text.c_str());
                return int32_t(host::kIdOk);
            });
            KErrDisplayError(KERR_NOT_INITIALISED, "KMemAlloc()", KERR_LINE_FUNCTION, nullptr, 0, 1);
            std::fprintf(stderr, "returned\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "BOX-AS-EXPECTED");

    // The child wrote this file into the home folder that both processes share, so it can be read
    // here after the child has ended.
    const std::string file = ReportFile();
    EXPECT_TRUE(Contains(file, "\r\nMemory was asked for before the library was started.\r\n\r\nProgram:\t"))
        << file;
    EXPECT_TRUE(Contains(file, "Function:\tKMemAlloc()\r\n")) << file;
    // The file holds the message and its location with CR LF line ends, but not the instruction
    // that belongs to the buttons.
    EXPECT_FALSE(Contains(file, "Press OK")) << file;
    // Only the owner may have access to the report; no bit for group or others may be set.
    const auto perms = fs::status(home.File(std::string("Errors/") + kReportName)).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(KErrTest, AnswersThatDoNotGoOnEndTheProcessWithTheGivenCode) {
    // Cancel ends even a recoverable report, and the last argument, 7, becomes the exit code.
    // Reaching the _Exit(0) would show that the report had returned.
    EXPECT_EXIT(
        {
            AnswerBoxesWith(host::kIdCancel);
            KErrDisplayError(5, "x.cpp", 1, nullptr, 1, 7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

// Returning 0 tells the module that the error has been dealt with, which skips the box. The
// recording handlers below return 1 to let the report continue.
uint32_t TakeOver(uint32_t, const char*, const char*, int32_t, const char*) {
    return 0;
}

TEST_F(KErrTest, AHandlerThatTakesTheErrorOverSkipsTheBoxAndTheProcessStillEnds) {
    // The exit codes tell the outcomes apart: 3 if the box appeared, 0 if the report returned, and
    // 1 if it ended the process as it must. Taking an error over does not make it recoverable.
    EXPECT_EXIT(
        {
            host::SetMessageBoxHandler([](const std::string&, const std::string&, uint32_t) -> int32_t {
                std::_Exit(3); // the box must not show
            });
            KErrAddHandler(TakeOver);
            KErrDisplayError(5, "x.cpp", 1, nullptr, 0, 1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

// The arguments of one handler call. The texts are built straight from the pointers, which works
// because an absent extra text arrives as an empty string and not as null.
struct HandlerCall {
    int which;
    uint32_t code;
    std::string errorText, name, extra;
    int32_t line;
};
// Handlers are plain functions without a context argument, so they record into a global that the
// test must clear itself.
std::vector<HandlerCall> gHandlerCalls;

uint32_t FirstHandler(uint32_t code, const char* text, const char* name, int32_t line, const char* extra) {
    gHandlerCalls.push_back({1, code, text, name, extra, line});
    return 1;
}
uint32_t SecondHandler(uint32_t code, const char* text, const char* name, int32_t line, const char* extra) {
    gHandlerCalls.push_back({2, code, text, name, extra, line});
    return 1;
}

TEST_F(KErrTest, HandlersAreAskedNewestFirstAndThenTheBoxShows) {
    gHandlerCalls.clear();
    // The same function may be added more than once, and each addition is a separate entry. Adding
    // 1, 2, 1 gives the calls 1, 2, 1, newest first.
    ASSERT_EQ(KErrAddHandler(FirstHandler), 1u);
    ASSERT_EQ(KErrAddHandler(SecondHandler), 1u);
    ASSERT_EQ(KErrAddHandler(FirstHandler), 1u);
    EXPECT_EQ(KErrDisplayError(0x8510007C, "8TSESSION", -2, nullptr, 1, 1), 1u);
    ASSERT_EQ(gHandlerCalls.size(), 3u);
    EXPECT_EQ(gHandlerCalls[0].which, 1);
    EXPECT_EQ(gHandlerCalls[1].which, 2);
    EXPECT_EQ(gHandlerCalls[2].which, 1);
    EXPECT_EQ(gHandlerCalls[0].code, 0x8510007Cu);
    EXPECT_EQ(gHandlerCalls[0].errorText, "The pointer given is not a memory block of the library.");
    // Handlers get the name already made readable, the same form the box shows, and not the raw
    // "8TSESSION" that was passed in.
    EXPECT_EQ(gHandlerCalls[0].name, "TSESSION (8TSESSION)");
    EXPECT_EQ(gHandlerCalls[0].line, -2);
    EXPECT_EQ(gHandlerCalls[0].extra, "");
    EXPECT_EQ(boxes.size(), 1u);

    // Removing a function removes every node that holds it.
    gHandlerCalls.clear();
    // One removal takes out both entries of this function, leaving only the second handler to be
    // called.
    KErrRemoveHandler(FirstHandler);
    KErrDisplayError(5, "x", 1, "more", 1, 1);
    ASSERT_EQ(gHandlerCalls.size(), 1u);
    EXPECT_EQ(gHandlerCalls[0].which, 2);
    EXPECT_EQ(gHandlerCalls[0].extra, "more");
    // Removed by hand so that it is not left in the module's list when the test is over.
    KErrRemoveHandler(SecondHandler);
}

TEST_F(KErrTest, AReportStartedWhileAnotherIsShownReturnsAtOnce) {
    // Starts at a value no report returns, so the 0 checked below must come from the nested call.
    uint32_t nested = 99;
    uint32_t stateInside = 0;
    size_t boxCount = 0;
    // The handler starts a second report while the first box is still open. Without the guard on
    // the report state it would call itself without end.
    host::SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t) {
        ++boxCount;
        stateInside = KErrGetReportState();
        nested = KErrDisplayError(5, "inner", 1, nullptr, 1, 1);
        return int32_t(host::kIdOk);
    });
    EXPECT_EQ(KErrDisplayError(5, "outer", 1, nullptr, 1, 1), 1u);
    EXPECT_EQ(nested, 0u);
    EXPECT_EQ(stateInside, 1u);
    EXPECT_EQ(boxCount, 1u);
    EXPECT_EQ(KErrGetReportState(), 0u);
}

TEST_F(KErrTest, SuppressedReportsDoNothing) {
    KErrSuppressReports(1);
    // This report is marked as one that cannot go on, yet suppression comes first: it returns 0,
    // the process lives, and no report folder is created.
    EXPECT_EQ(KErrDisplayError(5, "x", 1, nullptr, 0, 1), 0u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(home.File("Errors")));
}

// A log with one line waiting in its buffer; true once the line is in the file.
class PendingLog {
  public:
    // Keeps a reference to the home folder, so the folder object must outlive this one. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    explicit PendingLog(const testsupport::TestHome& home) : home_(home) {
        EXPECT_EQ(KLogCreate("Logs\\report.log", KLOG_CREATE_NOW, &log_), 1u);
        KLogSetTimeStamp(log_, 0);
        KLogWrite(log_, "line before the report");
    }
    ~PendingLog() { KLogClose(log_); }
    // Reads the file on disk and not the log's buffer, so it stays false until something flushes
    // the log.
    bool Flushed() const { return Contains(home_.Read("Logs/report.log"), "line before the report"); }

  private:
    const testsupport::TestHome& home_;
    HKLOG log_ = 0;
};

TEST_F(KErrTest, EveryReportFlushesTheLogsFirst) {
    PendingLog log(home);
    // Confirms that the line is still only in the buffer; otherwise the check after the report
    // would prove nothing.
    ASSERT_FALSE(log.Flushed());
    bool flushedBeforeTheBox = false;
    host::SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t) {
        // Looked up while the box is open, since a check after the report could not tell whether
        // the flush came before or after the box.
        flushedBeforeTheBox = log.Flushed();
        return int32_t(host::kIdOk);
    });
    KErrDisplayError(5, "x", 1, nullptr, 1, 1);
    EXPECT_TRUE(flushedBeforeTheBox);
}

TEST_F(KErrTest, FormattedReportsCarryTheirTextAsExtra) {
    // Here the going-on flag and the exit code come before the format, and the formatted result
    // takes the place of the extra text.
    KErrDisplayErrorFormat(5, "f.cpp", 9, 1, 1, "%s has %d units", "player", 12);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes[0].text, "\nplayer has 12 units\n\n")) << boxes[0].text;
}

TEST_F(KErrTest, FatalReportsUseTheCallersContextAndEndWithCode1) {
    // The fatal call takes no name or line. It uses those stored by the call to
    // KErrSetCallerContext just before it, so the two have to be made in that order.
    EXPECT_EXIT(
        {
            host::SetMessageBoxHandler([](const std::string& text, const std::string&, uint32_t) {
                const bool ok = Contains(text, "The program met an error it cannot go on from.") &&
                                Contains(text, "File:\tloader.cpp\nLine:\t77\n") &&
                                Contains(text, "\nmissing 3 files\n\n");
                std::fprintf(stderr, "%s\n", ok ? "FATAL-AS-EXPECTED" : text.c_str());
                return int32_t(host::kIdOk);
            });
            KErrSetCallerContext("loader.cpp", 77);
            KErrFatalFormat("missing %d files", 3);
        },
        ::testing::ExitedWithCode(1), "FATAL-AS-EXPECTED");
}

// ---- report files

TEST_F(KErrTest, ReportFilesHaveTheHeaderAndCrLfText) {
    KErrSetAppName("Korvantis 1.0");
    // The 0 asks for an ordinary report, named "Error" and not "Crash". The input mixes bare LF
    // and CR LF to show that the first is converted and the second is not doubled.
    ASSERT_EQ(KErrWriteReportFile(0, "line one\nline two\r\nline three"), 1u);
    const std::string file = ReportFile();
    std::string user = host::UserName();
    // The header shows at most the first 15 characters of the computer's name.
    std::string computer = host::ComputerName().substr(0, 15);
    // Day and hour are padded with a space to two places and the milliseconds with zeros to three,
    // so day 5 gives "Mar  5" and 14:07:09 with 45 ms gives " 2:07:09.045 PM".
    const std::string expected =
        std::string(78, '=') + "\r\nKorvantis 1.0\r\n\r\nExe:      " + host::ProgramPath() +
        "\r\nTime:     Mar  5, 2026  2:07:09.045 PM\r\nUser:     " + (user.empty() ? "<unknown>" : user) +
        "\r\nComputer: " + (computer.empty() ? "<unknown>" : computer) + "\r\n" + std::string(78, '-') +
        "\r\n\r\nline one\r\nline two\r\nline three";
    EXPECT_EQ(file, expected);
    const auto perms = fs::status(home.File(std::string("Errors/") + kReportName)).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(KErrTest, ReportTimesUseTheTwelveHourClock) {
    struct Case {
        uint16_t hour;
        const char* shown;
    };
    // The edges of the twelve-hour clock: 0 and 12 are both shown as 12, with AM and PM telling
    // them apart, and 23 becomes 11 PM.
    constexpr Case kCases[] = {
        {0, "12:07:09.045 AM"}, {11, "11:07:09.045 AM"}, {12, "12:07:09.045 PM"}, {23, "11:07:09.045 PM"}};
    for (const Case& c : kCases) {
        host::SetLocalTimeSource([&c] {
            host::LocalTime time = kReportTime;
            time.hour = c.hour;
            return time;
        });
        ASSERT_EQ(KErrWriteReportFile(0, "x"), 1u);
        char name[64];
        // The file name keeps the 24-hour form with two digits, so hour 0 gives "00.07.09" while
        // the header inside says 12 AM. Each case therefore writes a file of its own.
        KStrPrintf(name, sizeof(name), "Errors/2026-03-05 %02u.07.09 Error.txt", unsigned(c.hour));
        EXPECT_TRUE(Contains(home.Read(name), c.shown)) << c.hour;
    }
}

TEST_F(KErrTest, AnExistingReportIsReplaced) {
    // A file of the same name is already there; had the report been appended to it, the old text
    // would still be found.
    home.Write(std::string("Errors/") + kReportName, "old contents that are longer than the new report");
    ASSERT_EQ(KErrWriteReportFile(0, "new"), 1u);
    const std::string file = ReportFile();
    EXPECT_FALSE(Contains(file, "old contents"));
    EXPECT_TRUE(Contains(file, "\r\n\r\nnew"));
}

TEST_F(KErrTest, WithoutAnErrorsFolderTheReportGoesBesideTheProgram) {
    // A plain file named "Errors" stops a folder of that name from being created, so the report
    // must go to the fallback place, the top of the home folder.
    home.Write("Errors", "a file where the folder should be");
    ASSERT_EQ(KErrWriteReportFile(0, "text"), 1u);
    EXPECT_TRUE(Contains(home.Read(kReportName), "\r\n\r\ntext"));
}

TEST_F(KErrTest, CrashReportsCarryAStackTrace) {
    // The 1 asks for a crash report, which changes the file name and adds the stack trace after
    // the given text.
    ASSERT_EQ(KErrWriteReportFile(1, "crash text"), 1u);
    const std::string file = ReportFile(kCrashName);
    EXPECT_TRUE(Contains(file, "\r\n\r\ncrash text\r\nStack trace:\r\n")) << file;
    EXPECT_TRUE(Contains(file, fs::path(host::ProgramPath()).filename().string())) << file;
}

TEST_F(KErrTest, ExceptionReportsAreCrashReports) {
    // The exception marker alone selects the crash file name, even though the report is
    // recoverable and its box is answered with OK.
    KErrDisplayError(5, "SIGFPE", KERR_LINE_EXCEPTION, nullptr, 1, 1);
    EXPECT_TRUE(Contains(ReportFile(kCrashName), "Exception:\tSIGFPE"));
}

// ---- handle leaks

void SetInternalSwitch(const char* name, uint32_t value) {
    // The value is passed with its size of 4 bytes, and 0 means success. A failed ASSERT leaves
    // only this helper; the calling test runs on.
    ASSERT_EQ(host::RegSetValue(host::Hive::CurrentUser, kInternalKey, name, host::RegKind::Number, &value, 4,
                                false),
              0u);
}

TEST_F(KErrTest, HandleLeaksAreSilentWithoutTheDebugMemorySwitch) {
    // This first call reads the switch while it is still unset, and the result is kept for the
    // calls after it.
    KErrReportHandleLeak("HKFILE", "maps\\one.scm");
    // Read once: turning the switch on later changes nothing.
    SetInternalSwitch("Debug Memory", 1);
    KErrReportHandleLeakUntyped("HKARCHIVE");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KErrTest, HandleLeaksAreReportedWithDebugMemory) {
    // Must be set before the first leak is reported, because the switch is not read again after
    // that.
    SetInternalSwitch("Debug Memory", 1);
    KErrReportHandleLeak("HKFILE", "maps\\one.scm");
    KErrReportHandleLeakUntyped("HKARCHIVE");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Contains(boxes[0].text, "A handle was never released.")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "Handle:\tHKFILE (maps\\one.scm)\n")) << boxes[0].text;
    EXPECT_TRUE(Contains(boxes[0].text, "keep running")) << boxes[0].text;
    // The untyped call has no detail to give, so the name stands alone without brackets after it.
    EXPECT_TRUE(Contains(boxes[1].text, "Handle:\tHKARCHIVE\n")) << boxes[1].text;
}

TEST_F(KErrTest, HandleLeaksGoToTheDebuggerWithDebugErrorOutput) {
    SetInternalSwitch("Debug Memory", 1);
    uint32_t on = 1;
    // With the option on, leaks go to the debug output and no box is shown.
    ASSERT_EQ(KSetOption(KOPTION_HANDLE_LEAK_OUTPUT, &on, 4), 1u);
    // Debug output is written to stderr once enabled, which is why stderr is captured around the
    // call.
    host::SetDebugOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    KErrReportHandleLeak("HKLOG", "game.log");
    const std::string output = ::testing::internal::GetCapturedStderr();
    host::SetDebugOutputEnabled(false);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(output, "Kavel Error : handle never released -- HKLOG (game.log)\n");
}

// ---- crash filter

int gPreviousCalls = 0;
// Stands for a handler that was installed before the filter. Its address also serves the tests
// below as a code address that really lies within the program.
void PreviousCrashHandler(const host::CrashInfo&) {
    ++gPreviousCalls;
}

TEST_F(KErrTest, TheCrashFilterStopsReportsWritesACrashReportAndChains) {
    gPreviousCalls = 0;
    PendingLog log(home);
    // Has to be installed before the filter, which takes the handler it finds in place as the next
    // one to call.
    host::InstallCrashHandler(PreviousCrashHandler);
    KErrInstallCrashFilter();
    EXPECT_NE(host::CurrentCrashHandler(), PreviousCrashHandler);

    // Describes a SIGSEGV at the fault address 0x10 that was raised by the program itself, so the
    // sent flag is false and the sender's numbers are 0.
    host::CrashInfo info{SIGSEGV, "SIGSEGV", 0x10, uintptr_t(&PreviousCrashHandler), {}, 0, false,
                         0,       0,         false};
    // The filter is called directly, without a real signal, so the test process survives to look
    // at the results.
    EXPECT_EQ(KErrCrashFilter(info), 0);
    EXPECT_EQ(gPreviousCalls, 1);
    EXPECT_TRUE(log.Flushed());
    EXPECT_EQ(KErrDisplayError(5, "x", 1, nullptr, 1, 1), 0u); // reports are suppressed now
    EXPECT_TRUE(boxes.empty());

    const std::string file = ReportFile(kCrashName);
    EXPECT_TRUE(Contains(file, "Exception:\tSIGSEGV\r\n")) << file;
    EXPECT_TRUE(Contains(file, "Address:\t0x")) << file;
    // Address 0x10 lies in no loaded module, so the module is given as unknown and the section and
    // offset as zeros.
    EXPECT_TRUE(Contains(file, "Fault:\t0x00000010 (<unknown>) at 0000:00000000")) << file;
    EXPECT_TRUE(Contains(file, "Stack trace:")) << file;

    // Restoring puts the earlier handler back, and that one is then removed as well, so neither
    // stays installed after this test.
    KErrRestoreCrashFilter();
    EXPECT_EQ(host::CurrentCrashHandler(), PreviousCrashHandler);
    host::RemoveCrashHandler();
}

TEST_F(KErrTest, ARealCrashGoesThroughTheFilter) {
    // With no earlier handler to pass the signal to, the process must still die of SIGILL once the
    // report is written. An ordinary exit would fail the check.
    EXPECT_EXIT(
        {
            host::InstallCrashHandler(nullptr);
            KErrInstallCrashFilter();
            std::raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "");
    EXPECT_TRUE(Contains(ReportFile(kCrashName), "Exception:\tSIGILL"));
}

// A signal another process sent is no fault at an address: the report says
// that it was sent and by which process and user.
TEST_F(KErrTest, ASentSignalIsReportedWithItsSender) {
    PendingLog log(home);
    // The same kind of record with the sent flag set, followed by the sender's process 4321 and
    // user 1000.
    host::CrashInfo info{SIGABRT, "SIGABRT", 0,    uintptr_t(&PreviousCrashHandler), {}, 0, true,
                         4321,    1000,      false};
    EXPECT_EQ(KErrCrashFilter(info), 0);
    const std::string file = ReportFile(kCrashName);
    EXPECT_TRUE(Contains(file, "Sent:\tthe signal was sent by process 4321, user 1000\r\n")) << file;
    // A sent signal has no fault address, so the "Sent:" line takes the place of the "Fault:"
    // line.
    EXPECT_FALSE(Contains(file, "Fault:")) << file;
}

TEST_F(KErrTest, OurOwnStackWalkerIsAlwaysThere) {
    // Both values of the argument give 1 and neither brings up a box, so callers need no branch
    // for a missing stack walker.
    EXPECT_EQ(KErrLoadDebugHelp(1), 1u);
    EXPECT_EQ(KErrLoadDebugHelp(0), 1u);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
