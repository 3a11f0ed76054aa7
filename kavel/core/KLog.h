// Text logs: a log is bound to a file name and named by a numeric handle
// ("HKLOG"). Lines, optionally with a time stamp and an indent in front, collect
// in a 64 KiB buffer per log and reach the file when it is two-thirds full, on
// a flush, when the log closes, or when every log is flushed at once (error
// reports and crashes do that). A handle that names no log makes every call do
// nothing.
#pragma once
#include <cstdarg>
#include <cstdint>

using HKLOG = uint32_t;

// KLogCreate flags.
enum : uint32_t {
    KLOG_CREATE_NOW = 0x01, // create the file at once, not at the first write
    KLOG_NO_FILE = 0x02,    // a log without a file: every write is dropped
};

// Size of a log's buffer; a line longer than the room left in it is cut.
constexpr uint32_t KLOG_BUFFER_SIZE = 65536;
// The buffer is written to the file when a line leaves it fuller than this.
constexpr uint32_t KLOG_WRITE_OUT_FILL = 0xBFFF;

// Log files are named like the game's files ("Logs\\net.log" lies in the user
// folder) and are created empty, readable by their owner only. Returns 1 and
// the new handle; a null handle pointer, or an empty name without
// KLOG_NO_FILE, is error 87; with KLOG_CREATE_NOW a file that cannot be
// created fails with the system's error.
uint32_t KLogCreate(const char* fileName, uint32_t flags, HKLOG* handle);
// Writes the buffer, closes the file and forgets the log.
uint32_t KLogClose(HKLOG handle);
// Writes the buffer to the file (when it is open), syncs the file and empties
// the buffer.
uint32_t KLogFlush(HKLOG handle);
void KLogFlushAll();
// The same from a crash handler: logs whose lock another thread holds are
// skipped; nothing is allocated.
void KLogFlushAllForCrash();

// Time stamp and indentation on (nonzero, the initial state) or off.
void KLogSetTimeStamp(HKLOG handle, uint32_t enabled);
// Set or add to the indent (spaces after the time stamp, at most 128 used);
// both return the old indent, 0 for a handle that names no log.
int32_t KLogSetIndent(HKLOG handle, int32_t indent);
int32_t KLogAdjustIndent(HKLOG handle, int32_t delta);

// One line, CR LF appended; with the library's log debug output option on,
// the line is copied to the debugger output as well.
void KLogWriteDebug(HKLOG handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void KLogVWriteDebug(HKLOG handle, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// One line, without the debugger copy.
void KLogWrite(HKLOG handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A hex dump of the caller's bytes, 8 to a line: offset, hex, characters.
void KLogDump(HKLOG handle, const void* data, uint32_t length);

// Library teardown: every log is flushed, closed, forgotten and reported as a
// handle never released.
void KLogDestroy();
