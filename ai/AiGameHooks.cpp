/*
 * Connects the simulation to the computer players: InstallAiGameHooks puts the functions here into
 * the simulation's hook tables, which call back into them. Units come into a computer player's
 * care through AiTakeNewUnit or AiAdoptUnit, and AiReleaseUnit undoes town, guard record and
 * tracking together. Provocation, rescue and alliance changes rewrite the shared PlayerSlots and
 * AllianceTable or move units between owners, then give the units orders that fit. The rescue and
 * escort orders run as repeated steps paced by the unit's main timer.
 */
#include "ai/AiGameHooks.h"

#include "ai/AiBanker.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiStrength.h"
#include "ai/AiTactics.h"
#include "ai/AiTownProduction.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/CombatHooks.h"
#include "orders/GenericOrders.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "orders/UnitTypeChange.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr uint16_t kNewUnitJoinsMakersTown = 42;
constexpr uint16_t kNewUnitGoesToCaptain = 40;
constexpr uint16_t kRegionSentTypeA = 61;
constexpr uint16_t kRegionSentTypeB = 74;
constexpr uint16_t kDepotSiteTypeA = 132;
constexpr uint16_t kDepotSiteTypeB = 133;
constexpr uint16_t kMorphingDepotType = 131;
constexpr uint8_t kAiFlagManagedType = 0x2;
constexpr uint8_t kSlotAlliedToAll = 3;
constexpr int16_t kRescueReach = 64;
// The periods are loaded into mainTimer by the two order steps below, which return early until it
// is back at 0.
constexpr uint8_t kEscortPeriod = 15;
constexpr uint8_t kRescuePeriod = 1;

bool IsComputer(uint8_t player) {
    // The bound is tested first, so an owner beyond the computer players' range is simply no
    // computer and its slot is not looked up.
    return player < kAiPlayerCount && AiPlayerSlotType(player) == kSlotComputer;
}

bool SpriteHidden(const CUnit* unit) {
    // A unit without a sprite counts as hidden, which also keeps the flags from being read through
    // a null pointer.
    return !unit->sprite || (SpriteFlags(unit->sprite) & kSpriteHidden);
}

bool IsAlive(const CUnit* unit) {
    return unit->sprite && unit->orderId != kOrderDie;
}

bool OnWalkableRegion(const CUnit* unit) {
    if (!PathingData)
        return false;
    // RegionAt takes y before x. The region number is checked against the count before it is used
    // as an index.
    const uint16_t region = RegionAt(SpriteY(*unit), SpriteX(*unit));
    return region < PathingData->regionCount && PathingData->regions[region].kind != kRegionUnwalkable;
}

void GiveUnitToCaptainWithMaker(CUnit* unit, CUnit* maker) {
    AiJoinMakersRegion(maker, unit);
}
void AddUnitToFirstTown(CUnit* unit) {
    // A player without a town leaves the unit unassigned.
    if (AiTown* town = FirstAiTown(unit->owner))
        AddUnitToTown(unit, *town);
}
// A unit leaving the computer player's care leaves its town too; an
// emptied town is merged away or freed.
void LeaveTown(CUnit* unit) {
    RemoveUnitFromTown(unit, false);
}
void AttachUnitToRegionAt(CUnit* unit, int32_t x, int32_t y) {
    // A negative coordinate, missing path data or a region without a record for this owner leaves
    // the unit unattached.
    if (!PathingData || x < 0 || y < 0)
        return;
    if (AiRegion* record = AiRegionRecord(unit->owner, RegionAt(y, x)))
        AttachUnitToAiRegion(*record, unit, false);
}

AiGuard* GuardRecordOf(const CUnit* unit) {
    // aiRecord points to one of several record kinds, so the cast holds only after the kind has
    // been checked. Null covers both no record and a record of another kind.
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordGuard ? static_cast<AiGuard*>(unit->aiRecord)
                                                                    : nullptr;
}

uint8_t AiRecordKind(const CUnit* unit) {
    return unit->aiRecord ? unit->aiRecord->kind : uint8_t(kAiRecordNone);
}

// The point a guard returns to: its record's home.
bool AiGuardPoint(const CUnit* unit, int16_t* x, int16_t* y) {
    // On false x and y are left unwritten, so the caller must look at the result first.
    const AiGuard* guard = GuardRecordOf(unit);
    if (!guard)
        return false;
    *x = guard->homeX;
    *y = guard->homeY;
    return true;
}

