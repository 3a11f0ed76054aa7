/*
 * Carries out small decisions for single units of computer players. The area orders first gather
 * units with the finder and then order them, while most other searches walk the owner's unit list.
 * Many orders end in AiReplaceOrders, which clears what may be cleared and starts the new order at
 * once. State is shared through AiPlayers and the region records: a hit from a hidden attacker
 * sets the attack-prepared flag, AiAttachEscort needs that flag before it links a unit to a
 * record, and the linked escort is then the first to be called on later hits. Guard and mine spots
 * draw from the game random generator.
 */
#include "ai/AiTactics.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "host/HostAssert.h"
#include "objects/CFlingy.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/HangarUnits.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/StatusEffects.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "orders/UnitQueries.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr uint8_t kOrderReplacedMark = 0x1;
constexpr uint16_t kBunkerType = 125;
constexpr uint16_t kBurrowingType = 103;

// The player's units in the area, collected before any order changes them.
std::vector<CUnit*> PlayerUnitsInArea(const AiArea& area, uint8_t player) {
    std::vector<CUnit*> units;
    const TRECT16 box{int16_t(area.left), int16_t(area.top), int16_t(area.right), int16_t(area.bottom)};
    FinderList found(FindUnitsInRect(box));
    // A finder that did not open gives an empty list, so the area orders simply do nothing.
    if (!found.Opened())
        return units;
    // The finder returns units of every owner, so ownership is tested here. Units without a sprite
    // or already dying are left out because the callers read sprite positions and issue orders.
    for (CUnit* unit : found)
        if (unit->owner == player && unit->sprite && unit->orderId != kOrderDie)
            units.push_back(unit);
    return units;
}

CUnit* NextOwnUnit(const CUnit* unit) {
    return unit->playerNext;
}

// The player's unit nearest to the unit that the test accepts (never the unit itself).
template <typename Accept>
CUnit* NearestOwnUnit(CUnit* unit, Accept accept) {
    // The sprite test stands before the caller's test, so the test is asked about units on the map
    // only. The search has no distance limit, and the result may lie anywhere.
    return NearestUnit(PlayerUnitList(unit->owner), &NextOwnUnit, SpriteX(*unit), SpriteY(*unit),
                       [&](const CUnit* other) { return other != unit && other->sprite && accept(other); });
}

} // namespace

void AiReplaceOrders(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target) {
    // The head is read again after each removal because the removed node is gone. The loop ends at
    // the first order that may not be interrupted and differs from the new one: with a removable
    // A, a fixed B and a removable C queued, A goes while B and C stay.
    for (TORDERNODE* head = unit->orderQueueHead; head; head = unit->orderQueueHead) {
        if (!OrderTypeInterruptible[head->orderId] && head->orderId != order)
            break;
        RemoveOrder(head, unit);
    }
    unit->orderFlags |= kOrderReplacedMark;
    // The order is put in front of whatever survived the loop, so that BeginNextOrder takes this
    // one and not an older order.
    QueueOrderFrontWithTarget(order, unit, {x, y}, target);
    BeginNextOrder(unit);
}

void AiCloakUnit(CUnit* unit) {
    if (unit->statusFlags & kUnitCloaked)
        return;
    const uint8_t tech = CloakTechOfUnit(unit);
    // Permission is a result of exactly 1, here as in the other tech tests of this module, so this
    // must not become a plain test for non-zero.
    if (tech != kTechNone && CanUseTech(unit, tech, unit->owner) == 1)
        StartCloaking(unit);
}

void AiBurrowWhenAttacked(CUnit* unit) {
    // The order is tested besides the status flag, so that further hits during the burrowing do
    // not issue the order again.
    if (unit->unitType == kBurrowingType && !(unit->statusFlags & kUnitBurrowed) &&
        unit->orderId != kOrderBurrow)
        IssueImmediateOrder(unit, kOrderBurrow);
}

