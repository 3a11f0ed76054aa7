/*
 * Drives the file layer through its public calls, using archives that a test writer builds in
 * memory and the fixture stores in a temporary program folder. It covers which archive or folder
 * answers a name, how stored, packed and enciphered data is decoded, seeking, damaged input,
 * shutdown, and what happens when disk reads fail. Many tests compare the text from Load, which
 * holds either the contents or the error code in angle brackets. Hooks for read faults and message
 * boxes are shared by the whole process, so the teardown clears them.
 */
#include "kavel/core/KComp.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileFormat.h"
#include "kavel/core/KFileWorker.h"
#include "tests/kavel/core/GrvTestWriter.h"
#include "tests/support/TestHome.h"
#include "tools/GrvReader.h"

#include "host/HostError.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

using grvtest::File;
using grvtest::Pattern;

constexpr uint32_t kExists = KFILE_BLOCK_EXISTS;
// Files with the compress bit are cut into sectors, and their data begins with a table of sector
// offsets. The tests that damage single bytes count on this layout.
constexpr uint32_t kSectored = KFILE_BLOCK_EXISTS | KFILE_BLOCK_COMPRESS;
constexpr uint32_t kEnciphered = KFILE_BLOCK_EXISTS | KFILE_BLOCK_ENCRYPTED | KFILE_BLOCK_KEY_ADJUST;

class KFileTest : public testsupport::HomeTest {
  protected:
    // The layer goes down first, which stops the worker and closes what a test left open. The
    // hooks and the report setting are put back after that, so the next test does not inherit
    // them.
    void TearDown() override {
        KFileDestroy();
        host::SetReadFaultHook({});
        host::SetMessageBoxHandler({});
        KErrSuppressReports(0);
    }

    // Writes an archive into the test's program folder and opens it.
    HKARCHIVE Open(const std::string& name, const std::vector<File>& files, int32_t priority = 1000,
                   uint32_t flags = 0, const grvtest::Layout& layout = {}) {
        // Tests may ignore the returned handle, since the teardown closes the archive. A failed
        // open is recorded and gives a null handle.
        home.Write(name, grvtest::Write(files, layout).bytes);
        HKARCHIVE archive = nullptr;
        EXPECT_EQ(KFileOpenArchive(name.c_str(), priority, flags, &archive), 1u) << name;
        return archive;
    }

    // Asks for the full file size in one read, so the file pointer must be at the start; otherwise
    // the count falls short and the check fails.
    static std::string ReadAll(HKFILE file) {
        std::string out(KFileGetFileSize(file, nullptr), '\0');
        uint32_t read = 0;
        EXPECT_EQ(KFileReadFile(file, out.data(), uint32_t(out.size()), &read, nullptr), 1u);
        EXPECT_EQ(read, out.size());
        return out;
    }

    // Folds both outcomes into one string, so a test can expect contents or an error with a single
    // comparison: "<2>" means the name was not found, "<1006>" a bad format. The buffer is copied
    // and freed here, so callers own nothing.
    static std::string Load(const char* name) {
        void* buffer = nullptr;
        uint32_t size = 0;
        if (!KFileLoadFile(name, &buffer, &size, 0, nullptr))
            return "<" + std::to_string(KErrGetLastError()) + ">";
        std::string out(static_cast<char*>(buffer), size);
        KFileUnloadFile(buffer);
        return out;
    }
};

// For a.txt the highest number, 7000, wins although mid.grv was opened after it. For b.txt both
// archives have 2500, and the one opened later answers.
TEST_F(KFileTest, HigherPriorityWinsAndLaterOpenedWinsATie) {
    Open("low.grv", {{"rez\\a.txt", "from 2000"}}, 2000);
    Open("high.grv", {{"rez\\a.txt", "from 7000"}}, 7000);
    Open("mid.grv", {{"rez\\a.txt", "from 2500"}, {"rez\\b.txt", "first 2500"}}, 2500);
    Open("mid2.grv", {{"rez\\b.txt", "second 2500"}}, 2500);
    EXPECT_EQ(Load("rez\\a.txt"), "from 7000");
    EXPECT_EQ(Load("REZ\\A.TXT"), "from 7000"); // names ignore ASCII case
    EXPECT_EQ(Load("rez\\b.txt"), "second 2500");
    EXPECT_EQ(Load("rez\\none.txt"), "<2>");
}

