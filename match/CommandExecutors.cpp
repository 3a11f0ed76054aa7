// Selection and order commands, re-checked for the acting player.
#include "match/CommandExecutors.h"
#include "state/OrderIds.h"

#include "match/CommandStream.h"
#include "match/GroupMove.h"
#include "match/PlaceBuilding.h"
#include "match/PlayerCommands.h"
#include "match/PlayerForces.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "match/UnitCommands.h"
#include "objects/CThingy.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/RightClick.h"
#include "orders/UnitUpdate.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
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

// Whether the acting player may give the unit the order now: the unit's
// owner, its state and the order's requirement list (an order without one
// is refused).
bool MayGiveOrder(const CUnit* unit, uint8_t orderId) {
    return CanIssueOrder(unit, orderId, ActivePlayerId) == 1;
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
    if (!MayGiveOrder(unit, order))
        return false;
    if (target)
        OrderFromCommandAtUnit(target, unit, queued, order);
    else
        OrderFromCommandAtPoint(order, unitType, unit, queued, x, y);
    return true;
}

void RightClickOne(CUnit* unit, int16_t x, int16_t y, CUnit* target, uint16_t unitType, bool queued,
                   GroupMove& move) {
    uint8_t order = RightClickOrder(unit, x, y, target, unitType);
    if (order == kOrderNothing)
        return;
    if (order == kOrderRallyToUnit) {
        if (HasRallyPoint(unit))
            SetRallyFromOrder(unit, order, x, y, target);
        return;
    }
    if (target == unit)
        return;
    if (order == kOrderRallyToPoint) {
        if (HasRallyPoint(unit))
            SetRallyFromOrder(unit, order, x, y, target);
        return;
    }
    if (!target && unitType == kNoUnitType) {
        // Open ground: the unit's own place in the group's formation.
        GroupMoveDestination(unit, move);
        x = move.destinationX;
        y = move.destinationY;
    }
    if (GiveCommandOrder(unit, order, x, y, target, unitType, queued))
        unit->orderFlags |= kOrderFlagRightClicked;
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

// The ids of a counted selection command (0x09..0x0B); false when its
// length does not hold them or no selection acts.
bool CountedIds(const uint8_t* command, uint32_t length, uint32_t& count) {
    KAVEL_ASSERT(length >= 2);
    count = command[1];
    return count <= kMaxCommandUnits && length >= 2 + 2 * count && ActiveSelectionId < kSelectionIds;
}

void StoreRecentWhenSeveral() {
    if (PlayerSelectionCount(ActiveSelectionId) > 1)
        StoreRecentSelectionGroup();
}

constexpr uint8_t kTechNone = 44;
constexpr uint8_t kOrderNone = 0;
constexpr uint8_t kOrderBusy = kOrderMissileFlight; // a unit flying as a missile takes no orders
constexpr uint8_t kOrderNoAttack = kOrderNothing;
constexpr uint16_t kTypeWithOwnAttack = 34;
constexpr uint8_t kOrderOfTypeWithOwnAttack = 177;

// Orders a targeted-order command may never carry: construction, landing,
// gathering, the internal steps of other orders.
bool IsRefusedTargetedOrder(uint8_t order) {
    return order == 0 || order == 15 || order == 20 || order == 25 || (order >= 29 && order <= 33) ||
           order == 36 || order == 46 || (order >= 71 && order <= 73) || (order >= 80 && order <= 83) ||
           (order >= 85 && order <= 89) || order == 155;
}

// An order that uses a tech asks whether the tech may be used, any other
// order its own requirement list.
bool MayUseOrder(const CUnit* unit, uint8_t order) {
    const uint8_t tech = OrderTypeTech[order];
    if (tech >= kTechNone)
        return MayGiveOrder(unit, order);
    return CanUseTech(unit, tech, ActivePlayerId) == 1;
}

// The unit's own order for a targeted order, and its turret's (23: none);
// false when the unit has no version of the order.
bool OrdersForUnit(const CUnit* unit, uint8_t order, bool hasTarget, uint8_t& own, uint8_t& turret) {
    turret = kOrderNoAttack;
    own = order;
    if (unit->unitType == kTypeWithOwnAttack) {
        if (order == kOrderAttackMove || order == kOrderAttack)
            own = kOrderOfTypeWithOwnAttack;
        return true;
    }
    if (order != kOrderAttack)
        return true;
    const auto& column = hasTarget ? UnitTypeAttackOrder : UnitTypeAltOrder;
    own = column[unit->unitType];
    if (own == kOrderNoAttack)
        return false;
    if (unit->subunit && IsSubunit(unit->subunit))
        turret = column[unit->subunit->unitType];
    return true;
}

} // namespace

