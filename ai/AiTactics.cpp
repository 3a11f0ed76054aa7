#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "host/HostAssert.h"
#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"

#include <vector>

namespace {

constexpr uint8_t kOrderReplacedMark = 0x1;
constexpr uint16_t kBunkerType = 125;
constexpr uint16_t kBurrowingType = 103;

// The player's units in the area, collected before any order changes them.
std::vector<CUnit*> PlayerUnitsInArea(const AiArea& area, uint8_t player) {
    std::vector<CUnit*> units;
    const TRECT16 box{int16_t(area.left), int16_t(area.top), int16_t(area.right), int16_t(area.bottom)};
    FinderList found(FindUnitsInRect(box));
    if (!found.Opened())
        return units;
    for (CUnit* unit : found)
        if (unit->owner == player && unit->sprite && unit->orderId != kOrderDie)
            units.push_back(unit);
    return units;
}

CUnit* NextOwnUnit(const CUnit* unit) {
    return unit->playerNext;
}

// The player's unit nearest to the unit that the test accepts (never the unit itself).
template <typename Accept>
CUnit* NearestOwnUnit(CUnit* unit, Accept accept) {
    return NearestUnit(PlayerUnitList(unit->owner), &NextOwnUnit, SpriteX(*unit), SpriteY(*unit),
                       [&](const CUnit* other) { return other != unit && other->sprite && accept(other); });
}

} // namespace

void AiReplaceOrders(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target) {
    for (TORDERNODE* head = unit->orderQueueHead; head; head = unit->orderQueueHead) {
        if (!OrderTypeInterruptible[head->orderId] && head->orderId != order)
            break;
        RemoveOrder(head, unit);
    }
    unit->orderFlags |= kOrderReplacedMark;
    QueueOrderFrontWithTarget(order, unit, {x, y}, target);
    BeginNextOrder(unit);
}

void AiCloakUnit(CUnit* unit) {
    if (unit->statusFlags & kUnitCloaked)
        return;
    const uint8_t tech = CloakTechOfUnit(unit);
    if (tech != kTechNone && CanUseTech(unit, tech, unit->owner) == 1)
        StartCloaking(unit);
}

void AiBurrowWhenAttacked(CUnit* unit) {
    if (unit->unitType == kBurrowingType && !(unit->statusFlags & kUnitBurrowed) &&
        unit->orderId != kOrderBurrow)
        IssueImmediateOrder(unit, kOrderBurrow);
}

namespace {

constexpr uint16_t kDetectorTypeA = 9, kDetectorTypeB = 84, kCarryingDetectorType = 42;
constexpr uint16_t kSlowingCasterType = 45, kUnslowableType = 103, kCounterCasterType = 107;
constexpr uint8_t kSlowTech = 17;

// The region record a unit answers for: its military node's, or a guard's home region's.
AiRegion* AnsweringRecord(const CUnit* unit) {
    const AiUnitRecord* record = unit->aiRecord;
    if (record->kind == kAiRecordMilitary)
        return static_cast<const AiMilitary*>(record)->region;
    if (record->kind == kAiRecordGuard && PathingData) {
        const AiGuard* guard = static_cast<const AiGuard*>(record);
        return AiRegionRecord(unit->owner, RegionAt(guard->homeY, guard->homeX));
    }
    return nullptr;
}

bool IsFreeDetector(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    if (type != kDetectorTypeA && type != kDetectorTypeB &&
        (type != kCarryingDetectorType || HasLoadedUnits(unit)))
        return false;
    const uint8_t order = unit->orderId;
    return !IsUnitBusy(unit) &&
           (order == kOrderCastTech2 || order == kOrderComputerIdle || order == kOrderAiRegionMove ||
            order == kOrderComputerGuard || order == kOrderComputerAttackMove);
}

bool CanSlow(const CUnit* caster, const CUnit* attacker) {
    return caster->unitType == kSlowingCasterType && CanAttackTarget(attacker, caster, true) &&
           attacker->unitType != kUnslowableType &&
           !LacksEnergy(caster, uint32_t(OrderEnergyCost(kOrderCastTech17))) &&
           CanUseTech(caster, kSlowTech, caster->owner) == 1;
}

// Whether the counter caster answers for the unit: a manned bunker, or a
// fighting unit that is not a worker.
bool WorthCountering(const CUnit* unit) {
    if (unit->unitType == kBunkerType)
        return HasLoadedUnits(unit);
    return UnitHasWeapon(unit) && !(UnitTypeFlags[unit->unitType] & kTypeWorker);
}

bool CanCounter(const CUnit* caster) {
    return caster->unitType == kCounterCasterType && (caster->statusFlags & kUnitCompleted) &&
           caster->orderId != kOrderPlaceType33 &&
           !LacksEnergy(caster, uint32_t(OrderEnergyCost(kOrderPlaceType33)));
}

struct Nearest {
    CUnit* unit = nullptr;
    int32_t distance = 0;
    void Offer(CUnit* candidate, const CUnit* to) {
        const int32_t d =
            ApproxDistance(SpriteX(*candidate), SpriteX(*to), SpriteY(*candidate), SpriteY(*to));
        if (!unit || d < distance) {
            unit = candidate;
            distance = d;
        }
    }
};

} // namespace

