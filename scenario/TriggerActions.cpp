// The action table, the unit actions, the leaderboard set-up and the
// actions on resources, scores, deaths and alliances.
#include "scenario/TriggerActions.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/Hallucinations.h"
#include "orders/Harvesting.h"
#include "orders/MoveTargets.h"
#include "orders/Training.h"
#include "orders/TransportOrders.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Victory.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>

namespace {

using Handler = uint32_t (*)(TACTION&);

// An action's count of 0 means no limit. It is replaced by this number, so the loops can compare
// against a plain count.
constexpr uint32_t kAllUnitsInLocation = 65535;
constexpr uint32_t kAllUnitsKilled = 999999;
constexpr uint8_t kNeutral = 11;
constexpr uint16_t kLifeTimedType = 40;
constexpr uint16_t kHallucinationLife = 1350, kLifeTimedLife = 1800; // frames
constexpr uint8_t kLastPropertySlot = 64;

// Location numbers start at 1, so number 1 is Locations[0] and 0 means that the action names no
// location. Only the low byte counts, which keeps the index within 0..254. On false, `out` is left
// as it was.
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

// Units already on their way out are told by a missing sprite or by order 0. The killing code
// tests this so that a unit is not killed twice or counted against the limit again.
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
        // Only a unit the operation accepts uses up the count. With a count of 3 and a first unit
        // that refuses, the next three suitable units are still changed.
        if (operation(unit, operand))
            --remaining;
    }
}

// A hallucination or a unit of the life-timed type lives at most its
// type's span after its hit points are set.
void LimitLifeTimer(CUnit* unit) {
    // The hallucination test decides first: a hallucination of the life-timed type gets 1350
    // frames, not 1800.
    const bool hallucination = (unit->statusFlags & kUnitHallucination) != 0;
    if (!hallucination && unit->unitType != kLifeTimedType)
        return;
    const uint16_t span = hallucination ? kHallucinationLife : kLifeTimedLife;
    // A timer of 0 is started at the full span and a longer one is cut to it, while a shorter one
    // goes on. For a hallucination 2000 becomes 1350, but 900 stays 900.
    if (unit->lifeTimer == 0 || unit->lifeTimer > span)
        unit->lifeTimer = span;
}

bool ModifyHitPoints(CUnit* unit, uint32_t percent) {
    // The value never falls below 1, so an action with 0 percent leaves the unit with hit points
    // instead of setting them to zero. The sum stays in 64 bits until it has been capped to the
    // range of int32_t.
    const int64_t value = std::max<int64_t>(PercentOf(percent, UnitTypeHitPoints[unit->unitType]), 1);
    SetUnitHitPoints(unit, int32_t(std::min<int64_t>(value, INT32_MAX)));
    LimitLifeTimer(unit);
    return true;
}

bool ModifyEnergy(CUnit* unit, uint32_t percent) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeHasEnergy) || (unit->statusFlags & kUnitHallucination))
        return false;
    // The rule gives energy in 256ths, and the shift makes whole points of it. Where no maxEnergy
    // rule is set the maximum is 0, and so is the energy given.
    const uint32_t maxWhole = UnitRules().maxEnergy ? UnitRules().maxEnergy(unit) >> 8 : 0;
    // Capped before the cast to a byte: 200 percent of 200 is 400, which would wrap to 144 but is
    // stored as 255.
    SetUnitEnergy(unit, uint8_t(std::min<int64_t>(PercentOf(percent, maxWhole), 255)));
    return true;
}

bool ModifyShields(CUnit* unit, uint32_t percent) {
    if (!UnitTypeHasShields[unit->unitType])
        return false;
    const uint32_t maximum = UnitTypeShields[unit->unitType];
    // The type table holds whole points and the unit 256ths: 50 percent of 60 is 30, stored as
    // 7680. Percentages over 100 stop at the type's maximum.
    unit->shields = int32_t(std::min<int64_t>(maximum, PercentOf(percent, maximum)) * 256);
    return true;
}

