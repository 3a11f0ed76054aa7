// Train, cancel-train and place-building commands.
#include "match/ProductionCommands.h"

#include "match/CommandStream.h"
#include "match/PlaceBuilding.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Research.h"
#include "orders/Training.h"
#include "orders/WorkerConstruction.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

namespace {

// Carries out the production commands that arrive as raw bytes, after InstallProductionCommands
// has registered one executor per command code. An executor that takes an operand checks the
// length and reads it; then the acting player's unit is found and the requirement check asked.
// Only after that does it call the function that queues, starts or cancels the work. Orders are
// given only once that call has succeeded, so a refused request leaves the unit doing what it did
// before. Unit morph walks the whole selection, while the others insist on exactly one selected
// unit.
constexpr uint16_t kLastTrainableType = 105;

// The acting player's unit when it is the only one selected.
CUnit* SingleCommandedUnit() {
    // The id is tested first because it picks the selection to count. A count of one is still no
    // promise of a unit: the iterator skips a slot whose unit has died, so the result can be null.
    // The owner test is needed because another player's unit may be selected alone.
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

constexpr uint16_t kTypeBurrowerMaker = 38; // spins a cocoon only into its burrowing form
constexpr uint16_t kTypeBurrowerForm = 103;
constexpr uint8_t kTechBurrowerForm = 32;
constexpr uint16_t kFirstMorphBuildingType = 130;
constexpr uint16_t kLastMorphBuildingType = 152;

// Only a result of exactly 1 from the requirement checks counts as permission. Type 38 is tied to
// a single target: asked for 103 it goes on to the tech check, asked for 104 it is refused without
// one. Types 35 and 43 leave the choice of target to CanMakeUnit.
bool MayMorphUnitInto(CUnit* unit, uint16_t type) {
    switch (unit->unitType) {
        case kTypeBurrowerMaker:
            return type == kTypeBurrowerForm && CanUseTech(unit, kTechBurrowerForm, ActivePlayerId) == 1;
        case 35:
        case 43:
            return CanMakeUnit(type, unit, ActivePlayerId) == 1;
        default:
            return false;
    }
}

// Both ends are included, so 130 and 152 pass while 129 and 153 fail. Building morph applies it to
// the present type and to the wanted type.
bool IsMorphBuildingRange(uint16_t type) {
    return type >= kFirstMorphBuildingType && type <= kLastMorphBuildingType;
}

} // namespace

void InstallProductionCommands() {
    SetCommandExecutor(kCmdTrain, ExecTrain);
    SetCommandExecutor(kCmdCancelTrain, ExecCancelTrain);
    // The placement command itself is the placing module's; it asks the
    // economy whether the unit may make the type, for the price, and to
    // queue the type with the builder.
    PlaceBuildingHooks place = PlaceBuildingHooksInUse();
    // Only the hooks assigned below change; the rest keep the values copied from the hooks in use.
    // Nothing takes effect until the copy is handed back with SetPlaceBuildingHooks.
    place.canMakeUnit = [](const CUnit* unit, uint16_t type, uint8_t player) {
        return CanMakeUnit(type, unit, player) == 1;
    };
    place.takeBuildCosts = [](CUnit* builder, uint16_t type) {
        // A worker pays when it begins to build; here the price is only checked.
        return CheckUnitTypeCost(type, builder->owner, true, true);
    };
    place.queueBuild = [](CUnit* builder, uint16_t type) {
        // The remainder keeps the index inside the queue array whatever the slot counter holds.
        // The entry there is overwritten.
        builder->trainQueue[builder->trainQueueSlot % kTrainQueueSlots] = type;
    };
    // A beacon may be moved only while the game is young.
    place.elapsedGameTime = [] { return ElapsedGameTime; };
    SetPlaceBuildingHooks(place);
    SetCommandExecutor(kCmdResearch, ExecResearch);
    SetCommandExecutor(kCmdCancelResearch, ExecCancelResearch);
    SetCommandExecutor(kCmdUpgrade, ExecUpgrade);
    SetCommandExecutor(kCmdCancelUpgrade, ExecCancelUpgrade);
    SetCommandExecutor(kCmdUnitMorph, ExecUnitMorph);
    SetCommandExecutor(kCmdBuildingMorph, ExecBuildingMorph);
}

void ExecTrain(const uint8_t* command, uint32_t length) {
    if (length < 3)
        return;
    const uint16_t type = CommandOperandU16(command, 1);
    CUnit* unit = SingleCommandedUnit();
    // The upper bound comes before CanMakeUnit, so types above 105 never reach the requirement
    // check.
    if (!unit || type > kLastTrainableType || CanMakeUnit(type, unit, ActivePlayerId) != 1)
        return;
    // The secondary order depends on the queue taking the type, but the console is refreshed
    // either way.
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
    // 254 and 255 are picked out before the value is used as a position. 255 cancels nothing yet
    // still refreshes the console.
    if (slot == kCancelLastSlot)
        CancelLastTrainSlot(unit);
    else if (slot != kCancelNothing)
        CancelTrainSlot(slot, unit);
    RefreshConsole();
}

void ExecResearch(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    const uint8_t tech = command[1];
    CUnit* unit = SingleCommandedUnit();
    // The range test must stay ahead of CanResearch, since the tech number comes straight from the
    // command byte.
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
    // The command carries no operand, so everything is judged from the unit: it must be completed
    // and its type must be flagged as a building.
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

void ExecUnitMorph(const uint8_t* command, uint32_t length) {
    if (length < 3 || ActiveSelectionId >= kSelectionIds)
        return;
    const uint16_t type = CommandOperandU16(command, 1);
    if (type >= kUnitTypeCount)
        return;
    // The iterator is shared state, so it has to be reset before the walk; otherwise the loop
    // would go on from wherever the last walk stopped.
    ResetSelectionIterator();
    while (CUnit* unit = NextSelectedUnit()) {
        // AddToTrainQueue stands last because it has effects: a unit failing an earlier test is
        // neither charged nor queued. Units already under the morph order are passed over so that
        // a repeated command does not queue a second morph. A refusal skips just that unit, so if
        // the third of three cannot be queued, the first two still morph.
        if (unit->owner != ActivePlayerId || unit->orderId == kOrderUnitMorph ||
            !MayMorphUnitInto(unit, type) || !AddToTrainQueue(unit, type))
            continue;
        IssueImmediateOrder(unit, kOrderUnitMorph);
    }
    RefreshConsole();
}

void ExecBuildingMorph(const uint8_t* command, uint32_t length) {
    if (length < 3)
        return;
    const uint16_t type = CommandOperandU16(command, 1);
    CUnit* unit = SingleCommandedUnit();
    // Queueing is again the last condition, reached only when both types lie in the range and the
    // requirement check agrees.
    if (!unit || !IsMorphBuildingRange(unit->unitType) || !IsMorphBuildingRange(type) ||
        CanMakeUnit(type, unit, ActivePlayerId) != 1 || !AddToTrainQueue(unit, type))
        return;
    // A building already under this order keeps it rather than having it issued afresh; the new
    // type has still been queued.
    if (unit->orderId != kOrderMorphBuilding)
        IssueImmediateOrder(unit, kOrderMorphBuilding);
    RefreshConsole();
}
