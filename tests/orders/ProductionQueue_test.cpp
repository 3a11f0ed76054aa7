/*
 * Checks the ring of five training slots that a unit carries, together with the payments, build
 * timer, repair prices and rally orders around it. Most cases build a bare unit with a chosen
 * front slot and contents, call one queue function, then read back the slots and player 0's stock.
 * Queueing and rally cases take live units from the order fixture's pool instead. Costs, build
 * times and stocks are global columns, so the fixture zeroes them first and each test sets just
 * the prices it needs.
 */
#include "orders/ProductionQueue.h"

#include "objects/UnitCounts.h"
#include "orders/Training.h"
#include "tests/orders/OrdersTestSupport.h"

namespace {

using orderstest::OrdersTest;

constexpr uint16_t kProducer = 106;
constexpr uint16_t kT1 = 1, kT2 = 2, kT3 = 3;
// Marks an empty slot. Zero would not do, because 0 is itself a unit type.
constexpr uint16_t E = kNoUnitType;

class ProductionQueueTest : public OrdersTest {
  protected:
    void SetUp() override {
        // The base runs first, as it clears the type tables and the unit pool that the tests fill
        // afterwards.
        OrdersTest::SetUp();
        // These columns are shared by the whole test program, so they are kept here and put back
        // in TearDown.
        savedMinerals_ = UnitTypeMineralCost;
        savedGas_ = UnitTypeGasCost;
        savedTime_ = UnitTypeBuildTime;
        savedCheats_ = CheatFlags;
        UnitTypeMineralCost = {};
        UnitTypeGasCost = {};
        UnitTypeBuildTime = {};
        PlayerMinerals.fill(0);
        PlayerGas.fill(0);
        ResetUnitCounts();
    }
    void TearDown() override {
        UnitTypeMineralCost = savedMinerals_;
        UnitTypeGasCost = savedGas_;
        UnitTypeBuildTime = savedTime_;
        CheatFlags = savedCheats_;
        OrdersTest::TearDown();
    }
    // The slots are given in storage order, not queue order: position p lies in slot (front + p) %
    // 5. The unit is a plain value outside the pool, so it suits functions that work on the unit
    // alone.
    static CUnit Producer(uint8_t front, std::array<uint16_t, 5> slots) {
        CUnit u;
        u.unitType = kProducer;
        u.trainQueueSlot = front;
        u.trainQueue = slots;
        return u;
    }

