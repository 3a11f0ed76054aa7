/*
 * Decides what a computer player's caster or idle unit does next, switching on its unit type. A
 * cast runs from AiCastSpells through CastByType to Try, which checks energy and tech, asks a
 * target search for a target and leaves AiIssueSpell to give the order and mark the target. The
 * marks in the target's aiActionFlags are the state casters share: they are set here and never
 * cleared here. Idle actions take a separate path through AiIdleUnitAction. The order code reaches
 * both paths through the hooks that InstallAiSpellCasting sets.
 */
#include "ai/AiSpellCasting.h"

#include "ai/AiAbilityTargets.h"
#include "ai/AiBanker.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiTactics.h"
#include "objects/CUnit.h"
#include "objects/TechTypes.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/OrderQueue.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/ShieldRecharge.h"
#include "orders/SpecialOrders.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

#include <algorithm>
#include <span>

namespace {

constexpr uint32_t kCheatNoEnergyCost = 0x800;
constexpr uint8_t kMarkSpell = 1;
constexpr uint8_t kMarkBlind = 4;
constexpr uint8_t kOrderBlind = 120;
constexpr uint8_t kOrderLockOn = 121;
constexpr uint8_t kOrderRestore = 180;
constexpr uint8_t kRandomAiSpellOrder = 42; // which of two first abilities a widened caster tries
constexpr uint32_t kCastTimer = 1;          // timer 3 of the player's timers 2, 3 and 4
constexpr uint32_t kSiloMissileWord = 5;    // the silo's missile in its typeData

using TargetSearch = CUnit* (*)(bool answering, CUnit* caster);

// One row of a casting list: the tech is tested, the search supplies the target and the order is
// given on it. The mark comes last so that rows written with three values get kMarkSpell.
struct Attempt {
    uint8_t tech;
    uint8_t order;
    TargetSearch search;
    uint8_t mark = kMarkSpell;
};

// Next sends the caller on to its next ability. Cast and Refused both end the attempts and differ
// only in the true or false that is returned.
enum class Outcome { Cast, Refused, Next };

// The tech's energy price from the tech table, in 1/256.
uint32_t EnergyOf(uint8_t tech) {
    // Unit energy is kept in the same 1/256 steps, so the two compare directly: a price of 100
    // becomes 25600.
    return uint32_t(TechEnergyCost[tech]) * 256;
}

// Gates the abilities that may only use energy the caster could not store any longer; below the
// maximum they are passed over.
bool FullEnergy(const CUnit* unit) {
    return unit->energy >= MaxEnergy(unit);
}

// Refused when the caster already casts this very order on the proposed
// target: it keeps its order and nothing else is tried.
Outcome Try(CUnit* unit, const Attempt& attempt, bool answering) {
    // The energy and tech test comes first, so a caster that cannot pay never runs the target
    // search.
    if (!AiCanCastTech(unit, attempt.tech, attempt.order))
        return Outcome::Next;
    CUnit* target = attempt.search(answering, unit);
    if (target && unit->orderId == attempt.order && unit->orderTarget.unit == target)
        return Outcome::Refused;
    // A missing target, or one that already carries the mark, comes back as Next, so it does not
    // block the abilities further down the list.
    return AiIssueSpell(attempt.order, unit, attempt.mark, target) ? Outcome::Cast : Outcome::Next;
}

// The order of the rows is their priority, since the first outcome other than Next ends the walk.
// Refused gives false just as an exhausted list does, because no new order was issued.
bool TryInOrder(CUnit* unit, std::span<const Attempt> attempts, bool answering) {
    for (const Attempt& attempt : attempts) {
        const Outcome outcome = Try(unit, attempt, answering);
        if (outcome != Outcome::Next)
            return outcome == Outcome::Cast;
    }
    return false;
}

bool CastAsType9(CUnit* unit, bool answering) {
    static constexpr Attempt kAttempts[] = {{2, 122, FindAiTargetForOrder122},
                                            {6, 141, FindAiTargetForOrder141},
                                            {7, 143, FindAiTargetForOrder143}};
    // Energy is tested for each row on its own, so a caster too poor for the first ability can
    // still cast a cheaper one below it.
    return TryInOrder(unit, kAttempts, answering);
}

bool CastAsType34(CUnit* unit, bool answering) {
    const Attempt restore{24, kOrderRestore, FindAiTargetForOrder180};
    const Outcome first = Try(unit, restore, answering);
    if (first != Outcome::Next)
        return first == Outcome::Cast;
    // Second chance for a tracked unit, with the wide search. Try answers Next both for a failed
    // tech test and for a missing target, so the tech test is repeated here. A unit already on the
    // restore order is left out, because AiIssueSpell would mark the new target without giving a
    // new order.
    if (AiIsTrackedUnit(unit) && unit->orderId != kOrderRestore &&
        AiCanCastTech(unit, restore.tech, restore.order) &&
        AiIssueSpell(kOrderRestore, unit, kMarkSpell, FindAiTargetForOrder180Wide(answering, unit)))
        return true;
    if (!FullEnergy(unit))
        return false;
    const Attempt flare{30, 185, FindAiTargetForOrder185};
    return Try(unit, flare, answering) == Outcome::Cast;
}

bool CastAsType45(CUnit* unit, bool answering) {
    const Attempt lockOn{13, kOrderLockOn, FindAiTargetForOrder121};
    const Attempt slow{17, 146, FindAiTargetForOrder146};
    const Attempt blind{18, kOrderBlind, FindAiTargetForOrder120, kMarkBlind};
    const bool widened = AiSearchesWidened(unit);
    Attempt order[3] = {lockOn, slow, blind};
    // A draw of 1 turns lock-on, slow, blind into blind, slow, lock-on; the middle entry stays.
    // The draw sits behind the test of widened, so other casters take nothing from the game's
    // random numbers.
    if (widened && GameRandomRange(kRandomAiSpellOrder, 0, 1) == 1)
        order[0] = blind, order[2] = lockOn;
    for (const Attempt& attempt : order) {
        // Unless the search is widened, the slow ability waits for full energy and the loop goes
        // on to the last entry.
        if (attempt.order == slow.order && !widened && !FullEnergy(unit))
            continue;
        const Outcome outcome = Try(unit, attempt, answering);
        if (outcome == Outcome::Next)
            continue;
        // After a lock-on a move to the caster's own present position is queued as well; the other
        // two abilities queue nothing.
        if (outcome == Outcome::Cast && attempt.order == kOrderLockOn)
            QueueOrderAtPoint(unit, kOrderMove, SpriteX(*unit), SpriteY(*unit), false);
        return outcome == Outcome::Cast;
    }
    return false;
}

// The third ability needs the energy of two casts (at most the caster's
// maximum) and a usable tech.
bool CastAsType63(CUnit* unit, bool answering) {
    static constexpr Attempt kFirst[] = {{29, 184, FindAiTargetForOrder184},
                                         {27, 182, FindAiTargetForOrder182}};
    for (const Attempt& attempt : kFirst) {
        const Outcome outcome = Try(unit, attempt, answering);
        if (outcome != Outcome::Next)
            return outcome == Outcome::Cast;
    }
    // The cap keeps the condition reachable. With prices of 150 and 100 the sum would be 64000,
    // but a caster whose maximum is 51200 then needs only 51200.
    const uint32_t needed = std::min(EnergyOf(31) + EnergyOf(27), MaxEnergy(unit));
    if (unit->energy < needed || CanUseTech(unit, 31, unit->owner) != 1)
        return false;
    return Try(unit, {31, 186, FindAiTargetForOrder186}, answering) == Outcome::Cast;
}

bool CastAsType67(CUnit* unit, bool answering) {
    const Outcome first = Try(unit, {19, 142, FindAiTargetForOrder142}, answering);
    if (first != Outcome::Next)
        return first == Outcome::Cast;
    // The second ability is tried only at full energy, so a caster short of that keeps its energy
    // for the first one.
    return FullEnergy(unit) && Try(unit, {20, 148, FindAiTargetForOrder148}, answering) == Outcome::Cast;
}

// Once the player's strike delay has passed, a unit that can call the
// strike aims a ready missile at the most valuable square it finds; the
// missile is kept for that unit and the delay begins again.
bool CallSiloStrike(CUnit* unit) {
    // The owner indexes AiPlayers below, so the range test has to come first.
    const uint8_t player = unit->owner;
    if (player >= AiPlayers.size() || !AiDelayPassed(player))
        return false;
    CUnit* missile = AiReadyMissileFor(unit);
    if (!missile || !AiIssueSpell(kOrderChooseStrikeKind, unit, kMarkSpell, FindAiTargetForOrder126(unit)))
        return false;
    // Both writes wait until the order has been given. After a failed search the missile is still
    // unclaimed and the delay still counts as passed, so the next call can try again.
    missile->linkedUnit = unit;
    AiPlayers[player].timeMark = AiElapsedGameTime();
    return true;
}

bool CastByType(CUnit* unit, bool answering) {
    switch (unit->unitType) {
        case 1: {
            static constexpr Attempt kAttempts[] = {{1, 115, FindAiTargetForOrder115}};
            return TryInOrder(unit, kAttempts, answering) || CallSiloStrike(unit);
        }
        case 9:
            return CastAsType9(unit, answering);
        case 12: {
            static constexpr Attempt kAttempts[] = {{8, 113, FindAiTargetForOrder113}};
            return TryInOrder(unit, kAttempts, answering);
        }
        case 34:
            return CastAsType34(unit, answering);
        case 45:
            return CastAsType45(unit, answering);
        case 46: {
            static constexpr Attempt kAttempts[] = {{15, 144, FindAiTargetForOrder144},
                                                    {14, 119, FindAiTargetForOrder119}};
            return TryInOrder(unit, kAttempts, answering);
        }
        case 60: {
            static constexpr Attempt kAttempts[] = {{25, 181, FindAiTargetForOrder181}};
            return TryInOrder(unit, kAttempts, answering);
        }
        case 63:
            return CastAsType63(unit, answering);
        case 67:
            return CastAsType67(unit, answering);
        case 71: {
            static constexpr Attempt kAttempts[] = {{22, 147, FindAiTargetForOrder147},
                                                    {21, 137, FindAiTargetForOrder137}};
            return TryInOrder(unit, kAttempts, answering);
        }
        default:
            return false;
    }
}

// Fits AiCastSpells to the hook's signature. Passing false keeps the owner's cast timer in force
// and tells the searches that no attack is being answered.
bool CastWhenIdle(CUnit* unit) {
    return AiCastSpells(unit, false);
}

// --- idle actions ----------------------------------------------------------

constexpr uint32_t kTypeDecloaksWhenIdle = 0x200;
constexpr uint8_t kTechMines = 3;
constexpr uint8_t kTechGuardStance = 5;
constexpr int32_t kProvokedReach = 640;
// 50 points in 1/256 steps is 12800, which fits the 16-bit type.
constexpr uint16_t kBatteryEnergy = 50 * 256;
constexpr int32_t kBatteryShieldPoints = 40;

// Only an answer of exactly 1 counts as permission; every other result of CanUseTech is a no.
bool Usable(const CUnit* unit, uint8_t tech) {
    return CanUseTech(unit, tech, unit->owner) == 1;
}

bool Alive(const CUnit* unit) {
    return unit->sprite && unit->orderId != kOrderDie;
}

// A hidden unit that idles drops its cloak unless it fights or the captain
// commands it.
void DecloakWhenIdle(CUnit* unit) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeDecloaksWhenIdle) ||
        unit->secondaryOrderId != kOrderInterrupting || IsUnitBusy(unit) || unit->provokerUnit)
        return;
    // Orders 123 to 129, both ends included, keep the cloak.
    if ((unit->orderId >= 123 && unit->orderId <= 129) || IsCaptainUnit(unit))
        return;
    // Only the secondary order is replaced, so the unit's main order runs on.
    SetSecondaryOrder(unit, kOrderClearSecondary);
}

