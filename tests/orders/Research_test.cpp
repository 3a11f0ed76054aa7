/*
 * Runs the research and upgrade rules against tables that the tests own. The fixture points a
 * ResearchTables at the arrays of one global, so a test sets prices, times and levels by writing
 * gRules and sees the results there, in PlayerMinerals and PlayerGas, and in the lab's own data.
 * Work is started on the building from Lab(), and the order handlers are then called by hand, one
 * call standing for one frame. The last test walks the upgrades and techs of a unit type with a
 * callback that records its calls. Tables and cheat flags are global and are put back after each
 * test.
 */
#include "orders/Research.h"

#include "kavel/core/KErr.h"
#include "objects/UnitCounts.h"
#include "tests/orders/OrdersTestSupport.h"

#include <vector>

namespace {

using orderstest::OrdersTest;

// Besides serving as the lab, this type has no entry in the per-type upgrade table; the last test
// relies on that for its -1 answer.
constexpr uint16_t kLab = 122;

// Backing store for the tables and accessors. Everything starts at zero, so a test sets only the
// prices and times it cares about, and an unset tech or upgrade costs nothing and can be started
// with empty stocks.
struct Rules {
    std::array<uint16_t, kUpgradeTypeCount> mineralBase{}, mineralFactor{}, gasBase{}, gasFactor{},
        timeBase{}, timeFactor{};
    std::array<uint16_t, kTechTypeCount> techMinerals{}, techGas{}, techTime{};
    std::array<std::array<uint8_t, kUpgradeTypeCount>, kPlayerCount> level{}, maxLevel{};
    std::array<std::array<uint8_t, kTechTypeCount>, kPlayerCount> researched{};
    // Room for 48 tech bits a player, and below it 64 upgrade bits. Both are handed out as raw
    // pointers instead of through a getter and setter like the levels.
    std::array<std::array<uint8_t, 6>, kPlayerCount> researching{};
    std::array<std::array<uint8_t, 8>, kPlayerCount> upgrading{};
    bool expansion = true;
};
// It has to be a global because the accessor lambdas in SetUp capture nothing.
Rules gRules;

class ResearchTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        // Resets the arrays in place, so their addresses do not change. It must come before the
        // maximum levels are filled in, or it would wipe them.
        gRules = {};
        // A maximum of zero would leave a level 0 upgrade already at its maximum, and finishing it
        // would not raise the level.
        for (auto& row : gRules.maxLevel)
            row.fill(3);
        ResearchTables t;
        t.upgradeMineralBase = gRules.mineralBase.data();
        t.upgradeMineralFactor = gRules.mineralFactor.data();
        t.upgradeGasBase = gRules.gasBase.data();
        t.upgradeGasFactor = gRules.gasFactor.data();
        t.upgradeTimeBase = gRules.timeBase.data();
        t.upgradeTimeFactor = gRules.timeFactor.data();
        t.techMinerals = gRules.techMinerals.data();
        t.techGas = gRules.techGas.data();
        t.techTime = gRules.techTime.data();
        t.upgradeLevel = [](uint8_t p, uint8_t u) { return gRules.level[p][u]; };
        t.upgradeMaxLevel = [](uint8_t p, uint8_t u) { return gRules.maxLevel[p][u]; };
        t.setUpgradeLevel = [](uint8_t p, uint8_t u, uint8_t l) { gRules.level[p][u] = l; };
        t.techResearched = [](uint8_t p, uint8_t tech) { return gRules.researched[p][tech]; };
        t.setTechResearched = [](uint8_t p, uint8_t tech) { gRules.researched[p][tech] = 1; };
        t.researchingBits = [](uint8_t p) { return gRules.researching[p].data(); };
        t.upgradingBits = [](uint8_t p) { return gRules.upgrading[p].data(); };
        t.expansionActive = [] { return gRules.expansion; };
        // The call hands back the tables that were in use, which TearDown installs again.
        previous_ = SetResearchTables(t);
        PlayerMinerals.fill(0);
        PlayerGas.fill(0);
        savedCheats_ = CheatFlags;
        UnitTypeFlags[kLab] = kTypeBuilding;
    }
    void TearDown() override {
        SetResearchTables(previous_);
        CheatFlags = savedCheats_;
        OrdersTest::TearDown();
    }
    // A finished, grounded, idle building of player 0. Bytes 9 and 10 hold the tech and the
    // upgrade under way, so both are set to their "none" values before anything is started.
    CUnit* Lab() {
        CUnit* lab = Make(kLab, 0);
        lab->statusFlags = kUnitCompleted | kUnitGroundedBuilding;
        lab->orderId = kOrderNothing;
        lab->typeData.Byte(9) = kNoTech;
        lab->typeData.Byte(10) = kNoUpgrade;
        return lab;
    }

  private:
    ResearchTables previous_;
    uint32_t savedCheats_ = 0;
};