bool ModifyResourceAmount(CUnit* unit, uint32_t amount) {
    if (!(UnitTypeFlags[unit->unitType] & kTypeResourceContainer))
        return false;
    // Amounts beyond 16 bits stop at 65535; a bare cast would turn 70000 into 4464.
    SetResourceAmount(unit, uint16_t(std::min<uint32_t>(amount, 0xFFFF)));
    // Only the types 176 to 178 have a picture that follows the amount. Other resource containers
    // get the number alone.
    if (unit->unitType >= 176 && unit->unitType <= 178)
        SetResourceImageByAmount(unit);
    return true;
}

// ---- Giving units ----

bool NeverGiven(const CUnit* unit) {
    // Units refused here do not use up the action's count. Types 176 to 178 and 188 are also the
    // ones ActCreateUnits makes for the neutral player, whoever the action names.
    const uint16_t t = unit->unitType;
    return (unit->statusFlags & kUnitHallucination) || (t >= 176 && t <= 178) || t == 188 || t == 73 ||
           t == 85 || (UnitTypeFlags[t] & kTypeNeutralWhenChecked);
}

bool GiveUnit(CUnit* unit, uint32_t newOwner) {
    // The code for the current player is turned into the trigger's own player before the range
    // test. Codes that are still 12 or more name no single owner, so nothing is given.
    const uint32_t q = newOwner == kPlayerCodeCurrent ? TriggerPlayer : newOwner;
    if (q >= 12 || NeverGiven(unit) || unit->owner == q)
        return false;
    // The change of owner goes through a service that may not be set. The unit counts as given in
    // both branches.
    if (const auto setOwner = Services().setUnitOwner)
        setOwner(unit, uint8_t(q));
    else
        RunTriggerStandIn(TriggerStandIn::OwnerChange);
    return true;
}

// ---- Killing and removing ----

struct KillContext {
    uint16_t unitType = 0;
    const TLOCATION* location = nullptr;
    bool remove = false; // taken off the map first: no death is seen
};

constexpr uint8_t kOrderFlagHideOnDeath = 0x04;

void KillOrRemoveUnit(CUnit* unit, const KillContext& k) {
    if (k.remove)
        HideUnit(unit);
    KillUnit(unit);
}

// Subunits never match, so they neither use up the limit nor get killed on their own account. The
// owner is tested here because the search by location returns the units of all players.
bool KillsMatch(const CUnit* unit, uint32_t player, uint16_t unitType) {
    return !Dying(unit) && unit->owner == player && UnitMatchesOperand(unit->unitType, unitType) &&
           !(UnitTypeFlags[unit->unitType] & kTypeSubunit);
}

