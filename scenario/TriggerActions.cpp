// The action table, the unit actions, the leaderboard set-up and the
// actions on resources, scores, deaths and alliances.
#include "scenario/TriggerActions.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingLiftOff.h"
#include "orders/BuildingPlacement.h"
#include "orders/CreepSpread.h"
#include "orders/GenericOrders.h"
#include "orders/Hallucinations.h"
#include "orders/HangarUnits.h"
#include "orders/Harvesting.h"
#include "orders/HeldItems.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/SecondaryOrders.h"
#include "orders/Training.h"
#include "orders/TransportOrders.h"
#include "orders/Transports.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/Creep.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Victory.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

using Handler = uint32_t (*)(TACTION&);

constexpr uint32_t kAllUnitsInLocation = 65535;
constexpr uint32_t kAllUnitsKilled = 999999;
constexpr uint8_t kNeutral = 11;
constexpr uint16_t kLifeTimedType = 40;
constexpr uint16_t kHallucinationLife = 1350, kLifeTimedLife = 1800; // frames
constexpr uint8_t kLastPropertySlot = 64;

bool LocationOf(const TACTION& a, const TLOCATION*& out) {
    const uint8_t number = uint8_t(a.location);
    if (number == 0)
        return false;
    out = &Locations[number - 1u];
    return true;
}

TRECT16 RectOf(const TLOCATION& raw) {
    const TLOCATION l = LocationOnMap(raw);
    return {int16_t(l.left), int16_t(l.top), int16_t(l.right), int16_t(l.bottom)};
}

bool Dying(const CUnit* unit) {
    return !unit->sprite || unit->orderId == 0;
}

// ---- Units in a location (48 to 52) ----

using UnitOperation = bool (*)(CUnit* unit, uint32_t operand);

// Visits the location's units that the elevation flags, the player code
// and the unit operand let through, while the count lasts.
void ForUnitsInLocation(const TACTION& a, uint16_t unitType, UnitOperation operation, uint32_t operand) {
    const TLOCATION* location = nullptr;
    if (!LocationOf(a, location))
        return;
    uint32_t remaining = a.modifier == 0 ? kAllUnitsInLocation : a.modifier;
    const FinderList found(FindUnitsInRect(RectOf(*location)));
    for (CUnit* unit : found) {
        if (remaining == 0)
            break;
        if (LocationExcludesUnit(location->elevationFlags, unit) || !UnitOwnedByGroup(a.player, unit) ||
            !UnitMatchesOperand(unit->unitType, unitType))
            continue;
        if (operation(unit, operand))
            --remaining;
    }
}

// A hallucination or a unit of the life-timed type lives at most its
// type's span after its hit points are set.
void LimitLifeTimer(CUnit* unit) {
    const bool hallucination = (unit->statusFlags & kUnitHallucination) != 0;
    if (!hallucination && unit->unitType != kLifeTimedType)
        return;
    const uint16_t span = hallucination ? kHallucinationLife : kLifeTimedLife;
    if (unit->lifeTimer == 0 || unit->lifeTimer > span)
        unit->lifeTimer = span;
}

bool ModifyHitPoints(CUnit* unit, uint32_t percent) {
    const int64_t value = std::max<int64_t>(PercentOf(percent, UnitTypeHitPoints[unit->unitType]), 1);
    SetUnitHitPoints(unit, int32_t(std::min<int64_t>(value, INT32_MAX)));
    LimitLifeTimer(unit);
    return true;
}

bool ModifyEnergy(CUnit* unit, uint32_t percent) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeHasEnergy) || (unit->statusFlags & kUnitHallucination))
        return false;
    const uint32_t maxWhole = UnitRules().maxEnergy ? UnitRules().maxEnergy(unit) >> 8 : 0;
    SetUnitEnergy(unit, uint8_t(std::min<int64_t>(PercentOf(percent, maxWhole), 255)));
    return true;
}

bool ModifyShields(CUnit* unit, uint32_t percent) {
    if (!UnitTypeHasShields[unit->unitType])
        return false;
    const uint32_t maximum = UnitTypeShields[unit->unitType];
    unit->shields = int32_t(std::min<int64_t>(maximum, PercentOf(percent, maximum)) * 256);
    return true;
}

bool ModifyResourceAmount(CUnit* unit, uint32_t amount) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeResourceContainer))
        return false;
    SetResourceAmount(unit, uint16_t(std::min<uint32_t>(amount, 0xFFFF)));
    if (unit->unitType >= 176 && unit->unitType <= 178)
        SetResourceImageByAmount(unit);
    return true;
}

