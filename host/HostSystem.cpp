// Process, time, virtual memory, debugger output, message boxes and crashes
// on Linux.
#include "host/HostSystem.h"
#include "host/HostError.h"
#include "host/HostVideoBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace host {
namespace {

// Gives the program local time, page-level memory, message boxes, crash reporting and child
// processes over Linux calls. A mutex guards the replaceable time source and box handler; a signal
// handler cannot wait for it, so crash code reads atomics and values stored beforehand. Installing
// a crash handler prepares the stack, the UTC offset and the unwinder, and a crash signal then
// fills a record, calls the handler and lets the default action end the process. A message box
// goes to the set handler, else to a display thread, else to a default answer.
std::mutex gHookLock;
std::function<LocalTime()> gTimeSource;
MessageBoxHandler gBoxHandler;
std::atomic<int32_t> gBoxesUp{0};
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

// Without x86-64 nothing is added, so the register count and the instruction address stay 0 from
// the caller's zeroed record.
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
    // The loop below appends without a bounds check; this assertion is what keeps a longer table
    // from overrunning the record.
    static_assert(std::size(kRegs) <= kCrashRegisterLimit);
    for (const auto& reg : kRegs)
        info.registers[info.registerCount++] = {reg.name, uint64_t(uc->uc_mcontext.gregs[reg.index])};
    info.instructionAddress = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#else
    (void)info;
    (void)context;
#endif
}

// Runs on the alternate stack: only async-signal-safe work from here on.
void OnCrashSignal(int sig, siginfo_t* si, void* context) {
    const CrashHandler handler = gCrashHandler.load();
    // The exchange lets one crash through. A fault inside the handler, or a second crashing
    // thread, skips the report and goes straight to the default action instead of recursing.
    if (handler && !gInCrash.exchange(true)) {
        CrashInfo info{};
        info.signal = sig;
        info.name = SignalName(sig);
        // si_code 0 or below: sent by kill, sigqueue, tgkill or raise, not
        // raised by a fault; si_addr then holds no address.
        info.sent = si && si->si_code <= 0;
        if (info.sent) {
            info.senderProcess = int64_t(si->si_pid);
            info.senderUser = uint32_t(si->si_uid);
            info.senderIsSelf = si->si_pid == getpid();
        } else {
            info.faultAddress = uintptr_t(si ? si->si_addr : nullptr);
        }
        AddRegisters(info, context);
        handler(info);
    }
    // Fall back to the default action so the process ends with the signal.
    signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and takes effect
    // when the handler returns.
    raise(sig);
}

// The alternate stacks: the first thread's is static, other threads get one
// when they start (host::Thread) and keep it for their lifetime.
constexpr size_t kCrashStackSize = 64 * 1024;
alignas(16) char gFirstCrashStack[kCrashStackSize];
std::atomic<bool> gFirstCrashStackTaken{false};
thread_local std::unique_ptr<char[]> tCrashStack;
// Set also when the thread keeps an alternate stack it already had; tCrashStack stays null in that
// case and for the static stack.
thread_local bool tCrashStackReady = false;

// The time-zone offset of local time, found outside the signal handler.
std::atomic<int64_t> gUtcOffsetSeconds{0};

// Runs when the crash handler is installed, because localtime_r may lock and read zone files. A
// later change of offset, such as summer time, does not reach crash times until the next install.
void NoteUtcOffset() {
    const time_t now = time(nullptr);
    tm parts;
    localtime_r(&now, &parts);
    gUtcOffsetSeconds.store(int64_t(parts.tm_gmtoff));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, uint32_t& month, uint32_t& day) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 becomes 719468: era 4, day of era 135080, year of era 369,
    // day of year 306, month index 10, which gives 1 January 1970.
    days += 719468;
    // Rounds down for negative days, since plain division would round toward zero and make
    // dayOfEra negative.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const uint32_t dayOfEra = uint32_t(days - era * 146097);
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    year = int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

