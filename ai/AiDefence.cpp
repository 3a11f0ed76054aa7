/*
 * Decides how a computer player's units and map regions respond when they are hit, and what the
 * player then trains or fetches for its defence. The hooks set by InstallAiDefence lead into
 * AiUnitAttacked, which settles who the attacker is, alerts units nearby, updates the region
 * records and then lets the unit fight, flee or cast. Alerted and provoked units pass through the
 * same function with direct off and quiet on, and quiet stops the alert from spreading again. The
 * region records link the parts: the reaction raises states and wanted strengths, the Step
 * functions recount a region and change its state, and AiCaptainStep turns any shortage into
 * requests. Region 0 stands for no region throughout.
 */
#include "ai/AiDefence.h"

#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiSpellCasting.h"
#include "ai/AiStrength.h"
#include "ai/AiTactics.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/CombatHooks.h"
#include "orders/GenericOrders.h"
#include "orders/HangarUnits.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/TargetAcquisition.h"
#include "orders/Training.h"
#include "orders/Transports.h"
#include "orders/UnitSearches.h"
#include "orders/UnitUpdate.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr uint16_t kTypeInterceptor = 73;
constexpr uint16_t kTypeFieldMaker = 71;
constexpr uint16_t kTypeCarrier = 72;
constexpr uint16_t kTypeBurrower = 103;
constexpr uint16_t kTypeTracked = 34;
constexpr uint16_t kTypeNoRetreat = 35;
constexpr uint16_t kTypeEnergyTransport = 42;
constexpr uint16_t kTypeMinerLike = 37;
// Half the side of the alert square in pixels, so a building alerts units in a box of 1152 by
// 1152. Scripted missions use the smaller pair below.
constexpr uint32_t kAlertBuildingHalfSide = 576, kAlertUnitHalfSide = 288;
constexpr uint32_t kAlertBuildingScripted = 288, kAlertUnitScripted = 96;
// Added to a guard's weapon range when deciding whether an attacker is close enough to its home.
constexpr int32_t kGuardAlertMargin = 192;
constexpr int32_t kNearScanHalfSide = 640, kFarScanHalfSide = 1280;
constexpr uint8_t kCallForHelpFrames = 15;
// AiExposeUnit compares with greater-than, so three marks are still tolerated and the fourth
// provokes.
constexpr uint32_t kExposeMarks = 3;
constexpr uint32_t kGuardedAfterSeconds = 60;
constexpr uint16_t kUnderAttackWanted = 1000;
constexpr uint8_t kHelpingPriority = 50;
// How many steps a helping region may wait for its strength before it goes anyway.
constexpr uint8_t kHelpWaitSteps = 10;
constexpr uint8_t kHelpArrivalCountdown = 5;
constexpr uint16_t kSmallGuardedRegionTiles = 16;

// One flag for all carriers and players: the first interceptor that provokes on its carrier's
// behalf silences the others until AiBeginUnitFrame clears it.
bool gInterceptorExposed = false;

// The range test comes first because the owner is then used to look up a player slot; an owner
// past the computer players' range is simply not a computer.
bool IsComputer(uint8_t owner) {
    return owner < kAiPlayerCount && AiPlayerSlotType(owner) == kSlotComputer;
}

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

bool InStates(uint8_t state, std::initializer_list<uint8_t> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// The states of a region whose units are out attacking. The reaction treats these differently from
// defending regions: they are not put under attack, and their alerts reach only other attacking
// units.
bool IsFightingState(uint8_t state) {
    return InStates(state, {kAiRegionHunting, kAiRegionHuntingBig, kAiRegionStaging, kAiRegionAttacking});
}

// The record's kind is the only thing that tells which type it really is, so it is checked before
// the cast. Null covers both a unit without a record and one with another kind of record.
AiMilitary* MilitaryOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordMilitary
               ? static_cast<AiMilitary*>(unit->aiRecord)
               : nullptr;
}

AiGuard* GuardRecordOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard ? static_cast<AiGuard*>(unit->aiRecord)
                                                                    : nullptr;
}

bool IsBuildingType(const CUnit* unit) {
    return (UnitTypeFlags[unit->unitType] & kTypeBuilding) != 0;
}

bool IsWorkerType(const CUnit* unit) {
    return (UnitTypeFlags[unit->unitType] & kTypeWorker) != 0;
}

bool Busy(const CUnit* unit) {
    return (unit->statusFlags & (kUnitUninterruptible | kUnitActionAnimation)) != 0;
}

bool Moves(const CUnit* unit) {
    return (unit->statusFlags & kUnitFullMovement) != 0;
}

// Hit points and shields at or below num/den of their maximum.
bool HealthAtMost(const CUnit* unit, int32_t num, int32_t den) {
    // Multiplied crosswise so that no division rounds the limit: at 3/4, 75 of 100 gives 300 <=
    // 300 and counts, while 76 gives 304 and does not.
    return GetHitPointsAndShields(unit) * den <= GetMaxHitPointsAndShields(unit) * num;
}

// Docked and launched children both count, so a carrier does not look empty while its interceptors
// are out.
uint32_t HangarCount(const CUnit* carrier) {
    return uint32_t(DockedChildCount(carrier)) + LaunchedChildCount(carrier);
}

TRECT16 SquareAround(const CUnit* unit, int32_t half) {
    const int32_t x = SpriteX(*unit), y = SpriteY(*unit);
    // Clamped before narrowing to 16 bits: x 32000 with a half side of 1280 gives 33280, which
    // would wrap to a negative edge but becomes 32767 here.
    const auto clip = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
    return TRECT16{clip(x - half), clip(y - half), clip(x + half), clip(y + half)};
}