void InstallCommandExecutors() {
    ResetPlayerSelections();
    SetCommandExecutor(kCmdSelect, ExecSelect);
    SetCommandExecutor(kCmdSelectAdd, ExecSelectAdd);
    SetCommandExecutor(kCmdSelectRemove, ExecSelectRemove);
    SetCommandExecutor(kCmdHotkey, ExecHotkey);
    SetCommandExecutor(kCmdPlaceBuilding, ExecPlaceBuilding);
    SetCommandExecutor(kCmdRightClick, ExecRightClick);
    SetCommandExecutor(kCmdTargetedOrder, ExecTargetedOrder);
    SetCommandExecutor(kCmdStop, ExecStop);
    SetCommandExecutor(kCmdHoldPosition, ExecHoldPosition);
    InstallUnitCommands();
    InstallPlayerCommands();
}

void ExecSelect(const uint8_t* command, uint32_t length) {
    uint32_t count = 0;
    if (!CountedIds(command, length, count))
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
    StoreRecentWhenSeveral();
}

namespace {

// Whether the acting selection is a teammate of the local person: another
// person of the local player's force in a team game.
bool IsTeamPartner(uint32_t selectionId) {
    if (!IsTeamGame() || selectionId == LocalSelectionId || selectionId >= kSelectionIds ||
        LocalSelectionId >= kSelectionIds)
        return false;
    return PlayerSlots[selectionId].force == PlayerSlots[LocalSelectionId].force;
}

// A unit a teammate selects gets the teammate circle in its owner's relation colour.
void MarkSelectedByTeammate(CUnit* unit) {
    if (unit->sprite && IsTeamPartner(ActiveSelectionId))
        StepBlinkCircle(*unit->sprite, CircleColour(unit->owner), TeamSize());
}

void UnmarkSelectedByTeammate(CUnit* unit) {
    if (unit->sprite && IsTeamPartner(ActiveSelectionId))
        LowerBlinkCount(*unit->sprite);
}

} // namespace

void ExecSelectAdd(const uint8_t* command, uint32_t length) {
    uint32_t count = 0;
    if (!CountedIds(command, length, count))
        return;
    // A command that could overfill the selection does nothing at all.
    if (PlayerSelectionCount(ActiveSelectionId) + count > kSelectionSlots)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        CUnit* unit = IdToLiveUnit(CommandOperandU16(command, 2 + 2 * i));
        const uint32_t filled = PlayerSelectionCount(ActiveSelectionId);
        if (!unit || unit->unitType == kTypeNeverSelected || IsInPlayerSelection(ActiveSelectionId, unit) ||
            filled >= kSelectionSlots)
            continue;
        // Only the first unit may be one the player merely looks at; a group
        // holds the acting player's units that may share a selection.
        if (filled >= 1 && (unit->owner != ActivePlayerId || !CanJoinGroupSelection(unit)))
            continue;
        SetPlayerSelectionSlot(filled, ActiveSelectionId, unit);
        if (IsInPlayerSelection(ActiveSelectionId, unit))
            MarkSelectedByTeammate(unit);
    }
    StoreRecentWhenSeveral();
}

