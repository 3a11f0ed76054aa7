// The process and the machine: local time, user and computer names, process
// exit, virtual memory, debugger output, the message box and the crash handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct LocalTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, millisecond;
};
LocalTime GetLocalTime();
// Test hook: when set, GetLocalTime returns what the function returns.
void SetLocalTimeSource(std::function<LocalTime()> source);
// The time zone's bias now: the minutes to add to local time to get UTC
// (positive west of Greenwich, daylight saving included).
int32_t TimeZoneBiasMinutes();

std::string UserName();     // empty when unknown
std::string ComputerName(); // empty when unknown

// Ends the process at once with the exit code (no static destructors run).
[[noreturn]] void ExitProcess(uint32_t code);

// Virtual memory: reserve address space, commit and decommit pages within it,
// make pages inaccessible, and release the reservation.
size_t PageSize();
void* VirtualReserve(size_t size);
bool VirtualCommit(void* address, size_t size);
bool VirtualDecommit(void* address, size_t size);
bool VirtualProtectNoAccess(void* address, size_t size);
bool VirtualRelease(void* address, size_t size);

// Whether the address lies in a read-only segment of the program's own image
// (string literals, constant tables), whose bytes never change while it runs.
bool IsInReadOnlyImage(const void* address);

// Debugger output goes to standard error when enabled (KORVANTIS_DEBUG_OUTPUT
// set, or SetDebugOutputEnabled); otherwise it is dropped.
void DebugOutput(const char* text);
void SetDebugOutputEnabled(bool enabled);
bool IsDebuggerPresent();
void BreakIntoDebugger();

// Message boxes. The answers use the usual numbering: OK 1, Cancel 2, Yes 6, No 7.
enum MessageBoxStyle : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbButtonMask = 0xF,
    kMbIconStop = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,
    kMbIconInformation = 0x40,
    kMbDefaultButton2 = 0x100,
    kMbDefaultButton3 = 0x200,
    kMbTaskModal = 0x2000,
    kMbTopmost = 0x40000,
    kMbSetForeground = 0x10000,
};
enum MessageBoxAnswer : int32_t { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The answer a box gives without a user: its default button.
int32_t DefaultAnswer(uint32_t style);

// Shows a message box. The text always goes to standard error; whenever a
// display can be reached the box shows there too (over the game's window
// while it is open, on the desktop without a parent otherwise) and the
// pressed button is the answer, else the default button is. A handler
// installed with SetMessageBoxHandler answers in its place (tests press
// buttons so).
int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style);
using MessageBoxHandler =
    std::function<int32_t(const std::string& text, const std::string& caption, uint32_t style)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
// True while a message box (or the handler standing in for one) waits for
// its answer on some thread.
bool MessageBoxIsUp();
// A stop request (Ctrl+C, SIGTERM) must end the program even while a box
// waits for a user, whose own loop would hold the request back: a box on
// the display waits on a thread of its own, and StopMessageBoxes makes each
// waiting caller run the stop handler at once, on its own thread, in place
// of returning. Without a handler the box returns its default answer.
using MessageBoxStopHandler = void (*)();
void SetMessageBoxStopHandler(MessageBoxStopHandler handler);
void StopMessageBoxes();
// The text with every tab replaced by the spaces up to the next tab stop
// (every `stop` columns, counted in characters of UTF-8 from each line's
// start).
std::string ExpandTabs(std::string_view text, size_t stop = 8);

// Crash handling over POSIX signals. The handler gets a description of the
// fault and runs once, inside the signal handler and on an alternate signal
// stack (so that a stack overflow is reported too): it may do only
// async-signal-safe work, such as the Crash* functions below. The alternate
// stack serves the thread that installs the handler and every host::Thread.
constexpr uint32_t kCrashRegisterLimit = 18;
struct CrashRegister {
    const char* name; // "RIP" and so on
    uint64_t value;
};
struct CrashInfo {
    int signal;
    const char* name; // "SIGSEGV" and so on
    uintptr_t faultAddress;
    uintptr_t instructionAddress;
    CrashRegister registers[kCrashRegisterLimit];
    uint32_t registerCount;
    // A signal another process (or the program itself, with kill or raise)
    // sent: it has no fault address; the sender's process and user ids are
    // known instead.
    bool sent;
    int64_t senderProcess;
    uint32_t senderUser;
    bool senderIsSelf;
};
using CrashHandler = void (*)(const CrashInfo& info);
// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
void InstallCrashHandler(CrashHandler handler);
// The handler installed now (null when none), so that a new handler can keep
// and call the one it replaces.
CrashHandler CurrentCrashHandler();
// Restores the default action of the crash signals.
void RemoveCrashHandler();
// Gives the calling thread an alternate signal stack of its own (once); false
// when the system refuses one.
bool PrepareCrashStackForThisThread();
// Takes back an alternate stack the call above allocated, before the thread ends.
void ReleaseCrashStackForThisThread();

