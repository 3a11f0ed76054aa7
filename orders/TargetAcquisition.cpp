// Attack candidates and their priorities, target choice, provokers, the
// target review, computer-player target choice and the guard orders.
#include "orders/TargetAcquisition.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/FireWeapon.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/RandomCallerIds.h"
#include "state/Terrain.h"

#include <algorithm>

// Chooses what a unit attacks and turns the choice into orders. A search offers the units of
// possibly hostile owners in a rectangle to OfferCandidate, which files the acceptable ones by
// priority in AttackCandidates; AcquireTarget or AcquireRandomTarget then picks from the best
// class. The guard steps issue that pick as an attack order, while ReviewAttackTarget and
// FindAttackTarget also consider the current target and the provoker recorded by NoteProvoker. The
// candidate lists and the searcher's box are globals that the next search overwrites, so a result
// must be read before another search starts. Computer-player decisions go through optional hooks,
// tested before each call.
AttackCandidateLists AttackCandidates;

namespace {

constexpr uint16_t kHangarChildType = 73;
constexpr uint16_t kBunkerType = 125;
constexpr uint8_t kSlotComputer = 1;
constexpr uint8_t kAiRecordKindGuard = 1;
constexpr uint32_t kGuardScanFrames = 15;
// Starting value of the review, larger than any priority from 0 to 5, so the first valid target
// found beats it.
constexpr uint32_t kBetterUnbeatable = 0xFFFFFFFF;
constexpr uint32_t kPathWalks = 0x1;

const CombatHooks& Hooks() {
    return CombatHooksInUse();
}

// With no hook installed no target counts as marked, so the searches then exclude nothing on this
// ground.
bool AiTargetMarked(const CUnit* unit, const CUnit* target) {
    return Hooks().aiTargetMarked && Hooks().aiTargetMarked(unit, target);
}

bool TypeIn(const CUnit* unit, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), unit->unitType) != types.end();
}

// Slot 1 of typeData is read as a unit pointer without a check here, so the caller must have
// tested the unit type first, as OrderAttackUnit does.
CUnit* HangarParent(CUnit* unit) {
    return static_cast<CUnit*>(unit->typeData.Pointer(1));
}

// Passes over ids that no longer name a live unit; null means nobody is aboard.
CUnit* FirstLoadedUnit(const CUnit* unit) {
    for (const uint16_t id : unit->loadedUnits)
        if (CUnit* u = IdToLiveUnit(id))
            return u;
    return nullptr;
}

// Without the service the answer is 0, which differs from kSlotComputer, so PickIdleOrder then
// treats the owner as not computer-controlled.
uint8_t SlotTypeOf(uint8_t player) {
    const auto slot = Services().playerSlotType;
    return slot ? slot(player) : 0;
}

uint8_t AiRecordKind(const CUnit* unit) {
    const auto kind = GenericOrderHooksInUse().aiRecordKind;
    return unit->aiRecord && kind ? kind(unit) : 0;
}

// The searcher's box of the range tests, measured once per search.
UnitDistanceBox gSearcherBox{};

