// The game's error log and the building blocks of its crash report. Everything
// here is guarded by ErrorLogLock, a re-entrant lock: fatal errors and crash
// reports may come from any thread, and a print flushes while holding it.
#include "shell/errlog.h"
#include "host/HostMemoryMap.h"
#include "host/HostPath.h"
#include "host/HostThread.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 4096;
constexpr size_t kPrintLimit = 512; // one print: at most 511 bytes and the terminator
constexpr int64_t kMaxLogSize = 65536;
constexpr size_t kMaxPathLength = 4096;
constexpr size_t kUserNameLimit = 32;

// The product version of this build: 0.1.0.0.
constexpr VersionBlock kVersion = {0x00000001, 0x00000000, 0x00000001, 0x00000000};

host::Lock ErrorLogLock;
std::array<char, kBufferSize> gBuffer;
size_t gPending = 0;
host::FileHandle gFile = host::kNoFile;
std::string gFileName;  // ErrorLogFileName
bool ErrorLogFirstOpen = true;
const char* const ErrorLogInfo = "";

struct ExceptionName {
    uint32_t code;
    const char* name;
};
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

void CopyBounded(char* buffer, uint32_t size, const char* text) {
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "%s", text);
}

// The user name goes into a file name: it comes from the environment, so
// anything that could act as a path separator or control character is replaced.
std::string SafeUserName() {
    std::string name = host::UserName();
    if (name.size() > kUserNameLimit - 1)
        name.resize(kUserNameLimit - 1);
    for (char& c : name) {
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
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return host::UserDir() + last;
}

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

void ErrorLogPrintf(const char* format, ...) {
    host::LockGuard guard(ErrorLogLock);
    char text[kPrintLimit];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = 0;
    const size_t n = std::strlen(text);
    if (gPending + n > kBufferSize)
        ErrorLogFlush(false);
    std::memcpy(gBuffer.data() + gPending, text, n);
    gPending += n;
}

void ErrorLogFlush(bool close) {
    host::LockGuard guard(ErrorLogLock);
    if (gPending > 0) {
        if (gFile == host::kNoFile)
            gFile = ErrorLogOpen();
        if (gFile == host::kNoFile) {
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
            return file;
        }
        if (attempt + 1 < attempts)
            gFileName = FallbackFileName(gFileName);
    }
    ErrorLogFirstOpen = false;
    return host::kNoFile;
}

std::string ErrorLogDirectory() {
    std::string folder = host::ResolveForWrite("Errors\\x", false);
    folder.resize(folder.size() - 1); // keep "…/Errors/"
    MakeDirectoryPath(folder.c_str());
    return folder;
}

bool MakeDirectoryPath(const char* path) {
    if (!path)
        return false;
    const std::string whole = path;
    for (size_t i = 0; i < whole.size(); ++i) {
        const bool endsPrefix = whole[i] == '/' || i + 1 == whole.size();
        if (!endsPrefix || (i == 0 && whole[i] == '/'))
            continue;
        const std::string prefix = whole.substr(0, i + 1);
        if (prefix.size() >= kMaxPathLength)
            return false;
        if (!host::IsFolder(prefix) && !host::CreateFolder(prefix))
            return false;
        if (!host::IsFolder(prefix))
            return false;
    }
    return true;
}

std::string ErrorLogFileName() {
    host::LockGuard guard(ErrorLogLock);
    return ErrorLogFirstOpen ? std::string() : gFileName;
}

void ErrorLogHeader() {
    const host::LocalTime t = host::GetLocalTime();
    const VersionBlock v = GetVersionBlock();
    std::string computer = host::ComputerName();
    std::string user = host::UserName();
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
            CopyBounded(buffer, size, entry.name);
            return buffer;
        }
    }
    CopyBounded(buffer, size, "*unknown*");
    return buffer;
}

uint32_t SignalExceptionCode(int signal) {
    switch (signal) {
        case 11: // SIGSEGV
            return 0xC0000005;
        case 7: // SIGBUS
            return 0xC0000006;
        case 8: // SIGFPE
            return 0xC0000094;
        case 4: // SIGILL
            return 0xC000001D;
        default:
            return 0;
    }
}

