// Lift and landing state, mode types, the silo and the heal test.
#include "orders/SpecialOrders.h"

#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "state/OrderIds.h"

namespace {

// Keeps the flags of buildings that lift and land, pairs the types of units with two modes, judges
// heal targets, and searches unit lists for links and loaded silos. Lifting and landing both
// change the status flags and then share one reset of path and movement. The searches return the
// first match in list order, or null.
constexpr uint32_t kUnitFlying = kUnitTakesTypeFacing; // 0x10000 while a building flies
constexpr uint32_t kUnitAbleToMove = kUnitFullMovement;
constexpr uint32_t kTypeOrganic = 0x10000;
constexpr uint16_t kSiloType = 108;
constexpr uint8_t kPathingGround = 0x01;
constexpr uint8_t kGroundElevationLimit = 12;
constexpr uint8_t kLastPlayer = 7;

// The ground bit follows the sprite's elevation, not the status flags: 11 sets it and 12 clears
// it. Without an elevation hook the elevation counts as 0, which means ground.
void ResetMovement(CUnit* building) {
    if (building->path && UnitPoolHooksInUse().freeUnitPath)
        UnitPoolHooksInUse().freeUnitPath(building);
    building->movementState = 0;
    const uint8_t elevation = Sprites().elevation ? Sprites().elevation(building->sprite) : 0;
    if (elevation < kGroundElevationLimit)
        building->pathingFlags |= kPathingGround;
    else
        building->pathingFlags &= uint8_t(~kPathingGround);
}

} // namespace

void SetLiftedState(CUnit* building) {
    building->statusFlags = (building->statusFlags & ~kUnitGroundedBuilding) | kUnitFlying;
    // Subunit types fly without the ability to move by themselves.
    if (UnitTypeFlags[building->unitType] & kTypeSubunit)
        building->statusFlags &= ~kUnitAbleToMove;
    else
        building->statusFlags |= kUnitAbleToMove;
    ResetMovement(building);
}

void SetLandedState(CUnit* building) {
    building->statusFlags =
        (building->statusFlags & ~(kUnitFlying | kUnitAbleToMove)) | kUnitGroundedBuilding;
    ResetMovement(building);
}

namespace {

// The unit types that switch to a second mode, and the type they take in it.
struct ModePair {
    uint16_t first;
    uint16_t second;
};
// Both lookups read this table, so a new pair works in both directions. Type 30 gives 30 in
// ModeSwitchType and 5 in FirstModeType.
constexpr ModePair kModePairs[] = {{5, 30}, {23, 25}};

} // namespace

uint16_t ModeSwitchType(uint16_t type) {
    for (const ModePair& p : kModePairs) {
        if (p.first == type)
            return p.second;
    }
    return type;
}

uint16_t FirstModeType(uint16_t type) {
    for (const ModePair& p : kModePairs) {
        if (p.second == type)
            return p.first;
    }
    return type;
}

bool CanHealTarget(const CUnit* healer, const CUnit* target) {
    if (!target || target == healer || (healer->statusFlags & kUnitHallucination))
        return false;
    const uint32_t flags = UnitTypeFlags[target->unitType];
    if (!(flags & kTypeOrganic) || (flags & kTypeBuilding))
        return false;
    if ((target->statusFlags & kUnitAirborne) || IsEnemyUnit(healer, target))
        return false;
    if (healer->owner > kLastPlayer || target->owner > kLastPlayer)
        return false;
    // Both sides are in the same unit, so no scaling is needed; a target at full hit points is
    // refused.
    return target->hitPoints < int32_t(UnitTypeHitPoints[target->unitType]) && !IsUnitDisabled(target);
}

// Compares bare pointers, so a null argument would match the first unit whose word 1 is empty.
// Callers should pass a real unit.
CUnit* FindLinkingUnit(const CUnit* unit) {
    for (CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (u->typeData.Pointer(1) == unit)
            return u;
    }
    return nullptr;
}

CUnit* FindLoadedSilo(const CUnit* unit, bool requireFree, const CUnit* except) {
    for (CUnit* u = PlayerUnitList(unit->owner); u; u = u->playerNext) {
        if (u->unitType != kSiloType || !u->typeData.Pointer(6))
            continue;
        if (!requireFree)
            return u;
        // Word 6 says whether the silo is loaded and word 5 names the missile. A missing missile
        // or link counts as free, and so does a link back to a silo.
        const CUnit* missile = static_cast<const CUnit*>(u->typeData.Pointer(5));
        const CUnit* link = missile ? missile->linkedUnit : nullptr;
        if (!link || link == except || link->unitType == kSiloType)
            return u;
    }
    return nullptr;
}

void OrderChooseStrikeKind(CUnit* unit) {
    if (CUnit* target = unit->orderTarget.unit)
        IssueOrderTargetingUnit(target, unit, kOrderTrackStrikeTarget);
    else
        IssueOrderAtPoint(unit, kOrderCallStrike, unit->orderTarget.x, unit->orderTarget.y);
}