// ---- Giving units ----

bool NeverGiven(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    return (unit->statusFlags & kUnitHallucination) || (t >= 176 && t <= 178) || t == 188 || t == 73 ||
           t == 85 || (UnitTypeFlags[t] & kTypeNeutralWhenChecked);
}

void GiveWith(CUnit* unit, uint8_t q) {
    if (unit && unit->owner != q && !Dying(unit))
        Services().setUnitOwner(unit, q);
}

// What goes with a given unit: its load, its hangar's children, and for a
// building standing on the ground the unit it is linked to (its add-on, its
// builder or its partner) and the unit it is still making.
void GiveBelongings(CUnit* unit, uint8_t q) {
    if (IsTransport(unit))
        for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
            GiveWith(GetLoadedUnit(unit, slot), q);
    if (HangarChildType(unit) != 0) {
        for (CUnit* c = FirstDockedChild(unit); c; c = NextHangarChild(c))
            GiveWith(c, q);
        for (CUnit* c = FirstLaunchedChild(unit); c; c = NextHangarChild(c))
            GiveWith(c, q);
    }
    if (!(unit->statusFlags & kUnitGroundedBuilding))
        return;
    GiveWith(unit->linkedUnit, q);
    if (unit->buildUnit && !(unit->buildUnit->statusFlags & kUnitCompleted))
        GiveWith(unit->buildUnit, q);
}

bool GiveUnit(CUnit* unit, uint32_t newOwner) {
    const uint32_t q = newOwner == kPlayerCodeCurrent ? TriggerPlayer : newOwner;
    if (q >= 12 || NeverGiven(unit) || unit->owner == q)
        return false;
    if (!Services().setUnitOwner) {
        RunTriggerStandIn(TriggerStandIn::OwnerChange);
        return true;
    }
    Services().setUnitOwner(unit, uint8_t(q));
    GiveBelongings(unit, uint8_t(q));
    return true;
}

// ---- Killing and removing ----

struct KillContext {
    uint16_t unitType = 0;
    const TLOCATION* location = nullptr;
    bool remove = false; // taken off the map first: no death is seen
};

constexpr uint8_t kOrderFlagHideOnDeath = 0x04;

// A held item dies through its holder. A removed unit leaves the map first;
// a removed transport in a location leaves it once its death begins, after
// its load.
void KillOrRemoveUnit(CUnit* unit, const KillContext& k, bool transportInLocation) {
    if (UnitTypeFlags[unit->unitType] & kTypeKeepsOrigin)
        if (CUnit* holder = CarrierOfItem(unit)) {
            KillHeldUnit(holder);
            return;
        }
    if (k.remove && transportInLocation)
        unit->orderFlags |= kOrderFlagHideOnDeath;
    else if (k.remove)
        HideUnit(unit);
    KillUnit(unit);
}

bool KillsMatch(const CUnit* unit, uint32_t player, uint16_t unitType) {
    return !Dying(unit) && unit->owner == player && UnitMatchesOperand(unit->unitType, unitType) &&
           !(UnitTypeFlags[unit->unitType] & kTypeSubunit);
}

// The units a transport carries and the item a worker holds are judged
// before it; they do not use up the count.
void KillCarriedUnits(CUnit* unit, uint32_t player, const KillContext& k) {
    if (IsTransport(unit))
        for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
            if (CUnit* loaded = GetLoadedUnit(unit, slot); loaded && KillsMatch(loaded, player, k.unitType))
                KillOrRemoveUnit(loaded, k, false);
    if (UnitTypeFlags[unit->unitType] & kTypeWorker)
        if (CUnit* held = HeldUnitOf(unit); held && KillsMatch(held, player, k.unitType))
            KillOrRemoveUnit(held, k, false);
}

// Kills up to `limit` of the player's matching units; returns how many.
uint32_t KillForPlayer(uint32_t player, uint32_t limit, void* arg) {
    const KillContext& k = *static_cast<const KillContext*>(arg);
    uint32_t killed = 0;
    if (player >= 12)
        return 0;
    if (!k.location) {
        for (CUnit* unit = PlayerUnitList(uint8_t(player)); unit && killed < limit;) {
            CUnit* next = unit->playerNext;
            if (KillsMatch(unit, player, k.unitType)) {
                KillOrRemoveUnit(unit, k, false);
                ++killed;
            }
            unit = next;
        }
        return killed;
    }
    const FinderList found(FindUnitsInRect(RectOf(*k.location)));
    for (CUnit* unit : found) {
        if (killed >= limit)
            break;
        if (LocationExcludesUnit(k.location->elevationFlags, unit))
            continue;
        KillCarriedUnits(unit, player, k);
        if (KillsMatch(unit, player, k.unitType)) {
            KillOrRemoveUnit(unit, k, IsTransport(unit));
            ++killed;
        }
    }
    return killed;
}

