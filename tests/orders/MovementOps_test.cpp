/*
 * Checks the per-frame upkeep of units: energy and cloaking, turrets turning with their parents,
 * stopping, and the removal of dead units. The hooks installed in SetUp replace the outside rules
 * with fixed answers, so each step gives a number that can be worked out by hand. Redraw requests
 * and the creep answer go through static members, which SetUp resets for each test.
 */
#include "orders/MovementOps.h"

#include "tests/orders/OrdersTestSupport.h"

namespace {

using orderstest::Fake;
using orderstest::OrdersTest;

constexpr uint16_t kCaster = 5;
// Energy counts in 1/256 points, so a cap of 200 is 51200, which still fits the 16-bit field.
constexpr uint16_t kCap = 200 * 256;

class MovementOpsTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        UnitTypeFlags[kCaster] = kTypeHasEnergy;
        UnitRuleHooks rules;
        rules.maxEnergy = [](const CUnit*) { return uint32_t(kCap); };
        SetUnitRuleHooks(rules);
        MovementOpsHooks hooks;
        hooks.cloakEnergyDrain = [](const CUnit*) { return uint32_t(13); };
        hooks.redrawHealthBar = [](CSprite*) { ++redraws; };
        hooks.queueCreepRecede = [](CUnit*) { return recedeAnswer; };
        // Only marks the images as gone, so a test can see the sprite being given up without a
        // real sprite system.
        hooks.freeSprite = [](CSprite* s) { Fake(s)->hasImages = false; };
        SetMovementOpsHooks(hooks);
        redraws = 0;
        recedeAnswer = true;
        CreepRecedeDelay = 0;
    }
    static inline int redraws = 0;
    static inline bool recedeAnswer = true;
};

// A step adds 8 but stops at the cap: from one below, only 1 is added. At the cap nothing changes,
// so no second redraw is asked for.
TEST_F(MovementOpsTest, EnergyRegeneratesToTheCapAndNoFurther) {
    CUnit* unit = Make(kCaster);
    unit->statusFlags = kUnitCompleted;
    unit->energy = kCap - 1;
    Fake(unit->sprite)->flags = 0x08;
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, kCap);
    EXPECT_EQ(redraws, 1);
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, kCap);
    EXPECT_EQ(redraws, 1);
    unit->energy = 100;
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, 108);
    // Hallucinations and unfinished units do not regenerate.
    unit->statusFlags = kUnitCompleted | kUnitHallucination;
    StepUnitEnergy(unit);
    unit->statusFlags = 0;
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, 108);
}

// The drain is 13 a step: 20 becomes 7, and 7 cannot pay again. The failed step takes nothing and
// instead clears the secondary order, which is how the cloak ends.
TEST_F(MovementOpsTest, CloakCostsEnergyAndEndsWhenItRunsOut) {
    CUnit* unit = Make(kCaster);
    unit->statusFlags = kUnitCompleted | kUnitCloaked;
    unit->secondaryOrderId = kOrderInterrupting;
    unit->energy = 20;
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, 7);
    EXPECT_EQ(unit->secondaryOrderId, kOrderInterrupting);
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, 7);
    EXPECT_EQ(unit->secondaryOrderId, kOrderNothing);
    // Cloaked by another unit's field: regenerates instead.
    unit->statusFlags |= kUnitFieldCloaked;
    // The field's cloak costs the unit nothing, so the usual 8 is added: 7 + 8 = 15.
    StepUnitEnergy(unit);
    EXPECT_EQ(unit->energy, 15);
}