void AddressToModule(uintptr_t address, uint32_t nameSize, char* name, uint32_t* section, uintptr_t* offset) {
    CopyBounded(name, nameSize, "*unknown*");
    if (section)
        *section = 0;
    if (offset)
        *offset = 0;
    const std::vector<host::MappedFileRange> ranges = host::ListMappedFileRanges();
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (address < ranges[i].start || address >= ranges[i].end)
            continue;
        // Segments are numbered from 1 within their module, in address order.
        uint32_t number = 1;
        for (size_t j = i; j > 0 && ranges[j - 1].path == ranges[i].path; --j)
            ++number;
        CopyBounded(name, nameSize, ranges[i].path.c_str());
        if (section)
            *section = number;
        if (offset)
            *offset = address - ranges[i].start;
        return;
    }
}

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
        if (!host::IsWritableRange(frame, kLink))
            break;
        uintptr_t link[2];
        std::memcpy(link, reinterpret_cast<const void*>(frame), sizeof(link));
        const uintptr_t nextFrame = link[0];
        codeAddress = link[1];
        if (nextFrame % sizeof(uintptr_t) != 0 || nextFrame <= frame ||
            !host::IsWritableRange(nextFrame, kLink))
            break;
        frame = nextFrame;
    }
    ErrorLogPrintf("\r\n");
}

void LogHexDump(uintptr_t address, uint32_t length) {
    host::LockGuard guard(ErrorLogLock);
    while (length > 0) {
        const uint32_t n = std::min<uint32_t>(length, 16);
        if (!host::IsReadableRange(address, n))
            break;
        uint8_t bytes[16];
        std::memcpy(bytes, reinterpret_cast<const void*>(address), n);
        char line[128];
        int used = std::snprintf(line, sizeof(line), "0x%08llx: ", (unsigned long long)address);
        for (uint32_t column = 0; column < 16; ++column) {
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

void WriteCrashReport(const host::CrashInfo& info) {
    host::LockGuard guard(ErrorLogLock);
    ErrorLogHeader();
    char name[64];
    ExceptionCodeName(SignalExceptionCode(info.signal), sizeof(name), name);
    char module[260];
    uint32_t section = 0;
    uintptr_t offset = 0;
    AddressToModule(info.instructionAddress, sizeof(module), module, &section, &offset);
    ErrorLogPrintf("EXCEPTION: %s (%s)\r\n", name, info.name ? info.name : "");
    ErrorLogPrintf("ADDRESS: %016llX %04X:%016llX %s\r\n", (unsigned long long)info.instructionAddress,
                   section, (unsigned long long)offset, module);
    ErrorLogPrintf("FAULT ADDRESS: %016llX\r\n\r\nRegisters:\r\n", (unsigned long long)info.faultAddress);
    for (size_t i = 0; i < info.registers.size(); ++i)
        ErrorLogPrintf("%3s=%016llX%s", info.registers[i].first.c_str(),
                       (unsigned long long)info.registers[i].second,
                       (i % 4 == 3 || i + 1 == info.registers.size()) ? "\r\n" : "  ");
    ErrorLogPrintf("\r\nStack trace:\r\n");
    for (const host::StackFrame& frame : host::CaptureStackTrace(0, 64)) {
        AddressToModule(frame.address, sizeof(module), module, &section, &offset);
        ErrorLogPrintf("%016llX %04X:%016llX %s %s+%llu\r\n", (unsigned long long)frame.address, section,
                       (unsigned long long)offset, module,
                       frame.symbol.empty() ? "<unknown symbol>" : frame.symbol.c_str(),
                       (unsigned long long)frame.offset);
    }
    ErrorLogPrintf("\r\nModules:\r\n");
    for (const host::LoadedModule& m : host::ListLoadedModules())
        ErrorLogPrintf("%016llX-%016llX %s\r\n", (unsigned long long)m.base, (unsigned long long)m.end,
                       m.path.c_str());
    ErrorLogPrintf("\r\n");
    ErrorLogFlush(true);
}

namespace {
void CrashFilter(const host::CrashInfo& info) {
    WriteCrashReport(info);
    const std::string path = ErrorLogFileName();
    host::ShowMessageBox("Korvantis stopped because of an internal fault.\nA report was written to " +
                             (path.empty() ? std::string("(no report could be written)") : path),
                         "ERROR", host::kMbOk | host::kMbIconStop);
}
} // namespace

void InstallCrashFilter() {
    host::InstallCrashHandler(CrashFilter);
}

void ErrorLogResetForTesting() {
    host::LockGuard guard(ErrorLogLock);
    if (gFile != host::kNoFile)
        host::FileClose(gFile);
    gFile = host::kNoFile;
    gPending = 0;
    gFileName.clear();
    ErrorLogFirstOpen = true;
}