// Removing takes units off the map first, so that no death is seen.
uint32_t KillOrRemove(const TACTION& a, bool inLocation, bool remove) {
    KillContext context;
    context.unitType = a.unitType;
    context.remove = remove;
    uint32_t limit = kAllUnitsKilled;
    if (inLocation) {
        if (!LocationOf(a, context.location))
            return 1;
        if (a.modifier != 0)
            limit = a.modifier;
    }
    GroupMemberList members{};
    const uint32_t n = GroupMembers(a.player, members);
    for (uint32_t i = 0; i < n; ++i)
        KillForPlayer(members[i], limit, &context);
    SnapshotState = kSnapshotStale;
    return 1;
}

// ---- Numbers ----

uint32_t Changed(uint32_t current, uint32_t n, uint8_t modifier) {
    switch (modifier) {
        case kModifierSetTo:
            return n;
        case kModifierAdd:
            return current + n;
        default:
            return n >= current ? 0 : current - n;
    }
}

bool NumberModifier(uint8_t modifier) {
    return modifier == kModifierSetTo || modifier == kModifierAdd || modifier == kModifierSubtract;
}

void ChangeCounter(int32_t& counter, uint32_t n, uint8_t modifier) {
    counter = int32_t(Changed(uint32_t(counter), n, modifier));
}

void ChangeResource(int32_t& stock, int32_t& gathered, uint32_t n, uint8_t modifier) {
    ChangeCounter(stock, n, modifier);
    if (modifier != kModifierSubtract)
        ChangeCounter(gathered, n, modifier);
}

void ChangeScore(uint8_t kind, uint32_t p, uint32_t share, uint8_t modifier) {
    SetLiveTally(kind, p, int32_t(Changed(uint32_t(LiveTally(kind, p)), share, modifier)));
}

void ScoreForPlayer(uint32_t p, uint8_t kind, uint32_t n, uint8_t modifier) {
    switch (kind) {
        case 0:
            for (uint8_t part : {kTallyUnitScore, kTallyBuildingScore, kTallyKillScore, kTallyRazingScore})
                ChangeScore(part, p, (n + 3) / 4, modifier);
            break;
        case 3:
            ChangeScore(kTallyUnitScore, p, (n + 1) / 2, modifier);
            ChangeScore(kTallyBuildingScore, p, (n + 1) / 2, modifier);
            break;
        case 6:
            ChangeScore(kTallyKillScore, p, (n + 1) / 2, modifier);
            ChangeScore(kTallyRazingScore, p, (n + 1) / 2, modifier);
            break;
        case 1:
            ChangeScore(kTallyUnitScore, p, n, modifier);
            break;
        case 2:
            ChangeScore(kTallyBuildingScore, p, n, modifier);
            break;
        case 4:
            ChangeScore(kTallyKillScore, p, n, modifier);
            break;
        case 5:
            ChangeScore(kTallyRazingScore, p, n, modifier);
            break;
        case 7:
            ChangeScore(kTallyCustomScore, p, n, modifier);
            break;
        default:
            break;
    }
}

// Calls `change` for the players 0..7 of the code.
template <typename Change>
void ForPlayersOfCode(uint32_t code, Change change) {
    GroupMemberList members{};
    const uint32_t n = GroupMembers(code, members);
    for (uint32_t i = 0; i < n; ++i)
        if (members[i] < 8)
            change(members[i]);
}

// ---- Locations ----

int32_t Clamped(int32_t& low, int32_t& high, int32_t limit) {
    const int32_t size = high - low;
    if (low < 0) {
        low = 0;
        high = size;
    }
    if (high >= limit) {
        const int32_t shift = high - (limit - 1);
        high = limit - 1;
        low -= shift;
    }
    return size;
}