void AiRespondToHiddenAttacker(CUnit* unit, CUnit* attacker) {
    KAVEL_ASSERT(unit && attacker);
    if (!unit->aiRecord || unit->owner >= kAiPlayerCount)
        return;
    AiPlayers[unit->owner].flags |= kAiPlayerAttackPrepared;
    const AiRegion* record = AnsweringRecord(unit);
    if (record && record->escort) {
        IssueOrderTargetingUnit(unit, record->escort, kOrderAiRegionMove);
        return;
    }
    Nearest detector, caster;
    const bool countered = WorthCountering(unit);
    for (CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        if (!other->sprite || other->orderId == 0)
            continue;
        if (IsFreeDetector(other))
            detector.Offer(other, unit);
        else if (CanSlow(other, attacker))
            caster.Offer(other, unit);
        else if (countered && CanCounter(other)) {
            IssueOrderTargetingUnit(attacker, other, kOrderPlaceType33);
            return;
        }
    }
    if (detector.unit)
        AiReplaceOrders(detector.unit, kOrderComputerAttackMove, SpriteX(*unit), SpriteY(*unit), nullptr);
    if (caster.unit)
        AiReplaceOrders(caster.unit, kOrderCastTech17, SpriteX(*attacker), SpriteY(*attacker), nullptr);
}

namespace {

constexpr int32_t kEscortNear = 353;

bool EscortedState(uint8_t state) {
    return state == kAiRegionHunting || state == kAiRegionHuntingBig || state == kAiRegionSendsHelp ||
           state == kAiRegionStaging || state == kAiRegionAttacking;
}

AiRegion* EscortedRecord(const CUnit* unit) {
    if (unit->owner >= AiRegionArrays.size())
        return nullptr;
    for (AiRegion& record : AiRegionArrays[unit->owner])
        if (record.escort == unit)
            return &record;
    return nullptr;
}

void MoveTowardRegion(CUnit* unit, uint16_t region) {
    int32_t x = 0, y = 0;
    RegionCenter(region, x, y);
    SetFlingyMoveTarget(*unit, int16_t(x), int16_t(y));
}

} // namespace

bool AiAttachEscort(CUnit* unit) {
    if (unit->owner >= kAiPlayerCount || !(AiPlayers[unit->owner].flags & kAiPlayerAttackPrepared) ||
        !PathingData)
        return false;
    for (AiRegion& record : AiRegionArrays[unit->owner]) {
        if (record.region == 0 || !record.firstNode || record.escort || !EscortedState(record.state))
            continue;
        record.escort = unit;
        MoveTowardRegion(unit, record.region);
        return true;
    }
    return false;
}

bool AiIsEscort(const CUnit* unit) {
    return EscortedRecord(unit) != nullptr;
}

bool AiEscortStep(CUnit* unit) {
    AiRegion* record = EscortedRecord(unit);
    if (!record || !PathingData)
        return false;
    if (!EscortedState(record->state)) {
        record->escort = nullptr;
        SetFlingyMoveTarget(*unit, SpriteX(*unit), SpriteY(*unit));
        return false;
    }
    int32_t x = 0, y = 0;
    RegionCenter(record->region, x, y);
    if (ApproxDistance(unit->exactX >> 8, x, unit->exactY >> 8, y) >= kEscortNear)
        SetFlingyMoveTarget(*unit, int16_t(x), int16_t(y));
    else
        SetFlingyMoveTarget(*unit, int16_t(unit->exactX >> 8), int16_t(unit->exactY >> 8));
    return true;
}

void AiAreaOrder187(uint8_t player, const AiArea& area) {
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        unit->orderFlags |= kOrderReplacedMark;
        QueueBareOrder(kOrderCritterRoam, unit, true);
        BeginNextOrder(unit);
    }
}

void AiAreaUnload(const AiArea& area, uint8_t player) {
    for (CUnit* unit : PlayerUnitsInArea(area, player))
        if (IsTransport(unit))
            AiReplaceOrders(unit, kOrderMoveAndUnload, SpriteX(*unit), SpriteY(*unit), nullptr);
}

void AiAreaBoardTransports(const AiArea& area, uint8_t player) {
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        CUnit* transport = NearestOwnUnit(
            unit, [unit](const CUnit* other) { return IsTransport(other) && CanLoadUnit(other, unit); });
        if (transport)
            AiReplaceOrders(unit, kOrderEnterTransport, SpriteX(*transport), SpriteY(*transport), transport);
    }
}

void AiAreaGoToPlayerArea(const AiArea& area, uint8_t player) {
    if (player >= kAiPlayerCount)
        return;
    const AiPlayer& record = AiPlayers[player];
    const int32_t x = record.areaLeft + (record.areaRight - record.areaLeft) / 2;
    const int32_t y = record.areaTop + (record.areaBottom - record.areaTop) / 2;
    for (CUnit* unit : PlayerUnitsInArea(area, player))
        if (unit->statusFlags & kUnitFullMovement)
            AiReplaceOrders(unit, kOrderPatrol, int16_t(x), int16_t(y), nullptr);
}

void AiAreaEnterBunkers(const AiArea& area, uint8_t player) {
    if (CountPlayerUnits(kBunkerType, true, player) == 0)
        return;
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        CUnit* bunker =
            NearestOwnUnit(unit, [](const CUnit* other) { return other->unitType == kBunkerType; });
        if (bunker && CanLoadUnit(bunker, unit))
            IssueOrderTargetingUnit(bunker, unit, kOrderEnterTransport);
    }
}