TEST_F(KFileTest, ArchivePathsOfTheProgramIgnoreLetterCase) {
    home.Write("KORVDAT.GRV", grvtest::Write({{"rez\\a.txt", "main"}}).bytes);
    // The home path ends in a separator. It is cut off so that the first spelling can join folder
    // and name with a backslash instead.
    const std::string folder = home.Path().substr(0, home.Path().size() - 1);
    for (const std::string& path :
         {folder + "\\Korvdat.grv", std::string("korvdat.grv"), home.Path() + "KORVDAT.GRV"}) {
        HKARCHIVE archive = nullptr;
        ASSERT_EQ(KFileOpenArchive(path.c_str(), 2000, 0, &archive), 1u) << path;
        EXPECT_EQ(Load("rez\\a.txt"), "main");
        // Closed in each round, so that the next Load cannot be answered by the archive of the
        // round before.
        KFileCloseArchive(archive);
    }
}

TEST_F(KFileTest, DiskIsSearchedOnlyWhenAskedOrWhenNoArchiveIsOpen) {
    home.Write("loose.txt", "on disk");
    EXPECT_EQ(Load("loose.txt"), "on disk"); // no archive open: flag 1 implied
    Open("data.grv", {{"other", "x"}});
    EXPECT_EQ(Load("loose.txt"), "<2>");
    // Load passes no search flags of its own, so the default set here is what brings the disk back
    // into the search while an archive is open.
    KFileSetDefaultSearchFlags(KFILE_SEARCH_DISK);
    EXPECT_EQ(Load("loose.txt"), "on disk");
    // Flag 2 finds the last component in the base folder.
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFileEx(nullptr, "some\\folder\\loose.txt", KFILE_SEARCH_BASE_FOLDER, &file), 1u);
    EXPECT_EQ(ReadAll(file), "on disk");
    KFileCloseFile(file);
}

TEST_F(KFileTest, RootedAndEscapingNamesStayInsideTheGameFolders) {
    // The home path ends in a separator, so the first parent_path only strips that and the second
    // reaches the folder above the home. This is where "..\" from the home leads. The thread id
    // keeps the name from clashing with that of another run.
    const std::filesystem::path outside = std::filesystem::path(home.Path()).parent_path().parent_path() /
                                          ("korvantis-outside-" + std::to_string(host::CurrentThreadId()));
    // The file really exists, so a name that got out of the game folders would open it and fail
    // the test instead of passing for want of a file.
    host::WriteWholeFile(outside.string(), "secret", 6);
    // Also creates the folder that the last name in the list climbs out of.
    home.Write("inside\\ok.txt", "fine");
    const std::string outsideName = outside.filename().string();
    const std::string names[] = {
        "\\" + outside.string().substr(1),   // leading backslash
        outside.string(),                    // native absolute path
        "C:\\" + outsideName,                // drive prefix
        "\\\\server\\share\\" + outsideName, // network prefix
        "..\\" + outsideName,                // climbing out
        "inside\\..\\..\\" + outsideName,
    };
    for (const std::string& name : names) {
        HKFILE file = nullptr;
        EXPECT_EQ(KFileOpenFileEx(nullptr, name.c_str(), KFILE_SEARCH_DISK, &file), 0u) << name;
        // The refusal looks the same as a missing file, error 2.
        EXPECT_EQ(KErrGetLastError(), 2u) << name;
    }
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFileEx(nullptr, "INSIDE\\OK.TXT", KFILE_SEARCH_DISK, &file), 1u);
    EXPECT_EQ(ReadAll(file), "fine");
    KFileCloseFile(file);
    // This file lies above the home folder, so the test removes it itself.
    std::filesystem::remove(outside);
}

// Closing an archive takes it out of the search at once, but an open file keeps it alive. The
// handle can still be asked for its name, and sectors can still be read from it until the file is
// closed too.
TEST_F(KFileTest, ClosedArchiveLivesOnWhileItsFileIsOpen) {
    const std::string data = Pattern(10000, 1);
    HKARCHIVE archive = Open("data.grv", {{"big.bin", data, kSectored}, {"small.txt", "hello"}});
    HKFILE file = nullptr;
    // The file has to be opened before the archive is closed, since later no search would find it.
    ASSERT_EQ(KFileOpenFile("big.bin", &file), 1u);
    ASSERT_EQ(KFileCloseArchive(archive), 1u);
    EXPECT_EQ(Load("small.txt"), "<2>"); // out of the search list
    HKARCHIVE owner = nullptr;
    ASSERT_EQ(KFileGetFileArchive(file, &owner), 1u);
    EXPECT_EQ(owner, archive);
    char path[300];
    ASSERT_EQ(KFileGetArchiveName(owner, path, sizeof(path)), 1u);
    EXPECT_NE(std::string(path).find("data.grv"), std::string::npos);
    EXPECT_EQ(ReadAll(file), data);
    EXPECT_EQ(KFileCloseFile(file), 1u); // the archive goes with it (leak checks see it)
    EXPECT_EQ(KFileCloseArchive(nullptr), 1u);
    EXPECT_EQ(KFileCloseFile(nullptr), 1u);
}

