// The computer player's whole saved form: every block round-trips byte for
// byte, damaged blocks are refused before anything live changes, and older
// versions load as they should.
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGuards.h"
#include "ai/AiPools.h"
#include "ai/AiRegions.h"
#include "ai/AiTowns.h"

#include "AiFixture.h"
#include "kavel/core/KByteStream.h"
#include "objects/CUnit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>

namespace {

// Block numbers of the saved order.
constexpr uint32_t kMilitary = 1, kFirstRegions = 2, kGuards = 10, kGuardHeads = 11, kWorkers = 12,
                   kBuildings = 13, kTowns = 14, kBanker = 16, kBaseLocations = 19, kBlocks = 20;

// Overwrites four bytes in place and leaves the block's size alone, so a damage case built on it
// is refused for the value it plants and not for a wrong length.
void PutU32(std::vector<uint8_t>& block, size_t at, uint32_t value) {
    KByteWriter out(block.data(), block.size());
    out.Seek(at);
    out.WriteU32(value);
}

// The pools, player records and unit table are globals that a test changes and leaves changed, so
// every test starts by building the same filled state again.
class AiSavedFormTest : public ::testing::Test {
  protected:
    // The order matters: the regions get their final size and the pools are set up before Fill,
    // which takes records from the pools and keeps the addresses of region records. A reset or
    // resize after Fill could lose what it linked.
    AiSavedFormTest() {
        InstallImages("script \"EnBk\" S\nS: wait 3\nend\n");
        InitAiPlayers();
        InitAiGuards();
        InitAiRegions(false);
        for (auto& regions : AiRegionArrays)
            regions.resize(40); // as if cut to a map of 40 regions
        InitAiTowns();
        CreateBaseLocations();
        Fill();
    }

    // A saved unit reference carries the generation beside the index, so each unit gets a known
    // one here. Guard unit 11 has generation 1, for example, and a damaged save that names it with
    // generation 7 must be refused.
    static CUnit* UnitWithGeneration(uint32_t index, uint8_t generation) {
        UnitTable[index].generation = generation;
        return &UnitTable[index];
    }

    // One of every kind of record, each reference kind used.
    static void Fill() {
        // Later tests read these values back: the older versions expect timeMark 1234,
        // expansionScript 300 and limit 5 for this player, so change them together.
        AiPlayer& p = AiPlayers[2];
        p.flags = kAiPlayerActive;
        p.timeMark = 1234;
        p.expansionScript = 300;
        p.unitTypeLimits[7] = 5;
        p.lists[3][4] = 9;
        p.trackedUnit = UnitWithGeneration(10, 3);
        p.areaLeft = -20;
        // This has to stay the first guard taken: a damage case patches its unit field at byte 12
        // of the guard block, which lies in the first 32-byte record.
        AiGuard* guard = AddAiGuardRecord(100, 2, 37, 200);
        guard->unit = UnitWithGeneration(11, 1);
        guard->lossCount = 4;
        AddAiGuardRecord(300, 5, 38, 400);
        AiRegion& region = AiRegionArrays[3][5];
        region.state = 6;
        region.leader = UnitWithGeneration(12, 2);
        // Take links the new record into the list whose head it is given, so firstNode leads to it
        // from here on. The region pointer set below is the way back, and a load has to restore
        // both directions.
        AiMilitary* military = AiMilitaryRecords.Take(region.firstNode);
        military->kind = 4;
        military->unit = UnitWithGeneration(13, 0);
        military->region = &region;
        AiTown* town = AiTowns.Take(AiTownLists[1]);
        town->player = 1;
        town->x = 640;
        town->hall = UnitWithGeneration(14, 5);
        town->buildList[0] = 0x00070A19;
        AiWorker* worker = AiWorkers.Take(town->firstWorker);
        worker->kind = 2;
        worker->unit = UnitWithGeneration(15, 0);
        worker->town = town;
        AiBuilding* building = AiBuildings.Take(town->firstBuilding);
        building->kind = 3;
        building->unit = UnitWithGeneration(16, 0);
        building->town = town;
        // The kind of a slot decides how its target is saved. The first three targets are live
        // records and become references, while kAiSlotNone holds a bare number: 77 must come back
        // as 77 and not be resolved to a record.
        building->slotKinds = {kAiSlotRegion, kAiSlotGuard, kAiSlotTown, kAiSlotNone, 0};
        building->slotTargets = {&region, guard, town, reinterpret_cast<void*>(uintptr_t(77)), nullptr};
        BaseLocations[3].x = 999;
        BaseLocationCount = 3;
        BaseLocationCountdown = 120;
    }