void ExecSelectRemove(const uint8_t* command, uint32_t length) {
    uint32_t count = 0;
    if (!CountedIds(command, length, count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        CUnit* unit = IdToUnit(CommandOperandU16(command, 2 + 2 * i));
        if (unit && IsInPlayerSelection(ActiveSelectionId, unit))
            UnmarkSelectedByTeammate(unit);
        RemoveFromPlayerSelection(unit, ActiveSelectionId);
    }
    StoreRecentWhenSeveral();
}

void ExecHotkey(const uint8_t* command, uint32_t length) {
    if (length < 3 || command[2] >= kControlGroups || ActiveSelectionId >= kSelectionIds)
        return;
    switch (command[1]) {
        case 0:
            StoreControlGroup(command[2], true);
            break;
        case 1:
            SelectControlGroup(command[2]);
            break;
        case 2:
            StoreControlGroup(command[2], false);
            break;
        default:
            break;
    }
}

void ExecTargetedOrder(const uint8_t* command, uint32_t length) {
    TargetOperands t;
    if (length < 11 || !ReadTargetOperands(command, t))
        return;
    const uint8_t order = command[9];
    // The stream checked these; checked again before anything is indexed by them.
    if (order >= kOrderTypeCount || t.unitType > kNoUnitType)
        return;
    GiveTargetedOrderToSelection(t.x, t.y, t.target, t.unitType, order, command[10] != 0);
}

void GiveTargetedOrderToSelection(int16_t x, int16_t y, CUnit* target, uint16_t unitType, uint8_t order,
                                  bool queued) {
    KAVEL_ASSERT(order < kOrderTypeCount && unitType <= kNoUnitType);
    GroupMove move;
    move.targetX = x;
    move.targetY = y;
    PrepareGroupMove(move, OrderTypeColumn10[order] != 0);
    if (IsRefusedTargetedOrder(order))
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        if (!MayUseOrder(unit, order) || (unit == target && !CanTargetSelf(order, unit)) ||
            !CanTakeTargetedOrder(unit, order) || (unit->orderId == kOrderBusy && order != kOrderNone))
            continue;
        uint8_t own = order, turret = kOrderNoAttack;
        if (!OrdersForUnit(unit, order, target != nullptr, own, turret))
            continue;
        if (own == kOrderRallyToUnit || own == kOrderRallyToPoint) {
            SetRallyFromOrder(unit, own, x, y, target);
            continue;
        }
        if (target) {
            OrderFromCommandAtUnit(target, unit, queued, own);
            if (turret != kOrderNoAttack)
                OrderFromCommandAtUnit(target, unit->subunit, queued, turret);
        } else {
            int16_t px = x, py = y;
            if (unitType == kNoUnitType) {
                GroupMoveDestination(unit, move);
                px = move.destinationX;
                py = move.destinationY;
            }
            OrderFromCommandAtPoint(own, unitType, unit, queued, px, py);
            if (turret != kOrderNoAttack)
                OrderFromCommandAtPoint(turret, unitType, unit->subunit, queued, px, py);
        }
        unit->orderFlags |= kOrderFlagRightClicked;
    }
}

bool CanTakeTargetedOrder(const CUnit* unit, uint8_t order) {
    const bool grounded = unit->statusFlags & kUnitGroundedBuilding;
    if (grounded && (order == kOrderRallyToUnit || order == kOrderRallyToPoint || order == 67 || order == 95))
        return true;
    if (unit->unitType == kTypeActsBurrowed && (unit->statusFlags & kUnitBurrowed))
        return true;
    if (UnitTypeRightClickKind[unit->unitType] != 0)
        return true;
    return grounded && HasRallyPoint(unit);
}

bool CanTargetSelf(uint8_t order, const CUnit* unit) {
    if ((order == kOrderRallyToUnit || order == kOrderRallyToPoint) &&
        (unit->statusFlags & kUnitGroundedBuilding))
        return true;
    if (order == 119 && (unit->unitType == 46 || unit->unitType == 52))
        return true;
    if (unit->statusFlags & kUnitHallucination)
        return false;
    // Type 42 carries only with level 1 of its upgrade, which no player has
    // while the game keeps no upgrade levels; types without transport space
    // carry nothing at all.
    if (unit->unitType == 42)
        return false;
    if (UnitTypeTransportCapacity[unit->unitType] == 0)
        return false;
    return order == 112;
}

void ExecRightClick(const uint8_t* command, uint32_t length) {
    TargetOperands t;
    if (length < 10 || !ReadTargetOperands(command, t))
        return;
    IssueRightClickToSelection(t.x, t.y, t.target, t.unitType, command[9] != 0);
}

void ExecStop(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        if (TakesPlainOrder(unit) && MayGiveOrder(unit, kOrderStop))
            GiveOrderFromCommand(unit, kOrderStop, command[1] != 0);
    }
}

void ExecHoldPosition(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        const uint8_t order = HoldOrderOfType(unit->unitType);
        if (MayGiveOrder(unit, order))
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
    GroupMove move;
    move.targetX = x;
    move.targetY = y;
    PrepareGroupMove(move, true);
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit())
        RightClickOne(unit, x, y, target, unitType, queued, move);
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

bool TakesPlainCommandOrder(const CUnit* unit) {
    return TakesPlainOrder(unit);
}

void GiveQueueableOrder(CUnit* unit, uint8_t orderId, bool queued) {
    GiveOrderFromCommand(unit, orderId, queued);
}