// The attacker the reaction is aimed at: an interceptor's carrier, a
// passenger's transport, the field maker covering a hidden attacker.
CUnit* ResolveAttacker(CUnit* unit, CUnit* attacker) {
    if (attacker->unitType == kTypeInterceptor) {
        // The carrier is blamed only if the unit can hit it from where it stands or can move
        // towards it. A fixed unit out of range keeps the interceptor as its attacker.
        CUnit* carrier = HangarParentOf(attacker);
        if (carrier && (TargetInWeaponRange(unit, carrier) || Moves(unit)))
            attacker = carrier;
    }
    // This looks at the result of the step above, so the order of the three steps matters. Without
    // a linked unit there is nobody to answer, and the null ends the reaction.
    if (attacker->statusFlags & kUnitInBuilding) {
        attacker = attacker->linkedUnit;
        if (!attacker)
            return nullptr;
    }
    // Burrowed units are left out because their hiding does not come from a field. The search
    // result replaces the attacker even when it is null, which the caller checks.
    if ((attacker->statusFlags & kUnitFieldCloaked) && !(attacker->statusFlags & kUnitBurrowed))
        attacker = FindNearestEnemyOfType(unit, kTypeFieldMaker);
    return attacker;
}

// A building of the player: the stamp that holds back requests, the town's
// mark; a doomed unfinished building hit by a non-worker is cancelled (true).
bool BuildingAttacked(CUnit* unit, const CUnit* attacker, bool direct) {
    // Stamped for every call, including alerts passed on by neighbours and hits without a known
    // attacker.
    AiPlayers[unit->owner].requestBlockTime = AiElapsedGameTime();
    if (AiTown* town = TownOfUnit(unit))
        town->attacked = 1;
    // From here on only a direct hit by a non-worker on an unfinished building that is not already
    // dying goes further.
    if (!direct || !attacker || IsWorkerType(attacker) || unit->orderId == kOrderDie ||
        (unit->statusFlags & kUnitCompleted))
        return false;
    // Strictly below a quarter: with a maximum of 400, 99 gives 396 and is cancelled, while 100
    // gives 400 and is kept.
    if (GetHitPointsAndShields(unit) * 4 >= GetMaxHitPointsAndShields(unit))
        return false;
    // The building must not be used after this; true makes AiUnitAttacked return at once.
    CancelUnitInProgress(unit);
    return true;
}

// The player's own units, and those of players it is allied with.
bool SameSide(uint8_t player, const CUnit* unit) {
    const uint8_t owner = EffectiveOwner(unit);
    return owner == player || IsAlliedWith(player, owner);
}

// The enemy strength standing in the record's region, air and ground apart.
void RecountRegionEnemies(AiRegion& record) {
    // Cleared before the search, so a search that cannot open leaves both counts at zero rather
    // than stale.
    record[kAiEnemyAir] = record[kAiEnemyGround] = 0;
    FinderList found(FindUnitsInRegion(record.region));
    if (!found.Opened())
        return;
    for (const CUnit* enemy : found) {
        if (enemy->orderId == kOrderDie || SameSide(record.player, enemy))
            continue;
        // The larger of the enemy's two strengths is used, and the field depends on where the
        // enemy is, not on what it can shoot. A flying enemy with air 10 and ground 30 adds 30 to
        // the air count.
        const uint16_t value = std::max(enemy->airStrength, enemy->groundStrength);
        const uint32_t field = (enemy->statusFlags & kUnitAirborne) ? kAiEnemyAir : kAiEnemyGround;
        record[field] = uint16_t(record[field] + value);
    }
}

// Step 6 of the reaction: the defended region comes under attack, the
// attacker's idle region is watched, the wanted strengths follow the enemy.
void MarkRegions(CUnit* unit, CUnit* attacker, bool fighting, bool quiet) {
    AiRegion* mine = AiRegionOfUnit(unit);
    // An attacker without a sprite has no position to look up, so it falls back to region 0, which
    // the tests below skip.
    AiRegion* theirs = AiRegionRecord(
        unit->owner, attacker->sprite && PathingData ? RegionAt(SpriteY(*attacker), SpriteX(*attacker)) : 0);
    // A unit of an attacking region is not defending its ground, and neither is a scripted
    // mission's guard. Those cases still raise wanted strengths and set the attacked flag below.
    const bool defending = !fighting && unit->aiRecord && !(GuardRecordOf(unit) && Scripted(unit->owner));
    if (defending && mine) {
        const bool wasActive = mine->state != kAiRegionIdle;
        if (InStates(mine->state, {kAiRegionGuarded, kAiRegionReinforced}))
            SetAiRegionState(kAiRegionUnderAttack, *mine);
        // The attacker's region is taken over only from an idle state, only if our own region was
        // not idle, and not in the opening period of the match.
        if (wasActive && theirs && theirs->region != 0 && theirs->state == kAiRegionIdle &&
            AiElapsedGameTime() > kGuardedAfterSeconds)
            SetAiRegionState(kAiRegionReinforced, *theirs);
    }
    // Quiet calls skip the count, so an alert that reaches twenty units does not search the
    // attacker's region twenty times. The wanted strengths are only raised here: a wanted 300
    // stays 300 when the enemy shows 200. They fall again through DecayWanted.
    if (!quiet && theirs && theirs->region != 0) {
        RecountRegionEnemies(*theirs);
        if (mine) {
            (*mine)[kAiWantedAir] = std::max((*mine)[kAiWantedAir], (*theirs)[kAiEnemyAir]);
            (*mine)[kAiWantedGround] = std::max((*mine)[kAiWantedGround], (*theirs)[kAiEnemyGround]);
        }
    }
    // Set for attacking and quiet cases too. StepHelpingRegion reads it to decide whether a helper
    // should look to itself first.
    if (mine)
        mine->flags |= kAiRegionAttacked;
}

// A unit busy with one of these orders is not disturbed by a mere alert, though a direct hit still
// gets an answer.
bool IsSelfTargetingOrder(uint8_t order) {
    return InStates(order, {kOrderCastTech8, kOrderCastTech1, kOrderCastTech14, kOrderCastTech13,
                            kOrderCastTech2, kOrderCastTech19, kOrderCastTech7, kOrderCastTech15,
                            kOrderCastTech17, kOrderCastTech22});
}

