// Last error and error reports of the library.
//
// The library's functions return 0 on failure and leave one process-wide
// last-error value (also stored as the host's per-thread system error). Codes
// are the system's (Win32 numbering) or the library's own, 0x85100000 + n.
#pragma once
#include "host/HostError.h"

#include <cstdarg>
#include <cstdint>

// The error codes the library sets: the system codes it uses (one numbering
// with the host layer's), then its own (facility 0x510).
enum : uint32_t {
    KERR_INVALID_HANDLE = host::kErrInvalidHandle,
    KERR_NOT_ENOUGH_MEMORY = host::kErrNotEnoughMemory,
    KERR_HANDLE_EOF = host::kErrHandleEof,
    KERR_INVALID_PARAMETER = host::kErrInvalidParameter,
    KERR_MORE_DATA = host::kErrMoreData,
    KERR_CANNOT_OPEN = host::kErrCannotOpen,
    KERR_FACILITY = 0x510,
    KERR_BASE = 0x85100000,
    KERR_INVALID_DATA = 13, // a table or record whose contents are out of range
    KERR_BLOCK_ALREADY_FREE = 0x8510007A,
    KERR_GUARD_DAMAGED = 0x8510007B,
    KERR_NOT_A_BLOCK = 0x8510007C,
    KERR_NOT_INITIALISED = 0x8510007D,
    KERR_BLOCK_NEVER_RELEASED = 0x8510007E,
    KERR_HANDLE_NEVER_RELEASED = 0x8510007F,
    KERR_NULL_BLOCK = 0x85100081,
    KERR_FATAL_FORMAT = 0x85100084,
    // Networking.
    KERR_NET_NO_THREAD = 164,
    KERR_NET_PROVIDER_FAILED = 31,
    KERR_NET_NO_PROVIDER = 1204,
    KERR_NET_HANDLER_NOT_REGISTERED = 0x85100073,
    KERR_NET_LEFT_GAME = 0x85100069,
    KERR_NET_NO_SUCH_PLAYER = 0x8510006A,
    KERR_NET_NOTHING_WAITING = 0x8510006B,
    KERR_NET_NOT_IN_GAME = 0x85100070,
    KERR_FILE_NOT_ARCHIVED = 0x8510006F, // an audio stream asked of a loose file
    KERR_NO_SOUND_DEVICE = 0x85100071,
    KERR_NO_AUDIO_STREAM = 0x85100072,
};

// Location kinds carried in the line argument of a report.
enum : int32_t {
    KERR_LINE_FUNCTION = -1,
    KERR_LINE_OBJECT = -2,
    KERR_LINE_HANDLE = -3,
    KERR_LINE_FILE = -4,
    KERR_LINE_EXCEPTION = -5,
};

namespace host {
struct CrashInfo;
}

// Texts of a module's error codes. A module registers its facility with a
// pointer to its table standing in for the module handle (KErrRegisterFacility).
struct KErrMessage {
    uint32_t code;
    const char* text;
};
struct KErrMessageTable {
    const KErrMessage* messages;
    uint32_t count;
};

// A report handler returns 0 to take the error over (the box is skipped).
using KErrHandler = uint32_t (*)(uint32_t code, const char* errorText, const char* name, int32_t line,
                                 const char* extra);

// The process-wide last error (also the host's per-thread system error).
void KErrSetLastError(uint32_t code);
uint32_t KErrGetLastError();
// Registers a module's table of texts for its facility's codes; always 1.
uint32_t KErrRegisterFacility(uint32_t facility, void* module);
// The text of a code into the buffer (always ended); 0 when no text is known.
uint32_t KErrGetErrorText(uint32_t code, char* buffer, uint32_t size);
// Reports an error (handlers first, then the report box); a box answered
// with "terminate" ends the process with `exitCode`. Returns 1 when the
// program may go on, 0 when reports are suppressed or a handler took it.
uint32_t KErrDisplayError(uint32_t code, const char* name, int32_t line, const char* extra,
                          uint32_t recoverable, uint32_t exitCode);
// As KErrDisplayError, with the extra text formatted.
uint32_t KErrDisplayErrorFormat(uint32_t code, const char* name, int32_t line, uint32_t recoverable,
                                uint32_t exitCode, const char* format, ...);
// Reports a formatted fatal error and ends the process.
[[noreturn]] void KErrFatalFormat(const char* format, ...);
// The source name and line the next report of this thread names.
void KErrSetCallerContext(const char* name, int32_t line);
// Nonzero suppresses every report box from now on; 0 allows them again.
void KErrSuppressReports(uint32_t flag);
// Whether reports are suppressed (1) or a report is on screen (2); 0 otherwise.
uint32_t KErrGetReportState();
// The program's name in report boxes and report files.
void KErrSetAppName(const char* name);
// Adds or removes a report handler (called newest first); 0 for a null or unknown handler.
uint32_t KErrAddHandler(KErrHandler handler);
uint32_t KErrRemoveHandler(KErrHandler handler);
// Reports a handle (of a type, with an object name when known) never released.
void KErrReportHandleLeak(const char* typeName, const char* objectName);
void KErrReportHandleLeakUntyped(const char* typeName);
// Readies the stack walker of crash reports; our own is always there: 1.
uint32_t KErrLoadDebugHelp(uint32_t showMessage);
// Writes a report file (header, the text, and for a crash a stack trace)
// into "Errors" of the user folder; 0 when it cannot be written.
uint32_t KErrWriteReportFile(uint32_t isCrash, const char* text);
// Forgets the handlers and facility tables; always 1.
uint32_t KErrDestroy();

// The library's top-level crash filter: stops further reports, flushes every
// log, writes a crash report with a stack trace, then calls the handler that
// was installed before the library's. Returns 0 (the crash goes on).
int32_t KErrCrashFilter(const host::CrashInfo& info);
// Installs KErrCrashFilter as the process's crash handler, keeping the one it
// replaces; the restore puts that one back.
void KErrInstallCrashFilter();
void KErrRestoreCrashFilter();