// The price is the base plus the factor for each level already owned. At level 2 that is 100 + 2 *
// 50 = 200 minerals and 1000 + 2 * 100 = 1200 time. An abort gives back three quarters of the
// price, 150 of 200.
TEST_F(ResearchTest, AnUpgradeIsPricedByTheLevelBeingBoughtAndAnAbortReturnsThreeQuarters) {
    gRules.mineralBase[3] = 100;
    gRules.mineralFactor[3] = 50;
    gRules.timeBase[3] = 1000;
    gRules.timeFactor[3] = 100;
    gRules.level[0][3] = 2;
    EXPECT_EQ(UpgradeMineralCost(0, 3), 200);
    EXPECT_EQ(UpgradeTime(0, 3), 1200);
    CUnit* lab = Lab();
    PlayerMinerals[0] = 250;
    ASSERT_TRUE(StartUpgrade(3, lab));
    EXPECT_EQ(PlayerMinerals[0], 50);
    EXPECT_TRUE(IsUpgrading(3, 0));
    EXPECT_EQ(ResearchUpgradeOf(lab), 3);
    EXPECT_EQ(ResearchTimeLeft(lab), 1200);
    AbortUpgrade(lab);
    EXPECT_EQ(PlayerMinerals[0], 50 + 150);
    EXPECT_FALSE(IsUpgrading(3, 0));
    EXPECT_EQ(ResearchUpgradeOf(lab), kNoUpgrade);
    // The first abort set the upgrade to kNoUpgrade, so a second one finds nothing to refund and
    // the 200 minerals stand.
    AbortUpgrade(lab); // nothing under way: nothing
    EXPECT_EQ(PlayerMinerals[0], 200);
}

// An abort returns three quarters rounded down: 150 * 3 / 4 is 112.5, so 112 of each resource
// comes back. A cancel returns the whole price.
TEST_F(ResearchTest, ResearchPaysAndEndsWithAWholeOrAPartRefund) {
    gRules.techMinerals[5] = 150;
    gRules.techGas[5] = 150;
    gRules.techTime[5] = 50;
    CUnit* lab = Lab();
    // One mineral short with plenty of gas. The refusal takes neither resource: the 350 gas seen
    // after the next start is 500 less a single payment of 150.
    PlayerMinerals[0] = 149;
    PlayerGas[0] = 500;
    EXPECT_FALSE(StartResearch(5, lab)) << "minerals short";
    EXPECT_EQ(ResearchTechOf(lab), kNoTech);
    PlayerMinerals[0] = 150;
    ASSERT_TRUE(StartResearch(5, lab));
    EXPECT_TRUE(IsResearching(0, 5));
    EXPECT_EQ(PlayerGas[0], 350);
    AbortResearch(lab);
    EXPECT_EQ(PlayerMinerals[0], 112);
    EXPECT_EQ(PlayerGas[0], 350 + 112);
    // Only the minerals are topped up. The gas runs on from 462, down to 312 at the start and back
    // to 462 after the cancel.
    PlayerMinerals[0] = 150;
    ASSERT_TRUE(StartResearch(5, lab));
    CancelResearch(lab);
    EXPECT_EQ(PlayerMinerals[0], 150);
    EXPECT_EQ(PlayerGas[0], 462);
    EXPECT_FALSE(IsResearching(0, 5));
    EXPECT_FALSE(StartResearch(44, lab)) << "no tech 44";
}

