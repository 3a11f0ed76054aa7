/*
 * Drives workers through gathering trips and checks the resource, the load and the player's
 * totals. A worker takes a free field with BeginGathering or, when the field's busy mark in
 * typeData.Byte(20) is set, joins a waiting line that TakeWaitingWorker serves later.
 * GatherFromResource moves an amount from the resource to the worker, and DeliverCarriedResources
 * credits it and empties the worker's hands, so each delivery comes before the same worker's next
 * load. HarvestingTest checks amounts, orders and the line, while CargoImageTest needs a world
 * with real sprites because it inspects the image list.
 */
#include "orders/Harvesting.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/UnitCounts.h"
#include "tests/orders/OrdersTestSupport.h"
#include "tests/orders/UnitWorld.h"

namespace {

using orderstest::OrdersTest;

constexpr uint16_t kField = 176;
constexpr uint16_t kWorker = 7;

class HarvestingTest : public OrdersTest {
  protected:
    // The totals are global tables and the tests compare them with absolute values such as 21, so
    // they have to start from zero.
    void SetUp() override {
        OrdersTest::SetUp();
        UnitTypeFlags[kWorker] = kTypeWorker;
        UnitTypeFlags[kField] = kTypeBuilding | kTypeResourceContainer;
        PlayerMinerals.fill(0);
        GatheredMinerals.fill(0);
    }
    // Workers in a field's line, first to last, each with the given order.
    CUnit* Line(CUnit* field, std::initializer_list<uint8_t> orders) {
        CUnit* first = nullptr;
        for (const uint8_t order : orders) {
            CUnit* w = Make(kWorker, 0);
            w->orderId = order;
            // Each arrival goes to the front of the line: arrive last to first.
            workers.insert(workers.begin(), w);
            (void)first;
        }
        // The vector runs opposite to the field's line: workers[0] arrives first and ends up last,
        // and workers.back() becomes the head. The order is saved and put back around
        // ArriveAtResource so that each worker waits with the order the test chose, whatever the
        // arrival did to it.
        for (CUnit* w : workers) {
            w->orderState = 0;
            field->typeData.Byte(20) = 1; // busy, so every arrival waits
            const uint8_t order = w->orderId;
            ArriveAtResource(field, w);
            w->orderId = order;
        }
        return WaitingHead(field);
    }
    std::vector<CUnit*> workers; // in arrival order
};

// Busy field, workers arriving in turn: the one that waited longest is let
// in first, and only while it waits in order 82 or 86 and is not disabled.
TEST_F(HarvestingTest, TheLineServesTheLongestWaitingEligibleWorker) {
    CUnit* field = Make(kField, kNeutralPlayer);
    // Arrival order: 79 first (not waiting), then 86, then 82.
    CUnit* head = Line(field, {kOrderWaitAtGasBuilding, kOrderWaitAtMinerals, kOrderHarvest});
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, workers.back()) << "new workers enter at the front";
    // workers[0] (79) waited longest but is not waiting: the 86 one goes.
    EXPECT_EQ(TakeWaitingWorker(field), workers[1]);
    // Being let in also takes the worker out of the line, so its link to the field has to be gone.
    EXPECT_EQ(GatherResourceOf(workers[1]), nullptr);
    workers[2]->disableTimer = 5;
    EXPECT_EQ(TakeWaitingWorker(field), nullptr) << "the only other qualifier is disabled";
    workers[2]->disableTimer = 0;
    EXPECT_EQ(TakeWaitingWorker(field), workers[2]);
    EXPECT_EQ(WaitingHead(field), workers[0]);
    // A worker whose order does not qualify is passed over but keeps its place, so workers[0] is
    // still in the line and leaves it only through this explicit removal.
    RemoveFromWaitingQueue(workers[0], field);
    EXPECT_EQ(WaitingHead(field), nullptr);
}

TEST_F(HarvestingTest, ReleasingTwiceLeavesTheFieldFree) {
    CUnit* field = Make(kField, kNeutralPlayer);
    CUnit* w = Make(kWorker, 0);
    w->orderId = kOrderWaitAtMinerals;
    EXPECT_TRUE(BeginGathering(w, field));
    EXPECT_TRUE(ResourceBusy(field));
    EXPECT_TRUE(HoldsResource(w));
    // One BeginGathering is followed by two releases, so the second has no claim left to give back
    // and must leave the mark at 0.
    ReleaseResource(w, field);
    ReleaseResource(w, field);
    EXPECT_FALSE(ResourceBusy(field)) << "a second release must not wrap the mark to 255";
    EXPECT_EQ(field->typeData.Byte(20), 0);
}

TEST_F(HarvestingTest, AFieldYieldsFullLoadsThenTheRestAndIsRemoved) {
    CUnit* field = Make(kField, kNeutralPlayer);
    SetResourceAmount(field, 21);
    CUnit* w = Make(kWorker, 0);
    std::vector<uint8_t> loads;
    // The amount goes 21, 13, 5, 0: two full loads of 8, then the 5 that remain. Delivering inside
    // the loop empties the worker before the next load.
    for (int i = 0; i < 3; ++i) {
        GatherFromResource(field, w);
        loads.push_back(CarriedAmount(w));
        DeliverCarriedResources(w);
    }
    EXPECT_EQ(loads, (std::vector<uint8_t>{8, 8, 5}));
    EXPECT_EQ(PlayerMinerals[0], 21);
    EXPECT_EQ(GatheredMinerals[0], 21);
    EXPECT_EQ(field->orderId, kOrderDie) << "a field that runs dry is removed";
    EXPECT_EQ(w->carryFlags, 0);
}