bool LayMine(CUnit* unit) {
    int32_t x = 0, y = 0;
    // The tech is tested first, so no spot is looked for when mines are not available.
    // AiChooseMineSpot fills x and y, which are used only when it succeeds.
    if (!Usable(unit, kTechMines) || !AiChooseMineSpot(unit, x, y))
        return false;
    IssueOrderAtPoint(unit, kOrderLayMine, int16_t(x), int16_t(y));
    return true;
}

bool TakeGuardStance(CUnit* unit) {
    // A unit with a guard target or with orders still queued is left alone, so the stance does not
    // cut into other work.
    if (AiGuardTarget(unit, true) || !Usable(unit, kTechGuardStance) || unit->orderQueueHead)
        return false;
    IssueImmediateOrder(unit, kOrderEnterSecondMode);
    return true;
}

bool UnloadWhenLoaded(CUnit* unit) {
    if (!HasLoadedUnits(unit))
        return false;
    IssueImmediateOrder(unit, kOrderUnloadAll);
    return true;
}

bool EscapeOrUnload(CUnit* unit) {
    // Unloading is the fallback, tried only when the unit was not sent to another region.
    return AiSendToNearestRegion(unit) || UnloadWhenLoaded(unit);
}

// A hurt unit first puts out its load, and only once empty does it follow a healer. If none is
// found it goes on to EscapeOrUnload, where only the region move can still help it, since it was
// just found to carry nothing.
bool HealWhenDamaged(CUnit* unit) {
    if (unit->hitPoints < GetMaxHitPoints(unit)) {
        if (UnloadWhenLoaded(unit))
            return true;
        if (CUnit* target = FindAiTargetForOrder49(unit)) {
            IssueOrderTargetingUnit(target, unit, kOrderFollow);
            return true;
        }
    }
    return EscapeOrUnload(unit);
}