// A unit stands for the search when it matches, or holds or carries one
// that does (a worker's held item, a transport's load).
bool StandsForSearch(const CUnit* unit, uint16_t unitType, uint32_t code) {
    if (UnitTypeFlags[unit->unitType] & kTypeWorker)
        if (const CUnit* held = HeldUnitOf(unit); held && StandsForSearch(held, unitType, code))
            return true;
    if (!UnitOwnedByGroup(code, unit))
        return false;
    if (IsTransport(unit))
        for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
            if (const CUnit* loaded = GetLoadedUnit(unit, slot);
                loaded && StandsForSearch(loaded, unitType, code))
                return true;
    return UnitMatchesOperand(unit->unitType, unitType);
}

// ---- Moving, ordering, enabling and hangars (39, 42, 46, 53) ----

constexpr uint32_t kAllUnitsMoved = 999999;
constexpr uint16_t kTypeMissile = 14;
constexpr uint16_t kTypeNeverMoved = 202;
constexpr uint8_t kSlotRescuable = 3, kSlotUnused = 4;
constexpr uint8_t kOrderFlagNextOrder = 0x01;

bool DestinationOf(const TACTION& a, const TLOCATION*& out) {
    if (a.operand < 1 || a.operand > kLocationCount)
        return false;
    out = &Locations[a.operand - 1];
    return true;
}

bool LandingOrLifting(const CUnit* unit) {
    return (UnitTypeFlags[unit->unitType] & kTypeBuilding) &&
           (unit->orderId == kOrderLand || unit->orderId == kOrderLiftOff);
}

bool NeverMoved(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    return LandingOrLifting(unit) || t == kTypeMissile || t == kTypeNeverMoved || (t >= 176 && t <= 178) ||
           t == 188 || (UnitTypeFlags[t] & kTypeResourceContainer) || (t >= 203 && t <= 213);
}

// The centre of a building's placement box at (x, y), the box kept inside
// the map and its corner on the tile grid.
LocationPoint BuildingSpot(uint16_t type, int32_t x, int32_t y) {
    const int32_t w = UnitTypePlacementBox[2 * type], h = UnitTypePlacementBox[2 * type + 1];
    const auto corner = [](int32_t centre, int32_t size, int32_t limit) {
        const int32_t low = std::clamp(centre - size / 2, 0, std::max(limit - size, 0));
        return low / 32 * 32;
    };
    return {corner(x, w, int32_t(MapPixelWidth)) + w / 2, corner(y, h, int32_t(MapPixelHeight)) + h / 2};
}

// The creep of a moved building comes with it to where it stands now.
void SpreadCreepOfMovedBuilding(CUnit* building) {
    const uint16_t t = building->unitType;
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    if (UnitTypeSpreadsCreep(t, true)) {
        SpreadCreepAroundBuilding(t, x, y);
        CancelCreepRecedeOf(*building);
        SetSecondaryOrder(building, kOrderSpreadCreepAndLarvae);
    } else if (UnitTypeFlags[t] & kTypeCreepUnderFootprint) {
        PlaceCreepUnderBuilding(t, x, y);
    }
}

// A completed building moves only to a place where it may be put down; one
// of the race with add-ons leaves its add-on and what it is making behind
// and takes up an add-on waiting at its new place.
void MoveBuilding(CUnit* building, int32_t x, int32_t y) {
    const uint16_t t = building->unitType;
    const LocationPoint spot = BuildingSpot(t, x, y);
    const int32_t w = UnitTypePlacementBox[2 * t], h = UnitTypePlacementBox[2 * t + 1];
    if (CheckCreatePlacement((spot.x - w / 2) / 32, building->owner, (spot.y - h / 2) / 32, t, 0) !=
            kPlacementOk ||
        !IsUnitTypeInsideMap(t, spot.x, spot.y))
        return;
    const bool addonRace = GetUnitRace(building) == 1;
    if (addonRace) {
        DetachAddon(building);
        if (building->buildUnit && !(building->buildUnit->statusFlags & kUnitCompleted))
            CancelTrainSlot(0, building);
    }
    const int32_t oldX = SpriteX(*building), oldY = SpriteY(*building);
    RemoveUnitFromMap(building, false);
    SetUnitPosition(spot.x, building, spot.y);
    ShowMovedUnit(building);
    // Queued once the building stands at its new place, so that it no
    // longer keeps the creep it left.
    QueueCreepRecedeAt((building->statusFlags & kUnitCompleted) != 0, oldX, oldY, t);
    if (addonRace)
        AttachToNearbyParent(building);
    SpreadCreepOfMovedBuilding(building);
}

