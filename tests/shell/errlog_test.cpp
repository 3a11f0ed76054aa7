/*
 * Runs the error log inside a temporary home folder and compares the file on disk with what was
 * printed. Prints gather in a buffer, so a test forces a flush before it reads the file;
 * WriteCrashReport needs no flush from the caller. Hex dumps, call stacks and crash reports go
 * through the same log and are checked as text. Tests that end in a signal run in a child process,
 * whose log the parent then reads from the shared folder. The log's state is global, so it is
 * reset around each test of the fixture.
 */
#include "host/HostPath.h"
#include "host/HostThread.h"
#include "shell/errlog.h"
#include "tests/support/TestHome.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fixes the user name, which is part of the log's file name, so that the path is the same on every
// machine.
class ErrorLogTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        if (const char* user = std::getenv("USER"))
            savedUser_ = user;
        setenv("USER", "anna", 1);
        ErrorLogResetForTesting();
    }
    // The log is reset while USER still holds the test's name, and only then is the old
    // environment put back. An empty savedUser_ stands for a variable that was not set.
    void TearDown() override {
        ErrorLogResetForTesting();
        if (savedUser_.empty())
            unsetenv("USER");
        else
            setenv("USER", savedUser_.c_str(), 1);
        host::SetLocalTimeSource(nullptr);
    }
    // Holds only while USER is "anna"; a test that changes the name has to spell out its own path.
    std::string LogPath() const { return home.File("Errors/anna010000.ERR"); }
    // Reads the file and not the buffer, so prints still pending are missing from the result.
    std::string LogText() const {
        std::string out;
        host::ReadWholeFile(LogPath(), out);
        return out;
    }

  private:
    std::string savedUser_;
};

TEST_F(ErrorLogTest, FileIsNamedByUserAndVersionInTheErrorsFolder) {
    ErrorLogPrintf("hello %d", 7);
    ErrorLogFlush(true);
    EXPECT_EQ(LogText(), "hello 7");
    EXPECT_EQ(ErrorLogFileName(), LogPath());
}

TEST_F(ErrorLogTest, LogIsReadableByItsOwnerOnly) {
    ErrorLogPrintf("x");
    ErrorLogFlush(true);
    const auto perms = std::filesystem::status(LogPath()).permissions();
    using std::filesystem::perms;
    // Not one permission bit may be left for the group or for others; the owner's bits are not
    // looked at.
    EXPECT_EQ(perms & (perms::group_all | perms::others_all), perms::none);
}

TEST_F(ErrorLogTest, UserNameCannotLeadTheLogOutOfItsFolder) {
    // The slash becomes an underscore, which turns "../evil" into the plain file name ".._evil".
    // With the slash kept, the log would land one folder up.
    setenv("USER", "../evil", 1);
    ErrorLogPrintf("x");
    ErrorLogFlush(true);
    EXPECT_TRUE(host::IsFile(home.File("Errors/.._evil010000.ERR")));
    EXPECT_FALSE(host::IsFile(home.File("evil010000.ERR")));
}

TEST_F(ErrorLogTest, FullBufferIsFlushedBeforeTheNextPrint) {
    const std::string chunk(400, 'a');
    for (int i = 0; i < 9; ++i)
        ErrorLogPrintf("%s", chunk.c_str()); // 3,600 pending
    ErrorLogFlush(false);                    // opens the file: nothing written yet counts
    for (int i = 0; i < 9; ++i)
        ErrorLogPrintf("%s", chunk.c_str());
    const std::string text511(511, 'b');
    // Measured after the second nine prints, so the result does not depend on how much the
    // unforced flush above wrote.
    const size_t before = LogText().size();
    // This print does not fit behind the 3,600 pending bytes. They are written to make room, and
    // the 511 new bytes stay in the buffer until the forced flush.
    ErrorLogPrintf("%s", text511.c_str());
    EXPECT_EQ(LogText().size(), before + 3600) << "the 3,600 pending bytes go first";
    ErrorLogFlush(true);
    EXPECT_EQ(LogText().size(), before + 3600 + 511);
}

