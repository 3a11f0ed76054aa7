// The computer players' towns in a match: made of a player's units, joined
// and left, merged into the nearest town and freed with their scripts; the
// build list's limits; the split of a town's workers between gas and
// minerals; the town step's requests; and computer players of two races
// that found their towns, train workers, gather and build by their melee
// scripts through the real match.
#include "AiFixture.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiFrame.h"
#include "ai/AiPools.h"
#include "ai/AiScripts.h"
#include "ai/AiTownProduction.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "orders/Harvesting.h"
#include "scenario/Triggers.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kAi = 1;
constexpr uint16_t kWorker = 7, kHall = 106, kSupply = 109, kExtractor = 110, kField = 176;

class AiTownsTest : public matchtest::HarnessFixture {
  protected:
    // Player 1's hall (placement 1) and three workers (2..4), a walker of
    // player 0 far away; the melee script's thread is ended, so that the
    // test makes the towns itself.
    void StartBase() {
        harness::Scenario s = OpenGround({{matchtest::kWalker, 0, 200, 200},
                                          {kHall, kAi, 1000, 1000},
                                          {kWorker, kAi, 960, 1120},
                                          {kWorker, kAi, 1000, 1120},
                                          {kWorker, kAi, 1040, 1120}});
        s.computerPlayers = true;
        Start(s);
        while (AiScriptThread* thread = FirstActiveAiThread())
            FreeAiScriptThread(*thread);
    }
    static CUnit* Make(uint16_t type, uint8_t player, int32_t x, int32_t y) {
        CUnit* unit = CreateUnit(type, int16_t(x), int16_t(y), player);
        EXPECT_NE(unit, nullptr) << "type " << type;
        if (unit) {
            EXPECT_TRUE(CompleteUnitCreation(unit));
        }
        return unit;
    }
    const KScopedHooks<MatchHooks> restore_{SetMatchHooks, MatchHooksInUse()};
};

TEST_F(AiTownsTest, ATownTakesThePlayersUnitsAndIsFreedWhenItsLastMemberLeaves) {
    StartBase();
    AiTown* town = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(CountTowns(kAi), 1u);
    EXPECT_EQ(town->workers, 3u);
    EXPECT_EQ(town->hall, Unit(1));
    EXPECT_EQ(town->hasBuildings, 1u);
    EXPECT_EQ(TownOfUnit(Unit(2)), town);
    EXPECT_EQ(Unit(2)->aiRecord->kind, 2u);
    EXPECT_EQ(Unit(1)->aiRecord->kind, 3u);
    EXPECT_EQ(CountTownUnits(*town, kWorker, true), 3u);
    EXPECT_EQ(CreateAiTown(3, 0, 0, 0), nullptr) << "a player without units gets no town";

    // The hall leaves: workers without buildings stay a town while the
    // player has no other town.
    EXPECT_TRUE(RemoveUnitFromTown(Unit(1), false));
    EXPECT_EQ(town->hall, nullptr);
    EXPECT_EQ(CountTowns(kAi), 1u);
    EXPECT_TRUE(RemoveUnitFromTown(Unit(2), false));
    EXPECT_TRUE(RemoveUnitFromTown(Unit(3), false));
    EXPECT_EQ(CountTowns(kAi), 1u);
    EXPECT_TRUE(RemoveUnitFromTown(Unit(4), false));
    EXPECT_EQ(CountTowns(kAi), 0u) << "the last member's leaving frees the town";
    EXPECT_EQ(Unit(4)->aiRecord, nullptr);
    EXPECT_FALSE(RemoveUnitFromTown(Unit(4), false)) << "a unit without a town record";
}