TEST_F(MovementOpsTest, TurretFollowsItsParentWithinThirtyTwoSteps) {
    CUnit* parent = Make(2);
    CUnit* turret = Make(4);
    turret->subunit = parent;
    parent->facing = 100;
    turret->facing = 100;
    // Without a target the turret is tied to its parent's facing, so the requested turn of 5 has
    // no effect.
    TurnSubunitWithParent(turret, 5);
    EXPECT_NE(turret->statusFlags & kUnitFollowsParentFacing, 0u);
    EXPECT_EQ(turret->facing, 100);

    turret->orderTarget.unit = parent; // aiming: turns on its own
    turret->movementDirection = 135;
    TurnSubunitWithParent(turret, 5);
    EXPECT_EQ(turret->statusFlags & kUnitFollowsParentFacing, 0u);
    // The turn is added to the movement direction, not to the facing: 135 + 5 = 140. The limit is
    // 32 steps from the parent's 100, so the facing stops at 132.
    EXPECT_EQ(turret->facing, 132); // 140 is 40 ahead of the parent
    turret->unitType = 5;           // other turrets swing freely
    turret->movementDirection = 135;
    TurnSubunitWithParent(turret, 5);
    EXPECT_EQ(turret->facing, 140);
}

TEST_F(MovementOpsTest, StopMovingKeepsTheMoveTargetInsideTheMap) {
    CUnit* unit = Make(0, 0, 300, 300);
    unit->pathingFlags = 0x02;
    StopMoving(unit);
    // Stopping adds bit 0x04 and keeps the 0x02 that was already there.
    EXPECT_EQ(unit->pathingFlags, 0x06);
    EXPECT_EQ(unit->moveTargetX, 300);
    EXPECT_EQ(unit->moveRetryTimer, 15);
    // An obviously wrong waypoint shows that StopMovingNow rewrites it.
    unit->nextTargetWaypointX = 1;
    StopMovingNow(unit);
    EXPECT_EQ(unit->nextTargetWaypointX, 300);
    EXPECT_EQ(unit->nextTargetWaypointY, 300);

    // The stop left the next waypoint at the unit's own position, so setting the same point again
    // must not unsettle the unit; only the change to 310 does.
    SetNextWaypoint(unit, 300, 300);
    EXPECT_EQ(unit->movementFlags & kFlingyUnsettled, 0);
    SetNextWaypoint(unit, 310, 300);
    EXPECT_EQ(unit->nextWaypointX, 310);
    EXPECT_NE(unit->movementFlags & kFlingyUnsettled, 0);
}

// The sprite goes in the first step, but the record must wait for the creep. Step one counts the
// delay from 1 to 0, step two is refused and sets the delay to 3, and the last step is accepted
// and frees the record.
TEST_F(MovementOpsTest, DeadBuildingWaitsForItsCreepBeforeTheRecordGoes) {
    CUnit* unit = Make();
    MoveUnitToDeadList(unit);
    unit->statusFlags |= kUnitAwaitingCreepRecede;
    Fake(unit->sprite)->hasImages = false;
    CreepRecedeDelay = 1;
    StepDeadUnit(unit);
    EXPECT_EQ(unit->sprite, nullptr);
    EXPECT_EQ(CreepRecedeDelay, 0u);
    EXPECT_EQ(UnitCount, 1u);
    recedeAnswer = false;
    StepDeadUnit(unit);
    EXPECT_EQ(CreepRecedeDelay, 3u);
    EXPECT_EQ(UnitCount, 1u);
    // Clearing the delay by hand skips the three steps of waiting.
    CreepRecedeDelay = 0;
    recedeAnswer = true;
    StepDeadUnit(unit);
    EXPECT_EQ(UnitCount, 0u);
    EXPECT_EQ(DeadUnitList().head, nullptr);
}

TEST_F(MovementOpsTest, DeadUnitPlaysOutItsSprite) {
    CUnit* unit = Make();
    MoveUnitToDeadList(unit);
    StepDeadUnit(unit);
    EXPECT_NE(unit->sprite, nullptr);
    EXPECT_EQ(UnitCount, 1u);
    // A hidden sprite has nothing left to show, so sprite and record go in the same step instead
    // of after the animation.
    Fake(unit->sprite)->flags = kSpriteHidden;
    StepDeadUnit(unit);
    EXPECT_EQ(UnitCount, 0u);
}

} // namespace