// Four threads print 200 lines each. The lines may come in any order, but no line may be lost or
// mixed with another.
TEST_F(ErrorLogTest, PrintsFromManyThreadsStayWhole) {
    std::vector<host::Thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                ErrorLogPrintf("thread %d line %03d %s\r\n", t, i, std::string(40, char('a' + t)).c_str());
        });
    for (host::Thread& thread : threads)
        thread.Join();
    ErrorLogFlush(true);
    const std::string text = LogText();
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        // Without this stop, npos + 2 would wrap round to 1 and the loop would start over near the
        // beginning.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        // "thread " is 7 characters, the digit 1, " line " 6, the number 3 and the space 1, which
        // makes 18 before the 40 letters.
        ASSERT_EQ(line.size(), 18u + 40u) << line;
        // The digit at position 7 names the thread, and thread 0 prints 'a', thread 1 'b' and so
        // on, so a foreign piece in the line shows up.
        EXPECT_EQ(line.substr(18), std::string(40, char('a' + (line[7] - '0')))) << line;
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(lines, 800u);
}

TEST_F(ErrorLogTest, LongTextIsCutTo511Bytes) {
    const std::string text(700, 'c');
    ErrorLogPrintf("%s", text.c_str());
    ErrorLogFlush(true);
    EXPECT_EQ(LogText(), std::string(511, 'c'));
}

TEST_F(ErrorLogTest, LargeOldLogIsEmptiedAtTheFirstOpenSmallOneAppended) {
    struct Case {
        size_t oldSize;
        size_t expected;
    };
    // The limit lies between the two sizes: the log of 70,000 bytes is emptied and holds just
    // "new", the one of 60,000 grows by 3.
    constexpr Case kCases[] = {{70000, 3}, {60000, 60003}};
    for (const Case& c : kCases) {
        // The size is looked at only when the log is first opened, so each case has to start with
        // a log that is not open.
        ErrorLogResetForTesting();
        home.Write("Errors/anna010000.ERR", std::string(c.oldSize, 'o'));
        ErrorLogPrintf("new");
        ErrorLogFlush(true);
        EXPECT_EQ(LogText().size(), c.expected) << c.oldSize;
        EXPECT_EQ(LogText().substr(LogText().size() - 3), "new");
    }
}

TEST_F(ErrorLogTest, FileNamedErrorsSendsTheLogBesideTheProgram) {
    // A file in the place of the folder keeps the folder from being created, and the log falls
    // back to the home folder itself.
    home.Write("Errors", "not a folder");
    ErrorLogPrintf("beside");
    ErrorLogFlush(true);
    EXPECT_EQ(home.Read("anna010000.ERR"), "beside");
}

TEST_F(ErrorLogTest, MakeDirectoryPathCreatesEveryFolder) {
    EXPECT_TRUE(MakeDirectoryPath((home.Path() + "a/b/c/").c_str()));
    EXPECT_TRUE(host::IsFolder(home.File("a/b/c")));
    // The last folder is created with or without a closing slash, and parents that exist already
    // are no failure.
    EXPECT_TRUE(MakeDirectoryPath((home.Path() + "a/b/d").c_str()));
    EXPECT_TRUE(host::IsFolder(home.File("a/b/d")));
    home.Write("file", "x");
    // A plain file stands where a folder is needed, so the path cannot be made.
    EXPECT_FALSE(MakeDirectoryPath((home.Path() + "file/sub/").c_str()));
    EXPECT_FALSE(MakeDirectoryPath(nullptr));
    EXPECT_TRUE(MakeDirectoryPath(""));
}

TEST_F(ErrorLogTest, HeaderHoldsVersionNamesAndTime) {
    // The time appears as 03/09/26 14:05:07. 42, with the 42 milliseconds padded by a space. The
    // third value, 2, does not appear in it.
    host::SetLocalTimeSource([] { return host::LocalTime{2026, 3, 2, 9, 14, 5, 7, 42}; });
    ErrorLogHeader();
    ErrorLogFlush(true);
    const std::string text = LogText();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. It stops at the computer name, which differs between machines.
    EXPECT_EQ(text.rfind("\r\n------------------------------------------------------\r\n"
                         "PROGRAM VERSION: 0.1.0.0\r\nCOMPUTER NAME: ",
                         0),
              0u);
    EXPECT_NE(text.find("\r\nUSER NAME:\t anna\r\nTIME: 03/09/26 14:05:07. 42\r\nINFO: \r\n\r\n"),
              std::string::npos)
        << text;
}

