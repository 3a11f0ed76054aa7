// Checking a targeted order on the local side and sending it.
#include "ingame/TargetedOrders.h"

#include "ingame/MousePick.h"
#include "ingame/Selection.h"
#include "kavel/core/KHooks.h"
#include "match/TurnBuffer.h"
#include "objects/CThingy.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/OrderQueue.h"
#include "orders/UnitEnergy.h"
#include "orders/Weapons.h"
#include "state/MatchShared.h"

namespace {

// Turns a target click into either a queued command or an error report. The click finds a unit or
// a fogged object, IssueTargetedOrder picks the order for it, and CheckUnit adds the findings for
// each selected unit that is not disabled to one Verdict. That Verdict decides between a text with
// a sound, and the acknowledgement with the command. The checks and reports go through gHooks, so
// until InstallTargetedOrderChecks has run the fallback answers apply.
TargetedOrderHooks gHooks;

// In OrderTypeWeapon this value is a marker for the unit's own weapons, not an index of a weapon.
constexpr uint8_t kOwnWeapon = 130;
// Tech values from this one up mean that the order needs no tech.
constexpr uint8_t kNoTechId = 44;
constexpr uint8_t kNoObscuredOrder = 189;
constexpr uint16_t kTypeAlwaysAttacks = 50;
constexpr uint8_t kRightClickAttackOnly = 3;
constexpr uint32_t kStatusInvincible = 0x4000000;
constexpr uint32_t kStatusGrounded = 0x2;
constexpr uint16_t kStringOutOfReach = 888, kStringTooClose = 889;
constexpr uint16_t kStringInvalidTarget = 876, kStringInvincible = 877, kStringStasis = 900;
constexpr uint16_t kStringUnableToTarget = 879, kStringNoEnergy = 864;
constexpr uint16_t kSoundError = 138, kSoundNoEnergy = 156;
// The races' error beeps, sounds 1 to 3.
constexpr uint32_t kSoundErrorBeep = 1, kRaceBeeps = 3;

// The race of the console unit for the sounds and texts: 0, 1, 2 or 4.
uint16_t RaceOf(const CUnit* unit) {
    return unit ? InterfaceRaceOfType(unit->unitType) : 4;
}

// The fallback is chosen so that an unset hook never blocks an order: questions of permission fall
// back to true, questions about a problem to false.
template <typename Fn, typename... Args>
bool Ask(Fn fn, bool fallback, Args... args) {
    return fn ? fn(args...) : fallback;
}

template <typename Fn, typename... Args>
uint16_t Number(Fn fn, Args... args) {
    return fn ? fn(args...) : 0;
}

// Gathered over the whole selection. The two flags only go from false to true, so one able unit is
// enough, while a later unit's error may replace an earlier one.
struct Verdict {
    uint16_t error = kNoError;
    bool canAct = false;    // some unit can carry the order out
    bool hasEnergy = false; // some unit that can has the energy
};

// The order's tables choose one of four tests: a plain target check, a tech, the unit's own
// weapons, or a weapon named by the order.
void CheckUnit(const CUnit* u, uint8_t order, CUnit* target, uint16_t type, int32_t x, int32_t y,
               uint32_t energy, Verdict& v) {
    const uint8_t weapon = OrderTypeWeapon[order], tech = OrderTypeTech[order];
    const bool usesWeapon = OrderUsesWeapon[order] != 0;
    // Called only for techs and named weapons. In the other cases hasEnergy stays as it was, which
    // matters only for an order with an energy cost.
    const auto energyOk = [&] {
        if (!Ask(gHooks.lacksEnergy, false, u, energy))
            v.hasEnergy = true;
    };
    if (!usesWeapon && tech >= kNoTechId) {
        // A known unit type means a fogged object was clicked, so the type is judged instead of a
        // target unit.
        const uint32_t ok = type == kNoUnitType ? CheckOrderTarget(order, u, target, &v.error)
                                                : CheckOrderTargetType(u, order, type, &v.error);
        v.canAct = v.canAct || ok;
    } else if (!usesWeapon) {
        if (Ask(gHooks.checkSpellTarget, true, u, tech, static_cast<const CUnit*>(target), type, x, y,
                &v.error)) {
            v.canAct = true;
            energyOk();
        }
    } else if (weapon == kOwnWeapon) {
        // Without a unit only the type can be judged. A refusal leaves no error id, so it shows
        // only as canAct staying false.
        if (!target) {
            if (u->unitType == kTypeAlwaysAttacks || Ask(gHooks.canAttackUnitType, true, type, u))
                v.canAct = true;
            return;
        }
        // Units of this kind are tested for distance first, which gives the player a precise text.
        // Other kinds go straight to canAttackTarget, whose refusal sets no error.
        const bool attackOnly = UnitTypeRightClickKind[u->unitType] == kRightClickAttackOnly;
        if (attackOnly && Ask(gHooks.targetOutOfReach, false, u, static_cast<const CUnit*>(target)))
            v.error = kStringOutOfReach;
        else if (attackOnly && Ask(gHooks.insideMinimumRange, false, u, static_cast<const CUnit*>(target)))
            v.error = kStringTooClose;
        else if (Ask(gHooks.canAttackTarget, true, static_cast<const CUnit*>(target), u))
            v.canAct = true;
    } else if (Ask(gHooks.weaponCanTarget, true, weapon, static_cast<const CUnit*>(target), u) ||
               (type < kNoUnitType && !(UnitTypeFlags[type] & kTypeUntargetable))) {
        // Also reached when the weapon check refuses but a fogged object of a targetable type was
        // clicked. The type is compared with kNoUnitType first, so the flag table is not read for
        // "no type".
        v.canAct = true;
        energyOk();
    }
}

void ShowError(const CUnit* lead, uint8_t player, uint16_t error) {
    if (gHooks.showErrorAndBeep)
        gHooks.showErrorAndBeep(lead, player, error);
}

void PlayText(const CUnit* lead, uint16_t string, uint16_t sound) {
    if (gHooks.playSoundAndText && lead)
        gHooks.playSoundAndText(lead->owner, string, sound);
}

} // namespace

