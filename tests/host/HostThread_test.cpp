/*
 * Checks the threading primitives the host layer offers: events that reset themselves or stay set,
 * waiting on several events, the replaceable tick counter, and a lock one thread may enter twice.
 */
#include "host/HostThread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

TEST(HostEvent, AutoResetWakesOnceManualStaysSet) {
    host::Event autoEvent(false, true);
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));
    host::Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(HostEvent, WaitForAnyReturnsTheSetEventOrTimesOut) {
    host::Event a, b;
    host::Event* events[] = {&a, &b};
    // Neither event is set, so the 5 ms run out and the result is -1 instead of an index.
    EXPECT_EQ(host::WaitForAny(events, 2, 5), -1);
    host::Thread setter([&] {
        host::Sleep(5);
        b.Set();
    });
    EXPECT_EQ(host::WaitForAny(events, 2, host::kInfinite), 1);
}

TEST(HostTicks, TickSourceCanBeReplacedAndWrapsByDifference) {
    uint32_t now = 0xFFFFFFF0u;
    host::SetTickSource([&] { return now; });
    const uint32_t then = host::GetTickCount();
    // The counter wraps from 0xFFFFFFF0 to 0x10, yet unsigned subtraction still gives 0x20.
    now += 0x20;
    EXPECT_EQ(int32_t(host::GetTickCount() - then), 0x20);
    // The source refers to a local variable, so it must be removed before the test returns.
    host::SetTickSource(nullptr);
}

TEST(HostLock, IsReentrant) {
    host::Lock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
    lock.Leave();
}

// A waiter that wakes may destroy the event at once, while the thread that
// set it is still inside Set (ThreadSanitizer and AddressSanitizer see a
// notification on a destroyed condition otherwise).
TEST(HostEvent, WokenWaiterMayDestroyTheEventAtOnce) {
    for (int round = 0; round < 500; ++round) {
        for (const bool manual : {false, true}) {
            auto event = std::make_unique<host::Event>(manual, false);
            host::Event* raw = event.get();
            host::Thread setter([raw] { raw->Set(); });
            EXPECT_TRUE(event->Wait());
            // Destroying before the join is the point: the setter may not have returned from Set
            // yet.
            event.reset();
            setter.Join();
        }
    }
}