// The candidate test of both searches; always 0 so the whole rectangle is offered.
uint32_t OfferCandidate(CUnit* k, void* arg) {
    // The argument is the searching unit that SearchCandidates passed on; the box must already
    // have been measured from this same unit.
    CUnit* s = static_cast<CUnit*>(arg);
    // The tests before the facing test only read, so the cheapest go first:
    // allies (in a crowd half the rectangle) before the sprite is read, the
    // range before the attack test.
    if (k == s || !k->sprite || UnitsAllied(s, k) || !(k->sprite->visibility & (1u << s->owner)))
        return 0;
    // The minimum is exclusive and the maximum inclusive: with limits 64 and 224, a distance of 64
    // is refused, while 65 and 224 pass. A minimum of 0 turns the first test off, so touching
    // units at distance 0 stay eligible.
    const int32_t distance = BoxDistanceToUnit(gSearcherBox, k);
    if (AttackCandidates.minRange && distance <= int32_t(AttackCandidates.minRange))
        return 0;
    if (distance > int32_t(AttackCandidates.maxRange) || !CanAttackTarget(k, s, true))
        return 0;
    // The facing is judged on the turret and its own ground weapon, not on the base unit. A turret
    // with kUnitTakesTypeFacing skips the test.
    CUnit* t = TurretOf(s);
    if (!(t->statusFlags & kUnitTakesTypeFacing) &&
        !IsFacingPoint(SpriteY(*k), SpriteX(*k), t, UnitTypeGroundWeapon[t->unitType]))
        return 0;
    if (AiTargetMarked(s, k))
        return 0;
    // Priorities run from 0 to 5, which keeps p inside the six lists. A seventeenth unit of the
    // same priority is dropped, so the count never exceeds 16 and can serve directly as the bound
    // for reading the list.
    const uint32_t p = TargetPriority(s, k);
    uint32_t& count = AttackCandidates.counts[p];
    if (count < kCandidatesPerPriority)
        AttackCandidates.units[p][count++] = k;
    return 0;
}

// Only the counts are cleared; old pointers stay in the unit lists, so entries at or beyond a
// count must not be read. The rectangle is centred on the sprite with half its side given by half,
// and it only preselects: the exact range test is made on box distances in OfferCandidate.
void SearchCandidates(CUnit* unit, uint32_t maxRange, uint32_t minRange, int32_t half) {
    AttackCandidates.counts.fill(0);
    AttackCandidates.maxRange = maxRange;
    AttackCandidates.minRange = minRange;
    gSearcherBox = MeasureDistanceBox(unit);
    // The rectangle holds 16-bit coordinates, so an edge beyond that range is clamped instead of
    // wrapping to the opposite side.
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    const UnitRect rect{clamp16(x - half), clamp16(y - half), clamp16(x + half), clamp16(y + half)};
    // Allies never pass the candidate test: only the units of owners that may
    // be enemies are offered. The owner search itself passes over the cells
    // without any; asking first whether the rectangle holds one would walk
    // its cells twice, and nearly every search finds some.
    const uint16_t enemies = EnemyOwnerMask(unit);
    // With no possible enemy owner the walk is skipped and the counts stay 0, which BestPriority
    // reports as -1.
    if (enemies != 0)
        FindUnitOfOwnersInRect(rect, enemies, OfferCandidate, unit);
}

// The lowest non-empty priority, or -1.
int32_t BestPriority() {
    for (uint32_t p = 0; p < kTargetPriorities; ++p)
        if (AttackCandidates.counts[p])
            return int32_t(p);
    return -1;
}

// Needs a non-empty list p, because its first entry is read unconditionally. Both comparisons are
// strict, so among equals the candidate found first wins.
CUnit* NearestOrHealthiest(const CUnit* unit, uint32_t p) {
    const auto& list = AttackCandidates.units[p];
    const uint32_t n = AttackCandidates.counts[p];
    CUnit* best = list[0];
    if (n == 1)
        return best;
    // Type 47 under a computer player's record takes the target with the most hit points and
    // shields; the others take the nearest one.
    const bool healthiest = unit->aiRecord && unit->unitType == 47;
    int32_t bestValue = healthiest
                            ? GetHitPointsAndShields(best)
                            : ApproxDistance(SpriteX(*unit), SpriteX(*best), SpriteY(*unit), SpriteY(*best));
    for (uint32_t i = 1; i < n; ++i) {
        CUnit* c = list[i];
        if (healthiest) {
            const int32_t v = GetHitPointsAndShields(c);
            if (v > bestValue) {
                bestValue = v;
                best = c;
            }
        } else {
            const int32_t d = ApproxDistance(SpriteX(*unit), SpriteX(*c), SpriteY(*unit), SpriteY(*c));
            if (d < bestValue) {
                bestValue = d;
                best = c;
            }
        }
    }
    return best;
}

