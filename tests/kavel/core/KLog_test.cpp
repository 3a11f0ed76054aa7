/*
 * Drives the log library through its handles and checks the exact bytes that reach files in a
 * fresh home folder. A log gathers lines in a buffer, and the file receives them on a flush, on
 * close or once the buffer is full enough, so the order of writing, flushing and reading matters
 * in these tests. The fixture fixes the clock to make time stamps predictable, and tests that
 * count bytes turn the stamp off. The debug copy is an option of the whole library, not of one
 * log, so it is reset after each test.
 */
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KLog.h"
#include "tests/support/TestHome.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A fresh home, a fixed local time and a tick that moves on every reading.
class KLogTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        host::SetLocalTimeSource([] { return host::LocalTime{2026, 3, 6, 7, 9, 5, 4, 12}; });
        host::SetTickSource([this] { return ++tick_; });
    }
    void TearDown() override {
        host::SetLocalTimeSource({});
        // The tick source captures this, so it has to be replaced before the fixture is gone.
        host::SetTickSource({});
        SetDebugCopy(0);
    }
    static void SetDebugCopy(uint32_t on) { KSetOption(KOPTION_LOG_DEBUG_OUTPUT, &on, sizeof(on)); }

    HKLOG Create(const char* name, uint32_t flags = 0) {
        HKLOG log = 0;
        EXPECT_EQ(KLogCreate(name, flags, &log), 1u) << name;
        EXPECT_NE(log, 0u);
        return log;
    }

    // Atomic because several writing threads may read the tick at once.
    std::atomic<uint32_t> tick_{1000};
};

// Follows from the fixed time above: month 3, day 7, then 09:05:04 and 12 milliseconds padded to
// three digits, without the year. Two blanks end the stamp, which makes 18 characters.
constexpr char kStamp[] = "3/7 09:05:04.012  ";

} // namespace

TEST_F(KLogTest, LinesCollectInTheBufferAndReachTheFileOnFlush) {
    const HKLOG log = Create("game.log");
    KLogSetTimeStamp(log, 0);
    KLogWriteDebug(log, "first %d", 1);
    KLogWrite(log, "second %s", "line");
    // Created at the first write, still empty: the lines wait in the buffer.
    EXPECT_TRUE(std::filesystem::exists(home.File("game.log")));
    EXPECT_EQ(home.Read("game.log"), "");
    ASSERT_EQ(KLogFlush(log), 1u);
    EXPECT_EQ(home.Read("game.log"), "first 1\r\nsecond line\r\n");
    KLogWrite(log, "third");
    ASSERT_EQ(KLogClose(log), 1u);
    EXPECT_EQ(home.Read("game.log"), "first 1\r\nsecond line\r\nthird\r\n");
    // The handle names nothing any more.
    KLogWrite(log, "lost");
    EXPECT_EQ(KLogFlush(log), 0u);
    EXPECT_EQ(KLogClose(log), 0u);
}

TEST_F(KLogTest, TimeStampAndIndentPrefixEveryLine) {
    const HKLOG log = Create("Logs\\stamp.log");
    KLogWrite(log, "plain");
    EXPECT_EQ(KLogSetIndent(log, 3), 0);
    KLogWrite(log, "indented");
    // Each call returns the indent in force before it. 3 + 500 is kept as 503, yet the line gets
    // only 128 blanks; the later -4 gives none.
    EXPECT_EQ(KLogAdjustIndent(log, 500), 3);
    KLogWrite(log, "deep");
    EXPECT_EQ(KLogSetIndent(log, -4), 503);
    KLogWrite(log, "negative");
    KLogSetTimeStamp(log, 0);
    // Without a time stamp the indent is not written either, so 6 leaves no trace in the file.
    KLogSetIndent(log, 6);
    KLogWrite(log, "bare");
    KLogClose(log);
    const std::string expected = std::string(kStamp) + "plain\r\n" + kStamp + "   indented\r\n" + kStamp +
                                 std::string(128, ' ') + "deep\r\n" + kStamp + "negative\r\n" + "bare\r\n";
    EXPECT_EQ(home.Read("Logs/stamp.log"), expected);
}

