// Game data files: whole-file loads by name from the archive chain, ".dat"
// column tables, ".tbl" string tables, checked and asynchronous reads, and the
// bridge that carries a read failure from the archive layer's read worker to
// the main thread. Every failure here is fatal (dialog 106), except a missing
// file where the caller allows it.
#pragma once
#include "kavel/core/KFile.h"

#include <array>
#include <cstddef>
#include <cstdint>

// One column of a ".dat" table: `count` elements of `size` bytes each. A list
// of columns ends with an entry whose data pointer is null.
struct _DATCOLUMN {
    void* data;
    uint32_t size;
    uint32_t count;
};
// The column of a table kept as one array of its element type.
template <typename T, size_t N>
_DATCOLUMN DatColumnOf(std::array<T, N>& column) {
    return {column.data(), uint32_t(sizeof(T)), uint32_t(N)};
}

// System codes of this module.
enum : uint32_t {
    kGameDataFileNotFound = 2,
    kGameDataWorkerReadFailed = 15, // a read the read worker gave up on
    kGameDataBadLength = 24,        // a file whose size is not what it must be
    kGameDataEndOfFile = 38,
    kGameDataIoPending = 997,
    kGameDataDeletedFile = 1006,
};

constexpr uint32_t kFileErrorNameSize = 260;

// Reads a whole file from the archive chain into `buffer` (or a new block
// tagged with the caller's name and line). With `missingAllowed`, a file that
// is absent (errors 2 and 1006 only) or empty gives null and size 0.
void* LoadWholeFile(uint32_t* size, uint32_t flags, const char* name, void* buffer, bool missingAllowed,
                    const char* callerName, int32_t callerLine);
// LoadWholeFile with flags 0, no missing file allowed and this module's tag.
void* LoadGameFile(const char* name, void* buffer, uint32_t* size);
using GameFileLoader = void* (*)(const char* name, void* buffer, uint32_t* size);

// KMemAlloc tagged with this module: the allocator handed to picture loading.
void* GameAlloc(uint32_t size);

// Fills the columns from a ".dat" file whose size is exactly the sum of its
// columns.
void LoadDatTable(const _DATCOLUMN* columns, const char* name);

// Loads a ".tbl" string table and turns `count` 1-based indices into string
// pointers into it: index 0 (or 0 in the low 16 bits) gives null, an index
// past the table's count the empty string. The table is checked whole first:
// offsets inside the file and every string ended within it. The caller keeps
// the returned block and frees it with KMemFree.
void* LoadStringTable(int32_t callerLine, uint32_t count, const char* callerName, const char* tableName,
                      const uint32_t* indices, const char** strings, GameFileLoader loader);
// True when every string of a ".tbl" image lies inside it and ends there.
bool IsValidStringTable(const void* table, uint32_t size);
// String `index` of a table checked by LoadStringTable, by the same rules.
const char* StringTableEntry(const void* table, uint32_t index);

// Opens a file with the archive layer's default search; fatal on failure.
HKFILE OpenDataFile(const char* name);
// OpenDataFile and a whole-file read into a new block.
void* LoadDataFile(const char* name, uint32_t* size, const char* callerName, int32_t callerLine);
// One read with fatal errors. With a request, a read still under way returns.
void ReadFileChecked(KFILEOVERLAPPED* request, uint32_t count, void* buffer, HKFILE file);
// Waits for asynchronous reads in batches of at most 63, keeping the program
// responsive meanwhile; then closes the files that `files` holds (when not
// null). A request whose bytes read fall short of `expected` is fatal.
void WaitAsyncReads(KFILEOVERLAPPED* requests, const uint32_t* expected, HKFILE* files, uint32_t count);
// What WaitAsyncReads and the loaders run while they wait (the message pump
// and the screen refresh); none until the window exists.
using GameDataIdleFn = void (*)();
void SetGameDataIdle(GameDataIdleFn idle);
// Runs the idle work once (loaders that open many files call it between them).
void RunGameDataIdle();

// The archive layer's retry callback on the read worker: retries a failed
// read four times (the last three 10 ms apart), then leaves the first failing
// name for the main thread and gives up.
uint32_t FileErrorCallback(const char* fileName, uint32_t error, uint32_t retries);
// Raises a read failure the worker left (fatal error 15 with its name); called
// at every message pump.
void CheckFileError();
// The fatal file-error dialog naming the file of an open handle.
[[noreturn]] void FileErrorFatal(HKFILE file, uint32_t code);

// Tests: forget a stored worker failure.
void ResetFileErrorForTesting();