// The release of a unit's kind-1 record, as unit removal asks it.
void ReleaseAiRecord(CUnit* unit) {
    // A record of another kind is left alone here; town membership, for one, is ended through
    // LeaveTown.
    if (AiGuard* guard = GuardRecordOf(unit))
        AiGuardLosesUnit(*guard);
}

// The simulation's cached strengths: kind 0 the ground value, kind 1 the air value.
uint16_t CachedStrength(const CUnit* unit, uint32_t kind) {
    const uint32_t row = kind == 0 ? kStrengthGroundRow : kStrengthAirRow;
    // The estimate is capped before it is narrowed: 70000 becomes 65535, where a bare cast would
    // wrap it to 4464.
    return uint16_t(std::min<uint32_t>(EstimateDamageRate(unit, unit->owner, row), UINT16_MAX));
}

bool PathAllowed(uint8_t player, uint16_t first, uint16_t second) {
    return AiPathAllowed(player, first, second);
}

bool UnitRegionIdle(CUnit* unit) {
    return AiUnitRegionIdle(unit);
}

void SendToNearestRegion(CUnit* unit) {
    AiSendToNearestRegion(unit);
}

bool UnitRegionFighting(CUnit* unit) {
    return AiUnitRegionFighting(unit, false);
}

// The target search's suggestion: the threat to an airborne unit or to one on the ground.
CUnit* SuggestedTarget(CUnit* unit, bool airborne) {
    return airborne ? AiThreatToAir(unit) : AiThreatToGround(unit);
}

// The attack order's question: a guard far from home is sent back.
bool SendStrayGuardHome(CUnit* unit) {
    return AiGuardTarget(unit, false);
}

void ForgetDeadUnit(CUnit* unit) {
    // The hook carries no flag for the cause, so death is passed as true; AiReleaseUnit makes the
    // same call with its caller's value.
    AiForgetDeadUnit(unit, true);
}

// Where SetUnitOwner is not installed the unit still changes lists and colour.
void GiveUnitTo(CUnit* unit, uint8_t player) {
    if (Services().setUnitOwner) {
        Services().setUnitOwner(unit, player);
        return;
    }
    // The order matters: the unit is taken out while owner still names its old list, and added
    // once owner names the new one.
    RemoveFromPlayerList(unit);
    unit->owner = player;
    AddToPlayerList(unit);
    CallService(&UnitServices::setUnitSpriteOwner, unit, player);
}

bool CanAttackNow(const CUnit* unit, const CUnit* target) {
    const auto canAttack = RightClickHooksInUse().canAttackTarget;
    // With no canAttackTarget hook installed the answer is false, and a provoked unit then falls
    // back to its idle order.
    return canAttack && canAttack(target, unit, true);
}

// A provoked unit goes for its provoker, or idles when it cannot attack it.
void AttackProvoker(CUnit* unit, CUnit* provoker) {
    if (!CanAttackNow(unit, provoker)) {
        IssueImmediateOrder(unit, UnitTypeIdleOrder[unit->unitType]);
        return;
    }
    unit->orderTarget.unit = nullptr;
    IssueOrderTargetingUnit(provoker, unit, UnitTypeAttackOrder[unit->unitType]);
    // A subunit carries its own target and order, so it is aimed separately, with the attack order
    // of its own type.
    if (unit->subunit) {
        unit->subunit->orderTarget.unit = nullptr;
        IssueOrderTargetingUnit(provoker, unit->subunit, UnitTypeAttackOrder[unit->subunit->unitType]);
    }
}

// Brings the owner's other living units into the fight. Units not carried go to their idle order,
// those inside a building attack from there, and other carried ones get no order of their own. In
// all three cases a subunit is aimed at the provoker and the unit is adopted.
void RallyOwnersUnits(CUnit* unit, CUnit* provoker) {
    for (CUnit* other = PlayerUnitList(unit->owner); other; other = other->playerNext) {
        // The provoked unit already has its orders from AttackProvoker. Subunits are passed over
        // because they are reached through their parent below.
        if (other == unit || !IsAlive(other) || IsSubunit(other))
            continue;
        if (!(other->statusFlags & kUnitCarried))
            IssueImmediateOrder(other, UnitTypeIdleOrder[other->unitType]);
        else if (other->statusFlags & kUnitInBuilding)
            IssueImmediateOrder(other, kOrderAttackFromInsideBunker);
        if (other->subunit)
            IssueOrderTargetingUnit(provoker, other->subunit, UnitTypeAttackOrder[other->subunit->unitType]);
        AiAdoptUnit(other);
    }
}

