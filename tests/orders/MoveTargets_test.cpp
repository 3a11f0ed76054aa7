/*
 * Checks how a unit takes, keeps or refuses a place to move to, and how its current order gives
 * way to the next one, to the idle order or to dying. The move tests preset the target, flags and
 * retry timer to values that a wrong write would disturb, make one call, then read the unit's
 * fields back. The order tests do the same with the queue and the pool of order nodes. Hooks,
 * order tables and the node count are shared program state, so a test installs what it needs
 * before the call it examines.
 */
#include "orders/MoveTargets.h"

#include "objects/CFlingy.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/UnitAccessors.h"
#include "orders/TargetAcquisition.h"
#include "pathing/UnitPath.h"
#include "state/Terrain.h"
#include "tests/orders/HandlerTestSupport.h"

#include <string>
#include <vector>

namespace {

using orderstest::Fake;
using orderstest::HandlerTest;
using orderstest::kComputerIdleOrder;
using orderstest::kIdleOrder;

class MoveTargetsTest : public HandlerTest {
  protected:
    // The detour counter is static and outlives each fixture object, so it goes back to 0 here;
    // otherwise the exact counts would depend on which tests ran earlier.
    void SetUp() override {
        HandlerTest::SetUp();
        detours = 0;
    }
    // Stands in for a computer player that sends the unit to a transport. It gives the unit order
    // 96 and answers true, which makes SetMoveTarget give up its own change and return false.
    static bool Detour(CUnit* unit, int16_t, int16_t) {
        ++detours;
        unit->orderId = 96;
        return true;
    }
    static inline int detours = 0;
};

// The unit starts with the gliding bit, the replaced bit and a followed unit all set, so each of
// them has to be actively cleared for the checks to pass.
TEST_F(MoveTargetsTest, NewPointIsStoredWithItsFlags) {
    CUnit* unit = Unit();
    unit->movementFlags = kFlingyGlidingToHalt;
    unit->statusFlags = kUnitMoveTargetReplaced;
    unit->moveTargetUnit = Unit();
    ASSERT_TRUE(SetMoveTarget(300, 400, unit));
    EXPECT_EQ(unit->moveTargetX, 300);
    EXPECT_EQ(unit->moveTargetY, 400);
    EXPECT_EQ(unit->moveTargetUnit, nullptr);
    EXPECT_EQ(unit->nextWaypointX, 300);
    EXPECT_EQ(unit->nextWaypointY, 400);
    // Masking with both bits and comparing with one proves two things at once: the unsettled bit
    // was set and the gliding bit was cleared.
    EXPECT_EQ(unit->movementFlags & (kFlingyUnsettled | kFlingyGlidingToHalt), kFlingyUnsettled);
    EXPECT_EQ(unit->moveRetryTimer, kRetargetDelayFrames);
    EXPECT_EQ(unit->statusFlags & kUnitMoveTargetReplaced, 0u);
}

// A new unit here already has (100, 100) as its move target. Asking for it again must not restart
// the delay, or a caller repeating its request each frame would keep the timer from running out.
TEST_F(MoveTargetsTest, TheCurrentMoveTargetChangesNothing) {
    CUnit* unit = Unit();
    TPATH path{};
    unit->path = &path;
    unit->moveRetryTimer = 4;
    unit->movementFlags = 0;
    ASSERT_TRUE(SetMoveTarget(100, 100, unit));
    EXPECT_EQ(unit->moveRetryTimer, 4);
    EXPECT_EQ(path.moveFlags & kPathRebuild, 0);
    EXPECT_EQ(unit->movementFlags, 0);
    // The path is a local of this test, so the unit must let go of it before the local's lifetime
    // ends.
    unit->path = nullptr;
}

TEST_F(MoveTargetsTest, PointBeyondTheEdgeIsClamped) {
    CUnit* unit = Unit();
    // The expected edge comes from the clamp function itself, so the test holds for whatever map
    // size the fixture sets up.
    const MapPoint edge = ClampUnitPosition(0, {5000, 5000});
    ASSERT_TRUE(SetMoveTarget(5000, 5000, unit));
    EXPECT_EQ(unit->moveTargetX, edge.x);
    EXPECT_EQ(unit->moveTargetY, edge.y);
    // Clamped onto the current move target: only the delay and flags change.
    unit->moveRetryTimer = 0;
    unit->movementFlags = 0;
    TPATH path{};
    unit->path = &path;
    // The request (6000, 6000) differs from the stored target but clamps to the same edge as
    // (5000, 5000). The unsettled bit therefore stays clear, yet the delay is restarted and the
    // path is marked for rebuilding, unlike a request for exactly the stored point.
    ASSERT_TRUE(SetMoveTarget(6000, 6000, unit));
    EXPECT_EQ(unit->moveTargetX, edge.x);
    EXPECT_EQ(unit->movementFlags & kFlingyUnsettled, 0);
    EXPECT_EQ(unit->moveRetryTimer, kRetargetDelayFrames);
    EXPECT_EQ(path.moveFlags & kPathRebuild, kPathRebuild);
    unit->path = nullptr;
}

TEST_F(MoveTargetsTest, AQueuedOrderThatStopsMakesTheUnitBrake) {
    struct Case {
        const char* what;
        // A plain int leaves room for -1 next to the order ids, which are narrowed to uint8_t only
        // when one is queued.
        int queued; // -1: none
        uint8_t moveFlag;
        bool brakes;
    };
    const Case kCases[] = {
        {"nothing queued", -1, 0, false},
        {"queued order stops", 7, 0, true},
        {"queued order moves on", 7, 1, false},
    };
    for (const Case& c : kCases) {
        CUnit* unit = Unit();
        // The brake bit is set beforehand, so the rows that expect no braking show that the setter
        // clears it rather than merely leaving it alone.
        unit->movementFlags = kFlingyBrake20;
        if (c.queued >= 0) {
            // The order's entry in the type table decides the outcome: with 0 the unit is to stop
            // there and brakes, with 1 it keeps its speed for the next move.
            OrderTypeMoveFlag[uint8_t(c.queued)] = c.moveFlag;
            InsertBareOrderAfter(uint8_t(c.queued), nullptr, unit);
        }
        ASSERT_TRUE(SetMoveTarget(200, 200, unit));
        EXPECT_EQ((unit->movementFlags & kFlingyBrake20) != 0, c.brakes) << c.what;
        // Gives the queued node back to the shared pool before the next case starts with a new
        // unit.
        RemoveAllQueuedOrders(unit);
    }
}

// The detour is asked only for a computer player's unit. When it accepts, the setter returns false
// and leaves the old target, so a caller must not take the requested point as stored.
TEST_F(MoveTargetsTest, ComputerUnitSentToATransportKeepsItsMoveTarget) {
    MoveTargetHooks hooks;
    hooks.aiTransportDetour = Detour;
    SetMoveTargetHooks(hooks);
    CUnit* human = Unit();
    ASSERT_TRUE(SetMoveTarget(300, 300, human));
    EXPECT_EQ(detours, 0);

    CUnit* computer = Unit();
    Computer(computer);
    EXPECT_FALSE(SetMoveTarget(300, 300, computer));
    EXPECT_EQ(detours, 1);
    EXPECT_EQ(computer->moveTargetX, 100);
    // Order 96 was given by the detour, and the setter must not overwrite it afterwards.
    EXPECT_EQ(computer->orderId, 96);
    // Already on its way to a transport: following a unit asks no new detour.
    CUnit* target = Unit(0, 500, 500);
    ASSERT_TRUE(SetMoveTargetUnit(target, computer));
    EXPECT_EQ(detours, 1);
    EXPECT_EQ(computer->moveTargetUnit, target);
}

// Following stores both the unit and its present position, (640, 320), so the mover has a point to
// steer at as well as a unit to track.
TEST_F(MoveTargetsTest, FollowingAUnitAimsAtItsSprite) {
    CUnit* unit = Unit();
    CUnit* target = Unit(0, 640, 320);
    ASSERT_TRUE(SetMoveTargetUnit(target, unit));
    EXPECT_EQ(unit->moveTargetUnit, target);
    EXPECT_EQ(unit->moveTargetX, 640);
    EXPECT_EQ(unit->moveTargetY, 320);
    EXPECT_EQ(unit->nextWaypointX, 640);
    EXPECT_EQ(unit->moveRetryTimer, kRetargetDelayFrames);
    // The same target where it was: only the short-move bit is cleared.
    unit->moveRetryTimer = 2;
    unit->statusFlags |= kUnitMoveTargetReplaced;
    unit->movementFlags = 0;
    ASSERT_TRUE(SetMoveTargetUnit(target, unit));
    EXPECT_EQ(unit->moveRetryTimer, 2);
    EXPECT_EQ(unit->movementFlags, 0);
    EXPECT_EQ(unit->statusFlags & kUnitMoveTargetReplaced, 0u);
}

// The plain setters fill the next waypoint; the MoveTo calls must also fill the next target
// waypoint, for a point and for a unit alike.
TEST_F(MoveTargetsTest, MoveToSetsThePointTheUnitTurnsToward) {
    CUnit* unit = Unit();
    ASSERT_TRUE(MoveToPoint(unit, 250, 260));
    EXPECT_EQ(unit->nextTargetWaypointX, 250);
    EXPECT_EQ(unit->nextTargetWaypointY, 260);
    CUnit* target = Unit(0, 700, 710);
    ASSERT_TRUE(MoveToUnit(target, unit));
    EXPECT_EQ(unit->nextTargetWaypointX, 700);
    EXPECT_EQ(unit->nextTargetWaypointY, 710);
}

// A chase returns 1 while it goes on, even in frames where it leaves the target alone, and 0 once
// it has ended the order. Whether it aimed again must be read from moveTargetUnit, not from the
// result.
TEST_F(MoveTargetsTest, ChaseReaimsOnlyWhenTheDelayRanOutAndTheTargetIsKnown) {
    struct Case {
        const char* what;
        uint8_t delay;
        bool seen;
        int16_t targetX;   // the chaser stands at 100
        bool onMoveTarget; // the chaser stands on its move target
        uint32_t result;
        bool reaimed;
        bool ended;
    };
    // The hidden targets at 500 and 900 are 400 and 800 pixels from the chaser. The first is still
    // near enough to be followed unseen; the second is not, so the chaser walks to its last target
    // and the order ends on arrival.
    const Case kCases[] = {
        {"delay running", 3, true, 300, false, 1, false, false},
        {"target seen", 0, true, 900, false, 1, true, false},
        {"hidden but near", 0, false, 500, false, 1, true, false},
        {"hidden and far, still walking", 0, false, 900, false, 1, false, false},
        {"hidden and far, arrived", 0, false, 900, true, 0, false, true},
    };
    for (const Case& c : kCases) {
        CUnit* unit = Unit();
        unit->orderId = 6;
        CUnit* target = Unit(0, c.targetX, 100);
        // Mask 0x1 makes the target visible to the chaser's side, while 0x2 shows it only to
        // another player.
        SeenBy(target, c.seen ? 0x1 : 0x2);
        // A new unit's move target is its own position, which counts as arrived. Moving the target
        // to 150 makes the unit one that is still walking.
        if (!c.onMoveTarget)
            unit->moveTargetX = 150;
        unit->moveRetryTimer = c.delay;
        EXPECT_EQ(ChaseTargetUnit(target, unit), c.result) << c.what;
        EXPECT_EQ(unit->moveTargetUnit == target, c.reaimed) << c.what;
        EXPECT_EQ(unit->orderId == kIdleOrder, c.ended) << c.what;
    }
}

// The result is 1 both when the call waits and when it stores the point, so it cannot tell a
// caller which of the two happened.
TEST_F(MoveTargetsTest, ThrottledSetterWaitsForTheDelay) {
    CUnit* unit = Unit();
    unit->moveRetryTimer = 1;
    EXPECT_EQ(SetMoveTargetThrottled(unit, 400, 400), 1u);
    EXPECT_EQ(unit->moveTargetX, 100);
    unit->moveRetryTimer = 0;
    EXPECT_EQ(SetMoveTargetThrottled(unit, 400, 400), 1u);
    EXPECT_EQ(unit->moveTargetX, 400);
}

// Relocation has to move every copy of the position together: whole pixels, the exact position,
// the sprite, the move target and the waypoint. One left behind would pull the unit back toward
// its old place.
TEST_F(MoveTargetsTest, RelocatedUnitStandsAtTheClampedPoint) {
    CUnit* unit = Unit();
    RelocateUnit(-40, unit, 300);
    const MapPoint p = ClampUnitPosition(0, {-40, 300});
    EXPECT_EQ(unit->x, p.x);
    EXPECT_EQ(unit->y, 300);
    // Exact positions carry 8 fraction bits, so pixel 300 is stored as 300 * 256 = 76800.
    EXPECT_EQ(unit->exactX, p.x << 8);
    EXPECT_EQ(unit->exactY, 300 << 8);
    EXPECT_EQ(Fake(unit->sprite)->x, p.x);
    EXPECT_EQ(unit->moveTargetX, p.x);
    EXPECT_EQ(unit->nextTargetWaypointY, 300);
    // A dying unit keeps its move target.
    unit->orderId = 0;
    SetUnitPosition(500, unit, 600);
    EXPECT_EQ(unit->x, 500);
    EXPECT_EQ(unit->moveTargetX, p.x);
}

// Both endings choose in the same order: a queued order first, then the idle order that fits the
// owner. The queue must be empty afterwards in every row.
TEST_F(MoveTargetsTest, EndingsBeginTheQueueOrTheIdleOrder) {
    struct Case {
        const char* what;
        void (*end)(CUnit* unit);
        bool queued;
        bool computer;
        uint8_t order;
    };
    // The lambda captures nothing and so converts to the plain function pointer in the table; the
    // point has to be written into it.
    const auto continueAt = [](CUnit* u) { ContinueOrIdleAt(u, 321, 123); };
    const Case kCases[] = {
        {"continue, queued", continueAt, true, false, 42},
        {"continue, player", continueAt, false, false, kIdleOrder},
        {"continue, computer", continueAt, false, true, kOrderComputerIdle},
        {"finish, queued", FinishOrder, true, false, 42},
        {"finish, player", FinishOrder, false, false, kIdleOrder},
        {"finish, computer", FinishOrder, false, true, kOrderComputerIdle},
    };
    for (const Case& c : kCases) {
        CUnit* unit = Unit();
        unit->orderId = 6;
        if (c.computer)
            Computer(unit);
        if (c.queued)
            InsertOrderAfterAtPoint(42, nullptr, unit, 10, 20);
        c.end(unit);
        EXPECT_EQ(unit->orderId, c.order) << c.what;
        EXPECT_EQ(unit->orderQueueHead, nullptr) << c.what;
    }
    // With nothing queued the given point becomes the idle order's target, which is what sets this
    // ending apart from FinishOrder.
    CUnit* unit = Unit();
    ContinueOrIdleAt(unit, 321, 123);
    EXPECT_EQ(unit->orderTarget.x, 321);
    EXPECT_EQ(unit->orderTarget.y, 123);
}

// OrderDone respects the uninterruptible bit and leaves order 42 waiting. FinishOrder gets past
// the same bit, so it is the call for an order that locked the unit itself.
TEST_F(MoveTargetsTest, FinishOrderLiftsTheUninterruptibleLock) {
    CUnit* unit = Unit();
    OrderTypeInterruptible[42] = 0;
    unit->statusFlags |= kUnitUninterruptible;
    InsertBareOrderAfter(42, nullptr, unit);
    OrderDone(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder); // the lock holds the queue back
    FinishOrder(unit);
    EXPECT_EQ(unit->orderId, 42);
}

TEST_F(MoveTargetsTest, ResumedAnimationBeginsTheDueOrder) {
    CUnit* unit = Unit();
    int ended = 0;
    // The hook is a lambda without captures, so it reaches the local counter through this static
    // pointer.
    static int* endedAt = nullptr;
    endedAt = &ended;
    OrderQueueHooks hooks;
    hooks.endActionAnimation = [](CUnit*) { ++*endedAt; };
    SetOrderQueueHooks(hooks);
    InsertBareOrderAfter(42, nullptr, unit);
    unit->statusFlags |= kUnitActionAnimation;
    Fake(unit->sprite)->flags = kSpriteAnimationLocked;
    // Both animation locks are lifted even though no order is due, so the two effects are
    // independent of each other.
    ResumeQueuedOrder(unit); // not due: the order flag is clear
    EXPECT_EQ(unit->statusFlags & kUnitActionAnimation, 0u);
    EXPECT_EQ(Fake(unit->sprite)->flags & kSpriteAnimationLocked, 0);
    EXPECT_EQ(unit->orderId, kIdleOrder);
    // Bit 0x1 of the order flags marks the queued order as due, and the same call now begins it.
    unit->orderFlags |= 0x1;
    ResumeQueuedOrder(unit);
    EXPECT_EQ(unit->orderId, 42);
    EXPECT_GE(ended, 1);
}

TEST_F(MoveTargetsTest, KilledUnitDiesWhateverItWasDoing) {
    // Static so that the capture-free lambdas can append to it, and cleared because its contents
    // would survive a repeated run in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    UnitServices services;
    services.releaseHeldUnit = [](CUnit*) { calls.push_back("release"); };
    services.aiForgetDeadUnit = [](CUnit*) { calls.push_back("regions"); };
    services.aiRemoveFromTown = [](CUnit*) { calls.push_back("town"); };
    services.aiReleaseRecord = [](CUnit*) { calls.push_back("record"); };
    services.aiForgetTrackedUnit = [](CUnit*) { calls.push_back("tracked"); };
    SetUnitServices(services);

    CUnit* unit = Unit();
    Computer(unit);
    unit->orderId = 42;
    unit->orderTarget.x = 77;
    unit->orderTarget.y = 88;
    // The lock and the two queued orders are the obstacles: dying must override the first and
    // discard the others.
    unit->statusFlags |= kUnitUninterruptible;
    InsertBareOrderAfter(5, nullptr, unit);
    InsertBareOrderAfter(6, nullptr, unit);
    KillUnit(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(unit->orderTarget.x, 77);
    EXPECT_EQ(unit->orderTarget.y, 88);
    EXPECT_EQ(unit->orderQueueHead, nullptr);
    // A count of 0 shows that the nodes of both dropped orders, and any used for the dying order,
    // went back to the pool.
    EXPECT_EQ(OrderNodesInUse, 0);
    EXPECT_EQ(unit->aiRecord, nullptr);
    // The order of the names matters as well as their presence: the unit leaves the regions and
    // the town before its record is released.
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "regions", "town", "record", "tracked"}));
    // Killing it again queues no second dying order.
    KillUnit(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(OrderNodesInUse, 0);
}