// Decides whether the unit may be given new orders at all; the region records have been updated by
// then whatever the answer.
bool MayReact(const CUnit* unit, bool direct) {
    if (!(unit->statusFlags & kUnitCompleted))
        return false;
    if (InStates(unit->orderId, {kOrderLeaveConstruction, kOrderMergeFinish, kOrderConstructBuilding}))
        return false;
    if (!direct && IsSelfTargetingOrder(unit->orderId))
        return false;
    return !(unit->unitType == 0 && unit->orderId == kOrderEnterTransport);
}

// The wounded and the outmatched leave (true when they did).
bool LeavesTheFight(CUnit* unit, CUnit* attacker) {
    const uint16_t type = unit->unitType;
    // With two or fewer interceptors left the carrier withdraws whoever the attacker is. If no
    // region takes it, the checks below still apply.
    if (type == kTypeCarrier && HangarCount(unit) <= 2 && AiSendToNearestRegion(unit))
        return true;
    // Outside scripted missions, certain types also pull back from an attacker that cannot move,
    // already at 3/4 or 2/3 of their health, since it cannot follow them.
    if (!Moves(attacker) && !Scripted(unit->owner)) {
        const bool hurtA = (type == 8 || type == kTypeFieldMaker || type == 43) && HealthAtMost(unit, 3, 4);
        const bool hurtB = (type == 70 || type == kTypeCarrier || type == 12) && HealthAtMost(unit, 2, 3);
        if ((hurtA || hurtB) && AiSendToNearestRegion(unit))
            return true;
    }
    // A burrower on the surface runs, unless it is already changing between the two states.
    if (type == kTypeBurrower && !(unit->statusFlags & kUnitBurrowed) && unit->orderId != kOrderBurrow &&
        unit->orderId != kOrderUnburrow && AiRetreat(unit, attacker))
        return true;
    // A ground unit that has no way to the attacker would stand under fire, so it retreats;
    // airborne units are exempt because the ground does not bar them.
    return Moves(unit) && !Busy(unit) && !(unit->statusFlags & kUnitAirborne) &&
           !UnitCanReach(unit, SpriteX(*attacker), SpriteY(*attacker)) && AiRetreat(unit, attacker);
}

void TakeAsAttacker(CUnit* unit, CUnit* attacker) {
    // Set on the unit and its subunit before the target search. A set provoker also keeps Provoked
    // from choosing this unit again.
    unit->provokerUnit = attacker;
    if (unit->subunit)
        unit->subunit->provokerUnit = attacker;
    FindAttackTarget(unit, false, true, false);
}

// Step 8 of the reaction: what the unit itself does.
void UnitAnswers(CUnit* unit, CUnit* attacker, bool direct) {
    if (!MayReact(unit, direct))
        return;
    // Casting comes before every other answer, so even a unit already on the move may cast.
    if (!Busy(unit) && AiCastSpells(unit, direct))
        return;
    // Retreats are issued as kOrderMove, so this keeps a fleeing unit from being given a new
    // direction at each hit.
    if (unit->orderId == kOrderMove || unit->orderId == kOrderRechargeAtBattery)
        return;
    if (direct && LeavesTheFight(unit, attacker))
        return;
    if (unit->orderTarget.unit == attacker)
        return;
    // Workers fight back only against other workers and the miner-like type. From anything else
    // they flee when hit themselves and ignore alerts.
    if (IsWorkerType(unit) && !IsWorkerType(attacker) && attacker->unitType != kTypeMinerLike) {
        if (direct)
            AiRetreat(unit, attacker);
        return;
    }
    // This does not end the reaction; the unit may still attack or retreat below. The busy test
    // follows it, so a busy unit gets this far but no further.
    if (direct && unit->aiRecord && IsCloakedFrom(attacker, unit))
        AiRespondToHiddenAttacker(unit, attacker);
    if (Busy(unit))
        return;
    if (CanAttackTarget(attacker, unit, true)) {
        TakeAsAttacker(unit, attacker);
        return;
    }
    if (!unit->aiRecord)
        return;
    // A unit travelling between regions sidesteps instead of breaking off. A retreat point equal
    // to its own position means there is nowhere better, and it travels on.
    if (unit->orderId == kOrderAiRegionMove) {
        const RetreatPoint to = ChooseRetreatPoint(attacker, unit);
        if (to.x != SpriteX(*unit) || to.y != SpriteY(*unit))
            IssueOrderWithTarget(unit, kOrderMove, OrderPoint{to.x, to.y}, nullptr);
        return;
    }
    // A unit hit by something it cannot shoot keeps firing at a target it can. The tracked type is
    // excepted and goes on to retreat, as does a unit that was only alerted.
    if (direct && unit->unitType != kTypeTracked && unit->orderTarget.unit &&
        CanAttackTarget(unit->orderTarget.unit, unit, true))
        return;
    AiRetreat(unit, attacker);
}

// A transport hit under way unloads or runs; true when the reaction ends there.
bool TransportAnswers(CUnit* unit) {
    // Loaded transports put their passengers down rather than carry them away. The order is not
    // issued again while unloading, so repeated hits do not restart it.
    if (HasLoadedUnits(unit)) {
        if (unit->orderId != kOrderUnloadAll)
            IssueImmediateOrder(unit, kOrderUnloadAll);
        return true;
    }
    // An empty transport leaves only if it guards nothing and a region takes it. Otherwise false
    // lets the normal reaction go on.
    return !AiGuardTarget(unit, false) && AiSendToNearestRegion(unit);
}

