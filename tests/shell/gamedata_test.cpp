/*
 * Loads game files, number tables and string tables from small archives that each test builds with
 * the project's own writers. Fatal errors end the process, so those tests run in a child and
 * compare its exit code and the message box text it prints to stderr. A read that fails on the
 * worker thread is only noted there, and CheckFileError turns it into a fatal error later on the
 * calling thread. Archive, message resources, error mode and stored failure are global to the
 * process, which is why the fixture sets them up and clears them around each test.
 */
#include "kavel/core/KComp.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/errlog.h"
#include "shell/gamedata.h"
#include "shell/resources.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestHome.h"
#include "tools/DatWriter.h"
#include "tools/GrvBuilder.h"
#include "tools/TblWriter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Dat(const std::vector<DatColumnData>& columns) {
    std::vector<uint8_t> out;
    std::string error;
    // Not ASSERT, which works only in functions that return nothing. A failed write is reported
    // and the test goes on with what is in out.
    EXPECT_TRUE(WriteDatTable(columns, out, error)) << error;
    return out;
}

std::vector<uint8_t> Tbl(const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteStringTable(strings, out, error)) << error;
    return out;
}

// One file for OpenArchive to put into the test archive.
struct ArchivedFile {
    std::string name;
    std::vector<uint8_t> data;
    // When false, the archive keeps an entry for the name but marks the file as removed, which
    // gives another error than a name it has never heard of.
    bool exists = true;
    // Turns on encryption as well as compression.
    bool compressed = false;
};

// These go into death test patterns as regular expressions, so their full stops match any
// character.
const char* const kFileErrorText = "The file could not be found.";
const char* const kBadLengthText = "The file is not the size it should be.";

class GameDataTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // The read worker runs beside the test: death tests start afresh in
        // a new process instead of forking one whose worker would be missing.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        host::SetMainThread();
        // Exit callbacks, fatal state, stored file error and log all outlive a test. Without these
        // resets a worker failure noted in one test could end the next one.
        ResetExitCallbacksForTesting();
        ResetFatalStateForTesting();
        ResetFileErrorForTesting();
        ErrorLogResetForTesting();
        shelltest::WriteGameResources(home.File("local.res"));
        // The error texts that the tests look for come from these resources, so they have to be
        // loaded before anything can fail.
        ASSERT_TRUE(LoadResourceLibraryFrom(home.File("local.res")));
        // A fatal error shows a message box. It is answered by code, so that no test waits for
        // someone to press OK.
        shelltest::AnswerBoxesWith(host::kIdOk);
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        // Removed first, so that a fault made for one test cannot reach the closing of the archive
        // or the next test.
        host::SetReadFaultHook({});
        // Some tests read from the disk and never open an archive.
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
        host::SetMessageBoxHandler(nullptr);
        FreeResourceLibrary(0);
        ResetFileErrorForTesting();
        KErrSuppressReports(0);
    }

    // Builds the main archive with our archive writer and opens it.
    void OpenArchive(const std::vector<ArchivedFile>& files, uint32_t flags = 0) {
        GrvBuilder builder;
        for (const ArchivedFile& f : files) {
            GrvFileOptions options;
            options.exists = f.exists;
            if (f.compressed) {
                options.compressionMask = KCOMP_IMPLODE;
                options.encrypt = true;
            }
            builder.AddFile(f.name, f.data, options);
        }
        std::string error;
        // A failed ASSERT leaves only this helper: the test itself goes on with archive still
        // null, which TearDown allows for.
        ASSERT_TRUE(builder.WriteToFile(home.File("Korvdat.grv"), error)) << error;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, flags, &archive), 1u);
    }

    HKARCHIVE archive = nullptr;
};

TEST_F(GameDataTest, WholeFileComesFromTheArchiveInACallerTaggedBlock) {
    OpenArchive({{"rez\\DataVersion.txt", Bytes("17\r\n")}});
    uint32_t size = 0;
    char* text = static_cast<char*>(LoadGameFile("rez\\DataVersion.txt", nullptr, &size));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(text, size), "17\r\n");
    // Without a buffer from the caller, the loader allocates the block and the caller has to free
    // it.
    KMemFree(text, "test", __LINE__, 0);
    char buffer[8] = {};
    // With a buffer from the caller, the file is read into it and the same pointer comes back, so
    // there is nothing to free.
    EXPECT_EQ(LoadWholeFile(nullptr, 0, "rez\\DataVersion.txt", buffer, false, "test", 1), buffer);
    EXPECT_EQ(std::string(buffer, 4), "17\r\n");
}

