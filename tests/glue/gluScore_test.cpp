// The score table: the entries a match's slots give, the count steps, the
// count-up ticks, the sort by result group, total and position in 64 bits,
// the bars; and the league result text, byte for byte, with markup in the
// map's title.
#include "glue/LeagueResult.h"
#include "glue/gluScore.h"

#include "match/GameClock.h"
#include "match/ScoreHooks.h"
#include "match/Sha1Digest.h"
#include "objects/UnitCounts.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tools/TblWriter.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Gives each test a small network string table and zeroed counters, so the score functions run
// without an archive or a dialog. A test fills slots, calls InitScores and then looks at the
// global entries and rows.
class ScoreTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The vector counts from 0 and the game's string numbers from 1, so index 10 here is
        // network string 11.
        std::vector<std::string> strings(30);
        strings[6] = "Kril";
        strings[7] = "Orvani";
        strings[8] = "Elthari";
        strings[10] = "Computer";
        std::string why;
        ASSERT_TRUE(WriteStringTable(strings, table, why)) << why;
        // The global points into the table member and does not own it. The vector must stay
        // unchanged while a test runs, and TearDown clears the pointer before the vector goes.
        NetworkStringTable = table.data();
        PlayerSlots = {};
        MultiplayerGame = false;
        LocalPlayerId = 0;
        ScenarioSettings.gameOptions = {};
        ClassACounts = {};
        ClassBCounts = {};
        GatheredGas = {};
        GatheredMinerals = {};
        PlayerGas = {};
        PlayerMinerals = {};
        // The ready flag starts off so that a test can tell whether InitScores has run.
        ScoresReady = false;
    }
    void TearDown() override {
        NetworkStringTable = nullptr;
        PlayerSlots = {};
        ScoresReady = false;
    }
    static void Slot(uint32_t i, uint8_t type, const char* name, uint8_t race = 1) {
        PlayerSlots[i].type = type;
        PlayerSlots[i].race = race;
        PlayerSlots[i].networkPlayerId = i;
        std::snprintf(PlayerSlots[i].name, sizeof PlayerSlots[i].name, "%s", name);
    }
    std::vector<uint8_t> table;
};

TEST_F(ScoreTableTest, ASinglePlayerUnnamedComputerHasNoEntryAndAnObserverIsNoted) {
    Slot(0, kSlotHuman, "Mara");
    Slot(1, kSlotComputer, "");
    Slot(2, kSlotComputer, "Warlord", 0);
    // A slot of type 9 keeps its type in the entry but is not counted as a player. Making it the
    // local slot is what sets LocalPlayerObserves.
    Slot(3, 9, "Watcher");
    LocalPlayerId = 3;
    InitScores();
    EXPECT_TRUE(ScoresReady);
    EXPECT_EQ(ScoreEntryCount, 2u);
    EXPECT_TRUE(LocalPlayerObserves);
    EXPECT_EQ(ScoreEntries[1].slotType, 0u) << "an unnamed computer gets no entry at all";
    EXPECT_STREQ(ScoreEntries[2].name, "Warlord");
    EXPECT_EQ(ScoreEntries[2].race, 0);
    EXPECT_EQ(ScoreEntries[3].slotType, 9u);
    // In multiplayer a computer is named by network string 11.
    MultiplayerGame = true;
    // A second call rebuilds the entries from the same slots, so the unnamed computer now appears
    // and the count goes from 2 to 3, still without the observer.
    InitScores();
    EXPECT_STREQ(ScoreEntries[1].name, "Computer");
    EXPECT_EQ(ScoreEntryCount, 3u);
}

TEST_F(ScoreTableTest, ValuesAreCountedInSixteenthsEighthsOrWholeUnits) {
    struct Case {
        uint32_t value, step, firstShown;
    };
    // The values sit on both sides of each limit: up to 28 a value is counted in sixteenths, from
    // 29 to 128 in eighths, above that in whole units, and 0 keeps step 1. The first tick covers
    // an eighth of the target: 28 x 16 = 448, an eighth is 56, and 56 / 16 shows 3.
    const Case kCases[] = {{0, 1, 0},  {1, 16, 0},   {10, 16, 1},  {28, 16, 3},
                           {29, 8, 3}, {128, 8, 16}, {129, 1, 16}, {5000, 1, 625}};
    for (const Case& c : kCases) {
        ScoreRows = {};
        ScoreRows[0].active = true;
        // Every value of the row is scaled alike, though only the first is compared.
        for (ScoreCount& count : ScoreRows[0].values) {
            count.value = c.value;
            ScaleScoreCount(count);
        }
        EXPECT_EQ(ScoreRows[0].values[0].step, c.step) << c.value;
        // The target is held in steps, not in units, and ShownScoreValue divides the running count
        // back down.
        EXPECT_EQ(ScoreRows[0].values[0].target, c.value * c.step);
        ScoreCountTick();
        EXPECT_EQ(ShownScoreValue(ScoreRows[0].values[0]), c.firstShown) << c.value;
    }
}