bool HasStatus(const CUnit* unit, uint32_t bits) {
    // All the given bits must be set; one of several is not enough.
    return (unit->statusFlags & bits) == bits;
}

// A rescue next to one of these takes every unit of the rescuable player.
bool RescuesWholePlayer(const CUnit* unit) {
    const bool depot = (UnitTypeFlags[unit->unitType] & kTypeResourceDepot) != 0;
    const bool placed = HasStatus(unit, kUnitCompleted | kUnitGroundedBuilding);
    if (placed && depot)
        return true;
    // An unfinished building counts just for these two types. Type 131 has its own case below,
    // which holds while it is morphing on the ground.
    if (!(unit->statusFlags & kUnitCompleted) &&
        (unit->unitType == kDepotSiteTypeA || unit->unitType == kDepotSiteTypeB))
        return true;
    return unit->unitType == kMorphingDepotType && IsMorphingBuilding(unit) &&
           (unit->statusFlags & kUnitGroundedBuilding) && depot;
}

CUnit* FindRescuer(const CUnit* unit) {
    const int16_t x = SpriteX(*unit), y = SpriteY(*unit);
    // The box reaches 64 pixels each way from the unit's position: a unit at 500, 300 searches 436
    // to 564 across and 236 to 364 down.
    const TRECT16 box{int16_t(x - kRescueReach), int16_t(y - kRescueReach), int16_t(x + kRescueReach),
                      int16_t(y + kRescueReach)};
    FinderList found(FindUnitsInRect(box));
    if (!found.Opened())
        return nullptr;
    // The first human-owned unit in the finder's order wins, not the nearest. Owners outside the
    // slot table are skipped before the lookup.
    for (CUnit* other : found)
        if (other->owner < kPlayerSlotCount && PlayerSlots[other->owner].type == kSlotHuman)
            return other;
    return nullptr;
}

void HandOverRescued(CUnit* unit, uint8_t rescuer) {
    // Ownership changes first, then the old orders go, so the idle order given last is the one
    // that stays. A unit in a building gets the order to attack from inside instead.
    GiveUnitTo(unit, rescuer);
    RemoveAllQueuedOrders(unit);
    const uint8_t order = (unit->statusFlags & kUnitInBuilding) ? uint8_t(kOrderAttackFromInsideBunker)
                                                                : UnitTypeHumanIdleOrder[unit->unitType];
    IssueImmediateOrder(unit, order);
}

// Takes queued orders off the tail while they may be dropped or are 161.
void DropInterruptibleTail(CUnit* unit) {
    // The tail is read again after each removal, since RemoveOrder takes that node off the queue.
    // The loop stops at the first order that must stay, so droppable orders ahead of it stay too.
    for (TORDERNODE* tail = unit->orderQueueTail; tail; tail = unit->orderQueueTail) {
        if (!OrderTypeInterruptible[tail->orderId] && tail->orderId != kOrderRescuable)
            break;
        RemoveOrder(tail, unit);
    }
}

CUnit* NextOfPlayer(const CUnit* unit) {
    // NearestUnit takes the step to the next unit as a function, and this one walks a player's
    // list as CUnit::Next walks the active list.
    return unit->playerNext;
}

} // namespace

uint8_t EffectiveOwner(const CUnit* unit) {
    // A neutral unit that has a sprite is judged by the player its sprite belongs to, so it can
    // still count as friend or enemy.
    return unit->owner == kNeutralPlayer && unit->sprite ? SpritePlayer(unit->sprite, unit->owner)
                                                         : unit->owner;
}

bool IsAlliedWith(uint8_t player, uint8_t owner) {
    // Reads one direction only, how player regards owner; the reverse entry may differ. Every
    // value but enemy counts as allied, and a number out of range does not.
    return player < kPlayerCount && owner < kPlayerCount && AllianceTable[player][owner] != kAllianceEnemy;
}

