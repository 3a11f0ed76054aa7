// Files: open by native path, read, write, seek, size, sync. Handles are small
// integers; -1 is no handle. Failures leave a system error (HostError.h).
//
// Tests can install a read-fault hook to make chosen reads fail, which is how
// the retry and error paths of the file layer are exercised.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

using FileHandle = int64_t;
constexpr FileHandle kNoFile = -1;

enum FileOpen : uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenCreate = 0x04,    // create when missing
    kOpenTruncate = 0x08,  // empty an existing file
    kOpenAppend = 0x10,    // every write goes to the end
    kOpenExclusive = 0x20, // fail when the file exists
    kOpenPrivate = 0x40,   // a new file is readable by its owner only
};

enum class SeekFrom { Begin, Current, End };

FileHandle FileOpen(const std::string& nativePath, uint32_t mode);
bool FileClose(FileHandle file);
// Reads up to `count` bytes; returns the count read (0 at the end), -1 on failure.
int64_t FileRead(FileHandle file, void* buffer, size_t count);
// Reads at an absolute offset without moving the file position.
int64_t FileReadAt(FileHandle file, uint64_t offset, void* buffer, size_t count);
int64_t FileWrite(FileHandle file, const void* data, size_t count);
int64_t FileWriteAt(FileHandle file, uint64_t offset, const void* data, size_t count);
// Returns the new position, -1 on failure.
int64_t FileSeek(FileHandle file, int64_t offset, SeekFrom from);
int64_t FileSize(FileHandle file);
bool FileSync(FileHandle file);
bool FileTruncate(FileHandle file, uint64_t size);

// Whole-file helpers for tools and tests. ReadWholeFile: false when the file
// cannot be read. WriteWholeFile replaces the file atomically (as below,
// without a sync): a failed write leaves an existing file as it was.
bool ReadWholeFile(const std::string& nativePath, std::string& out);
bool WriteWholeFile(const std::string& nativePath, const void* data, size_t count);
// Writes a temporary file beside `nativePath`, syncs it when `sync` is set,
// and renames it over the target, so the target is always whole.
bool ReplaceFileAtomically(const std::string& nativePath, const void* data, size_t count, bool sync,
                           bool ownerOnly);

// Called before every read; returning a nonzero system error makes the read
// fail with that error. Pass an empty function to remove it.
using ReadFaultHook = std::function<uint32_t(FileHandle file, uint64_t offset, size_t count)>;
void SetReadFaultHook(ReadFaultHook hook);
// Called before every write; a nonzero system error makes the write fail.
using WriteFaultHook = std::function<uint32_t(FileHandle file, size_t count)>;
void SetWriteFaultHook(WriteFaultHook hook);

} // namespace host
