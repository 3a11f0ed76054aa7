// Control timers: order of firing, one firing per pass, rescheduling from the
// pass, killing from a callback, and timers without a callback that send
// their owner user message 8.
#include "host/HostThread.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/timer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// SetUp does not reset this clock, so most tests add to whatever value the test before left.
uint32_t gNow = 5000;
std::vector<std::string> gFired;

struct Owners {
    _CTRL a{}, b{}, c{};
};

std::string Name(const _CTRL* owner, uint16_t id);
// Lets Name and the callbacks without captures reach the fixture's owners. It is set only between
// SetUp and TearDown, so Name must not run outside a test.
Owners* gOwners = nullptr;

// Any owner other than a or b is named "c", so a wrong pointer would show up as "c" too.
std::string Name(const _CTRL* owner, uint16_t id) {
    const char* who = owner == &gOwners->a ? "a" : owner == &gOwners->b ? "b" : "c";
    return std::string(who) + std::to_string(id);
}

void Record(_CTRL* owner, uint16_t id) {
    gFired.push_back(Name(owner, id));
}

// Messages get the prefix "msg " so that a test can tell them from callbacks, which Record stores
// without it.
uint32_t RecordTimerMessage(_CTRL* owner, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgTimer)
        gFired.push_back("msg " + Name(owner, uint16_t(event->param)));
    return 1;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::SetTickSource([] { return gNow; });
        gOwners = &owners;
        gFired.clear();
        for (_CTRL* c : {&owners.a, &owners.b, &owners.c})
            c->proc = RecordTimerMessage;
    }
    void TearDown() override {
        // The owners die with the fixture while the timer lists are global, so a timer left behind
        // would point at a dead owner in the next test.
        for (_CTRL* c : {&owners.a, &owners.b, &owners.c})
            DlgKillTimers(c);
        EXPECT_EQ(ActiveTimers, nullptr);
        EXPECT_EQ(FiredTimers, nullptr);
        host::SetTickSource(nullptr);
        gOwners = nullptr;
    }
    // Walks the active list from its head, which is the next timer due, without firing anything.
    static std::vector<std::string> Order() {
        std::vector<std::string> out;
        for (const _DLGTIMER* t = ActiveTimers; t; t = t->next)
            out.push_back(Name(t->owner, t->id));
        return out;
    }
    Owners owners;
};

TEST_F(TimerTest, TimersDueTogetherFireInListOrderTheLaterSetFirst) {
    DlgSetTimer(1, &owners.a, 100, Record);
    DlgSetTimer(2, &owners.b, 100, Record);
    gNow += 40;
    // Due at start + 40 + 60, the same moment as the two set at start + 100.
    DlgSetTimer(3, &owners.c, 60, Record); // the same due time, set later
    EXPECT_EQ(Order(), (std::vector<std::string>{"c3", "b2", "a1"}));
    // 40 + 61 = 101, one past the shared due time, since a timer fires only when its time has
    // passed.
    gNow += 61;
    DlgRunTimers();
    EXPECT_EQ(gFired, (std::vector<std::string>{"c3", "b2", "a1"}));
}

TEST_F(TimerTest, ALateTimerFiresOnceAndIsRescheduledFromThePass) {
    DlgSetTimer(7, &owners.a, 100, Record);
    // The pass at 550 sets the next due time to 650, not to 200, so the missed intervals are not
    // made up. At 650 nothing fires, at 651 the timer does.
    gNow += 550; // due 450 ms ago
    DlgRunTimers();
    EXPECT_EQ(gFired, std::vector<std::string>{"a7"});
    gNow += 100;
    DlgRunTimers();
    EXPECT_EQ(gFired.size(), 1u) << "exactly due is not yet past due";
    gNow += 1;
    DlgRunTimers();
    EXPECT_EQ(gFired.size(), 2u);
}

TEST_F(TimerTest, ACallbackSlowerThanItsIntervalStillFiresOncePerPass) {
    DlgSetTimer(1, &owners.a, 1, [](_CTRL* owner, uint16_t id) {
        Record(owner, id);
        // With an interval of 1 ms the timer is due again before its own pass has ended, and it
        // must still wait for the next pass.
        gNow += 5;
    });
    gNow += 2;
    DlgRunTimers();
    EXPECT_EQ(gFired.size(), 1u);
}