namespace {

constexpr uint16_t kDetectorTypeA = 9, kDetectorTypeB = 84, kCarryingDetectorType = 42;
constexpr uint16_t kSlowingCasterType = 45, kUnslowableType = 103, kCounterCasterType = 107;
constexpr uint8_t kSlowTech = 17;

// The region record a unit answers for: its military node's, or a guard's home region's.
AiRegion* AnsweringRecord(const CUnit* unit) {
    // The record is read without a null test: the caller must have checked aiRecord. Its kind
    // decides which type the pointer may be cast to.
    const AiUnitRecord* record = unit->aiRecord;
    if (record->kind == kAiRecordMilitary)
        return static_cast<const AiMilitary*>(record)->region;
    if (record->kind == kAiRecordGuard && PathingData) {
        const AiGuard* guard = static_cast<const AiGuard*>(record);
        // A guard answers for the region of its home, not for the one it stands in now. RegionAt
        // takes y before x.
        return AiRegionRecord(unit->owner, RegionAt(guard->homeY, guard->homeX));
    }
    // Records of other kinds have no region to answer for, and the caller goes on without an
    // escort.
    return nullptr;
}

bool IsFreeDetector(const CUnit* unit) {
    const uint16_t type = unit->unitType;
    // A unit of type 42 counts as a detector only while it carries nobody, so passengers are not
    // taken along to the fight.
    if (type != kDetectorTypeA && type != kDetectorTypeB &&
        (type != kCarryingDetectorType || HasLoadedUnits(unit)))
        return false;
    // Only a unit under one of the listed orders is free. Any other order, even on a unit that is
    // not busy, keeps it out of the choice.
    const uint8_t order = unit->orderId;
    return !IsUnitBusy(unit) &&
           (order == kOrderCastTech2 || order == kOrderComputerIdle || order == kOrderAiRegionMove ||
            order == kOrderComputerGuard || order == kOrderComputerAttackMove);
}

bool CanSlow(const CUnit* caster, const CUnit* attacker) {
    // The target comes first in CanAttackTarget, so this asks whether the caster may attack the
    // attacker. Energy and tech are tested last, once types and target fit.
    return caster->unitType == kSlowingCasterType && CanAttackTarget(attacker, caster, true) &&
           attacker->unitType != kUnslowableType &&
           !LacksEnergy(caster, uint32_t(OrderEnergyCost(kOrderCastTech17))) &&
           CanUseTech(caster, kSlowTech, caster->owner) == 1;
}

// Whether the counter caster answers for the unit: a manned bunker, or a
// fighting unit that is not a worker.
bool WorthCountering(const CUnit* unit) {
    // A bunker is judged by its load alone and never reaches the weapon test below.
    if (unit->unitType == kBunkerType)
        return HasLoadedUnits(unit);
    return UnitHasWeapon(unit) && !(UnitTypeFlags[unit->unitType] & kTypeWorker);
}

bool CanCounter(const CUnit* caster) {
    // A caster already carrying out the order is passed over, so a second hit does not send it
    // again. Unlike CanSlow, this makes no tech test.
    return caster->unitType == kCounterCasterType && (caster->statusFlags & kUnitCompleted) &&
           caster->orderId != kOrderPlaceType33 &&
           !LacksEnergy(caster, uint32_t(OrderEnergyCost(kOrderPlaceType33)));
}

// Keeps the nearest of the units offered to it. The null unit, not the zero distance, marks the
// empty state, so the first offer is taken at any distance.
struct Nearest {
    CUnit* unit = nullptr;
    int32_t distance = 0;
    void Offer(CUnit* candidate, const CUnit* to) {
        const int32_t d =
            ApproxDistance(SpriteX(*candidate), SpriteX(*to), SpriteY(*candidate), SpriteY(*to));
        // The strict comparison keeps the earlier unit on equal distances: of offers at 200, 120
        // and 120 the second stays.
        if (!unit || d < distance) {
            unit = candidate;
            distance = d;
        }
    }
};

} // namespace