TEST_F(AiTownsTest, ATownWithoutBuildingsMergesIntoTheNearestAndItsScriptsEnd) {
    StartBase();
    AiTown* home = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(home, nullptr);
    CUnit* a = Make(kWorker, kAi, 1600, 1600);
    CUnit* b = Make(kWorker, kAi, 1640, 1600);
    ASSERT_TRUE(a && b);
    AiTown* outpost = NewAiTown(kAi, 1600, 1600);
    ASSERT_NE(outpost, nullptr);
    AddUnitToTown(a, *outpost);
    AddUnitToTown(b, *outpost);
    ASSERT_TRUE(InstallImages("script \"Test\" Loop\nLoop:\n    wait 100\n    goto Loop\n"));
    AiScriptThread* thread = StartId("Test", kAi);
    ASSERT_NE(thread, nullptr);
    thread->town = AiTownRef(outpost);
    SetResourceClaim(Make(kField, kNeutralPlayer, 400, 400), 1);

    EXPECT_TRUE(RemoveUnitFromTown(a, false));
    EXPECT_EQ(CountTowns(kAi), 1u);
    EXPECT_EQ(TownOfUnit(b), home) << "the outpost's worker went to the nearest town";
    EXPECT_EQ(home->workers, 4u);
    EXPECT_EQ(ActiveAiThreadCount(), 0u) << "the outpost's script was killed";
    for (const CUnit* u = ActiveUnitList().head; u; u = u->Next()) {
        if (u->unitType == kField) {
            EXPECT_EQ(ResourceClaim(u), 0u) << "deleting a town clears every resource's claim";
        }
    }
}

TEST_F(AiTownsTest, TheBuildListTakes100EntriesAndTheCheckedFormRefusesLargeCounts) {
    StartBase();
    AiTown* town = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(town, nullptr);
    AddTownRequestChecked(31, false, kSupply, *town, 50);
    AddTownRequestChecked(2, false, 228, *town, 50);
    EXPECT_EQ(DecodeTownEntry(town->buildList[0]).count, 0u) << "count 31 and type 228 are refused";
    AddTownRequest(*town, kTownEntryUnit, 31, kSupply, 50, false);
    const TownBuildEntry first = DecodeTownEntry(town->buildList[0]);
    EXPECT_EQ(first.count, 31u);
    EXPECT_EQ(first.id, kSupply);
    EXPECT_EQ(first.priority, 50u);
    for (uint32_t i = 1; i < 100; ++i)
        AddTownRequest(*town, kTownEntryUpgrade, 1, uint16_t(i % 40), uint8_t(i), i % 2 == 0);
    EXPECT_EQ(DecodeTownEntry(town->buildList[99]).id, 99u % 40);
    EXPECT_TRUE(DecodeTownEntry(town->buildList[98]).countAll);
    const auto before = town->buildList;
    AddTownRequest(*town, kTownEntryTech, 1, 7, 200, false);
    EXPECT_EQ(town->buildList, before) << "the 101st entry is dropped";
    // A town of a slot that is not a computer's takes no entries.
    town->buildList.fill(0);
    PlayerSlots[kAi].type = kSlotHuman;
    AddTownRequest(*town, kTownEntryUnit, 1, kSupply, 50, false);
    PlayerSlots[kAi].type = kSlotComputer;
    EXPECT_EQ(town->buildList[0], 0u);
}