    static AiBlocks Save() {
        AiBlocks blocks;
        WriteAiBlocks(blocks);
        return blocks;
    }
};

TEST_F(AiSavedFormTest, EveryBlockRoundTripsByteExact) {
    // A pool block is its records and four more bytes: 1,000 guards of 32 bytes give 32,004, and
    // 100 towns of 460 bytes give 46,004. The banker block has no such extra, 8 * 1,256 = 10,048.
    // A region block follows the live array, here 40 records of 52 bytes.
    const AiBlocks first = Save();
    ASSERT_EQ(first.size(), kBlocks);
    EXPECT_EQ(first[kMilitary].size(), 20004u);
    EXPECT_EQ(first[kFirstRegions].size(), 40u * 52);
    EXPECT_EQ(first[kGuards].size(), 32004u);
    EXPECT_EQ(first[kWorkers].size(), 24004u);
    EXPECT_EQ(first[kBuildings].size(), 44004u);
    EXPECT_EQ(first[kTowns].size(), 46004u);
    EXPECT_EQ(first[kBanker].size(), 10048u);
    EXPECT_EQ(first[kBaseLocations].size(), 12008u);
    // Clears the players, guards, towns and base locations, so that what the checks below find in
    // them has come from the blocks.
    InitAiPlayers();
    InitAiGuards();
    InitAiTowns();
    CreateBaseLocations();
    std::string error;
    ASSERT_TRUE(ReadAiBlocks(first, 3, error)) << error;
    // Saving again compares the whole state at once. The pointer checks after it show that the
    // references lead to the live records themselves.
    EXPECT_EQ(Save(), first);
    EXPECT_EQ(AiPlayers[2].trackedUnit, &UnitTable[10]);
    EXPECT_EQ(FirstAiGuard(2)->unit, &UnitTable[11]);
    const AiTown* town = static_cast<const AiTown*>(AiTownLists[1]);
    ASSERT_NE(town, nullptr);
    const AiBuilding* building = static_cast<const AiBuilding*>(town->firstBuilding);
    EXPECT_EQ(building->slotTargets[0], &AiRegionArrays[3][5]);
    EXPECT_EQ(building->slotTargets[1], FirstAiGuard(2));
    EXPECT_EQ(building->slotTargets[2], town);
    EXPECT_EQ(building->slotTargets[3], reinterpret_cast<void*>(uintptr_t(77)));
    EXPECT_EQ(static_cast<const AiMilitary*>(AiRegionArrays[3][5].firstNode)->region, &AiRegionArrays[3][5]);
    EXPECT_EQ(BaseLocations[3].x, 999);
}

TEST_F(AiSavedFormTest, ThroughCompressedBlocksInAFile) {
    const AiBlocks saved = Save();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SaveAi(file));
    std::rewind(file);
    // Empties the guards, so the comparison after the load holds only if LoadAi brings them back.
    InitAiGuards();
    ASSERT_TRUE(LoadAi(file, 3));
    EXPECT_EQ(Save(), saved);
    std::rewind(file);
    // The rewinds on both sides are needed: a stream open for reading and writing must be
    // repositioned when it changes from reads to writes and back.
    std::fputc(0, file); // a damaged first block
    std::rewind(file);
    EXPECT_FALSE(LoadAi(file, 3));
    std::fclose(file);
}

