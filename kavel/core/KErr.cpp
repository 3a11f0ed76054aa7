// Last error, error texts and error reports: the report box that names the
// program, the place and the text of an error and asks how to go on, the
// report files in "Errors\\", report handlers, handle-leak reports and the
// library's crash filter with a stack trace of our own.
#include "kavel/core/KErr.h"
#include "host/HostError.h"
#include "host/HostErrorText.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KImmortal.h"
#include "kavel/core/KList.h"
#include "kavel/core/KLog.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"

#include <array>
#include <atomic>
#include <iterator>
#include <new>
#include <string>
#include <vector>

// A report handler in the error module's list. It lives outside any namespace
// because its type name tags its blocks and names them in leak reports.
struct HANDLER {
    TKLink link;
    KErrHandler function = nullptr;
};

namespace {

// The texts of reports; index 1 shows the error's text at the top of a report.
enum Message : uint32_t {
    kMsgErrorNumber,
    kMsgErrorText,
    kMsgProgram,
    kMsgFileLine,
    kMsgFunction,
    kMsgObject,
    kMsgHandle,
    kMsgExpression,
    kMsgExtra,
    kMsgTerminate,
    kMsgKeepRunning,
    kMsgFile,
    kMsgBreakOrTerminate,
    kMsgBreakTerminateOrRun,
    kMsgException,
    kMsgAccessViolation,
    kMsgRead,
    kMsgWritten,
    kMessageCount
};

constexpr std::array<const char*, kMessageCount> kMessages = {
    "ERROR #%u (0x%08x)",
    "%s\n\n",
    "Program:\t%s\n",
    "File:\t%s\nLine:\t%d\n",
    "Function:\t%s\n",
    "Object:\t%s\n",
    "Handle:\t%s\n",
    "Expr:\t%s\n\n",
    "\n%s\n\n",
    "Press OK to terminate the application.",
    "Do you wish to keep running anyway?\n\tOK:\tKeep running\n\tCancel:\tTerminate application",
    "File:\t%s\n",
    "Do you wish to break to the debugger?\n\tYes:\tBreak to debugger\n\tNo:\tTerminate application",
    "Do you wish to break to the debugger?\n\tYes:\tBreak to debugger\n\tNo:\tTerminate "
    "application\n\tCancel:\tKeep running",
    "Exception:\t%s\n",
    "The instruction at \"0x%08X\" referenced memory at \"0x%08X\".\nThe memory could not be \"%s\".",
    "read",
    "written",
};

constexpr uint32_t kAssertionFailed = KERR_BASE;
constexpr uint32_t kReportSize = 2048;
constexpr uint32_t kErrorTextSize = 256;
constexpr uint32_t kFormatSize = 2048; // formatted texts hold at most 2047 characters
constexpr uint32_t kHeaderLineSize = 2046;
constexpr uint32_t kAppNameSize = 128;

// The question of a report box, by whether a debugger is attached and whether
// the error is recoverable. 0 in breakOn or goOnOn means no such button.
struct Question {
    Message text;
    uint32_t style;
    int32_t breakOn;
    int32_t goOnOn;
    int32_t defaultResult;
};
constexpr uint32_t kBoxFlags =
    host::kMbDefaultButton2 | host::kMbTaskModal | host::kMbSetForeground | host::kMbTopmost;
constexpr Question kQuestions[2][2] = {
    // no debugger: not recoverable, recoverable
    {{kMsgTerminate, host::kMbOk | host::kMbIconStop | kBoxFlags, 0, 0, host::kIdOk},
     {kMsgKeepRunning, host::kMbOkCancel | host::kMbIconExclamation | kBoxFlags, 0, host::kIdOk,
      host::kIdOk}},
    // debugger: not recoverable, recoverable
    {{kMsgBreakOrTerminate, host::kMbYesNo | host::kMbIconStop | kBoxFlags, host::kIdYes, 0, host::kIdNo},
     {kMsgBreakTerminateOrRun, host::kMbYesNoCancel | host::kMbIconExclamation | kBoxFlags, host::kIdYes,
      host::kIdCancel, host::kIdCancel}},
};

// The texts of the library's own codes. A report names the file or place
// beside the text (its "File:" line, or the file error dialog's detail), so
// each says what went wrong. A code missing here shows message 0.
constexpr KErrMessage kLibraryMessages[] = {
    {KERR_BASE, "An internal check of the program failed."},
    {0x85100065, "The command line holds an argument the program does not know."},
    {KERR_NET_LEFT_GAME, "The player has left the network game."},
    {KERR_NET_NO_SUCH_PLAYER, "There is no such player in the network game."},
    {KERR_NET_NOTHING_WAITING, "The network turn is not complete yet."},
    {0x8510006C, "The archive is damaged or is not one of this game's: its header is missing or not valid."},
    {0x8510006D, "The command line lacks an argument the program needs."},
    {KERR_FILE_NOT_ARCHIVED, "The file is not inside an archive, so its sound cannot be streamed."},
    {KERR_NET_NOT_IN_GAME, "The program is not in a network game."},
    {KERR_NO_SOUND_DEVICE, "No sound device is open for the sound stream."},
    {KERR_NO_AUDIO_STREAM, "The sound stream is not open or has ended."},
    {KERR_BLOCK_ALREADY_FREE, "A memory block was released a second time."},
    {KERR_GUARD_DAMAGED, "The guard word of a memory block was overwritten: memory has been damaged."},
    {KERR_NOT_A_BLOCK, "The pointer given is not a memory block of the library."},
    {KERR_NOT_INITIALISED, "Memory was asked for before the library was started."},
    {KERR_BLOCK_NEVER_RELEASED, "A memory block was never released."},
    {KERR_HANDLE_NEVER_RELEASED, "A handle was never released."},
    {KERR_NULL_BLOCK, "A null pointer was given for a memory block."},
    {0x85100083, "A part of a file in the archive is damaged and could not be decompressed."},
    {KERR_FATAL_FORMAT, "The program met an error it cannot go on from."},
};
constexpr KErrMessageTable kLibraryTable = {kLibraryMessages, uint32_t(std::size(kLibraryMessages))};
constexpr uint32_t kLibraryFacilities[] = {KERR_FACILITY, 0x876, 0x878};

struct Facility {
    uint32_t facility;
    const KErrMessageTable* table;
};

struct State {
    host::Lock lock;                  // guards everything below
    std::vector<Facility> facilities; // newest first
    bool defaultsAdded = false;
    TKExplicitList<HANDLER> handlers;
    const char* contextName = nullptr;
    int32_t contextLine = 0;
    uint32_t contextThread = 0;
    bool contextSet = false;
    char appName[kAppNameSize] = {};
};

State& Module() {
    static KImmortal<State> state;
    return state.Get();
}

std::atomic<uint32_t> gLastError{0};
std::atomic<uint32_t> gSuppress{0};
std::atomic<uint32_t> gInReport{0};
std::atomic<int32_t> gHandleLeakSwitch{-1}; // -1: not read yet
std::atomic<bool> gHeaderBusy{false};
std::atomic<host::CrashHandler> gPreviousCrashHandler{nullptr};
std::atomic<bool> gCrashFilterInstalled{false};

// What a crash report needs that a signal handler cannot find, found when the
// crash filter is installed.
struct CrashPlan {
    bool ready;
    char folder[4096]; // the report folder, ending in '/'
    char program[4096];
    char appName[kAppNameSize];
    char user[257];
    char computer[16];
};
CrashPlan gCrashPlan = {};

void FlushLogs() {
    KLogFlushAll();
}

const char* FindText(const KErrMessageTable* table, uint32_t code) {
    if (!table)
        return nullptr;
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->messages[i].code == code)
            return table->messages[i].text;
    return nullptr;
}

