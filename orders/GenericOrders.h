// The handlers of the orders every kind of unit uses: stop, move, hold,
// halt, stay in range, the guard variants, the orders on targets remembered
// in the fog, and the idle, guard and attack-move orders of computer-player
// units. The order dispatcher runs them in its timed stage; each is a small
// state machine on the unit's order state, which starts at 0 with the order.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// Kinds of a computer player's record of a unit.
enum : uint8_t {
    kAiRecordNone = 0,
    kAiRecordGuard = 1,
    kAiRecordWorker = 2,
    kAiRecordBuilding = 3,
    kAiRecordMilitary = 4,
};

// What the handlers ask of combat, healing, other orders and the computer
// player. Unset tests answer false (none for units, 0 for numbers; the
// weapon range answers the weapon's maximum range, the range test
// UnitWithinRange), unset operations do nothing. CanAttackTarget is the
// right-click hooks' canAttackTarget, CanUseTech the queue hooks' canUseTech.
struct GenericOrderHooks {
    // Combat.
    CUnit* (*acquireRandomTarget)(CUnit* unit) = nullptr;
    // Fires at the order target without moving; true while a target is in reach.
    bool (*tryAttackInPlace)(CUnit* unit) = nullptr;
    void (*orderCallStrike)(CUnit* unit) = nullptr;
    // A computer-player unit picks and sets its own target; true when it did.
    bool (*findAttackTarget)(CUnit* unit) = nullptr;
    uint32_t (*weaponMinRange)(uint8_t weapon) = nullptr;
    uint32_t (*weaponRange)(const CUnit* unit, uint8_t weapon) = nullptr;
    bool (*isTargetWithinRange)(const CUnit* target, uint32_t range, const CUnit* attacker) = nullptr;
    // Healing and shields.
    bool (*healerAcceptsUnit)(const CUnit* healer, const CUnit* unit) = nullptr;
    bool (*canRechargeShields)(const CUnit* unit, const CUnit* battery) = nullptr;
    CUnit* (*findHealer)(CUnit* unit) = nullptr;
    // Other orders' steps.
    void (*orderLarvaWander)(CUnit* unit) = nullptr;
    void (*orderRegionStep)(CUnit* unit) = nullptr;
    // The right-click decision on a point that has come into sight; unset,
    // the order just ends.
    void (*resolveRightClickWhenSeen)(CUnit* unit, uint16_t unitType, int16_t x, int16_t y) = nullptr;
    // Computer player.
    uint8_t (*aiRecordKind)(const CUnit* unit) = nullptr;
    // A guard's home point; false when the unit has none.
    bool (*aiGuardPoint)(const CUnit* unit, int16_t* x, int16_t* y) = nullptr;
    void (*setAiGuardPosition)(CUnit* unit, int16_t x, int16_t y) = nullptr;
    bool (*aiCastSpells)(CUnit* unit) = nullptr;
    bool (*aiIdleUnitAction)(CUnit* unit) = nullptr;
    void (*aiTownUnitOrder)(CUnit* unit) = nullptr;
    // Nonzero to wait long before the next step.
    uint32_t (*aiProducerStep)(CUnit* unit) = nullptr;
    void (*aiMilitaryUnitOrder)(CUnit* unit) = nullptr;
    bool (*aiUnitRegionIdle)(CUnit* unit) = nullptr;
    void (*aiSendToNearestRegion)(CUnit* unit) = nullptr;
    bool (*aiUnitRegionFighting)(CUnit* unit) = nullptr;
    // A computer player's carrier that could not unload moves on (unset: the
    // unload order ends as for any carrier).
    void (*aiUnloadFailed)(CUnit* carrier) = nullptr;
    // The owner's computer-player settings word (bit 0x20: no automatic modes).
    uint32_t (*aiSettings)(uint8_t player) = nullptr;
};
// Installs a whole table and returns the one it replaced.
GenericOrderHooks SetGenericOrderHooks(const GenericOrderHooks& hooks);
const GenericOrderHooks& GenericOrderHooksInUse();

// The weapon test of holding and staying in range: the unit (or its turret)
// has a weapon for the target's layer, the target is outside its minimum
// range and inside its range.
bool WeaponReachesTarget(const CUnit* unit, const CUnit* target);

void OrderStop(CUnit* unit);
void OrderMove(CUnit* unit);
void OrderStationaryGuard(CUnit* unit);
void OrderStayInRange(CUnit* unit);
void OrderSeekHealing(CUnit* unit);
void OrderHoldTarget(CUnit* unit);
void OrderHoldPosition(CUnit* unit);
void OrderHalt(CUnit* unit);
void OrderTrackStrikeTarget(CUnit* unit);
void OrderActAtPointWhenSeen(CUnit* unit);
void OrderAtFoggedTarget(CUnit* unit);
void OrderComputerIdle(CUnit* unit);
void OrderComputerGuard(CUnit* unit);
void OrderComputerAttackMove(CUnit* unit);
// The handler of orders that wait without end and do nothing.
void OrderNothing(CUnit* unit);
