// Region records: states and what entering each sets, decay, the scan's
// order, the recounts and enemy sums against brute-force counts, the reach
// test, and a map of more than 2,500 regions.
#include "ai/AiRegions.h"

#include "ai/AiAbilityTargets.h"
#include "ai/AiPools.h"
#include "ai/AiRegionStrength.h"
#include "kavel/core/KByteStream.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

using aitest::AiRegionTest;
using aitest::Elapsed;

constexpr uint8_t kP = 1;
constexpr uint16_t kSoldier = 20;
constexpr uint16_t kBase = 10;

struct StateCase {
    const char* name;
    uint8_t from, to;
    bool scripted, permanent, base;
    uint8_t priority;
    bool keepsTarget;
};

TEST_F(AiRegionTest, StatesSetTheirPriorityAndWhatLeavingIdleClears) {
    const StateCase cases[] = {
        {"idle", 4, 0, false, false, false, 10, true},
        {"idle permanent", 4, 0, false, true, false, 40, true},
        {"idle permanent scripted", 4, 0, true, true, false, 10, true},
        {"hunting", 0, 1, false, false, false, 160, false},
        {"hunting scripted", 0, 2, true, false, false, 70, false},
        {"asks help", 0, 3, false, false, false, 10, false},
        {"guarded", 0, 4, false, false, false, 40, false},
        {"reinforced", 0, 5, false, false, false, 50, false},
        {"under attack", 0, 6, false, false, false, 100, false},
        {"under attack at a base", 0, 6, false, false, true, 110, false},
        {"sends help", 0, 7, false, false, false, 100, true},
        {"staging", 0, 8, false, false, false, 160, false},
        {"attacking scripted", 0, 9, true, false, false, 50, false},
        {"past the states", 0, 12, false, false, false, 10, false},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Units, finder and map are rebuilt for each case, so the base building of one case does
        // not raise the priority of a later one.
        ResetUnitPool();
        InitUnitFinder();
        MakeMap(12, 1000);
        AiPlayers[kP].flags = c.scripted ? kAiPlayerScriptedMission : 0;
        AiPlayers[kP].defaultRegionDefence = 77;
        if (c.base) {
            UnitTypeFlags[kBase] = kTypeBuilding;
            Placed(kBase, 5, kP);
        }
        AiRegion& r = AiRegionArrays[kP][5];
        r.state = c.from;
        // These fields start out nonzero, so that a value cleared by the state change can be told
        // from one that was zero already.
        r.targetRegion = 9;
        r.flags = kAiRegionAttacked | kAiRegionDefended | (c.permanent ? kAiRegionPermanent : 0);
        r[kAiEnemyAir] = r[kAiWantedAir] = 33;
        r.waitSteps = 4;
        SetAiRegionState(c.to, r);
        EXPECT_EQ(r.state, c.to);
        EXPECT_EQ(r.priority, c.priority);
        EXPECT_FALSE(r.flags & kAiRegionAttacked);
        EXPECT_EQ(r.targetRegion, c.keepsTarget ? 9 : 0);
        EXPECT_EQ(bool(r.flags & kAiRegionDefended), c.to != 3);
        if (c.from == 0) {
            EXPECT_EQ(r[kAiEnemyAir], 0);
            EXPECT_EQ(r[kAiWantedGround],
                      c.scripted ? 77 : 0); // a walkable region takes the defence on the ground
        }
        if (c.to == 7) {
            EXPECT_EQ(r.waitSteps, 0);
        }
    }
    // Record 0 refuses the change: its state and priority stay 0, where state 6 gives other
    // regions 100 or 110.
    AiRegion& zero = AiRegionArrays[kP][0];
    SetAiRegionState(6, zero);
    EXPECT_EQ(zero.state, 0);
    EXPECT_EQ(zero.priority, 0);
}

