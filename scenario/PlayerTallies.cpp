// Player tallies, groups and the leaderboard ranking.
#include "scenario/PlayerTallies.h"

#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "scenario/ActivePlayers.h"
#include "scenario/ScenarioSections.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>

// Answers questions about units, losses, kills, resources, scores and opponents for a player or a
// group, and ranks players for the leaderboard. Unit counts come from one shared snapshot, filled
// by TakeTallySnapshot from the live counters or by CountUnitsInLocation from the units found in a
// rectangle. GroupUnitCount reads whichever fill came last, so one of the two must run just before
// it. The other group totals read live values. A group query expands its player code through
// GroupMembers and adds up one number per member. The ranking gives each listed player a value or
// a remaining distance to a goal, then sorts.
std::array<int32_t, kTallyPlayers> CustomScores{};
// Tells which fill gSnapshot holds. While it stays kSnapshotWholeMap, TakeTallySnapshot keeps the
// old copy, so later counter changes stay unseen until the state is changed.
uint8_t SnapshotState = kSnapshotStale;
// Has a meaning only while SnapshotState is kSnapshotLocation.
uint8_t SnapshotLocation = 0;
LeaderboardSetupRecord LeaderboardSetup;
uint32_t LeaderboardShowsComputers = 1;
std::array<LeaderboardEntry, 8> LeaderboardEntries{};