TEST_F(GameDataTest, CompressedAndEncipheredTablesLoadLikePlainOnes) {
    std::vector<std::string> names;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 300; ++i) {
        names.push_back("Sound " + std::to_string(i));
        // String numbers start at 1, so row i refers to the string "Sound i" through the number i
        // + 1.
        indices.push_back(i + 1);
    }
    OpenArchive({{"arr\\sfxdata.dat", Dat({{4, indices}}), true, true},
                 {"arr\\sfxdata.tbl", Tbl(names), true, true}});
    std::vector<uint32_t> loaded(300);
    // The row with a null pointer ends the list of columns, as no count is passed.
    const _DATCOLUMN columns[] = {{loaded.data(), 4, 300}, {nullptr, 0, 0}};
    LoadDatTable(columns, "arr\\sfxdata.dat");
    EXPECT_EQ(loaded, indices);
    std::vector<const char*> strings(300);
    void* table = LoadStringTable(__LINE__, 300, __FILE__, "arr\\sfxdata.tbl", loaded.data(), strings.data(),
                                  LoadGameFile);
    EXPECT_STREQ(strings[0], "Sound 0");
    EXPECT_STREQ(strings[299], "Sound 299");
    // Freed only after the strings have been compared, since the table has to outlive the pointers
    // taken from it.
    KMemFree(table, "test", __LINE__, 0);
}

// The command-line writers, as a person making data files would use them.
TEST_F(GameDataTest, TablesMadeWithTheCommandLineWritersLoadFromTheArchive) {
    const std::string tools = KORV_TOOLS_DIR;
    home.Write("names.txt", "Tutorial\nFirst Steps\nThe Long March\n");
    // The commands run in order, because the archive is packed from the two tables made before it.
    // "4:3,1,2" is one column of 4-byte values, which picks the third, first and second name. The
    // paths are quoted for the shell.
    const std::string commands[] = {
        tools + "/tblwriter '" + home.File("mapdata.tbl") + "' '" + home.File("names.txt") + "'",
        tools + "/datwriter '" + home.File("mapdata.dat") + "' 4:3,1,2",
        tools + "/grvtool create '" + home.File("Korvdat.grv") + "' --compress 0x08 'arr/mapdata.dat=" +
            home.File("mapdata.dat") + "' 'arr/mapdata.tbl=" + home.File("mapdata.tbl") + "'",
    };
    for (const std::string& command : commands)
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The command-line tool has already written the archive, so it is opened directly and not
    // through OpenArchive. Its names were given with forward slashes and are found here with
    // backslashes.
    ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
    uint32_t names[3] = {};
    const _DATCOLUMN columns[] = {{names, 4, 3}, {nullptr, 0, 0}};
    LoadDatTable(columns, "arr\\mapdata.dat");
    const char* strings[3] = {};
    void* table = LoadStringTable(__LINE__, 3, __FILE__, "arr\\mapdata.tbl", names, strings, LoadGameFile);
    EXPECT_STREQ(strings[0], "The Long March");
    EXPECT_STREQ(strings[1], "Tutorial");
    EXPECT_STREQ(strings[2], "First Steps");
    KMemFree(table, "test", __LINE__, 0);
}

TEST_F(GameDataTest, MissingFilesAreAllowedOnlyForErrors2And1006) {
    OpenArchive({{"empty.txt", {}}, {"gone.txt", Bytes("x"), false}});
    struct Case {
        const char* name;
    };
    for (const char* name : {"absent.txt", "gone.txt", "empty.txt"}) {
        // Starts at a value that no case gives, so the test sees that the size is really set to 0.
        uint32_t size = 99;
        EXPECT_EQ(LoadWholeFile(&size, 0, name, nullptr, true, "test", 1), nullptr) << name;
        EXPECT_EQ(size, 0u) << name;
    }
    // Any other open error stays fatal even where a missing file is allowed.
    EXPECT_EXIT(LoadWholeFile(nullptr, 0, "", nullptr, true, "test", 1), testing::ExitedWithCode(1),
                "A parameter is not valid.");
}

