// Opens an archive taken from the fuzz input with the library's file layer
// and reads every file it can name: the header search and checks, both
// tables, name lookups with locale and platform fall-back, sector offset
// tables, decipherment, codecs, reads in parts and seeks, directly and
// through the read worker, and the signature check. Then the same image goes
// through our tools' in-memory reader, which reaches blocks no name reaches.
// FUZZ_SECONDS=60
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileFormat.h"
#include "tools/GrvReader.h"

#include "host/HostFile.h"
#include "host/HostPath.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

// Names the seed archives hold, so lookups reach real entries.
constexpr const char* kNames[] = {"rez\\gluAll.tbl", "arr\\units.dat", "music\\title.wav", "empty.bin",
                                  "(signature)",     "maps\\old.chk",  "sound\\tail.wav"};
constexpr uint16_t kLocales[] = {0, 0x407, 0x409};

// Files larger than this are skipped: an input may claim any size, and
// decoding megabytes from an input of a few kilobytes proves nothing more
// than decoding 64 KiB (a hundred and more sectors of the seeds' size), while
// it made the codecs most of every run's time.
constexpr uint32_t kLargestFile = 64u << 10;

std::string gArchivePath;
host::FileHandle gArchiveFile = host::kNoFile;

// Puts the input in the archive file, overwritten in place: replacing the
// file (a new file renamed over it) made the file system write it out on
// every run.
bool WriteArchive(const uint8_t* data, size_t size) {
    return host::FileWriteAt(gArchiveFile, 0, data, size) == int64_t(size) &&
           host::FileTruncate(gArchiveFile, size);
}

void ReadThroughLibrary(HKARCHIVE archive) {
    std::vector<uint8_t> out;
    for (const uint16_t locale : kLocales) {
        KFileSetLocale(locale);
        for (const char* name : kNames) {
            HKFILE file = nullptr;
            if (!KFileOpenFileEx(archive, name, 0, &file))
                continue;
            const uint32_t size = KFileGetFileSize(file, nullptr);
            if (size <= kLargestFile) {
                out.resize(size + 16);
                uint32_t read = 0;
                KFileReadFile(file, out.data(), size, &read, nullptr);
                KFileSetFilePointer(file, 4090, nullptr, KFILE_BEGIN);
                KFileReadFile(file, out.data(), 10, &read, nullptr);
                KFileSetFilePointer(file, -3, nullptr, KFILE_END);
                KFileReadFile(file, out.data(), 16, &read, nullptr);
            }
            KFileCloseFile(file);
        }
    }
    KFileSetLocale(0);
    uint32_t code = 0;
    KFileAuthenticateArchive(archive, &code);
}

void ReadInMemory(const uint8_t* data, size_t size) {
    GrvArchive archive;
    if (GrvOpenArchive(std::span<const uint8_t>(data, size), archive) != 0)
        return;
    std::vector<uint8_t> out;
    for (const GrvListEntry& entry : GrvListArchive(archive)) {
        if (!entry.blockValid || entry.block.fileSize > kLargestFile)
            continue;
        const uint32_t key = KFileGetBlockKey("file", entry.block, archive.base);
        GrvReadBlock(archive, entry.hash.blockIndex, key, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder of this run's own: several fuzzers may run side by side.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("korvantis-fuzz-grv-" + std::to_string(stamp))).string();
    std::filesystem::create_directories(folder);
    setenv("KORVANTIS_HOME", folder.c_str(), 1);
    host::ResetFolders();
    gArchivePath = folder + "/fuzz.grv";
    gArchiveFile = host::FileOpen(gArchivePath, host::kOpenWrite | host::kOpenCreate);
    if (gArchiveFile == host::kNoFile)
        std::abort();
    // No report boxes and no retries: a damaged archive just fails.
    KErrSuppressReports(1);
    KFileSetIoErrorMode(KFILE_IO_FAIL, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteArchive(data, size))
        return 0;
    // Odd sizes read through the worker, even ones directly.
    const uint32_t flags = (size & 1) ? KFILE_ARCHIVE_THROUGH_WORKER : 0;
    HKARCHIVE archive = nullptr;
    if (KFileOpenArchive(gArchivePath.c_str(), 1000, flags, &archive)) {
        ReadThroughLibrary(archive);
        KFileCloseArchive(archive);
    }
    ReadInMemory(data, size);
    return 0;
}