namespace {

// One buffer serves both fills. A location count fills only the per-type counts and the owned and
// completed tallies; the other tallies are zero then, so losses and scores must not be read from
// here.
struct Snapshot {
    TypePlayerValues owned{};
    TypePlayerValues completed{};
    std::array<std::array<int32_t, kTallyPlayers>, kTallyKinds> tallies{};
};
Snapshot gSnapshot;

constexpr uint16_t kTransportWithUpgrade = 42;
constexpr uint8_t kTransportUpgrade = 24;
constexpr uint16_t kMenWithoutFlagA = 36, kMenWithoutFlagB = 59, kMenWithoutFlagC = 97;

// The live counter behind a tally kind, or null for a kind not kept.
int32_t* LiveCounter(uint8_t kind, uint32_t player) {
    // The counters are indexed by player, so this check must come before an address is formed.
    if (player >= kTallyPlayers)
        return nullptr;
    switch (kind) {
        case kTallyMenOwned:
            return &ClassACounts.existing[player];
        case kTallyMenCompleted:
            return &ClassACounts.completed[player];
        case 2:
            return &ClassACounts.produced[player];
        case kTallyMenLost:
            return &ClassACounts.lost[player];
        case kTallyMenKilled:
            return &ClassACounts.killed[player];
        case kTallyUnitScore:
            return &ClassACounts.buildScore[player];
        case kTallyKillScore:
            return &ClassACounts.killScore[player];
        case kTallyBuildingsOwned:
            return &ClassBCounts.existing[player];
        case kTallyBuildingsCompleted:
            return &ClassBCounts.completed[player];
        case 9:
            return &ClassBCounts.produced[player];
        case kTallyBuildingsLost:
            return &ClassBCounts.lost[player];
        case kTallyBuildingsRazed:
            return &ClassBCounts.killed[player];
        case kTallyBuildingScore:
            return &ClassBCounts.buildScore[player];
        case kTallyRazingScore:
            return &ClassBCounts.killScore[player];
        case kTallyFactoriesOwned:
            return &ClassCCounts.existing[player];
        case kTallyFactoriesCompleted:
            return &ClassCCounts.completed[player];
        case kTallyFactoriesLost:
            return &ClassCCounts.lost[player];
        case kTallyFactoriesRazed:
            return &ClassCCounts.killed[player];
        case kTallyCustomScore:
            return &CustomScores[player];
        // Kinds 18 to 26 end here; TakeTallySnapshot walks over them too and stores 0 for them.
        default:
            return nullptr;
    }
}

// Gives a's setting towards b; the reverse may differ. Players outside the table read as 0, the
// value GroupMembers looks for with code 14.
uint8_t Alliance(uint32_t a, uint32_t b) {
    return a < kPlayerCount && b < kPlayerCount ? AllianceTable[a][b] : uint8_t(0);
}

uint8_t SlotType(uint32_t p) {
    return p < PlayerSlots.size() ? PlayerSlots[p].type : uint8_t(kSlotInactive);
}

// A one-sided setting is not enough: 2 from a to b but 1 from b to a gives false.
bool MutualSharedVictory(uint32_t a, uint32_t b) {
    return Alliance(a, b) == 2 && Alliance(b, a) == 2;
}

// The snapshot's tally of a player (0..11).
int32_t SnapTally(uint8_t kind, uint32_t p) {
    return kind < kTallyKinds && p < kTallyPlayers ? gSnapshot.tallies[kind][p] : 0;
}

void AddSnap(uint8_t kind, uint32_t p) {
    ++gSnapshot.tallies[kind][p];
}

// Counts one unit under its type and its categories. The factory tally comes on top of the men or
// buildings tally, and men win when a type has both flags. The three special types, if they have
// neither flag, raise the men owned tally but have no such rule in TallyCompleted.
void TallyOwned(const CUnit* unit) {
    const uint16_t t = unit->unitType;
    const uint32_t p = unit->owner;
    const uint8_t g = UnitTypeGroupFlags[t];
    ++gSnapshot.owned[t][p];
    if (g & kCountClassC)
        AddSnap(kTallyFactoriesOwned, p);
    if (g & kCountClassA)
        AddSnap(kTallyMenOwned, p);
    else if (g & kCountClassB)
        AddSnap(kTallyBuildingsOwned, p);
    else if (t == kMenWithoutFlagA || t == kMenWithoutFlagB || t == kMenWithoutFlagC)
        AddSnap(kTallyMenOwned, p);
}

// Accepts null, so the result of an id lookup can be passed on unchecked.
bool LiveLoadedUnit(const CUnit* unit) {
    return unit && unit->sprite && !(unit->orderId == 0 && unit->orderState == 1);
}

void TallyCompleted(const CUnit* unit, uint32_t p, uint32_t depth);

// Counts the units carried inside for the outer unit's player p, not for their own owner. If the
// upgradeLevel hook is set and reports 0, the load of type 42 is ignored; without the hook it is
// counted.
void TallyLoaded(const CUnit* unit, uint32_t p, uint32_t depth) {
    if (unit->statusFlags & kUnitHallucination)
        return; // units carry no loaded ids unless their type has transport space
    if (unit->unitType == kTransportWithUpgrade && UnitRules().upgradeLevel &&
        UnitRules().upgradeLevel(uint8_t(p), kTransportUpgrade) == 0)
        return;
    for (uint16_t id : unit->loadedUnits)
        if (CUnit* loaded = IdToLiveUnit(id); LiveLoadedUnit(loaded))
            TallyCompleted(loaded, p, depth + 1);
}

// Calls TallyLoaded, which calls back here for each carried unit. A unit found on the map has
// depth 0, its load 1 and the load of that 2; the depth check ends the recursion at 3. Carried
// units count as completed without a look at their flag and add nothing to the owned counts, so a
// transport with four of them adds 1 owned and 5 completed.
void TallyCompleted(const CUnit* unit, uint32_t p, uint32_t depth) {
    const uint16_t t = unit->unitType;
    if (t >= kUnitTypeCount || p >= kTallyPlayers || depth > 2)
        return;
    ++gSnapshot.completed[t][p];
    TallyLoaded(unit, p, depth);
    const uint8_t g = UnitTypeGroupFlags[t];
    if (g & kCountClassC)
        AddSnap(kTallyFactoriesCompleted, p);
    if (g & kCountClassA)
        AddSnap(kTallyMenCompleted, p);
    else if (g & kCountClassB)
        AddSnap(kTallyBuildingsCompleted, p);
}

// The unit finder's visit of a location: every unit in its rectangle.
TRECT16 LocationRect(const TLOCATION& raw) {
    const TLOCATION l = LocationOnMap(raw);
    return {int16_t(l.left), int16_t(l.top), int16_t(l.right), int16_t(l.bottom)};
}

// Adds one(member, arg) over the group; an empty group gives 0. The sum is unsigned and wraps, so
// a negative counter still cancels out: -5, seen as 4294967291, plus 8 gives 3.
uint32_t ValueOf(uint32_t code, uint32_t (*one)(uint32_t player, uint32_t arg), uint32_t arg) {
    GroupMemberList members{};
    const uint32_t n = GroupMembers(code, members);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += one(members[i], arg);
    return sum;
}

// The low 16 bits of arg hold the unit type and the bits above them the completed choice: type 37,
// completed, arrives as 0x10025. The player indexes the arrays directly and must be below
// kTallyPlayers.
uint32_t UnitCountOf(uint32_t p, uint32_t arg) {
    const uint16_t type = uint16_t(arg & 0xFFFF);
    const bool completed = (arg >> 16) != 0;
    if (type < kUnitTypeCount)
        return uint32_t(completed ? gSnapshot.completed[type][p] : gSnapshot.owned[type][p]);
    switch (type) {
        // Factories are not added, because the location tallies count them beside the men or
        // buildings tally and a third term would count them twice.
        case kUnitAny:
            return completed ? uint32_t(SnapTally(kTallyMenCompleted, p)) +
                                   uint32_t(SnapTally(kTallyBuildingsCompleted, p))
                             : uint32_t(SnapTally(kTallyMenOwned, p)) +
                                   uint32_t(SnapTally(kTallyBuildingsOwned, p));
        case kUnitMen:
            return uint32_t(SnapTally(completed ? kTallyMenCompleted : kTallyMenOwned, p));
        case kUnitBuildings:
            return uint32_t(SnapTally(completed ? kTallyBuildingsCompleted : kTallyBuildingsOwned, p));
        case kUnitFactories:
            return uint32_t(SnapTally(completed ? kTallyFactoriesCompleted : kTallyFactoriesOwned, p));
        default:
            return 0;
    }
}

// Does for live losses and kills what UnitCountOf does for the snapshot; the caller picks the
// three tally kinds, and an unknown category gives 0.
uint32_t CategoryTally(uint32_t p, uint16_t type, uint8_t men, uint8_t buildings, uint8_t factories) {
    switch (type) {
        case kUnitAny:
            return uint32_t(LiveTally(men, p)) + uint32_t(LiveTally(buildings, p));
        case kUnitMen:
            return uint32_t(LiveTally(men, p));
        case kUnitBuildings:
            return uint32_t(LiveTally(buildings, p));
        case kUnitFactories:
            return uint32_t(LiveTally(factories, p));
        default:
            return 0;
    }
}

uint32_t DeathsOf(uint32_t p, uint32_t type) {
    if (type < kUnitTypeCount)
        return uint32_t(LostUnitCounts[type][p]);
    return CategoryTally(p, uint16_t(type), kTallyMenLost, kTallyBuildingsLost, kTallyFactoriesLost);
}

uint32_t KillsOf(uint32_t p, uint32_t type) {
    if (type < kUnitTypeCount)
        return uint32_t(KilledUnitCounts[type][p]);
    return CategoryTally(p, uint16_t(type), kTallyMenKilled, kTallyBuildingsRazed, kTallyFactoriesRazed);
}

uint32_t ResourcesOf(uint32_t p, uint32_t kind) {
    switch (kind) {
        case 0:
            return uint32_t(PlayerMinerals[p]);
        case 1:
            return uint32_t(PlayerGas[p]);
        case 2:
            return uint32_t(PlayerMinerals[p]) + uint32_t(PlayerGas[p]);
        default:
            return 0;
    }
}

uint32_t Live(uint8_t kind, uint32_t p) {
    return uint32_t(LiveTally(kind, p));
}

// Kinds 0, 3 and 6 are sums of the single scores 1, 2, 4, 5 and 7. The kParts table in GoalValue
// repeats this split and must change with it.
uint32_t ScoreOf(uint32_t p, uint32_t kind) {
    switch (kind) {
        case 0:
            return Live(kTallyUnitScore, p) + Live(kTallyKillScore, p) + Live(kTallyBuildingScore, p) +
                   Live(kTallyRazingScore, p) + Live(kTallyCustomScore, p);
        case 1:
            return Live(kTallyUnitScore, p);
        case 2:
            return Live(kTallyBuildingScore, p);
        case 3:
            return Live(kTallyUnitScore, p) + Live(kTallyBuildingScore, p);
        case 4:
            return Live(kTallyKillScore, p);
        case 5:
            return Live(kTallyRazingScore, p);
        case 6:
            return Live(kTallyKillScore, p) + Live(kTallyRazingScore, p);
        case 7:
            return Live(kTallyCustomScore, p);
        default:
            return 0;
    }
}

bool CountsAsOpponentSide(uint32_t p) {
    const uint8_t type = SlotType(p);
    return type != 3 && type != 7;
}

// Collects the opponents of p and of each active player who shares victory with p both ways; the
// marks keep a player from being counted twice. Say 0 shares with 1 and with 2, but 1 and 2 do not
// share with each other: b = 1 marks 2 and b = 2 marks 1, so player 0 gets 2. Player p is never
// marked, since each b is p itself or shares with it.
uint32_t OpponentsOf(uint32_t p, uint32_t) {
    if (p >= 8 || !CountsAsOpponentSide(p))
        return 0;
    std::array<bool, 8> marked{};
    int32_t ib = kActivePlayersStart;
    for (uint32_t b = NextActivePlayer(ib); b != kNoActivePlayer; b = NextActivePlayer(ib)) {
        if (!CountsAsOpponentSide(b) || (b != p && !MutualSharedVictory(b, p)))
            continue;
        // The inner scan needs its own cursor, or it would move the outer one.
        int32_t ic = kActivePlayersStart;
        for (uint32_t c = NextActivePlayer(ic); c != kNoActivePlayer; c = NextActivePlayer(ic))
            if (c != b && CountsAsOpponentSide(c) && !MutualSharedVictory(b, c))
                marked[c] = true;
    }
    return uint32_t(std::count(marked.begin(), marked.end(), true));
}

// ---- The leaderboard ----

bool OnBoard(uint32_t p) {
    // Any slot type other than human depends on the switch.
    return SlotType(p) == kSlotHuman || LeaderboardShowsComputers != 0;
}

// Stops at 0 once the goal is reached; a plain unsigned 10 - 12 would wrap to 4294967294.
uint32_t Shortfall(uint32_t goal, uint32_t value) {
    return value < goal ? goal - value : 0;
}

// Hands p on as a player code, which below 12 names that player alone. The snapshot is requested
// for each player, but the fill returns at once after the first, because the state already
// matches.
uint32_t BoardValue(uint32_t p) {
    const LeaderboardSetupRecord& s = LeaderboardSetup;
    switch (s.kind) {
        case 17:
            TakeTallySnapshot();
            return GroupUnitCount(p, s.parameter, true);
        case 18:
            CountUnitsInLocation(s.location);
            return GroupUnitCount(p, s.parameter, true);
        case 19:
            return GroupResources(p, uint8_t(s.parameter));
        case 20:
            return GroupKills(p, s.parameter);
        case 21:
            return GroupScore(p, uint8_t(s.parameter));
        default:
            return 0;
    }
}

// Gives how much is still missing, so 0 means the goal is reached. Where several resources or
// scores count, each must reach the goal alone: with goal 100, 150 minerals and 30 gas leave 0 +
// 70 = 70, although the total is 180.
uint32_t GoalValue(uint32_t p) {
    const LeaderboardSetupRecord& s = LeaderboardSetup;
    const uint32_t goal = s.goal;
    switch (s.kind) {
        case 33:
            TakeTallySnapshot();
            return Shortfall(goal, GroupUnitCount(p, s.parameter, true));
        case 34:
            CountUnitsInLocation(s.location);
            return Shortfall(goal, GroupUnitCount(p, s.parameter, true));
        case 35:
            if (s.parameter == 2)
                return Shortfall(goal, GroupResources(p, 0)) + Shortfall(goal, GroupResources(p, 1));
            return Shortfall(goal, GroupResources(p, uint8_t(s.parameter)));
        case 36:
            return Shortfall(goal, GroupKills(p, s.parameter));
        case 37: {
            // The row number is the score kind, and the row lists the single kinds it is made of.
            // The 0xFF mark must end each row, because unused cells are 0 and would be read as
            // kind 0, the full total.
            static constexpr uint8_t kParts[8][6] = {{7, 1, 2, 4, 5, 0xFF}, {1, 0xFF}, {2, 0xFF},
                                                     {1, 2, 0xFF},          {4, 0xFF}, {5, 0xFF},
                                                     {4, 5, 0xFF},          {7, 0xFF}};
            // An unknown score kind counts as a score of 0, so the whole goal is missing.
            if (s.parameter >= 8)
                return Shortfall(goal, 0);
            uint32_t sum = 0;
            for (const uint8_t kind : kParts[s.parameter]) {
                if (kind == 0xFF)
                    break;
                sum += Shortfall(goal, GroupScore(p, kind));
            }
            return sum;
        }
        case 40:
            return Shortfall(goal, GroupResources(p, 0)) + Shortfall(goal, GroupResources(p, 1));
        default:
            return 0;
    }
}

// Entries without a player go last. Two of them compare as equal, which keeps the comparison a
// strict order, as std::sort requires.
void SortBoard(bool largestFirst) {
    std::sort(LeaderboardEntries.begin(), LeaderboardEntries.end(),
              [largestFirst](const LeaderboardEntry& a, const LeaderboardEntry& b) {
                  if ((a.player < 0) != (b.player < 0))
                      return a.player >= 0;
                  if (a.player < 0)
                      return false;
                  if (a.value != b.value)
                      return largestFirst ? a.value > b.value : a.value < b.value;
                  return a.player < b.player; // a fixed order for equal values
              });
}

} // namespace

