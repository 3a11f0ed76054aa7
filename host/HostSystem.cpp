// Process, time, virtual memory, debugger output, message boxes and crashes
// on Linux.
#include "host/HostSystem.h"
#include "host/HostError.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fstream>
#include <link.h>
#include <mutex>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace host {
namespace {

std::mutex gHookLock;
std::function<LocalTime()> gTimeSource;
MessageBoxHandler gBoxHandler;
MessageBoxHandler gBoxPresenter;
std::atomic<bool> gDebugOutput{std::getenv("KORVANTIS_DEBUG_OUTPUT") != nullptr};
std::atomic<CrashHandler> gCrashHandler{nullptr};
std::atomic<bool> gInCrash{false};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "SIGNAL";
    }
}

void AddRegisters(CrashInfo& info, const void* context) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    static constexpr struct {
        const char* name;
        int index;
    } kRegs[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                 {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"R8", REG_R8},   {"R9", REG_R9},
                 {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
                 {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL}};
    for (const auto& reg : kRegs)
        info.registers.emplace_back(reg.name, uint64_t(uc->uc_mcontext.gregs[reg.index]));
    info.instructionAddress = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#else
    (void)info;
    (void)context;
#endif
}

void OnCrashSignal(int sig, siginfo_t* si, void* context) {
    const CrashHandler handler = gCrashHandler.load();
    if (handler && !gInCrash.exchange(true)) {
        CrashInfo info{sig, SignalName(sig), uintptr_t(si ? si->si_addr : nullptr), 0, {}};
        AddRegisters(info, context);
        handler(info);
    }
    // Fall back to the default action so the process ends with the signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

LocalTime GetLocalTime() {
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        if (gTimeSource)
            return gTimeSource();
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm parts;
    localtime_r(&tv.tv_sec, &parts);
    return LocalTime{uint16_t(parts.tm_year + 1900), uint16_t(parts.tm_mon + 1), uint16_t(parts.tm_wday),
                     uint16_t(parts.tm_mday),        uint16_t(parts.tm_hour),    uint16_t(parts.tm_min),
                     uint16_t(parts.tm_sec),         uint16_t(tv.tv_usec / 1000)};
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gTimeSource = std::move(source);
}

std::string UserName() {
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return {};
}

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

void ExitProcess(uint32_t code) {
    std::fflush(nullptr);
    _exit(int(code));
}

size_t PageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

void* VirtualReserve(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        SetOsErrorFromErrno();
        return nullptr;
    }
    return p;
}

