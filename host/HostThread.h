// Threads, re-entrant locks, events and the millisecond tick counter.
//
// Ticks are 32-bit and wrap after about 49 days: compare them by difference
// (int32_t(now - then)), never by magnitude.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace host {

uint32_t GetTickCount();
// Test hook: when set, GetTickCount returns what the function returns.
void SetTickSource(std::function<uint32_t()> source);
void Sleep(uint32_t milliseconds);
// Test hook: when set, Sleep calls it instead of waiting (a test clock that
// moves on by the time asked).
void SetSleepHook(std::function<void(uint32_t)> hook);
uint32_t CurrentThreadId();
bool IsMainThread();
// Marks the calling thread as the program's main thread (done at start-up).
void SetMainThread();

// A re-entrant lock in the manner of a critical section.
// A re-entrant lock. Take it through LockGuard, so that every return releases it.
class Lock {
  public:
    void Enter() {
        if (mutex_.try_lock())
            return;
        waiting_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    // Takes the lock only when no other thread holds it; true when taken.
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }
    // True while another thread waits in Enter. A thread that lets go of the
    // lock and takes it again at once can check it and give the waiter its
    // turn: the system's mutex hands nothing over, so a waiter woken a little
    // late finds the lock taken again and can wait for many rounds.
    bool HasWaiters() const { return waiting_.load(std::memory_order_relaxed) > 0; }

  private:
    std::recursive_mutex mutex_;
    std::atomic<int32_t> waiting_{0};
};

class LockGuard {
  public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockGuard() { lock_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    Lock& lock_;
};

// Lets go of a lock the caller holds (once) for the scope, as while waiting
// for another thread that needs it, and takes it back at the scope's end.
class UnlockGuard {
  public:
    explicit UnlockGuard(Lock& lock) : lock_(lock) { lock_.Leave(); }
    ~UnlockGuard() { lock_.Enter(); }
    UnlockGuard(const UnlockGuard&) = delete;
    UnlockGuard& operator=(const UnlockGuard&) = delete;

  private:
    Lock& lock_;
};

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// An event that is signalled by Set. An auto-reset event wakes one waiter and
// clears itself; a manual-reset event stays set until Reset.
class Event {
  public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manualReset_(manualReset), set_(initiallySet) {}
    void Set();
    void Reset();
    // True when the event was set within the time-out.
    bool Wait(uint32_t timeoutMs = kInfinite);
    // Waits without a time-out, first checking for up to `spinMicroseconds`
    // without sleeping: for waits that are usually over within microseconds,
    // where a sleeping thread's wake-up would cost more than the wait.
    void WaitSpinning(uint32_t spinMicroseconds);
    bool IsSet();

  private:
    friend int32_t WaitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs);
    bool TryTake();
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool set_;
};

// Waits until one of the events is set: returns its index, or -1 on time-out.
int32_t WaitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs);

// A joinable thread running a function.
// Runs a thread's body after giving the thread its alternate signal stack,
// so that a crash report can be written even for a stack overflow.
void RunThreadBody(const std::function<void()>& body);

// A thread that is joined when it goes out of scope.
class Thread {
  public:
    Thread() = default;
    explicit Thread(std::function<void()> body) : thread_(RunThreadBody, std::move(body)) {}
    Thread(Thread&&) = default;
    Thread& operator=(Thread&&) = default;
    ~Thread() {
        if (thread_.joinable())
            thread_.join();
    }
    bool Joinable() const { return thread_.joinable(); }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::thread thread_;
};

} // namespace host
