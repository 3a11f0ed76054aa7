// Ability commands and the installing of the abilities for a match.
#include "match/AbilityCommands.h"

#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/Beacons.h"
#include "orders/CreepSpread.h"
#include "orders/Hallucinations.h"
#include "orders/HeldItems.h"
#include "orders/HiddenUnits.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SecondaryOrders.h"
#include "orders/SpecialOrders.h"
#include "orders/StatusEffects.h"
#include "orders/UnitEnergy.h"
#include "scenario/Creep.h"
#include "scenario/Triggers.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

namespace {

// Turns ability command bytes into orders or direct calls on selected units, and wires the ability
// subsystems together for a match. InstallAbilities registers the executors under their command
// codes, so it has to run before such commands can arrive. An executor checks the command length,
// then walks the selection through ForActingPlayersSelection, which reads the shared
// ActiveSelectionId and ActivePlayerId. Units that pass the tech and state tests get an order, a
// secondary order or a direct start call; the others are skipped silently.
constexpr uint8_t kCodeCloak = 0x21;
constexpr uint8_t kCodeDecloak = 0x22;
constexpr uint8_t kCodeBurrow = 0x2C;
constexpr uint8_t kCodeUnburrow = 0x2D;
constexpr uint8_t kCodeSpeedBoost = 0x36;
constexpr uint8_t kCodeLeaveSecondMode = 0x25;
constexpr uint8_t kCodeEnterSecondMode = 0x26;
constexpr uint8_t kTechSecondMode = 5;
constexpr uint32_t kTypeCanBurrow = 0x100000;
constexpr uint8_t kTechBurrow = 11;
constexpr uint8_t kTechSpeedBoost = 0;
constexpr int32_t kBoostHitPoints = 2560;
constexpr uint16_t kCreepSourceKind = 133;

// Every unit of the acting selection that belongs to the acting player.
template <typename Act>
void ForActingPlayersSelection(Act act) {
    // An out-of-range selection id means there is nothing to walk, so the iterator is left alone.
    if (ActiveSelectionId >= kSelectionIds)
        return;
    // The iterator's position is shared state, not a local. Without the reset a walk could resume
    // where an earlier one stopped, and an act that starts another selection walk would disturb
    // this one.
    ResetSelectionIterator();
    while (CUnit* unit = NextSelectedUnit()) {
        if (unit->owner == ActivePlayerId)
            act(unit);
    }
}

bool MayUseTech(const CUnit* unit, uint8_t tech) {
    // The bound check comes first, so kTechNone or anything above it never reaches CanUseTech.
    // Only a result of exactly 1 counts as permission; other nonzero results refuse.
    return tech < kTechNone && CanUseTech(unit, tech, ActivePlayerId) == 1;
}

bool MayBurrow(const CUnit* unit) {
    // The type is checked against kUnitTypeCount before it indexes UnitTypeFlags.
    return unit->unitType < kUnitTypeCount && (UnitTypeFlags[unit->unitType] & kTypeCanBurrow) &&
           MayUseTech(unit, kTechBurrow);
}

bool QueuedFlag(const uint8_t* command, uint32_t length) {
    // Byte 0 is the command code and byte 1 the flag. A command of one byte reads as not queued,
    // without touching byte 1.
    return length >= 2 && command[1] != 0;
}

// A unit of one of the two mode-switching kinds, not already switching,
// whose owner may use the modes, takes the order (queued when asked).
void GiveModeOrder(const uint8_t* command, uint32_t length, uint8_t order, bool toSecondMode) {
    if (length < 2)
        return;
    const bool queued = QueuedFlag(command, length);
    ForActingPlayersSelection([=](CUnit* unit) {
        const uint16_t type = unit->unitType;
        // Both lookups return the type itself when it has no counterpart in the wanted direction,
        // so a changed type marks a unit that can switch.
        const bool kind = toSecondMode ? ModeSwitchType(type) != type : FirstModeType(type) != type;
        // A unit already carrying out this order is skipped, so repeating the command does not
        // restart the switch. Both directions need the same tech.
        if (!kind || unit->orderId == order || !MayUseTech(unit, kTechSecondMode))
            return;
        // The order needs no target, hence position 0, 0, target kind None and no unit type.
        OrderFromCommand(0, 0, kNoUnitType, unit, uint8_t(OrderTargetKind::None), queued, order, nullptr,
                         {0, 0}, nullptr);
    });
}

} // namespace

void ExecLeaveSecondMode(const uint8_t* command, uint32_t length) {
    GiveModeOrder(command, length, kOrderLeaveSecondMode, false);
}