// Any other unit stands at the free spot nearest to the point, or at the
// point itself when there is none (keeping its order).
void MoveUnitTo(CUnit* unit, int32_t x, int32_t y) {
    RemoveUnitFromMap(unit, false);
    RelocateUnit(x, unit, y);
    int32_t spotX = x, spotY = y;
    if (!FindFreeSpot(nullptr, unit, x, y, spotX, spotY, true)) {
        ShowMovedUnit(unit);
        return;
    }
    SetUnitPosition(spotX, unit, spotY);
    ShowMovedUnit(unit);
    if (unit->statusFlags & kUnitCompleted)
        OrderDone(unit);
}

// A grounded building that is incomplete or may not stand there stays; it
// uses up the count all the same.
void MoveUnitToPoint(CUnit* unit, int32_t x, int32_t y) {
    if (!(unit->statusFlags & kUnitGroundedBuilding))
        MoveUnitTo(unit, x, y);
    else if (unit->statusFlags & kUnitCompleted)
        MoveBuilding(unit, x, y);
}

uint8_t OrderOfKind(uint8_t kind) {
    switch (kind) {
        case 0:
            return kOrderMove;
        case 1:
            return kOrderPatrol;
        case 2:
            return kOrderAttackMove;
        default:
            return kOrderNothing;
    }
}

bool NeverOrdered(const CUnit* unit) {
    const uint8_t slot = unit->owner < PlayerSlots.size() ? PlayerSlots[unit->owner].type : 0;
    return LandingOrLifting(unit) || !(unit->statusFlags & kUnitFullMovement) ||
           unit->unitType == kTypeMissile || IsHangarChild(unit) || slot == kSlotRescuable ||
           slot == kSlotUnused;
}

void OrderUnitToPoint(CUnit* unit, uint8_t order, int16_t x, int16_t y) {
    if (unit->statusFlags & kUnitBurrowed) {
        QueueUnburrow(unit);
        QueueOrderAtPoint(unit, order, x, y, false);
    } else if (CanIssueOrder(unit, order, unit->owner) == 1) {
        IssueOrderAtPoint(unit, order, x, y);
    } else {
        return;
    }
    // A computer player's guard keeps to where the trigger sent it.
    const GenericOrderHooks& ai = GenericOrderHooksInUse();
    if ((order == kOrderMove || order == kOrderAttackMove) && unit->aiRecord && ai.aiRecordKind &&
        ai.aiRecordKind(unit) == kAiRecordGuard && ai.setAiGuardPosition)
        ai.setAiGuardPosition(unit, x, y);
}

// Switches a unit on or off through the order that does it: the orders at
// the head of its queue that may give way (and an earlier switch of the same
// kind) go, the switch is queued and the next order begins.
void SwitchUnit(CUnit* unit, uint8_t order) {
    unit->orderFlags |= kOrderFlagNextOrder;
    if (unit->orderId == kOrderDie)
        return;
    while (const TORDERNODE* head = unit->orderQueueHead) {
        if (!OrderTypeInterruptible[head->orderId] && head->orderId != order)
            break;
        RemoveOrder(unit->orderQueueHead, unit);
    }
    QueueBareOrder(order, unit, false);
    BeginNextOrder(unit);
}

void SetUnitDisabled(CUnit* unit, uint8_t modifier) {
    const bool disabled = IsUnitDisabled(unit);
    const bool toggle = modifier == 0 || modifier == 6;
    if (disabled && (modifier == 4 || toggle)) {
        unit->statusFlags &= ~kUnitDisabled;
        SwitchUnit(unit, kOrderFeatureEnable);
    } else if (!disabled && (modifier == 5 || toggle)) {
        SwitchUnit(unit, kOrderFeatureDisable); // the order itself marks the unit disabled
    }
}

bool AddHangarUnits(CUnit* unit, uint32_t number) {
    const uint16_t child = HangarChildType(unit);
    if (child == 0)
        return false;
    uint32_t added = 0;
    for (; added < number; ++added)
        if (CanMakeUnit(child, unit, unit->owner) != 1 || !AddDockedHangarChild(unit))
            break;
    return added > 0;
}

bool SetUntargetable(CUnit* unit, uint32_t modifier) {
    const bool keeps = (UnitTypeFlags[unit->unitType] & kTypeUntargetable) != 0;
    const bool set = (unit->statusFlags & kUnitUntargetable) != 0;
    if (modifier == 4 || (modifier == 6 && !set))
        unit->statusFlags |= kUnitUntargetable;
    else if ((modifier == 5 || modifier == 6) && !keeps)
        unit->statusFlags &= ~kUnitUntargetable;
    return true;
}