TEST_F(HarvestingTest, AnExhaustedGasBuildingYieldsTwo) {
    CUnit* gas = Make(110, 0);
    gas->orderId = kOrderNothing;
    SetResourceAmount(gas, 3);
    // With 3 left, less than a full load, the building gives its fixed small load and drops to 0
    // instead of keeping the difference. The next take, from 0, still gives the same load.
    EXPECT_EQ(TakeResourceAmount(gas, false), kExhaustedGasLoad);
    EXPECT_EQ(ResourceAmount(gas), 0);
    EXPECT_EQ(TakeResourceAmount(gas, false), kExhaustedGasLoad);
    EXPECT_NE(gas->orderId, kOrderDie) << "a gas building stays";
}

TEST_F(HarvestingTest, TheFieldPictureFollowsItsAmountBand) {
    CUnit* field = Make(kField, kNeutralPlayer);
    // Each pair of rows sits on both sides of a band's lower bound: 750, 500 and 250 belong to the
    // higher band, and one unit less falls into the next.
    const std::pair<uint16_t, uint8_t> rows[] = {{750, 20}, {749, 15}, {500, 15},
                                                 {499, 14}, {250, 14}, {249, 13}};
    for (const auto& [amount, animation] : rows) {
        SetResourceAmount(field, amount);
        SetResourceImageByAmount(field);
        EXPECT_EQ(field->typeData.Byte(19), animation) << amount;
    }
}

TEST_F(HarvestingTest, TheCollisionMarkIsQueuedOnce) {
    CUnit* w = Make(kWorker, 0);
    MarkGathererNoCollision(w);
    MarkGathererNoCollision(w);
    // The whole queue is compared, so a second entry from the repeated call would fail here.
    EXPECT_EQ(Orders(w), (std::vector<uint8_t>{kOrderRestoreCollision}));
}

} // namespace

namespace {

// Workers with real sprites: the load a worker carries shows as its cargo
// image in front of its own, and goes with the delivery.
class CargoImageTest : public orderstest::UnitWorld {};

// The range spans the mineral and the gas cargo images, so one lookup serves every case; null
// means the worker shows no load.
const CImage* CargoImage(const CUnit* worker) {
    return FindImageInRange(*worker->sprite, 397, 404);
}

TEST_F(CargoImageTest, EachLoadShowsItsImageUntilItIsDelivered) {
    CUnit* field = Make(kField, 320, 320, kNeutralPlayer);
    CUnit* gas = Make(110, 640, 320, 0);
    CUnit* worker = Make(kWorker, 400, 400, 0);
    ASSERT_TRUE(field && gas && worker);
    struct Case {
        CUnit* resource;
        uint16_t amount;
        uint16_t image;
    };
    // The small amounts, 5 and 3, are below a full load and select the second image of each kind.
    // The field's 5 must come after its 100, because that load runs the field dry and a dry field
    // is removed.
    const Case cases[] = {{field, 100, 397}, {field, 5, 398}, {gas, 100, 403}, {gas, 3, 404}};
    for (const Case& c : cases) {
        SetResourceAmount(c.resource, c.amount);
        GatherFromResource(c.resource, worker);
        const CImage* cargo = CargoImage(worker);
        ASSERT_NE(cargo, nullptr) << c.image;
        EXPECT_EQ(cargo->imageType, c.image);
        EXPECT_NE(cargo, worker->sprite->primaryImage);
        EXPECT_EQ(cargo->next, worker->sprite->primaryImage) << "just in front of the worker's own image";
        DeliverCarriedResources(worker);
        EXPECT_EQ(CargoImage(worker), nullptr) << c.image;
    }
}

TEST_F(CargoImageTest, AWorkerTheComputerPlayerMarksCarriesOneUnitMore) {
    CUnit* field = Make(kField, 320, 320, kNeutralPlayer);
    CUnit* worker = Make(kWorker, 400, 400, 0);
    CUnit* marked = Make(kWorker, 440, 400, 1);
    ASSERT_TRUE(field && worker && marked);
    // The hook is a lambda without captures, which cannot read an ordinary local variable, so the
    // marked worker is passed through a static.
    static const CUnit* gMarked = nullptr;
    gMarked = marked;
    // Starting from the current services replaces just this one hook; the full set is put back at
    // the end of the test.
    UnitServices services = Services();
    services.aiExtraHarvest = [](const CUnit* unit) { return unit == gMarked; };
    const UnitServices previous = SetUnitServices(services);
    SetResourceAmount(field, 100);
    GatherFromResource(field, worker);
    GatherFromResource(field, marked);
    EXPECT_EQ(CarriedAmount(worker), 8);
    EXPECT_EQ(CarriedAmount(marked), 9);
    SetUnitServices(previous);
}

} // namespace
