// The library's file layer: archives opened with a priority in one search
// list, files opened by name from the archives or the disk, reads in parts or
// whole (directly or through the read worker), and the archive signature check.
//
// Functions return 0 on failure and leave the reason in KErrGetLastError.
#pragma once
#include "host/HostFile.h"
#include "host/HostThread.h"

#include <cstdint>

struct ARCHIVEREC;
struct FILEREC;
using HKARCHIVE = ARCHIVEREC*;
using HKFILE = FILEREC*;

// Error codes of the file layer.
enum : uint32_t {
    KFILE_ERROR_BAD_FORMAT = 1006,
    KFILE_ERROR_NOT_AUTHENTICATED = 1244,
    KFILE_ERROR_BAD_PATHNAME = 161,
    KFILE_ERROR_NO_ARCHIVE_HEADER = 0x8510006C,
    KFILE_ERROR_BAD_SECTOR = 0x85100083,
};

// Open flags of KFileOpenArchive.
enum : uint32_t { KFILE_ARCHIVE_THROUGH_WORKER = 0x02 };

// Search flags of KFileOpenFileEx.
enum : uint32_t {
    KFILE_SEARCH_DISK = 0x01,        // the name may be a file on disk (program and user folders)
    KFILE_SEARCH_BASE_FOLDER = 0x02, // first the name's last component in the base folder
    KFILE_SEARCH_OS_HANDLE = 0x04,   // return a plain operating-system handle
};

// Methods of KFileSetFilePointer.
enum : uint32_t { KFILE_BEGIN = 0, KFILE_CURRENT = 1, KFILE_END = 2 };

// I/O error modes: what a failed disk read does.
enum : uint32_t { KFILE_IO_FAIL = 0, KFILE_IO_ASK_CALLBACK = 1, KFILE_IO_REPORT_AND_RETRY = 2 };

// Results of KFileAuthenticateArchive. Only KFILE_AUTH_VERIFIED means the
// archive is as its maker signed it; callers accept no other code.
enum : uint32_t {
    KFILE_AUTH_NOT_CHECKED = 0,
    KFILE_AUTH_NO_SIGNATURE = 1,
    KFILE_AUTH_BAD_SIGNATURE = 2,
    KFILE_AUTH_UNKNOWN_KIND = 3,
    KFILE_AUTH_VERIFIED = 5,
};

// The caller's record of an overlapped read: the read uses `offset` as the
// file position, signals `event` when done and leaves the bytes delivered in
// `transferred`.
struct KFILEOVERLAPPED {
    uint32_t internal;
    uint32_t transferred;
    uint32_t offset;
    uint32_t offsetHigh;
    host::Event* event;
};

// Asked after a failed disk read in mode 1: (name being read, system error,
// retries so far from 0); nonzero retries.
using KFileRetryCallback = uint32_t (*)(const char* name, uint32_t error, uint32_t retries);

// Mode 2 stops retrying after this many reports that came back without a
// user's answer (reports suppressed or another report on screen).
constexpr uint32_t kFileUnansweredReportLimit = 3;

// Every function returns 1 (or the value asked for) on success and 0 on
// failure with the last error set (KErr.h), unless its line says otherwise.

// Opens an archive file (a native path, or a name in the program and user
// folders) into the search chain at `priority` (higher is searched first).
uint32_t KFileOpenArchive(const char* path, int32_t priority, uint32_t flags, HKARCHIVE* archive);
// Closes an archive; its open files stay readable until they are closed.
uint32_t KFileCloseArchive(HKARCHIVE archive);
// Opens a file by name from one archive (or, with null, the chain; with the
// search flags also from the disk). With KFILE_SEARCH_OS_HANDLE the result is
// a plain operating-system handle in `osHandle` (for an archived file
// positioned at its first byte; the caller closes it with host::FileClose)
// and `file` is not used.
uint32_t KFileOpenFileEx(HKARCHIVE archive, const char* name, uint32_t flags, HKFILE* file,
                         host::FileHandle* osHandle = nullptr);
// Opens a file by name with the default search flags.
uint32_t KFileOpenFile(const char* name, HKFILE* file);
// Closes a file handle.
uint32_t KFileCloseFile(HKFILE file);
// The archive a file was opened from (null for a disk file).
uint32_t KFileGetFileArchive(HKFILE file, HKARCHIVE* archive);
// The archive's path and a file's name, copied into the buffer (always ended).
uint32_t KFileGetArchiveName(HKARCHIVE archive, char* buffer, uint32_t size);
uint32_t KFileGetFileName(HKFILE file, char* buffer, uint32_t size);
// The archive's priority and open flags.
uint32_t KFileGetArchiveInfo(HKARCHIVE archive, int32_t* priority, uint32_t* flag);
// The folder relative names are found in; setting it checks that it exists.
uint32_t KFileSetBasePath(const char* folder);
uint32_t KFileGetBasePath(char* buffer, uint32_t size);
// The locale and platform names are looked up in first; Set returns the old locale.
uint16_t KFileSetLocale(uint16_t locale);
uint16_t KFileGetLocale();
void KFileSetPlatform(uint8_t platform);
// The search flags of KFileOpenFile and KFileLoadFile; returns the old ones.
uint32_t KFileSetDefaultSearchFlags(uint32_t flags);
// How disk read errors are handled (KFILE_IO_*), with the callback of the asking mode.
uint32_t KFileSetIoErrorMode(uint32_t mode, KFileRetryCallback callback);
// Closes every file and archive and stops the read worker.
uint32_t KFileDestroy();

// The file's size (its high half in `high` when given); 0xFFFFFFFF on failure.
uint32_t KFileGetFileSize(HKFILE file, uint32_t* high);
// Moves the read position (KFILE_BEGIN, KFILE_CURRENT, KFILE_END); returns
// the new position, 0xFFFFFFFF on failure.
uint32_t KFileSetFilePointer(HKFILE file, int32_t offset, int32_t* high, uint32_t method);
// Reads up to `count` bytes at the position (or, with `overlapped`, at its
// offset through the read worker, signalling its event when done). A read
// that reaches the end returns 0 with error 38 and the bytes read in `read`.
uint32_t KFileReadFile(HKFILE file, void* buffer, uint32_t count, uint32_t* read,
                       KFILEOVERLAPPED* overlapped);
// Reads a whole file into a new block (or `*buffer` when given) with `extra`
// zero bytes after it; the size in `size`. Free the block with KFileUnloadFile.
uint32_t KFileLoadFileEx(HKARCHIVE archive, const char* name, void** buffer, uint32_t* size, uint32_t extra,
                         uint32_t searchFlags, KFILEOVERLAPPED* overlapped);
uint32_t KFileLoadFile(const char* name, void** buffer, uint32_t* size, uint32_t extra,
                       KFILEOVERLAPPED* overlapped);
// Frees a block KFileLoadFile made.
uint32_t KFileUnloadFile(void* buffer);

// Checks the archive's "(signature)" against the public key "QUELMARNKEY.pem"
// of the program folder. 1 only for KFILE_AUTH_VERIFIED.
uint32_t KFileAuthenticateArchive(HKARCHIVE archive, uint32_t* result);

// Read worker controls: the chunk size of its reads; a cap on its bytes per
// second (0: none); moving an owner's queued requests to the front (urgent)
// or back; cancelling an owner's requests (waits for one in progress).
uint32_t KFileSetBufferSize(uint32_t size);
uint32_t KFileSetReadThrottle(uint32_t bytesPerSecond);
uint32_t KFileSetRequestPriority(uintptr_t owner, int32_t urgent);
uint32_t KFileCancelRequests(uintptr_t owner);
