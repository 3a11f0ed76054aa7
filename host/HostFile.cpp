// POSIX files behind the host file interface.
#include "host/HostFile.h"
#include "host/HostError.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// Wraps POSIX descriptors as handles and turns failures into the thread's system error. A read or
// write checks the handle, then asks the test hook, then repeats the system call until the count
// is done. Whole-file helpers build on these calls, and replacing a file goes through a temporary
// one and a rename. The two hooks are the only shared state, guarded by one lock.
std::mutex gHookLock;
ReadFaultHook gReadFault;
WriteFaultHook gWriteFault;

// The hook runs with the lock held, so it must not read, write or set a hook through this
// interface: those calls take the same lock.
uint32_t CheckReadFault(FileHandle file, uint64_t offset, size_t count) {
    std::lock_guard<std::mutex> guard(gHookLock);
    return gReadFault ? gReadFault(file, offset, count) : 0;
}

// A write the test hook fails: the error is set and -1 returned.
bool WriteFaulted(FileHandle file, size_t count) {
    std::lock_guard<std::mutex> guard(gHookLock);
    const uint32_t error = gWriteFault ? gWriteFault(file, count) : 0;
    if (error != 0)
        SetOsError(error);
    return error != 0;
}

int ToFd(FileHandle file) {
    return static_cast<int>(file);
}

// Repeats a partial transfer until `count` bytes moved, the end of the file
// (reads) or an error. `step` moves up to n bytes at `done` and returns what
// the system call returned.
template <typename Step>
int64_t TransferAll(size_t count, bool stopsAtEnd, Step step) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = step(done, count - done);
        // A signal came before any byte moved, so the same step is tried again with `done`
        // unchanged.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moves nothing ends as a failure, since repeating it might never finish.
        // After an error the result is -1 even if earlier steps moved some bytes.
        if (n < 0 || (n == 0 && !stopsAtEnd)) {
            SetOsErrorFromErrno();
            return -1;
        }
        // The end of the file gives a short count: asking for 16 bytes of a 10-byte file moves 10,
        // then 0, and returns 10.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

bool IsValid(FileHandle file) {
    if (file >= 0)
        return true;
    SetOsError(kErrInvalidHandle);
    return false;
}

} // namespace

FileHandle FileOpen(const std::string& nativePath, uint32_t mode) {
    // The descriptor is closed on exec, so child programs do not inherit it.
    int flags = O_CLOEXEC;
    const bool reads = mode & kOpenRead;
    const bool writes = mode & (kOpenWrite | kOpenAppend);
    // Appending counts as writing; a mode with neither reading nor writing opens for reading.
    flags |= (reads && writes) ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    if (mode & kOpenCreate)
        flags |= O_CREAT;
    if (mode & kOpenTruncate)
        flags |= O_TRUNC;
    if (mode & kOpenAppend)
        flags |= O_APPEND;
    // O_EXCL has a defined meaning only together with O_CREAT, so exclusive mode implies creating.
    if (mode & kOpenExclusive)
        flags |= O_CREAT | O_EXCL;
    // The permissions matter only when the call creates the file, and the process's umask still
    // cuts them down.
    const mode_t perms = (mode & kOpenPrivate) ? 0600 : 0644;
    const int fd = open(nativePath.c_str(), flags, perms);
    if (fd < 0) {
        SetOsErrorFromErrno();
        return kNoFile;
    }
    struct stat st;
    // open() accepts a directory for reading, so it is turned away here, before a caller gets a
    // handle it cannot read from.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        SetOsError(kErrAccessDenied);
        return kNoFile;
    }
    return fd;
}

