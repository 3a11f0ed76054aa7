// The score screen's table.
#include "glue/gluScore.h"

#include "kavel/core/KStr.h"
#include "match/NetError.h"
#include "match/PlayerForces.h"
#include "objects/UnitCounts.h"
#include "scenario/ActivePlayers.h"
#include "scenario/ScenarioSections.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

// Turns the match's player slots and counters into a sorted table whose numbers count up on the
// screen. InitScores captures names, groups and slot types once per match, and FillScoreRows then
// rebuilds the rows for one page from the live counters. SortScoreRows must follow the fill, since
// it reads the filled values; afterwards a row's index is no longer its slot, and only its entry
// field leads back to ScoreEntries. ScoreCountTick then advances the counts until it returns true.
std::array<ScoreEntry, kScoreEntryCount> ScoreEntries{};
// Counts the named entries, not the highest index in use: entries stay at their slot's index, so
// there can be gaps between them.
uint32_t ScoreEntryCount = 0;
bool ScoresReady = false;
bool LocalPlayerObserves = false;
std::array<ScoreRow, kScoreRowCount> ScoreRows{};
std::array<uint32_t, 3> ScoreColumnMax{};

namespace {

constexpr uint8_t kSlotObserver = 9;
constexpr uint8_t kSlotGoneHuman = 10, kSlotGoneComputer = 11;
constexpr uint32_t kComputerNameString = 11;
constexpr uint32_t kForceNameString = 18;
enum : uint8_t { kOptionMapForces1 = 8, kOptionMapForces2 = 12, kOptionMapForces3 = 18 };
// Shifted left by 32 this is about 4.6e18, far above the largest plain key of 2^35, so the win,
// neutral and loss bands cannot overlap, and a loser still stays above INT64_MIN.
constexpr int64_t kWinnerBonus = 0x3FFFFFFF;
// Below every loser.
constexpr int64_t kInactiveKey = INT64_MIN;
enum : uint32_t { kResultWin = 1, kResultLoss = 2 };

bool IsComputerType(uint32_t type) {
    return type == kSlotComputer || type == kSlotGoneComputer;
}

bool IsPlayerType(uint32_t type) {
    return type == kSlotComputer || type == kSlotHuman || type == kSlotGoneHuman || type == kSlotGoneComputer;
}

// The buffer is cleared first and at most size - 1 bytes are copied, so the result is terminated
// even when the source fills its field: a 25-byte name keeps up to 24 characters.
void CopyName(char* out, size_t size, const char* text, size_t length) {
    std::memset(out, 0, size);
    std::memcpy(out, text, std::min(size - 1, strnlen(text, length)));
}

// By default an entry shows its own slot's counters; in a team game with a known leader it shows
// the leader's instead. Forces are numbered from 1, hence the s.force - 1 indexes.
void SetGroup(ScoreEntry& entry, uint32_t slot) {
    const PlayerSlot& s = PlayerSlots[slot];
    entry.group = slot;
    if (IsTeamGame() && s.force >= 1 && s.force <= kMaxTeams) {
        const char* force = GetNetworkString(kForceNameString + s.force);
        CopyName(entry.groupName, sizeof entry.groupName, force ? force : "", sizeof entry.groupName);
        if (TeamLeaderSlots[s.force - 1] != kNoTeamLeader)
            entry.group = TeamLeaderSlots[s.force - 1];
    }
    // This runs after the team naming, so a non-empty map force name replaces the network one; the
    // group itself is left alone.
    const auto& options = ScenarioSettings.gameOptions;
    if (options[kOptionMapForces1] == 0 && options[kOptionMapForces2] == 0 &&
        options[kOptionMapForces3] == 0 && s.force >= 1 && s.force <= kForceCount) {
        const char* name = GetScenarioString(MapForceNames[s.force - 1]);
        if (name && name[0])
            CopyName(entry.groupName, sizeof entry.groupName, name, sizeof entry.groupName);
    }
}

// Negative counters and players outside the array read as 0, which keeps the unsigned sums
// meaningful.
uint32_t Counter(const PlayerValues& values, uint32_t player) {
    return player < values.size() ? uint32_t(std::max(0, values[player])) : 0;
}

// The page's three values and total from the counters of a player.
std::array<uint32_t, kScoreValues> PageValues(uint32_t page, uint32_t p) {
    const ClassCounts& units = ClassACounts;
    const ClassCounts& structures = ClassBCounts;
    const uint32_t unitScore = Counter(units.buildScore, p) + Counter(units.killScore, p);
    const uint32_t structureScore = Counter(structures.buildScore, p) + Counter(structures.killScore, p);
    const uint32_t gas = Counter(GatheredGas, p), minerals = Counter(GatheredMinerals, p);
    switch (page) {
        case kScoreUnits:
            return {Counter(units.produced, p), Counter(units.killed, p), Counter(units.lost, p), unitScore};
        case kScoreStructures:
            return {Counter(structures.produced, p), Counter(structures.killed, p),
                    Counter(structures.lost, p), structureScore};
        case kScoreResources: {
            // Spent is gathered minus still held, in 64 bits because it can go negative when the
            // stock exceeds what was gathered. Gathering 500 and 800 while holding 100 and 300
            // gives 900; a negative result shows as 0.
            const int64_t spent =
                int64_t(gas) + minerals - Counter(PlayerGas, p) - Counter(PlayerMinerals, p);
            return {gas, minerals, uint32_t(std::clamp<int64_t>(spent, 0, UINT32_MAX)), gas + minerals};
        }
        default:
            return {unitScore, structureScore, gas + minerals, unitScore + structureScore + gas + minerals};
    }
}

} // namespace