// Kills up to `limit` of the player's matching units; returns how many.
uint32_t KillForPlayer(uint32_t player, uint32_t limit, void* arg) {
    // The caller passes a KillContext through the untyped pointer; any other type here would be
    // misread.
    const KillContext& k = *static_cast<const KillContext*>(arg);
    uint32_t killed = 0;
    if (player >= 12)
        return 0;
    // Without a location the player's own unit list is walked; with one, the units in its
    // rectangle are searched.
    if (!k.location) {
        for (CUnit* unit = PlayerUnitList(uint8_t(player)); unit && killed < limit;) {
            // The next unit is fetched before the kill, so the walk does not rely on the links of
            // a unit that has just been killed.
            CUnit* next = unit->playerNext;
            if (KillsMatch(unit, player, k.unitType)) {
                KillOrRemoveUnit(unit, k);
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
        // The units a transport carries go with it and do not use up the count.
        bool carries = false;
        // The load is killed whatever its own type is: only the transport has to match the owner
        // and the unit operand.
        if (unit->owner == player && UnitMatchesOperand(unit->unitType, k.unitType))
            for (uint16_t id : unit->loadedUnits)
                if (CUnit* loaded = IdToLiveUnit(id); loaded && !Dying(loaded)) {
                    KillUnit(loaded);
                    carries = true;
                }
        if (KillsMatch(unit, player, k.unitType)) {
            // A removed transport leaves the map once its death begins, after its load.
            if (k.remove && carries) {
                // The flag has to be set before KillUnit starts the death. HideUnit is not called
                // on this path.
                unit->orderFlags |= kOrderFlagHideOnDeath;
                KillUnit(unit);
            } else {
                KillOrRemoveUnit(unit, k);
            }
            ++killed;
        }
    }
    return killed;
}

// Removing takes units off the map first, so that no death is seen.
uint32_t KillOrRemove(const TACTION& a, bool inLocation, bool remove) {
    // Without a location the action's count is ignored and all matching units go. With one, a
    // count of 0 means all as well.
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
    // The limit holds for each player separately: a count of 5 for a group of three players can
    // take up to 15 units.
    for (uint32_t i = 0; i < n; ++i)
        KillForPlayer(members[i], limit, &context);
    SnapshotState = kSnapshotStale;
    return 1;
}

// ---- Numbers ----

uint32_t Changed(uint32_t current, uint32_t n, uint8_t modifier) {
    // Subtraction stops at 0, so 50 less 80 gives 0 and does not wrap. It is also the default
    // branch, so callers first refuse other modifiers with NumberModifier.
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
    // The gathered total follows setting and adding but not subtracting. With 200 in stock and 500
    // gathered, subtracting 100 leaves 100 and 500, while setting to 50 makes both 50.
    ChangeCounter(stock, n, modifier);
    if (modifier != kModifierSubtract)
        ChangeCounter(gathered, n, modifier);
}

void ChangeScore(uint8_t kind, uint32_t p, uint32_t share, uint8_t modifier) {
    SetLiveTally(kind, p, int32_t(Changed(uint32_t(LiveTally(kind, p)), share, modifier)));
}

void ScoreForPlayer(uint32_t p, uint8_t kind, uint32_t n, uint8_t modifier) {
    // Kinds 0, 3 and 6 are sums, so the number is shared among their parts and each share is
    // rounded up. For kind 0, 10 gives (10 + 3) / 4 = 3 to each of four tallies, 12 in all; for
    // kind 3, 5 gives 3 to each of two. The custom score is not part of any sum.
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
    // Shifts the range back between 0 and limit - 1 without changing its size. With a limit of
    // 4096, -50..150 becomes 0..200, and 4000..4200 is moved by 105 to 3895..4095.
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

bool FindUnitAtLocation(const TLOCATION& location, uint16_t unitType, uint32_t code, int32_t& x, int32_t& y) {
    // Takes the first match in the finder's order, which need not be the one nearest the centre.
    // When nothing matches, x and y are left alone and the caller has to supply a point.
    const FinderList found(FindUnitsInRect(RectOf(location)));
    for (CUnit* unit : found) {
        if (LocationExcludesUnit(location.elevationFlags, unit))
            continue;
        if (UnitOwnedByGroup(code, unit) && UnitMatchesOperand(unit->unitType, unitType)) {
            x = SpriteX(*unit);
            y = SpriteY(*unit);
            return true;
        }
    }
    return false;
}

// Modifier 4 sets the flag, 5 clears it and 6 flips it. A unit whose type is untargetable by
// nature never loses it: with 6 and the flag set, the first test fails and `keeps` blocks the
// second.
bool SetUntargetable(CUnit* unit, uint32_t modifier) {
    const bool keeps = (UnitTypeFlags[unit->unitType] & kTypeUntargetable) != 0;
    const bool set = (unit->statusFlags & kUnitUntargetable) != 0;
    if (modifier == 4 || (modifier == 6 && !set))
        unit->statusFlags |= kUnitUntargetable;
    else if ((modifier == 5 || modifier == 6) && !keeps)
        unit->statusFlags &= ~kUnitUntargetable;
    return true;
}

// Slots are numbered from 1, so 0 means a unit without special properties. The range test also
// keeps the index inside the slot table, as the number comes straight from the action.
void ApplyPropertySlot(CUnit* unit, uint32_t slot) {
    if (slot < 1 || slot > kLastPropertySlot)
        return;
    const ResolvedUnitProperties p = ResolveUnitProperties(
        UnitPropertySlots[slot - 1], UnitTypeHitPoints[unit->unitType], UnitTypeShields[unit->unitType]);
    // Only properties marked valid are applied; the others keep what the unit was created with.
    // Hit points are held at 1 or more here too.
    if (p.valid & kPropHitPoints)
        SetUnitHitPoints(unit, int32_t(std::max<uint32_t>(p.hitPoints, 1)));
    if (p.valid & kPropShields)
        unit->shields = int32_t(p.shields);
    if (p.valid & kPropHallucination)
        MakeHallucination(unit);
}

// The position in the table is the action id, so entries must not be moved or left out. A list
// that is too short would still compile, and its last ids would be null pointers. SetupLeaderboard
// serves eleven ids and tells them apart by the id in the record.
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
    ActUnitOrderStandIn,     // 39 move units
    SetupLeaderboard,        // 40
    ActSetNextScenario,      // 41
    ActUnitOrderStandIn,     // 42 enable or disable a unit
    ActSetUntargetable,      // 43
    ActCreateUnits,          // 44
    ActSetDeaths,            // 45
    ActUnitOrderStandIn,     // 46 order units
    ActNone,                 // 47
    ActGiveUnits,            // 48
    ActModifyHitPoints,      // 49
    ActModifyEnergy,         // 50
    ActModifyShields,        // 51
    ActModifyResourceAmount, // 52
    ActUnitOrderStandIn,     // 53 hangar units
    ActPauseTimer,           // 54
    ActUnpauseTimer,         // 55
    ActSetResultFive,        // 56
    ActSetAllianceStatus,    // 57
    ActSetNoSkip,            // 58
    ActClearNoSkip,          // 59
};

} // namespace

// The product is taken in 64 bits because it can pass 32: 100 percent of 50,000,000 is
// 5,000,000,000 before the division. Fractions are dropped, so 33 percent of 50 is 16.
int64_t PercentOf(uint32_t percent, uint32_t maximum) {
    return int64_t(percent) * int64_t(maximum) / 100;
}

// The handler's result is passed back unchanged. The handlers defined below return 1 even when
// they refuse the operands, so the result does not tell whether anything was changed.
uint32_t RunTriggerAction(TACTION& action) {
    // The reader passes records as they are: an id past the table does nothing.
    if (action.id >= kActionCount)
        return 1;
    return kActions[action.id](action);
}

uint32_t ActNone(TACTION&) {
    return 1;
}

uint32_t ActUnitOrderStandIn(TACTION&) {
    RunTriggerStandIn(TriggerStandIn::UnitOrders);
    return 1;
}

uint32_t ActCreateUnits(TACTION& a) {
    const TLOCATION* location = nullptr;
    // Codes for groups of units lie past the type table, and no single unit can be made from them,
    // so they are refused here.
    if (!LocationOf(a, location) || a.unitType >= kUnitTypeCount)
        return 1;
    const LocationPoint centre = LocationCentre(*location);
    const uint32_t count = a.modifier == 0 ? 1 : a.modifier;
    const bool neutralType = (a.unitType >= 176 && a.unitType <= 178) || a.unitType == 188;
    GroupMemberList members{};
    const uint32_t n = GroupMembers(a.player, members);
    // The players take turns, one unit each per round, so when units can no longer be made no
    // player has had all of his first. A count of 3 for two players makes up to six units.
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t m = 0; m < n; ++m) {
            if (members[m] >= 8)
                continue;
            // Neutral types are still made once per listed player and round, but all of them go to
            // player 11.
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
    // The unit field carries the resource: 0 minerals, 1 gas, 2 both. The whole field is tested
    // and not the byte in `kind`, or 256 would pass as minerals.
    if (!NumberModifier(a.modifier) || a.unitType > 2)
        return 1;
    ForPlayersOfCode(a.player, [&](uint32_t p) {
        // Kind 2 gives the full amount to each resource; it is not shared out as a summed score
        // is.
        if (kind == 0 || kind == 2)
            ChangeResource(PlayerMinerals[p], GatheredMinerals[p], a.operand, a.modifier);
        if (kind == 1 || kind == 2)
            ChangeResource(PlayerGas[p], GatheredGas[p], a.operand, a.modifier);
    });
    return 1;
}

uint32_t ActSetScore(TACTION& a) {
    // The unit field carries the kind of score, 0 to 7, that ScoreForPlayer takes apart.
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
        // A single type changes its own count of lost units. A group code changes only that
        // group's tally and leaves the counts of its types alone; other codes change nothing.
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
    // The player picks the row of AllianceTable, so it is checked before use. Only this row is
    // written: how the others stand towards the player does not change.
    const uint32_t t = TriggerPlayer;
    if (t >= 12)
        return 1;
    const uint8_t value = a.unitType == 1 ? 1 : a.unitType == 2 ? 2 : 0;
    // The player's own entry is skipped here and serves as the choice in force. If the row is 1,
    // 1, 0, 0 for player 0 and player 2 is set to 2, the row becomes 1, 1, 2, 0; as the own entry
    // differs, the step below makes it 2, 2, 2, 0. A value of 0 ends the alliance with the named
    // players only.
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
    // Two locations take part: the location field names the one searched, the operand the one that
    // is moved.
    if (!LocationOf(a, source) || a.operand < 1 || a.operand > 255)
        return 1;
    int32_t x = 0, y = 0;
    // Without a matching unit the target is centred on the searched location itself.
    if (!FindUnitAtLocation(*source, a.unitType, a.player, x, y)) {
        const LocationPoint c = LocationCentre(*source);
        x = c.x;
        y = c.y;
    }
    TLOCATION& d = Locations[a.operand - 1];
    // The offset runs from the target's old centre to the new one, so its size is kept: 100..200
    // has its centre at 150, and a unit at 500 moves it by 350 to 450..550.
    const int32_t dx = x - (d.left + d.right) / 2, dy = y - (d.top + d.bottom) / 2;
    d.left += dx;
    d.right += dx;
    d.top += dy;
    d.bottom += dy;
    // At the map's edge the location is pushed back inside, so it may end up off the unit's
    // position.
    Clamped(d.left, d.right, int32_t(MapPixelWidth));
    Clamped(d.top, d.bottom, int32_t(MapPixelHeight));
    SnapshotState = kSnapshotStale;
    return 1;
}

uint32_t ActSetUntargetable(TACTION& a) {
    const TLOCATION* location = nullptr;
    if (!LocationOf(a, location))
        return 1;
    // The modifier holds the mode here and not a count, so ForUnitsInLocation cannot be used and
    // all matching units are changed.
    const FinderList found(FindUnitsInRect(RectOf(*location)));
    for (CUnit* unit : found)
        if (!LocationExcludesUnit(location->elevationFlags, unit) && UnitOwnedByGroup(a.player, unit) &&
            UnitMatchesOperand(unit->unitType, a.unitType))
            SetUntargetable(unit, a.modifier);
    return 1;
}

uint32_t ActGiveUnits(TACTION& a) {
    // The player field picks the present owners and the operand names the new one.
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
    // The unit field is not read: all types are let through, and ModifyResourceAmount refuses
    // those that hold no resources.
    ForUnitsInLocation(a, kUnitAny, ModifyResourceAmount, a.operand);
    return 1;
}

uint32_t SetupLeaderboard(TACTION& a) {
    // Set before the operands are checked, so it also happens when the record below is refused.
    LeaderboardTicker = 1;
    LeaderboardSetupRecord& s = LeaderboardSetup;
    // These two ids count within a location, which is stored from 0: number 5 becomes 4. Number 0
    // returns before anything in the record has changed.
    if (a.id == 18 || a.id == 34) {
        if (uint8_t(a.location) == 0)
            return 1;
        s.location = uint8_t(uint8_t(a.location) - 1);
    }
    // Id 40 takes only its goal from the action. The label from an earlier set-up stays in the
    // record.
    if (a.id == 40) {
        s.kind = 40;
        s.goal = a.operand;
        s.parameter = 2;
        return 1;
    }
    // The action id itself is kept as the kind, so code that reads the record has to know the ids
    // of the table.
    s.kind = a.id;
    s.parameter = a.unitType;
    s.goal = a.operand;
    s.label = a.text;
    return 1;
}