// Each damaged save is refused whole: nothing live changes.
TEST_F(AiSavedFormTest, DamagedBlocksAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::function<void(AiBlocks&)> damage;
    };
    // An offset is record size times record number plus the field's place, and stored references
    // count from 1. So 32 * 999 is the link of the last guard, 1001 is one past the 1,000 records,
    // and 12 in a unit field names unit 11. The case with two lists points region 6 of the first
    // region block at military record 1, which region 5 of player 3 already holds.
    const Case cases[] = {
        {"a short guard pool", [](AiBlocks& b) { b[kGuards].pop_back(); }},
        {"a guard link past the pool", [](AiBlocks& b) { PutU32(b[kGuards], 32 * 999, 1001); }},
        {"a guard list running in a circle", [](AiBlocks& b) { PutU32(b[kGuardHeads], 8 * 2 + 4, 2); }},
        {"a unit of another generation",
         [](AiBlocks& b) { PutU32(b[kGuards], 12, uint32_t(12 | 7 << kUnitGenerationShift)); }},
        {"a town of player 9", [](AiBlocks& b) { b[kTowns][24] = 9; }},
        {"a worker's town past the pool", [](AiBlocks& b) { PutU32(b[kWorkers], 20, 101); }},
        {"a region record of another player", [](AiBlocks& b) { b[kFirstRegions][5 * 52 + 4] = 3; }},
        {"a military node on two lists", [](AiBlocks& b) { PutU32(b[kFirstRegions], 6 * 52 + 48, 1); }},
        {"too many base locations", [](AiBlocks& b) { PutU32(b[kBaseLocations], 12000, 250); }},
        {"a thread past its image", [](AiBlocks& b) { PutU32(b[17], 8, 100000); }},
    };
    // A thread to damage: the only active one is record 1.
    InitAiScriptThreadPool();
    ASSERT_NE(StartId("EnBk", 0), nullptr);
    const AiBlocks good = Save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiBlocks damaged = good;
        c.damage(damaged);
        // The saved block holds 1234 here, so a load that copied the players before it met the
        // damage would replace the 42. It is set again for each case.
        AiPlayers[2].timeMark = 42;
        std::string error;
        EXPECT_FALSE(ReadAiBlocks(damaged, 3, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(AiPlayers[2].timeMark, 42u);
    }
}

// A unit's AI record is saved as kind << 16 | index + 1 in the pool of its
// kind, and comes back as the same record; any other value is none.
TEST_F(AiSavedFormTest, TheUnitsAiReferencesNameTheRecordInThePoolOfTheirKind) {
    const AiTown* town = static_cast<const AiTown*>(AiTownLists[1]);
    ASSERT_NE(town, nullptr);
    const AiUnitRecord* records[] = {
        FirstAiGuard(2),
        static_cast<const AiUnitRecord*>(town->firstWorker),
        static_cast<const AiUnitRecord*>(town->firstBuilding),
        static_cast<const AiUnitRecord*>(AiRegionArrays[3][5].firstNode),
    };
    // IndexOf counts from 1, so the first guard packs as 1 << 16 | 1 = 65,537. The records above
    // must stay in the order of their kinds, 1 to 4.
    const uint32_t expected[] = {
        1u << 16 | AiGuards.IndexOf(records[0]),
        2u << 16 | AiWorkers.IndexOf(records[1]),
        3u << 16 | AiBuildings.IndexOf(records[2]),
        4u << 16 | AiMilitaryRecords.IndexOf(records[3]),
    };
    for (size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(records[i], nullptr);
        EXPECT_EQ(PackAiRecordRef(records[i]), expected[i]);
        EXPECT_EQ(UnpackAiRecordRef(expected[i]), records[i]);
    }
    EXPECT_EQ(PackAiRecordRef(nullptr), 0u);
    // These are the edges: number 0 under a valid kind, the kinds 0 and 5 on either side of the
    // valid ones, one past the guard and military pools, and all bits set.
    for (const uint32_t bad : {0u, 1u << 16, 5u << 16 | 1, 0u << 16 | 1, 1u << 16 | (kAiGuardCount + 1),
                               4u << 16 | (kAiMilitaryCount + 1), 0xFFFFFFFFu})
        EXPECT_EQ(UnpackAiRecordRef(bad), nullptr) << std::hex << bad;
}