TEST_F(KLogTest, TenBytesDumpAsTwoLines) {
    const HKLOG log = Create("dump.log");
    const uint8_t bytes[10] = {'K', 'a', 'v', 0, 0x7F, 'e', 'l', 0xFF, '!', 0x01};
    // A row holds 8 bytes in two groups of four, so 10 bytes need two rows. Blanks as wide as the
    // stamp take its place. In the text column byte 0 becomes a blank, while 0x7F, 0xFF and 0x01
    // become dots.
    KLogDump(log, bytes, sizeof(bytes));
    KLogClose(log);
    const std::string blank(sizeof(kStamp) - 1, ' ');
    // Past the end: three blanks per byte, the two group gaps, then blanks.
    const std::string expected = blank + "0000: 4b 61 76 00   7f 65 6c ff   Kav  .el.\r\n" + blank +
                                 "0008: 21 01 " + std::string(3 * 2 + 2 + 3 * 4 + 2, ' ') + "!." +
                                 std::string(2 + 1 + 4, ' ') + "\r\n";
    EXPECT_EQ(home.Read("dump.log"), expected);
}

TEST_F(KLogTest, ALongDumpGoesOutInPiecesAndStaysWhole) {
    const HKLOG log = Create("big.log");
    KLogSetTimeStamp(log, 0);
    std::vector<uint8_t> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    KLogDump(log, bytes.data(), uint32_t(bytes.size()));
    KLogClose(log);
    const std::string text = home.Read("big.log");
    // 20,000 bytes at 8 to a row make 2,500 rows. A row is 6 characters of offset, 2 * 14 of hex,
    // 9 of text and 2 for CR LF, so 45. The last row starts at 2499 * 8 = 19,992, which is 4e18 in
    // hex.
    EXPECT_EQ(text.size(), 2500u * 45u);
    EXPECT_EQ(text.substr(2499 * 45, 6), "4e18: ");
}

