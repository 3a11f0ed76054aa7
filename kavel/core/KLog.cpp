// Buffered text logs in four buckets, each with its own lock: a log lives in
// bucket (handle & 3) and every call holds that bucket's lock throughout, so
// any thread may write.
#include "kavel/core/KLog.h"
#include "host/HostError.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kBucketCount = 4;
constexpr uint32_t kFileNameSize = 260;
constexpr int32_t kMaxIndent = 128;
constexpr uint32_t kBytesPerDumpLine = 8;
constexpr char kLineEnd[] = "\r\n";

struct LogRecord {
    HKLOG handle = 0;
    std::unique_ptr<LogRecord> next;
    char fileName[kFileNameSize] = {}; // emptied when the file cannot be created: the log is off
    host::FileHandle file = host::kNoFile;
    uint32_t fill = 0;      // bytes in the buffer
    uint32_t lineStart = 0; // end of the committed text
    int32_t indent = 0;
    uint32_t timeStamp = 1;
    char buffer[KLOG_BUFFER_SIZE];
};

struct Bucket {
    host::Lock lock;
    std::unique_ptr<LogRecord> head;
};

// Made on first use, so that logs work from any static initialiser.
std::array<Bucket, kBucketCount>& Buckets() {
    static std::array<Bucket, kBucketCount> buckets;
    return buckets;
}

// Made before the program runs as well: a crash flushes every log from a
// signal handler, where the first use (which allocates and registers the
// array's destructor) must not happen.
[[maybe_unused]] const std::array<Bucket, kBucketCount>& gBucketsBeforeMain = Buckets();

Bucket& BucketOf(HKLOG handle) {
    return Buckets()[handle & (kBucketCount - 1)];
}

std::atomic<uint32_t> gHandleCounter{0};

HKLOG NextHandle() {
    HKLOG handle = ++gHandleCounter;
    while (handle == 0)
        handle = ++gHandleCounter;
    return handle;
}

// Holds the bucket's lock for the whole call and finds the record.
class LockedLog {
  public:
    explicit LockedLog(HKLOG handle) : bucket_(BucketOf(handle)), guard_(bucket_.lock) {
        for (LogRecord* r = bucket_.head.get(); r; r = r->next.get())
            if (r->handle == handle && handle != 0) {
                record_ = r;
                break;
            }
    }
    LogRecord* operator->() const { return record_; }
    LogRecord& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }
    Bucket& bucket() const { return bucket_; }

  private:
    Bucket& bucket_;
    host::LockGuard guard_;
    LogRecord* record_ = nullptr;
};

// --- the shared time stamp ----------------------------------------------------

struct TimeStampCache {
    std::mutex lock;
    bool valid = false;
    uint32_t tick = 0;
    char text[48] = {};
};

TimeStampCache& Stamp() {
    static TimeStampCache cache;
    return cache;
}

struct StampText {
    char text[48];
    uint32_t length;
};

// "month/day hh:mm:ss.mmm  ", rebuilt only when the tick count has moved.
StampText TimeStampText() {
    TimeStampCache& cache = Stamp();
    std::lock_guard<std::mutex> guard(cache.lock);
    const uint32_t now = host::GetTickCount();
    if (!cache.valid || now != cache.tick) {
        const host::LocalTime t = host::GetLocalTime();
        std::snprintf(cache.text, sizeof(cache.text), "%u/%u %02u:%02u:%02u.%03u  ", t.month, t.day, t.hour,
                      t.minute, t.second, t.millisecond);
        cache.tick = now;
        cache.valid = true;
    }
    StampText stamp;
    stamp.length = KStrCopy(stamp.text, cache.text, sizeof(stamp.text));
    return stamp;
}

bool DebugCopyEnabled() {
    // Reading an option resets the last error; a log line must not.
    const uint32_t lastError = KErrGetLastError();
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    KGetOption(KOPTION_LOG_DEBUG_OUTPUT, &value, &size);
    KErrSetLastError(lastError);
    return value != 0;
}

// --- the file -------------------------------------------------------------------

// Creates the file empty and owner-only; a file of that name is replaced, so
// that an older file's wider permissions do not carry over.
host::FileHandle CreateLogFile(const char* name) {
    const std::string path = host::ResolveForWrite(name, true);
    if (host::IsFile(path))
        host::DeleteFileAt(path);
    return host::FileOpen(path,
                          host::kOpenWrite | host::kOpenCreate | host::kOpenTruncate | host::kOpenPrivate);
}

