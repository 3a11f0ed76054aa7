// Burrowing and coming up, hidden units keeping their cloak, and the larva
// spawner keeping three larvae.
#include "orders/SecondaryOrders.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/SpriteFlags.h"
#include "orders/Larvae.h"
#include "orders/MovementOps.h"
#include "orders/OrderQueue.h"
#include "orders/StatusEffects.h"
#include "orders/UnitEnergy.h"
#include "state/OrderIds.h"
#include "tests/orders/AbilityWorld.h"

namespace orderstest {
namespace {

class SecondaryOrdersTest : public AbilityWorld {
  protected:
    // Runs the handler until it waits for the animation's signal, then gives it.
    static void RunWithSignal(void (*handler)(CUnit*), CUnit* unit, uint8_t order) {
        // At most eight calls, so a handler that never leaves its order makes the later checks
        // fail instead of hanging the test.
        for (int i = 0; i < 8 && unit->orderId == order; ++i) {
            handler(unit);
            // Nothing in this loop runs movement, so the unit is turned towards its waypoint at
            // once, in case the handler waits for the turn.
            unit->facing = unit->movementDirection =
                DirectionTo(unit->x, unit->y, unit->nextTargetWaypointX, unit->nextTargetWaypointY);
            // Given after the handler has run, so the first call sees only the signals that the
            // unit already had.
            unit->orderSignal |= 0x04;
        }
    }
};

TEST_F(SecondaryOrdersTest, AUnitBurrowsKeepsItselfCloakedAndComesUpAgain) {
    CUnit* unit = Fighter(300, 300, 0, kKrilFighter);
    // Set before burrowing, so that the check further down can show that going under does not
    // clear a running effect.
    unit->slowTimer = 20;
    IssueImmediateOrder(unit, kOrderBurrow);
    RunWithSignal(OrderBurrow, unit, kOrderBurrow);
    EXPECT_EQ(unit->orderId, kOrderBurrowed);
    EXPECT_TRUE(unit->statusFlags & kUnitBurrowed);
    EXPECT_TRUE(unit->statusFlags & kUnitFieldCloaked);
    EXPECT_EQ(unit->secondaryOrderId, kSecondaryCloaking);
    EXPECT_EQ(unit->sprite->spriteType, 300);
    EXPECT_EQ(unit->sprite->elevation, 1);
    EXPECT_TRUE(unit->sprite->spriteFlags & kSpriteBurrowed);
    EXPECT_EQ(unit->slowTimer, 20) << "the effects run on underground";

    RunSecondaryOrder(unit); // the burrowed unit asks for its cloak every frame
    EXPECT_EQ(CloakListHead(), unit);
    OrderBurrowed(unit);
    EXPECT_EQ(unit->orderId, kOrderBurrowed) << "a player's burrowed unit waits";

    QueueUnburrow(unit);
    ASSERT_EQ(unit->orderId, kOrderUnburrow);
    // Signals left over from burrowing are cleared so that the next call shows the first state
    // alone. That single call already drops the cloaking order and restores the elevation; the
    // flags are checked once the signal has come.
    unit->orderSignal = 0;
    OrderUnburrow(unit); // state 0: up it comes
    EXPECT_EQ(unit->secondaryOrderId, kSecondaryNothing);
    EXPECT_EQ(unit->sprite->elevation, UnitTypeElevation[kKrilFighter]);
    RunWithSignal(OrderUnburrow, unit, kOrderUnburrow);
    EXPECT_NE(unit->orderId, kOrderUnburrow);
    EXPECT_FALSE(unit->statusFlags & (kUnitBurrowed | kUnitFieldCloaked));
    EXPECT_EQ(unit->sprite->spriteType, FlingySprite[unit->flingyType]);
}

// QueueUnburrow leaves a unit that is not burrowed alone, so its move order survives.
TEST_F(SecondaryOrdersTest, UnburrowingAWalkingUnitDoesNothing) {
    CUnit* unit = Fighter(300, 300, 0, kKrilFighter);
    IssueOrderAtPoint(unit, kOrderMove, 500, 500);
    QueueUnburrow(unit);
    EXPECT_EQ(unit->orderId, kOrderMove);
}

TEST_F(SecondaryOrdersTest, AHiddenUnitKeepsItsCloakAndItsOrder) {
    CUnit* unit = Fighter(300, 300, 0, kKrilFighter);
    SetSecondaryOrder(unit, kSecondaryCloaking);
    IssueOrderAtPoint(unit, kOrderMove, 500, 500);
    BeginLock(unit, 30); // disabled: a hidden unit still asks for its cloak
    UpdateHiddenUnit(unit);
    EXPECT_EQ(unit->cloakHold, 1);
    EXPECT_EQ(CloakListHead(), unit);
    EXPECT_EQ(unit->orderId, kOrderMove);
    EXPECT_EQ(unit->secondaryOrderId, kSecondaryCloaking);
}

// The tile flags are set over the whole map so that a lack of creep cannot hold the spawner back.
// The hall is then driven through its secondary order alone.
TEST_F(SecondaryOrdersTest, ALarvaBuildingKeepsThreeLarvaeAndRetriesAfterThreePhases) {
    for (uint32_t& flags : TileFlags)
        flags |= kTileSharedCreep;
    CUnit* hall = Fighter(600, 600, 0, kKrilHall);
    SetSecondaryOrder(hall, 78);
    uint32_t frames = 0;
    // Counts by walking the active units, taking only larvae linked to this hall.
    const auto larvae = [hall] {
        uint32_t n = 0;
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            n += u->unitType == kLarvaType && u->linkedUnit == hall;
        return n;
    };
    // The cap of 2000 ends the loop if larvae stop coming, and the count below then fails.
    while (larvae() < 3 && frames < 2000) {
        hall->orderTickTimer = 0; // the spawner acts on the order timer's zero
        RunSecondaryOrder(hall);
        ++frames;
    }
    EXPECT_EQ(larvae(), 3u);
    // The spawner gets 200 more chances to act with three larvae present, which would show a limit
    // that is only briefly kept.
    for (int i = 0; i < 200; ++i) {
        hall->orderTickTimer = 0;
        RunSecondaryOrder(hall);
    }
    EXPECT_EQ(larvae(), 3u) << "no fourth";
}

} // namespace
} // namespace orderstest
