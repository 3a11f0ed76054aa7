/*
 * Runs order handlers one call at a time on units built by hand and checks the order, state,
 * timers and move targets each call leaves behind. Combat and computer-player questions are
 * answered by hooks that read one Combat struct, so a test changes an answer by setting a field
 * between calls. A handler's first call usually starts from state 0 and a later call goes on from
 * the state it left. Nothing moves units here: a test puts a unit at its goal with
 * SetFlingyPosition and calls the handler again. Hooks have to be in place before the handler that
 * asks them runs.
 */
#include "orders/GenericOrders.h"

#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "tests/orders/HandlerTestSupport.h"

namespace {

using orderstest::Fake;
using orderstest::HandlerTest;
using orderstest::kComputerIdleOrder;
using orderstest::kIdleOrder;

// The type most tests use. SetUp gives it the rifle against both ground and air targets.
constexpr uint16_t kSoldier = 1;
constexpr uint8_t kRifle = 7;

// Combat answers the tests set: which units may be attacked, the rifle's
// range, what a random search finds and whether an attack in place reaches.
struct Combat {
    // One answer for every pair of units, whoever owns them.
    bool canAttack = true;
    // In pixels. Units made without a position stand at (100, 100), so a target at x 140 is 40
    // away and within reach.
    uint32_t range = 64;
    uint32_t minRange = 0;
    // Null means that a search finds nothing.
    CUnit* randomTarget = nullptr;
    bool attackInPlace = false;
    // Counts calls of the hook, not units, so tests ask for at least one.
    int animationsEnded = 0;
    uint8_t aiKind = kAiRecordMilitary;
    int16_t guardX = 0;
    int16_t guardY = 0;
    // What the guard point hook returns. It fills in the coordinates even when this is false, so
    // the handler has to go by the answer.
    bool hasGuardPoint = false;
    uint32_t aiSettings = 0;
    bool techUsable = true;
};
// The hooks capture nothing and follow this pointer when they are called, so it must be set for as
// long as a handler can run.
Combat* gCombat = nullptr;

class GenericOrdersTest : public HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        combat = Combat{};
        gCombat = &combat;
        UnitTypeGroundWeapon[kSoldier] = kRifle;
        UnitTypeAirWeapon[kSoldier] = kRifle;
        RightClickHooks rightClick;
        rightClick.canAttackTarget = [](const CUnit*, const CUnit*, bool) { return gCombat->canAttack; };
        SetRightClickHooks(rightClick);
        OrderQueueHooks queue;
        queue.endActionAnimation = [](CUnit*) { ++gCombat->animationsEnded; };
        queue.canUseTech = [](const CUnit*, uint8_t, uint8_t) { return gCombat->techUsable; };
        SetOrderQueueHooks(queue);
        // Hooks not set here keep their defaults. A test that needs one more starts from
        // GenericOrderHooksInUse so that these stay installed.
        GenericOrderHooks hooks;
        hooks.weaponRange = [](const CUnit*, uint8_t) { return gCombat->range; };
        hooks.weaponMinRange = [](uint8_t) { return gCombat->minRange; };
        hooks.acquireRandomTarget = [](CUnit*) { return gCombat->randomTarget; };
        hooks.tryAttackInPlace = [](CUnit*) { return gCombat->attackInPlace; };
        hooks.aiRecordKind = [](const CUnit*) { return gCombat->aiKind; };
        hooks.aiGuardPoint = [](const CUnit*, int16_t* x, int16_t* y) {
            *x = gCombat->guardX;
            *y = gCombat->guardY;
            return gCombat->hasGuardPoint;
        };
        // Writes the same fields the guard point hook reads, so a position a handler sets is the
        // one it gets back on its next call.
        hooks.setAiGuardPosition = [](CUnit*, int16_t x, int16_t y) {
            gCombat->guardX = x;
            gCombat->guardY = y;
        };
        hooks.aiSettings = [](uint8_t) { return gCombat->aiSettings; };
        SetGenericOrderHooks(hooks);
    }
    void TearDown() override {
        gCombat = nullptr;
        HandlerTest::TearDown();
    }

    // A unit that begins `order` on a target unit or at a point.
    CUnit* Ordered(uint8_t order, CUnit* target, int16_t x = 0, int16_t y = 0, uint16_t type = kSoldier) {
        CUnit* unit = Unit(type);
        unit->orderId = order;
        // State 0 is a handler's starting point; tests that want a later step overwrite it.
        unit->orderState = 0;
        unit->orderTarget.unit = target;
        // A target unit's position wins over x and y. It is a copy from the moment of the order,
        // so a target that moves later leaves it behind until a handler refreshes it.
        unit->orderTarget.x = target ? SpriteX(*target) : x;
        unit->orderTarget.y = target ? SpriteY(*target) : y;
        return unit;
    }

    Combat combat;
};