// Nine workers, two extractors with gas at a base location of two gas
// units and the whole share for the second resource: four workers for each
// extractor in list order, the ninth gathers minerals.
TEST_F(AiTownsTest, WorkersAreSplitFourToAnExtractorAndTheRestToMinerals) {
    StartBase();
    AiTown* town = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(town, nullptr);
    for (int32_t i = 0; i < 6; ++i)
        AddUnitToTown(Make(kWorker, kAi, 900 + 30 * i, 1200), *town);
    ASSERT_EQ(town->workers, 9u);
    CUnit* gas1 = Make(kExtractor, kAi, 1300, 900);
    CUnit* gas2 = Make(kExtractor, kAi, 700, 900);
    CUnit* field = Make(kField, kNeutralPlayer, 1000, 800);
    ASSERT_TRUE(gas1 && gas2 && field);
    SetResourceAmount(gas1, 2000);
    SetResourceAmount(gas2, 2000);
    BaseLocationCount = 1;
    BaseLocations[1] = BaseLocation{};
    BaseLocations[1].gasUnits = 2;
    BaseLocations[1].mineralFields = 1;
    BaseLocations[1].minerals = 1500;
    town->baseLocation = 1;
    town->refresh = 0;
    town->gasSlots = {gas1, gas2, nullptr};
    town->mineralField = field;
    AiPlayers[kAi].firstBudget = 0;
    AiPlayers[kAi].secondBudget = 100;
    ASSERT_EQ(AiHarvestShares(kAi).second, 100u);
    DistributeTownWorkers(*town);
    std::vector<uint32_t> jobs;
    for (const AiLinks* w = town->firstWorker; w; w = w->next)
        jobs.push_back(static_cast<const AiWorker*>(w)->job);
    EXPECT_EQ(jobs, (std::vector<uint32_t>{2, 2, 2, 2, 3, 3, 3, 3, 1}));
    EXPECT_EQ(town->wantedWorkers, 2u + 3 * 2) << "one field's two workers and three per gas unit";

    // Without the second-resource share, fewer than 800 gas and 12
    // completed workers of the race: two gas workers all the same.
    AiPlayers[kAi].firstBudget = 100;
    AiPlayers[kAi].secondBudget = 0;
    PlayerGas[kAi] = 0;
    for (int32_t i = 0; i < 3; ++i)
        Make(kWorker, kAi, 600 + 30 * i, 1300);
    ASSERT_EQ(AiUnitCount(kWorker, true, kAi), 12u);
    DistributeTownWorkers(*town);
    jobs.clear();
    for (const AiLinks* w = town->firstWorker; w; w = w->next)
        jobs.push_back(static_cast<const AiWorker*>(w)->job);
    EXPECT_EQ(jobs, (std::vector<uint32_t>{2, 2, 1, 1, 1, 1, 1, 1, 1}));
}

// A town asked for five workers that employs three pushes at most three
// less what it has; the main building's entry gets priority 150 while the
// player holds less than 600 of the first resource.
TEST_F(AiTownsTest, TheTownStepAsksForWhatTheBuildListStillWants) {
    StartBase();
    AiTown* town = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(town, nullptr);
    RemoveUnitFromTown(Unit(3), true);
    RemoveUnitFromTown(Unit(4), true);
    ASSERT_EQ(town->workers, 1u);
    BaseLocationCount = 1;
    BaseLocations[1] = BaseLocation{};
    BaseLocations[1].mineralFields = 3;
    BaseLocations[1].minerals = 1500;
    town->baseLocation = 1;
    town->wantedWorkers = 3;
    AddTownRequestChecked(5, false, kWorker, *town, 80);
    AddTownRequestChecked(2, false, kHall, *town, 60);
    PlayerMinerals[kAi] = 599;
    RefreshAiBudget(kAi);
    AiTownsStep(kAi);
    uint32_t workers = 0, halls = 0;
    const AiPlayer& record = AiPlayers[kAi];
    for (uint32_t i = 0; i < record.requestCount; ++i) {
        const AiRequest& r = record.requests[i];
        if (r.type == kWorker) {
            ++workers;
            EXPECT_EQ(r.kind, kAiRequestWorker);
            EXPECT_EQ(r.value, town);
        }
        if (r.type == kHall) {
            ++halls;
            EXPECT_EQ(r.priority, 150u);
            EXPECT_EQ(r.kind, kAiRequestUnit);
        }
    }
    EXPECT_EQ(workers, 2u);
    EXPECT_EQ(halls, 1u) << "one hall stands, two are wanted";
    EXPECT_TRUE(record.flags & kAiPlayerBuildListDone);
}

// The hall takes the top request for a worker and trains it; the new
// worker joins the hall's town.
TEST_F(AiTownsTest, TheHallTrainsTheTownsWorkerAndItJoinsTheTown) {
    StartBase();
    AiTown* town = CreateAiTown(kAi, 1000, 1000, 0);
    ASSERT_NE(town, nullptr);
    PlayerMinerals[kAi] = 500;
    RefreshAiBudget(kAi);
    PushAiRequest(kWorker, kAi, kAiRequestWorker, 80, town);
    EXPECT_EQ(AiProducerStep(Unit(1)), 1u);
    EXPECT_EQ(AiPlayers[kAi].requestCount, 0u) << "the request was started";
    EXPECT_EQ(Unit(1)->trainQueue[Unit(1)->trainQueueSlot], kWorker);
    Run(UnitTypeBuildTime[kWorker] + 50);
    EXPECT_EQ(town->workers, 4u);
}