// Null and overlong paths are refused with different errors, 87 and 161. A path given without a
// final separator gets one, and an empty string brings back the program folder.
TEST_F(KFileTest, BasePathDefaultsToTheProgramFolder) {
    char buffer[400];
    ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(std::string(buffer), host::ProgramDir());
    EXPECT_EQ(KFileSetBasePath(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(KFileSetBasePath(std::string(300, 'a').c_str()), 0u);
    EXPECT_EQ(KErrGetLastError(), 161u);
    home.Write("sub\\x.txt", "in sub");
    ASSERT_EQ(KFileSetBasePath((home.Path() + "sub").c_str()), 1u);
    ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(std::string(buffer), home.Path() + "sub/");
    EXPECT_EQ(Load("x.txt"), "in sub");
    ASSERT_EQ(KFileSetBasePath(""), 1u);
    ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(std::string(buffer), host::ProgramDir());
}

// The default base path must be looked up on each use. If the first answer were kept, the second
// home's file would not be found, nor would the path return to the first home when the inner one
// ends.
TEST_F(KFileTest, BasePathFollowsTheProgramFolderWhenTheHomeChanges) {
    char buffer[400];
    ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u); // used once with the first home
    home.Write("first.txt", "first");
    EXPECT_EQ(Load("first.txt"), "first");
    {
        const testsupport::TestHome second; // points the program folder elsewhere
        second.Write("second.txt", "second");
        ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u);
        EXPECT_EQ(std::string(buffer), second.Path());
        EXPECT_EQ(Load("second.txt"), "second");
    }
    ASSERT_EQ(KFileGetBasePath(buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(std::string(buffer), home.Path());
}

// Someone reading through a plain system handle gets the bytes as they lie in the archive, so
// packed and enciphered files are refused with 1006.
TEST_F(KFileTest, OsHandleOnlyForPlainStoredFiles) {
    HKARCHIVE archive = Open("data.grv", {{"plain.bin", "plain bytes"},
                                          {"packed.bin", "packed", kSectored},
                                          {"secret.bin", "secret", kEnciphered}});
    host::FileHandle handle = host::kNoFile;
    for (const char* name : {"packed.bin", "secret.bin"}) {
        EXPECT_EQ(KFileOpenFileEx(archive, name, KFILE_SEARCH_OS_HANDLE, nullptr, &handle), 0u) << name;
        EXPECT_EQ(KErrGetLastError(), 1006u) << name;
    }
    ASSERT_EQ(KFileOpenFileEx(archive, "plain.bin", KFILE_SEARCH_OS_HANDLE, nullptr, &handle), 1u);
    char bytes[11];
    // No seek comes before this read, so the handle must already stand at the file's first byte
    // within the archive. The text is 11 bytes long.
    EXPECT_EQ(host::FileRead(handle, bytes, sizeof(bytes)), 11);
    EXPECT_EQ(std::string(bytes, 11), "plain bytes");
    // This handle belongs to the caller, who closes it.
    host::FileClose(handle);
}

// The entry of gone.bin lacks the exists bit. The name is found, so the error is 1006 and not 2,
// and the other file of the same archive is unaffected.
TEST_F(KFileTest, MissingBlockFlagOrIndexGivesBadFormat) {
    Open("data.grv", {{"gone.bin", "x", KFILE_BLOCK_COMPRESS}, {"fine.bin", "y"}});
    EXPECT_EQ(Load("gone.bin"), "<1006>");
    EXPECT_EQ(Load("fine.bin"), "y");
}

TEST_F(KFileTest, EncipheredAndSectoredFilesReadBackInAnArchiveAfterOtherBytes) {
    grvtest::Layout layout;
    // The archive begins 1,024 bytes into the file, so the positions inside it only work when
    // counted from its own start.
    layout.prefix = 1024;
    // With sectors of 4,096 bytes the lengths pick the edges: 4097 leaves one byte for a second
    // sector, 8192 fills two exactly, and 13 is not a multiple of four. The empty file below adds
    // the case with no sector data.
    const std::string a = Pattern(9000, 2), b = Pattern(4097, 3), c = Pattern(13, 4), d = Pattern(8192, 5);
    Open("appended.grv",
         {{"a", a, kEnciphered},
          {"b", b, kSectored | KFILE_BLOCK_ENCRYPTED},
          {"c\\d\\c", c, kEnciphered},
          {"d", d, kSectored},
          {"empty", "", kSectored}},
         1000, 0, layout);
    EXPECT_EQ(Load("a"), a);
    EXPECT_EQ(Load("b"), b);
    EXPECT_EQ(Load("c\\d\\c"), c);
    EXPECT_EQ(Load("d"), d);
    EXPECT_EQ(Load("empty"), "");
}

// Every public way of reading a file must give the same bytes for every
// combination of codec bits: whole loads, sequential reads, small reads
// through the sector cache, reads through the worker (direct and
// overlapped) and the tools' reader.
TEST_F(KFileTest, EveryReadPathDecodesEveryCodecFlagCombinationAlike) {
    // More than 10,000 bytes make three sectors, two full and one partial, so every read path has
    // to cross sector borders and handle a short end.
    std::string text;
    while (text.size() < 10000)
        text +=
            "A block whose sectors every reader decodes alike, line " + std::to_string(text.size()) + ". ";
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t mask;
    };
    constexpr uint32_t kBoth = KFILE_BLOCK_IMPLODE | KFILE_BLOCK_COMPRESS;
    constexpr Case kCases[] = {
        {"implode", kExists | KFILE_BLOCK_IMPLODE, 0},
        {"compress", kSectored, KCOMP_HUFFMAN},
        {"both bits", kExists | kBoth, 0},
        {"both bits enciphered", kExists | kBoth | KFILE_BLOCK_ENCRYPTED, 0},
        {"implode enciphered", kExists | KFILE_BLOCK_IMPLODE | KFILE_BLOCK_ENCRYPTED, 0},
    };
    std::vector<File> files;
    for (const Case& c : kCases) {
        File f{c.name, text, c.flags};
        f.mask = c.mask;
        files.push_back(f);
    }
    // One set of bytes is stored under two names, so any difference between the direct and the
    // worker archive must come from the read path and not from the data.
    const grvtest::Written w = grvtest::Write(files);
    home.Write("direct.grv", w.bytes);
    home.Write("worker.grv", w.bytes);
    GrvArchive tool;
    // The tools' reader is given a view of these bytes and not a file, and w stays alive until the
    // test ends.
    ASSERT_EQ(
        GrvOpenArchive(std::span(reinterpret_cast<const uint8_t*>(w.bytes.data()), w.bytes.size()), tool),
        0u);
    for (const uint32_t mode : {0u, uint32_t(KFILE_ARCHIVE_THROUGH_WORKER)}) {
        HKARCHIVE archive = nullptr;
        ASSERT_EQ(KFileOpenArchive(mode ? "worker.grv" : "direct.grv", 1, mode, &archive), 1u);
        for (const Case& c : kCases) {
            const std::string where = std::string(c.name) + (mode ? " (worker)" : " (direct)");
            void* buffer = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(KFileLoadFileEx(archive, c.name, &buffer, &size, 0, 0, nullptr), 1u) << where;
            EXPECT_TRUE(std::string(static_cast<char*>(buffer), size) == text) << where << ": load";
            KFileUnloadFile(buffer);

            HKFILE file = nullptr;
            ASSERT_EQ(KFileOpenFileEx(archive, c.name, 0, &file, nullptr), 1u) << where;
            EXPECT_TRUE(ReadAll(file) == text) << where << ": one read";
            // ReadAll leaves the pointer at the end, so it is moved back for the next way of
            // reading.
            KFileSetFilePointer(file, 0, nullptr, KFILE_BEGIN);
            std::string pieces;
            char piece[333];
            uint32_t read = 0;
            // 333 does not divide 4,096, so some pieces span two sectors. The loop stops on the
            // first short count, which may be zero; the call's result cannot serve for that,
            // because it reports the end even when bytes came with it.
            do {
                read = 0;
                KFileReadFile(file, piece, sizeof(piece), &read, nullptr); // the last one reports the end
                pieces.append(piece, read);
            } while (read == sizeof(piece));
            EXPECT_TRUE(pieces == text) << where << ": small reads";

            std::string overlappedBytes(text.size(), '\0');
            host::Event done(true, false);
            KFILEOVERLAPPED overlapped{};
            // The overlapped read starts from the offset in its record. The file pointer is at the
            // end by now, after the small reads.
            overlapped.offset = 0;
            overlapped.event = &done;
            KFileReadFile(file, overlappedBytes.data(), uint32_t(text.size()), nullptr, &overlapped);
            // The buffer and the record are locals of this loop round, so the read must have
            // finished before the round ends and the file is closed.
            done.Wait(host::kInfinite);
            EXPECT_EQ(overlapped.transferred, text.size()) << where;
            EXPECT_TRUE(overlappedBytes == text) << where << ": overlapped";
            KFileCloseFile(file);

            std::vector<uint8_t> extracted;
            EXPECT_EQ(GrvExtractFile(tool, c.name, 0, 0, extracted), 0u) << c.name;
            EXPECT_TRUE(std::string(extracted.begin(), extracted.end()) == text)
                << c.name << ": tools' reader";
        }
        KFileCloseArchive(archive);
    }
}

// Covers Huffman alone, implode and Huffman chained in one sector, and files packed by implode
// only, partly with enciphering on top.
TEST_F(KFileTest, CompressedSectorsDecodeWithEveryCodec) {
    std::string text;
    while (text.size() < 30000)
        text += "The quick brown fox jumps over the lazy dog " + std::to_string(text.size()) + ". ";
    const std::string noise = Pattern(9000, 17);
    File huffman{"huffman.txt", text, kSectored};
    huffman.mask = KCOMP_HUFFMAN;
    File chained{"chained.txt", text, kSectored | KFILE_BLOCK_ENCRYPTED};
    chained.mask = KCOMP_IMPLODE | KCOMP_HUFFMAN;
    File imploded{"imploded.txt", text, KFILE_BLOCK_EXISTS | KFILE_BLOCK_IMPLODE | KFILE_BLOCK_ENCRYPTED};
    File incompressible{"noise.bin", noise, kSectored};
    incompressible.mask = KCOMP_HUFFMAN;
    const grvtest::Written w = grvtest::Write({huffman, chained, imploded, incompressible});
    // The first file's data runs up to where the second's begins. Requiring less than three
    // quarters of the text length makes sure the writer did pack it, since plain stored sectors
    // would prove nothing about the codec.
    ASSERT_LT(w.dataOffsets[1] - w.dataOffsets[0], text.size() * 3 / 4); // really compressed
    home.Write("codecs.grv", w.bytes);
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("codecs.grv", 1, 0, &archive), 1u);
    EXPECT_EQ(Load("huffman.txt"), text);
    EXPECT_EQ(Load("chained.txt"), text);
    EXPECT_EQ(Load("imploded.txt"), text);
    EXPECT_EQ(Load("noise.bin"), noise);
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFile("imploded.txt", &file), 1u);
    // The ten bytes from 4,090 take six from the first sector and four from the second, so two
    // sectors must be unpacked for one small read.
    KFileSetFilePointer(file, 4090, nullptr, KFILE_BEGIN);
    char ten[10];
    ASSERT_EQ(KFileReadFile(file, ten, 10, nullptr, nullptr), 1u);
    EXPECT_EQ(std::string(ten, 10), text.substr(4090, 10));
    KFileCloseFile(file);
}

