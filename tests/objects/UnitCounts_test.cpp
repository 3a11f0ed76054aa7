/*
 * Checks the books kept for each player: supply, prices, refunds, unit counts, scores and starting
 * resources. The tables are global, so the fixture saves the type columns it touches, clears those
 * for cost, supply and flags, and restores them afterwards. Messages are caught by a sound hook
 * that appends to the list shown. A cost check leaves the price in PendingCost and
 * SpendPendingCost takes it from there, so the check has to come first. The units are plain values
 * built by Unit and do not come from the pool.
 */
#include "objects/UnitCounts.h"

#include "objects/SoundHooks.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr uint16_t kType = 50;
constexpr uint16_t kSecondType = 51;

struct Shown {
    uint8_t player;
    uint32_t text;
    uint32_t sound;
};

class UnitCountsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The values are matched to the members of Saved by position, so a new column needs the
        // same place in both lists.
        saved_ = {UnitTypeMineralCost, UnitTypeGasCost, UnitTypeSupplyRequired, UnitTypeSupplyProvided,
                  UnitTypeGroupFlags,  UnitTypeFlags,   UnitTypeBuildScore,     UnitTypeDestroyScore};
        UnitTypeMineralCost = {};
        UnitTypeGasCost = {};
        UnitTypeSupplyRequired = {};
        UnitTypeSupplyProvided = {};
        UnitTypeGroupFlags = {};
        UnitTypeFlags = {};
        ResetMatchShared();
        ResetUnitCounts();
        PlayerMinerals.fill(0);
        PlayerGas.fill(0);
        shown.clear();
        SoundHooks hooks;
        // The lambda captures nothing, which is why shown is a static member; SetUp empties it for
        // the next test.
        hooks.localSoundAndText = [](uint8_t player, uint32_t text, uint32_t sound) {
            shown.push_back({player, text, sound});
        };
        previousSound_ = SetSoundHooks(hooks);
        // Kills count just for players still in the game, so all slots start as human and a test
        // turns off the one it needs.
        for (PlayerSlot& s : PlayerSlots)
            s.type = kSlotHuman;
    }
    void TearDown() override {
        SetSoundHooks(previousSound_);
        UnitTypeMineralCost = saved_.minerals;
        UnitTypeGasCost = saved_.gas;
        UnitTypeSupplyRequired = saved_.required;
        UnitTypeSupplyProvided = saved_.provided;
        UnitTypeGroupFlags = saved_.group;
        UnitTypeFlags = saved_.flags;
        UnitTypeBuildScore = saved_.buildScore;
        UnitTypeDestroyScore = saved_.destroyScore;
        for (PlayerSlot& s : PlayerSlots)
            s = {};
    }
    static CUnit Unit(uint16_t type, uint8_t owner, uint32_t status = 0) {
        CUnit u;
        u.unitType = type;
        u.owner = owner;
        u.statusFlags = status;
        // An empty queue matters because the count of a cocoon looks at the first queue slot for
        // the type it grows into.
        u.trainQueue.fill(kNoUnitType);
        return u;
    }
    static inline std::vector<Shown> shown;

  private:
    struct Saved {
        Column<uint16_t, kUnitTypeCount> minerals, gas;
        Column<uint8_t, kUnitTypeCount> required, provided, group;
        Column<uint32_t, kUnitTypeCount> flags;
        Column<uint16_t, kUnitTypeCount> buildScore, destroyScore;
    } saved_;
    SoundHooks previousSound_;
};

