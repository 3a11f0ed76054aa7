/*
 * Checks the order, removal, stacking and threaded use of event handlers. Small handlers append a
 * letter to one shared string, so that string records which of them ran and in what order. The
 * fixture's Dispatch clears it, sends one event and returns the record. The registry and the
 * string are both global, so the fixture empties them before a test and destroys the registry
 * again after it.
 */
#include "kavel/core/KErr.h"
#include "kavel/graphics/KEvt.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kType = KEvtType("TEST");
std::string gCalls;

struct Event {
    int value;
};

void A(void*) {
    gCalls += 'A';
}
void B(void*) {
    gCalls += 'B';
}
void C(void*) {
    gCalls += 'C';
}
void D(void*) {
    gCalls += 'D';
}
// Lower case keeps this handler apart from B in the record. The break is requested through the
// event pointer the handler received.
void BreakingB(void* e) {
    gCalls += 'b';
    KEvtBreakHandlerChain(e);
}
// Adds one more D each time it runs, so the number of D handlers grows by one per dispatch.
void RegistersD(void*) {
    gCalls += 'r';
    KEvtRegisterHandler(kType, 1, 0, 0, D);
}
void RemovesA(void*) {
    gCalls += 'x';
    KEvtUnregisterHandler(kType, 1, 0, A);
}

class KEvtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KEvtDestroy();
        gCalls.clear();
    }
    void TearDown() override { KEvtDestroy(); }
    std::string Dispatch(uint32_t subtype = 0) {
        gCalls.clear();
        Event e{0};
        KEvtDispatch(kType, 1, subtype, &e);
        return gCalls;
    }
};

} // namespace

TEST_F(KEvtTest, NewestRunsFirst) {
    KEvtRegisterHandler(kType, 1, 0, 0, A);
    KEvtRegisterHandler(kType, 1, 0, 0, B);
    KEvtRegisterHandler(kType, 1, 0, 0, C);
    EXPECT_EQ(Dispatch(), "CBA");
}

TEST_F(KEvtTest, BreakStopsOnlyThisDispatch) {
    KEvtRegisterHandler(kType, 1, 0, 0, A);
    KEvtRegisterHandler(kType, 1, 0, 0, BreakingB);
    KEvtRegisterHandler(kType, 1, 0, 0, C);
    Event e{0};
    gCalls.clear();
    // The result is 1 although the chain was cut before A could run.
    EXPECT_EQ(KEvtDispatch(kType, 1, 0, &e), 1u);
    EXPECT_EQ(gCalls, "Cb");
    // The second dispatch starts from the newest handler again: C runs, then BreakingB cuts the
    // chain anew. A is reached only once BreakingB is removed.
    gCalls.clear();
    KEvtDispatch(kType, 1, 0, &e);
    EXPECT_EQ(gCalls, "Cb");
    KEvtUnregisterHandler(kType, 1, 0, BreakingB);
    EXPECT_EQ(Dispatch(), "CA");
}

TEST_F(KEvtTest, ChangesDuringADispatch) {
    KEvtRegisterHandler(kType, 1, 0, 0, A);
    KEvtRegisterHandler(kType, 1, 0, 0, RemovesA);
    KEvtRegisterHandler(kType, 1, 0, 0, RegistersD);
    EXPECT_EQ(Dispatch(), "rx");  // D is too new for this dispatch, A is gone
    EXPECT_EQ(Dispatch(), "Drx"); // and a second D is registered
    EXPECT_EQ(Dispatch(), "DDrx");
}

TEST_F(KEvtTest, UnknownKeysAndSharedBuckets) {
    Event e{0};
    EXPECT_EQ(KEvtDispatch(kType, 9, 0, &e), 0u);
    // Subtypes 1, 5 and 9 are equal modulo 4, so a table indexed by the low two bits would put
    // them together. A dispatch must still run exact matches only.
    KEvtRegisterHandler(kType, 1, 1, 0, A);
    KEvtRegisterHandler(kType, 1, 5, 0, B);
    EXPECT_EQ(Dispatch(1), "A");
    EXPECT_EQ(Dispatch(5), "B");
    EXPECT_EQ(Dispatch(9), "");
}