void InitScores() {
    ScoreRows = {};
    ScoreEntries = {};
    LocalPlayerObserves = false;
    ScoreEntryCount = 0;
    for (uint32_t i = 0; i < kScoreEntryCount; ++i) {
        const PlayerSlot& slot = PlayerSlots[i];
        ScoreEntry& entry = ScoreEntries[i];
        bool counted = false;
        if (IsComputerType(slot.type)) {
            if (!MultiplayerGame && slot.name[0] == 0)
                continue; // an unnamed computer of a single-player map has no entry at all
            // In multiplayer computers share one name from the network strings; without that
            // string the slot's own name is used.
            const char* computer = MultiplayerGame ? GetNetworkString(kComputerNameString) : nullptr;
            if (computer)
                CopyName(entry.name, sizeof entry.name, computer, sizeof entry.name);
            else
                CopyName(entry.name, sizeof entry.name, slot.name, kPlayerNameBytes);
            counted = true;
        } else if (slot.type == kSlotHuman || slot.type == kSlotGoneHuman) {
            CopyName(entry.name, sizeof entry.name, slot.name, kPlayerNameBytes);
            counted = true;
        } else if (slot.type == kSlotObserver && i == uint32_t(LocalPlayerId)) {
            LocalPlayerObserves = true;
        }
        if (counted) {
            entry.race = slot.race;
            SetGroup(entry, i);
            ++ScoreEntryCount;
        }
        // Set for uncounted slots as well, because FillScoreRows chooses its rows by this stored
        // slot type and not by the live slot.
        entry.netId = slot.networkPlayerId;
        entry.slotType = slot.type;
    }
    ScoresReady = true;
}

void ScaleScoreCount(ScoreCount& count) {
    const uint32_t v = count.value;
    // Small values get finer steps so that they do not jump to the end at once: 10 becomes a
    // target of 160, 100 becomes 800, and 500 stays 500.
    count.step = (v >= 1 && v <= 28) ? 16 : (v >= 29 && v <= 128) ? 8 : 1;
    count.target = v * count.step;
    count.count = 0;
}

void FillScoreRows(uint32_t page) {
    ScoreRows = {};
    for (uint32_t slot = 0; slot < kScoreRowCount; ++slot) {
        const ScoreEntry& entry = ScoreEntries[slot];
        if (!IsPlayerType(entry.slotType))
            continue;
        ScoreRow& row = ScoreRows[slot];
        row.active = true;
        row.entry = slot;
        // The counters come from the group, not the slot, so team members with the same leader
        // show the same numbers.
        const std::array<uint32_t, kScoreValues> values = PageValues(page, entry.group);
        for (uint32_t v = 0; v < kScoreValues; ++v) {
            row.values[v].value = values[v];
            ScaleScoreCount(row.values[v]);
        }
    }
}