TEST_F(KFileTest, UndecodableSectorIsReportedAndTheRestFollows) {
    const std::string text(12288, 'a');
    File packed{"packed", text, kSectored};
    packed.mask = KCOMP_HUFFMAN;
    grvtest::Written w = grvtest::Write({packed});
    // 12,288 bytes make three sectors, whose table holds four values of four bytes. The first
    // sector therefore starts 16 bytes in, and its first byte is the mask that names the codecs.
    const uint64_t firstSector = w.dataOffsets[0] + 4 * 4;
    w.bytes[firstSector] = 0x02; // a mask bit no codec has
    home.Write("bad.grv", w.bytes);
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("bad.grv", 1, 0, &archive), 1u);
    std::vector<std::string> reports;
    // Catches the report in place of a real message box and answers OK.
    host::SetMessageBoxHandler([&](const std::string& text, const std::string&, uint32_t) {
        reports.push_back(text);
        return int32_t(host::kIdOk);
    });
    const std::string got = Load("packed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("bad.grv"), std::string::npos);
    EXPECT_NE(reports[0].find("packed"), std::string::npos);
    // The load as a whole succeeds: the bad sector comes back as 4,096 zero bytes, and the two
    // after it are decoded as usual. One report is raised, and it names both archive and file.
    EXPECT_EQ(got, std::string(4096, '\0') + std::string(8192, 'a'));
}