TEST_F(ScoreTableTest, TheCountUpNeverMovesByLessThanFourAndEndsOnTheValue) {
    ScoreRows = {};
    ScoreRows[0].active = true;
    ScoreRows[0].values[0].value = 10;
    ScaleScoreCount(ScoreRows[0].values[0]);
    uint32_t previous = 0, ticks = 0;
    // The tick returns true once everything has arrived, so the body sees only the ticks before
    // the last one.
    while (!ScoreCountTick()) {
        const uint32_t now = ScoreRows[0].values[0].count;
        // The target is 10 x 16 = 160. A move may be shorter than 4 only when it lands exactly
        // there, since the count must not pass its target.
        EXPECT_TRUE(now - previous >= 4 || now == 160) << now;
        previous = now;
        // The limit turns a count that does not finish into a failure instead of a hang.
        ASSERT_LT(++ticks, 100u);
    }
    EXPECT_EQ(ShownScoreValue(ScoreRows[0].values[0]), 10u);
    // Zeros everywhere are done at once.
    ScoreRows = {};
    // An active row whose targets are all 0 has nothing to count, so the first tick already
    // reports the end.
    ScoreRows[0].active = true;
    EXPECT_TRUE(ScoreCountTick());
}

// Totals and results of six rows: winners first by total, then those
// without a result, losers last; computers are not grouped; inactive rows
// lowest. A total of 600 million times 8 overflowed 32 bits.
TEST_F(ScoreTableTest, RowsSortByResultGroupThenTotalThenPosition) {
    MultiplayerGame = true;
    Slot(0, kSlotHuman, "Local");
    Slot(1, kSlotHuman, "Winner");
    Slot(2, kSlotHuman, "Rich loser");
    Slot(3, kSlotComputer, "Cpu");
    Slot(4, kSlotHuman, "Same");
    Slot(5, kSlotHuman, "Same later");
    InitScores();
    // The totals go in values[3], the column the sort reads. Entry 2 has by far the largest, to
    // show that the result group outweighs it.
    const uint32_t kTotals[] = {50, 10, 600000000, 70, 30, 30, 0, 0};
    ScoreRows = {};
    for (uint32_t i = 0; i < 6; ++i) {
        ScoreRows[i].active = true;
        ScoreRows[i].entry = i;
        ScoreRows[i].values[3].value = kTotals[i];
    }
    ScoreRows[2].values[0].value = 600000000;
    // A result of 1 is a win, 2 a loss and 0 none. The second argument of the sort is the local
    // player's own result, here none.
    const std::array<uint32_t, 8> results = {0, 1, 2, 1, 0, 0, 0, 0}; // the computer's 1 counts nothing
    SortScoreRows(results, 0);
    std::vector<uint32_t> order;
    for (const ScoreRow& row : ScoreRows)
        if (row.active)
            order.push_back(row.entry);
    // Entry 1 leads as the only winner despite its total of 10. Then come 70, 50 and the two 30s,
    // which keep their position order, and the loser with 600 million is last.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 0, 4, 5, 2}));
    EXPECT_FALSE(ScoreRows[6].active);
    EXPECT_EQ(ScoreColumnMax[0], 600000000u);
    // The local player's own result decides its row.
    for (ScoreRow& row : ScoreRows) {
        if (row.entry == 0 && row.active) {
            // With a local result of 1, entry 0 joins the winners, where its total of 50 beats the
            // 10 of the leading row even from position 7. The total therefore counts before the
            // position.
            EXPECT_GT(ScoreRowSortKey(row, 7, results, 1), ScoreRowSortKey(ScoreRows[0], 0, results, 0));
        }
    }
}

TEST_F(ScoreTableTest, BarsAreBoundedByTheCellAndComputedIn64Bits) {
    EXPECT_EQ(ScoreBarLength(0, 100, 80), 0);
    EXPECT_EQ(ScoreBarLength(1, 1000000, 80), 1) << "a value above 0 shows at least a pixel";
    // A column maximum of 0 must not be divided by; a value above 0 still gets its one pixel.
    EXPECT_EQ(ScoreBarLength(7, 0, 80), 1);
    EXPECT_EQ(ScoreBarLength(50, 100, 80), 40);
    EXPECT_EQ(ScoreBarLength(4000000000u, 4000000000u, 80), 80) << "v x w overflows 32 bits";
    // 3000000000 x 80 / 4000000000 = 60; the product needs more than 32 bits before the division
    // brings it down.
    EXPECT_EQ(ScoreBarLength(3000000000u, 4000000000u, 80), 60);
}

