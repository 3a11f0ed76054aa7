// Ticks, events and thread identity over the C++ standard library.
#include "host/HostThread.h"
#include "host/HostSystem.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace host {
namespace {

std::mutex gTickLock;
std::function<uint32_t()> gTickSource;
std::function<void(uint32_t)> gSleepHook;
std::atomic<uint32_t> gNextThreadId{1};
thread_local uint32_t tThreadId = 0;
std::atomic<uint32_t> gMainThreadId{0};

// Waiters of WaitForAny poll their events in short slices; a shared
// notification channel would couple unrelated events for little gain.
constexpr auto kWaitSlice = std::chrono::milliseconds(1);

} // namespace

uint32_t GetTickCount() {
    {
        std::lock_guard<std::mutex> guard(gTickLock);
        if (gTickSource)
            return gTickSource();
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> guard(gTickLock);
    gTickSource = std::move(source);
}

void Sleep(uint32_t milliseconds) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> guard(gTickLock);
        hook = gSleepHook;
    }
    if (hook) {
        hook(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> guard(gTickLock);
    gSleepHook = std::move(hook);
}

uint32_t CurrentThreadId() {
    if (tThreadId == 0)
        tThreadId = gNextThreadId.fetch_add(1);
    return tThreadId;
}

void SetMainThread() {
    gMainThreadId = CurrentThreadId();
}

bool IsMainThread() {
    const uint32_t main = gMainThreadId.load();
    return main == 0 || main == CurrentThreadId();
}

// The waiters are notified while the lock is held: a woken waiter cannot
// return, and its owner destroy the event, before the notification is over.
void Event::Set() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = false;
}

bool Event::IsSet() {
    std::lock_guard<std::mutex> guard(mutex_);
    return set_;
}

bool Event::TryTake() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!set_)
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return set_; };
    if (timeoutMs == kInfinite)
        changed_.wait(lock, ready);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

void Event::WaitSpinning(uint32_t spinMicroseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicroseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (TryTake())
            return;
        std::this_thread::yield();
    }
    Wait();
}

void RunThreadBody(const std::function<void()>& body) {
    PrepareCrashStackForThisThread();
    body();
    ReleaseCrashStackForThisThread();
}

int32_t WaitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs) {
    // Real time, not GetTickCount: a test's frozen tick source must not make
    // a wait endless.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (uint32_t i = 0; i < count; ++i)
            if (events[i] && events[i]->TryTake())
                return int32_t(i);
        if (timeoutMs != kInfinite && std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(kWaitSlice);
    }
}

} // namespace host