TEST_F(KLogTest, ALogWithoutAFileAcceptsEverythingAndWritesNothing) {
    const HKLOG log = Create(nullptr, KLOG_NO_FILE);
    KLogWriteDebug(log, "a");
    KLogWrite(log, "b");
    KLogDump(log, "xyz", 3);
    EXPECT_EQ(KLogSetIndent(log, 2), 0);
    EXPECT_EQ(KLogSetIndent(log, 0), 2);
    EXPECT_EQ(KLogFlush(log), 1u);
    EXPECT_EQ(KLogClose(log), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

TEST_F(KLogTest, ALogWhoseFileCannotBeCreatedStaysSilent) {
    home.Write("blocked", "a file where a folder should be");
    // Creation succeeds because the file is not opened before the first write; with
    // KLOG_CREATE_NOW the same obstacle makes KLogCreate itself fail.
    const HKLOG log = Create("blocked\\inner.log");
    KLogWrite(log, "dropped");
    // Even once the way is clear, the log does not try again.
    std::filesystem::remove(home.File("blocked"));
    std::filesystem::create_directory(home.File("blocked"));
    KLogWrite(log, "dropped too");
    KLogClose(log);
    EXPECT_FALSE(std::filesystem::exists(home.File("blocked/inner.log")));
}

TEST_F(KLogTest, CreationIsCheckedAndCanHappenAtOnce) {
    HKLOG log = 0;
    EXPECT_EQ(KLogCreate("x.log", 0, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(KLogCreate("", 0, &log), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);

    home.Write("now.log", "old contents");
    log = Create("now.log", KLOG_CREATE_NOW);
    EXPECT_EQ(home.Read("now.log"), "");
    KLogClose(log);

    home.Write("wall", "x");
    EXPECT_EQ(KLogCreate("wall\\now.log", KLOG_CREATE_NOW, &log), 0u);
    EXPECT_NE(KErrGetLastError(), 0u);
}

TEST_F(KLogTest, FilesAreReadableByTheirOwnerOnly) {
    namespace fs = std::filesystem;
    home.Write("open.log", "old");
    fs::permissions(home.File("open.log"), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
    // One file is replaced at creation and the other made at its first write; both must end
    // without rights for group and others, even where the old file had them.
    const HKLOG replaced = Create("open.log", KLOG_CREATE_NOW);
    const HKLOG fresh = Create("fresh.log");
    KLogWrite(fresh, "x");
    KLogClose(replaced);
    KLogClose(fresh);
    for (const char* name : {"open.log", "fresh.log"}) {
        const fs::perms perms = fs::status(home.File(name)).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << name;
    }
}

TEST_F(KLogTest, PassingTwoThirdsFullWritesTheBufferWithoutAFlush) {
    const HKLOG log = Create("fill.log");
    KLogSetTimeStamp(log, 0);
    const std::string line(998, 'z'); // 1000 bytes with CR LF
    // 49 lines make 49,000 bytes, still under the limit. The next one passes it and takes the
    // whole buffer out, so only the 6 bytes of "tail" and its CR LF wait for the close.
    for (int i = 0; i < 49; ++i)
        KLogWrite(log, "%s", line.c_str());
    EXPECT_EQ(home.Read("fill.log").size(), 0u);
    KLogWrite(log, "%s", line.c_str()); // 50,000 bytes: past 49,151
    EXPECT_EQ(home.Read("fill.log").size(), 50000u);
    KLogWrite(log, "tail");
    EXPECT_EQ(home.Read("fill.log").size(), 50000u);
    KLogClose(log);
    EXPECT_EQ(home.Read("fill.log").size(), 50006u);
}

TEST_F(KLogTest, ALineLongerThanTheBufferIsCut) {
    const HKLOG log = Create("long.log");
    KLogSetTimeStamp(log, 0);
    KLogWrite(log, "before");
    const std::string huge(100000, 'h');
    KLogWrite(log, "%s", huge.c_str());
    KLogWrite(log, "after");
    KLogClose(log);
    const std::string text = home.Read("long.log");
    // The first line already takes 8 bytes with its CR LF, and 2 more are kept for the long line's
    // own ending. The long line fills what is left instead of starting in an emptied buffer.
    const std::string expected = "before\r\n" + std::string(KLOG_BUFFER_SIZE - 8 - 2, 'h') + "\r\nafter\r\n";
    EXPECT_EQ(text.size(), expected.size());
    // Compared as a bool so that a failure does not print both huge texts.
    EXPECT_TRUE(text == expected);
}

TEST_F(KLogTest, FlushAllReachesEveryLog) {
    std::vector<HKLOG> logs;
    for (int i = 0; i < 6; ++i) {
        logs.push_back(Create(("all" + std::to_string(i) + ".log").c_str()));
        KLogSetTimeStamp(logs.back(), 0);
        KLogWrite(logs.back(), "log %d", i);
    }
    KLogFlushAll();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(home.Read("all" + std::to_string(i) + ".log"), "log " + std::to_string(i) + "\r\n");
    for (const HKLOG log : logs)
        KLogClose(log);
}

TEST_F(KLogTest, DebugCopyFollowsTheLibraryOptionAndKeepsTheLastError) {
    const HKLOG log = Create("debug.log");
    KLogSetTimeStamp(log, 0);
    host::SetDebugOutputEnabled(true);
    testing::internal::CaptureStderr();
    KLogWriteDebug(log, "quiet");
    SetDebugCopy(1);
    // Set just before the copied write and read straight after it, since a call in between could
    // change the value. The copy does not wait for a flush: the capture ends before the log is
    // closed.
    KErrSetLastError(1234);
    KLogWriteDebug(log, "loud %d", 2);
    EXPECT_EQ(KErrGetLastError(), 1234u);
    KLogWrite(log, "never copied");
    const std::string copied = testing::internal::GetCapturedStderr();
    host::SetDebugOutputEnabled(false);
    KLogClose(log);
    EXPECT_EQ(copied, "loud 2\r\n");
    EXPECT_EQ(home.Read("debug.log"), "quiet\r\nloud 2\r\nnever copied\r\n");
}

TEST_F(KLogTest, HandlesThatNameNoLogDoNothing) {
    EXPECT_EQ(KLogSetIndent(0, 5), 0);
    EXPECT_EQ(KLogAdjustIndent(0xDEAD, 5), 0);
    KLogWrite(0, "x");
    KLogDump(12345, "x", 1);
    EXPECT_EQ(KLogFlush(0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

TEST_F(KLogTest, ThreadsWriteWholeLines) {
    const HKLOG log = Create("threads.log");
    KLogSetTimeStamp(log, 0);
    std::vector<host::Thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < 500; ++i)
                KLogWrite(log, "thread %d line %03d", t, i);
        });
    // All writers must be done before the close, since a write to a closed handle is dropped.
    for (host::Thread& t : threads)
        t.Join();
    KLogClose(log);
    const std::string text = home.Read("threads.log");
    EXPECT_EQ(text.size(), 4u * 500u * 19u);
    for (int t = 0; t < 4; ++t)
        EXPECT_NE(text.find("thread " + std::to_string(t) + " line 499\r\n"), std::string::npos);
}

TEST_F(KLogTest, TeardownClosesEveryLogAndTakesItsPlace) {
    const HKLOG log = Create("left.log");
    KLogSetTimeStamp(log, 0);
    KLogWrite(log, "left open");
    const KCoreModuleSteps steps = KCoreGetModuleSteps(KCoreModule::Logs);
    ASSERT_NE(steps.destroy, nullptr);
    // The module's teardown stands in for KLogClose: it has to write what is still buffered and
    // retire the handle, so the later close returns 0.
    steps.destroy();
    EXPECT_EQ(home.Read("left.log"), "left open\r\n");
    EXPECT_EQ(KLogClose(log), 0u);
}