TEST_F(ErrorLogTest, ExceptionNames) {
    char name[32];
    EXPECT_STREQ(ExceptionCodeName(0xC0000005, sizeof(name), name), "ACCESS_VIOLATION");
    EXPECT_STREQ(ExceptionCodeName(0xC00000FD, sizeof(name), name), "STACK_OVERFLOW");
    EXPECT_STREQ(ExceptionCodeName(0x12345678, sizeof(name), name), "*unknown*");
    // Room for four characters and the terminator: a name that is too long is cut, never written
    // past the buffer.
    char small[5];
    EXPECT_STREQ(ExceptionCodeName(0x80000003, sizeof(small), small), "BREA");
}

TEST_F(ErrorLogTest, HexDumpOfTwentyBytes) {
    char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = char('A' + i);
    // Takes the place of 'D'. A byte that cannot be printed appears as 01 in the hex part and as a
    // dot in the text part.
    bytes[3] = 1;
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    LogHexDump(at, 20);
    ErrorLogFlush(true);
    char first[32], second[32];
    std::snprintf(first, sizeof(first), "0x%08llx: ", (unsigned long long)at);
    std::snprintf(second, sizeof(second), "0x%08llx: ", (unsigned long long)(at + 16));
    // Each byte takes three columns and each group of four one more. The second line holds 4 of 16
    // bytes, so 12 * 3 + 3 spaces bring its text under that of the first line.
    const std::string expected = std::string(first) +
                                 "41 42 43 01  45 46 47 48  49 4a 4b 4c  4d 4e 4f 50  ABC.EFGHIJKLMNOP\r\n" +
                                 second + "51 52 53 54  " + std::string(12 * 3 + 3, ' ') + "QRST\r\n\r\n";
    EXPECT_EQ(LogText(), expected);
}

TEST_F(ErrorLogTest, HexDumpOfUnmappedMemoryWritesNothingButTheEnd) {
    // Neither call has a line to show, so each adds only the line break that closes a dump.
    LogHexDump(16, 32);
    LogHexDump(0, 0);
    ErrorLogFlush(true);
    EXPECT_EQ(LogText(), "\r\n\r\n");
}

