// Transport and hangar queries.
#include "orders/Transports.h"

#include "host/HostAssert.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/Research.h"
#include "pathing/PathData.h"
#include "state/OrderIds.h"

#include <algorithm>

namespace {

// Answers what a carrier holds and may still take, which transport suits a waiting unit, and what
// a hangar's parent can build and launch. Load slots hold unit ids, and GetLoadedUnit turns them
// into units, so a slot whose id yields no live unit counts as free. CanLoadUnit joins the checks
// on state, size and slots, and FindTransportFor applies it to the owner's units. Hangar children
// are kept apart from the load slots, in two linked chains. The queries change no unit.
constexpr uint16_t kOverlordType = 42;
constexpr uint8_t kUpgradeCarrying = 24;
constexpr uint8_t kUpgradeBiggerHangar = 43;
constexpr uint8_t kUpgradeBiggerHangarAlt = 36;
constexpr uint8_t kBuildingChildState = 2;
constexpr uint8_t kOrganicRace = 1;
constexpr uint32_t kUnitAbleToMove = kUnitFullMovement;
constexpr int32_t kNoDistance = 99999999;
constexpr uint32_t kHangarInsideCountByte = 9;
constexpr uint32_t kHangarOutsideCountByte = 10;

uint8_t UpgradeLevel(uint8_t player, uint8_t upgrade) {
    const auto level = ResearchTablesInUse().upgradeLevel;
    // Without a hook every upgrade counts as level 0, so type 42 is no transport and upgrades do
    // not enlarge a hangar.
    return level ? level(player, upgrade) : 0;
}

bool LacksCarrying(const CUnit* unit) {
    return unit->unitType == kOverlordType && UpgradeLevel(unit->owner, kUpgradeCarrying) == 0;
}

bool IsHangarOf(const CUnit* parent, uint16_t a, uint16_t b) {
    return parent->unitType == a || parent->unitType == b;
}

uint32_t SpaceUsedIn(const CUnit* transport, uint32_t slots) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        if (const CUnit* u = GetLoadedUnit(transport, i))
            used += TransportSize(u->unitType);
    }
    return used;
}

// A transport is healthy at three quarters of its maximum, or with full shields.
bool IsHealthy(const CUnit* transport) {
    const uint16_t type = transport->unitType;
    // Hit points are kept in 256ths and rounded up here. With a maximum of 150 the limit is 150 *
    // 3 / 4 = 112, and 111 points plus 1/256 already count as 112.
    const int32_t whole = (transport->hitPoints + 255) >> 8;
    const uint32_t maximum = UnitTypeHitPoints[type];
    // A maximum below one whole point would give no useful limit, so the current hit points stand
    // in and the test passes.
    const int32_t limit = maximum > 255 ? int32_t((maximum >> 8) * 3 / 4) : whole * 3 / 4;
    if (whole >= limit)
        return true;
    // Shields are also in 256ths, while the table holds whole points.
    return UnitTypeHasShields[type] && (transport->shields >> 8) == int32_t(UnitTypeShields[type]);
}

bool BusyElsewhere(const CUnit* transport, const CUnit* unit) {
    if (transport->orderId == kOrderUnloadAll || transport->orderId == kOrderPickUpUnit)
        return true;
    // A carrier on its way to unload still counts as available if its destination lies in the same
    // region as the unit's.
    return transport->orderId == kOrderMoveAndUnload &&
           RegionAt(transport->orderTarget.y, transport->orderTarget.x) !=
               RegionAt(unit->orderTarget.y, unit->orderTarget.x);
}

template <typename Fn>
bool WalkChildren(void* head, uint32_t count, Fn fn) {
    CUnit* child = static_cast<CUnit*>(head);
    // The count and the null test both bound the walk, so a chain shorter than its count ends
    // cleanly.
    for (uint32_t i = 0; i < count && child; ++i) {
        if (fn(child))
            return true;
        // In a child, pointer 2 is the link to the next child; in a parent it is the head of the
        // outside chain.
        child = static_cast<CUnit*>(child->typeData.Pointer(2));
    }
    return false;
}

} // namespace