// A fast step takes off 300 and stops at 0, so 301 gives 1 and 1 gives 0. A slow step takes 13
// above 1000, 6 above 200 and 2 from there down: 1001 gives 988, 1000 gives 994, 200 gives 198.
// The values sit on either side of each limit.
TEST(AiRegionDecay, FastAndSlowSteps) {
    const struct {
        uint16_t value;
        bool fast;
        uint16_t after;
    } cases[] = {{301, true, 1},    {1, true, 0},      {300, true, 0}, {1001, false, 988}, {1000, false, 994},
                 {201, false, 195}, {200, false, 198}, {3, false, 1},  {2, false, 0}};
    for (const auto& c : cases) {
        uint16_t v = c.value;
        DecayWantedStrength(v, c.fast);
        EXPECT_EQ(v, c.after) << c.value << (c.fast ? " fast" : " slow");
    }
}

// Each step clears flag 0x04 and lowers the countdown: the scan's order is
// read off the countdowns.
TEST_F(AiRegionTest, TheScanStepsComputerRecordsRegionMajorPlayerByPlayer) {
    PlayerSlots[kP].type = kSlotComputer;
    PlayerSlots[3].type = kSlotComputer;
    for (auto& records : AiRegionArrays)
        for (AiRegion& r : records) {
            r.countdown = 200;
            r.flags = kAiRegionChosen;
        }
    ScanAiRegions(); // positions 0..332 of player 0, no computer
    for (const AiRegion& r : AiRegionArrays[0])
        EXPECT_EQ(r.countdown, 200);
    for (uint32_t frame = 1; frame < 8; ++frame)
        ScanAiRegions(); // 2,664 positions: player 0's 2,500, then regions 1..164 of player 1
    for (const AiRegion& r : AiRegionArrays[kP]) {
        EXPECT_EQ(r.countdown, r.region == 0 ? 200 : 199) << r.region;
        EXPECT_EQ(bool(r.flags & kAiRegionChosen), r.region == 0) << r.region;
    }
    EXPECT_EQ(AiRegionArrays[3][1].countdown, 200);
    // 60 calls of 333 positions reach 19,980, and the 61st passes the 19,992 of a full cycle.
    // Player 3's record has then been stepped once, while player 2's, whose slot is not a
    // computer's, keeps 200.
    for (uint32_t frame = 8; frame < 61; ++frame)
        ScanAiRegions(); // a full cycle of 8 x 2,499 positions
    EXPECT_EQ(AiRegionArrays[3][11].countdown, 199);
    EXPECT_EQ(AiRegionArrays[2][11].countdown, 200);
    // A countdown at 0 stays 0.
    AiRegionArrays[kP][4].countdown = 0;
    StepAiRegion(4, kP);
    EXPECT_EQ(AiRegionArrays[kP][4].countdown, 0);
}

TEST_F(AiRegionTest, ASingleRegionMapStepsOnlyRecordZeroOnce) {
    MakeMap(1, 1000);
    PlayerSlots[0].type = kSlotComputer;
    AiRegionArrays[0][0].countdown = 9;
    // 130 frames are 43,290 positions, more than two cycles, yet the countdown falls only from 9
    // to 8: record 0 is stepped at the start of the scan and not on later rounds.
    for (uint32_t frame = 0; frame < 130; ++frame)
        ScanAiRegions();
    EXPECT_EQ(AiRegionArrays[0][0].countdown, 8);
}