int32_t LiveTally(uint8_t kind, uint32_t player) {
    const int32_t* counter = LiveCounter(kind, player);
    return counter ? *counter : 0;
}

// A kind or player without a counter is ignored. A snapshot already taken does not change.
void SetLiveTally(uint8_t kind, uint32_t player, int32_t value) {
    if (int32_t* counter = LiveCounter(kind, player))
        *counter = value;
}

// Writes the members to the front of out and leaves the entries past the returned number
// untouched. Codes 14 to 16 follow the trigger player's own setting towards p, while 26 looks at
// both directions. Codes 18 to 21 become forces 1 to 4.
uint32_t GroupMembers(uint32_t code, GroupMemberList& out) {
    uint32_t n = 0;
    if (code < 12 && code != 12) {
        out[n++] = uint8_t(code);
        return n;
    }
    const uint32_t t = TriggerPlayer;
    if (code == kPlayerCodeCurrent) {
        if (t < kTallyPlayers)
            out[n++] = uint8_t(t);
        return n;
    }
    // Only 14 to 21 and 26 get past this line; the default case below depends on that, since it
    // takes what remains as a force.
    if (code < 14 || code > 26 || (code >= 22 && code <= 25))
        return 0;
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
        bool member = false;
        switch (code) {
            case 14:
                member = p != t && Alliance(t, p) == 0;
                break;
            case 15:
                member = p != t && Alliance(t, p) == 2;
                break;
            case 16:
                member = p != t && Alliance(t, p) == 1;
                break;
            case 17:
                member = true;
                break;
            case 26:
                member = p != t && !MutualSharedVictory(p, t);
                break;
            default:
                member = PlayerSlots[p].force == code - 17;
                break;
        }
        if (member)
            out[n++] = uint8_t(p);
    }
    // Players 8 to 11 follow the active ones, without a check that they are active. The list holds
    // 12, so the scan may yield no more than 8 here.
    if (code == 17)
        for (uint8_t p = 8; p < kTallyPlayers; ++p)
            out[n++] = p;
    return n;
}