// Two entries share one name and differ in locale. A matching locale picks its own version; 0x409
// has none here and falls back to the neutral one.
TEST_F(KFileTest, LocaleAndPlatformChooseTheVersion) {
    Open("data.grv", {{"t", "neutral"}, {"t", "german", kExists, 0x407}});
    EXPECT_EQ(Load("t"), "neutral");
    KFileSetLocale(0x407);
    EXPECT_EQ(KFileGetLocale(), 0x407);
    EXPECT_EQ(Load("t"), "german");
    KFileSetLocale(0x409);
    EXPECT_EQ(Load("t"), "neutral");
}

// 20,000 bytes are four full sectors and a rest of 3,616. The same reads run over plain, sectored
// and enciphered sectored data, so all three must agree at the borders.
TEST_F(KFileTest, ReadsInPartsCrossSectorsAndUseTheReadAhead) {
    const std::string data = Pattern(20000, 7);
    for (const uint32_t flags :
         {kExists, kSectored, kSectored | KFILE_BLOCK_ENCRYPTED | KFILE_BLOCK_KEY_ADJUST}) {
        HKARCHIVE archive = Open("parts.grv", {{"f", data, flags}});
        HKFILE file = nullptr;
        ASSERT_EQ(KFileOpenFileEx(archive, "f", 0, &file), 1u);
        // 10 bytes at 4,090: 6 from the first sector, 4 from the second.
        EXPECT_EQ(KFileSetFilePointer(file, 4090, nullptr, KFILE_BEGIN), 4090u);
        char ten[10];
        uint32_t read = 0;
        ASSERT_EQ(KFileReadFile(file, ten, 10, &read, nullptr), 1u);
        EXPECT_EQ(std::string(ten, 10), data.substr(4090, 10)) << flags;
        // Small sequential reads of every size from the start.
        KFileSetFilePointer(file, 0, nullptr, KFILE_BEGIN);
        std::string got;
        uint32_t step = 1;
        std::atomic<int> diskReads{0};
        // Used here only to count disk reads; returning 0 lets them succeed. It refers to a local
        // counter and is removed right after the loop.
        host::SetReadFaultHook([&](host::FileHandle, uint64_t, size_t) {
            ++diskReads;
            return 0u;
        });
        while (got.size() < data.size()) {
            char part[700];
            // Capped at what is left, so the last call does not ask beyond the end and is expected
            // to succeed like the others.
            const uint32_t n = std::min<uint32_t>(step, uint32_t(data.size() - got.size()));
            ASSERT_EQ(KFileReadFile(file, part, n, &read, nullptr), 1u);
            got.append(part, read);
            // After the first byte the steps lie between 37 and 686, which fits the 700-byte
            // buffer. They run 1, 38, 75 and so on up to 667, then wrap to 54, so the borders are
            // met at changing places.
            step = step % 650 + 37;
        }
        host::SetReadFaultHook({});
        EXPECT_EQ(got, data) << flags;
        // The loop makes 60 calls for five sectors. A limit of 12 leaves room for extra reads such
        // as the sector table, but not for one per call.
        EXPECT_LE(diskReads.load(), 12) << flags; // about one per sector, not one per call
        KFileCloseFile(file);
        // The next round writes parts.grv again with other flags, so this one is closed first.
        KFileCloseArchive(archive);
    }
}

