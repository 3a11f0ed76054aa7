#include "orders/GenericOrders.h"

void OrderStop(CUnit*) {}
void OrderMove(CUnit*) {}
void OrderStationaryGuard(CUnit*) {}
void OrderStayInRange(CUnit*) {}
void OrderSeekHealing(CUnit*) {}
void OrderHoldTarget(CUnit*) {}
void OrderHoldPosition(CUnit*) {}
void OrderHalt(CUnit*) {}
void OrderTrackStrikeTarget(CUnit*) {}
void OrderActAtPointWhenSeen(CUnit*) {}
void OrderAtFoggedTarget(CUnit*) {}
void OrderComputerIdle(CUnit*) {}
void OrderComputerGuard(CUnit*) {}
void OrderComputerAttackMove(CUnit*) {}
void OrderNothing(CUnit*) {}