// Sorts a newly made unit into its maker's organisation. The maker's owner decides whether this
// applies, and without a maker nothing happens. The first matching case wins, so a worker joins
// the town before its type number is compared.
void AiTakeNewUnit(CUnit* unit, CUnit* maker) {
    if (!maker || !IsComputer(maker->owner))
        return;
    AiTrackUnitWhenNone(unit);
    if (UnitTypeFlags[unit->unitType] & kTypeWorker)
        AddWorkerToMakersTown(unit, maker);
    else if (unit->unitType == kNewUnitJoinsMakersTown)
        AddUnitToMakersTown(unit, maker);
    else if (unit->unitType == kNewUnitGoesToCaptain)
        GiveUnitToCaptainWithMaker(unit, maker);
    else
        AssignProducedUnit(unit, maker);
}

// Takes in a unit that has no maker to follow. Without flag 0x2 its type gets a guard record
// whatever the slot's type; with the flag it goes to the owner's first town, and then only for a
// computer slot.
void AiAdoptUnit(CUnit* unit) {
    if (unit->owner >= kAiPlayerCount)
        return;
    AiTrackUnitWhenNone(unit);
    if (!(UnitTypeAiFlags[unit->unitType] & kAiFlagManagedType)) {
        AddAiGuard(unit);
        return;
    }
    if (IsComputer(unit->owner))
        AddUnitToFirstTown(unit);
}

void AiReleaseUnit(CUnit* unit, bool dead) {
    AiForgetDeadUnit(unit, dead);
    LeaveTown(unit);
    ReleaseAiRecord(unit);
    AiForgetTrackedUnit(unit);
    // Cleared last, because ReleaseAiRecord still needs the pointer to find the guard that loses
    // its unit.
    unit->aiRecord = nullptr;
}

bool AiTargetMarked(const CUnit* unit, const CUnit* target) {
    // The mark matters only to a computer player's ground unit that cannot hit the target from
    // where it stands. MarkCheck in the frame step wipes the marks from time to time, so a skipped
    // target gets another chance.
    if (!IsComputer(unit->owner) || (unit->statusFlags & kUnitAirborne) || WeaponReachesTarget(unit, target))
        return false;
    return (target->statusFlags & kUnitAiTargetMark) != 0;
}

// Turns the owner of a provoked unit into a computer player at war with the provoker's owner. The
// provoker is cleared on each path that handles it, so one attack is answered once.
void TurnHostileOnAttack(CUnit* unit) {
    CUnit* provoker = unit->provokerUnit;
    if (!provoker)
        return;
    // A provoker that is hidden, cloaked from this unit or of the same owner is forgotten without
    // any change of slot or alliance.
    if (SpriteHidden(provoker) || IsCloakedFrom(provoker, unit) || provoker->owner == unit->owner) {
        unit->provokerUnit = nullptr;
        return;
    }
    const uint8_t owner = unit->owner, enemy = provoker->owner;
    // This must come before the adoption below: AiAdoptUnit puts units into a town only when their
    // slot is already a computer's.
    if (owner < kPlayerSlotCount)
        PlayerSlots[owner].type = kSlotComputer;
    if (owner < kPlayerCount && enemy < kPlayerCount)
        AllianceTable[owner][enemy] = AllianceTable[enemy][owner] = kAllianceEnemy;
    AttackProvoker(unit, provoker);
    AiAdoptUnit(unit);
    RallyOwnersUnits(unit, provoker);
    unit->provokerUnit = nullptr;
}

// Watches for a human player's unit nearby and hands this unit, or its owner's whole force, to
// that player. With no rescuer in reach just the timer is reloaded and the search comes round
// again.
void RescuableUnitOrder(CUnit* unit) {
    if (unit->mainTimer != 0)
        return;
    unit->mainTimer = kRescuePeriod;
    const CUnit* rescuer = FindRescuer(unit);
    if (!rescuer)
        return;
    const uint8_t to = rescuer->owner;
    // The units are gathered before any is handed over, because a change of owner relinks
    // playerNext and a walk still under way would run on into the rescuer's list.
    std::vector<CUnit*> rescued;
    if (RescuesWholePlayer(unit)) {
        for (CUnit* u = PlayerUnitList(unit->owner); u; u = u->playerNext)
            if (IsAlive(u))
                rescued.push_back(u);
    } else {
        rescued.push_back(unit);
    }
    for (CUnit* u : rescued)
        HandOverRescued(u, to);
    // The rescue mark and sound for the local player come with the sprite
    // marks and the race sounds.
    CallService(&UnitServices::invalidateConsole);
}