// A guard answers only an attacker its weapon reaches from near its home.
bool GuardReaches(const CUnit* guard, const AiGuard& record, const CUnit* attacker) {
    // The weapons may belong to the subunit, so both weapon and range are read from the turret
    // unit.
    const CUnit* turret = TurretOf(guard);
    const uint8_t weapon =
        (attacker->statusFlags & kUnitAirborne) ? UnitAirWeapon(turret) : UnitGroundWeapon(turret);
    if (weapon == kNoWeapon)
        return false;
    const int32_t reach = int32_t(WeaponRange(turret, weapon)) + kGuardAlertMargin;
    // Measured from the guard's home and not from its present place, so a guard drawn outward does
    // not extend its reach. A range of 128 allows attackers up to 128 + 192 = 320 from home.
    return ApproxDistance(record.homeX, SpriteX(*attacker), record.homeY, SpriteY(*attacker)) <= reach;
}

bool AnswersAlert(const CUnit* other, const CUnit* attacker, bool fighting) {
    if (IsWorkerType(other) && !IsWorkerType(attacker))
        return false;
    if (other->unitType == kTypeFieldMaker)
        return false;
    // A unit that cannot shoot the attacker still answers if the attacker can shoot it, because it
    // may need to retreat. If it is burrowed it stays put.
    if (!CanAttackTarget(attacker, other, true) &&
        (!CanAttackTarget(other, attacker, true) || (other->statusFlags & kUnitBurrowed)))
        return false;
    // When the victim belongs to an attacking region, only military units of attacking regions
    // join in, which leaves the defenders at home.
    if (fighting) {
        const AiMilitary* node = MilitaryOf(other);
        if (!node || !node->region || !IsFightingState(node->region->state))
            return false;
    }
    const AiGuard* guard = GuardRecordOf(other);
    return !guard || GuardReaches(other, *guard, attacker);
}

// Tells whether this unit should be set on the exposed one. Units that already have a provoker are
// passed over, so repeated scans do not keep redirecting them.
bool Provoked(const CUnit* it, const CUnit* unit, bool airOnly) {
    if (!it->aiRecord || it->provokerUnit || it->orderId == kOrderDie)
        return false;
    if (IsAlliedWith(it->owner, EffectiveOwner(unit)))
        return false;
    if (airOnly && !(it->statusFlags & kUnitAirborne))
        return false;
    if (!CanAttackTarget(unit, it, true))
        return false;
    // A unit that cannot move is of use only if the target is already within its range.
    return Moves(it) || TargetInWeaponRange(unit, it);
}

// The exposed unit is passed on as the attacker although it need not have fired, which makes its
// enemies treat it as one. Players that are not computers drop out inside AiUnitAttacked.
void ProvokeScan(CUnit* unit, int32_t half, bool airOnly) {
    FinderList found(FindUnitsInRect(SquareAround(unit, half)));
    if (!found.Opened())
        return;
    for (CUnit* it : found)
        if (it != unit && Provoked(it, unit, airOnly))
            AiUnitAttacked(it, unit, false, true);
}

// --- regions -------------------------------------------------------------

void ForEachCaptainUnit(AiRegion& record, void (*visit)(CUnit* unit, AiRegion& record)) {
    for (AiLinks* node = record.firstNode; node;) {
        // Read before the visit, because RefileWhereItStands detaches the node and its link can no
        // longer be followed afterwards.
        AiLinks* next = node->next;
        if (CUnit* unit = static_cast<AiMilitary*>(node)->unit)
            visit(unit, record);
        node = next;
    }
}

// Threats of these types still count in HasThreat, and units turn on them, but AiRegionThreatened
// does not let them put a region under attack.
bool IsPassiveThreat(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    return t == 89 || t == 90 || (t >= 93 && t <= 96);
}

void TurnOnThreat(CUnit* unit, AiRegion& record) {
    if (Busy(unit) || !IsCaptainUnit(unit) || IsTransport(unit))
        return;
    // A unit already aimed at either threat, or on an attack move, is left alone, so repeated
    // region steps do not interrupt it.
    const CUnit* target = unit->orderTarget.unit;
    if (target && (target == record.antiAirThreat || target == record.antiGroundThreat))
        return;
    if (InStates(unit->orderId, {kOrderAttackMove, kOrderAttackMoveToRegion, kOrderAiAttackMove}))
        return;
    // Each threat is tested against this unit's own weapons; one that can hit neither keeps its
    // present order.
    const bool canGround = record.antiGroundThreat && CanAttackTarget(record.antiGroundThreat, unit, true);
    const bool canAir = record.antiAirThreat && CanAttackTarget(record.antiAirThreat, unit, true);
    if (canGround || canAir)
        AiIssueUnitOrder(kOrderComputerIdle, unit);
}

void RefileWhereItStands(CUnit* unit, AiRegion& record) {
    AiMilitary* node = MilitaryOf(unit);
    AiRegion* here = AiRegionOfUnit(unit);
    if (!node || !here || here == &record)
        return;
    // The old node is detached and the unit's pointer cleared before it joins the new region, so
    // the unit is not listed in two regions at once.
    DetachAiMilitary(*node, record);
    unit->aiRecord = nullptr;
    AttachUnitToAiRegion(*here, unit, true);
}

bool HasThreat(const AiRegion& record) {
    return record.antiAirThreat || record.antiGroundThreat;
}

bool IsUnwalkable(uint16_t region) {
    return PathingData && region < PathingData->regionCount &&
           PathingData->regions[region].kind == kRegionUnwalkable;
}

uint16_t RegionTiles(uint16_t region) {
    return PathingData && region < PathingData->regionCount ? PathingData->regions[region].tileCount : 0;
}

// Permanent regions keep their wanted strengths for good. For the others fast decay is chosen
// outside scripted missions.
void DecayWanted(AiRegion& record) {
    if (record.flags & kAiRegionPermanent)
        return;
    const bool fast = !Scripted(record.player);
    DecayWantedStrength(record[kAiWantedAir], fast);
    DecayWantedStrength(record[kAiWantedGround], fast);
}