// Picks one answer in a fixed order: the escort alone, else the first counter caster alone, else a
// detector and a slowing caster together. Units without an AI record and owners outside the
// computer players are ignored.
void AiRespondToHiddenAttacker(CUnit* unit, CUnit* attacker) {
    KAVEL_ASSERT(unit && attacker);
    if (!unit->aiRecord || unit->owner >= kAiPlayerCount)
        return;
    // Set before any helper is looked for, so that AiAttachEscort can supply escorts from now on
    // even if nobody can answer this hit.
    AiPlayers[unit->owner].flags |= kAiPlayerAttackPrepared;
    const AiRegion* record = AnsweringRecord(unit);
    if (record && record->escort) {
        // The target comes first and the unit that receives the order second: the escort moves to
        // the unit that was hit.
        IssueOrderTargetingUnit(unit, record->escort, kOrderAiRegionMove);
        return;
    }
    Nearest detector, caster;
    const bool countered = WorthCountering(unit);
    // One pass both collects and decides. Detector and slowing caster are only remembered, because
    // a counter caster found later in the list ends the search and neither of them must have been
    // sent by then.
    for (CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        if (!other->sprite || other->orderId == 0)
            continue;
        if (IsFreeDetector(other))
            detector.Offer(other, unit);
        else if (CanSlow(other, attacker))
            caster.Offer(other, unit);
        else if (countered && CanCounter(other)) {
            // The first counter caster in list order is taken, not the nearest one.
            IssueOrderTargetingUnit(attacker, other, kOrderPlaceType33);
            return;
        }
    }
    // The detector goes to the unit that was hit, while the slowing caster below aims at the
    // attacker's position. Both orders carry a point and no target unit.
    if (detector.unit)
        AiReplaceOrders(detector.unit, kOrderComputerAttackMove, SpriteX(*unit), SpriteY(*unit), nullptr);
    if (caster.unit)
        AiReplaceOrders(caster.unit, kOrderCastTech17, SpriteX(*attacker), SpriteY(*attacker), nullptr);
}

namespace {

constexpr int32_t kEscortNear = 353;

// The states in which a record may have an escort. AiAttachEscort uses them to choose a record,
// and AiEscortStep lets the unit go as soon as its record leaves them.
bool EscortedState(uint8_t state) {
    return state == kAiRegionHunting || state == kAiRegionHuntingBig || state == kAiRegionSendsHelp ||
           state == kAiRegionStaging || state == kAiRegionAttacking;
}

AiRegion* EscortedRecord(const CUnit* unit) {
    if (unit->owner >= AiRegionArrays.size())
        return nullptr;
    // The link is kept in the record alone, so finding a unit's record means walking all records
    // of its owner.
    for (AiRegion& record : AiRegionArrays[unit->owner])
        if (record.escort == unit)
            return &record;
    return nullptr;
}

void MoveTowardRegion(CUnit* unit, uint16_t region) {
    int32_t x = 0, y = 0;
    RegionCenter(region, x, y);
    SetFlingyMoveTarget(*unit, int16_t(x), int16_t(y));
}

} // namespace

bool AiAttachEscort(CUnit* unit) {
    if (unit->owner >= kAiPlayerCount || !(AiPlayers[unit->owner].flags & kAiPlayerAttackPrepared) ||
        !PathingData)
        return false;
    for (AiRegion& record : AiRegionArrays[unit->owner]) {
        // A record qualifies with a non-zero region, at least one unit, no escort yet and a state
        // that takes escorts. The first such record wins, whatever its distance.
        if (record.region == 0 || !record.firstNode || record.escort || !EscortedState(record.state))
            continue;
        record.escort = unit;
        MoveTowardRegion(unit, record.region);
        return true;
    }
    return false;
}

bool AiIsEscort(const CUnit* unit) {
    return EscortedRecord(unit) != nullptr;
}

bool AiEscortStep(CUnit* unit) {
    AiRegion* record = EscortedRecord(unit);
    if (!record || !PathingData)
        return false;
    // The link is cleared first, which frees the record for another escort. Aiming the unit at its
    // own position then ends its flight, and false tells the caller that it escorts no more.
    if (!EscortedState(record->state)) {
        record->escort = nullptr;
        SetFlingyMoveTarget(*unit, SpriteX(*unit), SpriteY(*unit));
        return false;
    }
    int32_t x = 0, y = 0;
    RegionCenter(record->region, x, y);
    // The exact position has 8 fraction bits, so 25700 >> 8 gives pixel 100. At a distance of 353
    // the unit still flies on, at 352 it is aimed at the pixel it is on.
    if (ApproxDistance(unit->exactX >> 8, x, unit->exactY >> 8, y) >= kEscortNear)
        SetFlingyMoveTarget(*unit, int16_t(x), int16_t(y));
    else
        SetFlingyMoveTarget(*unit, int16_t(unit->exactX >> 8), int16_t(unit->exactY >> 8));
    return true;
}