TEST_F(ScoreTableTest, ThePagesTakeTheGroupsCounters) {
    Slot(0, kSlotHuman, "Mara");
    // The counters are filled after InitScores on purpose: FillScoreRows reads them at each call,
    // while InitScores supplies the entries.
    InitScores();
    ClassACounts.produced[0] = 12;
    ClassACounts.killed[0] = 5;
    ClassACounts.lost[0] = 3;
    ClassACounts.buildScore[0] = 600;
    ClassACounts.killScore[0] = 250;
    ClassBCounts.produced[0] = 4;
    ClassBCounts.buildScore[0] = 300;
    ClassBCounts.killScore[0] = 100;
    GatheredGas[0] = 200;
    GatheredMinerals[0] = 1000;
    PlayerGas[0] = 50;
    PlayerMinerals[0] = 1300; // more than gathered: nothing spent, never below 0
    // The last column is the page's total: units 600 + 250 = 850, structures 300 + 100 = 400,
    // resources 200 + 1000 = 1200, and overall their sum, 2450. Spent is gathered less held over
    // both resources together: 1200 - 1350 is below 0 and gives 0.
    const uint32_t kExpected[kScorePages][kScoreValues] = {
        {850, 400, 1200, 2450}, {12, 5, 3, 850}, {4, 0, 0, 400}, {200, 1000, 0, 1200}};
    for (uint32_t page = 0; page < kScorePages; ++page) {
        FillScoreRows(page);
        ASSERT_TRUE(ScoreRows[0].active);
        for (uint32_t v = 0; v < kScoreValues; ++v)
            EXPECT_EQ(ScoreRows[0].values[v].value, kExpected[page][v]) << page << "/" << v;
    }
    PlayerMinerals[0] = 100;
    FillScoreRows(kScoreResources);
    // Now 1200 gathered less 150 held leaves 1050 spent, so the clamp no longer applies.
    EXPECT_EQ(ScoreRows[0].values[2].value, 1050u);
}

// Adds what the league text needs on top of the score table: a local player's name, a map path and
// a few counters whose sums are easy to follow.
class LeagueTextTest : public ScoreTableTest {
  protected:
    void SetUp() override {
        ScoreTableTest::SetUp();
        // Race 2 is what makes the text name Elthari, from index 8 of the string table.
        Slot(0, kSlotHuman, "Mara", 2);
        std::snprintf(LocalPlayerName, sizeof LocalPlayerName, "Mara");
        std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "maps\\duel.kvm");
        ClassACounts.buildScore[0] = 600;
        ClassACounts.produced[0] = 12;
        GatheredGas[0] = 7;
    }
    void TearDown() override {
        LocalPlayerName[0] = 0;
        CurrentMapPath[0] = 0;
        // The whole title is cleared, since tests copy into it without a terminator and rely on
        // zeros behind the text.
        std::memset(CurrentMapTitle, 0, sizeof CurrentMapTitle);
        ScoreTableTest::TearDown();
    }
};

TEST_F(LeagueTextTest, BeforeAnyMatchNothingIsWritten) {
    char map[16] = "untouched";
    char result[16] = "untouched";
    // InitScores has not run here, so the call returns 0 and must leave both buffers exactly as
    // they were.
    EXPECT_EQ(FormatLeagueResultAt(0, map, sizeof map, result, sizeof result), 0u);
    EXPECT_STREQ(map, "untouched");
    EXPECT_STREQ(result, "untouched");
}