// Filed units' strengths and enemy sums against sums counted here.
TEST_F(AiRegionTest, RecountsAndEnemySumsMatchBruteForceCounts) {
    PlayerSlots[kP].type = kSlotComputer;
    PlayerSlots[4].type = kSlotComputer;
    AllianceTable[4][6] = 1; // player 4 is allied to player 6
    uint32_t seed = 12345;
    // The fixed seed gives the same units on each run. The comma returns high bits of the new
    // seed, since the low bits of such a generator repeat after short periods.
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    std::vector<CUnit*> units;
    for (uint32_t i = 0; i < 80; ++i) { // the test world holds 96 sprites
        const uint16_t region = uint16_t(1 + next() % 11);
        const uint8_t owner = uint8_t(next() % 8);
        CUnit* unit = Placed(kSoldier, region, owner, int16_t(20 + next() % 400));
        unit->airStrength = uint16_t(next() % 50);
        unit->groundStrength = uint16_t(next() % 50);
        if (next() % 4 == 0)
            unit->statusFlags |= kUnitAirborne;
        if (next() % 9 == 0)
            unit->statusFlags |= kUnitInBuilding;
        units.push_back(unit);
    }
    // Player 1's units filed under region 3's record, wherever they stand.
    AiRegion& record = AiRegionArrays[kP][3];
    for (CUnit* unit : units) {
        if (unit->owner != kP)
            continue;
        // The recount of own strength goes by this filing: a node in the record's list that points
        // back at the record. Where the unit stands decides only the two sums of strength present
        // in the region.
        AiMilitary* node = AiMilitaryRecords.Take(record.firstNode);
        node->kind = kAiRecordMilitary;
        node->unit = unit;
        node->region = &record;
    }
    AiScanPlayerCursor = 0;
    RecountEnemyStrength();
    RecountAiRegionStrength(record);
    uint32_t air = 0, ground = 0, airHere = 0, groundHere = 0;
    std::array<std::array<uint32_t, 12>, 8> enemyAir{}, enemyGround{};
    for (const CUnit* unit : units) {
        const uint16_t region = RegionAt(SpriteY(*unit), SpriteX(*unit));
        // Units inside a building are left out of the player's own strength, but the enemy sums
        // below still count them.
        if (unit->owner == kP && !(unit->statusFlags & kUnitInBuilding)) {
            air += unit->airStrength;
            ground += unit->groundStrength;
            if (region == 3) {
                airHere += unit->airStrength;
                groundHere += unit->groundStrength;
            }
        }
        // Players 1 and 4 are the only computers, so the sums of the others are expected to stay
        // 0. Player 6's units count against player 1 but not against player 4, who is allied to
        // them.
        for (uint8_t p : {uint8_t(kP), uint8_t(4)}) {
            if (p == unit->owner || AllianceTable[p][unit->owner] != 0)
                continue;
            // A unit counts once, with the larger of its two strengths: air 30 and ground 12 add
            // 30. Whether the unit itself flies picks the sum it goes into.
            const uint32_t value = std::max(unit->airStrength, unit->groundStrength);
            ((unit->statusFlags & kUnitAirborne) ? enemyAir : enemyGround)[p][region] += value;
        }
    }
    EXPECT_EQ(record[kAiAirStrength], air);
    EXPECT_EQ(record[kAiGroundStrength], ground);
    EXPECT_EQ(record[kAiAirHere], airHere);
    EXPECT_EQ(record[kAiGroundHere], groundHere);
    for (uint8_t p = 0; p < 8; ++p)
        for (uint16_t r = 1; r < 12; ++r) {
            EXPECT_EQ(AiRegionArrays[p][r][kAiEnemyAir], enemyAir[p][r]) << int(p) << " " << r;
            EXPECT_EQ(AiRegionArrays[p][r][kAiEnemyGround], enemyGround[p][r]) << int(p) << " " << r;
        }
    // Wanted strengths rise to one and a half times the enemy, then the cap holds them.
    EXPECT_EQ(record[kAiWantedAir], enemyAir[kP][3] + enemyAir[kP][3] / 2);
    AiPlayers[kP].wantedStrengthCap = 5;
    // An enemy of 100 would ask for 150, well above the cap whatever units the generator made.
    record[kAiEnemyGround] = 100;
    RecountAiRegionStrength(record);
    EXPECT_EQ(record[kAiWantedGround], 5);
    EXPECT_LE(record[kAiWantedAir], 5);
}

