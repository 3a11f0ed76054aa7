// The game's error log and the building blocks of its crash report. Everything
// here is guarded by ErrorLogLock, a re-entrant lock: fatal errors and crash
// reports may come from any thread, and a print flushes while holding it.
#include "shell/errlog.h"
#include "host/HostMemoryMap.h"
#include "host/HostPath.h"
#include "host/HostThread.h"

#include <array>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Collects log text in a fixed memory buffer and appends it to a per-user file, and separately
// writes crash reports to the same log from inside a signal handler. On the normal path
// ErrorLogPrintf fills the buffer, ErrorLogFlush opens the file through ErrorLogOpen when needed
// and writes the buffer out, and both take the same lock. The crash path shares the buffer and the
// chosen file name but goes around the lock, the strings and the file handle, using the host's
// crash functions and fixed arrays instead. InstallCrashFilter must run early, because it fills
// those arrays while allocating is still allowed.
constexpr size_t kBufferSize = 4096;
constexpr size_t kPrintLimit = 512; // one print: at most 511 bytes and the terminator
constexpr int64_t kMaxLogSize = 65536;
constexpr size_t kMaxPathLength = 4096;
constexpr size_t kUserNameLimit = 32;

// The product version of this build: 0.1.0.0.
constexpr VersionBlock kVersion = {0x00000001, 0x00000000, 0x00000001, 0x00000000};

host::Lock ErrorLogLock;
std::array<char, kBufferSize> gBuffer;
// Bytes of gBuffer waiting to be written, at most kBufferSize. The text carries no terminator, so
// this count is the only mark of where it ends.
size_t gPending = 0;
host::FileHandle gFile = host::kNoFile;
std::string gFileName; // ErrorLogFileName
// True until the first ErrorLogOpen has finished, whether or not it got a file. While true, the
// next open builds the name afresh and may try the fallback.
bool ErrorLogFirstOpen = true;
// The chosen file name once more, as plain characters a crash report may read.
char gChosenPath[kMaxPathLength] = {};
// Printed after "INFO: " by both ErrorLogHeader and CrashHeader.
const char* const ErrorLogInfo = "";

// One row of the code-to-name table, which ExceptionCodeName searches from the top; a code without
// a row comes out as "*unknown*".
struct ExceptionName {
    uint32_t code;
    const char* name;
};
constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionStackOverflow = 0xC00000FD;
constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// A bounded copy that stays safe in a crash report (no stdio).
void CopyText(char* buffer, uint32_t size, const char* text) {
    if (!buffer || size == 0)
        return;
    // Stopping at i + 1 < size keeps one byte for the terminator: with size 4, "ABCDE" becomes
    // "ABC". The text itself must not be null.
    uint32_t i = 0;
    for (; i + 1 < size && text[i]; ++i)
        buffer[i] = text[i];
    buffer[i] = 0;
}

// The user name goes into a file name: it comes from the environment, so
// anything that could act as a path separator or control character is replaced.
std::string SafeUserName() {
    std::string name = host::UserName();
    // Cut to 31 bytes, counted as bytes and not as characters.
    if (name.size() > kUserNameLimit - 1)
        name.resize(kUserNameLimit - 1);
    for (char& c : name) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative, count
        // as below 0x20 and turn into '_', spoiling names with non-ASCII letters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    return name;
}

std::string BuildFileName(const std::string& folder) {
    const VersionBlock v = GetVersionBlock();
    char name[kMaxPathLength];
    std::snprintf(name, sizeof(name), "%s%s%02u%02u%02u.ERR", folder.c_str(), SafeUserName().c_str(),
                  unsigned(v.productVersionMS & 0xFFFF), unsigned(v.productVersionLS >> 16),
                  unsigned(v.productVersionLS & 0xFFFF));
    return name;
}

// The second attempt writes the log beside the program: the file name alone,
// in the user folder that stands for the program's folder.
std::string FallbackFileName(const std::string& path) {
    // Only '/' separates here, so the path must be a native one. "/u/Errors/ann010000.ERR" gives
    // "ann010000.ERR", which is then joined to UserDir() with no separator added.
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return host::UserDir() + last;
}