// The player comes before the area here, the reverse of the other area orders.
void AiAreaOrder187(uint8_t player, const AiArea& area) {
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        unit->orderFlags |= kOrderReplacedMark;
        QueueBareOrder(kOrderCritterRoam, unit, true);
        BeginNextOrder(unit);
    }
}

void AiAreaUnload(const AiArea& area, uint8_t player) {
    // Each transport gets its own position as the unloading point, so it does not travel first.
    for (CUnit* unit : PlayerUnitsInArea(area, player))
        if (IsTransport(unit))
            AiReplaceOrders(unit, kOrderMoveAndUnload, SpriteX(*unit), SpriteY(*unit), nullptr);
}

void AiAreaBoardTransports(const AiArea& area, uint8_t player) {
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        // Only the passengers must stand in the area; the transport may be anywhere. Since the
        // load test is part of the search, a nearer transport that cannot take the unit is skipped
        // for a farther one.
        CUnit* transport = NearestOwnUnit(
            unit, [unit](const CUnit* other) { return IsTransport(other) && CanLoadUnit(other, unit); });
        if (transport)
            AiReplaceOrders(unit, kOrderEnterTransport, SpriteX(*transport), SpriteY(*transport), transport);
    }
}

void AiAreaGoToPlayerArea(const AiArea& area, uint8_t player) {
    if (player >= kAiPlayerCount)
        return;
    const AiPlayer& record = AiPlayers[player];
    // The goal is the middle of the area stored in the player's record, not of the area passed in.
    // A left edge of 100 and a right edge of 301 give 100 + 201 / 2 = 200.
    const int32_t x = record.areaLeft + (record.areaRight - record.areaLeft) / 2;
    const int32_t y = record.areaTop + (record.areaBottom - record.areaTop) / 2;
    for (CUnit* unit : PlayerUnitsInArea(area, player))
        if (unit->statusFlags & kUnitFullMovement)
            AiReplaceOrders(unit, kOrderPatrol, int16_t(x), int16_t(y), nullptr);
}

void AiAreaEnterBunkers(const AiArea& area, uint8_t player) {
    if (CountPlayerUnits(kBunkerType, true, player) == 0)
        return;
    for (CUnit* unit : PlayerUnitsInArea(area, player)) {
        CUnit* bunker =
            NearestOwnUnit(unit, [](const CUnit* other) { return other->unitType == kBunkerType; });
        // The load test follows the search, so a unit whose nearest bunker refuses it gets no
        // order even if another has room. AiAreaBoardTransports does it the other way round.
        if (bunker && CanLoadUnit(bunker, unit))
            IssueOrderTargetingUnit(bunker, unit, kOrderEnterTransport);
    }
}