bool IsTransport(const CUnit* transport) {
    return !(transport->statusFlags & kUnitHallucination) && !LacksCarrying(transport) &&
           UnitTypeTransportCapacity[transport->unitType] != 0;
}

uint32_t TransportCapacity(uint16_t type) {
    return TransportSlots(type);
}

uint32_t TransportSize(uint16_t type) {
    KAVEL_ASSERT(type < kUnitTypeCount);
    // A table size of 0 counts as 1, so no unit rides without using space.
    return std::max<uint32_t>(UnitTypeTransportSize[type], 1);
}

CUnit* GetLoadedUnit(const CUnit* transport, uint32_t slot) {
    return slot < kLoadedUnitSlots ? IdToLiveUnit(transport->loadedUnits[slot]) : nullptr;
}

CUnit* FirstLoadedUnit(const CUnit* transport) {
    const uint32_t slots = TransportCapacity(transport->unitType);
    for (uint32_t i = 0; i < slots; ++i) {
        if (CUnit* u = GetLoadedUnit(transport, i))
            return u;
    }
    return nullptr;
}

bool AnyLoadedUnit(const CUnit* transport, LoadedUnitPredicate predicate, void* arg) {
    const uint32_t slots = TransportCapacity(transport->unitType);
    for (uint32_t i = 0; i < slots; ++i) {
        const CUnit* u = GetLoadedUnit(transport, i);
        if (u && predicate(u, arg))
            return true;
    }
    return false;
}

bool HasLoadedUnits(const CUnit* transport) {
    // Goes through every slot and not just those of the type's capacity, so a unit held beyond it
    // is still found.
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        if (GetLoadedUnit(transport, i))
            return true;
    }
    return false;
}

bool HasLoadedWorker(const CUnit* transport) {
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        const CUnit* u = GetLoadedUnit(transport, i);
        if (u && (UnitTypeFlags[u->unitType] & kTypeWorker))
            return true;
    }
    return false;
}

uint32_t UsedTransportSpace(const CUnit* transport) {
    return SpaceUsedIn(transport, kLoadedUnitSlots);
}

// A free slot alone does not mean the unit fits, since large units use up space faster than slots.
int32_t FreeLoadSlot(const CUnit* transport) {
    const uint32_t slots = TransportCapacity(transport->unitType);
    for (uint32_t i = 0; i < slots; ++i) {
        if (!GetLoadedUnit(transport, i))
            return int32_t(i);
    }
    return -1;
}

bool CanLoadUnit(const CUnit* transport, const CUnit* unit) {
    if (!(transport->statusFlags & kUnitCompleted) || IsUnitDisabled(transport) ||
        (unit->statusFlags & kUnitBurrowed) || transport->owner != unit->owner)
        return false;
    const uint32_t size = TransportSize(unit->unitType);
    // A building takes only units of race 1 with size 1.
    if ((UnitTypeFlags[transport->unitType] & kTypeBuilding) &&
        (GetUnitRace(unit) != kOrganicRace || size > 1))
        return false;
    const uint32_t capacity = TransportCapacity(transport->unitType);
    const uint32_t used = SpaceUsedIn(transport, capacity);
    // used <= capacity must come first, because the unsigned subtraction would wrap. With a
    // capacity of 8 and 6 used, a unit of size 2 fits and one of size 4 does not.
    return used <= capacity && capacity - used >= size && FreeLoadSlot(transport) >= 0;
}

