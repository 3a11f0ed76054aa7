/*
 * Checks that changing a unit's type or owner keeps the same record while counts, player lists,
 * finder boxes, sprites, techs and targets follow. The fixture installs the real counting, order
 * queue, type change and query services over a unit world, then puts gLevels behind the research
 * tables. These installs come before any unit is made, so that making one is already counted.
 * TearDown gives back the earlier hooks and tables before the world goes down. Two tests at the
 * edges, on scaled hit points and on the walks over upgrades and techs, need no world.
 */
#include "orders/UnitTypeChange.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "orders/CombatInstall.h"
#include "orders/Research.h"
#include "orders/Training.h"
#include "orders/UnitQueries.h"
#include "orders/WorkerConstruction.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

#include <array>

namespace {

using orderstest::kElthariFighter;
using orderstest::kFighter;
using orderstest::kTank;

constexpr uint16_t kWorker = 7;
constexpr uint16_t kGeyser = 188;
constexpr uint16_t kOrvaniGas = 110;
constexpr uint8_t kTechOfFighter = 0;
constexpr uint8_t kUpgradeOfFighter = 16;

struct Levels {
    std::array<std::array<uint8_t, kUpgradeTypeCount>, kPlayerCount> level{};
    std::array<std::array<uint8_t, kTechTypeCount>, kPlayerCount> researched{};
};
// Global because the table lambdas capture nothing. SetUp clears it, otherwise levels from one
// test would leak into the next.
Levels gLevels;

class UnitTypeChangeTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        ResetUnitCounts();
        InstallUnitCounting();
        InstallOrderQueueServices();
        InstallUnitTypeChange();
        InstallUnitQueries();
        gLevels = {};
        ResearchTables t;
        t.upgradeLevel = [](uint8_t p, uint8_t u) { return gLevels.level[p][u]; };
        t.setUpgradeLevel = [](uint8_t p, uint8_t u, uint8_t l) { gLevels.level[p][u] = l; };
        t.techResearched = [](uint8_t p, uint8_t tech) { return gLevels.researched[p][tech]; };
        t.setTechResearched = [](uint8_t p, uint8_t tech) { gLevels.researched[p][tech] = 1; };
        // The setter hands back the tables it replaces; they are kept so that TearDown can restore
        // them for tests outside this fixture.
        previousTables_ = SetResearchTables(t);
        previousHooks_ = SetUnitTypeChangeHooks({});
    }
    void TearDown() override {
        SetUnitTypeChangeHooks(previousHooks_);
        SetResearchTables(previousTables_);
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }

    // The first unit whose box holds the point, through the finder.
    static CUnit* UnitAt(int16_t x, int16_t y) {
        // The far edges are exclusive, so a box one pixel wide and high covers exactly the point.
        const UnitRect point{x, y, int16_t(x + 1), int16_t(y + 1)};
        return FindUnitInBox(point, nullptr, nullptr);
    }

    static bool InPlayerList(uint8_t player, const CUnit* unit) {
        // Follows playerNext until null, so an empty list gives false. A list linked into a circle
        // by mistake would hang here.
        for (CUnit* u = PlayerUnitList(player); u; u = u->playerNext) {
            if (u == unit)
                return true;
        }
        return false;
    }

    ResearchTables previousTables_;
    UnitTypeChangeHooks previousHooks_;
};