// Opens in append mode, creating the file if it is missing. The size is checked on each successful
// open, and a log of exactly 65536 bytes is still kept.
host::FileHandle OpenLogFile(const std::string& path) {
    const host::FileHandle file =
        host::FileOpen(path, host::kOpenWrite | host::kOpenCreate | host::kOpenAppend | host::kOpenPrivate);
    if (file == host::kNoFile)
        return file;
    // A log that grew too large is emptied at the first open of a run.
    if (host::FileSize(file) > kMaxLogSize)
        host::FileTruncate(file, 0);
    return file;
}

// Repeats after partial writes until all is out. A result of zero or less ends the loop, so a file
// that accepts nothing more cannot hang the caller; the rest of the text is then dropped.
void WriteAll(host::FileHandle file, const char* data, size_t count) {
    while (count > 0) {
        const int64_t written = host::FileWrite(file, data, count);
        if (written <= 0)
            return;
        data += written;
        count -= size_t(written);
    }
}

} // namespace

VersionBlock GetVersionBlock() {
    return kVersion;
}

// Formats into a local array first, so the length is known before the shared buffer is touched.
// The text stays in memory until a flush.
void ErrorLogPrintf(const char* format, ...) {
    host::LockGuard guard(ErrorLogLock);
    char text[kPrintLimit];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    // Measured from the text itself, because vsnprintf returns the length the text would have had
    // without the cut.
    const size_t n = std::strlen(text);
    // A flush leaves gPending at 0 even if no file opens, so the copy below then fits. With 4000
    // bytes pending and 200 new ones, 4200 exceeds 4096, so the 4000 go out first and the new text
    // starts at offset 0. Filling the buffer to exactly 4096 needs no flush.
    if (gPending + n > kBufferSize)
        ErrorLogFlush(false);
    std::memcpy(gBuffer.data() + gPending, text, n);
    gPending += n;
}

// The file is opened only when there is text to write, so flushing an empty buffer creates no log.
// Without `close` the handle stays in gFile for the next flush.
void ErrorLogFlush(bool close) {
    host::LockGuard guard(ErrorLogLock);
    if (gPending > 0) {
        if (gFile == host::kNoFile)
            gFile = ErrorLogOpen();
        if (gFile == host::kNoFile) {
            // With no file the text is discarded. Keeping it would leave the buffer full and let
            // the next ErrorLogPrintf copy past its end.
            gPending = 0;
            return;
        }
        WriteAll(gFile, gBuffer.data(), gPending);
        gPending = 0;
    }
    if (close && gFile != host::kNoFile) {
        host::FileClose(gFile);
        gFile = host::kNoFile;
    }
}

// Returns the handle without storing it: ErrorLogFlush puts it into gFile, and another caller
// would have to close it. The first call tries the Errors folder and then the fallback; later
// calls make one attempt with whichever name was tried last.
host::FileHandle ErrorLogOpen() {
    host::LockGuard guard(ErrorLogLock);
    int attempts = 1;
    if (ErrorLogFirstOpen) {
        gFileName = BuildFileName(ErrorLogDirectory());
        attempts = 2;
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const host::FileHandle file = OpenLogFile(gFileName);
        if (file != host::kNoFile) {
            ErrorLogFirstOpen = false;
            // Done only after a successful open, so a crash report tries this path first only if
            // the log could really be opened there.
            CopyText(gChosenPath, sizeof(gChosenPath), gFileName.c_str());
            return file;
        }
        if (attempt + 1 < attempts)
            gFileName = FallbackFileName(gFileName);
    }
    ErrorLogFirstOpen = false;
    return host::kNoFile;
}

std::string ErrorLogDirectory() {
    // Resolves a one-letter dummy file to get its folder as a native path, then drops that letter.
    // A failure to create the folder is not reported here; it shows when the log is opened, which
    // leads to the fallback.
    std::string folder = host::ResolveForWrite("Errors\\x", false);
    folder.resize(folder.size() - 1); // keep "…/Errors/"
    MakeDirectoryPath(folder.c_str());
    return folder;
}

