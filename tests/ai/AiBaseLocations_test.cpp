// Expansion over the base locations: claiming and the free-location walk,
// the choice of an expansion by class and preference list, the regions a
// new town guards up to the enemies' entry regions, the guarded enemy
// routes, and the script operations that start expansions and test towns.
#include "ai/AiBaseLocations.h"

#include "ai/AiBanker.h"
#include "ai/AiDefendedArea.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTowns.h"
#include "host/HostWorkers.h"
#include "objects/UnitCounts.h"
#include "pathing/RegionSearch.h"
#include "pathing/UnitFinder.h"
#include "state/MatchShared.h"
#include "tests/ai/AiFixture.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kP = 1;
constexpr uint8_t kEnemy = 3;
constexpr uint16_t kSoldierType = 0;
constexpr uint8_t kOccupied = 0x1, kClaimed = 0x2;

struct Location {
    uint16_t region;
    uint32_t minerals, gas;
    uint8_t gasUnits;
};

// Location 1 (the town's) stands in region 2; the others further along the line.
constexpr Location kLocations[] = {
    {2, 3000, 3000, 1},
    {4, 1000, 0, 0},    // class 6
    {6, 1000, 2000, 1}, // class 3
    {8, 3000, 500, 1},  // class 1
};

class AiBaseLocationsTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        GiveRegionsTheirBoxes();
        savedAlliances_ = AllianceTable;
        for (uint8_t p = 0; p < kPlayerCount; ++p)
            AllianceTable[p][p] = 1;
        BaseLocations = {};
        BaseLocationCount = 0;
        for (const Location& l : kLocations) {
            BaseLocation& at = BaseLocations[++BaseLocationCount];
            at.x = XOf(l.region);
            at.y = 16;
            at.minerals = l.minerals;
            at.gas = l.gas;
            at.gasUnits = l.gasUnits;
            at.mineralFields = l.minerals ? 1 : 0;
        }
        PlayerMinerals[kP] = PlayerGas[kP] = 0;
    }
    void TearDown() override {
        AllianceTable = savedAlliances_;
        BaseLocations = {};
        BaseLocationCount = 0;
        EntryRegions = EntryRegionList{};
        AiRegionTest::TearDown();
    }
    static AiRegion& Record(uint16_t region) { return AiRegionArrays[kP][region]; }
    // An enemy soldier standing in the region.
    CUnit* Enemy(uint16_t region) {
        CUnit* unit = Placed(kSoldierType, region, kEnemy);
        unit->statusFlags |= kUnitGroundedBuilding;
        return unit;
    }
    // Region 9 is the only way through: the alternative routes find it.
    static void MakeRegionNineAChokepoint() { PathingData->regions[9].obstacleGroupCount = 1; }

  private:
    std::array<std::array<uint8_t, kPlayerCount>, kPlayerCount> savedAlliances_{};
};

TEST_F(AiBaseLocationsTest, OnlyAFreeLocationInsideTheTableIsClaimed) {
    BaseLocations[2].flags = kOccupied;
    EXPECT_FALSE(ClaimBaseLocation(0));
    EXPECT_FALSE(ClaimBaseLocation(5)) << "past the count";
    EXPECT_FALSE(ClaimBaseLocation(250));
    EXPECT_FALSE(ClaimBaseLocation(2));
    EXPECT_EQ(BaseLocations[2].flags, kOccupied);
    EXPECT_TRUE(ClaimBaseLocation(3));
    EXPECT_EQ(BaseLocations[3].flags, kClaimed);
    EXPECT_FALSE(ClaimBaseLocation(3)) << "claimed once";

    uint32_t index = 0;
    std::vector<uint32_t> free;
    while (NextFreeBaseLocation(index))
        free.push_back(index);
    EXPECT_EQ(free, (std::vector<uint32_t>{1, 4}));
}

