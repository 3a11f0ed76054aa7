// Train, cancel-train and place-building commands.
#include "match/ProductionCommands.h"

#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Research.h"
#include "orders/Training.h"
#include "orders/WorkerConstruction.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

namespace {

constexpr uint16_t kLastTrainableType = 105;

// The acting player's unit when it is the only one selected.
CUnit* SingleCommandedUnit() {
    if (ActiveSelectionId >= kSelectionIds || PlayerSelectionCount(ActiveSelectionId) != 1)
        return nullptr;
    ResetSelectionIterator();
    CUnit* unit = NextSelectedUnit();
    return unit && unit->owner == ActivePlayerId ? unit : nullptr;
}

// Types whose queue the cancel command may not touch (larvae, eggs, their
// makers' production runs through morphs).
bool RefusesQueueCancel(uint16_t type) {
    for (const uint16_t t : {35, 38, 43, 131, 132, 141, 143}) {
        if (type == t)
            return true;
    }
    return false;
}

void RefreshConsole() {
    CallService(&UnitServices::invalidateConsole);
}

} // namespace

void InstallProductionCommands() {
    SetCommandExecutor(kCmdTrain, ExecTrain);
    SetCommandExecutor(kCmdCancelTrain, ExecCancelTrain);
    SetCommandExecutor(kCmdPlaceBuilding, ExecPlaceBuilding);
    SetCommandExecutor(kCmdResearch, ExecResearch);
    SetCommandExecutor(kCmdCancelResearch, ExecCancelResearch);
    SetCommandExecutor(kCmdUpgrade, ExecUpgrade);
    SetCommandExecutor(kCmdCancelUpgrade, ExecCancelUpgrade);
}

void ExecTrain(const uint8_t* command, uint32_t length) {
    if (length < 3)
        return;
    const uint16_t type = CommandOperandU16(command, 1);
    CUnit* unit = SingleCommandedUnit();
    if (!unit || type > kLastTrainableType || CanMakeUnit(type, unit, ActivePlayerId) != 1)
        return;
    if (AddToTrainQueue(unit, type))
        SetSecondaryOrder(unit, kSecondaryTrain);
    RefreshConsole();
}

void ExecCancelTrain(const uint8_t* command, uint32_t length) {
    if (length < 3)
        return;
    const uint16_t slot = CommandOperandU16(command, 1);
    CUnit* unit = SingleCommandedUnit();
    if (!unit || RefusesQueueCancel(unit->unitType) || !(unit->statusFlags & kUnitCompleted))
        return;
    if (slot == kCancelLastSlot)
        CancelLastTrainSlot(unit);
    else if (slot != kCancelNothing)
        CancelTrainSlot(slot, unit);
    RefreshConsole();
}

void ExecPlaceBuilding(const uint8_t* command, uint32_t length) {
    if (length < 8)
        return;
    const uint8_t orderId = command[1];
    const uint16_t tileX = CommandOperandU16(command, 2);
    const uint16_t tileY = CommandOperandU16(command, 4);
    const uint16_t type = CommandOperandU16(command, 6);
    CUnit* worker = SingleCommandedUnit();
    if (!worker || tileX >= MapTileWidth || tileY >= MapTileHeight || type >= kUnitTypeCount)
        return;
    // Only the first race's workers build in person; the other races'
    // placing orders come with their building code.
    if (orderId != kOrderPlaceBuilding || !(UnitTypeFlags[worker->unitType] & kTypeWorker) ||
        !(UnitTypeFlags[type] & kTypeBuilding) || CanMakeUnit(type, worker, ActivePlayerId) != 1)
        return;
    const int32_t x = int32_t(tileX) * int32_t(kTilePixels) + UnitTypePlacementBox[2 * type] / 2;
    const int32_t y = int32_t(tileY) * int32_t(kTilePixels) + UnitTypePlacementBox[2 * type + 1] / 2;
    if (x >= int32_t(MapPixelWidth) || y >= int32_t(MapPixelHeight))
        return;
    worker->trainQueue[worker->trainQueueSlot % kTrainQueueSlots] = type;
    IssueOrderAtPointWithType(worker, kOrderPlaceBuilding, type, int16_t(x), int16_t(y));
    RefreshConsole();
}

void ExecResearch(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    const uint8_t tech = command[1];
    CUnit* unit = SingleCommandedUnit();
    if (!unit || tech >= kTechTypeCount || CanResearch(tech, ActivePlayerId, unit) != 1)
        return;
    if (StartResearch(tech, unit))
        IssueImmediateOrder(unit, kOrderResearchTech);
    RefreshConsole();
}

void ExecUpgrade(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    const uint8_t upgrade = command[1];
    CUnit* unit = SingleCommandedUnit();
    if (!unit || upgrade >= kUpgradeTypeCount || CanUpgrade(upgrade, ActivePlayerId, unit) != 1)
        return;
    if (StartUpgrade(upgrade, unit))
        IssueImmediateOrder(unit, kOrderResearchUpgrade);
    RefreshConsole();
}

void ExecCancelResearch(const uint8_t*, uint32_t) {
    CUnit* unit = SingleCommandedUnit();
    if (!unit || !(unit->statusFlags & kUnitCompleted) || !(UnitTypeFlags[unit->unitType] & kTypeBuilding))
        return;
    CancelResearch(unit);
    RefreshConsole();
}

void ExecCancelUpgrade(const uint8_t*, uint32_t) {
    CUnit* unit = SingleCommandedUnit();
    if (!unit || !(unit->statusFlags & kUnitCompleted))
        return;
    CancelUpgrade(unit);
    RefreshConsole();
}