TEST(ScaledHitPoints, WholePointsFollowTheNewMaximum) {
    struct Case {
        int32_t hitPoints;
        uint32_t oldMax, newMax;
        int32_t expected;
    };
    // Hit points carry 256 parts to a point, and the scaling works on whole points. The first case
    // is 100 * 300 / 200 = 150. In the fourth, 1 * 100 / 200 gives 0 points, which is raised to 1
    // part so that the unit stays alive. In the last, 100000 * 99999 is about 10 billion, beyond
    // 32 bits.
    const Case cases[] = {
        {100 * 256, 200 * 256, 300 * 256, 150 * 256},       // the half stays a half
        {100 * 256 + 200, 200 * 256, 300 * 256, 150 * 256}, // the fraction of a point is dropped
        {50 * 256, 255, 300 * 256, 256},                    // an old maximum below one point gives one point
        {1 * 256, 200 * 256, 100 * 256, 1},                 // a scaled 0 becomes the least value
        {100000 * 256, 100000 * 256, 99999 * 256, 99999 * 256}, // the product needs 64 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledHitPoints(c.hitPoints, c.oldMax, c.newMax), c.expected) << c.hitPoints;
}

TEST_F(UnitTypeChangeTest, AChangeOfTypeKeepsTheRecordAndMovesTheCounts) {
    CUnit* unit = Make(kFighter, 320, 320, 0);
    ASSERT_NE(unit, nullptr);
    unit->hitPoints = 20 * 256; // half of 40
    const uint16_t id = UnitToId(unit);
    unit->orderId = kOrderMove;
    unit->orderTarget.x = 500;
    // The counts are read before the change, and the checks compare against them, so they do not
    // depend on what the world already holds.
    const int32_t fighters = OwnedUnitCounts[kFighter][0];
    const int32_t others = OwnedUnitCounts[kElthariFighter][0];
    const int32_t doneFighters = CompletedUnitCounts[kFighter][0];
    const int32_t doneOthers = CompletedUnitCounts[kElthariFighter][0];

    ASSERT_TRUE(ChangeUnitType(unit, kElthariFighter));

    EXPECT_EQ(unit->unitType, kElthariFighter);
    // The id comes from the record, so an equal id shows that references held by other units still
    // lead here.
    EXPECT_EQ(UnitToId(unit), id);
    EXPECT_EQ(unit->previousType, kFighter);
    // The earlier hit points are stored in whole points, while hitPoints stays in 256ths.
    EXPECT_EQ(unit->previousHitPoints, 20);
    EXPECT_EQ(unit->hitPoints, 50 * 256);
    EXPECT_EQ(unit->orderId, kOrderMove);
    EXPECT_EQ(unit->orderTarget.x, 500);
    EXPECT_EQ(unit->owner, 0);
    EXPECT_EQ(OwnedUnitCounts[kFighter][0], fighters - 1);
    EXPECT_EQ(OwnedUnitCounts[kElthariFighter][0], others + 1);
    // The unit is completed, so it moves in both tables; changing just the owned counts would
    // leave a completed fighter that nobody has.
    EXPECT_EQ(CompletedUnitCounts[kFighter][0], doneFighters - 1);
    EXPECT_EQ(CompletedUnitCounts[kElthariFighter][0], doneOthers + 1);
    ASSERT_NE(unit->sprite, nullptr);
    EXPECT_EQ(SpriteX(*unit), 320);
    EXPECT_EQ(UnitAt(320, 320), unit) << "the unit is in the finder with its new box";
    EXPECT_EQ(unit->buttonSet, kElthariFighter);
}

TEST_F(UnitTypeChangeTest, ATypeWithoutASubunitLeavesTheTurretAlone) {
    CUnit* tank = Make(kTank, 320, 320, 0);
    ASSERT_NE(tank, nullptr);
    ASSERT_NE(tank->subunit, nullptr);
    CUnit* turret = tank->subunit;
    const uint16_t turretType = turret->unitType;
    ASSERT_TRUE(ChangeUnitType(tank, kFighter));
    // The fighter type brings no subunit of its own, and the old turret is neither freed nor given
    // another type.
    EXPECT_EQ(tank->subunit, turret);
    EXPECT_EQ(turret->unitType, turretType);
}

TEST_F(UnitTypeChangeTest, AFullPoolRefusesOnlyAUnitThatHasNoSpriteToGiveBack) {
    CUnit* withSprite = Make(kFighter, 320, 320, 0);
    CUnit* withoutSprite = Make(kFighter, 640, 640, 0);
    ASSERT_TRUE(withSprite && withoutSprite);
    // Freed before the pools are filled, so the loops below take up this sprite's place as well.
    FreeSprite(withoutSprite->sprite);
    withoutSprite->sprite = nullptr;
    while (CreateSprite(1, 32, 32, 0)) {
    }
    // Images are used up separately, since CreateSprite may stop with some left. The assertion
    // then confirms that the sprite pool itself is empty, not merely that creation failed.
    while (AllocImage()) {
    }
    ASSERT_TRUE(SpriteFreeList.Empty());

    // A refusal has to leave the unit as it was: same type, still no sprite.
    EXPECT_FALSE(ChangeUnitType(withoutSprite, kElthariFighter));
    EXPECT_EQ(withoutSprite->unitType, kFighter);
    EXPECT_EQ(withoutSprite->sprite, nullptr);

    // This works in empty pools only if the old sprite is given back before the new one is asked
    // for.
    EXPECT_TRUE(ChangeUnitType(withSprite, kElthariFighter)) << "a morph in full pools reuses its own sprite";
    EXPECT_EQ(withSprite->unitType, kElthariFighter);
    EXPECT_NE(withSprite->sprite, nullptr);
}

TEST_F(UnitTypeChangeTest, GivingAUnitToItsOwnerChangesNothing) {
    CUnit* unit = Make(kFighter, 320, 320, 0);
    const int32_t owned = OwnedUnitCounts[kFighter][0];
    CUnit* head = PlayerUnitList(0);
    // Taking the unit out and linking it in again could change the head of the list even with
    // equal counts, so both are checked.
    SetUnitOwner(unit, 0, true);
    EXPECT_EQ(OwnedUnitCounts[kFighter][0], owned);
    EXPECT_EQ(PlayerUnitList(0), head);
}

TEST_F(UnitTypeChangeTest, ANewOwnerGetsCountsListsColourTechsAndNeverLowerLevels) {
    PlayerSlots[1].type = 1; // a computer
    UnitTypeComputerIdleOrder[kFighter] = kOrderGuard;
    CUnit* unit = Make(kFighter, 320, 320, 0);
    gLevels.level[0][kUpgradeOfFighter] = 2;
    gLevels.researched[0][kTechOfFighter] = 1;
    CUnit* second = Make(kFighter, 400, 320, 0);
    // Player 2 starts above player 0, 3 against 2, to show that a transfer takes the higher level
    // and does not copy the giver's.
    gLevels.level[2][kUpgradeOfFighter] = 3;

    ChangeOwner(unit, 1);
    EXPECT_EQ(unit->owner, 1);
    EXPECT_TRUE(InPlayerList(1, unit));
    EXPECT_FALSE(InPlayerList(0, unit));
    // The second fighter still belongs to player 0, hence 1 and not 0.
    EXPECT_EQ(OwnedUnitCounts[kFighter][0], 1);
    EXPECT_EQ(OwnedUnitCounts[kFighter][1], 1);
    EXPECT_EQ(CompletedUnitCounts[kFighter][1], 1);
    EXPECT_EQ(unit->sprite->player, 1);
    // Player 1 had level 0 and is raised to the former owner's 2; the researched tech comes along
    // in the same way.
    EXPECT_EQ(gLevels.level[1][kUpgradeOfFighter], 2);
    EXPECT_EQ(gLevels.researched[1][kTechOfFighter], 1);
    EXPECT_EQ(unit->orderId, kOrderGuard) << "a computer slot gives the computer idle order";

    ChangeOwner(second, 2);
    EXPECT_EQ(gLevels.level[2][kUpgradeOfFighter], 3) << "a higher level is kept";
}

// A change of owner makes units forget targets that are now allies: the
// unit its own target, and others (through their turrets) the unit.
TEST_F(UnitTypeChangeTest, ANewOwnerDropsTheTargetsThatBecameAllies) {
    // Each player is allied with itself alone, so the change of owner below is the one thing that
    // turns enemies into allies.
    for (uint8_t p = 0; p < kPlayerCount; ++p)
        for (uint8_t q = 0; q < kPlayerCount; ++q)
            AllianceTable[p][q] = p == q ? 1 : 0;
    CUnit* unit = Make(kFighter, 320, 320, 0);
    CUnit* enemy = Make(kFighter, 400, 320, 1);
    CUnit* enemyTank = Make(kTank, 480, 320, 1);
    CUnit* stranger = Make(kFighter, 560, 320, 2);
    ASSERT_TRUE(enemyTank->subunit);
    for (CUnit* attacker : {unit, enemy, enemyTank->subunit, stranger})
        attacker->orderId = kOrderAttackTarget;
    unit->orderTarget.unit = enemy;
    enemy->orderTarget.unit = unit;
    enemyTank->subunit->orderTarget.unit = unit;
    stranger->orderTarget.unit = unit;

    // The unit joins player 1, which makes its own target and both attackers of that player
    // allies. The tank's attack sits on its subunit, so clearing targets on main units alone would
    // miss it.
    SetUnitOwner(unit, 1, false);
    EXPECT_EQ(unit->orderTarget.unit, nullptr);
    EXPECT_EQ(enemy->orderTarget.unit, nullptr);
    EXPECT_EQ(enemyTank->subunit->orderTarget.unit, nullptr) << "the turret forgets it too";
    EXPECT_EQ(stranger->orderTarget.unit, unit) << "player 2 is still an enemy";
}

// A cancelled cocoon gives back the queued type's full price and its maker
// comes back: type 43 again, no time left, the front slot empty, hatching.
TEST_F(UnitTypeChangeTest, ACancelledCocoonRefundsTheQueuedTypeAndBecomesItsMakerAgain) {
    constexpr uint16_t kCocoon = 59, kMaker = 43, kQueued = 37;
    CUnit* cocoon = Make(kMaker, 320, 320, 0);
    // Written straight into the record, past ChangeUnitType, so the counts still hold type 43; the
    // test leaves them unchecked.
    cocoon->unitType = kCocoon; // spun by a morph order the install does not run
    cocoon->statusFlags &= ~kUnitCompleted;
    cocoon->remainingBuildTime = 300;
    // The front of the queue is slot 2, not 0, so code that reads entry 0 would refund the wrong
    // type.
    cocoon->trainQueueSlot = 2;
    cocoon->trainQueue[2] = kQueued;
    cocoon->orderSignal = 0x4;
    PlayerMinerals[0] = 10;
    PlayerGas[0] = 0;
    CancelUnitInProgress(cocoon);
    // The price is that of the queued type 37, not of the cocoon or its maker, and is added to the
    // 10 already there.
    EXPECT_EQ(PlayerMinerals[0], 10 + int32_t(UnitTypeMineralCost[kQueued]));
    EXPECT_EQ(PlayerGas[0], int32_t(UnitTypeGasCost[kQueued]));
    EXPECT_EQ(cocoon->unitType, kMaker);
    EXPECT_EQ(cocoon->previousType, kCocoon);
    EXPECT_NE(cocoon->sprite, nullptr) << "not removed";
    EXPECT_EQ(cocoon->remainingBuildTime, 0);
    EXPECT_EQ(cocoon->trainQueue[2], kNoUnitType);
    // The signal left over from the morph has to go, or the hatching order would start with it
    // already set.
    EXPECT_EQ(cocoon->orderSignal & 0x4, 0);
    EXPECT_EQ(cocoon->orderId, kOrderFinishHatch);
}

TEST_F(UnitTypeChangeTest, ACarriedUnitTakesNoNewOrder) {
    CUnit* unit = Make(kFighter, 320, 320, 0);
    unit->statusFlags |= kUnitCarried;
    unit->orderId = kOrderNothing;
    ChangeOwner(unit, 1);
    EXPECT_EQ(unit->owner, 1);
    // The owner changes as usual, but the carried unit keeps the order it had instead of getting
    // the new owner's idle order.
    EXPECT_EQ(unit->orderId, kOrderNothing);
}

TEST_F(UnitTypeChangeTest, TheNeutralPlayerKeepsNoSecondaryOrder) {
    CUnit* unit = Make(kFighter, 320, 320, 0);
    unit->secondaryOrderId = 38;
    unit->secondaryOrderState = 2;
    GiveUnitToNeutral(unit);
    EXPECT_EQ(unit->owner, kNeutralPlayer);
    // The running secondary order 38 is replaced by 23 and its state goes back to 0, so no
    // half-done step carries over.
    EXPECT_EQ(unit->secondaryOrderId, 23);
    EXPECT_EQ(unit->secondaryOrderState, 0);
    EXPECT_EQ(unit->sprite->player, 0) << "players 8 to 11 keep the sprite's colour";
}

TEST_F(UnitTypeChangeTest, AGasBuildingIsTheVentGivenToTheWorkersOwner) {
    CUnit* geyser = Make(kGeyser, 640, 640, kNeutralPlayer);
    ASSERT_NE(geyser, nullptr);
    // A marked amount that would be lost if the building were a new record or if the type change
    // cleared this word.
    geyser->typeData.SetWord16(17, 4321);
    CUnit* worker = Make(kWorker, 600, 560, 0);
    // Without a target unit the site is given by the point alone, here the geyser's own position.
    worker->orderTarget.unit = nullptr;
    worker->orderTarget.x = 640;
    worker->orderTarget.y = 640;
    const int32_t vents = CompletedUnitCounts[kGeyser][kNeutralPlayer];

    CUnit* building = PlaceGasBuildingOnGeyser(worker, kOrvaniGas);

    // The geyser's record becomes the building, so the pointers are equal. The checks below rest
    // on this, hence the assertion.
    ASSERT_EQ(building, geyser);
    EXPECT_EQ(building->unitType, kOrvaniGas);
    EXPECT_EQ(building->owner, 0);
    EXPECT_FALSE(building->statusFlags & kUnitCompleted);
    // Construction starts at a tenth of the type's hit points, with the completed flag taken away
    // from what was a completed vent.
    EXPECT_EQ(building->hitPoints, int32_t(UnitTypeHitPoints[kOrvaniGas] / 10));
    EXPECT_EQ(building->typeData.Word16(17), 4321) << "the vent's gas stays with the building";
    // The vent leaves the completed count of the neutral player, while the building enters the
    // owned count of player 0.
    EXPECT_EQ(CompletedUnitCounts[kGeyser][kNeutralPlayer], vents - 1);
    EXPECT_EQ(OwnedUnitCounts[kOrvaniGas][0], 1);
    EXPECT_EQ(building->sprite->player, 0);
    EXPECT_EQ(UnitAt(640, 640), building);
}

TEST_F(UnitTypeChangeTest, NoVentAtTheSiteMakesNoGasBuilding) {
    CUnit* worker = Make(kWorker, 600, 560, 0);
    worker->orderTarget.unit = nullptr;
    // Nothing stands at this point, so the answer is null and a caller has to check it before
    // using the building.
    worker->orderTarget.x = 900;
    worker->orderTarget.y = 900;
    EXPECT_EQ(PlaceGasBuildingOnGeyser(worker, kOrvaniGas), nullptr);
}

TEST(UnitTypeWalks, UpgradesAndTechsAreVisitedInTableOrderAndAZeroEndsTheWalk) {
    CUnit unit;
    unit.unitType = 38;
    std::vector<uint8_t> seen;
    // Notes the id and returns 1 to go on. The argument must be the vector, passed through as an
    // untyped pointer.
    auto record = [](CUnit*, uint8_t id, uint8_t, void* arg) {
        static_cast<std::vector<uint8_t>*>(arg)->push_back(id);
        return int32_t(1);
    };
    EXPECT_EQ(ForEachUnitTech(&unit, record, &seen), 1);
    EXPECT_EQ(seen, (std::vector<uint8_t>{32, 11})) << "both entries of the type are visited";
    seen.clear();
    EXPECT_EQ(ForEachUnitUpgrade(&unit, record, &seen), 1);
    EXPECT_EQ(seen, (std::vector<uint8_t>{29, 30}));
    auto stop = [](CUnit*, uint8_t, uint8_t, void*) { return int32_t(0); };
    // A 0 from the callback ends the walk and becomes its result, so the null argument is not
    // touched.
    EXPECT_EQ(ForEachUnitUpgrade(&unit, stop, nullptr), 0);
    unit.unitType = 200;
    // Type 200 has no entry in the upgrade table: -1 tells this apart from a walk that ran (1) or
    // was stopped (0). A null unit gives 0.
    EXPECT_EQ(ForEachUnitUpgrade(&unit, record, &seen), -1);
    EXPECT_EQ(ForEachUnitUpgrade(nullptr, record, &seen), 0);
}

} // namespace
