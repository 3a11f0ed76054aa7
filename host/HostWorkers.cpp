// The worker pool: threads that sleep on a condition until a batch of tasks
// is posted, then take task numbers from a shared counter until none is
// left. The caller takes numbers too and waits until every worker has left
// the batch, so that nothing of it is touched after RunWorkerTasks returns.
#include "host/HostWorkers.h"
#include "host/HostAssert.h"
#include "host/HostThread.h"

#include <algorithm>
#include <array>
#include <sched.h>

namespace host {
namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;

class WorkerPool {
  public:
    ~WorkerPool() { Stop(); }

    uint32_t Count() const { return count_; }

    void Start(uint32_t count) {
        KAVEL_ASSERT(count <= kMaxWorkers && count_ == 0);
        stopping_ = false;
        // A new worker waits for the next batch, not for those before it.
        const uint64_t seen = generation_;
        for (uint32_t i = 0; i < count; ++i)
            threads_[i] = Thread([this, slot = i + 1, seen] { Serve(slot, seen); });
        count_ = count;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        posted_.notify_all();
        for (uint32_t i = 0; i < count_; ++i)
            threads_[i].Join();
        count_ = 0;
    }

    void Run(uint32_t count, WorkerTask task, void* context) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            KAVEL_ASSERT(busy_ == 0);
            batch_ = {task, context, count};
            next_.store(0, std::memory_order_relaxed);
            busy_ = count_;
            ++generation_;
        }
        posted_.notify_all();
        TakeTasks(0);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return busy_ == 0; });
    }

  private:
    struct Batch {
        WorkerTask task = nullptr;
        void* context = nullptr;
        uint32_t count = 0;
    };

    void TakeTasks(uint32_t slot) {
        for (;;) {
            const uint32_t index = next_.fetch_add(1, std::memory_order_relaxed);
            if (index >= batch_.count)
                return;
            batch_.task(batch_.context, index, slot);
        }
    }

    void Serve(uint32_t slot, uint64_t seen) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_)
                    return;
                seen = generation_;
            }
            TakeTasks(slot);
            bool last = false;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                last = --busy_ == 0;
            }
            if (last)
                finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    std::array<Thread, kMaxWorkers> threads_;
    uint32_t count_ = 0;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    uint32_t busy_ = 0; // workers still in the current batch
    Batch batch_;       // written under the lock before a batch is posted
    std::atomic<uint32_t> next_{0};
};

WorkerPool& Pool() {
    static WorkerPool pool;
    return pool;
}

uint32_t ChosenCount = kUnset;
bool Started = false;

// The hardware threads the process may run on: fewer than the machine has
// when it is bound to some cores, where more workers would only take turns.
uint32_t UsableHardwareThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

uint32_t DefaultWorkerCount() {
    const uint32_t hardware = UsableHardwareThreads();
    const uint32_t others = hardware > 1 ? hardware - 1 : 1;
    return std::min(others, kMaxWorkers);
}

} // namespace

uint32_t WorkerCount() {
    return ChosenCount == kUnset ? DefaultWorkerCount() : ChosenCount;
}

uint32_t SetWorkerCount(uint32_t count) {
    KAVEL_ASSERT(count <= kMaxWorkers);
    const uint32_t before = WorkerCount();
    if (Started) {
        Pool().Stop();
        Started = false;
    }
    ChosenCount = count;
    return before;
}

void StartWorkers() {
    if (Started || WorkerCount() == 0)
        return;
    Pool().Start(WorkerCount());
    Started = true;
}

void RunWorkerTasks(uint32_t count, WorkerTask task, void* context) {
    KAVEL_ASSERT(task != nullptr);
    if (WorkerCount() == 0 || count <= 1) {
        for (uint32_t i = 0; i < count; ++i)
            task(context, i, 0);
        return;
    }
    StartWorkers();
    Pool().Run(count, task, context);
}

} // namespace host