// Two computer players of different races in a real match: their melee
// scripts found towns, the towns train workers, the workers gather and
// build a supply building and a producer, and guards are trained. The two
// also send waves and defend, so what a player had at its most counts (the
// war may take it again) and its town may fall in the end.
TEST_F(AiTownsTest, TwoComputerPlayersOfDifferentRacesBuildTheirTowns) {
    Start(harness::ComputerTownsScenario(2));
    ASSERT_EQ(PlayerSlots[1].race, 1u);
    ASSERT_EQ(PlayerSlots[2].race, 2u);
    struct Race {
        uint8_t player;
        uint16_t worker, supply, producer, soldier;
    };
    const Race races[] = {{1, 7, 109, 111, 0}, {2, 64, 156, 160, 65}};
    std::map<uint16_t, uint32_t> most[2];
    uint32_t mostTowns[2] = {};
    for (uint32_t frame = 0; frame < 9000; frame += 100) {
        Run(100);
        for (uint32_t i = 0; i < 2; ++i) {
            for (const auto& [type, n] : OwnedUnits(races[i].player))
                most[i][type] = std::max(most[i][type], n);
            mostTowns[i] = std::max(mostTowns[i], CountTowns(races[i].player));
        }
    }
    for (uint32_t i = 0; i < 2; ++i) {
        const Race& r = races[i];
        const auto count = [&](uint16_t type) {
            const auto it = most[i].find(type);
            return it == most[i].end() ? 0u : it->second;
        };
        EXPECT_EQ(mostTowns[i], 1u) << "player " << int(r.player);
        EXPECT_GT(count(r.worker), 6u) << "player " << int(r.player) << " trained workers";
        EXPECT_GE(count(r.supply), 1u) << "player " << int(r.player) << " built supply";
        EXPECT_GE(count(r.producer), 1u) << "player " << int(r.player) << " built its producer";
        EXPECT_GE(count(r.soldier), 1u) << "player " << int(r.player) << " trained guards";
        EXPECT_GT(GatheredMinerals[r.player], 500) << "player " << int(r.player) << " gathered";
    }
}

// A match of two computer players saved while their towns work: loading
// brings back every town, worker and building record and the base locations
// as saved, and two loads of the save play on to the same hashes.
TEST_F(AiTownsTest, TownsSavedMidMatchComeBackAndPlayOnTheSameAfterEachLoad) {
    Start(harness::ComputerTownsScenario(2));
    Run(1500);
    const std::string path = home->Path() + "/towns.sng";
    std::string error;
    ASSERT_TRUE(match->Save(path, error)) << error;
    const uint64_t atSave = harness::HashMatchState();
    AiBlocks saved;
    WriteAiBlocks(saved);
    const uint32_t workers = FirstAiTown(2)->workers;
    Run(300);
    const auto playOn = [&] {
        EXPECT_TRUE(match->Load(path, error)) << error;
        EXPECT_EQ(harness::HashMatchState(), atSave);
        AiBlocks loaded;
        WriteAiBlocks(loaded);
        EXPECT_EQ(loaded.size(), saved.size());
        for (size_t b = 0; b < saved.size() && b < loaded.size(); ++b) {
            if (saved[b].size() == AiBankerBlockBytes(3))
                continue; // a loaded banker starts with empty request heaps
            size_t at = 0;
            while (at < saved[b].size() && at < loaded[b].size() && saved[b][at] == loaded[b][at])
                ++at;
            EXPECT_EQ(at, saved[b].size()) << "block " << b << " differs at byte " << at;
        }
        EXPECT_EQ(CountTowns(1), 1u);
        EXPECT_EQ(FirstAiTown(2)->workers, workers);
        std::vector<uint64_t> hashes;
        for (uint32_t i = 0; i < 1000; ++i) {
            match->RunFrame();
            hashes.push_back(harness::HashMatchState());
        }
        return hashes;
    };
    const std::vector<uint64_t> first = playOn();
    EXPECT_EQ(playOn(), first);
}