  private:
    Column<uint16_t, kUnitTypeCount> savedMinerals_, savedGas_, savedTime_;
    uint32_t savedCheats_ = 0;
};

// The search starts at the front and wraps. With front 3, slots 3 and 4 are taken and slot 0 is
// the first empty one; with front 1 and slot 1 empty, the front itself is the answer, although
// slot 0 is empty too.
TEST_F(ProductionQueueTest, FreeSlotsFromTheFront) {
    const CUnit wrap = Producer(3, {E, 7, 7, 7, 7});
    EXPECT_EQ(FirstFreeTrainSlot(&wrap), 0u);
    const CUnit full = Producer(2, {7, 7, 7, 7, 7});
    EXPECT_EQ(FirstFreeTrainSlot(&full), kQueueFull);
    const CUnit front = Producer(1, {E, E, 7, E, E});
    EXPECT_EQ(FirstFreeTrainSlot(&front), 1u);
}

// T1, T2, T3 at positions 0..2 with the front at slot 3: cancelling
// position 1 keeps T1 then T3, refunds T2 and empties the freed slot.
TEST_F(ProductionQueueTest, CancellingAPositionClosesTheGapAndRefundsIt) {
    UnitTypeMineralCost[kT2] = 60;
    UnitTypeGasCost[kT2] = 10;
    CUnit u = Producer(3, {kT3, E, E, kT1, kT2});
    // Position 1 is slot (3 + 1) % 5 = 4, which holds T2. T3 moves from slot 0 into slot 4, and
    // slot 0 becomes empty.
    CancelTrainSlot(1, &u);
    EXPECT_EQ(u.trainQueue, (std::array<uint16_t, 5>{E, E, E, kT1, kT3}));
    EXPECT_EQ(PlayerMinerals[0], 60);
    EXPECT_EQ(PlayerGas[0], 10);
    CancelTrainSlot(5, &u); // past the queue: nothing
    CancelTrainSlot(2, &u); // empty: nothing
    EXPECT_EQ(u.trainQueue, (std::array<uint16_t, 5>{E, E, E, kT1, kT3}));
    // The last entry is now T3 at position 1, so slot 4 is emptied and T1 stays at the front.
    CancelLastTrainSlot(&u);
    EXPECT_EQ(u.trainQueue, (std::array<uint16_t, 5>{E, E, E, kT1, E}));
}

// The slot is emptied all the same, but the 400 minerals are not paid back, so the stock stays at
// the 0 set by SetUp.
TEST_F(ProductionQueueTest, ABuildingTypeInAWorkersQueueIsNotRefunded) {
    UnitTypeFlags[kProducer] = kTypeBuilding;
    UnitTypeMineralCost[kProducer] = 400;
    CUnit worker = Producer(0, {kProducer, E, E, E, E});
    CancelTrainSlot(0, &worker);
    EXPECT_EQ(worker.trainQueue[0], E);
    EXPECT_EQ(PlayerMinerals[0], 0);
}

TEST_F(ProductionQueueTest, ClearingTheQueueRefundsEveryEntryAndResetsTheFront) {
    UnitTypeMineralCost[kT1] = 50;
    // Three entries run from slot 4 through slots 0 and 1, so the refund is 3 * 50 = 150.
    CUnit u = Producer(4, {kT1, kT1, E, E, kT1});
    ClearTrainQueue(&u);
    EXPECT_EQ(PlayerMinerals[0], 150);
    EXPECT_EQ(u.trainQueueSlot, 0);
    EXPECT_EQ(u.trainQueue, (std::array<uint16_t, 5>{E, E, E, E, E}));
}

TEST_F(ProductionQueueTest, QueueingPaysAtOnceAndRefusesAFullQueueOrAShortPurse) {
    CUnit* u = Make(kProducer, 0);
    // The fixture's fill hook leaves the training slots alone, so they are emptied here.
    u->trainQueue.fill(E);
    UnitTypeMineralCost[kT1] = 50;
    UnitTypeGroupFlags[kT1] = kGroupRace1;
    SupplyTable[1].provided[0] = 20;
    // Two units at 50 leave 120 - 100 = 20, too little for a third, and the refused call takes
    // nothing.
    PlayerMinerals[0] = 120;
    EXPECT_TRUE(AddToTrainQueue(u, kT1));
    EXPECT_TRUE(AddToTrainQueue(u, kT1));
    EXPECT_FALSE(AddToTrainQueue(u, kT1)) << "20 minerals left";
    EXPECT_EQ(PlayerMinerals[0], 20);
    EXPECT_EQ(CountInProduction(u, kT1), 2u);
    // A price of 0 rules out the purse as a reason, so the sixth entry can be refused just for
    // want of a slot.
    UnitTypeMineralCost[kT1] = 0;
    EXPECT_TRUE(AddToTrainQueue(u, kT1));
    EXPECT_TRUE(AddToTrainQueue(u, kT1));
    EXPECT_TRUE(AddToTrainQueue(u, kT1));
    EXPECT_FALSE(AddToTrainQueue(u, kT1)) << "five slots";
}

TEST_F(ProductionQueueTest, BuildProgressAndTheBuildTimer) {
    UnitTypeBuildTime[kProducer] = 600;
    CUnit u = Producer(0, {E, E, E, E, E});
    u.remainingBuildTime = 150;
    // 450 of 600 have passed, which is 75 percent.
    EXPECT_EQ(BuildProgressPercent(&u), 75u);
    UnitTypeBuildTime[kProducer] = 0;
    EXPECT_EQ(BuildProgressPercent(&u), 100u) << "a build time of 0 is done";
    // With the cheat one step takes the timer from 10 to 0, yet still answers false; true comes
    // from the next step, which finds it at 0. Without the cheat a step takes off 1.
    CheatFlags |= kCheatFastBuild;
    u.remainingBuildTime = 10;
    EXPECT_FALSE(StepBuildTimer(&u));
    EXPECT_EQ(u.remainingBuildTime, 0);
    EXPECT_TRUE(StepBuildTimer(&u));
    CheatFlags &= ~kCheatFastBuild;
    u.remainingBuildTime = 10;
    EXPECT_FALSE(StepBuildTimer(&u));
    EXPECT_EQ(u.remainingBuildTime, 9);
}

TEST_F(ProductionQueueTest, RepairPrices) {
    struct Row {
        uint16_t minerals, gas;
        uint32_t hitPoints;
        uint16_t step;
        RepairPrice price;
    };
    // In the first row 3 * 256000 / (400 * 100) = 19.2, cut to 19 steps for each payment. In the
    // last row that quotient falls below 1, so the step is held at 1 and the price is 400 * 60000
    // / (3 * 256) = 31250.
    const Row rows[] = {
        {150, 100, 256000, 400, {1, 1, 19}}, // the worked case: d = 100, n = 19
        {100, 0, 256000, 400, {1, 0, 19}},   // one resource
        {0, 0, 256000, 400, {0, 0, 0xFFFF}}, // free: nothing to pay
        {150, 100, 256000, 0, {0, 0, 0}},    // no step: no repair
        {150, 100, 0, 400, {0, 0, 0}},       // no hit points: no repair
        {400, 0, 256, 60000, {31250, 0, 1}}, // one payment a step
    };
    for (const Row& r : rows) {
        UnitTypeMineralCost[kProducer] = r.minerals;
        UnitTypeGasCost[kProducer] = r.gas;
        UnitTypeHitPoints[kProducer] = r.hitPoints;
        CUnit u = Producer(0, {E, E, E, E, E});
        u.buildHitPointStep = r.step;
        const RepairPrice p = RepairCost(&u);
        EXPECT_EQ(p.minerals, r.price.minerals) << r.minerals << " " << r.step;
        EXPECT_EQ(p.gas, r.price.gas) << r.minerals << " " << r.step;
        EXPECT_EQ(p.step, r.price.step) << r.minerals << " " << r.step;
    }
}

TEST_F(ProductionQueueTest, SavedQueuesAreBoundsChecked) {
    // Empty slots and type 227 pass, and front 4 is the last valid slot.
    CUnit u = Producer(4, {E, 7, E, E, 227});
    EXPECT_TRUE(TrainQueueIsValid(&u));
    u.trainQueueSlot = 5;
    EXPECT_FALSE(TrainQueueIsValid(&u));
    // The front is made valid again, so the next refusal can come from type 229 alone.
    u.trainQueueSlot = 0;
    u.trainQueue[2] = 229;
    EXPECT_FALSE(TrainQueueIsValid(&u));
}

TEST_F(ProductionQueueTest, ANewUnitFollowsItsOwnRallyUnitAndWalksToAnotherPlayers) {
    CUnit* building = Make(kProducer, 0, 200, 200);
    CUnit* mine = Make(0, 0, 600, 600);
    CUnit* theirs = Make(0, 1, 700, 700);
    CUnit* fresh = Make(0, 0, 210, 210);
    fresh->orderId = kOrderNothing;
    SetRallyUnit(mine, building);
    SendToRally(fresh, building);
    EXPECT_EQ(fresh->orderId, kOrderFollow);
    EXPECT_EQ(fresh->orderTarget.unit, mine);
    // The unit belongs to player 1, so the newcomer gets a move to the place where it stands, x =
    // 700, rather than a follow order.
    SetRallyUnit(theirs, building);
    CUnit* second = Make(0, 0, 210, 210);
    second->orderId = kOrderNothing;
    SendToRally(second, building);
    EXPECT_EQ(second->orderId, kOrderMove);
    EXPECT_EQ(second->orderTarget.x, 700);
    CUnit* idle = Make(0, 0, 210, 210);
    idle->orderId = kOrderNothing;
    const uint8_t before = idle->orderId;
    SetRallyUnit(nullptr, building); // the building itself: no rally
    SendToRally(idle, building);
    EXPECT_EQ(idle->orderId, before);
}

} // namespace