TEST_F(KFileTest, SeekStaysWithinTheFile) {
    HKARCHIVE archive = Open("seek.grv", {{"hundred", Pattern(100, 9)}, {"zero", ""}});
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFileEx(archive, "hundred", 0, &file), 1u);
    struct Case {
        int32_t offset;
        uint32_t method;
        uint32_t expected;
    };
    // The cases run in order and share one file pointer. From 50 a move of -80 stops at 0, and 500
    // from the start stops at the end, 100. The last case passes the unknown method 9, which
    // leaves the pointer at 10.
    constexpr Case kCases[] = {
        {0, KFILE_END, 100},     {-1, KFILE_END, 99},  {50, KFILE_BEGIN, 50},   {-80, KFILE_CURRENT, 0},
        {500, KFILE_BEGIN, 100}, {-5, KFILE_BEGIN, 0}, {10, KFILE_CURRENT, 10}, {7, 9, 10}};
    for (const Case& c : kCases)
        EXPECT_EQ(KFileSetFilePointer(file, c.offset, nullptr, c.method), c.expected) << c.offset;
    // At the end a read returns no bytes.
    KFileSetFilePointer(file, 0, nullptr, KFILE_END);
    char byte = 0;
    // Starts at 7 so that the zero checked below must have been written by the call.
    uint32_t read = 7;
    EXPECT_EQ(KFileReadFile(file, &byte, 1, &read, nullptr), 0u);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(KErrGetLastError(), 38u);
    // A nonzero high half asks for a position beyond 32 bits and is refused with 0xFFFFFFFF, which
    // cannot be mistaken for a position in this file.
    int32_t high = 1;
    EXPECT_EQ(KFileSetFilePointer(file, 0, &high, KFILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KFileCloseFile(file);
    ASSERT_EQ(KFileOpenFileEx(archive, "zero", 0, &file), 1u);
    // In an empty file start and end are the same place, so every move ends at 0.
    EXPECT_EQ(KFileSetFilePointer(file, 0, nullptr, KFILE_END), 0u);
    EXPECT_EQ(KFileSetFilePointer(file, 5, nullptr, KFILE_CURRENT), 0u);
    KFileCloseFile(file);
}

// A read of no bytes succeeds and must still set the event, or a caller that waits on it would
// hang. The event is checked without waiting, so it has to be set by the time the call returns.
TEST_F(KFileTest, ZeroByteReadSignalsTheOverlappedEvent) {
    Open("z.grv", {{"f", "abc"}});
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFile("f", &file), 1u);
    host::Event event(true, false);
    KFILEOVERLAPPED overlapped{};
    overlapped.event = &event;
    char buffer[4];
    EXPECT_EQ(KFileReadFile(file, buffer, 0, nullptr, &overlapped), 1u);
    EXPECT_TRUE(event.IsSet());
    // A null buffer is refused once at least one byte is wanted.
    EXPECT_EQ(KFileReadFile(file, nullptr, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KFileCloseFile(file);
}

TEST_F(KFileTest, DecreasingSectorTableReadsNothing) {
    const std::string data = Pattern(10000, 11);
    grvtest::Written w = grvtest::Write({{"f", data, kSectored}});
    // The table of 3 sectors is 4 values; make the second smaller than the first.
    grvtest::Put32(w.bytes, w.dataOffsets[0] + 4, 2);
    home.Write("bad.grv", w.bytes);
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("bad.grv", 1, 0, &archive), 1u);
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFile("f", &file), 1u);
    char buffer[100];
    uint32_t read = 9;
    // The second attempt shows that the table rejected by the first is not kept and then taken as
    // good. Both end with no bytes and error 38.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(KFileReadFile(file, buffer, 100, &read, nullptr), 0u);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(KErrGetLastError(), 38u);
    }
    KFileCloseFile(file);
}