namespace {

constexpr uint16_t kHangarChildType = 73;
constexpr uint16_t kBoostTypeA = 0, kBoostTypeB = 32;
constexpr uint8_t kBoostTech = 0;
constexpr int32_t kBoostWorthyTarget = 99;

// A hangar child is judged as its carrier when the carrier reaches the unit
// or the unit moves freely.
CUnit* AsCarrier(CUnit* candidate, const CUnit* unit) {
    if (!candidate || candidate->unitType != kHangarChildType)
        return candidate;
    // The parent may be missing, in which case the child itself stays the candidate.
    // TargetInWeaponRange takes the target first, so the range meant is the carrier's.
    CUnit* carrier = HangarParentOf(candidate);
    if (carrier && (TargetInWeaponRange(unit, carrier) || (unit->statusFlags & kUnitFullMovement)))
        return carrier;
    return candidate;
}

// A computer player's ground unit passes over a marked target out of its reach.
bool UsableTarget(const CUnit* candidate, const CUnit* unit) {
    // The null test must stay first, since either candidate of PickBetterTarget may be null. The
    // candidate is the target here and the unit the attacker.
    return candidate && CanAttackTarget(candidate, unit, true) && !AiTargetMarked(unit, candidate);
}

// A manned bunker counts as armed.
bool ArmedTarget(const CUnit* candidate) {
    return UnitHasWeapon(candidate) || (candidate->unitType == kBunkerType && HasLoadedUnits(candidate));
}

// Expects two candidates that already passed UsableTarget. The tests run from the most to the
// least important, and the first that separates the two decides.
CUnit* BetterOfUsable(CUnit* a, CUnit* unit, CUnit* b) {
    const bool armedA = ArmedTarget(a), armedB = ArmedTarget(b);
    if (armedA && !armedB)
        return a;
    if ((!armedA && armedB) || (!CanAttackEnemy(a, unit) && CanAttackEnemy(b, unit)))
        return b;
    // When both are in range the first candidate wins without a look at the distances. Distance
    // counts only when neither is in range, and equal distances again keep the first.
    if (TargetInWeaponRange(a, unit))
        return a;
    if (TargetInWeaponRange(b, unit))
        return b;
    return UnitBoxDistance(unit, b) < UnitBoxDistance(unit, a) ? b : a;
}

bool BoostType(uint16_t type) {
    return type == kBoostTypeA || type == kBoostTypeB;
}

// At least half of the type's whole hit points (of the current ones when the
// type's maximum is below one).
bool HealthyEnoughToBoost(const CUnit* unit) {
    const int32_t whole = WholeHitPoints(unit);
    const int32_t maximum = int32_t(UnitTypeHitPoints[unit->unitType] >> 8);
    // With a maximum of 40 the unit needs 20 whole points, and 19 is too few. With a maximum below
    // one the unit is compared with half of its own points, which always passes.
    return whole >= (maximum < 1 ? whole : maximum) / 2;
}

bool WorthBoostingAgainst(const CUnit* target) {
    // Whole hit points and whole shields are added, and the sum must exceed 99: 60 and 40 pass, 60
    // and 39 do not.
    return WholeHitPoints(target) + (target->shields >> 8) > kBoostWorthyTarget;
}

} // namespace

CUnit* PickBetterTarget(CUnit* a, CUnit* unit, CUnit* b) {
    KAVEL_ASSERT(unit);
    // Carriers replace their children before the usability tests, so the unit returned may be
    // neither of the two passed in.
    a = AsCarrier(a, unit);
    b = AsCarrier(b, unit);
    const bool usableA = UsableTarget(a, unit), usableB = UsableTarget(b, unit);
    if (!usableA || !usableB)
        return usableA ? a : (usableB ? b : nullptr);
    return BetterOfUsable(a, unit, b);
}

void AiUseHitPointAbility(CUnit* unit) {
    KAVEL_ASSERT(unit);
    CUnit* target = unit->orderTarget.unit;
    // The target is tested for null before anything reads it. A speed modifier above zero means a
    // boost is still running, and another is not spent on top of it.
    if (!BoostType(unit->unitType) || !target || SpeedModifier(unit) > 0 || !HealthyEnoughToBoost(unit))
        return;
    // The two calls ask opposite questions: the first whether the target can strike this unit, the
    // second whether the target is within this unit's reach.
    if (!CanAttackTarget(unit, target, true) || !TargetInWeaponRange(target, unit))
        return;
    if (CanUseTech(unit, kBoostTech, unit->owner) == 1 && WorthBoostingAgainst(target))
        StartSpeedBoost(unit);
}

namespace {

constexpr uint16_t kBunkerShyType = 32;

bool IsBunkerShyType(const CUnit* loaded, void*) {
    return loaded->unitType == kBunkerShyType;
}

// Whether another unit of type 32 of the owner is on its way into the bunker.
bool BunkerShyTypeHeadingFor(const CUnit* bunker, const CUnit* unit) {
    // A unit counts as on its way when its current order is to enter and that order's target is
    // this very bunker. Orders still waiting in its queue are not looked at.
    for (const CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext)
        if (other != unit && other->unitType == kBunkerShyType && other->orderId == kOrderEnterTransport &&
            other->orderTarget.unit == bunker)
            return true;
    return false;
}

// A unit of type 32 never shares a bunker with another: one inside or one
// already sent there keeps it out.
bool BunkerTakes(const CUnit* bunker, const CUnit* unit) {
    if (bunker->unitType != kBunkerType || bunker->owner != unit->owner || !CanLoadUnit(bunker, unit))
        return false;
    // Any type but 32 is accepted without the two searches. They are needed together, because a
    // unit still walking to the bunker is not yet among its loaded units.
    return unit->unitType != kBunkerShyType ||
           (!AnyLoadedUnit(bunker, IsBunkerShyType, nullptr) && !BunkerShyTypeHeadingFor(bunker, unit));
}

CUnit* BunkerInRegionFor(uint16_t region, const CUnit* unit) {
    FinderList found(FindUnitsInRegion(region));
    if (!found.Opened())
        return nullptr;
    // Takes the first match in finder order, which need not be the nearest bunker.
    for (CUnit* candidate : found)
        if (BunkerTakes(candidate, unit))
            return candidate;
    return nullptr;
}

} // namespace