// The neighbours a help request looks at: near ones for an unwalkable
// region, else the ground (walkable) ones.
uint32_t HelpNeighbours(uint16_t region, const uint16_t*& list) {
    list = nullptr;
    if (!PathingData || region >= PathingData->regionCount)
        return 0;
    const TREGION& r = PathingData->regions[region];
    list = RegionNeighbourList(region);
    // Both results count entries from the front of the same list. With 9 neighbours of which 3 are
    // edge neighbours, the first 6 are used; the comparison keeps the subtraction from going below
    // zero.
    if (r.kind == kRegionUnwalkable)
        return r.neighbourCount > r.edgeNeighbourCount ? uint32_t(r.neighbourCount - r.edgeNeighbourCount)
                                                       : 0u;
    return r.walkableNeighbourCount;
}

// One helper at a time is enough: while a neighbour is on its way here, StepHelpRequestRegion asks
// nobody else.
bool HelpAlreadyComing(const AiRegion& record, const uint16_t* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const AiRegion* n = AiRegionRecord(record.player, list[i]);
        if (n && n->state == kAiRegionSendsHelp && n->targetRegion == record.region)
            return true;
    }
    return false;
}

// Only the player's first town is considered. Without one the result is 0, and MayHelp then skips
// the route test.
uint16_t TownRegion(uint8_t player) {
    const AiTown* town = FirstAiTown(player);
    if (!town || !PathingData)
        return 0;
    return RegionAt(town->y, town->x);
}

bool MayHelp(const AiRegion& candidate, uint16_t townRegion) {
    if (HasThreat(candidate))
        return false;
    // Idle regions may be called on only outside scripted missions.
    const bool stateFits = InStates(candidate.state, {kAiRegionGuarded, kAiRegionReinforced}) ||
                           (candidate.state == kAiRegionIdle && !Scripted(candidate.player));
    if (!stateFits)
        return false;
    return townRegion == 0 || RouteIsSafe(townRegion, candidate.region, candidate.player);
}

bool StrongEnough(const AiRegion& record, const AiRegion& target) {
    return record[kAiAirHere] >= target[kAiWantedAir] && record[kAiGroundHere] >= target[kAiWantedGround];
}

// --- captain -------------------------------------------------------------

// The list for a wanted strength: train lists 0..3, take lists 4..7.
uint32_t DefenceList(bool take, bool air, const AiRegion& asker, const AiRegion& wanted) {
    // One unwalkable end is enough to choose the second pair of lists. Taking air units for such a
    // region gives 4 + 2 + 1 = 7, and training ground units for walkable ones gives 0.
    const bool unwalkable = IsUnwalkable(asker.region) || IsUnwalkable(wanted.region);
    return (take ? 4u : 0u) + (unwalkable ? 2u : 0u) + (air ? 1u : 0u);
}

uint32_t TypeStrength(uint16_t type, bool air) {
    return type < kUnitTypeCount ? StrengthTable[air ? kStrengthAirRow : kStrengthGroundRow][type] : 0;
}

uint32_t TrainUnitsOfList(uint32_t list, AiRegion& asker, bool air, uint32_t missing) {
    AiPlayer& player = AiPlayers[asker.player];
    const auto& entries = player.lists[list];
    // An empty list is reported with its own value, distinct from the 0 of a list that was tried
    // but added no strength.
    if (entries[0] == 0)
        return kAiDefenceNothingToDo;
    const bool scripted = Scripted(asker.player);
    uint32_t obtained = 0;
    for (uint16_t entry : entries) {
        if (entry == 0)
            break;
        // Entries are stored one higher than the type so that 0 can end the list and type 0 can
        // still be listed: entry 1 means type 0.
        const uint16_t type = uint16_t(entry - 1);
        // Nothing is asked while the player is the strongest (flag 0x200).
        const uint8_t priority =
            uint8_t(std::min<uint32_t>(255, asker.priority + player.requestPriorityBonus));
        // The priority is capped before it is narrowed to a byte: 240 plus a bonus of 30 becomes
        // 255 and not 14. The strength below is counted on asking, whatever the producer makes of
        // the request.
        AiRequestProducer(0, asker.player, priority, type, &asker, false);
        obtained += TypeStrength(type, air);
        // Scripted missions stop as soon as the gap is covered. Other players go through the whole
        // list in each call, even past the missing amount.
        if (scripted && obtained >= missing)
            break;
    }
    return obtained;
}

// Asks until the record's strength of the kind reaches the wanted one; stops
// when a call obtains nothing, which a list of types without that weapon
// kind gives (asking again would give nothing again).
void AskForWantedStrength(AiRegion& record, AiRegion& wanted, bool air, bool requestAir) {
    const uint32_t have = record[air ? kAiAirStrength : kAiGroundStrength];
    const uint32_t want = wanted[air ? kAiWantedAir : kAiWantedGround];
    uint32_t obtained = 0;
    while (have + obtained < want) {
        // The loop condition keeps the missing amount above zero. With 200 in hand and 1000
        // wanted, the first call is asked for 800; if it yields 500, the next is asked for 300.
        const uint32_t got = RequestDefenceUnits(record, wanted, requestAir, want - have - obtained);
        if (got == 0)
            break;
        obtained += got;
    }
}

// A region in a defence state measures itself against its own wanted strengths. Any other is
// measured against its target region, which may have no record, so the caller checks for null.
AiRegion* WantedRecordOf(AiRegion& record) {
    if (InStates(record.state, {kAiRegionGuarded, kAiRegionReinforced, kAiRegionUnderAttack}))
        return &record;
    return AiRegionRecord(record.player, record.targetRegion);
}

void AskForTransports(uint8_t player, uint16_t type, uint32_t count, uint8_t priority, AiRegion& record) {
    for (uint32_t i = 0; i < count; ++i)
        AiRequestProducer(1, player, priority, type, &record, true);
}