// Weapon ids at or above kWeaponTypeCount mean no weapon and are ignored; with neither weapon the
// result is 0. The smaller minimum is used so that a target one weapon can reach is not excluded
// by the other: minimums of 64 and 0 give 0, while 64 and no second weapon give 64.
uint32_t SmallerMinRange(const CUnit* unit) {
    uint32_t best = 0;
    bool any = false;
    for (const uint8_t w : {UnitGroundWeapon(unit), UnitAirWeapon(unit)}) {
        if (w >= kWeaponTypeCount)
            continue;
        best = any ? std::min(best, WeaponMinRange[w]) : WeaponMinRange[w];
        any = true;
    }
    return best;
}

// The value of a candidate in the review: its priority, with priority 0
// counting 0 in weapon range and 1 out of it.
uint32_t ReviewValue(CUnit* unit, CUnit* candidate) {
    const uint32_t p = TargetPriority(unit, candidate);
    if (p != 0)
        return p;
    return TargetInWeaponRange(candidate, unit) ? 0 : 1;
}

// The subunit follows only while it is on its own attack order or holding position, so a subunit
// busy with another order keeps its target. A null target clears both.
void SetTargetOfUnitAndTurret(CUnit* unit, CUnit* target) {
    SetOrderTargetUnit(unit, target);
    CUnit* sub = unit->subunit;
    if (sub && (sub->orderId == UnitTypeAttackOrder[sub->unitType] || sub->orderId == kOrderHoldPosition))
        SetOrderTargetUnit(sub, target);
}

// The common filter for targets in FindAttackTarget. Null is accepted and simply not usable, which
// lets callers pass an unset suggestion or target directly.
bool Usable(CUnit* x, CUnit* unit, bool allowAllTypes, bool keepInArea) {
    if (!x || (keepInArea && TargetOffLimits(x, unit)) || !CanAttackTarget(x, unit, true))
        return false;
    return allowAllTypes || !IsUnitType89_90_93To96(x);
}

// Either argument may be null. Without the hook the first non-null one wins, so the order of
// arguments then decides the preference.
CUnit* PickBetter(CUnit* unit, CUnit* a, CUnit* b) {
    if (Hooks().pickBetterTarget)
        return Hooks().pickBetterTarget(unit, a, b);
    return a ? a : b;
}

uint8_t FirstQueuedOrder(const CUnit* unit) {
    const auto head = Services().headOrder;
    return head ? head(unit) : kNoOrder;
}

// Needs a non-null order target. The move target becomes the unit's own position, the abandoned
// target is flagged, and it is also forgotten as provoker so that it is not taken up again from
// there at once.
void GiveUpChase(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    unit->moveTargetX = unit->x;
    unit->moveTargetY = unit->y;
    unit->statusFlags &= ~kUnitMoveTargetReplaced;
    target->statusFlags |= kUnitAiTargetMark;
    if (unit->provokerUnit == target)
        unit->provokerUnit = nullptr;
    SetTargetOfUnitAndTurret(unit, nullptr);
}

} // namespace

// Lower is more urgent. Unfinished units rank one class behind finished ones of the same kind,
// except that type 35, 36, 59 or 97 always gives 5. A finished unit that can attack the searcher
// gives 0, a finished worker 2, and an unfinished unarmed building without full movement 5.
uint32_t TargetPriority(const CUnit* s, CUnit* k) {
    const CUnit* rated = k;
    bool completed = (k->statusFlags & kUnitCompleted) != 0;
    if (k->unitType == kBunkerType) {
        // An occupied bunker is rated by its first passenger and treated as unfinished. If that
        // passenger can attack the searcher the bunker gets 1, never 0; an empty bunker is rated
        // as itself.
        if (CUnit* inside = FirstLoadedUnit(k)) {
            rated = inside;
            completed = false;
        }
    } else if (TypeIn(k, {35, 36, 59, 97})) {
        return 5;
    }
    if (UnitTypeFlags[rated->unitType] & kTypeWorker)
        return completed ? 2 : 3;
    // The arguments are reversed compared with the search: this asks whether the candidate can
    // attack the searcher. A finished threat that is holding fire drops from 0 to 1.
    if (CanAttackTarget(s, rated, true))
        return completed ? ((rated->statusFlags & kUnitHoldingFire) ? 1 : 0) : 1;
    if (UnitHasWeapon(rated))
        return completed ? 2 : 3;
    if (rated->statusFlags & kUnitFullMovement)
        return completed ? 3 : 4;
    return completed ? 4 : 5;
}