// The units a transport carries are treated as it is, without the
// location's elevation test.
void SetUntargetableWithLoad(CUnit* unit, const TACTION& a) {
    if (!UnitOwnedByGroup(a.player, unit))
        return;
    if (IsTransport(unit))
        for (uint32_t slot = 0; slot < kLoadedUnitSlots; ++slot)
            if (CUnit* loaded = GetLoadedUnit(unit, slot))
                SetUntargetableWithLoad(loaded, a);
    if (UnitMatchesOperand(unit->unitType, a.unitType))
        SetUntargetable(unit, a.modifier);
}

void ApplyPropertySlot(CUnit* unit, uint32_t slot) {
    if (slot < 1 || slot > kLastPropertySlot)
        return;
    const ResolvedUnitProperties p = ResolveUnitProperties(
        UnitPropertySlots[slot - 1], UnitTypeHitPoints[unit->unitType], UnitTypeShields[unit->unitType]);
    if (p.valid & kPropHitPoints)
        SetUnitHitPoints(unit, int32_t(std::max<uint32_t>(p.hitPoints, 1)));
    if (p.valid & kPropShields)
        unit->shields = int32_t(p.shields);
    if (p.valid & kPropHallucination)
        MakeHallucination(unit);
}

constexpr Handler kActions[kActionCount] = {
    ActNone,                 // 0
    ActVictory,              // 1
    ActDefeat,               // 2
    ActPreserveTrigger,      // 3
    ActWait,                 // 4
    ActPauseGame,            // 5
    ActUnpauseGame,          // 6
    ActTransmission,         // 7
    ActPlaySound,            // 8
    ActDisplayText,          // 9
    ActCenterView,           // 10
    ActCreateUnits,          // 11
    ActSetObjectives,        // 12
    ActSetSwitch,            // 13
    ActSetCountdown,         // 14
    ActRunAiScript,          // 15
    ActRunAiScriptAt,        // 16
    SetupLeaderboard,        // 17
    SetupLeaderboard,        // 18
    SetupLeaderboard,        // 19
    SetupLeaderboard,        // 20
    SetupLeaderboard,        // 21
    ActKillUnits,            // 22
    ActKillUnitsAt,          // 23
    ActRemoveUnits,          // 24
    ActRemoveUnitsAt,        // 25
    ActSetResources,         // 26
    ActSetScore,             // 27
    ActMinimapPing,          // 28
    ActTalkingPortrait,      // 29
    ActMuteUnitSpeech,       // 30
    ActUnmuteUnitSpeech,     // 31
    ActLeaderboardComputers, // 32
    SetupLeaderboard,        // 33
    SetupLeaderboard,        // 34
    SetupLeaderboard,        // 35
    SetupLeaderboard,        // 36
    SetupLeaderboard,        // 37
    ActMoveLocation,         // 38
    ActMoveUnits,            // 39
    SetupLeaderboard,        // 40
    ActSetNextScenario,      // 41
    ActSetUnitDisabled,      // 42
    ActSetUntargetable,      // 43
    ActCreateUnits,          // 44
    ActSetDeaths,            // 45
    ActOrderUnits,           // 46
    ActNone,                 // 47
    ActGiveUnits,            // 48
    ActModifyHitPoints,      // 49
    ActModifyEnergy,         // 50
    ActModifyShields,        // 51
    ActModifyResourceAmount, // 52
    ActModifyHangarCount,    // 53
    ActPauseTimer,           // 54
    ActUnpauseTimer,         // 55
    ActSetResultFive,        // 56
    ActSetAllianceStatus,    // 57
    ActSetNoSkip,            // 58
    ActClearNoSkip,          // 59
};

} // namespace

CUnit* FindUnitAtLocation(const TLOCATION& location, uint16_t unitType, uint32_t code) {
    const FinderList found(FindUnitsInRect(RectOf(location)));
    for (CUnit* unit : found)
        if (!LocationExcludesUnit(location.elevationFlags, unit) && StandsForSearch(unit, unitType, code))
            return unit;
    return nullptr;
}

int64_t PercentOf(uint32_t percent, uint32_t maximum) {
    return int64_t(percent) * int64_t(maximum) / 100;
}

uint32_t RunTriggerAction(TACTION& action) {
    // The reader passes records as they are: an id past the table does nothing.
    if (action.id >= kActionCount)
        return 1;
    return kActions[action.id](action);
}

uint32_t ActNone(TACTION&) {
    return 1;
}