// Opens the file on demand; false when the write is to be dropped.
bool EnsureOpen(LogRecord& log) {
    if (log.file != host::kNoFile)
        return true;
    if (log.fileName[0] == '\0')
        return false;
    log.file = CreateLogFile(log.fileName);
    if (log.file != host::kNoFile)
        return true;
    log.fileName[0] = '\0';
    return false;
}

void WriteOut(LogRecord& log) {
    if (log.file != host::kNoFile && log.fill > 0)
        host::FileWrite(log.file, log.buffer, log.fill);
    log.fill = 0;
    log.lineStart = 0;
}

// --- building lines -------------------------------------------------------------

uint32_t Room(const LogRecord& log) {
    return KLOG_BUFFER_SIZE - log.fill;
}

void PutChars(LogRecord& log, char c, uint32_t count) {
    count = std::min(count, Room(log));
    std::fill_n(log.buffer + log.fill, count, c);
    log.fill += count;
}

void PutText(LogRecord& log, const char* text, size_t length) {
    const uint32_t count = uint32_t(std::min<size_t>(length, Room(log)));
    std::copy_n(text, count, log.buffer + log.fill);
    log.fill += count;
}

// The time stamp, or as many blanks for a hex-dump line, then the indent;
// nothing while time stamps are off.
void PutPrefix(LogRecord& log, bool blankStamp) {
    if (!log.timeStamp)
        return;
    const StampText stamp = TimeStampText();
    if (blankStamp)
        PutChars(log, ' ', stamp.length);
    else
        PutText(log, stamp.text, stamp.length);
    if (log.indent > 0)
        PutChars(log, ' ', uint32_t(std::min(log.indent, kMaxIndent)));
}

// Formats into the buffer, cut so that CR LF still fits.
void PutFormatted(LogRecord& log, const char* format, va_list args) {
    const uint32_t room = Room(log);
    if (room <= 2)
        return;
    const uint32_t capacity = room - 2;
    // vsnprintf writes at most capacity characters and a 0 where CR goes next.
    const int written = std::vsnprintf(log.buffer + log.fill, capacity + 1, format ? format : "", args);
    if (written > 0)
        log.fill += std::min(uint32_t(written), capacity);
}

void PutLineEnd(LogRecord& log) {
    if (Room(log) < 2)
        log.fill = KLOG_BUFFER_SIZE - 2;
    PutText(log, kLineEnd, 2);
}

void CopyToDebugger(const LogRecord& log) {
    if (log.fill <= log.lineStart || !DebugCopyEnabled())
        return;
    const std::string line(log.buffer + log.lineStart, log.fill - log.lineStart);
    host::DebugOutput(line.c_str());
}

// After a line: the debugger copy, the commit, and the write-out once the
// buffer is two-thirds full.
void Commit(LogRecord& log, bool debugCopy) {
    if (debugCopy)
        CopyToDebugger(log);
    log.lineStart = log.fill;
    if (log.fill > KLOG_WRITE_OUT_FILL)
        WriteOut(log);
}

void WriteLine(HKLOG handle, bool debugCopy, const char* format, va_list args) {
    LockedLog log(handle);
    if (!log || !EnsureOpen(*log))
        return;
    PutPrefix(*log, false);
    PutFormatted(*log, format, args);
    PutLineEnd(*log);
    Commit(*log, debugCopy);
}

// One hex-dump line of up to 8 bytes starting at offset.
std::string DumpLine(const uint8_t* bytes, uint32_t length, uint32_t offset) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04x: ", offset);
    std::string line = text;
    for (uint32_t i = 0; i < kBytesPerDumpLine; ++i) {
        if (offset + i < length) {
            std::snprintf(text, sizeof(text), "%02x ", bytes[offset + i]);
            line += text;
        } else {
            line += "   ";
        }
        if (i == 3 || i == 7)
            line += "  ";
    }
    for (uint32_t i = 0; i < kBytesPerDumpLine; ++i) {
        const uint8_t b = offset + i < length ? bytes[offset + i] : 0;
        line.push_back(b >= 32 && b <= 126 ? char(b) : b != 0 ? '.' : ' ');
        if (i == 3)
            line.push_back(' ');
    }
    return line + kLineEnd;
}

uint32_t PrefixLength(const LogRecord& log) {
    if (!log.timeStamp)
        return 0;
    return TimeStampText().length + uint32_t(std::clamp(log.indent, 0, kMaxIndent));
}

// The log module takes its place in the library's teardown order.
uint32_t DestroyStep() {
    KLogDestroy();
    return 1;
}

[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::Logs, {nullptr, nullptr, DestroyStep, nullptr});
    return true;
}();

} // namespace