// Keeps a unit attached to something to escort. State 0 decides what to do, state 1 escorts, and
// state 2 roams between guard spots while it tries to attach at each step.
void AiRegionEscortOrder(CUnit* unit) {
    if (unit->mainTimer != 0)
        return;
    unit->mainTimer = kEscortPeriod;
    switch (unit->orderState) {
        case 0:
            // With an order target the unit heads for the target's present position and stays in
            // state 0, so a moving target is aimed at afresh each period.
            if (const CUnit* target = unit->orderTarget.unit) {
                SetFlingyMoveTarget(*unit, SpriteX(*target), SpriteY(*target));
            } else if (AiIsEscort(unit)) {
                AiEscortStep(unit);
                unit->orderState = 1;
            } else {
                unit->orderState = AiAttachEscort(unit) ? 1 : 2;
            }
            break;
        case 1:
            // The step may end the escort, so membership is checked after it; a unit no longer an
            // escort starts over in state 0.
            AiEscortStep(unit);
            if (!AiIsEscort(unit))
                unit->orderState = 0;
            break;
        case 2:
            if (AiAttachEscort(unit)) {
                // A new guard spot is chosen only when the unit has arrived at its last one; until
                // then it keeps walking.
                unit->orderState = 1;
            } else if (SpriteX(*unit) == unit->moveTargetX && SpriteY(*unit) == unit->moveTargetY) {
                int16_t x = 0, y = 0;
                AiChooseGuardSpot(unit, x, y);
                SetFlingyMoveTarget(*unit, x, y);
            }
            break;
        default:
            break;
    }
}

void MakePlayerAlliedToAll(uint8_t player) {
    if (player >= kPlayerCount)
        return;
    PlayerSlots[player].type = kSlotAlliedToAll;
    // Both directions are set, as IsAlliedWith reads just one of them. The loop includes the
    // player's own entry.
    for (uint32_t other = 0; other < kPlayerCount; ++other)
        AllianceTable[player][other] = AllianceTable[other][player] = kAllianceAllied;
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (!unit->sprite || unit->orderId == kOrderDie)
            continue;
        AiReleaseUnit(unit, false);
        // Orders that may be dropped go first, then the rescuable order is queued and the next
        // order begun. An order that had to stay remains ahead of it in the queue.
        DropInterruptibleTail(unit);
        QueueBareOrder(kOrderRescuable, unit, false);
        BeginNextOrder(unit);
    }
}

void AiSendUnitsToRegion(uint8_t player, int32_t x, int32_t y) {
    if (player >= kAiPlayerCount)
        return;
    for (CUnit* unit = PlayerUnitList(player); unit; unit = unit->playerNext) {
        if (!IsAlive(unit) || (unit->unitType != kRegionSentTypeA && unit->unitType != kRegionSentTypeB))
            continue;
        // The unit is released from town, guard and tracking before the region takes it, so that
        // it does not belong to two groups at once.
        AiReleaseUnit(unit, false);
        AttachUnitToRegionAt(unit, x, y);
    }
}

void SetAllianceInArea(const AiArea& area, uint8_t player, uint8_t value) {
    if (player >= kPlayerCount)
        return;
    const TRECT16 box{int16_t(area.left), int16_t(area.top), int16_t(area.right), int16_t(area.bottom)};
    FinderList found(FindUnitsInRect(box));
    if (!found.Opened())
        return;
    // Only this player's view of the owners found is changed; their view of the player stays. An
    // owner with several units in the area has the same value written again.
    for (const CUnit* unit : found)
        if (unit->owner != player && unit->owner < kPlayerCount)
            AllianceTable[player][unit->owner] = value;
}

// Finds the nearest enemy building on the ground, measured from the centre of the point's region.
// Points in one region therefore share an answer. Without path data or a valid region the point
// itself is used.
CUnit* AiFindNearestEnemy(int32_t x, int32_t y, uint8_t player) {
    int32_t cx = x, cy = y;
    if (PathingData) {
        const uint16_t region = RegionAt(y, x);
        if (region < PathingData->regionCount)
            RegionCenter(region, cx, cy);
    }
    return NearestUnit(ActiveUnitList().head, &CUnit::Next, cx, cy, [player](const CUnit* unit) {
        return unit->sprite && unit->orderId != kOrderDie && (unit->statusFlags & kUnitGroundedBuilding) &&
               !IsAlliedWith(player, EffectiveOwner(unit));
    });
}

