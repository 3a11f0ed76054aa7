// The score screen's table: the per-player entries set up when a match
// begins, the rows of a page filled from the players' counters, their count
// steps in sixteenths, eighths or whole units, the sort that keeps winners
// first and losers last, the count-up ticks and the bars' lengths. The league
// result text reads the same rows.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr uint32_t kScoreEntryCount = 12;
constexpr uint32_t kScoreRowCount = 8;
constexpr uint32_t kScoreValues = 4; // three columns and the total
constexpr uint32_t kScorePages = 4;

struct ScoreEntry {
    char name[25] = {};
    char groupName[30] = {};
    uint32_t group = 0; // the player whose counters the entry shows
    uint32_t netId = 0;
    uint32_t slotType = 0;
    uint8_t race = 0;
};

struct ScoreCount {
    uint32_t value = 0;
    uint32_t count = 0;  // in steps
    uint32_t target = 0; // value x step
    uint32_t step = 1;
};

struct ScoreRow {
    bool active = false;
    uint32_t entry = 0;
    // Columns 0..2 and the total (3).
    std::array<ScoreCount, kScoreValues> values{};
};

enum ScorePage : uint32_t { kScoreOverall = 0, kScoreUnits = 1, kScoreStructures = 2, kScoreResources = 3 };

extern std::array<ScoreEntry, kScoreEntryCount> ScoreEntries;
extern uint32_t ScoreEntryCount;
extern bool ScoresReady;
extern bool LocalPlayerObserves;
extern std::array<ScoreRow, kScoreRowCount> ScoreRows;
extern std::array<uint32_t, 3> ScoreColumnMax;

// Fills the entries from the match's slots; called when a match begins.
void InitScores();
// Rows of slots 0..7 whose entry has a player's slot type, with the page's
// values from the counters of the entry's group, scaled for the count-up
// (the rows stay in slot order: row i is slot i).
void FillScoreRows(uint32_t page);
// The step and target of a value: sixteenths for 1..28, eighths for
// 29..128, whole units for 0 and above.
void ScaleScoreCount(ScoreCount& count);
// The sort key of a row at a position: winners above everyone, losers
// below, each by total then position; inactive rows lowest. 64 bits, since
// a total times 8 does not fit 32.
int64_t ScoreRowSortKey(const ScoreRow& row, uint32_t position, const std::array<uint32_t, 8>& results,
                        uint32_t localResult);
// Sorts the rows (largest key first, stable for equal keys) and raises the
// column maxima from the active rows.
void SortScoreRows(const std::array<uint32_t, 8>& results, uint32_t localResult);
// One tick of the count-up: every count below its target moves by
// max(4, (target - count) / 8), not beyond it. True when all are done.
bool ScoreCountTick();
// The value a cell shows during the count-up.
uint32_t ShownScoreValue(const ScoreCount& count);
// The bar's length in a cell `width` wide for the column's maximum: at most
// the width, at least 1 for a value above 0.
int32_t ScoreBarLength(uint32_t shown, uint32_t columnMax, int32_t width);
