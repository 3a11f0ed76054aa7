// The game's own error log: one text file per user and program version in the
// folder "Errors\\", to which every fatal error appends a header and its
// message before the user sees it, and which receives the crash report of a
// fault. Text is buffered (4 KiB) under ErrorLogLock and written on flush.
#pragma once
#include "host/HostFile.h"
#include "host/HostSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The program's fixed version words, as a version resource would give them:
// the most significant u32 holds major (high word) and minor (low word), the
// least significant u32 build (high) and revision (low).
struct VersionBlock {
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
};
VersionBlock GetVersionBlock();

// Appends formatted text (at most 511 bytes; longer text is cut) to the buffer,
// flushing first when the buffer would overflow.
void ErrorLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the pending text, opening the log on the first write of a run; with
// `close` the file is closed afterwards.
void ErrorLogFlush(bool close);
// Appends the header that precedes every fatal message.
void ErrorLogHeader();
// Opens the log for appending (emptying a log grown past 64 KiB); -1 on failure.
host::FileHandle ErrorLogOpen();
// The log folder ("Errors/" in the user folder), with its folders created.
std::string ErrorLogDirectory();
// Creates every missing folder of a native path; true when each exists as a folder.
bool MakeDirectoryPath(const char* path);
// Native path of the log file once the first open has chosen it; empty before.
std::string ErrorLogFileName();

// Crash reports. The filter is installed at start-up and writes the report of
// a fault (exception name, faulting address, registers, stack trace, loaded
// modules) into the log. It never copies raw memory into the log.
void InstallCrashFilter();
// The report itself, written by the filter and callable on its own.
void WriteCrashReport(const host::CrashInfo& info);

// Windows exception codes by name without the EXCEPTION_ prefix; "*unknown*"
// for others. Returns `buffer`.
char* ExceptionCodeName(uint32_t code, uint32_t size, char* buffer);
// The exception code that stands for a fault signal on this system.
uint32_t SignalExceptionCode(int signal);
// The module file holding `address`, the 1-based number of the module's mapped
// segment holding it and the offset within that segment; "*unknown*", 0, 0 when
// no module holds it.
void AddressToModule(uintptr_t address, uint32_t nameSize, char* name, uint32_t* section, uintptr_t* offset);
// Logs a call stack by walking frame pointers from (code address, frame).
void LogCallStack(uintptr_t codeAddress, uintptr_t frame);
// Logs `length` bytes at `address` as hex and characters, 16 to a line.
void LogHexDump(uintptr_t address, uint32_t length);

// Tests: forget the chosen file name and the buffered text, close the file.
void ErrorLogResetForTesting();
