// Building hangar children and lifting buildings off.
#include "match/HangarAndLiftCommands.h"

#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingLiftOff.h"
#include "orders/HangarUnits.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Transports.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

namespace {

// Runs two commands for the acting player: building hangar children and lifting a building off.
// Both executors read the selection through one shared iterator, which must be reset before the
// first unit is asked for. A hangar parent gets a child in its train queue and the secondary order
// that builds it; a lone building gets a lift-off order with its idle order queued behind. Units
// that fail a check are skipped.
constexpr uint32_t kTypeLiftsOff = 0x20;
constexpr uint32_t kResearchTechByte = 9;
constexpr uint32_t kResearchUpgradeByte = 10;
constexpr uint8_t kNoTechInResearch = 44;
constexpr uint8_t kNoUpgradeInResearch = 61;
constexpr int16_t kRiseHeight = 42;
constexpr uint8_t kBuildingChildState = 2;

// The acting player's unit when it is the only one selected.
CUnit* SingleCommandedUnit() {
    if (ActiveSelectionId >= kSelectionIds || PlayerSelectionCount(ActiveSelectionId) != 1)
        return nullptr;
    ResetSelectionIterator();
    return NextCommandedUnit();
}

// Both research bytes must hold their "none" values, 44 for a technology and 61 for an upgrade.
bool ResearchesNothing(const CUnit* unit) {
    return unit->typeData.Byte(kResearchTechByte) == kNoTechInResearch &&
           unit->typeData.Byte(kResearchUpgradeByte) == kNoUpgradeInResearch;
}

bool MayLiftOff(const CUnit* unit) {
    return !IsUnitBusy(unit) && ResearchesNothing(unit) && (unit->statusFlags & kUnitGroundedBuilding) &&
           (UnitTypeFlags[unit->unitType] & kTypeLiftsOff) && TakesPlainCommandOrder(unit) &&
           CanIssueOrder(unit, kOrderLiftOff, ActivePlayerId) == 1;
}

} // namespace

void ExecBuildHangarChild(const uint8_t*, uint32_t) {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        // The tests run left to right, so the train queue is touched last, when a child type
        // exists and the player may make it.
        const uint16_t child = HangarChildType(unit);
        if (child == 0 || CanMakeUnit(child, unit, ActivePlayerId) != 1 || !AddToTrainQueue(unit, child))
            continue;
        // A parent already in the building state of this order keeps it; a reset would disturb the
        // child in progress.
        if (!(unit->secondaryOrderId == kSecondaryTrainChild &&
              unit->secondaryOrderState == kBuildingChildState))
            ResetSecondaryOrder(unit, kSecondaryTrainChild);
    }
    CallService(&UnitServices::invalidateConsole);
}

void ExecLiftOff(const uint8_t* command, uint32_t length) {
    // One code byte and two 16-bit coordinates make five bytes.
    if (length < 5)
        return;
    // Compared unsigned, so a negative coordinate is off the map too.
    const uint16_t x = CommandOperandU16(command, 1), y = CommandOperandU16(command, 3);
    if (x >= MapPixelWidth || y >= MapPixelHeight)
        return;
    CUnit* unit = SingleCommandedUnit();
    if (!unit || !MayLiftOff(unit))
        return;
    IssueOrderAtPoint(unit, kOrderLiftOff, int16_t(x), int16_t(y));
    // The idle order waits behind the lift-off at the raised point: a command at y 300 leaves the
    // building idling at y 258.
    QueueOrderAtPoint(unit, UnitTypeIdleOrder[unit->unitType], int16_t(x), int16_t(y - kRiseHeight), false);
}

void InstallHangarAndLiftCommands() {
    InstallHangarUnits();
    SetCommandExecutor(kCmdBuildHangarChild, ExecBuildHangarChild);
    SetCommandExecutor(kCmdLiftOff, ExecLiftOff);
}