TargetedOrderHooks SetTargetedOrderHooks(const TargetedOrderHooks& hooks) {
    const TargetedOrderHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

void InstallTargetedOrderChecks() {
    TargetedOrderHooks h = gHooks;
    // The hook takes the unit first and the spell check takes it fourth, so this only reorders the
    // arguments.
    h.checkSpellTarget = [](const CUnit* unit, uint8_t tech, const CUnit* target, uint16_t type, int32_t x,
                            int32_t y, uint16_t* error) {
        return CheckSpellTarget(tech, target, type, unit, x, y, error);
    };
    h.lacksEnergy = LacksEnergy;
    h.canAttackUnitType = CanAttackUnitType;
    h.canAttackTarget = [](const CUnit* target, const CUnit* unit) {
        return CanAttackTarget(target, unit, true);
    };
    h.weaponCanTarget = WeaponCanTarget;
    h.targetOutOfReach = TargetOutOfReach;
    h.insideMinimumRange = TargetInsideMinRange;
    h.weaponTargetErrorString = [](uint8_t weapon) -> uint16_t {
        // Guards the table read; a number outside the table gives 0, the same answer as an unset
        // hook.
        return weapon < kWeaponTypeCount ? WeaponTargetErrorMessage[weapon] : uint16_t(0);
    };
    h.playSoundAndText = [](uint8_t player, uint16_t string, uint16_t sound) {
        KCallHook(SoundHooksInUse(), &SoundHooks::localSoundAndText, player, uint32_t(string),
                  uint32_t(sound));
    };
    h.showErrorAndBeep = [](const CUnit* unit, uint8_t player, uint16_t string) {
        const uint16_t race = RaceOf(unit);
        // Race 2 gives sound 3, while race 4, used when there is no unit, gives 0.
        const uint32_t beep = race < kRaceBeeps ? kSoundErrorBeep + race : 0;
        KCallHook(SoundHooksInUse(), &SoundHooks::localSoundAndText, player, uint32_t(string), beep);
    };
    h.unitAck = [](CUnit* unit) { KCallHook(SoundHooksInUse(), &SoundHooks::unitAckSpeech, unit); };
    gHooks = h;
}

uint16_t ChooseTargetErrorText(uint8_t weapon, uint16_t error, const CUnit* target) {
    // An invincible target explains the failure by itself, so its text wins over the weapon's and
    // over any error already found.
    if (target && (target->statusFlags & kStatusInvincible)) {
        if (target->disableTimer2)
            return kStringStasis;
        return (target->statusFlags & kStatusGrounded) ? kStringInvincible : kStringInvalidTarget;
    }
    // For the own weapons, no recorded error becomes 879 and a recorded 888 stays 888. For a named
    // weapon, the weapon's own string replaces both.
    if (error == kNoError)
        error = kStringUnableToTarget;
    if (weapon != kOwnWeapon)
        error = Number(gHooks.weaponTargetErrorString, weapon);
    return error;
}

void IssueTargetedOrder(int32_t x, int32_t y, CUnit* target, uint16_t type) {
    if (!OrderTargeting.active)
        return;
    // The three orders are copied out before target selection ends. It ends before the checks, so
    // a refused click also leaves the mode.
    const uint8_t unitOrder = OrderTargeting.orderId, objectOrder = OrderTargeting.second;
    const uint8_t groundOrder = OrderTargeting.third;
    EndOrderTargeting();
    // A unit takes the first order, bare ground (type 228) the third, and a fogged object the
    // second.
    const uint8_t order = target ? unitOrder : type == kNoUnitType ? groundOrder : objectOrder;
    // The order indexes several tables below, so a number outside them must stop here.
    if (order >= kOrderTypeCount)
        return;
    const uint8_t weapon = OrderTypeWeapon[order];
    const bool usesWeapon = OrderUsesWeapon[order] != 0;
    // Energy in 1/256 points, in 32 bits: a cost of 256 or more needs more than 16.
    const uint32_t energy = uint32_t(OrderEnergyCost(order));
    // An order with no counterpart for fogged objects drops the type, and the checks and the
    // command then treat the click as a point on the ground. The order itself was already chosen
    // with the type.
    if (OrderTypeObscuredOrder[order] == kNoObscuredOrder)
        type = kNoUnitType;
    Verdict v;
    const uint32_t count = CurrentSelectionCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsUnitDisabled(CurrentSelection[i]))
            CheckUnit(CurrentSelection[i], order, target, type, x, y, energy, v);
    }
    CUnit* lead = LeadUnitOf(CurrentSelection.data(), count);
    const uint16_t race = RaceOf(lead);
    bool acknowledge = true;
    // A recorded error stops a weapon order's acknowledgement even when another unit could act.
    // For a named weapon it also stops the command.
    if (usesWeapon && (!v.canAct || v.error != kNoError)) {
        PlayText(lead, ChooseTargetErrorText(weapon, v.error, target), uint16_t(kSoundError + race));
        if (weapon != kOwnWeapon)
            return;
        acknowledge = false; // the own weapons' order still goes
    } else if (!usesWeapon && energy != 0 && !v.canAct) {
        // Only orders with an energy cost are refused here. A free order that no unit can carry
        // out goes on, and is stopped below only if an error was recorded.
        ShowError(lead, uint8_t(ActivePlayerId), v.error == kNoError ? kStringInvalidTarget : v.error);
        return;
    }
    if (acknowledge) {
        if (energy != 0 && !v.hasEnergy) {
            // Both numbers are bases to which the race is added: race 1 gives string 865 and sound
            // 157.
            PlayText(lead, uint16_t(kStringNoEnergy + race), uint16_t(kSoundNoEnergy + race));
            return;
        }
        if (v.error != kNoError) {
            // With no lead unit there is no owner to ask, so the report goes to the active player.
            ShowError(lead, lead ? lead->owner : uint8_t(ActivePlayerId), v.error);
            return;
        }
        if (gHooks.unitAck && lead)
            gHooks.unitAck(lead);
    }
    QueueTargetedOrderCommand(order, UnitToId(target), int16_t(x), int16_t(y), type, ShiftHeld() ? 1 : 0);
}

uint32_t TargetingClickOnMap(int16_t screenX, int16_t screenY) {
    // Screen to map: a click at 100 with the view at 640 is map position 740.
    const int32_t x = screenX + ViewX, y = screenY + ViewY;
    CUnit* target = PickUnitAt(x, y);
    // The fog is asked only when no unit was found, so a target and an object type are never
    // passed together.
    IssueTargetedOrder(x, y, target, target ? kNoUnitType : FogObjectTypeAt(x, y));
    return 1;
}