// Appends one formatted message of the table to a report buffer.
void AppendMessage(char* report, uint32_t size, uint32_t message, ...) {
    char line[kReportSize];
    va_list args;
    va_start(args, message);
    KStrVPrintf(line, sizeof(line), kMessages[message], args);
    va_end(args);
    KStrAppend(report, line, size);
}

Message LocationMessage(int32_t line) {
    switch (line) {
        case KERR_LINE_FUNCTION:
            return kMsgFunction;
        case KERR_LINE_OBJECT:
            return kMsgObject;
        case KERR_LINE_HANDLE:
            return kMsgHandle;
        case KERR_LINE_FILE:
            return kMsgFile;
        case KERR_LINE_EXCEPTION:
            return kMsgException;
        default:
            return kMsgFileLine;
    }
}

// Reads "<length><identifier>" of a decorated name at text[pos]; false when
// there is none.
bool ReadSourceName(const std::string& text, size_t& pos, std::string& out) {
    size_t length = 0;
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && length < 4096)
        length = length * 10 + size_t(text[pos++] - '0');
    if (pos == start || length == 0 || pos + length > text.size())
        return false;
    out = text.substr(pos, length);
    if (out == "_GLOBAL__N_1")
        out = "(anonymous namespace)";
    pos += length;
    return true;
}