// Creates the folders from the outermost inwards, since a folder can only be made inside an
// existing one. "/a/b/" is handled as "/a/" and then "/a/b/"; the final part counts even without a
// closing slash. An empty path returns true.
bool MakeDirectoryPath(const char* path) {
    if (!path)
        return false;
    const std::string whole = path;
    for (size_t i = 0; i < whole.size(); ++i) {
        const bool endsPrefix = whole[i] == '/' || i + 1 == whole.size();
        // The root "/" is skipped, as there is nothing to create.
        if (!endsPrefix || (i == 0 && whole[i] == '/'))
            continue;
        const std::string prefix = whole.substr(0, i + 1);
        if (prefix.size() >= kMaxPathLength)
            return false;
        if (!host::IsFolder(prefix) && !host::CreateFolder(prefix))
            return false;
        // Checked again after creating, so that true means each prefix really is a folder.
        if (!host::IsFolder(prefix))
            return false;
    }
    return true;
}

std::string ErrorLogFileName() {
    host::LockGuard guard(ErrorLogLock);
    return ErrorLogFirstOpen ? std::string() : gFileName;
}

// The whole header is one print, so text from another thread cannot land in the middle of it.
// CrashHeader writes the same layout without stdio; a change to one belongs in the other too.
void ErrorLogHeader() {
    const host::LocalTime t = host::GetLocalTime();
    const VersionBlock v = GetVersionBlock();
    std::string computer = host::ComputerName();
    std::string user = host::UserName();
    // Both names are cut to 63 bytes so that the header stays under the 511 bytes of one print; a
    // long name would otherwise push the time and info lines out. The crash report's arrays of 64
    // hold the same length.
    computer.resize(std::min<size_t>(computer.size(), 63));
    user.resize(std::min<size_t>(user.size(), 63));
    ErrorLogPrintf("\r\n------------------------------------------------------\r\n"
                   "PROGRAM VERSION: %d.%d.%d.%d\r\nCOMPUTER NAME: %s\r\nUSER NAME:\t %s\r\n"
                   "TIME: %02u/%02u/%02u %02u:%02u:%02u.%3d\r\nINFO: %s\r\n\r\n",
                   int(v.productVersionMS >> 16), int(v.productVersionMS & 0xFFFF),
                   int(v.productVersionLS >> 16), int(v.productVersionLS & 0xFFFF), computer.c_str(),
                   user.c_str(), unsigned(t.month), unsigned(t.day), unsigned(t.year % 100), unsigned(t.hour),
                   unsigned(t.minute), unsigned(t.second), int(t.millisecond), ErrorLogInfo);
}

char* ExceptionCodeName(uint32_t code, uint32_t size, char* buffer) {
    for (const ExceptionName& entry : kExceptionNames) {
        if (entry.code == code) {
            CopyText(buffer, size, entry.name);
            return buffer;
        }
    }
    CopyText(buffer, size, "*unknown*");
    return buffer;
}

// Signals without a counterpart, such as SIGABRT, give 0, which has no row in the name table and
// so prints as "*unknown*".
uint32_t SignalExceptionCode(int signal) {
    switch (signal) {
        case SIGSEGV:
            return kExceptionAccessViolation;
        case SIGBUS:
            return 0xC0000006;
        case SIGFPE:
            return 0xC0000094;
        case SIGILL:
            return 0xC000001D;
        default:
            return 0;
    }
}

namespace {

// Carries the address into the mapping visit and the result back out. `found` has meaning only
// when `hit` is true.
struct ModuleQuery {
    uintptr_t address;
    host::CrashMapping found;
    bool hit;
};

// Visitor for CrashVisitMappings: true asks for the next mapping, false ends the visit. The end
// address is exclusive, so an address equal to it belongs to the next mapping.
bool FindMapping(const host::CrashMapping& mapping, void* context) {
    auto* query = static_cast<ModuleQuery*>(context);
    if (query->address < mapping.start || query->address >= mapping.end)
        return true;
    query->found = mapping;
    query->hit = true;
    return false;
}

// AddressToModule's work without formatting or allocation: safe in a crash.
ModuleQuery LocateAddress(uintptr_t address) {
    ModuleQuery query{address, {}, false};
    host::CrashVisitMappings(FindMapping, &query);
    return query;
}

} // namespace

// The offset counts from the start of the mapped segment, not of the module: 0x401234 in a segment
// starting at 0x401000 gives 0x234. `section` and `offset` may be null when not wanted.
void AddressToModule(uintptr_t address, uint32_t nameSize, char* name, uint32_t* section, uintptr_t* offset) {
    const ModuleQuery query = LocateAddress(address);
    CopyText(name, nameSize, query.hit ? query.found.path : "*unknown*");
    if (section)
        *section = query.hit ? query.found.segment : 0;
    if (offset)
        *offset = query.hit ? address - query.found.start : 0;
}