void KeepTransports(uint8_t player) {
    AiPlayer& record = AiPlayers[player];
    if (record.flags & kAiPlayerNoTransports)
        return;
    const uint8_t race = player < kPlayerSlotCount ? PlayerSlots[player].race : 0;
    uint16_t transport = 0;
    if (race == 1) {
        // Without a unit of this type the player asks for no transports at all.
        if (AiUnitCount(115, true, player) == 0)
            return;
        transport = 11;
    } else if (race == 2) {
        transport = 69;
    } else {
        return;
    }
    AiRegion* guarded = nullptr;
    // The loop runs to the end, so the last guarded or reinforced region is the one that files the
    // requests. Without such a region nothing is asked.
    std::vector<AiRegion>& records = AiRegionArrays[player];
    for (size_t r = 1; r < records.size(); ++r)
        if (InStates(records[r].state, {kAiRegionGuarded, kAiRegionReinforced}))
            guarded = &records[r];
    if (!guarded)
        return;
    if (race == 2) {
        const uint32_t overlords = AiUnitCount(84, false, player);
        // Brings the number of type 84 up to two: with one owned, one more is requested.
        for (uint32_t i = overlords; i < 2; ++i) {
            AiAddRequestCost(84, player, kAiRequestKind8);
            PushAiRequest(84, player, kAiRequestKind8, 80, guarded);
        }
    }
    const uint32_t most = Scripted(player) ? 2 : 5;
    const uint32_t owned = AiUnitCount(transport, false, player);
    // The first transport is urgent, later ones less so: with none owned all are asked at priority
    // 80, with one owned of five the other four at 50.
    if (owned < most)
        AskForTransports(player, transport, most - owned, owned ? 50 : 80, *guarded);
}

} // namespace

// --- the reaction ------------------------------------------------------------

void AiUnitAttacked(CUnit* unit, CUnit* attacker, bool direct, bool quiet) {
    if (!unit || !IsComputer(unit->owner))
        return;
    // Buildings come before the test for an attacker, so damage from no known source still holds
    // back requests and marks the town.
    if (IsBuildingType(unit) && unit->aiRecord && BuildingAttacked(unit, attacker, direct))
        return;
    if (!attacker)
        return;
    attacker = ResolveAttacker(unit, attacker);
    if (!attacker)
        return;
    if (direct) {
        AiCloakUnit(unit);
        AiBurrowWhenAttacked(unit);
    }
    bool fighting = false;
    if (AiMilitary* node = MilitaryOf(unit); node && node->region) {
        // The region is promoted before its state is read. Both hunting states count as fighting,
        // so the flag does not depend on the promotion.
        if (node->region->state == kAiRegionHunting && IsCaptainUnit(unit))
            SetAiRegionState(kAiRegionHuntingBig, *node->region);
        fighting = IsFightingState(node->region->state);
    }
    bool bookkeeping = true;
    // Only a transport that was hit itself and can move gets this answer. In a scripted mission
    // one that carries on skips the alert and the region marks, but still answers for itself.
    if (direct && unit->aiRecord && IsTransport(unit) && Moves(unit)) {
        if (TransportAnswers(unit))
            return;
        bookkeeping = !Scripted(unit->owner);
    }
    if (bookkeeping) {
        // This is what bounds the recursion: alerted units arrive here with quiet set and do not
        // alert others in turn.
        if (!quiet)
            AiAlertNearbyUnits(unit, attacker, fighting);
        MarkRegions(unit, attacker, fighting, quiet);
    }
    UnitAnswers(unit, attacker, direct);
}

void AiAlertNearbyUnits(CUnit* unit, CUnit* attacker, bool fighting) {
    const bool scripted = Scripted(unit->owner);
    const bool building = IsBuildingType(unit);
    const uint32_t half = scripted ? (building ? kAlertBuildingScripted : kAlertUnitScripted)
                                   : (building ? kAlertBuildingHalfSide : kAlertUnitHalfSide);
    FinderList found(FindUnitsInRect(SquareAround(unit, int32_t(half))));
    if (!found.Opened())
        return;
    // Only units of the same owner are alerted, not those of allies. The attacker passed on is the
    // resolved one.
    for (CUnit* other : found)
        if (other != unit && other->owner == unit->owner && other->orderId != kOrderDie &&
            AnswersAlert(other, attacker, fighting))
            AiUnitAttacked(other, attacker, false, true);
}

void AiCallForHelp(CUnit* unit) {
    // The timer serves as a brake: while it is running, further calls do nothing.
    if (unit->mainTimer != 0)
        return;
    unit->mainTimer = kCallForHelpFrames;
    // Only a disabled unit or one holding fire draws its enemies in, and then only with the near
    // scan.
    if (unit->disableTimer || unit->disableTimer2 || (unit->statusFlags & kUnitHoldingFire))
        AiProvokeNearby(unit, true);
}

void AiExposeUnit(CUnit* unit) {
    if (unit->unitType == kTypeInterceptor) {
        CUnit* carrier = HangarParentOf(unit);
        // The interceptor itself is not provoked against, since its carrier stands in for it.
        // Without a carrier nothing happens and the flag stays free for another.
        if (!carrier || gInterceptorExposed)
            return;
        gInterceptorExposed = true;
        AiProvokeNearby(carrier, false);
        return;
    }
    if (unit->sporeCount > kExposeMarks)
        AiProvokeNearby(unit, false);
}

void AiBeginUnitFrame() {
    gInterceptorExposed = false;
}

void AiProvokeNearby(CUnit* unit, bool nearOnly) {
    // The scans centre on the sprite's position, so a unit without a sprite cannot be scanned
    // around.
    if (!unit->sprite)
        return;
    // A unit holding fire provokes only airborne enemies even up close. The wider scan covers the
    // near square again, where units that have since taken a provoker are skipped.
    ProvokeScan(unit, kNearScanHalfSide, (unit->statusFlags & kUnitHoldingFire) != 0);
    if (!nearOnly)
        ProvokeScan(unit, kFarScanHalfSide, true);
}

