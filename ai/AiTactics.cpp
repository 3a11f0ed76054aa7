#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiHooks.h"
#include "ai/AiScripts.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "pathing/Contours.h"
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
