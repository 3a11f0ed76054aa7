// Selection and order commands, re-checked for the acting player.
#include "match/CommandExecutors.h"
#include "state/OrderIds.h"

#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CThingy.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "pathing/FreeSpotSearch.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <initializer_list>

namespace {

constexpr uint16_t kTypeNeverSelected = 14;
constexpr uint16_t kTypeActsBurrowed = 103;
constexpr uint8_t kOrderFlagRightClicked = 0x02;

bool TypeIsOneOf(const CUnit* unit, std::initializer_list<uint16_t> types) {
    for (uint16_t type : types) {
        if (unit->unitType == type)
            return true;
    }
    return false;
}

// Whether the unit's owner may give it the order now. The requirement lists
// of orders are not part of the game yet: every order of the table is allowed
// for the owner's completed, working units.
bool CanIssueOrder(const CUnit* unit, uint8_t orderId, uint8_t player) {
    return orderId < kOrderTypeCount && unit->owner == player && (unit->statusFlags & kUnitCompleted) &&
           !IsUnitDisabled(unit);
}

// The filter of the immediate and queueable orders: the acting player's
// completed, working unit that is not burrowed (but the type that acts
// burrowed) and not already busy with its own version of the order.
bool TakesPlainOrder(const CUnit* unit) {
    if (unit->owner != ActivePlayerId || !(unit->statusFlags & kUnitCompleted) || IsUnitDisabled(unit))
        return false;
    if ((unit->statusFlags & kUnitBurrowed) && unit->unitType != kTypeActsBurrowed)
        return false;
    if (TypeIsOneOf(unit, {1, 16, 99, 100, 104}) && unit->orderId == kOrderGuideMissile)
        return false;
    return !(TypeIsOneOf(unit, {63, 68}) && unit->orderId == kOrderMergeFinish);
}

void GiveOrderFromCommand(CUnit* unit, uint8_t orderId, bool queued) {
    OrderFromCommand(0, 0, kNoUnitType, unit, uint8_t(OrderTargetKind::None), queued, orderId, nullptr,
                     {OrderCommandExtra.x, OrderCommandExtra.y}, OrderCommandExtra.unit);
}

bool TileSeenByActivePlayer(int16_t x, int16_t y) {
    const uint32_t tile = MapTileIndex(uint32_t(x) / kTilePixels, uint32_t(y) / kTilePixels);
    return ActivePlayerId >= 8 || !(TileFlags[tile] & (1u << ActivePlayerId));
}

// Gives a commanded unit an order at the target unit or the point; an
// attack becomes the type's own attack order (and its turret's). False when
// the owner may not give the order.
bool GiveCommandOrder(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target, uint16_t unitType,
                      bool queued) {
    if (order == kOrderAttack) {
        if (unit->subunit)
            OrderFromCommandAtUnit(target, unit->subunit, queued,
                                   UnitTypeAttackOrder[unit->subunit->unitType]);
        order = UnitTypeAttackOrder[unit->unitType];
    }
    if (!CanIssueOrder(unit, order, ActivePlayerId))
        return false;
    if (target)
        OrderFromCommandAtUnit(target, unit, queued, order);
    else
        OrderFromCommandAtPoint(order, unitType, unit, queued, x, y);
    return true;
}

void RightClickOne(CUnit* unit, int16_t x, int16_t y, CUnit* target, uint16_t unitType, bool queued) {
    uint8_t order = RightClickOrder(unit, x, y, target, unitType);
    if (order == kOrderNothing)
        return;
    if (order == kOrderRallyToUnit) {
        if (HasRallyPoint(unit)) {
            unit->rallyUnit = target ? target : unit;
            unit->rallyX = SpriteX(*unit->rallyUnit);
            unit->rallyY = SpriteY(*unit->rallyUnit);
        }
        return;
    }
    if (target == unit)
        return;
    if (order == kOrderRallyToPoint) {
        if (HasRallyPoint(unit)) {
            unit->rallyX = x;
            unit->rallyY = y;
            unit->rallyUnit = nullptr;
        }
        return;
    }
    // Every unit goes to the clicked point itself: formations of group moves
    // are not part of the game yet.
    if (GiveCommandOrder(unit, order, x, y, target, unitType, queued))
        unit->orderFlags |= kOrderFlagRightClicked;
}


// The combat orders the targeted-order command gives; the command card's
// other targeted orders come with their own subsystems.
bool IsCombatTargetedOrder(uint8_t order) {
    return order == kOrderAttack || order == kOrderAttackMove || order == kOrderPatrol;
}

void TargetedOrderOne(CUnit* unit, int16_t x, int16_t y, CUnit* target, uint16_t unitType, uint8_t order,
                      bool queued) {
    if (unit->owner != ActivePlayerId || target == unit)
        return;
    if (order == kOrderAttack && !target)
        order = kOrderAttackMove; // attacking the ground: attack-move there
    GiveCommandOrder(unit, order, x, y, target, unitType, queued);
}

// The point, target and unit type of the right-click and targeted-order
// commands; false for a point past the map.
struct TargetOperands {
    int16_t x = 0;
    int16_t y = 0;
    CUnit* target = nullptr;
    uint16_t unitType = kNoUnitType;
};
bool ReadTargetOperands(const uint8_t* command, TargetOperands& out) {
    const uint16_t x = CommandOperandU16(command, 1), y = CommandOperandU16(command, 3);
    // Unsigned: a negative coordinate is past the map too.
    if (x >= MapPixelWidth || y >= MapPixelHeight)
        return false;
    const uint16_t targetId = CommandOperandU16(command, 5);
    out = {int16_t(x), int16_t(y), targetId == 0 ? nullptr : IdToLiveUnit(targetId),
           CommandOperandU16(command, 7)};
    return true;
}

uint32_t IntegerSquareRoot(uint32_t v) {
    uint32_t r = 0;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Where the commanded ground units go for a click on a point: one unit's
// type box, or for a group a square of twice the group's box area, moved to
// the nearest free spot reachable from the first unit. Air units keep the
// click.
SpotPoint GroundDestination(int16_t x, int16_t y) {
    SpotPoint point{x, y};
    if (!PathingData)
        return point; // no map loaded: nothing to stand on
    const CUnit* first = nullptr;
    uint32_t count = 0, area = 0;
    ResetSelectionIterator();
    while (const CUnit* unit = NextCommandedUnit()) {
        if (!(unit->statusFlags & kUnitGroundPathing) || unit->owner != ActivePlayerId)
            continue;
        const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
        area += uint32_t(e.left + e.right + 1) * uint32_t(e.up + e.down + 1);
        first = first ? first : unit;
        ++count;
    }
    if (count == 1) {
        FindFreeSpotForUnitType(first, point);
    } else if (count > 1) {
        const int32_t side = int32_t(IntegerSquareRoot(2 * area));
        FindFreeSpotForBox(side, point, side, {SpriteX(*first), SpriteY(*first)});
    }
    return point;
}

} // namespace

void InstallCommandExecutors() {
    ResetPlayerSelections();
    SetCommandExecutor(kCmdSelect, ExecSelect);
    SetCommandExecutor(kCmdRightClick, ExecRightClick);
    SetCommandExecutor(kCmdTargetedOrder, ExecTargetedOrder);
    SetCommandExecutor(kCmdStop, ExecStop);
    SetCommandExecutor(kCmdHoldPosition, ExecHoldPosition);
}

void ExecSelect(const uint8_t* command, uint32_t length) {
    KAVEL_ASSERT(length >= 2);
    const uint32_t count = command[1];
    if (count > kMaxCommandUnits || length < 2 + 2 * count || ActiveSelectionId >= kSelectionIds)
        return;
    ClearPlayerSelection(ActiveSelectionId);
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CUnit* unit = IdToLiveUnit(CommandOperandU16(command, 2 + 2 * i));
        if (!unit || unit->unitType == kTypeNeverSelected || IsInPlayerSelection(ActiveSelectionId, unit))
            continue;
        if (SetPlayerSelectionSlot(accepted, ActiveSelectionId, unit))
            ++accepted;
    }
    if (accepted > 1)
        StoreRecentSelectionGroup();
}