// Prints a line for the current address, then follows the saved frame pointers to the callers. The
// lock is held throughout so that the lines stay together. Code built without frame pointers ends
// the walk early.
void LogCallStack(uintptr_t codeAddress, uintptr_t frame) {
    host::LockGuard guard(ErrorLogLock);
    ErrorLogPrintf("Call stack:\r\nAddress  Frame    Logical addr  Module\r\n");
    constexpr size_t kLink = 2 * sizeof(uintptr_t); // saved frame pointer, return address
    for (;;) {
        char module[260];
        uint32_t section = 0;
        uintptr_t offset = 0;
        AddressToModule(codeAddress, sizeof(module), module, &section, &offset);
        ErrorLogPrintf("%016llX %016llX %04X:%016llX %s\r\n", (unsigned long long)codeAddress,
                       (unsigned long long)frame, section, (unsigned long long)offset, module);
        // Stack memory is writable, so a frame that is not cannot be a real one. Testing first
        // also keeps the copy below from faulting on a bad pointer.
        if (!host::IsWritableRange(frame, kLink))
            break;
        uintptr_t link[2];
        std::memcpy(link, reinterpret_cast<const void*>(frame), sizeof(link));
        const uintptr_t nextFrame = link[0];
        codeAddress = link[1];
        // Callers' frames lie at higher addresses, so each step must go strictly upwards; this
        // also guarantees an end when a damaged chain loops back on itself. When the walk stops
        // here, the return address just read is not printed.
        if (nextFrame % sizeof(uintptr_t) != 0 || nextFrame <= frame ||
            !host::IsWritableRange(nextFrame, kLink))
            break;
        frame = nextFrame;
    }
    ErrorLogPrintf("\r\n");
}

// Readability is tested line by line, so the dump ends at the first line that is not wholly
// readable and keeps what came before. A length of 20 gives a line of 16 bytes and one of 4.
void LogHexDump(uintptr_t address, uint32_t length) {
    host::LockGuard guard(ErrorLogLock);
    while (length > 0) {
        const uint32_t n = std::min<uint32_t>(length, 16);
        if (!host::IsReadableRange(address, n))
            break;
        uint8_t bytes[16];
        std::memcpy(bytes, reinterpret_cast<const void*>(address), n);
        // The longest line fits: 20 characters of address, 48 of hex, 4 group spaces, 16
        // characters of text and the terminator make 89.
        char line[128];
        int used = std::snprintf(line, sizeof(line), "0x%08llx: ", (unsigned long long)address);
        for (uint32_t column = 0; column < 16; ++column) {
            // Missing bytes are filled with three blanks, so the text column of a short last line
            // stays aligned with the lines above.
            if (column < n)
                used += std::snprintf(line + used, sizeof(line) - size_t(used), "%02x ", bytes[column]);
            else
                used += std::snprintf(line + used, sizeof(line) - size_t(used), "   ");
            if (column % 4 == 3)
                used += std::snprintf(line + used, sizeof(line) - size_t(used), " ");
        }
        for (uint32_t i = 0; i < n; ++i)
            line[used++] = std::isprint(bytes[i]) ? char(bytes[i]) : '.';
        line[used] = 0;
        ErrorLogPrintf("%s\r\n", line);
        if (length == n)
            break;
        address += n;
        length -= n;
    }
    ErrorLogPrintf("\r\n");
}

// ---- crash reports ----
//
// A crash report is written inside the signal handler, possibly on a thread
// that crashed while holding a lock or inside the allocator: it allocates
// nothing, takes no lock and uses no stdio. What it needs that cannot be
// found safely there (file names, user and computer names) is found when the
// filter is installed.