TEST_F(GameDataTest, MissingOrEmptyFilesAreFatalWhereNotAllowed) {
    OpenArchive({{"empty.txt", {}}, {"gone.txt", Bytes("x"), false}});
    struct Case {
        const char* name;
        const char* text;
    };
    // The three failures share one path but must keep their own texts: never in the archive,
    // removed from it, and present with no data.
    const Case kCases[] = {
        {"absent.txt", kFileErrorText},
        {"gone.txt", "The file has been removed from its archive."},
        {"empty.txt", kBadLengthText},
    };
    // The pattern fixes the title of the box and the end of its text: an empty line, the file
    // name, then the reason. The backslashes make brackets and braces count as plain characters.
    for (const Case& c : kCases)
        EXPECT_EXIT(LoadGameFile(c.name, nullptr, nullptr), testing::ExitedWithCode(1),
                    std::string("BOX\\[Korvantis - file error\\]\\{.*\n\n") + c.name + "\n" + c.text + "\\}")
            << c.name;
}

TEST_F(GameDataTest, FatalFileErrorIsLoggedBeforeItIsShown) {
    OpenArchive({{"a.txt", Bytes("a")}});
    // Replaces the answer from SetUp and looks into the log file at the moment the box would
    // appear, so a log written only afterwards would give 0.
    host::SetMessageBoxHandler([this](const std::string&, const std::string&, uint32_t) {
        const bool logged =
            home.Read("Errors/" + host::UserName() + "010000.ERR").find("absent.txt") != std::string::npos;
        // The box appears in the child process, whose variables the parent cannot see, so the
        // finding travels through stderr.
        std::fprintf(stderr, "logged=%d\n", logged);
        return int32_t(host::kIdOk);
    });
    EXPECT_EXIT(LoadGameFile("absent.txt", nullptr, nullptr), testing::ExitedWithCode(1), "logged=1");
}

TEST_F(GameDataTest, DiskFilesAreNotSearchedWhileAnArchiveIsOpen) {
    // The file does exist on disk, so the null result below comes from the search and not from a
    // missing file.
    home.Write("loose.txt", "loose");
    OpenArchive({{"a.txt", Bytes("a")}});
    EXPECT_EQ(LoadWholeFile(nullptr, 0, "loose.txt", nullptr, true, "test", 1), nullptr);
}

TEST_F(GameDataTest, DatTableFillsEveryColumn) {
    // The columns have different widths, 4, 1 and 2 bytes, so a wrong step between them would
    // spoil the values of the later ones.
    OpenArchive({{"arr\\mapdata.dat", Dat({{4, {10, 20, 30}}, {1, {1, 2, 3}}, {2, {500, 600, 700}}})}});
    uint32_t names[3] = {};
    uint8_t flags[3] = {};
    uint16_t sizes[3] = {};
    const _DATCOLUMN columns[] = {{names, 4, 3}, {flags, 1, 3}, {sizes, 2, 3}, {nullptr, 0, 0}};
    LoadDatTable(columns, "arr\\mapdata.dat");
    EXPECT_EQ(names[2], 30u);
    EXPECT_EQ(flags[1], 2u);
    EXPECT_EQ(sizes[0], 500u);
}

// A file that ends exactly where a column ends fills the columns it holds;
// the later ones keep what they held.
TEST_F(GameDataTest, DatTableEndingAtAColumnBoundaryFillsTheColumnsItHolds) {
    OpenArchive({{"first.dat", Dat({{4, {10, 20}}})}, {"two.dat", Dat({{4, {1, 2}}, {1, {7, 8}}})}});
    uint32_t a[2] = {};
    // Values that differ from those in the files, so a column that was left alone can be told from
    // one that was filled.
    uint8_t b[2] = {5, 6};
    uint16_t c[2] = {900, 901};
    const _DATCOLUMN columns[] = {{a, 4, 2}, {b, 1, 2}, {c, 2, 2}, {nullptr, 0, 0}};
    LoadDatTable(columns, "first.dat");
    EXPECT_EQ(a[1], 20u);
    EXPECT_EQ(b[0], 5u);
    LoadDatTable(columns, "two.dat");
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(b[1], 8u);
    EXPECT_EQ(c[0], 900u);
}