// Base locations at the match start: a mineral field near a start location
// belongs to it; one 641 pixels away does not and clusters with its
// neighbour into a location of their own, after the lone gas vent's (gas
// sources are clustered first). The refresh counts them again.
TEST_F(AiTownsTest, ResourcesJoinTheirStartLocationOrClusterIntoLocationsOfTheirOwn) {
    harness::Scenario s = OpenGround({{matchtest::kWalker, 0, 200, 200},
                                      {kWorker, kAi, 1000, 1000},
                                      {kField, kNeutralPlayer, 1000, 1320},
                                      {kField, kNeutralPlayer, 1000, 359},
                                      {kField, kNeutralPlayer, 1000, 295},
                                      {188, kNeutralPlayer, 1800, 1800, 5000}});
    s.computerPlayers = true;
    s.startLocations = {{200, 200}, {1000, 1000}};
    Start(s);
    ASSERT_EQ(BaseLocationCount, 4u);
    EXPECT_EQ(BaseLocations[2].x, 1000);
    EXPECT_EQ(BaseLocations[2].startLocation, 1u);
    EXPECT_TRUE(BaseLocations[2].flags & 0x1) << "a playing slot's start location is occupied";
    EXPECT_EQ(ResourceBaseLocation(Unit(2)), 2u);
    EXPECT_EQ(BaseLocations[2].mineralFields, 1u);
    EXPECT_EQ(BaseLocations[2].minerals, 1500u);
    EXPECT_EQ(ResourceBaseLocation(Unit(5)), 3u) << "the vent's location comes first";
    EXPECT_EQ(BaseLocations[3].gasUnits, 1u);
    EXPECT_EQ(BaseLocations[3].gas, 5000u);
    EXPECT_EQ(ResourceBaseLocation(Unit(3)), 4u) << "641 pixels from the start location";
    EXPECT_EQ(ResourceBaseLocation(Unit(4)), 4u);
    EXPECT_EQ(BaseLocations[4].mineralFields, 2u);
    EXPECT_EQ(BaseLocations[4].x, 1000);
    EXPECT_EQ(BaseLocations[4].y, (295 + 359) / 2) << "the middle of the cluster's box";
    EXPECT_EQ(BaseLocations[4].startLocation, 0u);
    EXPECT_EQ(FindNearestBaseLocation(kAi, 0, 0), 2u) << "measured from the player's start location";
    BaseLocations[4].mineralFields = 0;
    BaseLocationCountdown = 0;
    RefreshBaseLocations();
    EXPECT_EQ(BaseLocations[4].mineralFields, 2u);
    EXPECT_EQ(BaseLocationCountdown, 450u);
}

} // namespace

// A free cluster of mineral fields in the empty corner: the computer
// players' melee scripts expand to it, and the expansion thread founds a
// town at its base location.
TEST_F(AiTownsTest, AComputerPlayerExpandsToAFreeCluster) {
    harness::Scenario s = harness::ComputerTownsScenario(2);
    for (int16_t i = 0; i < 8; ++i)
        s.units.push_back({kField, kNeutralPlayer, int16_t(256 + 64 * i), 2336});
    Start(s);
    uint32_t expanded = 0;
    for (uint32_t frame = 0; frame < 24000 && !expanded; frame += 200) {
        Run(200);
        for (uint8_t p = 1; p <= 2; ++p)
            for (const AiTown* town = FirstAiTown(p); town; town = NextAiTown(town))
                if (town->baseLocation && !BaseLocations[town->baseLocation].startLocation)
                    expanded = p;
    }
    ASSERT_NE(expanded, 0u);
    const AiTown* town = FirstAiTown(uint8_t(expanded));
    const BaseLocation& at = BaseLocations[town->baseLocation];
    EXPECT_EQ(at.flags & 0x2, 0x2) << "claimed";
    EXPECT_EQ(town->x, at.x);
    EXPECT_EQ(town->y, at.y);
}
