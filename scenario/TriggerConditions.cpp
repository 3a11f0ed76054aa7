// The condition table.
#include "scenario/TriggerConditions.h"

#include "scenario/ActivePlayers.h"
#include "scenario/PlayerTallies.h"

namespace {

// Evaluates one trigger condition by calling through a table of handlers indexed by condition id.
// A typical handler fetches one number, for the condition's player code or from game state, and
// hands it with the condition's comparison and amount to CompareTriggerAmount; the constant,
// switch, most and least handlers decide for themselves. Handlers that count units must refresh
// the tallies first, because GroupUnitCount takes no location and answers from what was counted
// before it. The condition record itself is never changed.
enum : uint8_t { kAtLeast = 0, kAtMost = 1, kSwitchSet = 2, kSwitchCleared = 3, kExactly = 10 };

using Handler = bool (*)(const TCONDITION&);

// The condition's location as a 0-based index; false for none.
bool LocationIndex(const TCONDITION& c, uint32_t& index) {
    // Only the low byte of the field counts, and it is 1-based: 1 gives index 0, 255 gives index
    // 254. With 0 the index is left untouched, so callers must test the result before using it.
    const uint8_t number = uint8_t(c.location);
    if (number == 0)
        return false;
    index = number - 1u;
    return true;
}

bool Always(const TCONDITION&) {
    return true;
}

bool Never(const TCONDITION&) {
    return false;
}

bool Countdown(const TCONDITION& c) {
    return CompareTriggerAmount(CountdownTimer, c.comparison, c.amount);
}

// An at most test counts units still being built; the others finished ones.
bool CompletedOnly(uint8_t comparison) {
    // With two finished units and one under construction, "at most 2" counts 3 and fails, while
    // "at least 2" and "exactly 2" count 2 and hold.
    return comparison != kAtMost;
}

bool UnitCount(const TCONDITION& c) {
    // The snapshot must come before the count: a location condition checked earlier may have left
    // tallies for its own area.
    TakeTallySnapshot();
    return CompareTriggerAmount(GroupUnitCount(c.player, c.unitType, CompletedOnly(c.comparison)),
                                c.comparison, c.amount);
}

bool UnitCountAt(const TCONDITION& c) {
    uint32_t index = 0;
    // Without a location the condition is false whatever the comparison, even for "at most" or
    // "exactly 0".
    if (!LocationIndex(c, index))
        return false;
    CountUnitsInLocation(index);
    return CompareTriggerAmount(GroupUnitCount(c.player, c.unitType, CompletedOnly(c.comparison)),
                                c.comparison, c.amount);
}

bool Resources(const TCONDITION& c) {
    return CompareTriggerAmount(GroupResources(c.player, c.kind), c.comparison, c.amount);
}

bool Kills(const TCONDITION& c) {
    return CompareTriggerAmount(GroupKills(c.player, c.unitType), c.comparison, c.amount);
}

bool Deaths(const TCONDITION& c) {
    return CompareTriggerAmount(GroupDeaths(c.player, c.unitType), c.comparison, c.amount);
}

bool Score(const TCONDITION& c) {
    return CompareTriggerAmount(GroupScore(c.player, c.kind), c.comparison, c.amount);
}

bool Opponents(const TCONDITION& c) {
    // Only the low byte of the count is compared.
    return CompareTriggerAmount(GroupOpponentCount(c.player) & 0xFF, c.comparison, c.amount);
}

bool Switch(const TCONDITION& c) {
    // The comparison field carries the wanted state here and the kind field the switch number; the
    // amount is not used. A comparison other than 2 or 3 fails in either state.
    if (c.comparison == kSwitchSet)
        return SwitchIsSet(c.kind);
    if (c.comparison == kSwitchCleared)
        return !SwitchIsSet(c.kind);
    return false;
}

bool Elapsed(const TCONDITION& c) {
    return CompareTriggerAmount(ElapsedGameTime, c.comparison, c.amount);
}

// Most and least: the trigger player's value against every active
// player's; ties count for both.
enum class Measure : uint8_t { Units, UnitsAt, Kills, Score, Resources };

uint32_t ValueFor(Measure measure, const TCONDITION& c, uint32_t p) {
    switch (measure) {
        case Measure::Units:
        case Measure::UnitsAt:
            // Both unit measures read the same tallies; PrepareMeasure has decided whether they
            // cover the map or one location. Units under construction are left out, unlike in an
            // "at most" unit count.
            return GroupUnitCount(p, c.unitType, true);
        case Measure::Kills:
            return GroupKills(p, c.unitType);
        case Measure::Score:
            return GroupScore(p, c.kind);
        case Measure::Resources:
            return GroupResources(p, c.kind);
    }
    return 0;
}

// Runs once before the players are compared, so that all of them are measured on the same tallies.
// False means the condition names no location and cannot hold. Kills, scores and resources need no
// preparation.
bool PrepareMeasure(Measure measure, const TCONDITION& c) {
    if (measure == Measure::Units)
        TakeTallySnapshot();
    if (measure != Measure::UnitsAt)
        return true;
    uint32_t index = 0;
    if (!LocationIndex(c, index))
        return false;
    CountUnitsInLocation(index);
    return true;
}

template <Measure M>
bool Most(const TCONDITION& c) {
    if (!PrepareMeasure(M, c))
        return false;
    // Starting from 0 lets the test hold when every active player has 0. With values 4, 7 and 7
    // the best is 7, so both players with 7 pass and the one with 4 fails. A trigger player who is
    // not active keeps 0 and passes only if nobody has more.
    uint32_t best = 0, mine = 0;
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
        const uint32_t v = ValueFor(M, c, p);
        if (v > best)
            best = v;
        if (p == TriggerPlayer)
            mine = v;
    }
    return mine >= best;
}

