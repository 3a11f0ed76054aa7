// A small pool of worker threads for work that splits into independent
// tasks, such as the computer players' route searches. The pool is started
// on first use with a fixed number of workers and joined at exit.
#pragma once
#include <cstdint>

namespace host {

// The most workers the pool runs beside the calling thread.
constexpr uint32_t kMaxWorkers = 7;

// One task: `index` is the task's number, `slot` the thread running it (0 the
// calling thread, 1 to WorkerCount() the workers), so that a task can use
// scratch of its own thread.
using WorkerTask = void (*)(void* context, uint32_t index, uint32_t slot);

// Workers of the pool: the hardware threads less the caller's, at most
// kMaxWorkers, at least 1, unless SetWorkerCount chose another count.
uint32_t WorkerCount();
// Stops the pool's workers and starts `count` of them (at most kMaxWorkers)
// from then on; 0 runs every task on the calling thread. Returns the count
// before. Not while tasks run.
uint32_t SetWorkerCount(uint32_t count);
// SetWorkerCount for as long as it lives, then the count before.
class ScopedWorkerCount {
  public:
    explicit ScopedWorkerCount(uint32_t count) : before_(SetWorkerCount(count)) {}
    ~ScopedWorkerCount() { SetWorkerCount(before_); }
    ScopedWorkerCount(const ScopedWorkerCount&) = delete;
    ScopedWorkerCount& operator=(const ScopedWorkerCount&) = delete;

  private:
    uint32_t before_;
};
// Starts the workers now unless they run, as the first RunWorkerTasks would,
// so that the first tasks do not wait for threads to start.
void StartWorkers();
// Runs task(context, i, slot) for every i below count on the calling thread
// and the workers, and returns when every task has ended. Tasks do not call
// it themselves, and one thread at a time calls it.
void RunWorkerTasks(uint32_t count, WorkerTask task, void* context);

// RunWorkerTasks with a callable taking (index, slot); it is not copied.
template <class Fn>
void RunWorkerTasks(uint32_t count, Fn& fn) {
    RunWorkerTasks(
        count,
        [](void* context, uint32_t index, uint32_t slot) { (*static_cast<Fn*>(context))(index, slot); }, &fn);
}

} // namespace host