bool AiEnterBunker(uint16_t region, CUnit* unit) {
    KAVEL_ASSERT(unit);
    CUnit* bunker = BunkerInRegionFor(region, unit);
    if (!bunker)
        return false;
    AiReplaceOrders(unit, kOrderEnterTransport, SpriteX(*bunker), SpriteY(*bunker), bunker);
    return true;
}

namespace {

// Ids of this module's draws of the game random generator.
constexpr uint8_t kRandomAiGuardSpot = 65;
constexpr uint8_t kRandomAiMineSpot = 66;
constexpr uint32_t kGuardSpotClassSize = 16;
constexpr uint16_t kMineType = 13;
constexpr int32_t kMineSpacing = 96;
constexpr int32_t kMineScatter = 511, kMineScatterHalf = 256;

bool GuardedState(uint8_t state) {
    return state == kAiRegionGuarded || state == kAiRegionReinforced;
}

uint16_t RegionUnderUnit(const CUnit* unit) {
    return RegionAt(SpriteY(*unit), SpriteX(*unit));
}

// The classes of guarded near neighbours in the order they are tried:
// defended and not chosen, defended and chosen, plain and not chosen,
// plain and chosen.
struct GuardSpotClasses {
    // Four lists of at most 16 regions each, with their fill counts. A lower index is a better
    // class.
    std::array<std::array<uint16_t, kGuardSpotClassSize>, 4> regions{};
    std::array<uint32_t, 4> counts{};
    void Add(const AiRegion& record) {
        // The class is 0 or 2 for defended or not, plus 1 if chosen: an undefended region already
        // chosen gets 2 + 1 = 3.
        const uint32_t c =
            ((record.flags & kAiRegionDefended) ? 0 : 2) + ((record.flags & kAiRegionChosen) ? 1 : 0);
        // Neighbours beyond the sixteenth of a class are left out, which keeps the index inside
        // the array.
        if (counts[c] < kGuardSpotClassSize)
            regions[c][counts[c]++] = record.region;
    }
};

uint16_t DrawGuardedNeighbour(uint8_t player, uint16_t own) {
    GuardSpotClasses classes;
    const uint16_t* list = nullptr;
    const uint32_t near = NearNeighbours(own, list);
    for (uint32_t i = 0; i < near; ++i)
        if (const AiRegion* record = AiRegionRecord(player, list[i]); record && GuardedState(record->state))
            classes.Add(*record);
    // The first class with an entry is used alone, so a chosen defended region still goes before a
    // plain unchosen one. Testing the count first also keeps the remainder from dividing by zero.
    for (uint32_t c = 0; c < classes.counts.size(); ++c)
        if (classes.counts[c])
            return classes.regions[c][GameRandom(kRandomAiGuardSpot) % classes.counts[c]];
    // The unit's own region serves as the sign that no neighbour fits; the caller then checks that
    // region's state.
    return own;
}

// The player's guarded record whose centre is nearest to the unit (the
// first in region order on equal distances); null when none is guarded.
AiRegion* NearestGuardedRecord(const CUnit* unit) {
    return NearestAiRegionRecord(unit, [](const AiRegion& record) { return GuardedState(record.state); });
}

} // namespace