namespace {

// Holds what a crash report needs as plain arrays, so that the signal handler can read it without
// allocating.
struct CrashPreparation {
    bool ready;
    char logPath[kMaxPathLength];
    char fallbackPath[kMaxPathLength];
    char computer[64];
    char user[64];
};
CrashPreparation gCrash = {};

// Allocates strings and creates the log folder, so it belongs before any fault. It opens no file
// and leaves gChosenPath alone.
void PrepareCrashReport() {
    const std::string path = BuildFileName(ErrorLogDirectory());
    CopyText(gCrash.logPath, sizeof(gCrash.logPath), path.c_str());
    CopyText(gCrash.fallbackPath, sizeof(gCrash.fallbackPath), FallbackFileName(path).c_str());
    CopyText(gCrash.computer, sizeof(gCrash.computer), host::ComputerName().c_str());
    CopyText(gCrash.user, sizeof(gCrash.user), host::UserName().c_str());
    gCrash.ready = true;
}

using CrashText = host::CrashTextWriter;

void CrashHeader(CrashText& out) {
    const host::LocalTime t = host::CrashLocalTime();
    const VersionBlock v = GetVersionBlock();
    out.Text("\r\n------------------------------------------------------\r\nPROGRAM VERSION: ");
    out.Decimal(v.productVersionMS >> 16, 1);
    out.Char('.');
    out.Decimal(v.productVersionMS & 0xFFFF, 1);
    out.Char('.');
    out.Decimal(v.productVersionLS >> 16, 1);
    out.Char('.');
    out.Decimal(v.productVersionLS & 0xFFFF, 1);
    out.Text("\r\nCOMPUTER NAME: ");
    out.Text(gCrash.computer);
    out.Text("\r\nUSER NAME:\t ");
    out.Text(gCrash.user);
    out.Text("\r\nTIME: ");
    out.Decimal(t.month, 2);
    out.Char('/');
    out.Decimal(t.day, 2);
    out.Char('/');
    out.Decimal(t.year % 100, 2);
    out.Char(' ');
    out.Decimal(t.hour, 2);
    out.Char(':');
    out.Decimal(t.minute, 2);
    out.Char(':');
    out.Decimal(t.second, 2);
    out.Char('.');
    // Padded with blanks, not zeros, to match the %3d of ErrorLogHeader: 7 ms prints as "  7".
    out.Decimal(t.millisecond, 3, ' ');
    out.Text("\r\nINFO: ");
    out.Text(ErrorLogInfo);
    out.Text("\r\n\r\n");
}

// Address, segment number and offset in it, and the module's path.
void CrashLocation(CrashText& out, uintptr_t address) {
    const ModuleQuery query = LocateAddress(address);
    out.Hex(address, 16);
    out.Char(' ');
    out.Hex(query.hit ? query.found.segment : 0, 4);
    out.Char(':');
    out.Hex(query.hit ? address - query.found.start : 0, 16);
    out.Char(' ');
    out.Text(query.hit ? query.found.path : "*unknown*");
}

// A fault within 64 KiB of the stack pointer is the stack running out.
uint32_t CrashExceptionCode(const host::CrashInfo& info) {
    const uint32_t code = SignalExceptionCode(info.signal);
    if (code != kExceptionAccessViolation)
        return code;
    for (uint32_t i = 0; i < info.registerCount; ++i) {
        const host::CrashRegister& reg = info.registers[i];
        if (std::strcmp(reg.name, "RSP") != 0)
            continue;
        // The smaller value is taken from the larger, since an unsigned difference the other way
        // round would wrap to a huge number.
        const uint64_t distance =
            reg.value > info.faultAddress ? reg.value - info.faultAddress : info.faultAddress - reg.value;
        if (distance < 65536)
            return kExceptionStackOverflow;
    }
    return code;
}

// The line being built up across ListModule calls, held back until a mapping of another file shows
// that it is complete.
struct ModuleListing {
    CrashText* out;
    host::CrashMapping pending;
    bool hasPending;
};

void WriteModule(CrashText& out, const host::CrashMapping& module) {
    out.Hex(module.start, 16);
    out.Char('-');
    out.Hex(module.end, 16);
    out.Char(' ');
    out.Text(module.path);
    out.Text("\r\n");
}

// Consecutive mappings of one file make one line.
bool ListModule(const host::CrashMapping& mapping, void* context) {
    auto* listing = static_cast<ModuleListing*>(context);
    if (listing->hasPending && std::strcmp(listing->pending.path, mapping.path) == 0) {
        listing->pending.end = mapping.end;
        return true;
    }
    if (listing->hasPending)
        WriteModule(*listing->out, listing->pending);
    listing->pending = mapping;
    listing->hasPending = true;
    return true;
}

void CrashReportBody(CrashText& out, const host::CrashInfo& info) {
    CrashHeader(out);
    char name[64];
    ExceptionCodeName(CrashExceptionCode(info), sizeof(name), name);
    out.Text("EXCEPTION: ");
    out.Text(name);
    out.Text(" (");
    out.Text(info.name ? info.name : "");
    out.Text(")\r\nADDRESS: ");
    CrashLocation(out, info.instructionAddress);
    if (info.sent) {
        // Not a fault of the program: another process (or the program) sent it.
        out.Text("\r\nSENT BY: ");
        out.Sender(info);
    } else {
        out.Text("\r\nFAULT ADDRESS: ");
        out.Hex(info.faultAddress, 16);
    }
    out.Text("\r\n\r\nRegisters:\r\n");
    for (uint32_t i = 0; i < info.registerCount; ++i) {
        out.Padded(info.registers[i].name, 3);
        out.Char('=');
        out.Hex(info.registers[i].value, 16);
        // Four registers to a line; the last one ends its line even when the row is not full.
        out.Text(i % 4 == 3 || i + 1 == info.registerCount ? "\r\n" : "  ");
    }
    out.Text("\r\nStack trace:\r\n");
    uintptr_t frames[64];
    const uint32_t count = host::CrashStackTrace(frames, 64);
    for (uint32_t i = 0; i < count; ++i) {
        CrashLocation(out, frames[i]);
        out.Text("\r\n");
    }
    out.Text("\r\nModules:\r\n");
    ModuleListing listing{&out, {}, false};
    host::CrashVisitMappings(ListModule, &listing);
    // ListModule writes a module only when the next one arrives, so the last is still waiting
    // here.
    if (listing.hasPending)
        WriteModule(out, listing.pending);
    out.Text("\r\n");
}

// The log file for the report: the one the log uses, else the one chosen at
// install, else the one beside the program. -1 when none opens.
int OpenCrashLog(const char*& path) {
    const char* const candidates[] = {gChosenPath, gCrash.logPath, gCrash.fallbackPath};
    for (const char* candidate : candidates) {
        if (!candidate[0])
            continue;
        const int descriptor = host::CrashOpenForAppend(candidate);
        if (descriptor >= 0) {
            path = candidate;
            return descriptor;
        }
    }
    path = "";
    return -1;
}

// The path the last report went to, for the filter's message.
const char* gLastCrashPath = "";

} // namespace

