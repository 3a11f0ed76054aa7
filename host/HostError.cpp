// Per-thread system error value and errno translation.
#include "host/HostError.h"

#include <cerrno>

namespace host {
namespace {
// Keeps one system error value per thread and maps errno values onto its numbering. A failing call
// stores a code directly or translates errno and stores the result in one step. Reading does not
// clear the value, so it stays until the next store on the same thread.
thread_local uint32_t tOsError = 0;
}

uint32_t GetOsError() {
    return tOsError;
}
void SetOsError(uint32_t code) {
    tOsError = code;
}

uint32_t ErrnoToOsError(int err) {
    switch (err) {
        case 0:
            return kErrSuccess;
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrAccessDenied;
        case EBADF:
            return kErrInvalidHandle;
        case ENOMEM:
            return kErrNotEnoughMemory;
        case EEXIST:
            return kErrAlreadyExists;
        case EINVAL:
            return kErrInvalidParameter;
        case ENOSPC:
            return kErrDiskFull;
        case ENOSYS:
        case EOPNOTSUPP:
            return kErrNotSupported;
        // Errno values without a case, such as EINTR, become a device error, so an unknown failure
        // never reads as success.
        default:
            return kErrIoDevice;
    }
}

uint32_t SetOsErrorFromErrno() {
    // errno is read first, before another library call can overwrite it.
    const uint32_t code = ErrnoToOsError(errno);
    SetOsError(code);
    return code;
}

} // namespace host
