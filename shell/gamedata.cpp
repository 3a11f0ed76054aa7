// Loading the game's data files. Files are opened by name in the archive chain,
// read whole into one block tagged with the caller's source name and line, and
// closed before the loader returns; tables are checked whole before use, so a
// damaged file is refused rather than read past its end.
#include "shell/gamedata.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"

#include <cstring>

namespace {

constexpr const char* kModuleName = "gamedata";
constexpr uint32_t kMaxEventsPerWait = 63;
constexpr uint32_t kWaitSliceMs = 50;
constexpr uint32_t kImmediateRetries = 1; // retry 0 goes again at once
constexpr uint32_t kRetryLimit = 4;       // retries 1..3 sleep 10 ms; the 4th gives up
constexpr uint32_t kRetrySleepMs = 10;

// Written at most once per run by the read worker, read by the main thread.
host::Lock FileErrorLock;
char FileErrorName[kFileErrorNameSize] = {};

GameDataIdleFn gIdle = nullptr;
const char kEmptyString[] = "";

void RunIdle() {
    if (gIdle)
        gIdle();
}

// Reads the whole of an open file into `buffer`; fatal on a failed or short read.
void ReadWhole(HKFILE file, void* buffer, uint32_t size) {
    uint32_t read = 0;
    if (!KFileReadFile(file, buffer, size, &read, nullptr)) {
        const uint32_t error = KErrGetLastError();
        FileErrorFatal(file, error == kGameDataEndOfFile ? kGameDataBadLength : error);
    }
    if (read < size)
        FileErrorFatal(file, kGameDataBadLength);
}

uint32_t SizeOf(HKFILE file) {
    const uint32_t size = KFileGetFileSize(file, nullptr);
    if (size == 0xFFFFFFFF)
        FileErrorFatal(file, KErrGetLastError());
    return size;
}

// A table whose every string lies inside the file and ends there; anything
// else would let a caller read past the block. A string at offset o ends
// within the file exactly when some zero byte lies at or after o, so one look
// for the file's last zero byte checks them all.
bool IsWholeStringTable(const uint8_t* data, uint32_t size) {
    KByteReader in(data, size);
    uint16_t count = 0;
    if (!in.ReadU16(count))
        return false;
    uint32_t lastZero = size;
    while (lastZero > 0 && data[lastZero - 1] != 0)
        --lastZero;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t offset = 0;
        if (!in.ReadU16(offset) || offset >= lastZero)
            return false;
    }
    return true;
}

uint16_t TableCount(const uint8_t* table) {
    return uint16_t(table[0] | table[1] << 8);
}

const char* TableString(const uint8_t* table, uint32_t index) {
    const uint16_t offset = uint16_t(table[2 * index] | table[2 * index + 1] << 8);
    return reinterpret_cast<const char*>(table + offset);
}

} // namespace

void* LoadWholeFile(uint32_t* size, uint32_t flags, const char* name, void* buffer, bool missingAllowed,
                    const char* callerName, int32_t callerLine) {
    HKFILE file = nullptr;
    if (!KFileOpenFileEx(nullptr, name, flags, &file)) {
        const uint32_t error = KErrGetLastError();
        if (missingAllowed && (error == kGameDataFileNotFound || error == kGameDataDeletedFile)) {
            if (size)
                *size = 0;
            return nullptr;
        }
        FileErrorDialog(error, name);
    }
    const uint32_t fileSize = SizeOf(file);
    if (size)
        *size = fileSize;
    if (fileSize == 0) {
        KFileCloseFile(file);
        if (missingAllowed)
            return nullptr;
        FileErrorDialog(kGameDataBadLength, name);
    }
    void* block = buffer ? buffer : KMemAlloc(fileSize, callerName, callerLine, 0);
    if (!block)
        FileErrorDialog(KErrGetLastError(), name);
    ReadWhole(file, block, fileSize);
    KFileCloseFile(file);
    return block;
}

void* LoadGameFile(const char* name, void* buffer, uint32_t* size) {
    return LoadWholeFile(size, 0, name, buffer, false, kModuleName, __LINE__);
}

void* GameAlloc(uint32_t size) {
    return KMemAlloc(size, kModuleName, __LINE__, 0);
}

void LoadDatTable(const _DATCOLUMN* columns, const char* name) {
    uint32_t size = 0;
    uint8_t* data =
        static_cast<uint8_t*>(LoadWholeFile(&size, 0, name, nullptr, false, kModuleName, __LINE__));
    // The file must hold every column exactly: a file cut at a column boundary
    // is as wrong as one cut inside a column, and would leave stale columns.
    uint64_t expected = 0;
    for (const _DATCOLUMN* column = columns; column->data; ++column)
        expected += uint64_t(column->size) * column->count;
    if (expected != size) {
        KMemFree(data, kModuleName, __LINE__, 0);
        FileErrorDialog(kGameDataBadLength, name);
    }
    KByteReader in(data, size);
    for (const _DATCOLUMN* column = columns; column->data; ++column)
        in.ReadBytes(column->data, size_t(column->size) * column->count);
    KMemFree(data, kModuleName, __LINE__, 0);
}