void AiChooseGuardSpot(const CUnit* unit, int16_t& x, int16_t& y) {
    KAVEL_ASSERT(unit);
    // The unit's own position is the answer when regions cannot be used, so both outputs are set
    // on every path.
    x = SpriteX(*unit);
    y = SpriteY(*unit);
    if (!PathingData || unit->owner >= kAiPlayerCount)
        return;
    uint16_t taken = DrawGuardedNeighbour(unit->owner, RegionUnderUnit(unit));
    AiRegion* record = AiRegionRecord(unit->owner, taken);
    // If no neighbour was drawn but the unit's own region is guarded, that region is kept and the
    // wider search is not made.
    if (!record || !GuardedState(record->state)) {
        if (AiRegion* nearest = NearestGuardedRecord(unit)) {
            record = nearest;
            taken = nearest->region;
        }
    }
    TPOINT16 centre;
    RegionCenterPoint(taken, centre);
    x = centre.x;
    y = centre.y;
    // The mark moves the region into a later class for the next draw, which spreads units over the
    // guarded regions. Without a guarded region the mark lands on the record of the unit's own
    // region, if it has one.
    if (record)
        record->flags |= kAiRegionChosen;
}

namespace {

std::vector<uint16_t> MineFieldRegions(uint8_t player) {
    std::vector<uint16_t> regions;
    for (const AiRegion& record : AiRegionArrays[player])
        if (GuardedState(record.state) && (record.flags & (kAiRegionDefended | kAiRegionPermanent)))
            regions.push_back(record.region);
    return regions;
}

int32_t ScatteredAround(int32_t centre, uint32_t limit) {
    // The mask gives 0 to 511, so the offset runs from -256 to 255. A centre of 100 with a masked
    // draw of 20 gives -136, which is clamped to 0. The limit must be at least 1, or the clamp's
    // bounds would cross; the caller tests the map size for this.
    const int32_t v = centre + int32_t(GameRandom(kRandomAiMineSpot) & kMineScatter) - kMineScatterHalf;
    return std::clamp<int32_t>(v, 0, int32_t(limit) - 1);
}

bool OwnMineNear(const CUnit* unit, int32_t x, int32_t y) {
    for (const CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext)
        if (other->unitType == kMineType && other->sprite &&
            ApproxDistance(SpriteX(*other), x, SpriteY(*other), y) <= kMineSpacing)
            return true;
    return false;
}

bool MineSpotAllowed(const CUnit* unit, int32_t x, int32_t y) {
    const uint16_t spot = RegionAt(y, x), own = RegionUnderUnit(unit);
    const TREGION& region = PathingData->regions[spot];
    // The spot's region must share the group of the region under the unit. The walk over the
    // owner's mines comes last, as it is the costliest test.
    return region.group == PathingData->regions[own].group && region.kind != kRegionUnwalkable &&
           !OwnMineNear(unit, x, y);
}

} // namespace

bool AiChooseMineSpot(const CUnit* unit, int32_t& x, int32_t& y) {
    KAVEL_ASSERT(unit);
    if (!PathingData || unit->owner >= kAiPlayerCount || MapPixelWidth == 0 || MapPixelHeight == 0)
        return false;
    const std::vector<uint16_t> regions = MineFieldRegions(unit->owner);
    if (regions.empty())
        return false;
    int32_t cx = 0, cy = 0;
    // Three draws are made in a fixed order: region, x, y. Swapping them would give other spots
    // from the same generator state.
    RegionCenter(regions[GameRandom(kRandomAiMineSpot) % regions.size()], cx, cy);
    const int32_t px = ScatteredAround(cx, MapPixelWidth);
    const int32_t py = ScatteredAround(cy, MapPixelHeight);
    // A refused point is not drawn again here, and x and y keep the caller's values. They are
    // written only on success.
    if (!MineSpotAllowed(unit, px, py))
        return false;
    x = px;
    y = py;
    return true;
}