bool FindTransportFor(const CUnit* unit, CUnit** outTransport) {
    *outTransport = nullptr;
    int32_t best = kNoDistance;
    bool examined = false;
    for (CUnit* t = PlayerUnitList(unit->owner); t; t = t->playerNext) {
        if ((t->statusFlags & kUnitHallucination) || LacksCarrying(t) ||
            !UnitTypeTransportCapacity[t->unitType] || !(t->statusFlags & kUnitCompleted) ||
            !(t->statusFlags & kUnitAbleToMove))
            continue;
        // A transport that already has this unit as its target is taken at once, without the
        // health, space or distance tests.
        if (t->orderTarget.unit == unit) {
            *outTransport = t;
            return true;
        }
        if (!IsHealthy(t))
            continue;
        // Set before the load test, so full or busy transports still make the result true and the
        // caller waits instead of giving up.
        examined = true;
        if (!CanLoadUnit(t, unit) || BusyElsewhere(t, unit))
            continue;
        const int32_t d = DistanceToPoint(*unit, SpriteX(*t), SpriteY(*t));
        // At equal distance the transport earlier in the player's list stays chosen.
        if (d < best) {
            best = d;
            *outTransport = t;
        }
    }
    return examined;
}

// A result of 0 also tells callers that the unit is no hangar's parent.
uint16_t HangarChildType(const CUnit* parent) {
    if (IsHangarOf(parent, 72, 82))
        return 73;
    if (IsHangarOf(parent, 81, 83))
        return 85;
    return 0;
}

uint32_t HangarCapacity(const CUnit* parent) {
    // Either the type's flag or the owner's upgrade doubles the room, from 4 to 8 or from 5 to 10;
    // having both adds nothing more.
    const bool bigger = UnitTypeFlags[parent->unitType] & kTypeMoreEnergy;
    if (IsHangarOf(parent, 72, 82))
        return bigger || UpgradeLevel(parent->owner, kUpgradeBiggerHangar) ? 8 : 4;
    if (IsHangarOf(parent, 81, 83))
        return bigger || UpgradeLevel(parent->owner, kUpgradeBiggerHangarAlt) ? 10 : 5;
    return 0;
}

uint32_t CountQueuedHangarChildren(const CUnit* parent) {
    return uint32_t(std::count_if(parent->trainQueue.begin(), parent->trainQueue.end(),
                                  [](uint16_t type) { return type == 73 || type == 85; }));
}

bool IsBuildingHangarChild(const CUnit* parent) {
    // The type is tested as well, because the same state in another producer means ordinary
    // training.
    return HangarChildType(parent) != 0 && parent->secondaryOrderState == kBuildingChildState;
}

bool AnyHangarChild(const CUnit* parent, LoadedUnitPredicate predicate, void* arg) {
    auto test = [&](const CUnit* child) { return predicate(child, arg); };
    // The inside chain is searched first, and a match there leaves the outside chain unread.
    return WalkChildren(parent->typeData.Pointer(1), parent->typeData.Byte(kHangarInsideCountByte), test) ||
           WalkChildren(parent->typeData.Pointer(2), parent->typeData.Byte(kHangarOutsideCountByte), test);
}

uint8_t HangarLaunchOrder(const CUnit* parent) {
    // An order 62, or 57 for the other parents, is kept as it is, so asking again does not switch
    // it.
    if (IsHangarOf(parent, 81, 83))
        return parent->orderId == 62 ? 62 : 61;
    return parent->orderId == 57 ? 57 : 56;
}

uint8_t HangarAttackOrder(const CUnit* parent) {
    // Order 55 is kept for every parent type, so it is tested before the types are told apart.
    if (parent->orderId == 55)
        return 55;
    if (IsHangarOf(parent, 81, 83))
        return parent->orderId == 62 ? 62 : 58;
    return parent->orderId == 57 ? 57 : 50;
}

void InstallTransports() {
    // Changes only two entries of the hooks in use and leaves the others as they were.
    OrderQueueHooks hooks = OrderQueueHooksInUse();
    hooks.isTransport = IsTransport;
    hooks.canLoadUnit = CanLoadUnit;
    SetOrderQueueHooks(hooks);
}
