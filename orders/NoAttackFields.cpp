// The no-attack fields of type 105.
#include "orders/NoAttackFields.h"

#include "objects/UnitAccessors.h"
#include "orders/OrderQueue.h"
#include "orders/StatusEffects.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"

#include <cstring>

namespace {

bool IsTransport(const CUnit* unit) {
    const OrderQueueHooks& hooks = OrderQueueHooksInUse();
    return hooks.isTransport && hooks.isTransport(unit);
}

// Neither a turret nor a passenger id: whatever the type, nothing is
// carried. Most units, and cheaper to see than asking whether it transports.
bool CarriesNothing(const CUnit* unit) {
    // The copy below reads exactly 16 bytes, so a resized passenger array must stop the build here
    // rather than leave some ids unread.
    static_assert(sizeof unit->loadedUnits == 2 * sizeof(uint64_t));
    uint64_t ids[2];
    std::memcpy(ids, unit->loadedUnits.data(), sizeof ids);
    return !unit->subunit && (ids[0] | ids[1]) == 0;
}

// The turret, or a transport's live passengers.
template <typename Fn>
void ForEachCarried(CUnit* unit, Fn fn) {
    if (CarriesNothing(unit))
        return;
    // A nonzero id on a unit that is no transport is not followed; only the turret counts then.
    if (!IsTransport(unit)) {
        if (unit->subunit)
            fn(unit->subunit);
        return;
    }
    // Ids that name no live unit give null and are passed over.
    for (const uint16_t id : unit->loadedUnits) {
        if (CUnit* passenger = IdToLiveUnit(id))
            fn(passenger);
    }
}

void ClearCover(CUnit* unit) {
    // MarkNoAttack skips airborne units, so an airborne unit gets past this test only when it took
    // off with the flag still set.
    if ((unit->statusFlags & kUnitAirborne) && !(unit->statusFlags & kUnitHoldingFire))
        return;
    unit->statusFlags &= ~kUnitHoldingFire;
    ForEachCarried(unit, [](CUnit* carried) { carried->statusFlags &= ~kUnitHoldingFire; });
}

// One completed field is enough: UpdateNoAttackFields then covers for every type 105 unit in the
// neutral list, completed or not.
bool HasCompletedFieldUnit() {
    for (const CUnit* unit = PlayerUnitList(kNeutralPlayer); unit; unit = unit->playerNext) {
        if (unit->unitType == kFieldUnitType && (unit->statusFlags & kUnitCompleted))
            return true;
    }
    return false;
}

void CoverFieldBox(const CUnit* field) {
    const UnitBox box = GetUnitBox(field);
    const TRECT16 rect{int16_t(box.left), int16_t(box.top), int16_t(box.right), int16_t(box.bottom)};
    CUnit** found = FindUnitsInRect(rect);
    if (!found)
        return;
    // The list ends with a null pointer and is given back with FinderPop only after the last entry
    // has been read.
    for (CUnit** it = found; *it; ++it)
        MarkNoAttack(*it);
    FinderPop();
}

} // namespace

void MarkNoAttack(CUnit* unit) {
    if (unit->statusFlags & kUnitAirborne)
        return;
    unit->statusFlags |= kUnitHoldingFire;
    ForEachCarried(unit, [](CUnit* carried) { carried->statusFlags |= kUnitHoldingFire; });
}

void UpdateNoAttackFields() {
    // Clearing must finish for all units before any marking. Cleared later, fresh marks would be
    // lost; not cleared, a unit that left a field would stay covered.
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        ClearCover(unit);
    if (!HasCompletedFieldUnit())
        return;
    for (const CUnit* unit = PlayerUnitList(kNeutralPlayer); unit; unit = unit->playerNext) {
        if (unit->unitType == kFieldUnitType)
            CoverFieldBox(unit);
    }
}

CUnit* CreateFieldUnit(int32_t x, int32_t y, uint8_t player) {
    return CreateEffectUnit(kFieldUnitType, x, y, player, kFieldUnitLife);
}