void* LoadStringTable(int32_t /*callerLine*/, uint32_t count, const char* /*callerName*/,
                      const char* tableName, const uint32_t* indices, const char** strings,
                      GameFileLoader loader) {
    uint32_t size = 0;
    void* table = loader(tableName, nullptr, &size);
    const uint8_t* bytes = static_cast<const uint8_t*>(table);
    if (!table || !IsValidStringTable(bytes, size)) {
        if (table)
            KMemFree(table, kModuleName, __LINE__, 0);
        FileErrorDialog(kGameDataBadLength, tableName);
    }
    const uint16_t tableCount = TableCount(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = indices[i] & 0xFFFF;
        strings[i] = index == 0 ? nullptr : index - 1 < tableCount ? TableString(bytes, index) : kEmptyString;
    }
    return table;
}

bool IsValidStringTable(const void* table, uint32_t size) {
    return table && IsWholeStringTable(static_cast<const uint8_t*>(table), size);
}

const char* StringTableEntry(const void* table, uint32_t index) {
    const uint32_t i = index & 0xFFFF;
    if (!table || i == 0)
        return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(table);
    if (i - 1 >= TableCount(bytes))
        return kEmptyString;
    return TableString(bytes, i);
}

HKFILE OpenDataFile(const char* name) {
    HKFILE file = nullptr;
    if (!KFileOpenFile(name, &file))
        FileErrorDialog(KErrGetLastError(), name);
    return file;
}

void* LoadDataFile(const char* name, uint32_t* size, const char* callerName, int32_t callerLine) {
    HKFILE file = OpenDataFile(name);
    const uint32_t fileSize = SizeOf(file);
    if (size)
        *size = fileSize;
    if (fileSize == 0)
        FileErrorDialog(kGameDataBadLength, name);
    void* block = KMemAlloc(fileSize, callerName, callerLine, 0);
    if (!block)
        FileErrorDialog(KErrGetLastError(), name);
    ReadWhole(file, block, fileSize);
    KFileCloseFile(file);
    return block;
}

void ReadFileChecked(KFILEOVERLAPPED* request, uint32_t count, void* buffer, HKFILE file) {
    uint32_t read = 0;
    if (!KFileReadFile(file, buffer, count, &read, request)) {
        const uint32_t error = KErrGetLastError();
        if (request && error == kGameDataIoPending)
            return;
        if (error != kGameDataEndOfFile)
            FileErrorFatal(file, error);
        FileErrorFatal(file, kGameDataBadLength);
    }
    if (request || read == count)
        return;
    FileErrorFatal(file, kGameDataBadLength);
}

void WaitAsyncReads(KFILEOVERLAPPED* requests, const uint32_t* expected, HKFILE* files, uint32_t count) {
    uint32_t next = 0;
    while (next < count) {
        // One batch: the events of the next requests, at most 63 of them.
        uint32_t batchEnd = next;
        uint32_t events = 0;
        while (batchEnd < count && events < kMaxEventsPerWait) {
            if (requests[batchEnd].event)
                ++events;
            ++batchEnd;
        }
        for (uint32_t i = next; i < batchEnd; ++i) {
            if (!requests[i].event)
                continue;
            while (!requests[i].event->Wait(kWaitSliceMs))
                RunIdle();
        }
        next = batchEnd;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!requests[i].event)
            continue;
        // A short read is a failure: the block would hold stale bytes.
        if (expected && requests[i].transferred < expected[i]) {
            CheckFileError();
            if (files && files[i])
                FileErrorFatal(files[i], kGameDataBadLength);
            FileErrorDialog(kGameDataBadLength, "*unknown*");
        }
        if (files && files[i]) {
            KFileCloseFile(files[i]);
            files[i] = nullptr;
        }
    }
    RunIdle();
}

void RunGameDataIdle() {
    RunIdle();
}

void SetGameDataIdle(GameDataIdleFn idle) {
    gIdle = idle;
}

uint32_t FileErrorCallback(const char* fileName, uint32_t /*error*/, uint32_t retries) {
    if (retries < kImmediateRetries)
        return 1;
    if (retries < kRetryLimit) {
        host::Sleep(kRetrySleepMs);
        return 1;
    }
    host::LockGuard guard(FileErrorLock);
    if (FileErrorName[0] == 0 && fileName)
        std::snprintf(FileErrorName, sizeof(FileErrorName), "%s", fileName);
    return 0;
}

void CheckFileError() {
    char name[kFileErrorNameSize];
    {
        host::LockGuard guard(FileErrorLock);
        if (FileErrorName[0] == 0)
            return;
        std::memcpy(name, FileErrorName, sizeof(name));
    }
    FileErrorDialog(kGameDataWorkerReadFailed, name);
}

void FileErrorFatal(HKFILE file, uint32_t code) {
    // A read that the worker gave up on is the cause of whatever failure the
    // reader sees next: report it as such.
    CheckFileError();
    char name[kFileErrorNameSize] = "*unknown*";
    if (!KFileGetFileName(file, name, sizeof(name)))
        std::snprintf(name, sizeof(name), "*unknown*");
    FileErrorDialog(code, name);
}

void ResetFileErrorForTesting() {
    host::LockGuard guard(FileErrorLock);
    FileErrorName[0] = 0;
}