void WriteCrashReport(const host::CrashInfo& info) {
    if (!gCrash.ready)
        PrepareCrashReport(); // only when called directly: the filter prepares at install
    const char* path = "";
    const int descriptor = OpenCrashLog(path);
    gLastCrashPath = path;
    if (descriptor < 0)
        return;
    {
        CrashText out(descriptor);
        // Text the log still held in its buffer comes first.
        if (gPending <= gBuffer.size())
            out.Bytes(gBuffer.data(), gPending);
        gPending = 0;
        CrashReportBody(out, info);
    }
    // The writer's block has ended by now, so its destructor runs while the descriptor is still
    // open.
    host::CrashClose(descriptor);
}

namespace {
void CrashFilter(const host::CrashInfo& info) {
    WriteCrashReport(info);
    const char* path = gLastCrashPath[0] ? gLastCrashPath : "(no report could be written)";
    CrashText out(2); // standard error: a message box cannot be shown from here
    out.Text("Korvantis stopped because of an internal fault.\nA report was written to ");
    out.Text(path);
    out.Text("\n");
}
} // namespace

// Preparing comes first: a fault arriving between the two steps in the other order would make the
// handler do the allocating work itself.
void InstallCrashFilter() {
    PrepareCrashReport();
    host::InstallCrashHandler(CrashFilter);
}

void ErrorLogResetForTesting() {
    host::LockGuard guard(ErrorLogLock);
    if (gFile != host::kNoFile)
        host::FileClose(gFile);
    gFile = host::kNoFile;
    gPending = 0;
    gFileName.clear();
    gChosenPath[0] = 0;
    // Also clears `ready`, so the next report works out its paths and names again.
    gCrash = {};
    ErrorLogFirstOpen = true;
}