uint32_t ActCreateUnits(TACTION& a) {
    const TLOCATION* location = nullptr;
    if (!LocationOf(a, location) || a.unitType >= kUnitTypeCount)
        return 1;
    const LocationPoint centre = LocationCentre(*location);
    const uint32_t count = a.modifier == 0 ? 1 : a.modifier;
    const bool neutralType = (a.unitType >= 176 && a.unitType <= 178) || a.unitType == 188;
    GroupMemberList members{};
    const uint32_t n = GroupMembers(a.player, members);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t m = 0; m < n; ++m) {
            if (members[m] >= 8)
                continue;
            const uint8_t owner = neutralType ? kNeutral : members[m];
            CUnit* unit = CreateUnitChecked(a.unitType, int16_t(centre.x), int16_t(centre.y), owner);
            if (unit)
                ApplyPropertySlot(unit, a.operand);
        }
    }
    SnapshotState = kSnapshotStale;
    return 1;
}

uint32_t ActKillUnits(TACTION& a) {
    return KillOrRemove(a, false, false);
}

uint32_t ActKillUnitsAt(TACTION& a) {
    return KillOrRemove(a, true, false);
}

uint32_t ActRemoveUnits(TACTION& a) {
    return KillOrRemove(a, false, true);
}

uint32_t ActRemoveUnitsAt(TACTION& a) {
    return KillOrRemove(a, true, true);
}

uint32_t ActSetResources(TACTION& a) {
    const uint8_t kind = uint8_t(a.unitType);
    if (!NumberModifier(a.modifier) || a.unitType > 2)
        return 1;
    ForPlayersOfCode(a.player, [&](uint32_t p) {
        if (kind == 0 || kind == 2)
            ChangeResource(PlayerMinerals[p], GatheredMinerals[p], a.operand, a.modifier);
        if (kind == 1 || kind == 2)
            ChangeResource(PlayerGas[p], GatheredGas[p], a.operand, a.modifier);
    });
    return 1;
}

uint32_t ActSetScore(TACTION& a) {
    if (!NumberModifier(a.modifier) || a.unitType > 7)
        return 1;
    ForPlayersOfCode(a.player,
                     [&](uint32_t p) { ScoreForPlayer(p, uint8_t(a.unitType), a.operand, a.modifier); });
    return 1;
}

uint32_t ActSetDeaths(TACTION& a) {
    if (!NumberModifier(a.modifier))
        return 1;
    ForPlayersOfCode(a.player, [&](uint32_t p) {
        if (a.unitType < kUnitTypeCount)
            ChangeCounter(LostUnitCounts[a.unitType][p], a.operand, a.modifier);
        else if (a.unitType == kUnitMen)
            ChangeScore(kTallyMenLost, p, a.operand, a.modifier);
        else if (a.unitType == kUnitBuildings)
            ChangeScore(kTallyBuildingsLost, p, a.operand, a.modifier);
        else if (a.unitType == kUnitFactories)
            ChangeScore(kTallyFactoriesLost, p, a.operand, a.modifier);
    });
    return 1;
}

uint32_t ActSetAllianceStatus(TACTION& a) {
    const uint32_t t = TriggerPlayer;
    if (t >= 12)
        return 1;
    const uint8_t value = a.unitType == 1 ? 1 : a.unitType == 2 ? 2 : 0;
    if (a.player != kPlayerCodeCurrent) {
        GroupMemberList members{};
        const uint32_t n = GroupMembers(a.player, members);
        for (uint32_t i = 0; i < n; ++i)
            if (members[i] != t)
                AllianceTable[t][members[i]] = value;
    }
    // Shared victory is one choice for all of the player's allies.
    if (value != 0 && value != AllianceTable[t][t])
        for (uint8_t& entry : AllianceTable[t])
            if (entry != 0)
                entry = value;
    return 1;
}

uint32_t ActMoveLocation(TACTION& a) {
    const TLOCATION* source = nullptr;
    if (!LocationOf(a, source) || a.operand < 1 || a.operand > 255)
        return 1;
    int32_t x = 0, y = 0;
    if (const CUnit* unit = FindUnitAtLocation(*source, a.unitType, a.player)) {
        x = SpriteX(*unit);
        y = SpriteY(*unit);
    } else {
        const LocationPoint c = LocationCentre(*source);
        x = c.x;
        y = c.y;
    }
    TLOCATION& d = Locations[a.operand - 1];
    const int32_t dx = x - (d.left + d.right) / 2, dy = y - (d.top + d.bottom) / 2;
    d.left += dx;
    d.right += dx;
    d.top += dy;
    d.bottom += dy;
    Clamped(d.left, d.right, int32_t(MapPixelWidth));
    Clamped(d.top, d.bottom, int32_t(MapPixelHeight));
    SnapshotState = kSnapshotStale;
    return 1;
}