bool AiRetreat(CUnit* unit, CUnit* attacker) {
    if (!Moves(unit) || unit->orderId == kOrderUnburrow || unit->unitType == kTypeNoRetreat)
        return false;
    if (unit->unitType == kTypeBurrower && unit->slowTimer)
        return false;
    // These types look for a friendly region before a mere step aside. A carrier qualifies here
    // with up to four interceptors, while LeavesTheFight sends it off unasked at two.
    const bool seeksShelter = (UnitTypeFlags[unit->unitType] & kTypeHasEnergy) ||
                              unit->unitType == kTypeEnergyTransport ||
                              (unit->unitType == kTypeCarrier && HangarCount(unit) <= 4);
    if (seeksShelter && AiSendToNearestRegion(unit))
        return true;
    const RetreatPoint to = ChooseRetreatPoint(attacker, unit);
    // The unit's own position means there is no better place. False lets the caller try something
    // else.
    if (to.x == SpriteX(*unit) && to.y == SpriteY(*unit))
        return false;
    IssueOrderWithTarget(unit, kOrderMove, OrderPoint{to.x, to.y}, nullptr);
    return true;
}

// --- region steps --------------------------------------------------------------

void AiRegionEngageThreats(AiRegion& record) {
    // Cleared rather than left alone, so no pointer from an earlier step is taken for a present
    // threat.
    if (!PathingData || record.region == 0) {
        record.antiAirThreat = record.antiGroundThreat = nullptr;
        return;
    }
    // Both threats are renewed before the units are visited, because TurnOnThreat compares their
    // targets with these fields.
    record.antiAirThreat = AiRegionThreat(record.region, record.player, kStrengthAirRow);
    record.antiGroundThreat = AiRegionThreat(record.region, record.player, kStrengthGroundRow);
    if (HasThreat(record))
        ForEachCaptainUnit(record, TurnOnThreat);
}

bool AiRegionThreatened(const AiRegion& record) {
    return (record.antiAirThreat && !IsPassiveThreat(record.antiAirThreat)) ||
           (record.antiGroundThreat && !IsPassiveThreat(record.antiGroundThreat));
}

bool AiRegionUnderFire(AiRegion& record) {
    // Both kinds must suffice. Being exactly at the wanted strength is enough, and the region then
    // keeps its state.
    if (record[kAiAirHere] >= record[kAiWantedAir] && record[kAiGroundHere] >= record[kAiWantedGround])
        return false;
    // An attacking region gives up and goes idle, while a defending one asks its neighbours for
    // help. In a scripted mission a base in or near the region makes it idle instead.
    uint8_t state = IsFightingState(record.state) ? kAiRegionIdle : kAiRegionAsksHelp;
    if (Scripted(record.player)) {
        if (PlayerHasBaseUnitIn(record.player, record.region) ||
            HasBaseUnitNear(record.region, record.player))
            state = kAiRegionIdle;
    } else if (record.firstNode) {
        // Only the first unit in the list decides here; with one of these two types at its head
        // the region holds its ground.
        const CUnit* first = static_cast<const AiMilitary*>(record.firstNode)->unit;
        if (first && (first->unitType == 32 || first->unitType == kTypeMinerLike))
            return false;
    }
    SetAiRegionState(state, record);
    // Units that have strayed are handed to the region they now stand in, so the record keeps only
    // those that are really here.
    ForEachCaptainUnit(record, RefileWhereItStands);
    return true;
}

void StepHelpRequestRegion(AiRegion& record) {
    // The recount and the threats come first because the decay and the search for a helper depend
    // on them: wanted strengths do not sink while an enemy is present.
    RecountAiRegionStrength(record);
    AiRegionEngageThreats(record);
    if (!HasThreat(record) && !(record.flags & kAiRegionPermanent))
        DecayWanted(record);
    const uint16_t* list = nullptr;
    const uint32_t count = HelpNeighbours(record.region, list);
    if (count == 0 || HelpAlreadyComing(record, list, count))
        return;
    const uint16_t townRegion = TownRegion(record.player);
    AiRegion* largest = nullptr;
    AiRegion* runnerUp = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        AiRegion* candidate = AiRegionRecord(record.player, list[i]);
        if (!candidate || candidate->region == 0 || !MayHelp(*candidate, townRegion))
            continue;
        const uint16_t tiles = RegionTiles(candidate->region);
        if (!largest || tiles > RegionTiles(largest->region))
            largest = candidate;
        else if (!runnerUp || tiles > RegionTiles(runnerUp->region))
            runnerUp = candidate;
    }
    // The runner-up in size is preferred, which leaves the largest region its own defence; the
    // largest goes only when there is no other. Candidates of 50 and then 30 tiles send the 30.
    AiRegion* chosen = runnerUp ? runnerUp : largest;
    if (!chosen)
        return;
    // The target is set before the state, since a region in the sending state is read together
    // with its target by StepHelpingRegion and HelpAlreadyComing.
    chosen->targetRegion = record.region;
    SetAiRegionState(kAiRegionSendsHelp, *chosen);
}

void StepUnderAttackRegion(AiRegion& record) {
    RecountAiRegionStrength(record);
    AiRegionEngageThreats(record);
    // The countdown gives arriving help time before the state is judged again. Strengths and
    // threats are still kept current meanwhile.
    if (record.countdown != 0)
        return;
    const bool scripted = Scripted(record.player);
    if (!scripted) {
        uint16_t& wanted = record[IsUnwalkable(record.region) ? kAiWantedGround : kAiWantedAir];
        // A floor and not an assignment: 300 becomes 1000, while 1400 stays.
        wanted = std::max(wanted, kUnderAttackWanted);
    }
    if (HasThreat(record)) {
        // A region holding a base stays under attack however weak it is; one without may be given
        // up or ask for help.
        if (!PlayerHasBaseUnitIn(record.player, record.region))
            AiRegionUnderFire(record);
        return;
    }
    // With the threat gone the region stays reinforced, except in a scripted mission when no base
    // is left in it to protect.
    const bool giveUp = scripted && !PlayerHasBaseUnitIn(record.player, record.region);
    SetAiRegionState(giveUp ? kAiRegionIdle : kAiRegionReinforced, record);
}