template <Measure M>
bool Least(const TCONDITION& c) {
    if (!PrepareMeasure(M, c))
        return false;
    // Both start at the highest value, so a trigger player who is not active keeps 0xFFFFFFFF and
    // fails as soon as an active player has less. With values 2, 2 and 5 the best ends at 2 and
    // both players with 2 pass.
    uint32_t best = 0xFFFFFFFF, mine = 0xFFFFFFFF;
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
        const uint32_t v = ValueFor(M, c, p);
        if (v <= best)
            best = v;
        if (p == TriggerPlayer)
            mine = v;
    }
    return mine <= best;
}

// The position in the table is the condition id stored in the maps, so entries must not be moved.
// Ids without a test of their own still need an entry, since a gap would leave a null handler to
// be called.
constexpr Handler kConditions[kConditionCount] = {
    Always,                    // 0
    Countdown,                 // 1
    UnitCount,                 // 2
    UnitCountAt,               // 3
    Resources,                 // 4
    Kills,                     // 5
    Most<Measure::Units>,      // 6
    Most<Measure::UnitsAt>,    // 7
    Most<Measure::Kills>,      // 8
    Most<Measure::Score>,      // 9
    Most<Measure::Resources>,  // 10
    Switch,                    // 11
    Elapsed,                   // 12
    Never,                     // 13
    Opponents,                 // 14
    Deaths,                    // 15
    Least<Measure::Units>,     // 16
    Least<Measure::UnitsAt>,   // 17
    Least<Measure::Kills>,     // 18
    Least<Measure::Score>,     // 19
    Least<Measure::Resources>, // 20
    Score,                     // 21
    Always,                    // 22
    Never,                     // 23
};

} // namespace

// Switch states 2 and 3 fall to the default, so a numeric condition carrying one of them is false.
bool CompareTriggerAmount(uint32_t value, uint8_t comparison, uint32_t amount) {
    switch (comparison) {
        case kAtLeast:
            return value >= amount;
        case kAtMost:
            return value <= amount;
        case kExactly:
            return value == amount;
        default:
            return false;
    }
}

bool CheckTriggerCondition(const TCONDITION& condition) {
    // The reader passes records as they are: an id past the table is false.
    if (condition.id >= kConditionCount)
        return false;
    return kConditions[condition.id](condition);
}