TEST_F(GenericOrdersTest, StopHaltsAndBeginsTheQueueOrIdles) {
    CUnit* unit = Ordered(1, nullptr);
    // A move target and a speed make the unit count as walking. Stopping shows in the next
    // waypoint falling together with the move target.
    unit->moveTargetX = 300;
    unit->speed = 512;
    OrderStop(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
    EXPECT_EQ(unit->nextTargetWaypointX, unit->moveTargetX);
    EXPECT_EQ(unit->nextTargetWaypointY, unit->moveTargetY);
    EXPECT_GE(combat.animationsEnded, 1);

    CUnit* queued = Ordered(1, nullptr);
    // With an order queued, stopping begins that order, with its own point, in place of the idle
    // order.
    InsertOrderAfterAtPoint(6, nullptr, queued, 500, 500);
    OrderStop(queued);
    EXPECT_EQ(queued->orderId, 6);
    EXPECT_EQ(queued->orderTarget.x, 500);
}

TEST_F(GenericOrdersTest, MoveWalksToThePointAndEndsThere) {
    CUnit* unit = Ordered(6, nullptr, 400, 300);
    OrderMove(unit);
    EXPECT_EQ(unit->orderState, 1);
    EXPECT_EQ(unit->moveTargetX, 400);
    EXPECT_EQ(unit->nextTargetWaypointY, 300);
    OrderMove(unit); // still on its way
    EXPECT_EQ(unit->orderId, 6);
    // Stands in for the walk. The call before this one, made away from the point, has to leave
    // order 6 running.
    SetFlingyPosition(*unit, 400, 300);
    OrderMove(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
}

TEST_F(GenericOrdersTest, MoveOnAnUnreachablePointTriesAgainLater) {
    MoveTargetHooks hooks;
    // While this answers true the move target is not taken, so the state stays 0 and the next call
    // tries again from the start. A handler that went on to state 1 here would wait for a walk
    // that had not begun.
    hooks.aiTransportDetour = [](CUnit*, int16_t, int16_t) { return true; };
    SetMoveTargetHooks(hooks);
    CUnit* unit = Ordered(6, nullptr, 400, 300);
    Computer(unit);
    OrderMove(unit);
    EXPECT_EQ(unit->orderState, 0);
    SetMoveTargetHooks({});
    OrderMove(unit);
    EXPECT_EQ(unit->orderState, 1);
}

TEST_F(GenericOrdersTest, MoveFollowsAUnitAndAComputerUnitForgetsItsAutoTarget) {
    CUnit* leader = Unit(0, 600, 100);
    CUnit* unit = Ordered(6, leader);
    Computer(unit);
    // Set so that its clearing can be seen when the order ends. A computer unit then goes to
    // kOrderComputerIdle, not to the idle order a player's unit gets.
    unit->provokerUnit = leader;
    OrderMove(unit);
    EXPECT_EQ(unit->moveTargetUnit, leader);
    SetFlingyPosition(*unit, 600, 100);
    OrderMove(unit);
    EXPECT_EQ(unit->orderId, kOrderComputerIdle);
    EXPECT_EQ(unit->provokerUnit, nullptr);
}

TEST_F(GenericOrdersTest, HoldPositionNeverMovesAndFiresFromTheNextFrameOnceItFindsATarget) {
    CUnit* enemy = Unit(kSoldier, 140, 100, 1);
    CUnit* unit = Ordered(107, nullptr, 100, 100);
    unit->moveTargetX = 250; // was walking
    // A wait that is still running. Finding a target sets it to 0, so the unit can fire on the
    // next frame and does not sit out the remaining 8.
    unit->orderTickTimer = 8;
    OrderHoldPosition(unit);
    EXPECT_EQ(unit->orderState, 1);
    EXPECT_NE(unit->statusFlags & kUnitAutoTarget, 0u);
    EXPECT_EQ(unit->nextTargetWaypointX, unit->moveTargetX);
    EXPECT_EQ(unit->mainTimer, 15); // searched and found nothing
    EXPECT_EQ(unit->orderTarget.unit, nullptr);

    // The empty search set the timer to 15; with it at 0 the handler may search again, and this
    // time the hook has an enemy.
    unit->mainTimer = 0;
    combat.randomTarget = enemy;
    OrderHoldPosition(unit);
    EXPECT_EQ(unit->orderTarget.unit, enemy);
    EXPECT_EQ(unit->orderTickTimer, 0);

    combat.attackInPlace = true;
    unit->orderTarget.x = 140;
    // Turning and walking are told apart here: the next waypoint goes to the target's x of 140, so
    // the unit faces it, while the move target stays put and no walk begins.
    const int16_t standX = unit->moveTargetX;
    OrderHoldPosition(unit);
    EXPECT_EQ(unit->nextTargetWaypointX, 140);
    EXPECT_EQ(unit->moveTargetX, standX);
    EXPECT_EQ(unit->orderId, 107);
}

TEST_F(GenericOrdersTest, HaltStopsOnceAndBeginsQueuedOrders) {
    CUnit* unit = Ordered(108, nullptr);
    OrderHalt(unit);
    EXPECT_EQ(unit->orderState, 1);
    EXPECT_EQ(unit->orderId, 108);
    // With nothing queued the unit stays in order 108; the call after this one finds order 42 and
    // begins it.
    InsertBareOrderAfter(42, nullptr, unit);
    OrderHalt(unit);
    EXPECT_EQ(unit->orderId, 42);
}

TEST_F(GenericOrdersTest, StationaryGuardAttacksARandomTargetInRange) {
    CUnit* enemy = Unit(kSoldier, 140, 100, 1);
    CUnit* unit = Ordered(18, nullptr);
    // A target is already on offer, so the timer alone holds the first call back. At 0 the search
    // runs and the unit goes over to order 19 on that enemy, marked as a target it found itself.
    unit->mainTimer = 3;
    combat.randomTarget = enemy;
    OrderStationaryGuard(unit);
    EXPECT_EQ(unit->orderId, 18); // waits for the search delay
    unit->mainTimer = 0;
    OrderStationaryGuard(unit);
    EXPECT_EQ(unit->orderId, 19);
    EXPECT_EQ(unit->orderTarget.unit, enemy);
    EXPECT_NE(unit->statusFlags & kUnitAutoTarget, 0u);
}

TEST_F(GenericOrdersTest, WeaponTestTakesTheLayersWeaponAndBothRanges) {
    struct Case {
        const char* what;
        uint32_t range;
        uint32_t minRange;
        bool airTarget;
        uint8_t airWeapon;
        bool reaches;
    };
    // The target is 40 pixels away in every case: 64 reaches, 10 falls short, and a minimum of 50
    // makes it too close. In the fourth case the ground weapon would reach, but an airborne target
    // is judged by the air weapon alone.
    const Case kCases[] = {
        {"in range", 64, 0, false, kRifle, true},
        {"out of range", 10, 0, false, kRifle, false},
        {"inside the minimum range", 64, 50, false, kRifle, false},
        {"no air weapon", 64, 0, true, kNoWeapon, false},
        {"air weapon", 64, 0, true, kRifle, true},
    };
    for (const Case& c : kCases) {
        combat.range = c.range;
        combat.minRange = c.minRange;
        // Written for every case, since the row keeps the kNoWeapon of the case before.
        UnitTypeAirWeapon[kSoldier] = c.airWeapon;
        CUnit* unit = Unit(kSoldier);
        CUnit* target = Unit(kSoldier, 140, 100, 1);
        if (c.airTarget)
            target->statusFlags |= kUnitAirborne;
        EXPECT_EQ(WeaponReachesTarget(unit, target), c.reaches) << c.what;
    }
}

TEST_F(GenericOrdersTest, StayInRangeApproachesThenStopsWhenTheTargetIsInReach) {
    CUnit* enemy = Unit(kSoldier, 400, 100, 1);
    // Player 0 has to see the target; reach alone does not let the unit stop.
    SeenBy(enemy, 0x1);
    // The unit starts 300 pixels away against a range of 64, so the first call sets off after the
    // target. From x 350 the gap is 50 and it stops, with the order still 21 so that it can follow
    // again.
    CUnit* unit = Ordered(21, enemy);
    OrderStayInRange(unit);
    EXPECT_EQ(unit->orderState, 1);
    EXPECT_EQ(unit->moveTargetUnit, enemy);
    // In sight and reach: stops where it is.
    SetFlingyPosition(*unit, 350, 100);
    OrderStayInRange(unit);
    EXPECT_EQ(unit->orderId, 21);
    EXPECT_EQ(unit->moveTargetUnit, nullptr);
    EXPECT_EQ(unit->moveTargetX, 350);
    EXPECT_EQ(unit->nextTargetWaypointX, 350);
}

TEST_F(GenericOrdersTest, StayInRangeOnATargetThatBecameUnattackable) {
    struct Case {
        const char* what;
        bool engaged;
        bool computer;
        uint8_t order; // what the unit does next
    };
    const Case kCases[] = {
        {"player's unit walks to where the target was", false, false, 6},
        {"engaged unit finishes", true, false, kIdleOrder},
        {"computer unit finishes", false, true, kOrderComputerIdle},
    };
    // The one change that makes the target unattackable. What follows depends on whose unit it is
    // and whether it was engaged.
    combat.canAttack = false;
    for (const Case& c : kCases) {
        CUnit* ally = Unit(kSoldier, 400, 300);
        CUnit* unit = Ordered(21, ally);
        if (c.engaged)
            unit->statusFlags |= kUnitAutoTarget;
        if (c.computer)
            Computer(unit);
        OrderStayInRange(unit);
        EXPECT_EQ(unit->orderId, c.order) << c.what;
        if (c.order == 6) {
            EXPECT_EQ(unit->orderTarget.x, 400) << c.what;
            EXPECT_EQ(unit->orderTarget.y, 300) << c.what;
        }
    }
    // Without a target there is no point to walk to either, and the order ends on its first call.
    CUnit* alone = Ordered(21, nullptr);
    OrderStayInRange(alone);
    EXPECT_EQ(alone->orderId, kIdleOrder);
}

TEST_F(GenericOrdersTest, HoldTargetWaitsUnlessItsRightClickKindIsThree) {
    CUnit* enemy = Unit(kSoldier, 900, 100, 1);
    SeenBy(enemy, 0x1);
    CUnit* unit = Ordered(100, enemy);
    OrderHoldTarget(unit);
    EXPECT_EQ(unit->orderId, 100); // out of range: waits
    // The row is read on each call, so the same unit, still 800 pixels short, now gives up where
    // it waited before.
    UnitTypeRightClickKind[kSoldier] = 3;
    OrderHoldTarget(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
    EXPECT_EQ(unit->orderTarget.x, 900); // idles at the order point

    // The kind is still 3 here, yet the order goes on: at 30 pixels the target is in range, and
    // the kind matters only when it is not.
    CUnit* near = Unit(kSoldier, 130, 100, 1);
    SeenBy(near, 0x1);
    CUnit* holder = Ordered(100, near);
    OrderHoldTarget(holder);
    EXPECT_EQ(holder->orderId, 100);
}

TEST_F(GenericOrdersTest, FoggedTargetOrderWaitsUntilThePointIsSeen) {
    // Covers the order's point for player 0, the units' owner. Tiles are 32 pixels wide, so 800
    // falls in tile 25, the one uncovered further down.
    Hide(800, 800, 0);
    CUnit* tower = Ordered(9, nullptr, 800, 800);
    OrderAtFoggedTarget(tower); // not mobile: no move target
    EXPECT_EQ(tower->orderState, 1);
    EXPECT_EQ(tower->moveTargetX, 100);
    OrderAtFoggedTarget(tower);
    EXPECT_EQ(tower->orderId, 9);

    CUnit* walker = Ordered(9, nullptr, 800, 800);
    // This flag decides whether the first call sets a move target; the tower above lacks it and
    // stays at x 100.
    walker->statusFlags |= kUnitFullMovement;
    OrderAtFoggedTarget(walker);
    EXPECT_EQ(walker->moveTargetX, 800);
    EXPECT_EQ(walker->nextTargetWaypointY, 800);
    // Seen, with nothing of the type there: the order is done.
    TileFlags[MapTileIndex(25, 25)] = 0;
    // Queued so that the end of the fogged order shows as the start of order 6.
    InsertOrderAfterAtPoint(6, nullptr, walker, 50, 60);
    OrderAtFoggedTarget(walker);
    EXPECT_EQ(walker->orderId, 6);
}

// The unit found at a seen point needs a real sprite: the type search reads
// the sprite record itself.
CSprite gSeenSprite;

TEST_F(GenericOrdersTest, FoggedTargetOnceSeenBecomesTheSeenTargetOrder) {
    constexpr uint16_t kTank = 7;
    constexpr uint16_t kTurret = 8;
    constexpr uint16_t kDepot = 50;
    // Marks the turret as part of another unit, which lets it take an attack order of its own.
    UnitTypeFlags[kTurret] = kTypeSubunit;
    UnitTypeAttackOrder[kTank] = 10;
    UnitTypeAttackOrder[kTurret] = 11;
    // Two entries per type, width and height. 32 by 32 round (800, 800) covers 784 to 816, so the
    // order's point at (805, 795) below finds the depot.
    UnitTypePlacementBox[2 * kDepot] = 32;
    UnitTypePlacementBox[2 * kDepot + 1] = 32;
    // For each order, the order to give once the target is seen. Order 9 is expected to follow the
    // types' attack orders and not the 8 written here.
    OrderTypeObscuredOrder[9] = 8;
    OrderTypeObscuredOrder[28] = 40;
    OrderTypeObscuredOrder[29] = 189; // names no order
    SpriteOps ops = Sprites();
    // Every other unit in the test has a Fake for a sprite. The real one has to be picked out
    // first, or it would be read through the wrong type.
    ops.position = [](const CSprite* s) {
        if (s == &gSeenSprite)
            return SpritePoint{gSeenSprite.x, gSeenSprite.y};
        return SpritePoint{Fake(s)->x, Fake(s)->y};
    };
    SetSpriteOps(ops);
    CUnit* depot = Unit(kDepot, 800, 800, 1);
    gSeenSprite.x = 800;
    gSeenSprite.y = 800;
    depot->sprite = &gSeenSprite;
    // The search by point goes through the finder, so the depot is entered once its sprite and
    // position are set.
    FinderInsertUnit(depot);

    struct Case {
        uint8_t order;
        uint16_t type; // of the unit the order looks for
        uint8_t unitOrder;
        uint8_t turretOrder;
    };
    const Case kCases[] = {
        {9, kDepot, 10, 11},                  // attack: the type's attack order, the turret's own
        {28, kDepot, 40, kIdleOrder},         // the column's order on the found unit
        {28, 51, kIdleOrder, kIdleOrder},     // nothing of the type there: done
        {29, kDepot, kIdleOrder, kIdleOrder}, // a column value past the orders: nothing queued, done
    };
    for (const Case& c : kCases) {
        CUnit* tank = Ordered(c.order, nullptr, 805, 795, kTank);
        CUnit* turret = Unit(kTurret, 100, 100);
        tank->subunit = turret;
        // Linked both ways, as tank and turret each reach the other through subunit.
        turret->subunit = tank;
        tank->orderUnitType = c.type;
        // The state a unit is in after its first call, so one call goes straight to the check of
        // the point.
        tank->orderState = 1;
        OrderAtFoggedTarget(tank);
        EXPECT_EQ(tank->orderId, c.unitOrder) << int(c.order);
        EXPECT_EQ(turret->orderId, c.turretOrder) << int(c.order);
        EXPECT_EQ(tank->orderTarget.unit == depot, c.unitOrder != kIdleOrder) << int(c.order);
        EXPECT_EQ(turret->orderTarget.unit == depot, c.turretOrder != kIdleOrder) << int(c.order);
    }
    // Taken out of the finder while it still has its sprite; only then is the pointer to the
    // global sprite cleared.
    FinderRemoveUnit(depot);
    depot->sprite = nullptr;
}

TEST_F(GenericOrdersTest, PointWhenSeenHandsOverTheDecision) {
    static int decided = 0;
    decided = 0;
    // A copy of the hooks in use with one more added, so the fixture's other answers remain.
    GenericOrderHooks hooks = GenericOrderHooksInUse();
    hooks.resolveRightClickWhenSeen = [](CUnit*, uint16_t type, int16_t x, int16_t y) {
        // Three outcomes: 0 not asked, 1 asked with the right type and point, -1 asked with wrong
        // ones.
        decided = type == 33 && x == 800 && y == 700 ? 1 : -1;
    };
    SetGenericOrderHooks(hooks);
    Hide(800, 700, 0);
    CUnit* unit = Ordered(133, nullptr, 800, 700);
    unit->orderUnitType = 33;
    OrderActAtPointWhenSeen(unit);
    EXPECT_EQ(unit->orderState, 1);
    // In state 1 but still fogged: the decision must not be handed over yet.
    OrderActAtPointWhenSeen(unit);
    EXPECT_EQ(decided, 0);
    // The tile of the order's point: 800 / 32 = 25 and 700 / 32 = 21, rounded down.
    TileFlags[MapTileIndex(25, 21)] = 0;
    OrderActAtPointWhenSeen(unit);
    EXPECT_EQ(decided, 1);
}

TEST_F(GenericOrdersTest, StrikeTrackingFollowsItsTargetAndEndsWithoutOne) {
    CUnit* target = Unit(kSoldier, 500, 500, 1);
    CUnit* unit = Ordered(127, target);
    // Moved after the order was given, so the order point still says (500, 500) until the handler
    // copies the new position.
    SetFlingyPosition(*target, 520, 510);
    OrderTrackStrikeTarget(unit);
    EXPECT_EQ(unit->orderTarget.x, 520);
    EXPECT_EQ(unit->orderTarget.y, 510);
    unit->orderTarget.unit = nullptr;
    OrderTrackStrikeTarget(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);
}

TEST_F(GenericOrdersTest, ComputerIdleWaitsForItsTimerAndGivesPlayersUnitsTheirTypesOrder) {
    CUnit* unit = Ordered(kOrderComputerIdle, nullptr);
    // Even a timer of 1 holds the order back; the unit belongs to a player, so at 0 it gets its
    // type's idle order and no computer step.
    unit->mainTimer = 1;
    OrderComputerIdle(unit);
    EXPECT_EQ(unit->orderId, kOrderComputerIdle);
    unit->mainTimer = 0;
    OrderComputerIdle(unit);
    EXPECT_EQ(unit->orderId, kComputerIdleOrder);
}

TEST_F(GenericOrdersTest, ComputerIdleByRecordKind) {
    static int town = 0;
    static int military = 0;
    static uint32_t producerAnswer = 0;
    // The counters are static for the hooks' sake, so they are cleared here and again before each
    // case.
    town = military = 0;
    GenericOrderHooks hooks = GenericOrderHooksInUse();
    hooks.aiTownUnitOrder = [](CUnit*) { ++town; };
    hooks.aiMilitaryUnitOrder = [](CUnit*) { ++military; };
    hooks.aiProducerStep = [](CUnit*) { return producerAnswer; };
    SetGenericOrderHooks(hooks);
    struct Case {
        uint8_t kind;
        uint32_t producer;
        uint8_t timer;
        int towns;
        int militaries;
        uint8_t order;
    };
    // The record kind picks the step and the wait before the next one: a worker asks the town hook
    // and waits 15, a military unit asks the military hook and waits 3. A building waits 45 when
    // its producer step answers 1, but 3 when it answers 0. A guard asks neither hook and takes
    // its type's order.
    const Case kCases[] = {
        {kAiRecordWorker, 0, 15, 1, 0, kOrderComputerIdle},
        {kAiRecordBuilding, 1, 45, 0, 0, kOrderComputerIdle},
        {kAiRecordBuilding, 0, 3, 0, 0, kOrderComputerIdle},
        {kAiRecordMilitary, 0, 3, 0, 1, kOrderComputerIdle},
        {kAiRecordGuard, 0, 15, 0, 0, kComputerIdleOrder},
    };
    for (const Case& c : kCases) {
        town = military = 0;
        combat.aiKind = c.kind;
        producerAnswer = c.producer;
        CUnit* unit = Ordered(kOrderComputerIdle, nullptr);
        unit->moveTargetX = 300; // away from its move target: no mode switch
        Computer(unit);
        OrderComputerIdle(unit);
        EXPECT_EQ(unit->mainTimer, c.timer) << int(c.kind);
        EXPECT_EQ(town, c.towns) << int(c.kind);
        EXPECT_EQ(military, c.militaries) << int(c.kind);
        EXPECT_EQ(unit->orderId, c.order) << int(c.kind);
    }
}

TEST_F(GenericOrdersTest, ComputerUnitSwitchesModeOnlyWhenAllowedAndStandingStill) {
    struct Case {
        const char* what;
        uint32_t settings;
        bool techUsable;
        bool standing;
        uint8_t order;
    };
    // The first case meets all three conditions and goes over to order 98; each of the others
    // breaks just one, so every condition is shown to block the switch alone.
    const Case kCases[] = {
        {"switches", 0, true, true, 98},
        {"owner forbids it", 0x20, true, true, kOrderComputerIdle},
        {"tech not usable", 0, false, true, kOrderComputerIdle},
        {"still moving", 0, true, false, kOrderComputerIdle},
    };
    for (const Case& c : kCases) {
        combat.aiSettings = c.settings;
        combat.techUsable = c.techUsable;
        // Type 5 is one that can switch. The fixture's default record kind, military, applies
        // here.
        CUnit* tank = Ordered(kOrderComputerIdle, nullptr, 0, 0, 5);
        Computer(tank);
        if (!c.standing)
            tank->moveTargetX = 300;
        OrderComputerIdle(tank);
        EXPECT_EQ(tank->orderId, c.order) << c.what;
    }
}

TEST_F(GenericOrdersTest, GuardAwayFromItsPointWalksBackAndThenGuardsThere) {
    combat.aiKind = kAiRecordGuard;
    combat.hasGuardPoint = true;
    combat.guardX = 600;
    combat.guardY = 500;
    CUnit* guard = Ordered(160, nullptr);
    Computer(guard);
    OrderComputerGuard(guard);
    // The unit stands at (100, 100), away from its point, so the guard order turns into 163 aimed
    // at the point.
    EXPECT_EQ(guard->orderId, 163);
    EXPECT_EQ(guard->orderTarget.x, 600);
    EXPECT_EQ(guard->orderTarget.y, 500);

    // The test calls the handler of the new order itself, since nothing here picks a handler by
    // order number. Order 163 goes on until the unit is at the point and then becomes order 2.
    OrderComputerAttackMove(guard);
    EXPECT_EQ(guard->moveTargetX, 600);
    EXPECT_EQ(guard->orderId, 163); // on its way
    SetFlingyPosition(*guard, 600, 500);
    OrderComputerAttackMove(guard);
    EXPECT_EQ(guard->orderId, 2);

    // Standing on its point, a guard idles.
    CUnit* home = Ordered(160, nullptr);
    Computer(home);
    // The spot where the unit was made, so there is no way back to walk.
    combat.guardX = combat.guardY = 100;
    OrderComputerGuard(home);
    EXPECT_EQ(home->orderId, kOrderComputerIdle);
}

TEST_F(GenericOrdersTest, SeekHealingEndsWithoutAHealerOrAtFullHealth) {
    // No healer to go to, so the first call ends the order.
    CUnit* unit = Ordered(49, nullptr);
    OrderSeekHealing(unit);
    EXPECT_EQ(unit->orderId, kIdleOrder);

    // Full health for the type, in 1/256 points. The computer unit has all 40 and ends its order
    // although a healer exists; the hurt one has 10 and sets off.
    UnitTypeHitPoints[kSoldier] = 40 * 256;
    CUnit* healer = Unit(0, 500, 100);
    CUnit* computer = Ordered(49, healer);
    Computer(computer);
    computer->hitPoints = 40 * 256;
    OrderSeekHealing(computer);
    EXPECT_EQ(computer->orderId, kOrderComputerIdle);

    combat.canAttack = false; // owners without alliances count as enemies
    CUnit* hurt = Ordered(49, healer);
    hurt->hitPoints = 10 * 256;
    hurt->statusFlags |= kUnitAirborne;
    OrderSeekHealing(hurt);
    EXPECT_EQ(hurt->orderState, 1);
    EXPECT_EQ(hurt->moveTargetUnit, healer);
    // The wait before the handler looks again while the unit is on its way to the healer.
    EXPECT_EQ(hurt->mainTimer, 7);
}

TEST_F(GenericOrdersTest, NothingHandlerLeavesTheUnitAlone) {
    CUnit* unit = Ordered(12, nullptr);
    // Neither the order nor its state changes, so a unit can stay in order 12 for any number of
    // frames.
    OrderNothing(unit);
    EXPECT_EQ(unit->orderId, 12);
    EXPECT_EQ(unit->orderState, 0);
}

} // namespace
