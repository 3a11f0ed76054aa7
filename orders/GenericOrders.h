// The handlers of the orders every kind of unit uses: stop, move, hold,
// halt, stay in range, the guard variants, the orders on targets remembered
// in the fog, and the idle, guard and attack-move orders of computer-player
// units. The order dispatcher runs them in its timed stage; each is a small
// state machine on the unit's order state, which starts at 0 with the order.
#pragma once
#include "objects/CUnit.h"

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