int64_t ScoreRowSortKey(const ScoreRow& row, uint32_t position, const std::array<uint32_t, 8>& results,
                        uint32_t localResult) {
    if (!row.active)
        return kInactiveKey;
    // Position adds 8 down to 1, never enough to outweigh one point of total: 100 at position 7
    // gives 801, while 99 at position 0 gives 800.
    int64_t key = int64_t(row.values[3].value) * 8 + 8 - int64_t(position);
    const ScoreEntry& entry = ScoreEntries[row.entry % kScoreEntryCount];
    // Computers take no win or loss bonus, so they rank between the winners and the losers.
    if (IsComputerType(entry.slotType))
        return key;
    const bool local = row.entry == uint32_t(LocalPlayerId);
    // The local player's result is passed separately; the others are looked up by network id, and
    // an id outside the array counts as neither won nor lost.
    const uint32_t result = local ? localResult : entry.netId < results.size() ? results[entry.netId] : 0;
    if (result == kResultWin)
        key += kWinnerBonus << 32;
    else if (result == kResultLoss)
        key -= kWinnerBonus << 32;
    return key;
}

void SortScoreRows(const std::array<uint32_t, 8>& results, uint32_t localResult) {
    ScoreColumnMax = {};
    for (const ScoreRow& row : ScoreRows)
        if (row.active)
            for (uint32_t c = 0; c < 3; ++c)
                ScoreColumnMax[c] = std::max(ScoreColumnMax[c], row.values[c].value);
    // Keys are taken at the rows' positions before the sort, so that equal
    // totals keep their earlier order.
    std::array<std::pair<int64_t, ScoreRow>, kScoreRowCount> keyed{};
    for (uint32_t i = 0; i < kScoreRowCount; ++i)
        keyed[i] = {ScoreRowSortKey(ScoreRows[i], i, results, localResult), ScoreRows[i]};
    // A selection sort; swaps may move rows out of their earlier order, but the keys already hold
    // the original positions, so active rows with equal totals still come out right.
    for (uint32_t i = 0; i < kScoreRowCount; ++i) {
        uint32_t best = i;
        for (uint32_t j = i + 1; j < kScoreRowCount; ++j)
            if (keyed[j].first > keyed[best].first)
                best = j;
        std::swap(keyed[i], keyed[best]);
    }
    for (uint32_t i = 0; i < kScoreRowCount; ++i)
        ScoreRows[i] = keyed[i].second;
}

bool ScoreCountTick() {
    bool done = true;
    for (ScoreRow& row : ScoreRows) {
        if (!row.active)
            continue;
        for (ScoreCount& c : row.values) {
            // Moves an eighth of the remainder, at least 4: a target of 160 goes 0, 20, 37 and so
            // on, slowing towards the end.
            if (c.count < c.target)
                c.count = std::min(c.target, c.count + std::max<uint32_t>(4, (c.target - c.count) / 8));
            // Checked after the move, so the tick that reaches the last target already returns
            // true, as does a table without active rows.
            done = done && c.count == c.target;
        }
    }
    return done;
}

uint32_t ShownScoreValue(const ScoreCount& count) {
    // Rounds down, so a count of 37 in sixteenths shows 2; a step of 0 would otherwise divide by
    // zero.
    return count.step ? count.count / count.step : count.count;
}

int32_t ScoreBarLength(uint32_t shown, uint32_t columnMax, int32_t width) {
    if (shown == 0 || width <= 0)
        return 0;
    if (columnMax == 0)
        return 1;
    // Multiplied in 64 bits before dividing, since the product can exceed 32. With a maximum of
    // 100 and a width of 20, a value of 50 gives 10, and 3 gives 0, which is raised to 1.
    const int64_t length = int64_t(shown) * width / columnMax;
    return int32_t(std::clamp<int64_t>(length, 1, width));
}