TEST_F(TimerTest, ACallbackThatKillsTheNextDueTimerEndsThePass) {
    DlgSetTimer(1, &owners.a, 10, [](_CTRL* owner, uint16_t id) {
        Record(owner, id);
        // c3 is 70 ms late as well, yet it does not fire in this pass. It keeps its due time of 30
        // and so stands before a1, which moves to 100 + 10.
        EXPECT_EQ(DlgKillTimer(2, &gOwners->b), 1u);
    });
    DlgSetTimer(2, &owners.b, 20, Record);
    DlgSetTimer(3, &owners.c, 30, Record);
    gNow += 100;
    DlgRunTimers();
    EXPECT_EQ(gFired, std::vector<std::string>{"a1"});
    EXPECT_EQ(Order(), (std::vector<std::string>{"c3", "a1"}));
}

TEST_F(TimerTest, ACallbackMayKillOrResetItsOwnTimer) {
    DlgSetTimer(1, &owners.a, 10, [](_CTRL* owner, uint16_t id) {
        Record(owner, id);
        DlgKillTimer(id, owner);
    });
    // Set later with the same due time, so this one fires first. Its new interval of 500 must
    // outlast the rescheduling done by the pass.
    DlgSetTimer(2, &owners.b, 10, [](_CTRL* owner, uint16_t id) {
        Record(owner, id);
        DlgSetTimer(id, owner, 500, Record);
    });
    gNow += 11;
    DlgRunTimers();
    EXPECT_EQ(gFired.size(), 2u);
    EXPECT_EQ(Order(), std::vector<std::string>{"b2"});
    EXPECT_EQ(ActiveTimers->interval, 500u);
}

TEST_F(TimerTest, SettingAgainReusesTheRecordAndKillingAMissingTimerChangesNothing) {
    DlgSetTimer(4, &owners.a, 100, Record);
    const _DLGTIMER* record = ActiveTimers;
    gNow += 80;
    DlgSetTimer(4, &owners.a, 100, Record);
    EXPECT_EQ(ActiveTimers, record);
    // The interval counts from the second setting, so the 80 ms already waited are lost.
    EXPECT_EQ(record->firedAt, gNow);
    EXPECT_EQ(DlgKillTimer(5, &owners.a), 0u);
    // A timer is found by id and owner together: the id 4 alone does not match.
    EXPECT_EQ(DlgKillTimer(4, &owners.b), 0u);
    EXPECT_EQ(Order(), std::vector<std::string>{"a4"});
}

TEST_F(TimerTest, WithoutACallbackTheOwnerGetsTheTimerMessage) {
    DlgSetTimer(kTimerShowDelay, &owners.b, 100, nullptr);
    gNow += 101;
    DlgRunTimers();
    EXPECT_EQ(gFired, std::vector<std::string>{"msg b12"});
}

TEST_F(TimerTest, DueTimesAreComparedAcrossTheWrapOfTheCounter) {
    gNow = 0xFFFFFF00u;
    // 0xFFFFFF00 + 0x200 wraps to 0x100, which a plain unsigned comparison would put before the
    // other timer's 0xFFFFFF80.
    DlgSetTimer(1, &owners.a, 0x200, Record); // due at 0x100 after the wrap
    DlgSetTimer(2, &owners.b, 0x80, Record);  // due before the wrap
    EXPECT_EQ(Order(), (std::vector<std::string>{"b2", "a1"}));
    // b2 is now 0xD0 past due, while a1 still has 0xB0 to go.
    gNow = 0x50;
    DlgRunTimers();
    EXPECT_EQ(gFired, std::vector<std::string>{"b2"});
}

TEST_F(TimerTest, KillingAnOwnersTimersLeavesTheOthers) {
    DlgSetTimer(1, &owners.a, 10, Record);
    DlgSetTimer(2, &owners.b, 20, Record);
    DlgSetTimer(3, &owners.a, 30, Record);
    DlgKillTimers(&owners.a);
    EXPECT_EQ(Order(), std::vector<std::string>{"b2"});
}

} // namespace
