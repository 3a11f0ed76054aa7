// Order dispatch.
#include "orders/OrderDispatch.h"
#include "objects/CUnit.h"

void DispatchOrder(CUnit* /*unit*/) {}

void DispatchHiddenOrder(CUnit* /*unit*/) {}