// Goes to the first provoked unit of its owner within 640 pixels.
bool JoinProvokedUnit(CUnit* unit) {
    // The walk stops at the first match in the owner's list, which need not be the nearest one.
    // Buildings under attack are passed over.
    for (const CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        if (other == unit || !Alive(other) || !other->provokerUnit ||
            (UnitTypeFlags[other->unitType] & kTypeBuilding))
            continue;
        if (!IsWithinDistance(*unit, SpriteX(*other), SpriteY(*other), kProvokedReach))
            continue;
        // The order aims at the place where the other unit stands now, so it does not follow that
        // unit if it moves.
        IssueOrderAtPoint(unit, kOrderAttackMove, int16_t(SpriteX(*other)), int16_t(SpriteY(*other)));
        return true;
    }
    return false;
}

bool BuildHangarChild(CUnit* unit) {
    const uint16_t child = HangarChildType(unit);
    if (child == 0 || CanMakeUnit(child, unit, unit->owner) != 1 || !AddToTrainQueue(unit, child))
        return false;
    // The child has already been added to the queue here. A hangar that is building needs no new
    // secondary order, so false is returned.
    if (unit->secondaryOrderId == kOrderBuildChildren)
        return false;
    SetSecondaryOrder(unit, kOrderBuildChildren);
    return true;
}