TEST_F(LeagueTextTest, TheTextsAreByteExactAndTheTitleIsEscaped) {
    struct Case {
        const char* title;
        const char* map;
    };
    // Each character with a meaning in markup becomes an entity, and a tab becomes its numeric
    // form. The ampersand of an entity must not be escaped a second time.
    const Case kCases[] = {
        {"Plain", "<map>Plain</map>\n"},
        {"<b>Bold</b>", "<map>&lt;b&gt;Bold&lt;/b&gt;</map>\n"},
        {"Fish & \"Chips\"", "<map>Fish &amp; &quot;Chips&quot;</map>\n"},
        {"Tab\there", "<map>Tab&#9;here</map>\n"},
    };
    InitScores();
    const std::time_t when = 1700000000;
    // The id depends on the name, the map's path and the time text, not on the title, so one
    // expected text serves all the cases.
    const uint32_t id = LeagueTextGameId("Mara", "maps\\duel.kvm", CtimeText(when).c_str());
    char idText[16] = {};
    std::snprintf(idText, sizeof idText, "0x%08x", id);
    // The overall score 607 is 600 for units plus 7 for resources, and the 7 gas also count as
    // spent because the player holds none.
    const std::string expected =
        std::string("<leagueid>0</leagueid>\n<gameid>") + idText + "</gameid>\n<race>Elthari</race>\n<time>" +
        std::to_string(ElapsedGameSeconds()) +
        "</time>\n"
        "\n  <score overall=\"607\" units=\"600\" structures=\"0\" resources=\"7\"/>\n"
        "\n  <units score=\"600\" produced=\"12\" killed=\"0\" lost=\"0\"/>\n"
        "\n  <structures score=\"0\" constructed=\"0\" razed=\"0\" lost=\"0\"/>\n"
        "\n  <resources score=\"7\" gas=\"7\" minerals=\"0\" spent=\"7\"/>\n";
    for (const Case& c : kCases) {
        // Without this a shorter title would keep the tail of the one before it, as memcpy brings
        // no terminator.
        std::memset(CurrentMapTitle, 0, sizeof CurrentMapTitle);
        std::memcpy(CurrentMapTitle, c.title, std::strlen(c.title));
        char map[kLeagueMapTextBytes] = {};
        char result[kLeagueResultTextBytes] = {};
        ASSERT_EQ(FormatLeagueResultAt(when, map, sizeof map, result, sizeof result), 1u);
        EXPECT_STREQ(map, c.map);
        EXPECT_EQ(std::string(result), expected);
        EXPECT_EQ(LastLeagueGameId(), id);
    }
}

// The id of the Part's input: the digest's words read little-endian.
TEST_F(LeagueTextTest, TheGameIdIsTheDigestsLittleEndianWordsCombined) {
    const char* time = "Tue Nov 14 22:13:20 2023\n";
    // The three parts are joined with no separator, and the time text keeps its line feed.
    const std::string input = std::string("Mara") + "maps\\duel.kvm" + time;
    const Sha1Digest digest = Sha1Of(input.data(), uint32_t(input.size()));
    uint32_t expected = 0;
    // The 20 digest bytes form five 32-bit words, combined by exclusive or. memcpy reads them in
    // the machine's byte order, which is little-endian on x86.
    for (uint32_t i = 0; i < 20; i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, digest.data() + i, 4);
        expected ^= word;
    }
    EXPECT_EQ(LeagueTextGameId("Mara", "maps\\duel.kvm", time), expected);
    EXPECT_NE(LeagueTextGameId("mara", "maps\\duel.kvm", time), expected) << "the name goes in as it stands";
    // ctime gives local time, so only the length and the final line feed are checked, not the
    // hour.
    EXPECT_EQ(CtimeText(1700000000).size(), 25u);
    EXPECT_EQ(CtimeText(1700000000).back(), '\n');
}

TEST_F(LeagueTextTest, ALongResultIsCutAndStaysTerminated) {
    InitScores();
    char map[8] = {};
    char result[100];
    // Filled with x, so a terminator at the end can only come from the formatter, not from zeros
    // already there.
    std::memset(result, 'x', sizeof result);
    std::memcpy(CurrentMapTitle, "A long title", 12);
    ASSERT_EQ(FormatLeagueResultAt(0, map, sizeof map, result, sizeof result), 1u);
    EXPECT_EQ(std::strlen(result), sizeof result - 1);
    // The call still returns 1 for cut texts; each buffer holds its size less one characters, here
    // 7 for the map.
    EXPECT_EQ(std::strlen(map), sizeof map - 1);
}

// The match start fills the table through the hooks the program installs.
TEST_F(LeagueTextTest, TheInstalledHooksFillTheTableAndTheTexts) {
    // The hooks are global, so the set in use is kept and put back at the end for the tests that
    // follow.
    const ScoreHooks previous = ScoreHooksInUse();
    InstallScoreHooks();
    ASSERT_NE(ScoreHooksInUse().initScores, nullptr);
    ScoreHooksInUse().initScores();
    EXPECT_TRUE(ScoresReady);
    char map[kLeagueMapTextBytes] = {};
    char result[kLeagueResultTextBytes] = {};
    EXPECT_EQ(ScoreHooksInUse().formatLeagueResult(map, sizeof map, result, sizeof result), 1u);
    // The hook must report the id of the text formatted just before, so the order of these two
    // calls matters.
    EXPECT_EQ(ScoreHooksInUse().leagueGameId(), LastLeagueGameId());
    SetScoreHooks(previous);
}

} // namespace