bool GroupHasMember(uint32_t code, uint32_t player) {
    GroupMemberList members{};
    const uint32_t n = GroupMembers(code, members);
    // Only the first n entries are searched; the rest are 0 and would make player 0 look like a
    // member.
    return std::find(members.begin(), members.begin() + n, player) != members.begin() + n;
}

// Each operation receives the whole limit, not what is left of it. The test comes after the call:
// with limit 5, results 2 and 3 end the loop, while 2 and 4 let it go on.
uint32_t SumOverPlayerGroupUpTo(uint32_t code, uint32_t limit, GroupOperation operation, void* context) {
    GroupMemberList members{};
    const uint32_t n = GroupMembers(code, members);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += operation(members[i], limit, context);
        if (sum == limit)
            break;
    }
    return sum;
}

// Only the whole-map state returns early, so a location count in between forces a new copy.
void TakeTallySnapshot() {
    if (SnapshotState == kSnapshotWholeMap)
        return;
    gSnapshot.owned = OwnedUnitCounts;
    gSnapshot.completed = CompletedUnitCounts;
    for (uint8_t kind = 0; kind < kTallyKinds; ++kind)
        for (uint32_t p = 0; p < kTallyPlayers; ++p)
            gSnapshot.tallies[kind][p] = LiveTally(kind, p);
    SnapshotState = kSnapshotWholeMap;
}