namespace {

constexpr uint16_t kDarkMergeType = 61, kBrightMergeType = 67;
constexpr uint16_t kMorphType38 = 38, kMorphType43 = 43;
constexpr int32_t kMergeEnergy = 74;

bool ReadyState(uint8_t state, bool wide) {
    // The wide form also accepts units of groups that are staging or attacking. Merging uses it,
    // while morphing asks for the narrow form.
    return state == kAiRegionIdle || GuardedState(state) ||
           (wide && (state == kAiRegionStaging || state == kAiRegionAttacking));
}

const AiRegion* FiledRecord(const CUnit* unit) {
    const AiUnitRecord* record = unit->aiRecord;
    return record && record->kind == kAiRecordMilitary ? static_cast<const AiMilitary*>(record)->region
                                                       : nullptr;
}

bool IsGuardUnit(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard;
}

bool MergeCandidate(const CUnit* unit, uint16_t type, uint8_t mergeOrder) {
    // Units already under the merge order are passed over, so that a pair in progress is not
    // picked again. Unfinished and carried units cannot take part either.
    return unit->unitType == type && unit->sprite && unit->orderId != 0 && unit->orderId != mergeOrder &&
           (unit->statusFlags & kUnitCompleted) && !(unit->statusFlags & kUnitCarried);
}

int32_t WholeEnergy(const CUnit* unit) {
    return unit->energy >> 8;
}

// The first unit offered and then the last one.
void Fill(AiUnitPair& pair, CUnit* unit) {
    (pair.first ? pair.second : pair.first) = unit;
}

// The fallback of type 67: the two filed units with the least energy. A
// new least passes the old one down, so that falling energies still make
// a pair (the first of equal energies stays ahead).
void OfferLowEnergy(AiUnitPair& pair, CUnit* unit) {
    // Energies of 50, 30 and 40 in turn give the pairs 50, then 30 and 50, then 30 and 40.
    if (!pair.first || WholeEnergy(unit) < WholeEnergy(pair.first)) {
        pair.second = pair.first;
        pair.first = unit;
    } else if (!pair.second || WholeEnergy(unit) < WholeEnergy(pair.second)) {
        pair.second = unit;
    }
}

// Looks for two ready units and meanwhile builds a fallback pair from filed units in any state.
// The first two ready units end the walk at once.
AiUnitPair FindMergePair(uint8_t player, uint16_t type, uint8_t mergeOrder, bool needsEnergy) {
    AiUnitPair ready, fallback;
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (!MergeCandidate(unit, type, mergeOrder))
            continue;
        const AiRegion* record = FiledRecord(unit);
        const bool readyFiled =
            record && ReadyState(record->state, true) && (!needsEnergy || WholeEnergy(unit) > kMergeEnergy);
        // A guard is ready whatever its energy. A filed unit must be in a suitable group and,
        // where energy matters, hold at least 75 whole points.
        if (IsGuardUnit(unit) || readyFiled) {
            Fill(ready, unit);
            if (ready.second)
                return ready;
        }
        // Guards stop here, as they have no region record. A ready filed unit goes on into the
        // fallback too, so one ready unit and one unit from a busy group can still form a pair.
        if (!record)
            continue;
        if (needsEnergy)
            OfferLowEnergy(fallback, unit);
        else
            Fill(fallback, unit);
    }
    // Half a pair is never returned: callers get two units or two nulls.
    return fallback.second ? fallback : AiUnitPair{};
}

CUnit* FindMorphUnit(uint8_t player, uint16_t type) {
    CUnit* other = nullptr;
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        // A unit with an order target or a provoker is engaged, and is passed over.
        if (unit->unitType != type || !unit->sprite || unit->orderId == 0 || unit->orderTarget.unit ||
            unit->provokerUnit)
            continue;
        const AiRegion* record = FiledRecord(unit);
        if (IsGuardUnit(unit) || (record && ReadyState(record->state, false)))
            return unit;
        // Overwritten on each match, so the fallback is the last filed unit in the list, while a
        // ready one is returned as soon as it is met.
        if (record)
            other = unit;
    }
    return other;
}

} // namespace

AiUnitPair FindMergePair61(uint8_t player) {
    return FindMergePair(player, kDarkMergeType, kOrderMergeInto63, false);
}

AiUnitPair FindMergePair67(uint8_t player) {
    return FindMergePair(player, kBrightMergeType, kOrderMergeInto68, true);
}

CUnit* FindMorphUnit38(uint8_t player) {
    return FindMorphUnit(player, kMorphType38);
}

CUnit* FindMorphUnit43(uint8_t player) {
    return FindMorphUnit(player, kMorphType43);
}
