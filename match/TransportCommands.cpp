// Unload commands.
#include "match/TransportCommands.h"

#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CUnit.h"
#include "orders/TransportOrders.h"
#include "orders/Transports.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

// Runs the two unload commands for the acting player. Unload all walks the selection and gives
// each fitting unit an order, while the single unload takes its unit out directly. Both drop a
// command that is too short for its operands and test the units' state when the command runs.
constexpr uint8_t kCmdUnloadAll = 0x28;
constexpr uint16_t kWorkerType = 7;

bool BusyBuilding(const CUnit* unit) {
    return unit->unitType == kWorkerType && unit->orderId == kOrderConstructBuilding;
}

} // namespace

void ExecUnloadAll(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    ResetSelectionIterator();
    while (CUnit* unit = NextCommandedUnit()) {
        // A unit that fails a test, such as a worker busy constructing, is passed over; the rest
        // of the selection still gets the order.
        if (TakesPlainCommandOrder(unit) && !BusyBuilding(unit) && HasLoadedUnits(unit))
            GiveQueueableOrder(unit, kOrderUnloadAll, command[1] != 0);
    }
}

void ExecUnload(const uint8_t* command, uint32_t length) {
    if (length < 3)
        return;
    CUnit* unit = IdToLiveUnit(CommandOperandU16(command, 1));
    if (!unit || !(unit->statusFlags & kUnitCarried) || !unit->linkedUnit || unit->owner != ActivePlayerId)
        return;
    UnloadUnit(unit);
}

void InstallTransportCommands() {
    SetCommandExecutor(kCmdUnloadAll, ExecUnloadAll);
    SetCommandExecutor(kCmdUnload, ExecUnload);
}