// The plain name of a structure type's decorated name as the run-time type
// information gives it ("7HANDLER", "N4kavel5EntryE", ".?AUHANDLER@@"), with
// trailing underscores removed; empty when the text is no such name.
std::string PlainTypeName(const std::string& decorated) {
    std::string plain;
    if (decorated.rfind(".?AU", 0) == 0 || decorated.rfind(".?AV", 0) == 0) {
        const size_t end = decorated.find("@@");
        if (end == std::string::npos || end != decorated.size() - 2 || end <= 4)
            return {};
        // Scopes follow the name, innermost first: "Inner@Outer@@".
        std::string rest = decorated.substr(4, end - 4);
        while (!rest.empty()) {
            const size_t at = rest.rfind('@');
            const std::string part = at == std::string::npos ? rest : rest.substr(at + 1);
            plain += plain.empty() ? part : "::" + part;
            rest = at == std::string::npos ? std::string() : rest.substr(0, at);
        }
    } else {
        size_t pos = 0;
        std::string part;
        if (!decorated.empty() && decorated[0] == 'N') {
            pos = 1;
            while (pos < decorated.size() && decorated[pos] != 'E') {
                if (!ReadSourceName(decorated, pos, part))
                    return {};
                plain += plain.empty() ? part : "::" + part;
            }
            if (pos + 1 != decorated.size() || plain.empty())
                return {};
        } else {
            if (!ReadSourceName(decorated, pos, part) || pos != decorated.size())
                return {};
            plain = part;
        }
    }
    while (!plain.empty() && plain.back() == '_')
        plain.pop_back();
    return plain;
}