// A set bit shuts a level out: 0x01, 0x02 and 0x04 for ground units on low, middle and high
// ground, 0x08, 0x10 and 0x20 for airborne ones. A flyer over middle ground tests 0x08 << 1 =
// 0x10. A unit without a sprite or with its tile outside the map is not excluded.
bool LocationExcludesUnit(uint16_t elevationFlags, const CUnit* unit) {
    if (!unit->sprite || MapTileWidth == 0)
        return false;
    const int32_t x = SpriteX(*unit) / 32, y = SpriteY(*unit) / 32;
    if (x < 0 || y < 0 || x >= MapTileWidth || y >= MapTileHeight)
        return false;
    const uint32_t flags = TileFlags[size_t(y) * MapTileWidth + size_t(x)];
    const uint32_t level = (flags & kTileHighGround) ? 2 : (flags & kTileMiddleGround) ? 1 : 0;
    const uint32_t bit = (unit->statusFlags & kUnitAirborne) ? 0x08u << level : 0x01u << level;
    return (elevationFlags & bit) != 0;
}

void CountUnitsInLocation(uint32_t locationIndex) {
    if (SnapshotState == kSnapshotLocation && SnapshotLocation == locationIndex)
        return;
    // The state is recorded before the index is checked, so an unknown location leaves an all-zero
    // count.
    SnapshotState = kSnapshotLocation;
    SnapshotLocation = uint8_t(locationIndex);
    gSnapshot = {};
    if (locationIndex >= Locations.size())
        return;
    const TLOCATION& location = Locations[locationIndex];
    const FinderList found(FindUnitsInRect(LocationRect(location)));
    for (CUnit* unit : found) {
        // The owner check keeps the player index in TallyOwned within its arrays.
        if (LocationExcludesUnit(location.elevationFlags, unit) || (unit->statusFlags & kUnitHallucination) ||
            (UnitTypeFlags[unit->unitType] & kTypeSubunit) || unit->owner >= kTallyPlayers)
            continue;
        TallyOwned(unit);
        if (unit->statusFlags & kUnitCompleted)
            TallyCompleted(unit, unit->owner, 0);
    }
}