// Returns null when nothing qualifies. The range is in units of 32 pixels, and the rectangle
// reaches 64 pixels further because range is measured from box to box and not from the centre. A
// range of 7 gives a limit of 224 and a half side of 288.
CUnit* AcquireTarget(CUnit* unit) {
    uint32_t r = uint8_t(SeekRange(unit));
    // A unit in a building gets two extra range units and never the sight range, even with a
    // computer player's record. Outside, a record raises the range to at least the type's sight
    // range.
    if (unit->statusFlags & kUnitInBuilding)
        r += 2;
    else if (unit->aiRecord)
        r = std::max<uint32_t>(r, UnitTypeSightRange[unit->unitType]);
    SearchCandidates(unit, r * 32, SmallerMinRange(unit), int32_t(r * 32 + 64));
    const int32_t p = BestPriority();
    return p < 0 ? nullptr : NearestOrHealthiest(unit, uint32_t(p));
}

CUnit* AcquireRandomTarget(CUnit* unit) {
    uint32_t range = uint32_t(uint8_t(SeekRange(unit))) * 32;
    if (unit->statusFlags & kUnitInBuilding)
        range += 64;
    // Passes 0 as the minimum range, unlike AcquireTarget, so units too close for the weapons are
    // candidates too.
    SearchCandidates(unit, range, 0, int32_t(range + 64));
    const int32_t p = BestPriority();
    if (p < 0)
        return nullptr;
    const uint32_t n = AttackCandidates.counts[uint32_t(p)];
    // No random number is drawn when there is one candidate or when randomness is off; the first
    // entry is taken then. The draw is reduced modulo n, so the index stays inside the filled part
    // of the list.
    if (n == 1 || !GameRandomEnabled)
        return AttackCandidates.units[uint32_t(p)][0];
    return AttackCandidates.units[uint32_t(p)][GameRandom(kRandomTargetPick) % n];
}

void OrderAttackUnit(CUnit* target, CUnit* unit, bool automatic, bool answerDirectly) {
    // An attack on a type 73 unit is redirected to its parent when it has one; everything below
    // uses the parent.
    if (target->unitType == kHangarChildType && HangarParent(target))
        target = HangarParent(target);
    IssueOrderTargetingUnit(target, unit, UnitTypeAttackOrder[unit->unitType]);
    // This flag is what makes ReviewAttackTarget re-examine the target later; without it the
    // review returns at once. It goes on the unit and its subunit, and below on the subunit's own
    // subunit.
    if (automatic) {
        unit->statusFlags |= kUnitAutoTarget;
        if (unit->subunit)
            unit->subunit->statusFlags |= kUnitAutoTarget;
    }
    CUnit* sub = unit->subunit;
    if (sub && (UnitTypeFlags[sub->unitType] & kTypeSubunit)) {
        IssueOrderTargetingUnit(target, sub, UnitTypeAttackOrder[sub->unitType]);
        if (automatic) {
            sub->statusFlags |= kUnitAutoTarget;
            if (sub->subunit)
                sub->subunit->statusFlags |= kUnitAutoTarget;
        }
    }
    // The rest applies only to a computer player's type 30 unit that is not already leaving its
    // second mode. It stays in that mode if the target, or some other enemy, is within weapon
    // range.
    if (!unit->aiRecord || unit->unitType != 30 || unit->orderId == kOrderLeaveSecondMode)
        return;
    if (TargetInWeaponRange(target, unit))
        return;
    if (HasEnemyInRange(unit)) {
        if (answerDirectly) {
            if (Hooks().aiAnswerAttack)
                Hooks().aiAnswerAttack(unit, target);
        } else {
            // Passes true for answerDirectly, so when the nested search issues its own attack
            // order and arrives here again it goes to the hook. That keeps the two functions from
            // calling each other without end.
            FindAttackTarget(unit, true, true, false);
        }
        return;
    }
    // No enemy is in range, so the unit leaves its mode first and the attack is queued to follow.
    IssueImmediateOrder(unit, kOrderLeaveSecondMode);
    QueueOrderAtUnit(target, unit, UnitTypeAttackOrder[5], false);
}