// The location name as a report shows it: a decorated type name of an object
// or handle becomes "plain (decorated)".
std::string ShownName(const char* name, int32_t line) {
    const std::string text = name ? name : "";
    if (line != KERR_LINE_OBJECT && line != KERR_LINE_HANDLE)
        return text;
    const std::string plain = PlainTypeName(text);
    if (plain.empty())
        return text;
    return plain + " (" + text + ")";
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The report box's caption: the program's file name cut before its last ".".
std::string Caption() {
    std::string name = FileNameOf(host::ProgramPath());
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

void SendDebuggerLine(const std::string& name, int32_t line, uint32_t code, const char* errorText) {
    char text[kReportSize];
    KStrCopy(text, name.c_str(), sizeof(text));
    char part[64];
    if (line >= 1) {
        KStrPrintf(part, sizeof(part), "(%d)", line);
        KStrAppend(text, part, sizeof(text));
    }
    KStrPrintf(part, sizeof(part), " : error %u: ", code & 0xFFFF);
    KStrAppend(text, part, sizeof(text));
    KStrAppend(text, errorText, sizeof(text) - 1);
    KStrAppend(text, "\n", sizeof(text));
    host::DebugOutput(text);
}

void BuildReport(char* report, uint32_t code, const char* errorText, const std::string& shownName,
                 int32_t line, const char* extra) {
    report[0] = 0;
    AppendMessage(report, kReportSize, kMsgErrorText, errorText);
    AppendMessage(report, kReportSize, kMsgProgram, host::ProgramPath().c_str());
    if (!shownName.empty()) {
        const Message location = LocationMessage(line);
        if (location == kMsgFileLine)
            AppendMessage(report, kReportSize, kMsgFileLine, shownName.c_str(), line);
        else
            AppendMessage(report, kReportSize, location, shownName.c_str());
    }
    AppendMessage(report, kReportSize, code == kAssertionFailed ? kMsgExpression : kMsgExtra,
                  extra ? extra : "");
}

// Asks the handlers, newest first; false when one took the error over.
bool HandlersLetTheBoxShow(uint32_t code, const char* errorText, const char* shownName, int32_t line,
                           const char* extra) {
    // Copied first: a handler may add or remove handlers while it runs.
    std::vector<KErrHandler> functions;
    State& state = Module();
    for (HANDLER* node = state.handlers.First(); node; node = state.handlers.Next(node))
        functions.push_back(node->function);
    for (const KErrHandler function : functions)
        if (function && function(code, errorText, shownName, line, extra) == 0)
            return false;
    return true;
}

void AddDefaultFacilities(State& state) {
    if (state.defaultsAdded)
        return;
    state.defaultsAdded = true;
    for (const uint32_t facility : kLibraryFacilities)
        state.facilities.push_back(Facility{facility, &kLibraryTable});
}

// ---- report files

constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendHeaderLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendHeaderLine(std::string& out, const char* format, ...) {
    char line[kHeaderLineSize];
    va_list args;
    va_start(args, format);
    KStrVPrintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
    out += "\r\n";
}

std::string ReportHeader(const host::LocalTime& time) {
    std::string header;
    AppendHeaderLine(header, "%s", std::string(78, '=').c_str());
    char appName[kAppNameSize];
    {
        State& state = Module();
        host::LockGuard guard(state.lock);
        KStrCopy(appName, state.appName, sizeof(appName));
    }
    if (appName[0]) {
        AppendHeaderLine(header, "%s", appName);
        AppendHeaderLine(header, "%s", "");
    }
    AppendHeaderLine(header, "%-10s%s", "Exe:", host::ProgramPath().c_str());
    const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    const char* month = (time.month >= 1 && time.month <= 12) ? kMonthNames[time.month - 1u] : "???";
    AppendHeaderLine(header, "%-10s%3s %2d, %4d %2d:%02d:%02d.%03d %cM", "Time:", month, time.day, time.year,
                     hour12, time.minute, time.second, time.millisecond, time.hour < 12 ? 'A' : 'P');
    std::string user = host::UserName();
    if (user.size() > 256)
        user.resize(256);
    std::string computer = host::ComputerName();
    if (computer.size() > 15)
        computer.resize(15);
    AppendHeaderLine(header, "%-10s%s", "User:", user.empty() ? "<unknown>" : user.c_str());
    AppendHeaderLine(header, "%-10s%s", "Computer:", computer.empty() ? "<unknown>" : computer.c_str());
    AppendHeaderLine(header, "%s", std::string(78, '-').c_str());
    return header;
}

// Every LF that does not follow a CR becomes CR LF.
std::string WithCrLf(const char* text) {
    std::string out;
    char previous = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && previous != '\r')
            out += '\r';
        out += *p;
        previous = *p;
    }
    return out;
}

// Where an address lies: the module file, the section (a module counts as
// one section) and the offset in it.
// The crash sections: a stack trace of the writing thread, one frame a line.
std::string StackTraceSection() {
    std::string out = "\r\nStack trace:\r\n";
    char line[1024];
    for (const host::StackFrame& frame : host::CaptureStackTrace(2, 64)) {
        const std::string module = frame.module.empty() ? "<unknown>" : FileNameOf(frame.module);
        KStrPrintf(line, sizeof(line), "%08llX %-12s %s+%lld\r\n", (unsigned long long)frame.address,
                   module.c_str(), frame.symbol.empty() ? "<unknown symbol>" : frame.symbol.c_str(),
                   (long long)frame.offset);
        out += line;
    }
    return out;
}

// Native path of a report file: in "Errors\\" below the user folder (which
// overlays the program folder), or beside the program when that folder cannot
// be made.
std::string ReportPath(const std::string& fileName) {
    const std::string folder = host::ResolveForWrite("Errors", true);
    if (host::CreateFolder(folder) || host::IsFolder(folder))
        return folder + "/" + fileName;
    return host::ResolveForWrite(fileName, true);
}