// Dying must not depend on a free order node. With the pool exhausted the unit still has to reach
// order state 0 of the dying order with its old target point kept.
TEST_F(MoveTargetsTest, AUnitKilledWhileEveryOrderNodeIsTakenStillDies) {
    CUnit* unit = Unit();
    unit->orderId = 42;
    unit->orderTarget.x = 77;
    unit->orderTarget.y = 88;
    // Allocation returns null once the pool is empty, which ends the loop; the nodes belong to no
    // unit and serve only to use up the pool.
    while (AllocOrderNode(6, kNoUnitType, TTARGET{}))
        ;
    ASSERT_EQ(OrderNodesInUse, int32_t(kOrderNodeCount));
    KillUnit(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(unit->orderState, 0);
    EXPECT_EQ(unit->orderTarget.x, 77);
    EXPECT_EQ(unit->orderTarget.y, 88);
    EXPECT_EQ(unit->orderQueueHead, nullptr);
}

// Reaches the functions through the installed tables instead of by name, so a setter left out of
// the installation fails here even if its own test passes.
TEST_F(MoveTargetsTest, InstalledSettersServeThePathAndObjectLayers) {
    InstallMoveTargets();
    CUnit* computer = Unit();
    Computer(computer);
    MoveTargetHooks hooks;
    hooks.aiTransportDetour = Detour;
    SetMoveTargetHooks(hooks);
    // The detour count is the proof that this call arrived at the real setter, since only that one
    // consults the hook.
    CallSetMoveTarget(computer, 400, 400);
    EXPECT_EQ(detours, 1);
    ASSERT_NE(Services().killUnit, nullptr);
    Services().killUnit(computer);
    EXPECT_EQ(computer->orderId, kOrderDie);
    ASSERT_NE(Services().relocateUnit, nullptr);
    CUnit* unit = Unit();
    Services().relocateUnit(640, unit, 480);
    EXPECT_EQ(unit->x, 640);
    // The path layer's hooks are global, so they are emptied again for the tests that follow.
    SetPathOrderHooks({});
}

} // namespace