uint32_t KLogCreate(const char* fileName, uint32_t flags, HKLOG* handle) {
    const bool withoutFile = (flags & KLOG_NO_FILE) != 0;
    if (!handle || (!withoutFile && (!fileName || !fileName[0]))) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    auto record = std::make_unique<LogRecord>();
    if (!withoutFile) {
        KStrCopy(record->fileName, fileName, kFileNameSize);
        if (flags & KLOG_CREATE_NOW) {
            record->file = CreateLogFile(record->fileName);
            if (record->file == host::kNoFile) {
                KErrSetLastError(host::GetOsError());
                return 0;
            }
        }
    }
    record->handle = NextHandle();
    *handle = record->handle;

    Bucket& bucket = BucketOf(record->handle);
    host::LockGuard guard(bucket.lock);
    std::unique_ptr<LogRecord>* end = &bucket.head;
    while (*end)
        end = &(*end)->next;
    *end = std::move(record);
    return 1;
}

uint32_t KLogClose(HKLOG handle) {
    LockedLog log(handle);
    if (!log)
        return 0;
    WriteOut(*log);
    if (log->file != host::kNoFile)
        host::FileClose(log->file);
    std::unique_ptr<LogRecord>* link = &log.bucket().head;
    while (link->get() != &*log)
        link = &(*link)->next;
    *link = std::move((*link)->next);
    return 1;
}

uint32_t KLogFlush(HKLOG handle) {
    LockedLog log(handle);
    if (!log)
        return 0;
    WriteOut(*log);
    if (log->file != host::kNoFile)
        host::FileSync(log->file);
    return 1;
}

void KLogFlushAll() {
    for (Bucket& bucket : Buckets()) {
        host::LockGuard guard(bucket.lock);
        for (LogRecord* r = bucket.head.get(); r; r = r->next.get()) {
            WriteOut(*r);
            if (r->file != host::kNoFile)
                host::FileSync(r->file);
        }
    }
}

void KLogFlushAllForCrash() {
    for (Bucket& bucket : Buckets()) {
        if (!bucket.lock.TryEnter())
            continue; // held by a thread that may never run again: skip it
        for (LogRecord* r = bucket.head.get(); r; r = r->next.get()) {
            WriteOut(*r);
            if (r->file != host::kNoFile)
                host::FileSync(r->file);
        }
        bucket.lock.Leave();
    }
}

void KLogSetTimeStamp(HKLOG handle, uint32_t enabled) {
    if (LockedLog log(handle); log)
        log->timeStamp = enabled ? 1 : 0;
}

int32_t KLogSetIndent(HKLOG handle, int32_t indent) {
    LockedLog log(handle);
    if (!log)
        return 0;
    const int32_t old = log->indent;
    log->indent = indent;
    return old;
}

int32_t KLogAdjustIndent(HKLOG handle, int32_t delta) {
    LockedLog log(handle);
    if (!log)
        return 0;
    const int32_t old = log->indent;
    log->indent = int32_t(uint32_t(old) + uint32_t(delta));
    return old;
}

void KLogWriteDebug(HKLOG handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(handle, true, format, args);
    va_end(args);
}

void KLogVWriteDebug(HKLOG handle, const char* format, va_list args) {
    WriteLine(handle, true, format, args);
}

// Appends and commits like the other writers, so that consecutive lines all
// reach the file.
void KLogWrite(HKLOG handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(handle, false, format, args);
    va_end(args);
}

void KLogDump(HKLOG handle, const void* data, uint32_t length) {
    LockedLog log(handle);
    if (!log || !data || !EnsureOpen(*log))
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t offset = 0; offset < length; offset += kBytesPerDumpLine) {
        const std::string line = DumpLine(bytes, length, offset);
        // A long dump goes to the file in pieces rather than past the buffer.
        if (PrefixLength(*log) + line.size() > Room(*log)) {
            CopyToDebugger(*log);
            WriteOut(*log);
        }
        PutPrefix(*log, true);
        PutText(*log, line.data(), line.size());
    }
    Commit(*log, true);
}

void KLogDestroy() {
    for (Bucket& bucket : Buckets()) {
        host::LockGuard guard(bucket.lock);
        while (std::unique_ptr<LogRecord> record = std::move(bucket.head)) {
            bucket.head = std::move(record->next);
            WriteOut(*record);
            if (record->file != host::kNoFile)
                host::FileClose(record->file);
            KErrReportHandleLeak("HKLOG", record->fileName[0] ? record->fileName : nullptr);
        }
    }
}