void CrashEntry(const host::CrashInfo& info) {
    KErrCrashFilter(info);
}

} // namespace

void KErrSetLastError(uint32_t code) {
    gLastError = code;
    host::SetOsError(code);
}

uint32_t KErrGetLastError() {
    return gLastError;
}

uint32_t KErrRegisterFacility(uint32_t facility, void* module) {
    State& state = Module();
    host::LockGuard guard(state.lock);
    state.facilities.insert(state.facilities.begin(),
                            Facility{facility, static_cast<const KErrMessageTable*>(module)});
    return 1;
}

uint32_t KErrGetErrorText(uint32_t code, char* buffer, uint32_t size) {
    if (!buffer || size == 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const uint32_t facility = (code >> 16) & 0xFFF;
    const KErrMessageTable* table = nullptr;
    bool registered = false;
    {
        State& state = Module();
        host::LockGuard guard(state.lock);
        AddDefaultFacilities(state);
        for (const Facility& entry : state.facilities) {
            if (entry.facility == facility) {
                table = entry.table;
                registered = true;
                break;
            }
        }
    }
    // Without a registered module the system's own texts are asked.
    const char* text = registered ? FindText(table, code) : host::SystemErrorText(code);
    if (!text)
        return 0;
    KStrCopy(buffer, text, size);
    return 1;
}

uint32_t KErrDisplayError(uint32_t code, const char* name, int32_t line, const char* extra,
                          uint32_t recoverable, uint32_t exitCode) {
    uint32_t idle = 0;
    if (gSuppress || !gInReport.compare_exchange_strong(idle, 1))
        return 0;
    State& state = Module();
    const Question& question = kQuestions[host::IsDebuggerPresent() ? 1 : 0][recoverable ? 1 : 0];
    int32_t result = question.defaultResult;
    char report[kReportSize];
    {
        // The report is built and shown under the module's lock; the report
        // file is written after it is let go.
        host::LockGuard guard(state.lock);
        FlushLogs();

        char errorText[kErrorTextSize];
        if (!KErrGetErrorText(code, errorText, sizeof(errorText)) || !errorText[0])
            KStrPrintf(errorText, sizeof(errorText), kMessages[kMsgErrorNumber], code & 0xFFFF, code);

        const std::string shownName = ShownName(name, line);
        SendDebuggerLine(shownName, line, code, errorText);

        BuildReport(report, code, errorText, shownName, line, extra);

        if (HandlersLetTheBoxShow(code, errorText, shownName.c_str(), line, extra ? extra : "")) {
            std::string box = report;
            box += kMessages[question.text];
            result = host::ShowMessageBox(box, Caption(), question.style);
        }
    }

    // An exception report is a crash report and carries a stack trace.
    KErrWriteReportFile(line == KERR_LINE_EXCEPTION ? 1 : 0, report);

    if (question.breakOn && result == question.breakOn) {
        host::BreakIntoDebugger();
        gInReport = 0;
        return 1;
    }
    if (question.goOnOn && result == question.goOnOn) {
        gInReport = 0;
        return 1;
    }
    gSuppress = 1;
    host::ExitProcess(exitCode);
}

uint32_t KErrDisplayErrorFormat(uint32_t code, const char* name, int32_t line, uint32_t recoverable,
                                uint32_t exitCode, const char* format, ...) {
    char text[kFormatSize] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        KStrVPrintf(text, sizeof(text), format, args);
        va_end(args);
    }
    return KErrDisplayError(code, name, line, text, recoverable, exitCode);
}

void KErrFatalFormat(const char* format, ...) {
    const char* name = nullptr;
    int32_t line = 0;
    {
        State& state = Module();
        host::LockGuard guard(state.lock);
        if (state.contextSet && state.contextThread == host::CurrentThreadId()) {
            name = state.contextName;
            line = state.contextLine;
            state.contextSet = false;
        }
    }
    char text[kFormatSize] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        KStrVPrintf(text, sizeof(text), format, args);
        va_end(args);
    }
    KErrDisplayError(KERR_FATAL_FORMAT, name, line, text, 0, 1);
    host::ExitProcess(1);
}

