// Secondary orders and hidden units.
#include "orders/SecondaryOrders.h"

#include "objects/CImage.h"
#include "objects/UnitAccessors.h"
#include "orders/MoveTargets.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/Training.h"
#include "orders/UnitUpdate.h"
#include "pathing/MovementState.h"

namespace {

// Any status effect or marker on the unit.
bool HasAnyEffect(const CUnit* unit) {
    return unit->absorbAmount || unit->speedBoostTimer || unit->slowTimer || unit->disableTimer ||
           unit->effectTimer || unit->freezeTimer || unit->effectTimer2 || unit->effectTimer3 ||
           unit->disableTimer2 || unit->playerMarks || unit->markerBits;
}

void EndSecondaryOrder(CUnit* unit) {
    if (unit->secondaryOrderId == kSecondaryEnding)
        SetSecondaryOrder(unit, kSecondaryNothing);
}

} // namespace

void RunSecondaryOrder(CUnit* unit) {
    // A hallucination dies of the first effect that touches it, disabled or not.
    if (unit->secondaryOrderId == kSecondaryHallucinationUpkeep) {
        if (HasAnyEffect(unit))
            KillUnit(unit);
        return;
    }
    if (IsUnitDisabled(unit))
        return;
    if (unit->secondaryOrderId == kSecondaryTrain) {
        SecondaryOrderTrain(unit);
        return;
    }
    EndSecondaryOrder(unit);
}

void UpdateHiddenUnit(CUnit* unit) {
    if (unit->subunit && !IsSubunit(unit)) {
        IscriptUnit = unit->subunit;
        UpdateHiddenUnit(unit->subunit);
        IscriptUnit = unit;
    }
    RunMovementState(unit);
    UpdateUnitTimers(unit);
    DispatchHiddenOrder(unit);
    EndSecondaryOrder(unit);
    UpdateUnitSprite(unit);
}
