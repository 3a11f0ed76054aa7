// The host's per-thread system error value, in the Win32 numbering the
// library's codes build on (2 file not found, 5 access denied, 87 bad
// parameter, ...), and the mapping from POSIX errno values onto it.
#pragma once
#include <cstdint>

namespace host {

// System error codes the rest of the program names.
enum : uint32_t {
    kErrSuccess = 0,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrHandleEof = 38,
    kErrNotSupported = 50,
    kErrFileExists = 80,
    kErrInvalidParameter = 87,
    kErrDiskFull = 112,
    kErrInsufficientBuffer = 122,
    kErrAlreadyExists = 183,
    kErrMoreData = 234,
    kErrNoMoreItems = 259,
    kErrIoPending = 997,
    kErrCannotOpen = 1011,
    kErrIoDevice = 1117,
};

uint32_t GetOsError();
void SetOsError(uint32_t code);
// Translates an errno value to the Win32-style numbering above.
uint32_t ErrnoToOsError(int err);
// Stores the translation of the current errno and returns it.
uint32_t SetOsErrorFromErrno();

} // namespace host