TEST_F(KEvtTest, PushRegisterPop) {
    KEvtRegisterHandler(kType, 1, 0, 0, A);
    KEvtRegisterHandler(kType, 1, 0, 0, B);
    EXPECT_EQ(KEvtPushHandlers(kType, 1), 1u);
    KEvtRegisterHandler(kType, 1, 0, 0, D);
    EXPECT_EQ(Dispatch(), "DBA");
    // The pop drops D, which was registered after the push, and leaves the saved A and B.
    KEvtPopHandlers(kType, 1);
    EXPECT_EQ(Dispatch(), "BA");
    // A pop with no saved level removes the key.
    KEvtPopHandlers(kType, 1);
    EXPECT_EQ(Dispatch(), "");
    EXPECT_EQ(KEvtPushHandlers(kType, 1), 0u);
}

TEST_F(KEvtTest, BadRegistrationsAndRemovalBySubtype) {
    KErrSetLastError(0);
    EXPECT_EQ(KEvtRegisterHandler(kType, 1, 0, 0, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(KEvtRegisterHandler(kType, 1, 0, 1, A), 0u);
    KEvtRegisterHandler(kType, 1, 2, 0, A);
    KEvtRegisterHandler(kType, 1, 2, 0, B);
    KEvtRegisterHandler(kType, 1, 3, 0, C);
    // A null handler removes both handlers of subtype 2 and leaves C under subtype 3. Repeating
    // the call finds nothing and gives 0.
    EXPECT_EQ(KEvtUnregisterHandler(kType, 1, 2, nullptr), 1u);
    EXPECT_EQ(Dispatch(2), "");
    EXPECT_EQ(Dispatch(3), "C");
    EXPECT_EQ(KEvtUnregisterHandler(kType, 1, 2, nullptr), 0u);
}

TEST_F(KEvtTest, ManyHandlersKeepTheirOrderAcrossGrowth) {
    // Static, because only lambdas without captures convert to plain handler pointers.
    static std::vector<int> order;
    order.clear();
    static constexpr KEvtHandler kHandlers[] = {
        [](void*) { order.push_back(0); }, [](void*) { order.push_back(1); },
        [](void*) { order.push_back(2); }, [](void*) { order.push_back(3); }};
    for (int i = 0; i < 40; ++i) {
        KEvtRegisterHandler(kType, 1, uint32_t(i % 7), 0, kHandlers[i % 4]);
        KEvtRegisterHandler(kType, uint32_t(100 + i), 0, 0, A); // grows the table of keys
    }
    // Subtype 0 was used at i = 0, 7, 14, 21, 28 and 35, so newest first the record must be 3, 0,
    // 1, 2, 3, 0.
    Dispatch(0);
    std::vector<int> expected;
    for (int i = 39; i >= 0; --i)
        if (i % 7 == 0)
            expected.push_back(i % 4);
    EXPECT_EQ(order, expected);
}

TEST_F(KEvtTest, ThreadsDispatchAndRegisterAtOnce) {
    static std::atomic<int> hits{0};
    KEvtRegisterHandler(kType, 1, 0, 0, [](void*) { ++hits; });
    std::thread other([] {
        for (int i = 0; i < 2000; ++i) {
            KEvtRegisterHandler(kType, 1, 0, 0, C);
            KEvtUnregisterHandler(kType, 1, 0, C);
        }
    });
    Event e{0};
    for (int i = 0; i < 2000; ++i)
        KEvtDispatch(kType, 1, 0, &e);
    // The join must precede TearDown, which destroys the registry the thread uses. The counting
    // handler is never removed, so each of the 2000 dispatches has to reach it.
    other.join();
    EXPECT_EQ(hits.load(), 2000);
}