TEST_F(GameDataTest, DatTableOfTheWrongSizeIsRefused) {
    // The two columns need 2 * 4 + 2 * 1 = 10 bytes. One byte more runs past the last column, and
    // one byte less ends inside the second.
    std::vector<uint8_t> longer = Dat({{4, {10, 20}}, {1, {1, 2}}});
    longer.push_back(0);
    std::vector<uint8_t> insideColumn = Dat({{4, {10, 20}}, {1, {1, 2}}});
    insideColumn.pop_back();
    // Ends inside the very first column, at 7 of 8 bytes, so not even one column is whole.
    std::vector<uint8_t> insideFirst = Dat({{4, {10, 20}}});
    insideFirst.pop_back();
    OpenArchive({{"longer.dat", longer}, {"inside.dat", insideColumn}, {"inside-first.dat", insideFirst}});
    uint32_t a[2] = {};
    uint8_t b[2] = {};
    const _DATCOLUMN columns[] = {{a, 4, 2}, {b, 1, 2}, {nullptr, 0, 0}};
    for (const char* name : {"longer.dat", "inside.dat", "inside-first.dat"})
        EXPECT_EXIT(LoadDatTable(columns, name), testing::ExitedWithCode(1),
                    std::string("\n") + name + "\n" + kBadLengthText)
            << name;
}

TEST_F(GameDataTest, StringTableIndicesBecomeStrings) {
    OpenArchive({{"arr\\mapdata.tbl", Tbl({"First map", "Second map"})}});
    // 65536 is 0x10000, whose low 16 bits are 0, and so it means no string, just as 0 does.
    // 0x10002 leaves 2, the second string. 3 is beyond the two strings in the table and gives an
    // empty string, not null.
    const uint32_t indices[] = {0, 65536, 3, 2, 1, 0x10002};
    const char* strings[6] = {};
    void* table = LoadStringTable(__LINE__, 6, __FILE__, "arr\\mapdata.tbl", indices, strings, LoadGameFile);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(strings[0], nullptr);
    EXPECT_EQ(strings[1], nullptr) << "low 16 bits zero";
    EXPECT_STREQ(strings[2], "") << "past the count";
    EXPECT_STREQ(strings[3], "Second map");
    EXPECT_STREQ(strings[4], "First map");
    EXPECT_STREQ(strings[5], "Second map") << "only the low 16 bits count";
    EXPECT_STREQ(StringTableEntry(table, 1), "First map");
    KMemFree(table, "test", __LINE__, 0);
}

TEST_F(GameDataTest, DamagedStringTablesAreRefused) {
    std::vector<uint8_t> countPastFile = Tbl({"a"});
    // The table now claims far more strings than the one it holds.
    countPastFile[0] = 200;
    std::vector<uint8_t> offsetPastFile = Tbl({"a", "b"});
    offsetPastFile[4] = 0xF0;
    std::vector<uint8_t> unterminated = Tbl({"a", "bc"});
    // Drops the zero that ends "bc". The test asks only for string 1, so the table is refused as a
    // whole even when the damaged string is not wanted.
    unterminated.pop_back();
    OpenArchive({{"count.tbl", countPastFile}, {"offset.tbl", offsetPastFile}, {"open.tbl", unterminated}});
    const uint32_t indices[] = {1};
    const char* strings[1] = {};
    for (const char* name : {"count.tbl", "offset.tbl", "open.tbl"})
        EXPECT_EXIT(LoadStringTable(1, 1, "test", name, indices, strings, LoadGameFile),
                    testing::ExitedWithCode(1), std::string("\n") + name + "\n" + kBadLengthText)
            << name;
}