// True means an attack order was issued and the guard step must do nothing more. Units with a
// computer player's record are left alone with their provoker intact; for other units a provoker
// that became an ally or cannot be attacked is forgotten.
bool RetaliateAgainstProvoker(CUnit* unit) {
    CUnit* provoker = unit->provokerUnit;
    if (unit->aiRecord || !provoker)
        return false;
    if (UnitsAllied(unit, provoker) || !CanAttackTarget(provoker, unit, true)) {
        unit->provokerUnit = nullptr;
        return false;
    }
    OrderAttackUnit(provoker, unit, true, false);
    unit->statusFlags |= 0x8;
    return true;
}

// Workers, burrowed units, unarmed units and types 71 and 86 never record a provoker. The subunit
// receives the same provoker and the last damaging player, since it runs its own guard step and
// reads its own field.
void NoteProvoker(CUnit* attacker, CUnit* victim) {
    if (TypeIn(victim, {71, 86}) || (UnitTypeFlags[victim->unitType] & kTypeWorker) ||
        (victim->statusFlags & kUnitBurrowed) || !UnitHasWeapon(victim))
        return;
    if (!IsBetterProvoker(victim->provokerUnit, victim, attacker))
        return;
    victim->provokerUnit = attacker;
    CUnit* sub = victim->subunit;
    if (sub && (UnitTypeFlags[sub->unitType] & kTypeSubunit)) {
        sub->provokerUnit = attacker;
        sub->lastDamagePlayer = victim->lastDamagePlayer;
    }
}

// Any valid attacker replaces a missing, allied or unattackable provoker. Against a valid one it
// wins only if it is in weapon range and the current one is not, so two attackers both in range do
// not make the victim switch back and forth.
bool IsBetterProvoker(const CUnit* current, const CUnit* victim, const CUnit* attacker) {
    if (attacker == current || UnitsAllied(victim, attacker))
        return false;
    if (!current || !CanAttackTarget(current, victim, true) || UnitsAllied(victim, current))
        return true;
    return TargetInWeaponRange(attacker, victim) && !TargetInWeaponRange(current, victim);
}

// Values are compared as in ReviewValue, lower being better, and a tie keeps the earlier choice. A
// current target of priority 0 within range ends the review; out of range it counts 1, so a
// provoker worth 0 replaces it but one worth 1 does not.
void ReviewAttackTarget(CUnit* unit) {
    if (!(unit->statusFlags & kUnitAutoTarget))
        return;
    CUnit* best = nullptr;
    uint32_t bestValue = kBetterUnbeatable;
    bool counted = false;
    if (CUnit* o = unit->orderTarget.unit) {
        if (unit->aiRecord && UnitsAllied(unit, o))
            return;
        if (CanAttackTarget(o, unit, true) && !AiTargetMarked(unit, o)) {
            const uint32_t p = TargetPriority(unit, o);
            if (p == 0 && TargetInWeaponRange(o, unit))
                return;
            best = o;
            bestValue = p == 0 ? 1 : p;
            counted = true;
        }
    }
    bool skipSearch = false;
    if (CUnit* p = unit->provokerUnit) {
        if (!CanAttackTarget(p, unit, true) || UnitsAllied(unit, p) || AiTargetMarked(unit, p)) {
            unit->provokerUnit = nullptr;
        } else {
            const uint32_t v = ReviewValue(unit, p);
            if (v < bestValue) {
                best = p;
                bestValue = v;
                counted = true;
            }
            // A value of 0 cannot be beaten, so the costly search is left out.
            skipSearch = v == 0;
        }
    }
    if (!skipSearch) {
        // For computer-player units a true result means FindAttackTarget has already settled the
        // target, so nothing may be overwritten here.
        if (unit->aiRecord && FindAttackTarget(unit, false, true, false))
            return;
        if (CUnit* found = AcquireTarget(unit)) {
            // A found target is rated by its bare priority, without the range penalty, so one of
            // priority 0 beats a current target valued 1 even while out of range.
            const uint32_t v = TargetPriority(unit, found);
            if (v < bestValue) {
                best = found;
                counted = true;
            }
        }
    }
    if (counted && best && !CanAttackTarget(best, unit, true))
        return;
    // When neither the current target, the provoker nor the search gave anything, the target is
    // cleared on the unit and its turret.
    SetTargetOfUnitAndTurret(unit, counted ? best : nullptr);
}

