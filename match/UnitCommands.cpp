// Immediate orders, cargo return and the cancels of units in progress.
#include "match/UnitCommands.h"

#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CUnit.h"
#include "objects/UnitServices.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Training.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

constexpr uint8_t kOrderFlagBeginQueued = 0x01;
constexpr uint8_t kCarriesGas = 0x1;
constexpr uint8_t kCarriesMinerals = 0x2;

// The order each immediate-order code gives.
uint8_t ImmediateOrderOfCode(uint8_t code) {
    switch (code) {
        case kCmdImmediate52:
            return kOrderPrepareHangarOrder;
        case kCmdRecallChildren:
            return kOrderRecallChildren;
        default:
            return kOrderNothing;
    }
}

bool OwnedByActivePlayer(const CUnit* unit) {
    return unit && unit->owner == ActivePlayerId;
}

// The acting player's unit when it is the only one selected.
CUnit* SingleOwnedUnit() {
    if (ActiveSelectionId >= kSelectionIds || PlayerSelectionCount(ActiveSelectionId) != 1)
        return nullptr;
    ResetSelectionIterator();
    CUnit* unit = NextSelectedUnit();
    return OwnedByActivePlayer(unit) ? unit : nullptr;
}

// Drops the interruptible tail of the queue and orders equal to the new one,
// appends the new order and starts the queue's head.
void AppendAndBegin(CUnit* unit, uint8_t order) {
    unit->orderFlags |= kOrderFlagBeginQueued;
    if (unit->orderId != kOrderDie)
        QueueOrder(true, unit, order, {}, nullptr, kNoUnitType);
    BeginNextOrder(unit);
}

void RefreshConsole() {
    CallService(&UnitServices::invalidateConsole);
}

} // namespace

void InstallUnitCommands() {
    SetCommandExecutor(kCmdImmediate52, ExecImmediateOrder);
    SetCommandExecutor(kCmdRecallChildren, ExecImmediateOrder);
    SetCommandExecutor(kCmdImmediateNothing, ExecImmediateOrder);
    SetCommandExecutor(kCmdReturnCargo, ExecReturnCargo);
    SetCommandExecutor(kCmdCancelInProgress, ExecCancelInProgress);
    SetCommandExecutor(kCmdCancelAllInProgress, ExecCancelAllInProgress);
    SetCommandExecutor(kCmdCancelAddon, ExecCancelAddon);
}

void ExecImmediateOrder(const uint8_t* command, uint32_t) {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    const uint8_t order = ImmediateOrderOfCode(command[0]);
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        // The permission test holds the owner, completion, disabling,
        // burrowing and busy checks as well as the order's requirement list.
        if (CanIssueOrder(unit, order, ActivePlayerId) == 1)
            AppendAndBegin(unit, order);
    }
}

void ExecReturnCargo(const uint8_t* command, uint32_t length) {
    if (length < 2 || ActiveSelectionId >= kSelectionIds)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        const uint8_t order = (unit->carryFlags & kCarriesMinerals) ? kOrderReturnMinerals
                              : (unit->carryFlags & kCarriesGas)    ? kOrderReturnGas
                                                                    : kOrderDie;
        if (order == kOrderDie || CanIssueOrder(unit, order, ActivePlayerId) != 1)
            continue;
        OrderFromCommand(0, 0, kNoUnitType, unit, uint8_t(OrderTargetKind::None), command[1] != 0, order,
                         nullptr, {OrderCommandExtra.x, OrderCommandExtra.y}, OrderCommandExtra.unit);
    }
}

void ExecCancelInProgress(const uint8_t*, uint32_t) {
    if (CUnit* unit = SingleOwnedUnit())
        CancelUnitInProgress(unit);
}

void ExecCancelAllInProgress(const uint8_t*, uint32_t) {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    // Cancelling may take a unit out of the selection; the owned ones are
    // listed first so the walk never reads a changed selection.
    CUnit* owned[kSelectionSlots] = {};
    uint32_t count = 0;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit())
        owned[count++] = unit;
    for (uint32_t i = 0; i < count; ++i)
        CancelUnitInProgress(owned[i]);
}

void ExecCancelAddon(const uint8_t*, uint32_t) {
    CUnit* unit = SingleOwnedUnit();
    if (!unit || unit->secondaryOrderId != kSecondaryBuildAddon ||
        !(unit->statusFlags & kUnitGroundedBuilding) || !(unit->statusFlags & kUnitCompleted))
        return;
    CUnit* addon = unit->buildUnit;
    if (addon && !(addon->statusFlags & kUnitCompleted))
        CancelUnitInProgress(addon);
    RefreshConsole();
}
