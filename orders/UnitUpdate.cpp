// The per-frame unit update.
#include "orders/UnitUpdate.h"
#include "objects/CUnit.h"
#include "orders/OrderDispatch.h"
#include "pathing/MovementState.h"

void UpdateAllUnits() {
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        RunMovementState(unit);
    for (CUnit* unit = ActiveUnitList().head; unit;) {
        CUnit* const next = unit->Next();
        DispatchOrder(unit);
        unit = next;
    }
}