LocalTime GetLocalTime() {
    {
        // The source runs with the lock held, so it must not call GetLocalTime or a setter that
        // takes the same mutex; that would deadlock.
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

int32_t TimeZoneBiasMinutes() {
    const time_t now = time(nullptr);
    tm parts;
    localtime_r(&now, &parts);
    // The sign is that of UTC minus local time: one hour east of UTC has tm_gmtoff 3600 and gives
    // -60.
    return int32_t(-parts.tm_gmtoff / 60);
}

// Under a test's time source a crash report reads the time the source gave
// when it was set (a signal handler cannot call it).
LocalTime gCrashTestTime{};
std::atomic<bool> gCrashTestTimeSet{false};

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gTimeSource = std::move(source);
    // Cleared before the stored time is rewritten and set again after it, so a crash in between
    // uses the real clock and not a half-written value. An empty source leaves it cleared.
    gCrashTestTimeSet = false;
    if (gTimeSource) {
        gCrashTestTime = gTimeSource();
        gCrashTestTimeSet = true;
    }
}

// An unset or empty USER falls through to the password database, and an empty string means that
// neither gave a name.
std::string UserName() {
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return {};
}

std::string ComputerName() {
    char name[256] = {};
    // The last byte is held back and stays 0, so a name cut to fit is still terminated.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

// _exit runs no destructors and no atexit functions and does not flush stdio, hence the flush
// first. The parent sees only the low 8 bits of the code.
void ExitProcess(uint32_t code) {
    std::fflush(nullptr);
    _exit(int(code));
}

size_t PageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Claims address space only: the pages cannot be touched until VirtualCommit opens them. Failure
// gives null, not MAP_FAILED.
void* VirtualReserve(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        SetOsErrorFromErrno();
        return nullptr;
    }
    return p;
}

// The address must lie on a page boundary. Pages read as zero the first time, and committing pages
// that are already open leaves their bytes alone.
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

// Unlike VirtualDecommit this keeps the contents: a later VirtualCommit on the range shows the
// same bytes again.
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
// Constant-initialised, so a lookup made from another file's static initialiser finds a valid
// empty table and no later initialisation wipes what it collected.
constinit ReadOnlyRange gReadOnlyRanges[kMaxReadOnlyRanges]{};
constinit size_t gReadOnlyRangeCount = 0;
std::once_flag gReadOnlyRangesFound;

int CollectReadOnlySegments(dl_phdr_info* info, size_t, void*) {
    for (size_t i = 0; i < info->dlpi_phnum && gReadOnlyRangeCount < kMaxReadOnlyRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Any loaded segment without write permission counts, so code is included as well as
        // constants.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
            continue;
        // Segment addresses are relative to where the program was loaded; a position-independent
        // program has a non-zero dlpi_addr.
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

// The kernel reports the tracing process in the TracerPid line, with 0 for none. The number is
// read after the 10 characters of the label, and atoi skips the tab before it.
bool IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// SIGTRAP is not among the crash signals, so without a debugger the default action ends the
// process and no crash report is made.
void BreakIntoDebugger() {
    raise(SIGTRAP);
}

// Answers as if the user had accepted the default button. With kMbYesNoCancel and
// kMbDefaultButton2 the index is 1 and the answer kIdNo; in a two-button set an index of 2 also
// means the second button. Other button sets give kIdOk.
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

namespace {

// Counts a box for as long as the object lives, so every way out of ShowMessageBox lowers the
// count. Copying is barred because a copy would lower it twice.
struct BoxUp {
    BoxUp() { ++gBoxesUp; }
    ~BoxUp() { --gBoxesUp; }
    BoxUp(const BoxUp&) = delete;
    BoxUp& operator=(const BoxUp&) = delete;
};

// A box on the display, shown on a thread of its own while the caller waits
// for either its answer or a stop request.
struct DisplayBox {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool shown = false;
    int32_t answer = 0;
};

// Never destroyed: a box's thread may still wait on it when the process ends.
struct StopState {
    std::mutex lock;
    std::condition_variable changed;
    // A running count, not a flag: each waiter compares it with the value it saw at its start, so
    // an old stop request does not end a later box.
    uint64_t requests = 0;
    MessageBoxStopHandler handler = nullptr;
};

StopState& Stops() {
    static StopState& state = *std::make_unique<StopState>().release();
    return state;
}

// The answer of the box, or nothing when a stop request came first (the
// box's thread is then left to end with the process).
std::optional<int32_t> WaitForDisplayBox(const std::string& text, const std::string& caption,
                                         uint32_t style) {
    auto box = std::make_shared<DisplayBox>();
    StopState& stops = Stops();
    // Held from before the thread starts until the wait releases it. The thread needs this lock to
    // notify, so its wake-up cannot fall between the check of done and the wait.
    std::unique_lock<std::mutex> stop(stops.lock);
    const uint64_t stopsBefore = stops.requests;
    // The strings are captured by copy because a stop request lets the caller return while this
    // detached thread still shows the box.
    std::thread([box, text, caption, style] {
        int32_t answer = 0;
        const bool shown = VideoShowMessageBox(text, caption, style, answer);
        {
            std::lock_guard<std::mutex> guard(box->lock);
            box->done = true;
            box->shown = shown;
            box->answer = answer;
        }
        // Under the stop lock, so that the waiter cannot miss the wake-up.
        StopState& state = Stops();
        std::lock_guard<std::mutex> wake(state.lock);
        state.changed.notify_all();
    }).detach();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(box->lock);
            // Checked before the stop count, so an answer that is already there wins over a stop
            // request. A box that could not be shown gives the default answer.
            if (box->done)
                return box->shown ? box->answer : DefaultAnswer(style);
        }
        if (stops.requests != stopsBefore)
            return std::nullopt;
        stops.changed.wait(stop);
    }
}

} // namespace

int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style) {
    // Copied out so that the hook lock is not held while the box is up; the handler may then
    // replace itself or ask for the local time.
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        handler = gBoxHandler;
    }
    const BoxUp up;
    if (handler)
        return handler(text, caption, style);
    std::fprintf(stderr, "[%s]\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    if (!VideoBoxesReachADisplay())
        return DefaultAnswer(style);
    if (const std::optional<int32_t> answer = WaitForDisplayBox(text, caption, style))
        return *answer;
    // Reached only after a stop request. The stop handler is called outside the lock, so it may
    // itself call StopMessageBoxes; if it returns, the caller gets the default answer.
    MessageBoxStopHandler stopHandler = nullptr;
    {
        std::lock_guard<std::mutex> guard(Stops().lock);
        stopHandler = Stops().handler;
    }
    if (stopHandler)
        stopHandler();
    return DefaultAnswer(style);
}