// Async-signal-safe helpers for a crash handler: no allocation, no locks,
// no stdio. CrashOpenForAppend returns a descriptor or -1 (owner-only
// permissions); CrashWrite writes all it can; CrashMakeFolder is true when
// the folder exists afterwards.
int CrashOpenForAppend(const char* nativePath);
// Replaces any file of the name by a new, empty one (never following a link
// left in its place); a descriptor or -1.
int CrashCreateFile(const char* nativePath);
void CrashWrite(int descriptor, const char* data, size_t count);
void CrashClose(int descriptor);
bool CrashMakeFolder(const char* nativePath);
// The return addresses of the calling thread's stack, innermost first; the count.
uint32_t CrashStackTrace(uintptr_t* addresses, uint32_t limit);
// Local time read without locks, with the time-zone offset found at install
// (under a test's time source: what the source gave when it was set).
LocalTime CrashLocalTime();
// Report text for a crash handler through a small fixed buffer, written to a
// descriptor when it fills and when the writer ends.
class CrashTextWriter {
  public:
    explicit CrashTextWriter(int descriptor) : descriptor_(descriptor) {}
    ~CrashTextWriter() { Flush(); }
    CrashTextWriter(const CrashTextWriter&) = delete;
    CrashTextWriter& operator=(const CrashTextWriter&) = delete;

    void Char(char c) {
        if (used_ == sizeof(buffer_))
            Flush();
        buffer_[used_++] = c;
    }
    void Text(const char* text) {
        while (*text)
            Char(*text++);
    }
    // Bytes written as they are, after the text so far.
    void Bytes(const char* data, size_t count) {
        Flush();
        CrashWrite(descriptor_, data, count);
    }
    // `digits` upper-case hex digits.
    void Hex(uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            Char("0123456789ABCDEF"[(value >> (4 * i)) & 0xF]);
    }
    // Decimal, padded on the left to `width` with `pad`.
    void Decimal(uint64_t value, int width, char pad = '0') {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = count; i < width; ++i)
            Char(pad);
        while (count > 0)
            Char(digits[--count]);
    }
    // Text padded with spaces to `width`: on the left (right-aligned) or the right.
    void Padded(const char* text, size_t width, bool alignRight = true) {
        size_t length = 0;
        while (text[length])
            ++length;
        if (alignRight)
            for (size_t i = length; i < width; ++i)
                Char(' ');
        Text(text);
        if (!alignRight)
            for (size_t i = length; i < width; ++i)
                Char(' ');
    }
    // Who sent a signal: "process N, user U", and " (this program)" when it
    // sent the signal to itself.
    void Sender(const CrashInfo& info) {
        Text("process ");
        Decimal(uint64_t(info.senderProcess), 1);
        Text(", user ");
        Decimal(info.senderUser, 1);
        if (info.senderIsSelf)
            Text(" (this program)");
    }
    void Flush() {
        CrashWrite(descriptor_, buffer_, used_);
        used_ = 0;
    }

  private:
    int descriptor_;
    char buffer_[1024];
    size_t used_ = 0;
};

// One file mapping of the process; `segment` counts a file's mappings from 1.
struct CrashMapping {
    uintptr_t start;
    uintptr_t end;
    uint32_t segment;
    char path[256];
};
// Calls `visit` for every file mapping of the process, in address order,
// until it returns false.
void CrashVisitMappings(bool (*visit)(const CrashMapping& mapping, void* context), void* context);

// One frame of a stack trace: address, module file, symbol and offset.
struct StackFrame {
    uintptr_t address;
    std::string module;
    std::string symbol; // empty when unknown
    uintptr_t offset;
};
std::vector<StackFrame> CaptureStackTrace(uint32_t skip, uint32_t maxFrames);

// A loaded module of the process: path and address range.
struct LoadedModule {
    std::string path;
    uintptr_t base;
    uintptr_t end;
};
std::vector<LoadedModule> ListLoadedModules();

// Child processes for tests of crash and exit paths: the body runs in a
// forked copy of the process and ends it with the body's result.
int32_t RunInChildProcess(const std::function<int32_t()>& body); // exit code, or -1 when it died
int64_t StartChildProcess(const std::function<void()>& body);    // its process id, or -1
void KillChildProcess(int64_t processId);                        // ends it at once and reaps it

} // namespace host