// Each race's two refusals: the maximum reached (847 + race, sound 1 +
// race) and too little supply provided (844 + race, sound 153 + race).
TEST_F(UnitCountsTest, SupplyRefusalsShowTheirRacesMessages) {
    struct Row {
        uint8_t group;
        uint8_t race;
        int32_t maximum, provided, used;
        bool allowed;
        uint32_t text, sound;
    };
    // The type needs 4. 398 + 4 passes both limits of 400 and the maximum's message wins; 18 + 4
    // passes only the 20 provided; 16 + 4 = 20 fits exactly and is allowed.
    const Row rows[] = {
        {0x1, 0, 400, 400, 398, false, 847, 1}, {0x2, 1, 400, 400, 398, false, 848, 2},
        {0x4, 2, 400, 400, 398, false, 849, 3}, {0x1, 0, 400, 20, 18, false, 844, 153},
        {0x2, 1, 400, 20, 18, false, 845, 154}, {0x4, 2, 400, 20, 18, false, 846, 155},
        {0x2, 1, 400, 20, 16, true, 0, 0},
    };
    for (const Row& r : rows) {
        ResetUnitCounts();
        shown.clear();
        UnitTypeGroupFlags[kType] = r.group;
        UnitTypeSupplyRequired[kType] = 4;
        SupplyTable[r.race].maximum[2] = r.maximum;
        SupplyTable[r.race].provided[2] = r.provided;
        SupplyTable[r.race].used[2] = r.used;
        EXPECT_EQ(CheckSupplyForUnit(2, kType, true), r.allowed) << int(r.race) << " " << r.used;
        // The supply need is stored whether or not the check succeeds.
        EXPECT_EQ(PendingCost[2].supply, 4);
        if (r.allowed) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].player, 2);
        EXPECT_EQ(shown[0].text, r.text);
        EXPECT_EQ(shown[0].sound, r.sound);
        shown.clear();
        EXPECT_FALSE(CheckSupplyForUnit(2, kType, false));
        EXPECT_TRUE(shown.empty()) << "no message unless asked";
    }
}