TEST_F(GameDataTest, LoadDataFileUsesTheDefaultSearch) {
    home.Write("Errors.txt", "on disk");
    uint32_t size = 0;
    // The block belongs to the caller here as well.
    char* text = static_cast<char*>(LoadDataFile("Errors.txt", &size, "test", 1)); // no archive: the disk
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size), "on disk");
    KMemFree(text, "test", __LINE__, 0);
    EXPECT_EXIT(OpenDataFile("nowhere.txt"), testing::ExitedWithCode(1),
                std::string("nowhere.txt\n") + kFileErrorText);
}

TEST_F(GameDataTest, CheckedReadsAndAsynchronousWaits) {
    const std::vector<uint8_t> data(5000, 7);
    OpenArchive({{"big.bin", data}});
    HKFILE files[2] = {};
    KFILEOVERLAPPED requests[2] = {};
    host::Event events[2] = {host::Event(true), host::Event(true)};
    std::vector<uint8_t> first(1000), second(1000);
    // Each request has its own event and offset, 0 and 1000, so the two reads can be under way
    // together.
    for (int i = 0; i < 2; ++i) {
        files[i] = OpenDataFile("big.bin");
        requests[i].event = &events[i];
        requests[i].offset = uint32_t(i * 1000);
    }
    ReadFileChecked(&requests[0], 1000, first.data(), files[0]);
    ReadFileChecked(&requests[1], 1000, second.data(), files[1]);
    const uint32_t expected[] = {1000, 1000};
    int idles = 0;
    // The idle callback has no captures, so it reaches the local counter through a static pointer.
    static int* idleCount = nullptr;
    idleCount = &idles;
    SetGameDataIdle([] { ++*idleCount; });
    // Waits for both requests, compares each with its expected length, then closes the files and
    // sets their handles to null.
    WaitAsyncReads(requests, expected, files, 2);
    // The callback writes to a local variable, so it must be gone before the test returns.
    SetGameDataIdle(nullptr);
    EXPECT_GE(idles, 1) << "the program is kept alive after the wait";
    EXPECT_EQ(files[0], nullptr) << "files are closed";
    EXPECT_EQ(first, std::vector<uint8_t>(1000, 7));
    // A synchronous read past the end is short: fatal with the bad length.
    HKFILE file = OpenDataFile("big.bin");
    std::vector<uint8_t> buffer(6000);
    EXPECT_EXIT(ReadFileChecked(nullptr, 6000, buffer.data(), file), testing::ExitedWithCode(1),
                std::string("big.bin\n") + kBadLengthText);
    // Only the child died of the short read; in the parent the file is still open.
    KFileCloseFile(file);
}

TEST_F(GameDataTest, ShortAsynchronousReadIsAFailureNotData) {
    const std::vector<uint8_t> data(3000, 9);
    OpenArchive({{"big.bin", data}});
    HKFILE files[1] = {OpenDataFile("big.bin")};
    host::Event done(true);
    KFILEOVERLAPPED requests[1] = {};
    requests[0].event = &done;
    // 3,000 - 2,000 leaves 1,000 bytes, half of what is asked for. The read itself ends normally,
    // and only the comparison with the expected length finds it short.
    requests[0].offset = 2000;
    std::vector<uint8_t> buffer(2000, 0);
    KFileReadFile(files[0], buffer.data(), 2000, nullptr, &requests[0]); // only 1,000 bytes are left
    const uint32_t expected[] = {2000};
    EXPECT_EXIT(WaitAsyncReads(requests, expected, files, 1), testing::ExitedWithCode(1),
                std::string("big.bin\n") + kBadLengthText);
    // The parent started a read of its own before the child ran. It has to finish before the
    // buffer and the request go out of scope.
    done.Wait();
    KFileCloseFile(files[0]);
}

TEST_F(GameDataTest, RetryCallbackRetriesFourTimesThenGivesUp) {
    struct Case {
        uint32_t retries;
        uint32_t result;
    };
    // The count is of retries already made. 1 asks for another try and 0 gives up, so counts 0 to
    // 3 allow four retries after the first attempt.
    constexpr Case kCases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {9, 0}};
    for (const Case& c : kCases)
        EXPECT_EQ(FileErrorCallback("x.grv", 1117, c.retries), c.result) << c.retries;
}