// Below version 3 the banker records are 1,236 bytes and their level is 1;
// version 0 also moves the expansion script by 176 bytes.
TEST_F(AiSavedFormTest, OlderVersionsLoadTheShorterBankerRecords) {
    AiBlocks blocks = Save();
    std::vector<uint8_t> old;
    // Drops the last 20 bytes of each 1,256-byte record, which leaves 8 * 1,236 = 9,888 bytes.
    // Cutting the end of the block would not do, because the records lie back to back.
    for (uint32_t p = 0; p < 8; ++p)
        old.insert(old.end(), blocks[kBanker].begin() + p * 1256, blocks[kBanker].begin() + p * 1256 + 1236);
    blocks[kBanker] = old;
    for (const uint16_t version : {uint16_t(2), uint16_t(0)}) {
        // Without this, values left by Fill or by the previous version's load could pass for
        // loaded ones.
        AiPlayers[2] = AiPlayer{};
        std::string error;
        ASSERT_TRUE(ReadAiBlocks(blocks, version, error)) << error;
        EXPECT_EQ(AiPlayers[2].level, 1);
        EXPECT_EQ(AiPlayers[2].timeMark, 1234u);
        EXPECT_EQ(AiPlayers[2].unitTypeLimits[7], 5);
        // Fill gave this player unit 10 and a full record restores it; from the shorter record it
        // loads as none.
        EXPECT_EQ(AiPlayers[2].trackedUnit, nullptr);
        EXPECT_EQ(AiPlayers[2].expansionScript, version == 0 ? 476 : 300);
    }
    std::string error;
    EXPECT_FALSE(ReadAiBlocks(blocks, 3, error)) << "a short banker block in a current save";
}

// The captain's arrays: 2,500 records per player with their region and
// player, the default region defence 100, and the cut keeping a map's count.
TEST(AiRegions, TheArraysStartFullAndAreCutToTheMap) {
    InitAiPlayers();
    InitAiRegions(false);
    for (uint8_t player = 0; player < 8; ++player) {
        ASSERT_EQ(AiRegionArrays[player].size(), kAiRegionSlots);
        EXPECT_EQ(AiRegionArrays[player][1234].region, 1234);
        EXPECT_EQ(AiRegionArrays[player][1234].player, player);
        EXPECT_EQ(AiPlayers[player].defaultRegionDefence, kAiDefaultRegionDefence);
    }
    // The saved number is player * 2500 + region + 1, here 5,008, which leaves 0 free to mean no
    // region.
    EXPECT_EQ(AiRegionToSavedIndex(&AiRegionArrays[2][7]), 2u * 2500 + 8);
    EXPECT_EQ(AiRegionFromSavedIndex(2 * 2500 + 8), &AiRegionArrays[2][7]);
    EXPECT_EQ(AiRegionFromSavedIndex(8 * 2500 + 1), nullptr) << "player 8";
    // Every player's last record comes back too (its number is a multiple of 2500).
    for (uint8_t player = 0; player < 8; ++player) {
        // Player 0's last region is saved as 2,500, and dividing that by 2,500 would name player
        // 1. Taking the 1 off first gives 2,499, which is player 0, region 2,499.
        const AiRegion* last = &AiRegionArrays[player][kAiRegionSlots - 1];
        EXPECT_EQ(AiRegionFromSavedIndex(AiRegionToSavedIndex(last)), last) << int(player);
    }
    EXPECT_EQ(AiRegionFromSavedIndex(0), nullptr);
    InitAiRegions(true); // no map loaded: no regions
    EXPECT_TRUE(AiRegionArrays[0].empty());
    // The number 5,008 still splits into player 2 and region 7, so the lookup has to compare the
    // region with the array's present size.
    EXPECT_EQ(AiRegionFromSavedIndex(2 * 2500 + 8), nullptr) << "past the cut arrays";
}

} // namespace
