// Fatal errors and the dialogs of the resource library. Every unrecoverable
// error of the game ends here: the message goes to the error log first, then
// the display and sound let go of the screen, the user is told, the exit list
// runs with its fatal flag and the process ends with exit code 1.
#pragma once
#include <cstdint>
#include <cstdio>

// Ends the process after a fatal error (exit code 1): on the main thread the
// exit list runs with the fatal flag and the log is closed first.
[[noreturn]] void ExitApplication();
// A printf-style message, logged and shown in a box captioned "ERROR".
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fatal error shown in dialog `dialogId` of the resource library with the
// text "error text\nsource line N\nmessage".
[[noreturn]] void ErrorDialog(const char* sourceName, const char* message, uint32_t code, uint32_t dialogId,
                              int32_t line);
// The fatal file-error dialog 106 with "file name\nerror text".
[[noreturn]] void FileErrorDialog(uint32_t code, const char* fileName);

// Runs a dialog of the resource library with `parameter` as its detail text:
// 1 for OK, 0 for Cancel. A dialog that cannot be shown is a fatal error.
int32_t GdsDialogBoxParam(uint32_t dialogId, const char* parameter);
bool AskDialog108();
bool AskDialog109();
bool AskDialog111();
// Dialog 112 with the detail "N M".
bool AskMemoryDialog(int32_t megabytes);

// A message box by kind (1 exclamation, 2 OK/Cancel question, 4 Retry/Cancel
// question, 8 information, other kinds stop); false only for Cancel.
bool ShowMessageBox(uint32_t kind, const char* text, const char* caption);

// The text of an error code: DirectSound and DirectDraw codes by name, the
// library's and the system's texts, else "unknown error 0x%08x".
char* ErrorCodeText(uint32_t code, char* buffer, uint32_t size);
char* DsErrorName(uint32_t code, char* buffer, uint32_t size);
char* DdErrorName(uint32_t code, char* buffer, uint32_t size);
// vsnprintf bounded to `size`, the last byte always 0; returns the length.
int32_t StrPrintf(char* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Opens a game file: mode 1 reads ("rb"), 14 and 22 write ("wb"), 23 writes
// and reads ("wb+"), with a 32 KiB buffer. Any other mode is a fatal error.
FILE* pfopen(uint32_t mode, const char* fileName);

// What the fatal path asks of the modules that hold the screen, the sound and
// the network before it shows its message: each registered function runs once,
// newest first, on the main thread only.
using FatalShutdownFn = void (*)();
constexpr uint32_t kFatalShutdownSlots = 8;
bool RegisterFatalShutdown(FatalShutdownFn shutdown);
// True once a fatal error has started on any thread.
bool FatalErrorRaised();
// The message of the last fatal error.
const char* FatalText();

// Tests: forget the fatal shutdown functions and the fatal state.
void ResetFatalStateForTesting();