// For units with a computer player's record. True means the unit now has, or already had, the
// chosen target; false means no choice was made. The current target, a hook's suggestion and the
// provoker are compared first, and a search runs only when all three fail.
bool FindAttackTarget(CUnit* unit, bool answerDirectly, bool allowAllTypes, bool keepInArea) {
    if (!unit->aiRecord || !UnitHasWeapon(unit) || FirstQueuedOrder(unit) == 152)
        return false;
    if (unit->orderId == kOrderAwaitTransport) {
        if (!unit->provokerUnit && FirstQueuedOrder(unit) == 10)
            return false;
        // While waiting for transport the unit may only take targets it can reach on its own
        // ground, whatever the caller asked for.
        keepInArea = true;
    }
    CUnit* target = unit->orderTarget.unit;
    if (target && (unit->statusFlags & kUnitFullMovement) && unit->moveTargetUnit &&
        !UnitsAllied(unit, unit->moveTargetUnit) && IsAtMoveTarget(unit) == 2) {
        GiveUpChase(unit);
        // GiveUpChase has cleared the order target, so the local copy must go too or it would be
        // chosen again below.
        target = nullptr;
    }
    const bool airborne = (unit->statusFlags & kUnitAirborne) != 0;
    CUnit* suggestion = Hooks().aiSuggestedTarget ? Hooks().aiSuggestedTarget(unit, airborne) : nullptr;
    // The hook is asked first with the unit's own airborne state and, if that answer is unusable,
    // once more with the opposite one.
    if (!Usable(suggestion, unit, allowAllTypes, keepInArea))
        suggestion = Hooks().aiSuggestedTarget ? Hooks().aiSuggestedTarget(unit, !airborne) : nullptr;
    if (!Usable(suggestion, unit, allowAllTypes, keepInArea))
        suggestion = nullptr;
    CUnit* current =
        OrderUsesWeapon[unit->orderId] && Usable(target, unit, allowAllTypes, keepInArea) ? target : nullptr;
    CUnit* provoker = unit->provokerUnit;
    if (provoker) {
        // A provoker is kept only if it is disabled, is a bunker, or is currently targeting a unit
        // of this owner; otherwise it is forgotten, even though it attacked earlier.
        const bool keep = IsUnitDisabled(provoker) || provoker->unitType == kBunkerType ||
                          (provoker->orderTarget.unit && provoker->orderTarget.unit->owner == unit->owner);
        if (!keep || !Usable(provoker, unit, allowAllTypes, keepInArea)) {
            unit->provokerUnit = nullptr;
            provoker = nullptr;
        }
    }
    CUnit* best = PickBetter(unit, PickBetter(unit, current, suggestion), provoker);
    if (!best) {
        CUnit* found = AcquireTarget(unit);
        best = PickBetter(unit, found, nullptr);
        if (!Usable(best, unit, allowAllTypes, keepInArea))
            return false;
    }
    // The order is not issued again for an unchanged target, so the attack in progress is not
    // restarted.
    if (best == unit->orderTarget.unit)
        return true;
    // Inside a building only the target field changes; no attack order is given.
    if (unit->statusFlags & kUnitInBuilding)
        SetOrderTargetUnit(unit, best);
    else
        OrderAttackUnit(best, unit, true, answerDirectly);
    if (TypeIn(unit, {72, 81, 82, 83}) && !TargetInWeaponRange(best, unit))
        unit->statusFlags |= 0x8;
    return true;
}