// Searches one owner's units from the exact point, unlike AiFindNearestEnemy, and accepts mobile
// units as well as buildings. The alliance is still tested, so an owner allied in the player's
// view yields null, as does one with no unit on walkable ground.
CUnit* AiFindNearestUnitOfPlayer(uint8_t owner, uint8_t player, int32_t x, int32_t y) {
    if (owner >= kPlayerCount)
        return nullptr;
    return NearestUnit(PlayerUnitList(owner), &NextOfPlayer, x, y, [player](const CUnit* unit) {
        return unit->sprite && unit->orderId != kOrderDie && !IsSubunit(unit) &&
               !IsAlliedWith(player, EffectiveOwner(unit)) && OnWalkableRegion(unit);
    });
}

// Each table is copied, changed and set again, so entries made by others survive. Replacing a
// whole table after this call would lose the ones set here.
void InstallAiGameHooks() {
    UnitServices services = Services();
    services.aiTakeNewUnit = AiTakeNewUnit;
    services.aiAddToMakersTown = AddUnitToMakersTown;
    services.aiAdoptUnit = AiAdoptUnit;
    services.aiForgetDeadUnit = ForgetDeadUnit;
    services.aiRemoveFromTown = LeaveTown;
    services.aiReleaseRecord = ReleaseAiRecord;
    services.aiForgetTrackedUnit = AiForgetTrackedUnit;
    services.estimateDamageRate = CachedStrength;
    services.aiExtraHarvest = AiExtraHarvest;
    SetUnitServices(services);
    UnitTypeChangeHooks typeChange = UnitTypeChangeHooksInUse();
    // A change of type is not a death, so the unit is released with dead as false.
    typeChange.aiReleaseUnit = [](CUnit* unit) { AiReleaseUnit(unit, false); };
    SetUnitTypeChangeHooks(typeChange);
    OrderDispatchHooks orders = OrderDispatchHooksInUse();
    orders.aiRegionEscortOrder = AiRegionEscortOrder;
    orders.rescuableUnitOrder = RescuableUnitOrder;
    orders.turnHostileOnAttack = TurnHostileOnAttack;
    SetOrderDispatchHooks(orders);
    // The target filter's question: a computer player's unit skips a target
    // marked unreachable that lies out of its weapon range.
    CombatHooks combat = CombatHooksInUse();
    combat.aiTargetMarked = AiTargetMarked;
    combat.aiGuardTarget = SendStrayGuardHome;
    combat.aiGuardAtHome = AiGuardAtHome;
    combat.aiPathAllowed = PathAllowed;
    combat.aiPointAllowed = AiPointAllowed;
    combat.aiSuggestedTarget = SuggestedTarget;
    combat.aiGroupHoldsUnit = AiGroupHoldsUnit;
    combat.aiReturnToRegion = AiReturnToRegion;
    // The hook passes the unit first, while PickBetterTarget expects it between the two targets,
    // so the arguments are reordered here.
    combat.pickBetterTarget = [](CUnit* unit, CUnit* first, CUnit* second) {
        return PickBetterTarget(first, unit, second);
    };
    combat.aiUseHitPointAbility = AiUseHitPointAbility;
    combat.aiCloakUnit = AiCloakUnit;
    SetCombatHooks(combat);
    GenericOrderHooks generic = GenericOrderHooksInUse();
    generic.aiRecordKind = AiRecordKind;
    generic.aiGuardPoint = AiGuardPoint;
    generic.setAiGuardPosition = SetAiGuardPosition;
    generic.aiMilitaryUnitOrder = AiMilitaryUnitOrder;
    generic.aiTownUnitOrder = AiTownUnitOrder;
    generic.aiProducerStep = AiProducerStep;
    generic.aiUnitRegionIdle = UnitRegionIdle;
    generic.aiSendToNearestRegion = SendToNearestRegion;
    generic.aiUnitRegionFighting = UnitRegionFighting;
    generic.aiUnloadFailed = AiMoveToNeighbourRegion;
    SetGenericOrderHooks(generic);
}