uint32_t GroupUnitCount(uint32_t code, uint16_t unitType, bool completedOnly) {
    return ValueOf(code, UnitCountOf, uint32_t(unitType) | (completedOnly ? 0x10000u : 0u));
}

uint32_t GroupDeaths(uint32_t code, uint16_t unitType) {
    return ValueOf(code, DeathsOf, unitType);
}

uint32_t GroupKills(uint32_t code, uint16_t unitType) {
    return ValueOf(code, KillsOf, unitType);
}

uint32_t GroupResources(uint32_t code, uint8_t kind) {
    return ValueOf(code, ResourcesOf, kind);
}

uint32_t GroupScore(uint32_t code, uint8_t kind) {
    return ValueOf(code, ScoreOf, kind);
}

// Adds the members' separate counts, so an opponent shared by two members counts twice.
uint32_t GroupOpponentCount(uint32_t code) {
    return ValueOf(code, OpponentsOf, 0);
}

bool UnitOwnedByGroup(uint32_t code, const CUnit* unit) {
    return unit && GroupHasMember(code, unit->owner);
}

// Goes by the flags alone: a type with both the men and the buildings flag matches either operand,
// while the tallies take men first.
bool UnitMatchesOperand(uint16_t type, uint16_t operand) {
    if (operand < kUnitTypeCount)
        return type == operand;
    if (type >= kUnitTypeCount)
        return false;
    const uint8_t g = UnitTypeGroupFlags[type];
    switch (operand) {
        case kUnitAny:
            return true;
        case kUnitMen:
            return (g & kCountClassA) != 0;
        case kUnitBuildings:
            return (g & kCountClassB) != 0;
        case kUnitFactories:
            return (g & kCountClassC) != 0;
        default:
            return false;
    }
}

// An unknown kind leaves the board empty. During filling a player's entry sits at its own index,
// so active players must be below 8; after the sort only the player field tells whose entry it is.
void LeaderboardRanking() {
    LeaderboardEntries.fill({});
    const uint8_t kind = LeaderboardSetup.kind;
    const bool valueBoard = kind >= 17 && kind <= 21;
    const bool goalBoard = (kind >= 33 && kind <= 37) || kind == 40;
    if (!valueBoard && !goalBoard)
        return;
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
        if (!OnBoard(p))
            continue;
        LeaderboardEntries[p].player = int32_t(p);
        LeaderboardEntries[p].value = valueBoard ? BoardValue(p) : GoalValue(p);
    }
    // Value boards put the largest first, goal boards the smallest shortfall.
    SortBoard(valueBoard);
}