bool RechargeShields(CUnit* battery) {
    if (battery->energy < kBatteryEnergy)
        return false;
    for (const CUnit* other = PlayerUnitList(battery->owner); other; other = other->playerNext) {
        // The division drops the fraction, so the limit lies just under 41 points: shields of
        // 10495 count as 40 and qualify, 10496 count as 41 and do not. Units under attack or in a
        // fighting region are skipped.
        if (other == battery || !Alive(other) || other->provokerUnit || !CanRechargeShields(other, battery) ||
            AiUnitRegionFighting(other, false) || other->shields / 256 > kBatteryShieldPoints)
            continue;
        IssueOrderAtPoint(battery, kOrderBatteryCall, int16_t(SpriteX(*other)), int16_t(SpriteY(*other)));
        return true;
    }
    return false;
}

} // namespace

bool AiCanCastTech(const CUnit* unit, uint8_t tech, uint8_t order) {
    (void)order; // the tech comes with the order in the casting table
    // Has to precede EnergyOf, which uses the tech as a table index.
    if (tech >= kTechTypeCount)
        return false;
    // The cheat lifts only the energy price; the owner must still be able to use the tech.
    if (!(CheatFlags & kCheatNoEnergyCost) && unit->energy < EnergyOf(tech))
        return false;
    return CanUseTech(unit, tech, unit->owner) == 1;
}

bool AiIssueSpell(uint8_t order, CUnit* unit, uint8_t mark, CUnit* target) {
    // The mark is tested with the same bits that are set below, so kMarkSpell and kMarkBlind
    // exclude casters independently: a target marked for one can still be chosen for the other.
    if (!target || (target->aiActionFlags & mark))
        return false;
    // A unit already running this order is not ordered again, but the target is marked and true is
    // returned all the same.
    if (unit->orderId != order)
        IssueOrderTargetingUnit(target, unit, order);
    target->aiActionFlags |= mark;
    return true;
}

bool AiCastSpells(CUnit* unit, bool forced) {
    // An owner outside AiPlayers has no timer to read and is not held back by one.
    if (!forced && unit->owner < AiPlayers.size() && AiPlayers[unit->owner].timers[kCastTimer] != 0)
        return false;
    return CastByType(unit, forced);
}

bool AiIdleUnitAction(CUnit* unit) {
    // Runs for every type before the switch and does not count towards the result, so a unit may
    // drop its cloak and still get false.
    DecloakWhenIdle(unit);
    switch (unit->unitType) {
        case 2:
            return LayMine(unit);
        case 5:
            return TakeGuardStance(unit);
        case 11:
            return HealWhenDamaged(unit);
        case 42:
            return UnloadWhenLoaded(unit);
        case 69:
            return EscapeOrUnload(unit);
        case 71:
            return JoinProvokedUnit(unit);
        case 72:
        case 83:
            return BuildHangarChild(unit);
        case 124:
        case 144:
        case 146:
        case 162:
            IssueImmediateOrder(unit, kOrderStationaryGuard);
            return true;
        case 172:
            return RechargeShields(unit);
        default:
            return false;
    }
}

void InstallAiSpellCasting() {
    // Starts from the hooks in use and replaces three of them, so the other hooks keep their
    // values.
    GenericOrderHooks generic = GenericOrderHooksInUse();
    generic.aiCastSpells = CastWhenIdle;
    generic.aiIdleUnitAction = AiIdleUnitAction;
    generic.findHealer = FindAiTargetForOrder49;
    SetGenericOrderHooks(generic);
}

CUnit* AiReadyMissileFor(const CUnit* unit) {
    const CUnit* silo = FindLoadedSilo(unit, true, unit);
    // The cast relies on this word of a loaded silo's typeData holding the missile's unit pointer.
    return silo ? static_cast<CUnit*>(silo->typeData.Pointer(kSiloMissileWord)) : nullptr;
}