uint32_t ActSetUntargetable(TACTION& a) {
    const TLOCATION* location = nullptr;
    if (!LocationOf(a, location))
        return 1;
    const FinderList found(FindUnitsInRect(RectOf(*location)));
    for (CUnit* unit : found)
        if (!LocationExcludesUnit(location->elevationFlags, unit))
            SetUntargetableWithLoad(unit, a);
    return 1;
}

uint32_t ActGiveUnits(TACTION& a) {
    ForUnitsInLocation(a, a.unitType, GiveUnit, a.operand);
    SnapshotState = kSnapshotStale;
    return 1;
}

uint32_t ActModifyHitPoints(TACTION& a) {
    ForUnitsInLocation(a, a.unitType, ModifyHitPoints, a.operand);
    return 1;
}

uint32_t ActModifyEnergy(TACTION& a) {
    ForUnitsInLocation(a, a.unitType, ModifyEnergy, a.operand);
    return 1;
}

uint32_t ActModifyShields(TACTION& a) {
    ForUnitsInLocation(a, a.unitType, ModifyShields, a.operand);
    return 1;
}

uint32_t ActModifyResourceAmount(TACTION& a) {
    ForUnitsInLocation(a, kUnitAny, ModifyResourceAmount, a.operand);
    return 1;
}

uint32_t ActModifyHangarCount(TACTION& a) {
    ForUnitsInLocation(a, a.unitType, AddHangarUnits, a.operand);
    CallService(&UnitServices::invalidateConsole);
    return 1;
}

uint32_t ActMoveUnits(TACTION& a) {
    const TLOCATION* source = nullptr;
    const TLOCATION* destination = nullptr;
    if (!LocationOf(a, source) || !DestinationOf(a, destination))
        return 1;
    const LocationPoint target = LocationCentre(*destination);
    uint32_t remaining = a.modifier == 0 ? kAllUnitsMoved : a.modifier;
    const FinderList found(FindUnitsInRect(RectOf(*source)));
    for (CUnit* unit : found) {
        if (remaining == 0)
            break;
        if (Dying(unit) || LocationExcludesUnit(source->elevationFlags, unit) ||
            !UnitOwnedByGroup(a.player, unit) || !UnitMatchesOperand(unit->unitType, a.unitType) ||
            NeverMoved(unit))
            continue;
        MoveUnitToPoint(unit, target.x, target.y);
        --remaining;
    }
    SnapshotState = kSnapshotStale;
    return 1;
}

uint32_t ActOrderUnits(TACTION& a) {
    const TLOCATION* source = nullptr;
    const TLOCATION* destination = nullptr;
    if (!LocationOf(a, source) || !DestinationOf(a, destination))
        return 1;
    const LocationPoint target = LocationCentre(*destination);
    const uint8_t order = OrderOfKind(a.modifier);
    const FinderList found(FindUnitsInRect(RectOf(*source)));
    for (CUnit* unit : found)
        if (!Dying(unit) && !LocationExcludesUnit(source->elevationFlags, unit) &&
            UnitOwnedByGroup(a.player, unit) && UnitMatchesOperand(unit->unitType, a.unitType) &&
            !NeverOrdered(unit))
            OrderUnitToPoint(unit, order, int16_t(target.x), int16_t(target.y));
    return 1;
}

uint32_t ActSetUnitDisabled(TACTION& a) {
    const TLOCATION* location = nullptr;
    if (!LocationOf(a, location))
        return 1;
    if (CUnit* unit = FindUnitAtLocation(*location, a.unitType, a.player))
        SetUnitDisabled(unit, a.modifier);
    return 1;
}

uint32_t SetupLeaderboard(TACTION& a) {
    LeaderboardTicker = 1;
    LeaderboardSetupRecord& s = LeaderboardSetup;
    if (a.id == 18 || a.id == 34) {
        if (uint8_t(a.location) == 0)
            return 1;
        s.location = uint8_t(uint8_t(a.location) - 1);
    }
    if (a.id == 40) {
        s.kind = 40;
        s.goal = a.operand;
        s.parameter = 2;
        return 1;
    }
    s.kind = a.id;
    s.parameter = a.unitType;
    s.goal = a.operand;
    s.label = a.text;
    return 1;
}