// The callback returns 1 at the first match, which ends the walk. Only units in a square reaching
// 512 pixels to each side are tested, and the shared candidate lists are not touched.
bool HasEnemyInRange(CUnit* unit) {
    struct Ctx {
        CUnit* unit;
    } ctx{unit};
    const auto test = [](CUnit* k, void* arg) -> uint32_t {
        CUnit* u = static_cast<Ctx*>(arg)->unit;
        return !UnitsAllied(u, k) && !IsCloakedFrom(k, u) && CanAttackTarget(k, u, true) &&
                       TargetInWeaponRange(k, u)
                   ? 1
                   : 0;
    };
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    const auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    const UnitRect rect{clamp16(x - 512), clamp16(y - 512), clamp16(x + 512), clamp16(y + 512)};
    return FindUnitInRect(rect, test, &ctx) != nullptr;
}

// Clears targets in both directions: the unit's own, and those of units in the active and hidden
// lists that aim at it. Only orders that use a weapon are affected, so a friendly order aimed at
// an ally keeps its target.
void DropAlliedTargets(CUnit* unit) {
    CUnit* target = unit->orderTarget.unit;
    if (target && OrderUsesWeapon[unit->orderId] && UnitsAllied(unit, target))
        unit->orderTarget.unit = nullptr;
    for (UnitList list : {ActiveUnitList(), HiddenUnitList()}) {
        for (CUnit* u = list.head; u; u = u->Next()) {
            CUnit* other = TurretOf(u);
            if (other->orderTarget.unit == unit && OrderUsesWeapon[other->orderId] &&
                UnitsAllied(other, unit))
                other->orderTarget.unit = nullptr;
        }
    }
}

void SetInterceptMoveTarget(CUnit* unit, int16_t x, int16_t y) {
    int32_t tx = x, ty = y;
    const CUnit* followed = unit->moveTargetUnit;
    if (followed && (followed->movementFlags & kFlingyMoving)) {
        const DirectionVector& v = DirectionVectors[followed->movementDirection];
        // The product is taken in 64 bits and shifted by 16, as both the halt distance and the
        // vector carry 8 fraction bits. A halt distance of 2560 gives a lead of 7680, and with a
        // vector component of 256 that is 30 pixels.
        const int64_t lead = 3 * int64_t(HaltDistance(*unit));
        const int64_t ledX = SpriteX(*followed) + ((lead * v.x) >> 16);
        const int64_t ledY = SpriteY(*followed) + ((lead * v.y) >> 16);
        // Compared as unsigned: a negative coordinate is off the map too.
        if (uint64_t(ledX) < MapPixelWidth && uint64_t(ledY) < MapPixelHeight) {
            tx = int32_t(ledX);
            ty = int32_t(ledY);
        }
    }
    // An unchanged point returns early, so the next waypoint stays and the flingy is not unsettled
    // again.
    if (tx == unit->moveTargetX && ty == unit->moveTargetY)
        return;
    unit->moveTargetX = unit->nextWaypointX = int16_t(tx);
    unit->moveTargetY = unit->nextWaypointY = int16_t(ty);
    unit->movementFlags = uint8_t((unit->movementFlags & ~kFlingyGlidingToHalt) | kFlingyUnsettled);
}