// Chain 1 - 2 - ... - 9 in one group, 10 and 11 in another.
TEST_F(AiRegionTest, PathTestsAndTheirTenSecondCache) {
    MakeMap(12, 10);
    CUnit* enemy = Placed(kSoldier, 5, 3);
    EXPECT_TRUE(AiPathAllowed(kP, 10, 10));
    EXPECT_TRUE(AiPathAllowed(9, 1, 11)); // no such player
    EXPECT_FALSE(AiPathAllowed(kP, 9, 10));
    AiRegionArrays[kP][10].antiAirThreat = enemy;
    UnitTypeAirWeapon[kSoldier] = 3;
    EXPECT_FALSE(AiPathAllowed(kP, 9, 10)) << "another group, even with an armed air threat";
    // This call builds player 1's table for destination 9 at second 100; the threat put in region
    // 5 next is not seen until that table is rebuilt.
    EXPECT_TRUE(AiPathAllowed(kP, 1, 9));
    AiRegionArrays[kP][5].antiGroundThreat = enemy;
    EXPECT_TRUE(AiPathAllowed(kP, 1, 9)) << "the table of destination 9 is ten seconds old at most";
    Elapsed() += 10;
    EXPECT_FALSE(AiPathAllowed(kP, 1, 9)) << "the only way passes the threat";
    // A threat stops the spread from destination 9, but its own region is still marked, so paths
    // from 5, 6 and 8 are allowed and one from 1 is not.
    EXPECT_TRUE(AiPathAllowed(kP, 5, 9)) << "the threat region itself is found";
    EXPECT_TRUE(AiPathAllowed(kP, 8, 9)) << "a near neighbour";
    EXPECT_TRUE(AiPathAllowed(kP, 6, 9));
    AiRegionArrays[kP][5].antiGroundThreat = nullptr;
    EXPECT_FALSE(AiPathAllowed(kP, 1, 9)) << "still the cached table";
    // There is one table per player. Asking for destination 8 overwrites the one for 9, so the
    // next question about 9 builds a new table as well and sees the threat gone, though no time
    // has passed.
    EXPECT_TRUE(AiPathAllowed(kP, 1, 8)) << "another destination rebuilds at once";
    EXPECT_TRUE(AiPathAllowed(kP, 1, 9));
    // An armed air threat at the destination lets every path through.
    AiRegionArrays[kP][5].antiGroundThreat = enemy;
    // Region 5 cuts the chain again, but the air threat now stands in destination 9 itself, and
    // its type was given an air weapon above.
    AiRegionArrays[kP][9].antiAirThreat = enemy;
    Elapsed() += 10;
    EXPECT_TRUE(AiPathAllowed(kP, 1, 9));
}

// The reach table from breadth-first walking against the passes repeated
// until nothing changes, on chains with threats.
TEST_F(AiRegionTest, TheReachTableIsThatOfThePassesUntilStable) {
    // Neighbour links join 149 and 150 although their groups differ, and the walk is expected to
    // follow them: the table ignores groups, which AiPathAllowed tests on its own.
    MakeMap(200, 150);
    CUnit* enemy = Placed(kSoldier, 5, 3);
    for (uint16_t r : {7, 40, 41, 120})
        AiRegionArrays[kP][r].antiGroundThreat = enemy;
    for (uint16_t origin : {1, 6, 7, 60, 149, 150, 199}) {
        RefreshAiReachCache(origin, kP);
        // 0 is not reached, 1 is found but not yet walked from, 2 is finished. The origin starts
        // at 1 even when it holds a threat, so 7 still spreads to 6 and 8.
        std::array<uint8_t, 2500> literal{};
        literal[origin] = 1;
        // A pass goes up through the region numbers, so the way up the chain is done in one pass
        // while each step down waits for the next. The loop ends with a pass that changes nothing.
        for (bool changed = true; changed;) {
            changed = false;
            for (uint16_t r = 1; r < 200; ++r) {
                if (literal[r] != 1)
                    continue;
                literal[r] = 2;
                changed = true;
                const uint16_t* list = nullptr;
                const uint32_t n = GetRegionNeighbours(r, list);
                // A neighbour with a threat goes straight to 2 and is not walked from. From 60 the
                // spread marks 41 and 120 and stops there, leaving 40 and 121 at 0.
                for (uint32_t i = 0; i < n; ++i)
                    if (literal[list[i]] == 0)
                        literal[list[i]] = AiRegionArrays[kP][list[i]].antiGroundThreat ? 2 : 1;
            }
        }
        EXPECT_EQ(AiReachCache[kP].found, literal) << origin;
    }
}