void SetMessageBoxStopHandler(MessageBoxStopHandler handler) {
    std::lock_guard<std::mutex> guard(Stops().lock);
    Stops().handler = handler;
}

// Wakes every waiting display box. It takes a mutex, so it must not be called from a signal
// handler. Boxes answered by a set handler do not notice it.
void StopMessageBoxes() {
    StopState& stops = Stops();
    std::lock_guard<std::mutex> guard(stops.lock);
    ++stops.requests;
    stops.changed.notify_all();
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gBoxHandler = std::move(handler);
}

bool MessageBoxIsUp() {
    return gBoxesUp.load() > 0;
}

// The stop must not be 0, as it is a divisor.
std::string ExpandTabs(std::string_view text, size_t stop) {
    std::string out;
    out.reserve(text.size());
    size_t column = 0;
    for (const char c : text) {
        if (c == '\t') {
            // Fills up to the next multiple of the stop: with stop 4, a tab at column 2 becomes 2
            // spaces and one at column 4 becomes 4.
            const size_t spaces = stop - column % stop;
            out.append(spaces, ' ');
            column += spaces;
            continue;
        }
        out.push_back(c);
        // A UTF-8 continuation byte adds no column.
        column = c == '\n' ? 0 : column + ((uint8_t(c) & 0xC0) != 0x80 ? 1 : 0);
    }
    return out;
}

void InstallCrashHandler(CrashHandler handler) {
    gCrashHandler = handler;
    // Arms the report again after an earlier crash record was taken.
    gInCrash = false;
    PrepareCrashStackForThisThread();
    NoteUtcOffset();
    // The first backtrace may load the unwinder, which allocates: do it here.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK lets a stack overflow be reported, as the overflowed stack has no room for the
    // handler. SA_RESETHAND restores the default action on entry, so the same signal does not
    // enter the handler twice.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kCrashSignals)
        sigaction(sig, &action, nullptr);
}