bool FileClose(FileHandle file) {
    if (!IsValid(file))
        return false;
    if (close(ToFd(file)) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

int64_t FileRead(FileHandle file, void* buffer, size_t count) {
    if (!IsValid(file))
        return -1;
    // The position is fetched for the hook only; where it cannot be had, as on a pipe, the hook
    // sees offset 0.
    const off_t position = lseek(ToFd(file), 0, SEEK_CUR);
    if (const uint32_t fault = CheckReadFault(file, uint64_t(position < 0 ? 0 : position), count)) {
        SetOsError(fault);
        return -1;
    }
    return TransferAll(count, true, [&](size_t done, size_t n) {
        return read(ToFd(file), static_cast<char*>(buffer) + done, n);
    });
}

int64_t FileReadAt(FileHandle file, uint64_t offset, void* buffer, size_t count) {
    if (!IsValid(file))
        return -1;
    if (const uint32_t fault = CheckReadFault(file, offset, count)) {
        SetOsError(fault);
        return -1;
    }
    return TransferAll(count, true, [&](size_t done, size_t n) {
        // pread leaves the file position alone, so positioned reads do not disturb a FileRead on
        // the same handle.
        return pread(ToFd(file), static_cast<char*>(buffer) + done, n, off_t(offset + done));
    });
}

int64_t FileWrite(FileHandle file, const void* data, size_t count) {
    if (!IsValid(file) || WriteFaulted(file, count))
        return -1;
    return TransferAll(count, false, [&](size_t done, size_t n) {
        return write(ToFd(file), static_cast<const char*>(data) + done, n);
    });
}

int64_t FileWriteAt(FileHandle file, uint64_t offset, const void* data, size_t count) {
    if (!IsValid(file) || WriteFaulted(file, count))
        return -1;
    return TransferAll(count, false, [&](size_t done, size_t n) {
        return pwrite(ToFd(file), static_cast<const char*>(data) + done, n, off_t(offset + done));
    });
}

int64_t FileSeek(FileHandle file, int64_t offset, SeekFrom from) {
    if (!IsValid(file))
        return -1;
    const int whence = from == SeekFrom::Begin ? SEEK_SET : (from == SeekFrom::Current ? SEEK_CUR : SEEK_END);
    const off_t result = lseek(ToFd(file), off_t(offset), whence);
    if (result < 0) {
        SetOsErrorFromErrno();
        return -1;
    }
    return int64_t(result);
}

int64_t FileSize(FileHandle file) {
    if (!IsValid(file))
        return -1;
    struct stat st;
    if (fstat(ToFd(file), &st) != 0) {
        SetOsErrorFromErrno();
        return -1;
    }
    return int64_t(st.st_size);
}

bool FileSync(FileHandle file) {
    if (!IsValid(file))
        return false;
    if (fsync(ToFd(file)) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

bool FileTruncate(FileHandle file, uint64_t size) {
    if (!IsValid(file))
        return false;
    // Growing a file this way fills the new part with zeros.
    if (ftruncate(ToFd(file), off_t(size)) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

bool ReadWholeFile(const std::string& nativePath, std::string& out) {
    const FileHandle file = FileOpen(nativePath, kOpenRead);
    if (file == kNoFile)
        return false;
    const int64_t size = FileSize(file);
    bool ok = size >= 0;
    if (ok) {
        out.assign(size_t(size), '\0');
        // An empty file succeeds with 0 == 0. A file that shrinks after its size was taken gives a
        // short read and so fails.
        ok = FileReadAt(file, 0, out.data(), out.size()) == size;
    }
    FileClose(file);
    return ok;
}

bool WriteWholeFile(const std::string& nativePath, const void* data, size_t count) {
    return ReplaceFileAtomically(nativePath, data, count, false, false);
}

bool ReplaceFileAtomically(const std::string& nativePath, const void* data, size_t count, bool sync,
                           bool ownerOnly) {
    // The temporary file lies in the target's folder, because rename cannot cross file systems.
    // The process id keeps two processes from sharing it.
    const std::string temporary = nativePath + ".tmp" + std::to_string(getpid());
    const uint32_t mode = kOpenWrite | kOpenCreate | kOpenTruncate | (ownerOnly ? kOpenPrivate : 0u);
    const FileHandle file = FileOpen(temporary, mode);
    if (file == kNoFile)
        return false;
    bool ok = FileWrite(file, data, count) == int64_t(count);
    // The sync must come before the rename, or a power loss could leave the new name on data that
    // never reached the disk.
    if (ok && sync)
        ok = FileSync(file);
    FileClose(file);
    if (ok && rename(temporary.c_str(), nativePath.c_str()) != 0) {
        SetOsErrorFromErrno();
        ok = false;
    }
    // unlink changes errno only, so the stored system error still tells of the earlier failure.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

void SetReadFaultHook(ReadFaultHook hook) {
    // Taking the lock waits for a hook call in progress, so the old hook no longer runs once this
    // returns.
    std::lock_guard<std::mutex> guard(gHookLock);
    gReadFault = std::move(hook);
}

void SetWriteFaultHook(WriteFaultHook hook) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gWriteFault = std::move(hook);
}

} // namespace host