// Mode 1 takes the nearest of any class; otherwise a lead of the first
// resource over the second of more than 500 prefers gas (list 1).
TEST_F(AiBaseLocationsTest, TheExpansionIsTheNearestOfTheFirstPreferredClass) {
    struct Case {
        uint32_t mode;
        int32_t minerals, gas;
        std::vector<uint32_t> taken;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0, {}, 2},        {1, 0, 0, {2}, 3},    {2, 1700, 1000, {}, 3},  {2, 1400, 1000, {}, 4},
        {2, 1400, 1000, {4}, 3}, {2, 0, 0, {3, 4}, 2}, {2, 0, 0, {2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 1; i <= BaseLocationCount; ++i)
            BaseLocations[i].flags = 0;
        BaseLocations[1].flags = kOccupied;
        for (const uint32_t t : c.taken)
            BaseLocations[t].flags = kOccupied;
        PlayerMinerals[kP] = c.minerals;
        PlayerGas[kP] = c.gas;
        const uint32_t chosen = ChooseExpansionLocation(kP, 1, c.mode);
        EXPECT_EQ(chosen, c.expected) << c.mode << " " << c.minerals << " " << c.taken.size();
        if (chosen) {
            EXPECT_EQ(BaseLocations[chosen].flags, kClaimed);
        }
    }
}