// The captain keeps records for 2,500 regions: the rest have none, and the
// saved count is the records'.
TEST_F(AiRegionTest, AMapOfMoreThan2500RegionsPlays) {
    MakeMap(3000, 5000);
    ASSERT_EQ(AiRegionArrays[kP].size(), kAiRegionSlots);
    EXPECT_EQ(AiRegionRecord(kP, 2499), &AiRegionArrays[kP][2499]);
    EXPECT_EQ(AiRegionRecord(kP, 2500), nullptr);
    EXPECT_EQ(AiRegionRecord(kP, 2999), nullptr);
    PlayerSlots[kP].type = kSlotComputer;
    // Tile column 3 is given to region 2999.
    for (uint32_t y = 0; y < kRegionMapSide; ++y)
        PathingData->regionMap[y * kRegionMapSide + 3] = 2999;
    // Region 4's centre is x = 3 * 32 + 16 = 112, in tile column 3, so the unit really stands in
    // region 2999, which has no record.
    CUnit* unit = Placed(kSoldier, 4, 3);
    unit->groundStrength = 40;
    ASSERT_EQ(RegionAt(SpriteY(*unit), SpriteX(*unit)), 2999);
    EXPECT_EQ(AiRegionOfUnit(unit), nullptr);
    AddEnemyStrength(unit);
    for (uint32_t frame = 0; frame < 70; ++frame)
        ScanAiRegions();
    // An origin past the table's 2,500 entries must not cause a write outside it. A path from such
    // a region is refused, while ordinary ones still work.
    RefreshAiReachCache(2999, kP);
    EXPECT_FALSE(AiPathAllowed(kP, 2999, 1));
    EXPECT_TRUE(AiPathAllowed(kP, 2, 1));
    AiBlocks blocks;
    WriteAiBlocks(blocks);
    KByteReader reader(blocks[0].data(), blocks[0].size());
    uint32_t count = 0;
    ASSERT_TRUE(reader.ReadU32(count));
    EXPECT_EQ(count, kAiRegionSlots);
    std::string error;
    EXPECT_TRUE(ReadAiBlocks(blocks, 3, error)) << error;
    EXPECT_EQ(AiRegionArrays[kP].size(), kAiRegionSlots);
    // A saved count other than the map's (at most 2,500) is refused.
    MakeMap(40, 5000);
    EXPECT_FALSE(ReadAiBlocks(blocks, 3, error));
    EXPECT_NE(error.find("region count"), std::string::npos) << error;
}

// Order 137's search looks over the whole map for a carrier of the
// caster's owner busy with a target and with at most 10 whole shields, and
// only while the caster's region is quiet: no call for help, not attacked,
// no enemy counted in it.
TEST_F(AiRegionTest, Order137SearchesOnlyFromAQuietRegion) {
    PlayerSlots[kP].type = kSlotComputer;
    CUnit* caster = Placed(71, 2, kP);
    CUnit* enemy = Placed(kSoldier, 9, 0);
    CUnit* carrier = Placed(72, 10, kP);
    carrier->orderTarget.unit = enemy;
    // Shields are kept in 256ths: 10 * 256 + 255 = 2815 is still 10 whole points, and one more,
    // 2816 = 11 * 256, is too many.
    carrier->shields = 10 * 256 + 255;
    EXPECT_EQ(FindAiTargetForOrder137(false, caster), carrier);
    carrier->shields = 11 * 256;
    EXPECT_EQ(FindAiTargetForOrder137(false, caster), nullptr) << "shields above 10";
    carrier->shields = 3 * 256;
    carrier->orderTarget.unit = nullptr;
    EXPECT_EQ(FindAiTargetForOrder137(false, caster), nullptr) << "no target";
    carrier->orderTarget.unit = enemy;
    AiRegion& region = *AiRegionOfUnit(caster);
    struct Noise {
        const char* name;
        void (*set)(AiRegion&);
    };
    const Noise kNoises[] = {
        {"asks for help", [](AiRegion& r) { r.state = kAiRegionAsksHelp; }},
        {"attacked", [](AiRegion& r) { r.flags |= kAiRegionAttacked; }},
        {"enemy air", [](AiRegion& r) { r[kAiEnemyAir] = 1; }},
        {"enemy ground", [](AiRegion& r) { r[kAiEnemyGround] = 1; }},
    };
    for (const Noise& noise : kNoises) {
        // The whole record is copied and put back, so each condition is tested alone and the
        // search has to succeed again before the next one.
        const AiRegion quiet = region;
        noise.set(region);
        EXPECT_EQ(FindAiTargetForOrder137(false, caster), nullptr) << noise.name;
        region = quiet;
        EXPECT_EQ(FindAiTargetForOrder137(true, caster), carrier) << "quiet again after " << noise.name;
    }
}

} // namespace