bool VirtualCommit(void* address, size_t size) {
    if (mprotect(address, size, PROT_READ | PROT_WRITE) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

bool VirtualDecommit(void* address, size_t size) {
    // Give the pages back and make them inaccessible; the range stays reserved.
    if (madvise(address, size, MADV_DONTNEED) != 0 || mprotect(address, size, PROT_NONE) != 0) {
        SetOsErrorFromErrno();
        return false;
    }
    return true;
}

bool VirtualProtectNoAccess(void* address, size_t size) {
    if (mprotect(address, size, PROT_NONE) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

bool VirtualRelease(void* address, size_t size) {
    if (munmap(address, size) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

namespace {

// The program's own read-only segments, found once: its string literals and
// constant tables lie there, and their bytes never change while it runs.
struct ReadOnlyRange {
    uintptr_t begin;
    uintptr_t end;
};
constexpr size_t kMaxReadOnlyRanges = 8;
constinit ReadOnlyRange gReadOnlyRanges[kMaxReadOnlyRanges]{};
constinit size_t gReadOnlyRangeCount = 0;
std::once_flag gReadOnlyRangesFound;

int CollectReadOnlySegments(dl_phdr_info* info, size_t, void*) {
    for (size_t i = 0; i < info->dlpi_phnum && gReadOnlyRangeCount < kMaxReadOnlyRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
            continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        gReadOnlyRanges[gReadOnlyRangeCount++] = {begin, begin + segment.p_memsz};
    }
    return 1; // the first object listed is the program itself
}

} // namespace

bool IsInReadOnlyImage(const void* address) {
    std::call_once(gReadOnlyRangesFound, [] { dl_iterate_phdr(CollectReadOnlySegments, nullptr); });
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    for (size_t i = 0; i < gReadOnlyRangeCount; ++i)
        if (value >= gReadOnlyRanges[i].begin && value < gReadOnlyRanges[i].end)
            return true;
    return false;
}

void DebugOutput(const char* text) {
    if (!gDebugOutput.load() || !text)
        return;
    std::fputs(text, stderr);
}

void SetDebugOutputEnabled(bool enabled) {
    gDebugOutput = enabled;
}

bool IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

void BreakIntoDebugger() {
    raise(SIGTRAP);
}

int32_t DefaultAnswer(uint32_t style) {
    const uint32_t buttons = style & kMbButtonMask;
    const int index = (style & kMbDefaultButton3) ? 2 : ((style & kMbDefaultButton2) ? 1 : 0);
    switch (buttons) {
        case kMbOkCancel:
            return index == 0 ? kIdOk : kIdCancel;
        case kMbYesNo:
            return index == 0 ? kIdYes : kIdNo;
        case kMbYesNoCancel:
            return index == 0 ? kIdYes : (index == 1 ? kIdNo : kIdCancel);
        default:
            return kIdOk;
    }
}

int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
    MessageBoxHandler handler;
    MessageBoxHandler presenter;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        handler = gBoxHandler;
        presenter = gBoxPresenter;
    }
    if (handler)
        return handler(text, caption, style);
    if (presenter)
        return presenter(text, caption, style);
    std::fprintf(stderr, "[%s]\n%s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(style);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gBoxHandler = std::move(handler);
}

void SetMessageBoxPresenter(MessageBoxHandler presenter) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gBoxPresenter = std::move(presenter);
}

void InstallCrashHandler(CrashHandler handler) {
    gCrashHandler = handler;
    gInCrash = false;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kCrashSignals)
        sigaction(sig, &action, nullptr);
}

CrashHandler CurrentCrashHandler() {
    return gCrashHandler.load();
}

void RemoveCrashHandler() {
    gCrashHandler = nullptr;
    for (const int sig : kCrashSignals)
        signal(sig, SIG_DFL);
}

std::vector<StackFrame> CaptureStackTrace(uint32_t skip, uint32_t maxFrames) {
    std::vector<void*> addresses(size_t(maxFrames) + skip + 1);
    const int count = backtrace(addresses.data(), int(addresses.size()));
    std::vector<StackFrame> frames;
    for (int i = int(skip) + 1; i < count; ++i) {
        StackFrame frame{uintptr_t(addresses[size_t(i)]), {}, {}, 0};
        Dl_info info;
        if (dladdr(addresses[size_t(i)], &info)) {
            if (info.dli_fname)
                frame.module = info.dli_fname;
            if (info.dli_sname) {
                int status = 0;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                frame.symbol = (status == 0 && demangled) ? demangled : info.dli_sname;
                std::free(demangled);
                frame.offset = frame.address - uintptr_t(info.dli_saddr);
            } else if (info.dli_fbase) {
                frame.offset = frame.address - uintptr_t(info.dli_fbase);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<LoadedModule> ListLoadedModules() {
    std::vector<LoadedModule> modules;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        char path[1024] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %1023[^\n]", &start, &end, perms, path) < 4)
            continue;
        if (path[0] != '/')
            continue;
        if (!modules.empty() && modules.back().path == path) {
            modules.back().end = end;
            continue;
        }
        modules.push_back(LoadedModule{path, start, end});
    }
    return modules;
}

int32_t RunInChildProcess(const std::function<int32_t()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t StartChildProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    return child;
}

void KillChildProcess(int64_t processId) {
    if (processId <= 0)
        return;
    kill(pid_t(processId), SIGKILL);
    int status = 0;
    waitpid(pid_t(processId), &status, 0);
}

} // namespace host