void KErrSetCallerContext(const char* name, int32_t line) {
    State& state = Module();
    host::LockGuard guard(state.lock);
    state.contextName = name;
    state.contextLine = line;
    state.contextThread = host::CurrentThreadId();
    state.contextSet = true;
}

void KErrSuppressReports(uint32_t flag) {
    gSuppress = flag ? 1 : 0;
}

uint32_t KErrGetReportState() {
    return gInReport;
}

void KErrSetAppName(const char* name) {
    State& state = Module();
    host::LockGuard guard(state.lock);
    KStrCopy(state.appName, name ? name : "", sizeof(state.appName));
    KStrCopy(gCrashPlan.appName, state.appName, sizeof(gCrashPlan.appName));
}

uint32_t KErrAddHandler(KErrHandler handler) {
    if (!handler) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    State& state = Module();
    host::LockGuard guard(state.lock);
    HANDLER* node = state.handlers.NewNode(KMEM_KEEP_ON_HEAP_DESTROY, 0, 0);
    if (!node)
        return 0;
    node->function = handler;
    state.handlers.PushFront(node);
    return 1;
}

uint32_t KErrRemoveHandler(KErrHandler handler) {
    State& state = Module();
    host::LockGuard guard(state.lock);
    HANDLER* node = state.handlers.First();
    while (node) {
        if (node->function == handler)
            node = state.handlers.DeleteNode(node);
        else
            node = state.handlers.Next(node);
    }
    return 1;
}

void KErrReportHandleLeak(const char* typeName, const char* objectName) {
    if (!typeName) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return;
    }
    if (gHandleLeakSwitch.load() < 0)
        gHandleLeakSwitch = KCoreReadInternalSwitch("Debug Memory") ? 1 : 0;
    if (gHandleLeakSwitch.load() == 0)
        return;
    char text[kFormatSize];
    if (objectName)
        KStrPrintf(text, sizeof(text), "%s (%s)", typeName, objectName);
    else
        KStrPrintf(text, sizeof(text), "%s", typeName);

    uint32_t toDebugger = 0;
    uint32_t size = sizeof(toDebugger);
    KGetOption(KOPTION_HANDLE_LEAK_OUTPUT, &toDebugger, &size);
    if (toDebugger) {
        char line[201];
        KStrPrintf(line, sizeof(line), "Kavel Error : handle never released -- %s\n", text);
        host::DebugOutput(line);
        return;
    }
    KErrDisplayError(KERR_HANDLE_NEVER_RELEASED, text, KERR_LINE_HANDLE, nullptr, 1, 1);
}

void KErrReportHandleLeakUntyped(const char* typeName) {
    KErrReportHandleLeak(typeName, nullptr);
}

uint32_t KErrLoadDebugHelp(uint32_t) {
    // Stack traces come from the host's own walker, which is always there.
    return 1;
}

uint32_t KErrWriteReportFile(uint32_t isCrash, const char* text) {
    const host::LocalTime time = host::GetLocalTime();
    char fileName[128];
    KStrPrintf(fileName, sizeof(fileName), "%04d-%02d-%02d %02d.%02d.%02d %s.txt", time.year, time.month,
               time.day, time.hour, time.minute, time.second, isCrash ? "Crash" : "Error");
    const std::string path = ReportPath(fileName);
    // Replaced by a fresh file, so that it is private to its owner and no
    // link left in its place is followed.
    host::DeleteFileAt(path);
    const host::FileHandle file = host::FileOpen(path, host::kOpenWrite | host::kOpenCreate |
                                                           host::kOpenExclusive | host::kOpenPrivate);
    if (file == host::kNoFile)
        return 0;

    std::string content;
    if (!gHeaderBusy.exchange(true)) {
        content = ReportHeader(time);
        gHeaderBusy = false;
    }
    content += "\r\n";
    content += WithCrLf(text ? text : "");
    if (isCrash)
        content += StackTraceSection();
    const bool written = host::FileWrite(file, content.data(), content.size()) == int64_t(content.size());
    host::FileClose(file);
    return written ? 1 : 0;
}

uint32_t KErrDestroy() {
    State& state = Module();
    host::LockGuard guard(state.lock);
    state.handlers.Clear();
    state.facilities.clear();
    state.defaultsAdded = false;
    gHandleLeakSwitch = -1;
    return 1;
}