void ExecEnterSecondMode(const uint8_t* command, uint32_t length) {
    GiveModeOrder(command, length, kOrderEnterSecondMode, true);
}

void ExecCloak(const uint8_t* command, uint32_t length) {
    (void)command;
    if (length < 2)
        return;
    ForActingPlayersSelection([](CUnit* unit) {
        // The cloaking tech depends on the unit, so it is looked up for each one in a mixed
        // selection.
        if (MayUseTech(unit, CloakTechOfUnit(unit)))
            StartCloaking(unit);
    });
}

void ExecDecloak(const uint8_t* command, uint32_t length) {
    (void)command;
    if (length < 2)
        return;
    ForActingPlayersSelection([](CUnit* unit) {
        // Ending the cloak is a secondary order, so it does not pass through OrderFromCommand and
        // has no queued form.
        if (MayUseTech(unit, CloakTechOfUnit(unit)))
            SetSecondaryOrder(unit, kSecondaryEnding);
    });
}

void ExecBurrow(const uint8_t* command, uint32_t length) {
    if (length < 2)
        return;
    const bool queued = QueuedFlag(command, length);
    ForActingPlayersSelection([queued](CUnit* unit) {
        // The unit must be completed, not disabled, and neither burrowed nor on its way down. The
        // type and tech test comes last.
        if (!(unit->statusFlags & kUnitCompleted) || IsUnitDisabled(unit) ||
            (unit->statusFlags & kUnitBurrowed) || unit->orderId == kOrderBurrow || !MayBurrow(unit))
            return;
        OrderFromCommand(0, 0, kNoUnitType, unit, uint8_t(OrderTargetKind::None), queued, kOrderBurrow,
                         nullptr, {0, 0}, nullptr);
    });
}

void ExecUnburrow(const uint8_t* command, uint32_t length) {
    (void)command;
    if (length < 2)
        return;
    ForActingPlayersSelection([](CUnit* unit) {
        if (MayBurrow(unit))
            QueueUnburrow(unit);
    });
}

void ExecSpeedBoost(const uint8_t* command, uint32_t length) {
    (void)command;
    // Unlike the other ability commands this one is a single byte, with no queued flag to wait
    // for.
    if (length < 1)
        return;
    ForActingPlayersSelection([](CUnit* unit) {
        // The comparison is strict: a unit with exactly 2560 hit points is refused, one with 2561
        // is boosted.
        if (MayUseTech(unit, kTechSpeedBoost) && unit->hitPoints > kBoostHitPoints)
            StartSpeedBoost(unit);
    });
}

void InstallAbilities() {
    InstallHiddenUnits();
    InstallHeldItems();
    InstallHallucinations();
    // The capture game's beacons raise their flags by the game clock.
    BeaconHooks beacons;
    // The clock is read each time the hook is called, not once at installation.
    beacons.elapsedGameSeconds = [] { return ElapsedGameTime; };
    SetBeaconHooks(beacons);
    InstallUnitEnergy();
    InstallStatusEffects();
    StatusEffectHooks effects;
    effects.requestSightRefresh = [] { TileRefreshCountdown = 1; };
    SetStatusEffectHooks(effects);
    SecondaryOrderHooks secondary;
    // The hook passes x then y, but GrowCreepStep takes y first and x last. Keep the crossing, or
    // creep grows at the mirrored position.
    secondary.growCreepStep = [](int32_t x, int32_t y) { return GrowCreepStep(y, kCreepSourceKind, x) != 0; };
    SetSecondaryOrderHooks(secondary);
    // A new building of the creep race lays its creep at once.
    CreepSpreadHooks creep;
    creep.addCreep = SpreadCreepToTile;
    SetCreepSpreadHooks(creep);
    // The services in use are copied, one entry is changed and the set is put back, so entries
    // installed by others survive.
    UnitServices services = Services();
    services.spreadCreepAroundBuilding = [](CUnit* unit) {
        SpreadCreepAroundBuilding(unit->unitType, SpriteX(*unit), SpriteY(*unit));
    };
    SetUnitServices(services);
    SetCommandExecutor(kCodeCloak, ExecCloak);
    SetCommandExecutor(kCodeDecloak, ExecDecloak);
    SetCommandExecutor(kCodeBurrow, ExecBurrow);
    SetCommandExecutor(kCodeUnburrow, ExecUnburrow);
    SetCommandExecutor(kCodeSpeedBoost, ExecSpeedBoost);
    SetCommandExecutor(kCodeLeaveSecondMode, ExecLeaveSecondMode);
    SetCommandExecutor(kCodeEnterSecondMode, ExecEnterSecondMode);
}