void ExecRightClick(const uint8_t* command, uint32_t length) {
    TargetOperands t;
    if (length < 10 || !ReadTargetOperands(command, t))
        return;
    IssueRightClickToSelection(t.x, t.y, t.target, t.unitType, command[9] != 0);
}

void ExecTargetedOrder(const uint8_t* command, uint32_t length) {
    TargetOperands t;
    if (length < 11 || !ReadTargetOperands(command, t))
        return;
    const uint8_t order = command[9];
    if (!IsCombatTargetedOrder(order) || (t.unitType >= kUnitTypeCount && t.unitType != kNoUnitType))
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit())
        TargetedOrderOne(unit, t.x, t.y, t.target, t.unitType, order, command[10] != 0);
}

void ExecStop(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        // The filter holds CanIssueOrder's checks; stopping asks nothing more
        // until orders have requirement lists.
        if (TakesPlainOrder(unit))
            GiveOrderFromCommand(unit, kOrderStop, command[1] != 0);
    }
}

void ExecHoldPosition(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        const uint8_t order = HoldOrderOfType(unit->unitType);
        if (CanIssueOrder(unit, order, ActivePlayerId))
            GiveOrderFromCommand(unit, order, command[1] != 0);
    }
}

void IssueRightClickToSelection(int16_t x, int16_t y, CUnit* target, uint16_t unitType, bool queued) {
    if (target) {
        unitType = kNoUnitType;
    } else if (unitType != kNoUnitType && TileSeenByActivePlayer(x, y)) {
        // A remembered unit on a tile in sight: the unit itself, when it is there.
        if (CUnit* found = FindUnitOfTypeAt(x, y, unitType)) {
            target = found;
            unitType = kNoUnitType;
        }
    }
    SpotPoint ground{x, y};
    if (!target && unitType == kNoUnitType)
        ground = GroundDestination(x, y);
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        const bool walks = unit->statusFlags & kUnitGroundPathing;
        RightClickOne(unit, walks ? ground.x : x, walks ? ground.y : y, target, unitType, queued);
    }
}

uint8_t HoldOrderOfType(uint16_t unitType) {
    switch (unitType) {
        case 72:
        case 82:
            return 57;
        case 81:
        case 83:
            return 62;
        case 45:
        case 49:
            return 108;
        case 47:
        case 50:
            return 136;
        case 34:
            return 178;
        default:
            return kOrderHoldPosition;
    }
}