// The alternate stack belongs to one thread, so each thread must call this itself. Repeated calls
// do nothing once it has succeeded.
bool PrepareCrashStackForThisThread() {
    if (tCrashStackReady)
        return true;
    // A thread that has an alternate stack already (the sanitizers give every
    // thread one) keeps it: its owner frees it when the thread ends.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kCrashStackSize / 2) {
        tCrashStackReady = true;
        return true;
    }
    stack_t stack{};
    // The exchange gives the static stack to exactly one caller; later threads allocate their own.
    if (!gFirstCrashStackTaken.exchange(true)) {
        stack.ss_sp = gFirstCrashStack;
    } else {
        tCrashStack = std::make_unique<char[]>(kCrashStackSize);
        stack.ss_sp = tCrashStack.get();
    }
    stack.ss_size = kCrashStackSize;
    tCrashStackReady = sigaltstack(&stack, nullptr) == 0;
    return tCrashStackReady;
}

// Frees only a stack allocated here; the static one and one that was already present are left in
// place. The kernel must let go of it before the memory is freed, or a later signal would run on
// freed memory.
void ReleaseCrashStackForThisThread() {
    if (!tCrashStack)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    tCrashStack.reset();
    tCrashStackReady = false;
}

int CrashOpenForAppend(const char* nativePath) {
    return open(nativePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Removes whatever has the name and then insists on creating it, so neither an old file nor a link
// at that path is written through. Gives -1 when the name still exists or cannot be made.
int CrashCreateFile(const char* nativePath) {
    unlink(nativePath);
    return open(nativePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// write may take only part of the data, so it goes on from where it stopped. An interrupted call
// is repeated; any other error drops the rest silently.
void CrashWrite(int descriptor, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        count -= size_t(written);
    }
}

void CrashClose(int descriptor) {
    if (descriptor >= 0)
        close(descriptor);
}

// Makes one level only, so the parent must exist. A folder that is already there counts as
// success, a plain file of that name does not.
bool CrashMakeFolder(const char* nativePath) {
    if (mkdir(nativePath, 0700) == 0)
        return true;
    struct stat status;
    return stat(nativePath, &status) == 0 && S_ISDIR(status.st_mode);
}

uint32_t CrashStackTrace(uintptr_t* addresses, uint32_t limit) {
    void* frames[128];
    // The limit is capped to the local array before the conversion to int; the caller's array
    // needs room for the smaller of limit and 128.
    const int count = backtrace(frames, int(std::min<uint32_t>(limit, 128)));
    for (int i = 0; i < count; ++i)
        addresses[i] = uintptr_t(frames[i]);
    return count > 0 ? uint32_t(count) : 0;
}

LocalTime CrashLocalTime() {
    if (gCrashTestTimeSet.load())
        return gCrashTestTime;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = int64_t(now.tv_sec) + gUtcOffsetSeconds.load();
    // Rounds down before 1970 too: second -1 gives day -1 and 86399 seconds within that day.
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    int64_t year = 0;
    uint32_t month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // Day 0 gives 11 % 7 = 4, with Sunday as 0. Adding 11 keeps the sum positive for negative
    // days: day -1 gives 10 % 7 = 3.
    const uint32_t weekday = uint32_t(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return LocalTime{uint16_t(year),         uint16_t(month),
                     uint16_t(weekday),      uint16_t(day),
                     uint16_t(inDay / 3600), uint16_t(inDay / 60 % 60),
                     uint16_t(inDay % 60),   uint16_t(now.tv_nsec / 1000000)};
}

namespace {

// Leaves p on the first character that is not a lowercase hex digit, which is how the caller finds
// the dash.
uintptr_t ParseHex(const char*& p, const char* end) {
    uintptr_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * 16 + uintptr_t(digit);
    }
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool ParseMapping(const char* line, const char* end, CrashMapping& out) {
    const char* p = line;
    out.start = ParseHex(p, end);
    if (p == end || *p != '-')
        return false;
    ++p;
    out.end = ParseHex(p, end);
    // Skips perms, offset, dev and inode. What follows must start with a slash, so anonymous
    // memory and names such as [heap] are rejected.
    for (int field = 0; field < 4; ++field) {
        while (p < end && *p == ' ')
            ++p;
        while (p < end && *p != ' ')
            ++p;
    }
    while (p < end && *p == ' ')
        ++p;
    if (p == end || *p != '/')
        return false;
    size_t length = size_t(end - p);
    if (length >= sizeof(out.path))
        length = sizeof(out.path) - 1;
    std::memcpy(out.path, p, length);
    out.path[length] = 0;
    return true;
}

} // namespace

// Reads the map through a fixed buffer with no allocation, so a crash handler can use it. The
// mapping passed to visit lives only for that call; returning false ends the walk.
void CrashVisitMappings(bool (*visit)(const CrashMapping& mapping, void* context), void* context) {
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    size_t held = 0;
    CrashMapping previous{};
    bool going = true;
    while (going) {
        const ssize_t got = read(maps, buffer + held, sizeof(buffer) - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += size_t(got);
        size_t start = 0;
        for (size_t i = 0; i < held && going; ++i) {
            if (buffer[i] != '\n')
                continue;
            CrashMapping mapping{};
            if (ParseMapping(buffer + start, buffer + i, mapping)) {
                const bool sameFile = std::strcmp(mapping.path, previous.path) == 0;
                // Numbers the successive mappings of one file 1, 2, 3. Lines without a file path
                // do not update previous, so they do not restart the count.
                mapping.segment = sameFile ? previous.segment + 1 : 1;
                previous = mapping;
                going = visit(mapping, context);
            }
            start = i + 1;
        }
        // A line longer than the buffer is dropped whole.
        held = start == 0 && held == sizeof(buffer) ? 0 : held - start;
        // Moves the unfinished last line to the front, where the next read completes it. There is
        // always room left, since a read of 0 bytes would look like the end of the file.
        std::memmove(buffer, buffer + start, held);
    }
    close(maps);
}

CrashHandler CurrentCrashHandler() {
    return gCrashHandler.load();
}

// The handler is cleared first, so a signal that arrives before the loop is done just takes the
// default action.
void RemoveCrashHandler() {
    gCrashHandler = nullptr;
    for (const int sig : kCrashSignals)
        signal(sig, SIG_DFL);
}

std::vector<StackFrame> CaptureStackTrace(uint32_t skip, uint32_t maxFrames) {
    // One extra slot is for this function's own frame, which the loop skips: skip 0 and maxFrames
    // 10 collect 11 addresses and return at most 10.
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
                // Names that are not mangled C++, such as C functions, fail to demangle and are
                // used as they are.
                frame.symbol = (status == 0 && demangled) ? demangled : info.dli_sname;
                std::free(demangled);
                frame.offset = frame.address - uintptr_t(info.dli_saddr);
            } else if (info.dli_fbase) {
                // With no symbol the offset counts from the module's load address instead of from
                // a function's start.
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
        // Fewer than 4 values means a line with no path. The path is read to the end of the line,
        // so it may contain spaces.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %1023[^\n]", &start, &end, perms, path) < 4)
            continue;
        if (path[0] != '/')
            continue;
        // A file's segments normally follow one another, so neighbours with the same path become
        // one range from the first start to the last end.
        if (!modules.empty() && modules.back().path == path) {
            modules.back().end = end;
            continue;
        }
        modules.push_back(LoadedModule{path, start, end});
    }
    return modules;
}

// The child has only the calling thread, so the body must not need a lock that another thread held
// at the fork. Just 8 bits of its result come back: 256 arrives as 0 and -1 as 255.
int32_t RunInChildProcess(const std::function<int32_t()>& body) {
    // Empties the stdio buffers before they are duplicated; otherwise a flush in the child would
    // write the pending text a second time.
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

// Returns at once with the child's id, or -1 when the fork failed. The caller must reap the child,
// which KillChildProcess does.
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
    // kill treats 0 and negative ids as process groups or as every process it may signal, so a
    // failed start's -1 must not get through.
    if (processId <= 0)
        return;
    kill(pid_t(processId), SIGKILL);
    int status = 0;
    waitpid(pid_t(processId), &status, 0);
}

} // namespace host
