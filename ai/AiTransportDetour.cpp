/*
 * Decides whether a unit sent to a point should wait for a transport instead of walking. A unit
 * already waiting is answered first; then come the units and points the detour cannot serve, the
 * question whether the unit can walk there, and last the search for a transport. Orders are
 * rewritten here only once a transport was found, so after a false answer the caller can go on
 * with the plain move.
 */
#include "ai/AiTransportDetour.h"

#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/Transports.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"

namespace {

constexpr uint16_t kWorkerType = 7;
// The large hangar ship waits for a transport only for a long way.
constexpr uint16_t kLongWayType = 83;
constexpr int32_t kLongWay = 960;

bool RepairsAFlyer(const CUnit* unit) {
    const CUnit* target = unit->orderTarget.unit;
    return unit->unitType == kWorkerType && unit->orderId == kOrderRepair && target &&
           (target->statusFlags & kUnitAirborne);
}

// The tests' order matters: the sprite is checked before its position is read. PathingData is
// checked here for PointUnwalkable, which uses it unchecked and so must run after this.
bool CannotDetour(const CUnit* unit, int16_t x, int16_t y) {
    return (unit->statusFlags & kUnitAirborne) || IsSubunit(unit) || !unit->sprite ||
           (SpriteX(*unit) == x && SpriteY(*unit) == y) || !(unit->statusFlags & kUnitFullMovement) ||
           RepairsAFlyer(unit) || !PathingData;
}

bool PointUnwalkable(int16_t x, int16_t y) {
    return PathingData->regions[RegionAt(y, x)].kind == kRegionUnwalkable;
}

// A hunting group's unit walks with its group, never waiting for a lift.
bool InHuntingGroup(const CUnit* unit) {
    if (!unit->aiRecord || unit->aiRecord->kind != kAiRecordMilitary)
        return false;
    const AiRegion* region = static_cast<const AiMilitary*>(unit->aiRecord)->region;
    return region && (region->state == kAiRegionHunting || region->state == kAiRegionHuntingBig);
}

// A hunting group passes before both other tests, so neither a forbidden way nor the distance
// stops it. For type 83 the limit itself still walks: 960 walks, 961 asks for a transport.
bool WalksThere(const CUnit* unit, int16_t x, int16_t y) {
    if (InHuntingGroup(unit))
        return true;
    if (!AiPointAllowed(unit, x, y))
        return false;
    return !(unit->unitType == kLongWayType &&
             ApproxDistance(SpriteX(*unit), x, SpriteY(*unit), y) > kLongWay);
}

// The current order goes back into the queue in front, order 96 at the point
// in front of it, and the wait begins.
void WaitForTransport(CUnit* unit, int16_t x, int16_t y) {
    const OrderPoint point{unit->orderTarget.x, unit->orderTarget.y};
    // Both calls insert in front, so the later one ends up first: order 96, then the interrupted
    // order with its old target and point.
    QueueOrderFrontWithTarget(unit->orderId, unit, point, unit->orderTarget.unit);
    QueueOrderFrontAtPoint(kOrderAwaitTransport, x, y, unit);
    if (unit->subunit)
        IssueImmediateOrder(unit->subunit, kOrderNothing);
    FinishOrder(unit);
    SetStatus8000000(unit);
}

} // namespace

bool AiTransportDetour(CUnit* unit, int16_t x, int16_t y) {
    if (unit->orderId == kOrderAwaitTransport)
        return true;
    if (CannotDetour(unit, x, y) || PointUnwalkable(x, y))
        return false;
    // Sharing a region group is not enough; WalksThere can still refuse the way.
    if (SameRegionGroupAsPoint(SpriteX(*unit), SpriteY(*unit), x, y) && WalksThere(unit, x, y))
        return false;
    CUnit* transport = nullptr;
    if (!FindTransportFor(unit, &transport))
        return false;
    WaitForTransport(unit, x, y);
    return true;
}

void InstallAiTransportDetour() {
    MoveTargetHooks hooks = MoveTargetHooksInUse();
    hooks.aiTransportDetour = AiTransportDetour;
    SetMoveTargetHooks(hooks);
}
