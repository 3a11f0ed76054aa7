// The order handlers by which units attack: attacking a unit (chasing it),
// attacking without moving, a turret firing for its parent, firing in
// place, attack-move and its region form, patrol, attacking from inside a
// bunker, running into a target or to a point to self-destruct, and calling
// a missile strike from a silo.
#pragma once
#include "objects/CUnit.h"

// Fires at the order target without moving; false when the attack cannot go on.
bool TryAttackInPlace(CUnit* unit);
void OrderAttackTarget(CUnit* unit);        // 10
void OrderAttackInPlace(CUnit* unit);       // 11
void OrderAttackMove(CUnit* unit);          // 14
void OrderStationaryAttack(CUnit* unit);    // 19
void OrderSubunitAttack(CUnit* unit);       // 22
void OrderSelfDestructAtUnit(CUnit* unit);  // 134
void OrderSelfDestructAtPoint(CUnit* unit); // 135
// 128 (and 127 once it has followed its target): guides the missile of the
// owner's first loaded silo onto the order target point.
void OrderCallStrike(CUnit* unit);
void OrderPatrol(CUnit* unit);             // 152
void OrderAttackMoveToRegion(CUnit* unit); // 157
void OrderAiAttackMove(CUnit* unit);       // 158
void AttackFromInsideBunker(CUnit* unit);  // 5, and 156 inside a bunker
// The shared steps.
bool ApproachAttackTarget(CUnit* unit);
void ChaseWithOffset(CUnit* unit);
bool AdvanceOnOrderPoint(CUnit* unit);
void AcquireOnTheWay(CUnit* unit);
// Ends an attack order: the next queued order, else the idle order.
void EndAttack(CUnit* unit);
// Turns a unit on a target on its way, re-queuing the order it interrupts.
void TurnOnTarget(CUnit* unit, CUnit* target);