TEST_F(ErrorLogTest, CallStackStopsAtAFramePointerThatDoesNotClimb) {
    // Three frames of {saved frame pointer, return address}; the second links
    // back down to the first, so the walk ends after its line.
    alignas(16) uintptr_t frames[6] = {};
    // The array lies on the test's own stack, so the walk reads valid memory. From frame 0 it
    // climbs to &frames[2], whose saved pointer leads back down; following that would go round
    // forever.
    frames[0] = reinterpret_cast<uintptr_t>(&frames[2]);
    frames[1] = 0x2222;
    frames[2] = reinterpret_cast<uintptr_t>(&frames[0]);
    frames[3] = 0x3333;
    // The code address passed in is listed first, then 0x2222 from the first frame. 0x3333 belongs
    // to the step that is refused.
    LogCallStack(0x1111, reinterpret_cast<uintptr_t>(&frames[0]));
    ErrorLogFlush(true);
    const std::string text = LogText();
    EXPECT_EQ(text.rfind("Call stack:\r\nAddress  Frame    Logical addr  Module\r\n", 0), 0u);
    EXPECT_NE(text.find("0000000000001111 "), std::string::npos);
    EXPECT_NE(text.find("0000000000002222 "), std::string::npos);
    EXPECT_EQ(text.find("0000000000003333 "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST_F(ErrorLogTest, AddressOfOurOwnCodeNamesTheProgram) {
    char name[260];
    uint32_t section = 0;
    uintptr_t offset = 0;
    AddressToModule(reinterpret_cast<uintptr_t>(&ErrorLogFlush), sizeof(name), name, &section, &offset);
    EXPECT_EQ(std::string(name), host::ProgramPath());
    // Sections count from 1, since 0 is the answer for an address that lies in no module.
    EXPECT_GE(section, 1u);
    AddressToModule(8, sizeof(name), name, &section, &offset);
    EXPECT_STREQ(name, "*unknown*");
    EXPECT_EQ(section, 0u);
}

TEST_F(ErrorLogTest, CrashReportHasItsSectionsAndNoMemoryDump) {
    // The values go by position: the signal and its name, the fault address 0x10, the code
    // address, then one register with its count.
    host::CrashInfo info{
        SIGSEGV, "SIGSEGV", 0x10, reinterpret_cast<uintptr_t>(&ErrorLogFlush), {{"RIP", 0xABC}}, 1, false,
        0,       0,         false};
    WriteCrashReport(info);
    const std::string text = LogText();
    for (const char* part :
         {"PROGRAM VERSION:", "EXCEPTION: ACCESS_VIOLATION (SIGSEGV)", "FAULT ADDRESS: 0000000000000010",
          "RIP=0000000000000ABC", "Stack trace:", "Modules:"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Lines of a hex dump begin with "0x", while the report's own addresses are 16 digits without
    // it, so a single "0x" would give a dump away.
    EXPECT_EQ(text.find("0x"), std::string::npos) << "no hex dump lines";
}

// A signal sent by another process has no fault address: the report says
// that it was sent, and by whom.
TEST_F(ErrorLogTest, CrashReportOfASentSignalNamesItsSender) {
    host::CrashInfo info{SIGSEGV, "SIGSEGV", 0, 0, {}, 0, true, 4321, 1000, false};
    WriteCrashReport(info);
    const std::string text = LogText();
    EXPECT_NE(text.find("SENT BY: process 4321, user 1000\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAULT ADDRESS"), std::string::npos);
}

TEST_F(ErrorLogTest, ASignalTheProgramSentItselfIsReportedAsSent) {
    // The handler must write the report and still let the process die of the same signal, as
    // KilledBySignal demands. "internal fault" is looked for in what the child wrote to stderr.
    EXPECT_EXIT(
        {
            InstallCrashFilter();
            kill(getpid(), SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "internal fault");
    const std::string text = LogText();
    // The death test's child sent it, so its process id is not ours.
    const size_t line = text.find("SENT BY: process ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string rest = text.substr(line, text.find('\r', line) - line);
    EXPECT_NE(rest.find(", user " + std::to_string(getuid()) + " (this program)"), std::string::npos) << rest;
}

TEST_F(ErrorLogTest, RealFaultWritesTheCrashReport) {
    EXPECT_EXIT(
        {
            InstallCrashFilter();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "internal fault");
    EXPECT_NE(LogText().find("EXCEPTION: ACCESS_VIOLATION (SIGSEGV)"), std::string::npos);
}

// A stack overflow is reported too: the handler runs on a stack of its own.
[[gnu::noinline]] uint64_t Recurse(volatile uint64_t* previous) {
    // Takes 512 bytes of stack in each call, and being volatile it cannot be optimised away.
    volatile uint64_t frame[64];
    frame[0] = previous ? previous[0] + 1 : 0;
    if (frame[0] == UINT64_MAX) // never: it keeps the compiler from seeing an endless recursion
        return 0;
    // Adding after the call keeps it from becoming a jump that reuses the same stack frame.
    return Recurse(frame) + frame[0];
}

TEST_F(ErrorLogTest, StackOverflowWritesTheCrashReport) {
    EXPECT_EXIT(
        {
            InstallCrashFilter();
            Recurse(nullptr);
        },
        testing::KilledBySignal(SIGSEGV), "internal fault");
    // The signal is SIGSEGV here too, so the report has to tell an overflow from other bad
    // accesses by more than the signal number.
    EXPECT_NE(LogText().find("EXCEPTION: STACK_OVERFLOW (SIGSEGV)"), std::string::npos)
        << LogText().substr(0, 400);
}

TEST(ErrorLogSignals, FaultSignalsMapToTheirExceptionCodes) {
    struct Case {
        int signal;
        uint32_t code;
    };
    // SIGABRT has no matching exception code and gives 0.
    constexpr Case kCases[] = {{SIGSEGV, 0xC0000005},
                               {SIGBUS, 0xC0000006},
                               {SIGFPE, 0xC0000094},
                               {SIGILL, 0xC000001D},
                               {SIGABRT, 0}};
    for (const Case& c : kCases)
        EXPECT_EQ(SignalExceptionCode(c.signal), c.code) << c.signal;
}

} // namespace
