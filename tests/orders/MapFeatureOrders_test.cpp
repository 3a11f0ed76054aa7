// Critters wander with the game's random numbers, traps hide until a target
// comes, and a larva off the creep away from its parent dies.
#include "orders/MapFeatureOrders.h"
#include "orders/MoveTargets.h"
#include "state/GameRandom.h"
#include "tests/orders/CombatWorld.h"

namespace {

using orderstest::CombatWorld;

class MapFeatureOrdersTest : public CombatWorld {};

TEST_F(MapFeatureOrdersTest, AWanderingCritterWalksAShortLegThenPauses) {
    CUnit* critter = Fighter(600, 600, kNeutralPlayer);
    // A fixed seed makes the critter choose the same leg on each run.
    ResetGameRandom(77);
    ScopedGameRandom random;
    critter->orderId = 166;
    critter->orderState = 0;
    OrderWander(critter);
    EXPECT_EQ(critter->orderState, 1);
    const int32_t dx = critter->orderTarget.x - 600, dy = critter->orderTarget.y - 600;
    // The leg's end is rounded to whole pixels, so the limit is 33 squared, 1089, rather than 32
    // squared, 1024.
    EXPECT_LE(dx * dx + dy * dy, 33 * 33) << "a leg of 32 pixels";
    EXPECT_GT(dx * dx + dy * dy, 0);
    EXPECT_EQ(critter->moveTargetX, critter->orderTarget.x);
    // Standing on its move target it pauses (state 2), then starts a new leg.
    SetMoveTarget(critter->x, critter->y, critter);
    OrderWander(critter);
    EXPECT_EQ(critter->orderState, 2);
    // A timer at zero ends the pause, and the order goes back to state 0, from which a new leg is
    // chosen.
    critter->mainTimer = 0;
    OrderWander(critter);
    EXPECT_EQ(critter->orderState, 0);
}

TEST_F(MapFeatureOrdersTest, ATrapHidesAndStrikesWhenAnEnemyComes) {
    CUnit* trap = Fighter(600, 600, 1);
    trap->orderId = 167;
    trap->orderState = 0;
    OrderTrapWait(trap);
    EXPECT_EQ(trap->orderState, 1);
    EXPECT_TRUE(trap->statusFlags & kUnitCloaked);
    EXPECT_TRUE(trap->statusFlags & kUnitPassThrough);
    // The timer is zeroed before each call so that the trap looks for a target at once instead of
    // waiting out its delay.
    trap->mainTimer = 0;
    OrderTrapWait(trap);
    EXPECT_EQ(trap->orderId, 167) << "nothing in range: it keeps waiting";
    Fighter(660, 600, 0);
    trap->mainTimer = 0;
    OrderTrapWait(trap);
    EXPECT_EQ(trap->orderId, 171) << "revealing itself";
    EXPECT_FALSE(trap->statusFlags & kUnitCloaked);
    ASSERT_NE(trap->orderQueueHead, nullptr);
    // The attack is queued behind the reveal, so the trap strikes only after order 171 is over.
    EXPECT_EQ(trap->orderQueueHead->orderId, UnitTypeAttackOrder[trap->unitType]);
}

TEST_F(MapFeatureOrdersTest, ALarvaOffTheCreepWithoutItsParentDies) {
    CUnit* larva = Fighter(600, 600, 0);
    larva->orderId = 77;
    larva->linkedUnit = nullptr;
    // Standing on its move target, the larva counts as arrived.
    SetMoveTarget(larva->x, larva->y, larva);
    OrderLarvaWander(larva);
    EXPECT_EQ(larva->orderId, 0) << "no creep under it";
}

} // namespace