namespace {

// ---- crash reports ----
//
// KErrCrashFilter runs inside the signal handler: it allocates nothing, takes
// no lock it could wait on, and uses no stdio. What the report needs that
// cannot be found safely there is found when the filter is installed.

void PrepareCrashPlan() {
    const std::string probe = ReportPath("x"); // makes the folder
    KStrCopy(gCrashPlan.folder, probe.substr(0, probe.size() - 1).c_str(), sizeof(gCrashPlan.folder));
    KStrCopy(gCrashPlan.program, host::ProgramPath().c_str(), sizeof(gCrashPlan.program));
    {
        State& state = Module();
        host::LockGuard guard(state.lock);
        KStrCopy(gCrashPlan.appName, state.appName, sizeof(gCrashPlan.appName));
    }
    KStrCopy(gCrashPlan.user, host::UserName().c_str(), sizeof(gCrashPlan.user));
    KStrCopy(gCrashPlan.computer, host::ComputerName().c_str(), sizeof(gCrashPlan.computer));
    gCrashPlan.ready = true;
}

using CrashText = host::CrashTextWriter;

// At least `digits` hex digits, more when the value needs them.
void HexAtLeast(CrashText& out, uint64_t value, int digits) {
    int needed = 1;
    while (needed < 16 && (value >> (4 * needed)) != 0)
        ++needed;
    out.Hex(value, needed > digits ? needed : digits);
}

void Line(CrashText& out, char c, int count) {
    for (int i = 0; i < count; ++i)
        out.Char(c);
    out.Text("\r\n");
}

void CrashHeader(CrashText& out, const host::LocalTime& time) {
    Line(out, '=', 78);
    if (gCrashPlan.appName[0]) {
        out.Text(gCrashPlan.appName);
        out.Text("\r\n\r\n");
    }
    out.Padded("Exe:", 10, false);
    out.Text(gCrashPlan.program);
    out.Text("\r\n");
    const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    out.Padded("Time:", 10, false);
    out.Padded((time.month >= 1 && time.month <= 12) ? kMonthNames[time.month - 1u] : "???", 3);
    out.Char(' ');
    out.Decimal(time.day, 2, ' ');
    out.Text(", ");
    out.Decimal(time.year, 4, ' ');
    out.Char(' ');
    out.Decimal(uint64_t(hour12), 2, ' ');
    out.Char(':');
    out.Decimal(time.minute, 2);
    out.Char(':');
    out.Decimal(time.second, 2);
    out.Char('.');
    out.Decimal(time.millisecond, 3);
    out.Text(time.hour < 12 ? " AM\r\n" : " PM\r\n");
    out.Padded("User:", 10, false);
    out.Text(gCrashPlan.user[0] ? gCrashPlan.user : "<unknown>");
    out.Text("\r\n");
    out.Padded("Computer:", 10, false);
    out.Text(gCrashPlan.computer[0] ? gCrashPlan.computer : "<unknown>");
    out.Text("\r\n");
    Line(out, '-', 78);
}

// The module holding an address: its path and where its first mapping starts.
struct ModuleOf {
    uintptr_t address;
    uintptr_t fileStart; // start of the current file's first mapping
    uintptr_t base;
    char path[256];
    bool found;
};

bool FindModule(const host::CrashMapping& mapping, void* context) {
    auto* query = static_cast<ModuleOf*>(context);
    if (mapping.segment == 1)
        query->fileStart = mapping.start;
    if (query->address < mapping.start || query->address >= mapping.end)
        return true;
    query->base = query->fileStart;
    for (size_t i = 0; i < sizeof(query->path); ++i)
        if ((query->path[i] = mapping.path[i]) == 0)
            break;
    query->found = true;
    return false;
}

ModuleOf LocateModule(uintptr_t address) {
    ModuleOf query{address, 0, 0, {}, false};
    host::CrashVisitMappings(FindModule, &query);
    return query;
}

// "0x00401000 (/path/of/module) at 0001:00001000"
void CrashLocation(CrashText& out, uintptr_t address) {
    const ModuleOf module = LocateModule(address);
    out.Text("0x");
    HexAtLeast(out, address, 8);
    out.Text(" (");
    out.Text(module.found ? module.path : "<unknown>");
    out.Text(") at ");
    out.Hex(module.found ? 1 : 0, 4);
    out.Char(':');
    HexAtLeast(out, module.found ? address - module.base : 0, 8);
    out.Text("\r\n");
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

void CrashStackTrace(CrashText& out) {
    out.Text("\r\nStack trace:\r\n");
    uintptr_t frames[64];
    const uint32_t count = host::CrashStackTrace(frames, 64);
    for (uint32_t i = 2; i < count; ++i) { // past the filter itself
        const ModuleOf module = LocateModule(frames[i]);
        HexAtLeast(out, frames[i], 8);
        out.Char(' ');
        out.Padded(module.found ? FileNamePart(module.path) : "<unknown>", 12, false);
        out.Text(" <unknown symbol>+");
        out.Decimal(module.found ? frames[i] - module.base : 0, 1);
        out.Text("\r\n");
    }
}

// "<folder>YYYY-MM-DD HH.MM.SS Crash.txt"
void CrashReportPath(char* path, size_t size, const host::LocalTime& t) {
    size_t used = 0;
    const auto put = [&](char c) {
        if (used + 1 < size)
            path[used++] = c;
    };
    for (const char* p = gCrashPlan.folder; *p; ++p)
        put(*p);
    const auto number = [&](uint32_t value, int width) {
        char digits[8];
        for (int i = width - 1; i >= 0; --i, value /= 10)
            digits[i] = char('0' + value % 10);
        for (int i = 0; i < width; ++i)
            put(digits[i]);
    };
    number(t.year, 4), put('-'), number(t.month, 2), put('-'), number(t.day, 2), put(' ');
    number(t.hour, 2), put('.'), number(t.minute, 2), put('.'), number(t.second, 2);
    for (const char* p = " Crash.txt"; *p; ++p)
        put(*p);
    path[used] = 0;
}

void WriteCrashReport(const host::CrashInfo& info) {
    const host::LocalTime time = host::CrashLocalTime();
    char path[sizeof(gCrashPlan.folder) + 32];
    CrashReportPath(path, sizeof(path), time);
    const int descriptor = host::CrashCreateFile(path);
    if (descriptor < 0)
        return;
    {
        CrashText out(descriptor);
        CrashHeader(out, time);
        out.Text("\r\nProgram:\t");
        out.Text(gCrashPlan.program);
        out.Text("\r\nException:\t");
        out.Text(info.name ? info.name : "");
        out.Text("\r\nAddress:\t");
        CrashLocation(out, info.instructionAddress);
        if (info.sent) {
            out.Text("Sent:\tthe signal was sent by ");
            out.Sender(info);
            out.Text("\r\n");
        } else {
            out.Text("Fault:\t");
            CrashLocation(out, info.faultAddress);
        }
        CrashStackTrace(out);
    }
    host::CrashClose(descriptor);
}

} // namespace

int32_t KErrCrashFilter(const host::CrashInfo& info) {
    gSuppress = 1;
    KLogFlushAllForCrash();
    if (!gCrashPlan.ready)
        PrepareCrashPlan(); // only when called directly: the filter prepares at install
    WriteCrashReport(info);
    if (const host::CrashHandler previous = gPreviousCrashHandler.load())
        previous(info);
    return 0;
}

void KErrInstallCrashFilter() {
    if (gCrashFilterInstalled.exchange(true))
        return;
    gPreviousCrashHandler = host::CurrentCrashHandler();
    PrepareCrashPlan();
    host::InstallCrashHandler(CrashEntry);
}

void KErrRestoreCrashFilter() {
    if (!gCrashFilterInstalled.exchange(false))
        return;
    gCrashPlan.ready = false; // found again at the next install
    const host::CrashHandler previous = gPreviousCrashHandler.exchange(nullptr);
    if (host::CurrentCrashHandler() != CrashEntry)
        return; // replaced by a later handler since: leave that one in place
    if (previous)
        host::InstallCrashHandler(previous);
    else
        host::RemoveCrashHandler();
}