TEST_F(UnitCountsTest, ATypeOfNoRaceIsRefusedWithoutReadingASupplyRecord) {
    UnitTypeSupplyRequired[kType] = 2;
    // SetUp cleared the group flags, so no race bit is set. The check must refuse and the queries
    // must answer 0 instead of indexing SupplyTable with kNoSupplyRace.
    EXPECT_EQ(SupplyRaceOfType(kType), kNoSupplyRace);
    EXPECT_FALSE(CheckSupplyForUnit(0, kType, true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, 847u + kNoSupplyRace);
    EXPECT_EQ(GetSupplyFree(0, kType), 0);
    EXPECT_EQ(GetSupplyMaxForType(kType, 0), 0);
    EXPECT_EQ(GetSupplyAvailable(0, kNoSupplyRace), 0);
}

TEST_F(UnitCountsTest, MineralsAreTestedBeforeGasAndPaidTogether) {
    UnitTypeGroupFlags[kType] = 0x2;
    UnitTypeMineralCost[kType] = 75;
    UnitTypeGasCost[kType] = 25;
    // The type needs no supply, so just minerals and gas can refuse it.
    SupplyTable[1].provided[0] = 20;
    PlayerMinerals[0] = 74;
    PlayerGas[0] = 0;
    EXPECT_FALSE(CheckUnitTypeCost(kType, 0, true, true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, uint32_t(kTextNotEnoughMinerals));
    // The exact price of 75 is enough, which moves the refusal on to gas.
    PlayerMinerals[0] = 75;
    EXPECT_FALSE(CheckUnitTypeCost(kType, 0, true, true));
    EXPECT_EQ(shown.back().text, uint32_t(kTextNotEnoughGas));
    PlayerGas[0] = 30;
    EXPECT_TRUE(CheckUnitTypeCost(kType, 0, true, true));
    // Pays what the last successful check stored: 75 - 75 = 0 minerals and 30 - 25 = 5 gas.
    SpendPendingCost(0);
    EXPECT_EQ(PlayerMinerals[0], 0);
    EXPECT_EQ(PlayerGas[0], 5);
}

// A cancel gives the whole price back; an abort three quarters, rounded down.
TEST_F(UnitCountsTest, RefundsAreWholeOrThreeQuartersRoundedDown) {
    UnitTypeMineralCost[kType] = 75;
    UnitTypeGasCost[kType] = 25;
    // 75 * 3 / 4 = 56.25 gives 56 and 25 * 3 / 4 = 18.75 gives 18. Note that this call takes the
    // type first, while RefundUnitCost takes the player first.
    RefundUnitCostPartly(kType, 3);
    EXPECT_EQ(PlayerMinerals[3], 56);
    EXPECT_EQ(PlayerGas[3], 18);
    RefundUnitCost(3, kType);
    EXPECT_EQ(PlayerMinerals[3], 56 + 75);
    EXPECT_EQ(PlayerGas[3], 18 + 25);
    // Ten below the limit, the refund of 75 would overflow a signed 32 bit value.
    PlayerMinerals[3] = std::numeric_limits<int32_t>::max() - 10;
    RefundUnitCost(3, kType);
    EXPECT_EQ(PlayerMinerals[3], std::numeric_limits<int32_t>::max()) << "saturates, never wraps";
}

TEST_F(UnitCountsTest, AnUnfinishedDoubleSupplyUnitOfRaceZeroCountsTwice) {
    UnitTypeGroupFlags[kType] = 0x1 | kCountClassA;
    UnitTypeSupplyRequired[kType] = 1;
    UnitTypeFlags[kType] = kTypeDoubleSupply;
    CUnit unfinished = Unit(kType, 4);
    // Supply is doubled while the unit is unfinished, but the unit itself counts once. Used supply
    // goes 2, 3, 5 over the three units while the class count goes 1, 2, 3.
    AdjustUnitCounts(&unfinished, +1);
    EXPECT_EQ(SupplyTable[0].used[4], 2);
    EXPECT_EQ(OwnedUnitCounts[kType][4], 1);
    EXPECT_EQ(ClassACounts.existing[4], 1);
    CUnit finished = Unit(kType, 4, kUnitCompleted);
    AdjustUnitCounts(&finished, +1);
    EXPECT_EQ(SupplyTable[0].used[4], 3);
    // A cocoon uses the supply of the type it grows into.
    UnitTypeGroupFlags[59] = 0x1;
    CUnit cocoon = Unit(59, 4);
    cocoon.trainQueue[0] = kType;
    AdjustUnitCounts(&cocoon, +1);
    EXPECT_EQ(SupplyTable[0].used[4], 5);
    EXPECT_EQ(ClassACounts.existing[4], 3);
    UnitTypeGroupFlags[59] = 0;
}

TEST_F(UnitCountsTest, OwnedCountsNeverFallBelowZero) {
    UnitTypeGroupFlags[kType] = 0x2;
    CUnit u = Unit(kType, 0);
    // The counts start at zero, so taking one away must stop there.
    AdjustUnitCounts(&u, -1);
    EXPECT_EQ(OwnedUnitCounts[kType][0], 0);
    AdjustCompletedCounts(-1, &u, true);
    EXPECT_EQ(CompletedUnitCounts[kType][0], 0);
}

TEST_F(UnitCountsTest, HallucinationsAndSubunitsAreNeverCounted) {
    UnitTypeGroupFlags[kType] = 0x2 | kCountClassA;
    UnitTypeSupplyRequired[kType] = 2;
    // A hallucination is known by the unit's status and a subunit by its type's flag, so both ways
    // of being left out are tried.
    CUnit hallucination = Unit(kType, 0, kUnitHallucination);
    AdjustUnitCounts(&hallucination, +1);
    CountUnitDeath(1, &hallucination);
    UnitTypeFlags[kSecondType] = kTypeSubunit;
    UnitTypeGroupFlags[kSecondType] = 0x2;
    CUnit subunit = Unit(kSecondType, 0);
    AdjustUnitCounts(&subunit, +1);
    EXPECT_EQ(OwnedUnitCounts[kType][0], 0);
    EXPECT_EQ(LostUnitCounts[kType][0], 0);
    EXPECT_EQ(OwnedUnitCounts[kSecondType][0], 0);
    EXPECT_EQ(SupplyTable[1].used[0], 0);
}

TEST_F(UnitCountsTest, CompletionCreditsProductionAndScoreOnlyWithCredit) {
    UnitTypeGroupFlags[kType] = 0x2 | kCountClassA;
    UnitTypeSupplyProvided[kType] = 16;
    UnitTypeBuildScore[kType] = 30;
    CUnit u = Unit(kType, 0);
    // Without credit the supply and the completed count still rise; just production and score wait
    // for the second call.
    AdjustCompletedCounts(+1, &u, false);
    EXPECT_EQ(SupplyTable[1].provided[0], 16);
    EXPECT_EQ(ClassACounts.produced[0], 0);
    AdjustCompletedCounts(+1, &u, true);
    EXPECT_EQ(ClassACounts.completed[0], 2);
    EXPECT_EQ(ClassACounts.produced[0], 1);
    EXPECT_EQ(ClassACounts.buildScore[0], 30);
    CUnit neutral = Unit(kType, kNeutralPlayer);
    AdjustCompletedCounts(+1, &neutral, true);
    EXPECT_EQ(ClassACounts.produced[kNeutralPlayer], 0);
}

// Whose kills a death counts: another player 0..7 still in the game only.
TEST_F(UnitCountsTest, ADeathCountsAKillOnlyForAnotherPlayerInTheGame) {
    UnitTypeGroupFlags[kType] = 0x2 | kCountClassB;
    UnitTypeDestroyScore[kType] = 40;
    struct Row {
        uint8_t killer;
        bool killerInGame;
        bool countsKill;
    };
    const Row rows[] = {
        {1, true, true}, {0, true, false}, {8, true, false}, {11, true, false}, {2, false, false}};
    for (const Row& r : rows) {
        // The counts build up across calls, so each row starts from zero.
        ResetUnitCounts();
        for (PlayerSlot& s : PlayerSlots)
            s.type = kSlotHuman;
        if (!r.killerInGame)
            PlayerSlots[r.killer].type = kSlotInactive;
        CUnit u = Unit(kType, 0);
        CountUnitDeath(r.killer, &u);
        EXPECT_EQ(ClassBCounts.lost[0], 1) << int(r.killer);
        EXPECT_EQ(LostUnitCounts[kType][0], 1);
        // Killers 8 and 11 have no column among the players, so for them the test looks at player
        // 0, who must have gained nothing.
        const uint8_t k = r.killer < kPlayerCount ? r.killer : 0;
        EXPECT_EQ(KilledUnitCounts[kType][k], r.countsKill ? 1 : 0) << int(r.killer);
        EXPECT_EQ(ClassBCounts.killScore[k], r.countsKill ? 40 : 0) << int(r.killer);
    }
}

TEST_F(UnitCountsTest, StartingResourcesComeFromTheGameOptions) {
    std::array<uint8_t, kGameOptionBytes> options{};
    PlayerMinerals.fill(7);
    SetStartingResources(options);
    EXPECT_EQ(PlayerMinerals[0], 0);
    options[9] = 1;
    // Bytes 23 to 26 form the mineral amount with the lowest byte first: 0x2C + 0x01 * 256 = 44 +
    // 256 = 300. It is set as both owned and gathered.
    options[23] = 0x2C; // 300
    options[24] = 0x01;
    SetStartingResources(options);
    EXPECT_EQ(PlayerMinerals[5], 300);
    EXPECT_EQ(GatheredMinerals[5], 300);
    EXPECT_EQ(PlayerGas[5], 0);
    // The amount is now 0xFF00012C, which would be negative as a signed value; it is limited to
    // the largest one instead.
    options[26] = 0xFF; // past the i32 range
    SetStartingResources(options);
    EXPECT_EQ(PlayerMinerals[0], std::numeric_limits<int32_t>::max());
}

} // namespace