// Without an enemy route the walk goes two regions deep; with one, the
// given depth, and it does not pass the entry region.
TEST_F(AiBaseLocationsTest, ATownGuardsItsSurroundingsUpToTheEntryRegion) {
    struct Case {
        bool enemy;
        std::vector<uint16_t> guarded;
    };
    const Case cases[] = {
        {false, {5, 6, 7}},
        {true, {2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        InitAiRegions(false);
        InitAiRegions(true);
        MakeRegionNineAChokepoint();
        if (c.enemy)
            Enemy(11);
        MarkTownRegions(XOf(6), 100, kP, 5);
        std::vector<uint16_t> guarded;
        for (uint16_t r = 1; r < PathingData->regionCount; ++r)
            if (Record(r).state == kAiRegionGuarded && Record(r).flags == kAiRegionDefended)
                guarded.push_back(r);
        EXPECT_EQ(guarded, c.guarded) << c.enemy;
        EXPECT_EQ(EntryRegions.count, c.enemy ? 1u : 0u);
    }
    EXPECT_TRUE(IsEntryRegion(9));
}

TEST_F(AiBaseLocationsTest, TheEnemysRouteToANewBaseIsGuarded) {
    MakeRegionNineAChokepoint();
    Enemy(11);
    SetAiRegionState(kAiRegionUnderAttack, Record(7));
    MarkGuardPaths(kP, XOf(6), 100);
    EXPECT_EQ(Record(9).state, kAiRegionGuarded);
    EXPECT_EQ(Record(9).flags, kAiRegionDefended | kAiRegionPermanent);
    EXPECT_EQ(Record(9)[kAiWantedGround], 1000u);
    EXPECT_EQ(Record(8).state, kAiRegionIdle);
    EXPECT_EQ(Record(7).state, kAiRegionUnderAttack);
}

TEST_F(AiBaseLocationsTest, AnEnemyWithoutARouteIsNoEntry) {
    Enemy(11);
    FindExpansionEntryRegions(kP, 6, 4);
    EXPECT_EQ(EntryRegions.count, 0u) << "no chokepoint on the line";
    MakeRegionNineAChokepoint();
    FindExpansionEntryRegions(kP, 6, 4);
    EXPECT_EQ(EntryRegions.count, 1u);
    AllianceTable[kP][kEnemy] = 1;
    FindExpansionEntryRegions(kP, 6, 4);
    EXPECT_EQ(EntryRegions.count, 0u) << "allies are no enemies";
}

// A grid of 16 x 16 regions of 16 x 16 tiles each: each row of regions
// joined side by side, and to the next row through two gates only, so that
// the routes between rows have chokepoints; every region has obstacle groups.
class AiEntryRegionGridTest : public AiBaseLocationsTest {
  protected:
    static constexpr uint32_t kSide = 16, kBlockTiles = 16;
    static uint16_t RegionOf(uint32_t column, uint32_t row) { return uint16_t(1 + row * kSide + column); }
    // The gates between row and row + 1 stand in two columns of their own.
    static bool IsGate(uint32_t column, uint32_t row) { return (column + row * 5) % 8 == 0; }
    static int16_t CentreOf(uint32_t block) { return int16_t(block * kBlockTiles * 32 + kBlockTiles * 16); }
    static void MakeGrid() {
        PathingData->regionCount = uint16_t(1 + kSide * kSide);
        for (uint32_t y = 0; y < kRegionMapSide; ++y)
            for (uint32_t x = 0; x < kRegionMapSide; ++x)
                PathingData->regionMap[y * kRegionMapSide + x] = RegionOf(x / kBlockTiles, y / kBlockTiles);
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t column = 0; column < kSide; ++column)
                MakeGridRegion(column, row);
        InitAiRegions(false);
        InitAiRegions(true);
    }
    static void MakeGridRegion(uint32_t column, uint32_t row) {
        const uint16_t id = RegionOf(column, row);
        TREGION& region = PathingData->regions[id];
        region = TREGION{};
        region.group = 1;
        region.neighbourPoolIndex = -1;
        region.centerX = int32_t(CentreOf(column)) << 8;
        region.centerY = int32_t(CentreOf(row)) << 8;
        region.left = int16_t(column * kBlockTiles * 32);
        region.right = int16_t((column + 1) * kBlockTiles * 32);
        region.top = int16_t(row * kBlockTiles * 32);
        region.bottom = int16_t((row + 1) * kBlockTiles * 32);
        region.obstacleGroupCount = uint8_t(1 + (id * 7) % 5);
        uint8_t n = 0;
        if (column > 0)
            region.inlineNeighbours[n++] = RegionOf(column - 1, row);
        if (row > 0 && IsGate(column, row - 1))
            region.inlineNeighbours[n++] = RegionOf(column, row - 1);
        if (column + 1 < kSide)
            region.inlineNeighbours[n++] = RegionOf(column + 1, row);
        if (row + 1 < kSide && IsGate(column, row))
            region.inlineNeighbours[n++] = RegionOf(column, row + 1);
        region.walkableNeighbourCount = region.neighbourCount = n;
    }
    // An enemy building of the player standing in the grid's block.
    void EnemyAt(uint8_t player, uint32_t column, uint32_t row) {
        CUnit* unit = Unit(kSoldierType, CentreOf(column), CentreOf(row), player);
        unit->statusFlags |= kUnitCompleted | kUnitGroundedBuilding;
        FinderInsertUnit(unit);
    }
};

struct EntryFacts {
    std::vector<uint16_t> entries;
    std::vector<uint16_t> memo;
    bool operator==(const EntryFacts&) const = default;
};

// The entry regions of towns about the grid, and what the route memo keeps,
// are the same whether the enemies' routes are searched on the calling
// thread alone or on several workers.
TEST_F(AiEntryRegionGridTest, EntryRegionsDoNotDependOnTheWorkers) {
    MakeGrid();
    struct Enemy {
        uint8_t player;
        uint32_t column, row;
    };
    // Two players stand in one region, so that a pair is asked about twice.
    constexpr Enemy kEnemies[] = {{0, 0, 0}, {2, 15, 15}, {3, 15, 0}, {4, 0, 15},
                                  {5, 8, 1}, {6, 8, 1},   {7, 3, 12}};
    for (const Enemy& e : kEnemies)
        EnemyAt(e.player, e.column, e.row);
    struct Town {
        uint32_t column, row, maxLength;
    };
    constexpr Town kTowns[] = {{7, 7, 4}, {2, 9, 4}, {12, 4, 1}, {7, 7, 1}, {14, 13, 4}};
    const auto factsWith = [&](uint32_t workers) {
        const host::ScopedWorkerCount pool(workers);
        std::vector<EntryFacts> facts;
        {
            const ScopedRegionRouteMemo memo;
            for (const Town& t : kTowns) {
                FindExpansionEntryRegions(kP, RegionOf(t.column, t.row), t.maxLength);
                facts.push_back(
                    {{EntryRegions.regions.begin(), EntryRegions.regions.begin() + EntryRegions.count},
                     RouteMemoListing()});
            }
        }
        return facts;
    };
    const std::vector<EntryFacts> inline_ = factsWith(0);
    ASSERT_TRUE(std::any_of(inline_.begin(), inline_.end(),
                            [](const EntryFacts& f) { return f.entries.size() > 1; }));
    for (const uint32_t workers : {1u, 3u, 7u})
        EXPECT_EQ(factsWith(workers), inline_) << workers << " workers";
}

// Routes searched ahead for towns about to be founded stay in the match's
// memo: the founding frame takes them from it, finds the same entry regions
// as it would alone, and searches nothing more; other pathing data makes the
// memo forget them.
TEST_F(AiEntryRegionGridTest, TownRoutesSearchedAheadAnswerTheFoundingFrame) {
    MakeGrid();
    constexpr std::array<std::array<uint32_t, 3>, 4> kEnemies = {
        {{0, 0, 0}, {2, 15, 15}, {3, 15, 0}, {7, 3, 12}}};
    for (const auto& [player, column, row] : kEnemies)
        EnemyAt(uint8_t(player), column, row);
    constexpr std::array<std::array<uint32_t, 2>, 3> kTowns = {{{7, 7}, {2, 9}, {14, 13}}};
    const auto entriesOfTowns = [&] {
        std::vector<std::vector<uint16_t>> entries;
        for (const auto& [column, row] : kTowns) {
            FindExpansionEntryRegions(kP, RegionOf(column, row), kTownRouteLength);
            entries.emplace_back(EntryRegions.regions.begin(),
                                 EntryRegions.regions.begin() + EntryRegions.count);
        }
        return entries;
    };
    std::vector<std::vector<uint16_t>> alone;
    {
        const ScopedRegionRouteMemo frame;
        alone = entriesOfTowns();
    }
    ASSERT_TRUE(RouteMemoListing().empty());

    KeepRegionRoutesForMatch();
    std::vector<TownSite> sites;
    for (const auto& [column, row] : kTowns)
        sites.push_back({kP, int32_t(CentreOf(column)), int32_t(CentreOf(row))});
    SearchTownRoutesAhead(sites);
    const std::vector<uint16_t> ahead = RouteMemoListing();
    ASSERT_FALSE(ahead.empty());
    {
        const ScopedRegionRouteMemo frame;
        EXPECT_EQ(entriesOfTowns(), alone);
    }
    EXPECT_EQ(RouteMemoListing(), ahead); // kept past the frame, nothing added

    ++PathingDataGeneration;
    {
        const ScopedRegionRouteMemo frame;
        FindExpansionEntryRegions(kP, RegionOf(kTowns[0][0], kTowns[0][1]), kTownRouteLength);
        EXPECT_EQ(std::vector<uint16_t>(EntryRegions.regions.begin(),
                                        EntryRegions.regions.begin() + EntryRegions.count),
                  alone[0]);
    }
    // Searched afresh: only the first town's routes are there now.
    const std::vector<uint16_t> again = RouteMemoListing();
    EXPECT_FALSE(again.empty());
    EXPECT_LT(again.size(), ahead.size());
    ForgetRegionRoutesOfMatch();
    EXPECT_TRUE(RouteMemoListing().empty());
}

// The script side: each case a script whose jumps end in a wait that tells
// which way it went.
class AiExpansionScriptTest : public AiBaseLocationsTest {
  protected:
    // Runs the script once for the player with its town at region 2
    // (base location 1) and returns the wait it stopped on.
    uint32_t RunScript(const std::string& body) {
        EXPECT_TRUE(
            InstallImages("script \"EnBk\" S\nS:\n" + body + "\nA: wait 11\nB: wait 22\nC: wait 33\n"));
        InitAiScriptThreadPool();
        const AiArea area{XOf(2) - 1, 15, XOf(2) + 1, 17};
        thread_ = StartId("EnBk", kP, &area);
        EXPECT_NE(thread_, nullptr);
        if (AiTown* town = FirstAiTown(kP))
            thread_->town = AiTownRef(town);
        RunAiScripts();
        return thread_->wait;
    }
    AiTown* MakeTown() {
        AiTown* town = NewAiTown(kP, XOf(2), 16);
        town->baseLocation = 1;
        BaseLocations[1].flags = kOccupied;
        return town;
    }
    AiScriptThread* thread_ = nullptr;
};

TEST_F(AiExpansionScriptTest, ClaimAndExpandStartsAThreadAtTheClaimedLocation) {
    EXPECT_EQ(RunScript("claim_and_expand 3 B\n goto A"), 11u);
    const AiScriptThread* started = FirstActiveAiThread();
    ASSERT_NE(started, thread_);
    EXPECT_EQ(started->flags >> kAiThreadBaseShift, 3u);
    EXPECT_EQ(started->centreX, XOf(6));
    EXPECT_EQ(started->area.left, XOf(6) - 1);
    EXPECT_EQ(started->area.bottom, 17);
    EXPECT_EQ(Record(6).state, kAiRegionGuarded);
    EXPECT_EQ(BaseLocations[3].flags, kClaimed);
    RunAiScripts();
    EXPECT_EQ(started->wait, 22u);

    EXPECT_EQ(RunScript("claim_and_expand 3 B\n goto A"), 11u);
    EXPECT_EQ(ActiveAiThreadCount(), 1u) << "a claimed location starts nothing";
}

// Opcode 5 expands while the player has at most n towns and is short of a
// resource (or plays a scripted mission).
TEST_F(AiExpansionScriptTest, StartExpansionNeedsFewTownsAndAShortage) {
    struct Case {
        uint8_t most;
        int32_t minerals, gas;
        bool scripted;
        uint32_t threads;
    };
    const Case cases[] = {
        {0, 0, 0, false, 1},       {1, 0, 0, false, 2},      {1, 5000, 3000, false, 1},
        {1, 5000, 2999, false, 2}, {1, 5000, 3000, true, 2},
    };
    for (const Case& c : cases) {
        InitAiTowns();
        MakeTown();
        for (uint32_t i = 2; i <= BaseLocationCount; ++i)
            BaseLocations[i].flags = 0;
        PlayerMinerals[kP] = c.minerals;
        PlayerGas[kP] = c.gas;
        AiPlayers[kP].flags = c.scripted ? kAiPlayerScriptedMission : 0;
        RunScript("start_expansion " + std::to_string(c.most) + " B\n goto A");
        EXPECT_EQ(ActiveAiThreadCount(), c.threads) << int(c.most) << " " << c.minerals << " " << c.gas;
    }
}

TEST_F(AiExpansionScriptTest, TownJumps) {
    MakeTown();
    EXPECT_EQ(RunScript("jump_if_town_count 1 B\n goto A"), 22u);
    EXPECT_EQ(RunScript("jump_if_town_count 2 B\n goto A"), 11u);

    struct RaceCase {
        bool enemy;
        uint8_t race;
        uint32_t wait;
    };
    const RaceCase races[] = {{false, 0, 11}, {true, 1, 11}, {true, 0, 22}, {true, 2, 33}, {true, 5, 44}};
    for (const RaceCase& c : races) {
        if (c.enemy && !PlayerUnitList(kEnemy))
            Enemy(9);
        PlayerSlots[kEnemy].race = c.race;
        EXPECT_EQ(RunScript("jump_by_enemy_race A B C\n wait 44"), c.wait) << int(c.race);
    }
}

// The town's surroundings measure the tiles of the regions met breadth
// first; regions without tiles end the walk at its cap.
TEST_F(AiExpansionScriptTest, SmallTownsAreMeasuredInTiles) {
    MakeTown();
    struct Case {
        uint16_t tilesPerRegion;
        uint8_t n;
        uint32_t wait;
    };
    const Case cases[] = {{0, 1, 22}, {4, 1, 11}, {4, 0, 11}, {1, 200, 22}};
    for (const Case& c : cases) {
        for (uint32_t r = 0; r < PathingData->regionCount; ++r)
            PathingData->regions[r].tileCount = c.tilesPerRegion;
        EXPECT_EQ(RunScript("jump_if_small_town " + std::to_string(c.n) + " B\n goto A"), c.wait)
            << c.tilesPerRegion << " " << int(c.n);
    }
    EXPECT_EQ(TownAreaTiles(XOf(2), 16, 300), 300u);
    EXPECT_EQ(TownAreaTiles(XOf(2), 16, 3), 3u);
}

TEST_F(AiExpansionScriptTest, AnEnemyThatCanWalkToTheCentreIsReachable) {
    EXPECT_EQ(RunScript("jump_if_reachable B\n goto A"), 11u) << "no enemy";
    CUnit* enemy = Enemy(9);
    EXPECT_EQ(RunScript("jump_if_reachable B\n goto A"), 22u);
    AllianceTable[kP][kEnemy] = 1;
    EXPECT_EQ(RunScript("jump_if_reachable B\n goto A"), 11u) << "allied";
    AllianceTable[kP][kEnemy] = 0;
    enemy->statusFlags &= ~uint32_t(kUnitGroundedBuilding);
    EXPECT_EQ(RunScript("jump_if_reachable B\n goto A"), 11u) << "not placed";
}

} // namespace