// Each case changes one 32-bit value in a fresh copy of a good archive, so the refusal can only
// come from that value. The open must fail and not leave the fault for a later read to find.
TEST_F(KFileTest, DamagedArchivesFailCleanly) {
    const grvtest::Written good = grvtest::Write({{"f", Pattern(5000, 12), kSectored}, {"g", "plain"}});
    struct Damage {
        const char* what;
        uint64_t at;
        uint32_t value;
        uint32_t openError;
    };
    const Damage kDamages[] = {
        {"hash count not a power of two", 24, 3, KFILE_ERROR_NO_ARCHIVE_HEADER},
        {"hash table far past the end", 16, 0x7FFFFF00, KFILE_ERROR_NO_ARCHIVE_HEADER},
        {"block table huge", 28, 0x10000000, KFILE_ERROR_NO_ARCHIVE_HEADER},
        {"sector shift of 23", 12, 23u << 16, KFILE_ERROR_NO_ARCHIVE_HEADER},
        {"no tag", 0, 0, KFILE_ERROR_NO_ARCHIVE_HEADER},
    };
    for (const Damage& d : kDamages) {
        std::string bytes = good.bytes;
        grvtest::Put32(bytes, d.at, d.value);
        home.Write("damaged.grv", bytes);
        HKARCHIVE archive = nullptr;
        EXPECT_EQ(KFileOpenArchive("damaged.grv", 1, 0, &archive), 0u) << d.what;
        EXPECT_EQ(KErrGetLastError(), d.openError) << d.what;
    }
    // The null result pointer is checked before the file is looked for: the error is 87, although
    // the archive does not exist either.
    EXPECT_EQ(KFileOpenArchive("missing.grv", 1, 0, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    HKARCHIVE archive = nullptr;
    EXPECT_EQ(KFileOpenArchive("missing.grv", 1, 0, &archive), 0u);
    EXPECT_EQ(KErrGetLastError(), 2u);
}

// The entries claim about four billion bytes while only 5,000 and 100 were written. The error is
// the same for the sectored and the plain file.
TEST_F(KFileTest, SizesClaimedBeyondTheArchiveGiveAnErrorNotAnAllocation) {
    File hugePacked{"packed", Pattern(5000, 1), kSectored};
    hugePacked.claimedSize = 0xF0000000;
    File hugePlain{"plain", Pattern(100, 2)};
    hugePlain.claimedSize = 0xF0000000;
    Open("claims.grv", {hugePacked, hugePlain});
    EXPECT_EQ(Load("packed"), "<1006>");
    EXPECT_EQ(Load("plain"), "<1006>");
}

TEST_F(KFileTest, LoadAddsZeroedExtraBytes) {
    Open("l.grv", {{"f", "12345"}});
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(KFileLoadFile("f", &buffer, &size, 3, nullptr), 1u);
    // The reported size leaves out the three extra bytes. The comparison covers all eight: five of
    // content and three zeros.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(buffer, "12345\0\0\0", 8), 0);
    KFileUnloadFile(buffer);
    EXPECT_EQ(KFileLoadFile("f", nullptr, &size, 0, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // Unloading null reports failure, whereas closing a null file or archive succeeds.
    EXPECT_EQ(KFileUnloadFile(nullptr), 0u);
}

// Neither the archive nor the file is closed by the test, so KDestroy has to end the worker and
// empty the search list while both are in use. The teardown then shuts the layer down a second
// time.
TEST_F(KFileTest, LibraryShutDownClosesEverythingLeftOpen) {
    Open("s.grv", {{"f", "kept open"}});
    HKFILE file = nullptr;
    ASSERT_EQ(KFileOpenFile("f", &file), 1u);
    EXPECT_TRUE(KFileReadWorkerRunning());
    EXPECT_EQ(KDestroy(), 1u);
    EXPECT_FALSE(KFileReadWorkerRunning());
    EXPECT_EQ(Load("f"), "<2>"); // no archive left in the search list
}

// ---------------------------------------------------------------------------
// Failing disk reads and the I/O error modes.

class KFileRetryTest : public KFileTest {
  protected:
    void SetUp() override {
        // The archive and the file are opened before the hook goes in, so the reads that this
        // takes are neither counted nor made to fail.
        Open("r.grv", {{"f", Pattern(3000, 13)}});
        ASSERT_EQ(KFileOpenFile("f", &file), 1u);
        // Fail the next `failures` reads with a device error.
        host::SetReadFaultHook([this](host::FileHandle, uint64_t, size_t) {
            ++attempts;
            // The counter also drops on reads that succeed and goes below zero, so a test sets it
            // anew before it wants the next failures.
            return failures-- > 0 ? host::kErrIoDevice : 0u;
        });
    }
    // The hook goes first because it uses this fixture's counters. The file is closed before the
    // base teardown destroys the layer, after which the handle would no longer be valid.
    void TearDown() override {
        host::SetReadFaultHook({});
        KFileCloseFile(file);
        KFileTest::TearDown();
    }
    // Moves back to the start and reads the whole file at once. Each call goes to the disk again,
    // so the hook gets a fresh chance to fail it.
    bool ReadOk() {
        char buffer[3000];
        KFileSetFilePointer(file, 0, nullptr, KFILE_BEGIN);
        return KFileReadFile(file, buffer, sizeof(buffer), nullptr, nullptr) == 1;
    }

    HKFILE file = nullptr;
    std::atomic<int> failures{0};
    std::atomic<int> attempts{0};
};

// The callback is a plain function without a context argument, so what it saw is kept in a global.
// Tests clear it before a run they want to compare.
std::vector<uint32_t> gRetriesSeen;
uint32_t RetryTwice(const char* name, uint32_t error, uint32_t retries) {
    EXPECT_NE(std::string(name).find("r.grv"), std::string::npos);
    EXPECT_EQ(error, host::kErrIoDevice);
    gRetriesSeen.push_back(retries);
    // Grants the retries numbered 0 and 1 and refuses at 2, which allows three attempts in all.
    return retries < 2 ? 1 : 0;
}

TEST_F(KFileRetryTest, ModeZeroFailsAtOnce) {
    KFileSetIoErrorMode(KFILE_IO_FAIL, nullptr);
    failures = 1;
    EXPECT_FALSE(ReadOk());
    EXPECT_EQ(attempts.load(), 1);
    // The failure does not stick to the file: with the fault used up, the same handle reads
    // normally.
    EXPECT_TRUE(ReadOk());
}

// With two failures the callback sees 0 and 1, and the third attempt succeeds. With five it sees
// 0, 1 and 2, and its refusal at 2 ends the read. The count starts from 0 again for the second
// read.
TEST_F(KFileRetryTest, ModeOneAsksTheCallbackWithACountFromZero) {
    KFileSetIoErrorMode(KFILE_IO_ASK_CALLBACK, RetryTwice);
    gRetriesSeen.clear();
    failures = 2;
    EXPECT_TRUE(ReadOk()); // two failures, two retries granted
    EXPECT_EQ(gRetriesSeen, (std::vector<uint32_t>{0, 1}));
    gRetriesSeen.clear();
    failures = 5;
    EXPECT_FALSE(ReadOk()); // the third failure is not retried
    EXPECT_EQ(gRetriesSeen, (std::vector<uint32_t>{0, 1, 2}));
    failures = 0;
    KFileSetIoErrorMode(KFILE_IO_ASK_CALLBACK, nullptr);
    failures = 1;
    EXPECT_FALSE(ReadOk()); // no callback: fail
}

// No mode is set here, so the test relies on the one a fresh layer starts with. Each of the four
// failures raises one box, each OK leads to another attempt, and the fifth attempt succeeds.
TEST_F(KFileRetryTest, ModeTwoRetriesWhileTheUserSaysGoOn) {
    int boxes = 0;
    host::SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t) {
        ++boxes;
        return int32_t(host::kIdOk);
    });
    failures = 4;
    EXPECT_TRUE(ReadOk());
    EXPECT_EQ(boxes, 4);
}

TEST_F(KFileRetryTest, ModeTwoGivesUpWhenReportsComeBackUnanswered) {
    // With reports suppressed nobody answers the box, so OK cannot be what keeps the retries
    // going.
    KErrSuppressReports(1);
    // Set far above the limit, so the read cannot end by running out of failures.
    failures = 1000;
    EXPECT_FALSE(ReadOk());
    // One attempt is made for each unanswered report, and the limit is what ends the loop. Without
    // it, a lasting fault would be retried without end.
    EXPECT_EQ(attempts.load(), int(kFileUnansweredReportLimit));
    EXPECT_EQ(KErrGetLastError(), 38u);
}

} // namespace