TEST_F(GameDataTest, OnlyTheFirstFailingNameReachesThePump) {
    CheckFileError(); // nothing stored: returns
    // A count of 4 makes the callback give up and store the name. The second name finds the place
    // taken and is dropped.
    host::Thread worker([] {
        FileErrorCallback("first.grv", 1117, 4);
        FileErrorCallback("second.grv", 1117, 4);
    });
    worker.Join();
    EXPECT_EXIT(CheckFileError(), testing::ExitedWithCode(1),
                "\n\nfirst.grv\nThe drive holding the file could not be read.\\}");
}

TEST_F(GameDataTest, FailingWorkerReadBecomesFatalError15AtTheNextPump) {
    const std::vector<uint8_t> data(4096, 5);
    // Reads of this archive go through the worker thread, where the fault hook and the callback
    // then run.
    OpenArchive({{"units.dat", data}}, KFILE_ARCHIVE_THROUGH_WORKER);
    KFileSetIoErrorMode(KFILE_IO_ASK_CALLBACK, FileErrorCallback);
    // Atomic because the hook counts on the worker thread while the test reads the number on its
    // own.
    std::atomic<int> attempts{0};
    host::SetReadFaultHook([&](host::FileHandle, uint64_t, size_t) {
        ++attempts;
        return 1117u;
    });
    HKFILE file = OpenDataFile("units.dat");
    host::Event done(true);
    KFILEOVERLAPPED request{};
    request.event = &done;
    std::vector<uint8_t> buffer(4096);
    ReadFileChecked(&request, 4096, buffer.data(), file);
    // The event is set only once the worker has given up, so all the attempts are over before the
    // hook is removed and they are counted.
    done.Wait();
    host::SetReadFaultHook({});
    EXPECT_EQ(attempts.load(), 5) << "the first attempt and four retries";
    // The message names the archive and not units.dat, because the read that failed was one of the
    // archive file.
    EXPECT_EXIT(CheckFileError(), testing::ExitedWithCode(1),
                "/Korvdat\\.grv\nThe drive holding the file could not be read\\.\\}");
    KFileCloseFile(file);
    // The error mode holds for the whole process, so it is put back for the tests that follow.
    KFileSetIoErrorMode(KFILE_IO_REPORT_AND_RETRY, nullptr);
}

// The fatal file error names the file and the code it is given, even while
// a worker failure of another file waits for the next pump.
TEST_F(GameDataTest, FileErrorFatalReportsItsOwnArgumentsNotAStoredWorkerFailure) {
    OpenArchive({{"units.dat", std::vector<uint8_t>(16, 5)}});
    host::Thread worker([] { FileErrorCallback("other.grv", 1117, 4); });
    worker.Join();
    // Opens without trouble even though a failure is stored, as only CheckFileError acts on that
    // one.
    HKFILE file = OpenDataFile("units.dat");
    EXPECT_EXIT(FileErrorFatal(file, kGameDataBadLength), testing::ExitedWithCode(1),
                std::string("\nunits.dat\n") + kBadLengthText);
    KFileCloseFile(file);
}

// A synchronous load whose worker read gave up reports the file it was
// reading, short; the worker's own failure waits for the next pump.
TEST_F(GameDataTest, FailingWorkerReadEndsASynchronousLoadAsAShortRead) {
    OpenArchive({{"units.dat", std::vector<uint8_t>(4096, 5)}}, KFILE_ARCHIVE_THROUGH_WORKER);
    KFileSetIoErrorMode(KFILE_IO_ASK_CALLBACK, FileErrorCallback);
    // Set after the archive is open, so that the fault does not hit the reads that open it.
    host::SetReadFaultHook([](host::FileHandle, uint64_t, size_t) { return 1117u; });
    // A fatal error exits with 1. Should the load return after all, the child exits with 2 and the
    // test fails.
    EXPECT_EXIT(
        {
            LoadGameFile("units.dat", nullptr, nullptr);
            host::ExitProcess(2);
        },
        testing::ExitedWithCode(1), std::string("\nunits.dat\n") + kBadLengthText);
    KFileSetIoErrorMode(KFILE_IO_REPORT_AND_RETRY, nullptr);
}

} // namespace