namespace {

// A chaser of halt distance 8 pixels (speed 2, acceleration 0.25 a frame).
void GiveHaltDistance(CUnit* unit) {
    unit->movementControl = kFlingyControlSpeed;
    unit->flingyType = kFlingyTypeCount; // no type's figures: computed
    // Speed and acceleration are in 1/256 pixel, and the halt distance is speed squared over twice
    // the acceleration: 512 * 512 / 128 = 2048, or 8 pixels.
    unit->currentSpeed = 512;
    unit->acceleration = 64;
}

} // namespace

// The lead is 3 * 2048 = 6144, or 24 pixels, along the followed unit's direction. It applies only
// if that unit is moving and the led point stays on the map; otherwise the caller's point (300,
// 200) is used.
TEST_F(MoveTargetsTest, AnInterceptLeadsAMovingFollowedUnitByThreeHaltDistances) {
    struct Case {
        const char* name;
        bool following, moving;
        uint8_t direction;
        int16_t targetX;
        bool led;
    };
    // Ten pixels from the right edge, an eastward lead of 24 pixels falls outside the map.
    const int16_t nearEdge = int16_t(MapPixelWidth - 10);
    const Case cases[] = {
        {"no unit followed", false, false, 64, 640, false},
        {"the followed unit stands", true, false, 64, 640, false},
        {"moving east", true, true, 64, 640, true},
        {"moving west", true, true, 192, 640, true},
        {"led off the map's right edge", true, true, 64, nearEdge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = Unit();
        GiveHaltDistance(unit);
        ASSERT_EQ(HaltDistance(*unit), 2048);
        unit->movementFlags = kFlingyGlidingToHalt;
        CUnit* target = Unit(0, c.targetX, 320);
        target->movementDirection = c.direction;
        target->movementFlags = c.moving ? kFlingyMoving : 0;
        unit->moveTargetUnit = c.following ? target : nullptr;
        SetInterceptMoveTarget(unit, 300, 200);
        const DirectionVector& v = DirectionVectors[c.direction];
        // The product has 16 fraction bits, which the shift drops: a vector component of 256 gives
        // 6144 * 256 / 65536 = 24 pixels.
        const int16_t wantX = c.led ? int16_t(c.targetX + ((6144 * int64_t(v.x)) >> 16)) : 300;
        const int16_t wantY = c.led ? int16_t(320 + ((6144 * int64_t(v.y)) >> 16)) : 200;
        EXPECT_EQ(unit->moveTargetX, wantX);
        EXPECT_EQ(unit->moveTargetY, wantY);
        EXPECT_EQ(unit->nextWaypointX, wantX);
        EXPECT_EQ(unit->nextWaypointY, wantY);
        // Unlike SetMoveTarget, the intercept keeps the followed unit, which it needs to work out
        // the next lead.
        EXPECT_EQ(unit->moveTargetUnit, c.following ? target : nullptr);
        EXPECT_EQ(unit->movementFlags & (kFlingyUnsettled | kFlingyGlidingToHalt), kFlingyUnsettled);
    }
    // The point it already has changes no flag.
    CUnit* unit = Unit();
    unit->moveTargetX = 300;
    unit->moveTargetY = 200;
    unit->movementFlags = kFlingyGlidingToHalt;
    // Repeating the stored point must leave the gliding bit set, or a unit coming to a halt would
    // be unsettled again by every repeated call.
    SetInterceptMoveTarget(unit, 300, 200);
    EXPECT_EQ(unit->movementFlags, kFlingyGlidingToHalt);
}