TEST_F(ResearchTest, ResearchCompletesWhenItsTimeRunsOut) {
    gRules.techTime[5] = 3;
    CUnit* lab = Lab();
    ASSERT_TRUE(StartResearch(5, lab));
    // The order is set by hand so that the final check can see the handler send the lab back to
    // its type's idle order.
    lab->orderId = kOrderResearchTech;
    // A time of 3 takes four calls: three count it down to zero, and the next one finds zero and
    // completes the tech.
    for (int i = 0; i < 3; ++i) {
        OrderResearchTech(lab);
        EXPECT_EQ(gRules.researched[0][5], 0) << i;
    }
    OrderResearchTech(lab);
    EXPECT_EQ(gRules.researched[0][5], 1);
    EXPECT_EQ(ResearchTechOf(lab), kNoTech);
    EXPECT_FALSE(IsResearching(0, 5));
    EXPECT_EQ(lab->orderId, UnitTypeIdleOrder[kLab]);
}

TEST_F(ResearchTest, FastBuildAndAnAlreadyOwnedTechEndTheResearchAtOnce) {
    gRules.techTime[5] = 500;
    CUnit* lab = Lab();
    ASSERT_TRUE(StartResearch(5, lab));
    // With 500 still to run, the cheat makes a single call enough.
    CheatFlags |= kCheatFastBuild;
    OrderResearchTech(lab);
    EXPECT_EQ(gRules.researched[0][5], 1);
    CheatFlags &= ~kCheatFastBuild;
    ASSERT_TRUE(StartResearch(6, lab));
    gRules.researched[0][6] = 1; // finished in another building
    OrderResearchTech(lab);
    EXPECT_EQ(ResearchTechOf(lab), kNoTech);
    // An expansion tech counts only in an expansion game.
    gRules.expansion = false;
    // Starting is not refused without the expansion. The rule bites at the end, where tech 30 is
    // not recorded as researched.
    ASSERT_TRUE(StartResearch(30, lab));
    CheatFlags |= kCheatFastBuild;
    OrderResearchTech(lab);
    EXPECT_EQ(gRules.researched[0][30], 0);
}

TEST_F(ResearchTest, AnUpgradeRaisesTheLevelOnlyWhenGroundedAndBelowItsMaximum) {
    // A time of 1 takes two calls: the first counts it down to zero and the second raises the
    // level.
    gRules.timeBase[7] = 1;
    CUnit* lab = Lab();
    ASSERT_TRUE(StartUpgrade(7, lab));
    OrderResearchUpgrade(lab);
    EXPECT_EQ(gRules.level[0][7], 0) << "one frame left";
    OrderResearchUpgrade(lab);
    EXPECT_EQ(gRules.level[0][7], 1);
    ASSERT_TRUE(StartUpgrade(7, lab));
    lab->statusFlags &= ~kUnitGroundedBuilding; // lifted off
    // One call on a lifted building drops the upgrade: the level stays at 1 and the in-progress
    // bit is cleared.
    OrderResearchUpgrade(lab);
    EXPECT_EQ(gRules.level[0][7], 1) << "discarded";
    EXPECT_FALSE(IsUpgrading(7, 0));
    lab->statusFlags |= kUnitGroundedBuilding;
    // The level is already 1, so this makes it the maximum. The start is still accepted; it is the
    // completion that declines to go past the maximum.
    gRules.maxLevel[0][7] = 1;
    ASSERT_TRUE(StartUpgrade(7, lab));
    CheatFlags |= kCheatFastBuild;
    OrderResearchUpgrade(lab);
    EXPECT_EQ(gRules.level[0][7], 1) << "at its maximum";
}