void StepHelpingRegion(AiRegion& record) {
    AiRegion* target = AiRegionRecord(record.player, record.targetRegion);
    RecountAiRegionStrength(record);
    AiRegionEngageThreats(record);
    // A helper that was itself attacked and is too weak drops its errand before anything is sent
    // away.
    if ((record.flags & kAiRegionAttacked) && AiRegionUnderFire(record))
        return;
    if (!target || target->region == 0) {
        SetAiRegionState(kAiRegionReinforced, record);
        return;
    }
    if (!HasThreat(record) && !HasThreat(*target) && record.priority != kHelpingPriority)
        record.priority = kHelpingPriority;
    // An enemy that is not merely passive turns the helper into a defender of its own region, and
    // the target gets no units from it in this step.
    if (AiRegionThreatened(record)) {
        SetAiRegionState(kAiRegionUnderAttack, record);
        return;
    }
    // The region gathers strength for at most ten waiting steps. After that it sends what it has,
    // even if that is less than the target wants.
    if (record.waitSteps < kHelpWaitSteps && !StrongEnough(record, *target)) {
        ++record.waitSteps;
        return;
    }
    // The target is put under attack before the units move over, and the helper then falls back to
    // reinforced. The countdown is written last, for StepUnderAttackRegion to wait on.
    SetAiRegionState(kAiRegionUnderAttack, *target);
    MoveRegionUnits(*target, record, true, true, true);
    SetAiRegionState(kAiRegionReinforced, record);
    target->countdown = kHelpArrivalCountdown;
}

// --- the captain -----------------------------------------------------------------

void AiCaptainStep(uint8_t player) {
    if (player >= AiRegionArrays.size())
        return;
    AiPlayer& banker = AiPlayers[player];
    std::vector<AiRegion>& records = AiRegionArrays[player];
    for (size_t r = 1; r < records.size(); ++r) {
        AiRegion& record = records[r];
        // This relies on the numeric order of the states: everything up to asking for help
        // requests nothing here.
        if (record.state <= kAiRegionAsksHelp)
            continue;
        if (record.state == kAiRegionStaging) {
            RequestAttackUnits(record);
        } else if (AiRegion* wanted = WantedRecordOf(record)) {
            AskForWantedStrength(record, *wanted, true, true);
            // When enemy air strength was counted in the wanted region, the ground shortage is
            // filled from the air list too, so the list asked and the strength compared can
            // differ.
            AskForWantedStrength(record, *wanted, false, (*wanted)[kAiEnemyAir] != 0);
        }
        // The bonus drops by one for each region whose requests reached the producer, and clearing
        // the flag lets the next region be judged on its own. Later regions therefore ask with
        // slightly less weight.
        if (banker.flags & kAiPlayerProducerAsked) {
            if (banker.requestPriorityBonus != 0)
                --banker.requestPriorityBonus;
            banker.flags &= uint16_t(~kAiPlayerProducerAsked);
        }
    }
    // Transports come after all regions, so defence requests are made first.
    KeepTransports(player);
}

uint32_t TakeUnitsOfList(uint32_t list, AiRegion& record, bool air) {
    if (record.player >= AiPlayers.size() || list >= kAiScriptLists)
        return 0;
    uint32_t obtained = 0;
    for (uint16_t entry : AiPlayers[record.player].lists[list]) {
        if (entry == 0)
            break;
        const uint16_t type = uint16_t(entry - 1);
        // Each entry is tried once, so a type listed twice may yield two units. Unlike training,
        // only units really taken add strength.
        if (TakeUnitForRegion(record, type, record.priority))
            obtained += TypeStrength(type, air);
    }
    return obtained;
}

uint32_t RequestDefenceUnits(AiRegion& asker, AiRegion& wanted, bool air, uint32_t missing) {
    if (asker.player >= AiPlayers.size())
        return kAiDefenceNothingToDo;
    if (wanted.state == kAiRegionGuarded) {
        // A guarded region under 16 tiles asks for nothing, and a larger one only trains. Units
        // are taken from elsewhere just for regions in other states, and training follows only
        // when that yields no strength.
        if (RegionTiles(wanted.region) < kSmallGuardedRegionTiles)
            return kAiDefenceNothingToDo;
    } else if (const uint32_t taken = TakeUnitsOfList(DefenceList(true, air, asker, wanted), asker, air)) {
        return taken;
    }
    return TrainUnitsOfList(DefenceList(false, air, asker, wanted), asker, air, missing);
}

void InstallAiDefence() {
    // The hooks in use are copied, changed and put back, so entries set by other modules survive.
    // The same is done for the two sets below.
    CombatHooks combat = CombatHooksInUse();
    combat.aiUnitAttacked = [](CUnit* unit, CUnit* attacker, uint32_t direct, uint32_t quiet) {
        AiUnitAttacked(unit, attacker, direct != 0, quiet != 0);
    };
    SetCombatHooks(combat);
    OrderDispatchHooks orders = OrderDispatchHooksInUse();
    orders.aiCallForHelp = AiCallForHelp;
    orders.aiOrderTimerHook = AiExposeUnit;
    SetOrderDispatchHooks(orders);
    UnitUpdateHooks update = UnitUpdateHooksInUse();
    update.aiBeginUnitFrame = AiBeginUnitFrame;
    SetUnitUpdateHooks(update);
    gInterceptorExposed = false;
}
