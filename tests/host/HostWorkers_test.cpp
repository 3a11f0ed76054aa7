// The worker pool: every task of a batch runs once, on a slot of its own
// thread, whatever the number of workers, and the pool can be restarted.
#include "host/HostWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(HostWorkers, TheDefaultCountLeavesTheCallerItsThreadAndStaysSmall) {
    EXPECT_GE(host::WorkerCount(), 1u);
    EXPECT_LE(host::WorkerCount(), host::kMaxWorkers);
}

TEST(HostWorkers, EveryTaskRunsOnceOnAValidSlot) {
    struct Case {
        uint32_t workers;
        uint32_t tasks;
    };
    constexpr Case kCases[] = {{0, 0}, {0, 9}, {1, 1}, {1, 40}, {3, 2}, {3, 500}, {7, 64}};
    for (const Case& c : kCases) {
        const host::ScopedWorkerCount pool(c.workers);
        // Started ahead or by the first batch, the pool runs the same.
        if (c.workers % 2 == 1)
            host::StartWorkers();
        for (uint32_t round = 0; round < 3; ++round) {
            std::vector<std::atomic<uint32_t>> runs(c.tasks);
            std::vector<uint32_t> slots(c.tasks, 99);
            auto task = [&](uint32_t index, uint32_t slot) {
                runs[index].fetch_add(1);
                slots[index] = slot;
            };
            host::RunWorkerTasks(c.tasks, task);
            for (uint32_t i = 0; i < c.tasks; ++i) {
                EXPECT_EQ(runs[i].load(), 1u) << c.workers << " workers, task " << i;
                EXPECT_LE(slots[i], c.workers) << c.workers << " workers, task " << i;
            }
        }
    }
}

TEST(HostWorkers, NoWorkersRunsEveryTaskOnTheCallerInOrder) {
    const host::ScopedWorkerCount pool(0);
    std::vector<uint32_t> order;
    auto task = [&](uint32_t index, uint32_t slot) {
        EXPECT_EQ(slot, 0u);
        order.push_back(index);
    };
    host::RunWorkerTasks(5, task);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

} // namespace