// The direction runs from the attacker to the unit, so the points lie straight away from the
// attacker. The longest distance is tried first, and if none is allowed the unit's own position is
// returned.
RetreatPoint ChooseRetreatPoint(const CUnit* attacker, CUnit* unit) {
    const uint8_t d = DirectionTo(SpriteX(*attacker), SpriteY(*attacker), SpriteX(*unit), SpriteY(*unit));
    const DirectionVector v = DirectionVectors[d];
    const bool walks = (unit->pathingFlags & kPathWalks) != 0;
    const uint16_t from = RegionAt(SpriteY(*unit), SpriteX(*unit));
    for (const int32_t distance : {192, 128, 64, 32, 16}) {
        // Vector components are scaled by 256: at x 100 with a component of -256, a distance of
        // 192 gives -92, which is clamped to 0.
        const int32_t x =
            std::clamp<int32_t>(unit->x + ((distance * v.x) >> 8), 0, int32_t(MapPixelWidth) - 1);
        const int32_t y =
            std::clamp<int32_t>(unit->y + ((distance * v.y) >> 8), 0, int32_t(MapPixelHeight) - 1);
        // Walking units need a point in a connected region that the hook, if set, also permits.
        // Others take the first point, at 192, without a check.
        if (walks) {
            const uint16_t to = RegionAt(y, x);
            if (!SameRegionGroupAsPoint(unit->x, unit->y, x, y))
                continue;
            if (Hooks().aiPathAllowed && !Hooks().aiPathAllowed(unit->owner, to, from))
                continue;
        }
        return {int16_t(x), int16_t(y)};
    }
    return {unit->x, unit->y};
}

bool TargetOffLimits(const CUnit* target, const CUnit* unit) {
    return PointOffLimits(SpriteX(*target), SpriteY(*target), unit);
}

// Units that do not walk are never limited, and the hook is not asked for them.
bool PointOffLimits(int32_t x, int32_t y, const CUnit* unit) {
    if (!(unit->pathingFlags & kPathWalks))
        return false;
    if (!SameRegionGroupAsPoint(SpriteX(*unit), SpriteY(*unit), x, y))
        return true;
    return Hooks().aiPointAllowed && !Hooks().aiPointAllowed(unit, x, y);
}

void PickIdleOrder(CUnit* unit) {
    // GuardStep scans only when this timer is 0, so a random start spreads the first scans of
    // units over different frames.
    unit->mainTimer = uint8_t(GameRandomRange(kRandomIdleOrderPick, 0, 15));
    if (SlotTypeOf(unit->owner) == kSlotComputer) {
        if (!unit->aiRecord && (UnitTypeFlags[unit->unitType] & kTypeMoreEnergy)) {
            IssueImmediateOrder(unit, kOrderGuard);
            return;
        }
        IssueImmediateOrder(unit, AiRecordKind(unit) == kAiRecordKindGuard ? uint8_t(160)
                                                                           : uint8_t(kOrderComputerIdle));
        return;
    }
    IssueImmediateOrder(unit, kOrderGuard);
}

// Answering a provoker comes before the timer test, so it is not delayed until the next scan. The
// search itself runs only when the timer has reached 0, and then sets it to 15 again.
void GuardStep(CUnit* unit) {
    if (RetaliateAgainstProvoker(unit))
        return;
    if (unit->mainTimer)
        return;
    unit->mainTimer = uint8_t(kGuardScanFrames);
    if (IsSubunit(unit) && unit->subunit) {
        // For a subunit the subunit field leads back to its parent. The turret takes over the
        // parent's target waypoint only when it differs.
        const CUnit* parent = unit->subunit;
        if (unit->nextTargetWaypointX != parent->nextTargetWaypointX ||
            unit->nextTargetWaypointY != parent->nextTargetWaypointY)
            SetNextTargetWaypoint(*unit, parent->nextTargetWaypointX, parent->nextTargetWaypointY);
    }
    if (SeekRange(unit) == 0)
        return;
    if (CUnit* target = AcquireTarget(unit))
        OrderAttackUnit(target, unit, true, false);
}

void TurretGuardStep(CUnit* unit) {
    if (unit->subunit) {
        const CUnit* parent = unit->subunit;
        // Copied on each step and before GuardStep, whose own copy happens only on scan frames;
        // the turret so keeps following its parent between scans.
        SetNextTargetWaypoint(*unit, parent->nextTargetWaypointX, parent->nextTargetWaypointY);
    }
    GuardStep(unit);
}