TEST_F(ResearchTest, TheUpgradeBitsOfNewUnitsAndOfAnUpgradeJustFinished) {
    // All upgrade levels are zero here, so the bits that ApplyUnitTypeUpgrades sets do not depend
    // on a bought level.
    CUnit* both = Make(54, 0);
    ApplyUnitTypeUpgrades(both);
    EXPECT_EQ(both->statusFlags & (kUnitSpeedUpgrade | kUnitCooldownUpgrade),
              kUnitSpeedUpgrade | kUnitCooldownUpgrade);
    CUnit* expansionOnly = Make(48, 0);
    // The case without the expansion runs first, while the speed bit is still clear on this unit.
    gRules.expansion = false;
    ApplyUnitTypeUpgrades(expansionOnly);
    EXPECT_FALSE(expansionOnly->statusFlags & kUnitSpeedUpgrade);
    gRules.expansion = true;
    ApplyUnitTypeUpgrades(expansionOnly);
    EXPECT_TRUE(expansionOnly->statusFlags & kUnitSpeedUpgrade);
    CUnit* fighter = Make(37, 0);
    CUnit* theirs = Make(37, 1);
    // An arbitrary speed that a recalculation would be expected to overwrite, so its survival
    // shows that none took place.
    fighter->topSpeed = 1234;
    ApplyUpgradeToUnits(28, fighter);
    EXPECT_TRUE(fighter->statusFlags & kUnitCooldownUpgrade);
    EXPECT_EQ(fighter->topSpeed, 1234) << "no speed update for the cooldown bit";
    EXPECT_FALSE(theirs->statusFlags & kUnitCooldownUpgrade) << "only the owner's units";
}

} // namespace

namespace {

struct Visit {
    uint8_t id;
    uint8_t value;
};
// What one walk did, plus how the callback should answer. The default limit of 100 is far above
// the two or three visits expected here, so a walk ends by itself unless a test lowers it.
struct Visits {
    std::vector<Visit> seen;
    int32_t answer = 1;
    size_t stopAfter = 100;
};

// Stores the visit before deciding on the answer, so the visit that stops the walk is in the list
// too: a limit of 2 leaves two entries.
int32_t Record(CUnit*, uint8_t id, uint8_t value, void* arg) {
    Visits& v = *static_cast<Visits*>(arg);
    v.seen.push_back({id, value});
    return v.seen.size() >= v.stopAfter ? 0 : v.answer;
}

std::vector<uint8_t> Ids(const Visits& v) {
    std::vector<uint8_t> ids;
    for (const Visit& s : v.seen)
        ids.push_back(s.id);
    return ids;
}

} // namespace

TEST_F(ResearchTest, ThePerTypeWalksVisitTheTypesUpgradesAndTechsInTableOrder) {
    CUnit* unit = Lab();
    // Owner and type are changed on the existing unit. Using player 1 shows that the values passed
    // to the callback come from the owner's row, not from player 0's.
    unit->owner = 1;
    unit->unitType = 42;
    gRules.level[1][25] = 2;
    Visits upgrades;
    EXPECT_EQ(ForEachUnitUpgrade(unit, Record, &upgrades), 1);
    EXPECT_EQ(Ids(upgrades), (std::vector<uint8_t>{24, 25, 26}));
    EXPECT_EQ(upgrades.seen[1].value, 2);
    EXPECT_EQ(upgrades.seen[0].value, 0);

    // Type 38 has two tech entries, both visited; the value is the owner's
    // researched flag.
    unit->unitType = 38;
    gRules.researched[1][11] = 1;
    Visits techs;
    techs.answer = 7;
    EXPECT_EQ(ForEachUnitTech(unit, Record, &techs), 7);
    EXPECT_EQ(Ids(techs), (std::vector<uint8_t>{32, 11}));
    EXPECT_EQ(techs.seen[1].value, 1);
    EXPECT_EQ(techs.seen[0].value, 0);

    // A zero answer ends the walk at once.
    unit->unitType = 46;
    Visits stopped;
    stopped.stopAfter = 2;
    EXPECT_EQ(ForEachUnitTech(unit, Record, &stopped), 0);
    EXPECT_EQ(Ids(stopped), (std::vector<uint8_t>{11, 14}));

    // No entry for the type: -1 and no call.
    unit->unitType = kLab;
    Visits none;
    EXPECT_EQ(ForEachUnitUpgrade(unit, Record, &none), -1);
    EXPECT_TRUE(none.seen.empty());

    // A null unit or a null callback returns 0, the same as a stopped walk; only the last error
    // tells them apart. It is cleared before each call so that the 87 must come from that call.
    KErrSetLastError(0);
    EXPECT_EQ(ForEachUnitTech(nullptr, Record, &none), 0);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(ForEachUnitUpgrade(unit, nullptr, &none), 0);
    EXPECT_EQ(KErrGetLastError(), 87u);
}
