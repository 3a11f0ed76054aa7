// Held items: a worker takes the flag (and loses a load it carried), puts it
// down, the flag goes home when nobody takes it, and carriers know whether
// they hold it.
#include "orders/HeldItems.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "orders/CombatInstall.h"
#include "orders/Harvesting.h"
#include "orders/HiddenUnits.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/UnitQueries.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

namespace orderstest {
namespace {

constexpr uint16_t kWorker = 7;
constexpr uint16_t kTransport = 11;
constexpr uint16_t kSlowCarrier = 42;

class HeldItemsTest : public UnitWorld {
  protected:
    // The base set-up comes first because the flag's type entry is saved and changed on top of the
    // world it prepares. The entry is global, so TearDown has to write the saved value back.
    void SetUp() override {
        UnitWorld::SetUp();
        savedFlags = UnitTypeFlags[kFlagItemType];
        // The flag keeps its home, as its type says in the capture games.
        UnitTypeFlags[kFlagItemType] = kTypeKeepsOrigin;
        InstallUnitQueries();
        InstallNewUnitSpots();
        InstallMoveTargets();
        InstallHiddenUnits();
        InstallHeldItems();
    }
    void TearDown() override {
        UnitTypeFlags[kFlagItemType] = savedFlags;
        SetHeldItemHooks({});
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }
    // The spot where the flag is made also becomes its home, stored as two 16-bit words at 17 and
    // 19 of its type data. If no unit could be made, null is passed on for the caller to check.
    CUnit* Flag(int16_t x, int16_t y, uint8_t owner) {
        CUnit* item = Make(kFlagItemType, x, y, owner);
        if (item) {
            item->typeData.SetWord16(17, uint16_t(x));
            item->typeData.SetWord16(19, uint16_t(y));
        }
        return item;
    }
    static bool Hidden(const CUnit* unit) { return SpriteFlags(unit->sprite) & kSpriteHidden; }
    // Both ends of the range are the same, so this finds exactly one image id.
    static bool Shows(const CUnit* unit, uint16_t image) {
        return FindImageInRange(*unit->sprite, image, image) != nullptr;
    }
    uint32_t savedFlags = 0;
};

TEST_F(HeldItemsTest, AWorkerTakesTheFlagOffTheMapAndLosesTheCrystalItCarried) {
    CUnit* worker = Make(kWorker, 300, 300, 0);
    CUnit* item = Flag(500, 300, 1);
    ASSERT_TRUE(worker && item);
    // The load is set by hand in its three parts, the carry flag, the amount and the cargo image,
    // so no resource field is needed here.
    worker->carryFlags = kCarriesMineralLoad;
    worker->typeData.Byte(16) = 8;
    ASSERT_NE(SpriteAddImageBeforePrimary(*worker->sprite, 397, 0, 0, 0), nullptr);
    PickUpItem(worker, item);
    EXPECT_TRUE(Hidden(item));
    EXPECT_EQ(item->orderId, kOrderNothing);
    EXPECT_EQ(CarrierOfItem(item), worker);
    EXPECT_EQ(HeldUnitOf(worker), item);
    EXPECT_EQ(worker->carryFlags, kCarriesHeldUnit) << "the crystal is gone";
    EXPECT_FALSE(Shows(worker, 397));
    EXPECT_TRUE(Shows(worker, HeldItemImage(kFlagItemType)));
    EXPECT_TRUE(CarriesItem(worker));
    // A second item is refused while the hands are full.
    CUnit* other = Flag(520, 300, 1);
    // The refusal must leave both sides alone: the second flag stays on the map and the worker's
    // link still points to the first.
    PickUpItem(worker, other);
    EXPECT_FALSE(Hidden(other));
    EXPECT_EQ(HeldUnitOf(worker), item);
}

TEST_F(HeldItemsTest, TheFlagDroppedAtTheCarrierWaitsThenGoesHomeAfter337RunsUnlessTaken) {
    CUnit* worker = Make(kWorker, 300, 300, 0);
    CUnit* item = Flag(900, 900, 1);
    // PickUpItem is called directly and does not ask for nearness, so a worker at 300, 300 can
    // take a flag at 900, 900. Reach matters in the item's idle order.
    PickUpItem(worker, item);
    ReleaseHeldUnit(worker);
    EXPECT_EQ(worker->carryFlags, 0);
    EXPECT_EQ(HeldUnitOf(worker), nullptr);
    EXPECT_EQ(CarrierOfItem(item), nullptr);
    EXPECT_FALSE(Shows(worker, HeldItemImage(kFlagItemType)));
    ASSERT_EQ(item->orderId, kOrderItemDropped) << "put down where its carrier stood";
    // The item need not land exactly on its carrier, so the check accepts a spot up to 64 pixels
    // away.
    EXPECT_LE(ApproxDistance(SpriteX(*item), 300, SpriteY(*item), 300), 64);
    // Its own side's worker beside it does not take it; the carrier walks off.
    SetUnitPosition(600, worker, 300);
    OrderItemDropped(item);
    EXPECT_FALSE(Hidden(item)) << "back on the map";
    // The call above was run 1, so this loop ends with kItemDropWaitFrames runs made in total. The
    // item must still be waiting then, away from its home at x 900.
    for (uint32_t run = 2; run <= kItemDropWaitFrames; ++run)
        OrderItemDropped(item);
    EXPECT_EQ(item->orderId, kOrderItemDropped);
    EXPECT_NE(SpriteX(*item), 900);
    // One run past the wait sends the item home to 900, 900 and makes it idle there.
    OrderItemDropped(item);
    EXPECT_EQ(item->orderId, kOrderItemIdle);
    EXPECT_EQ(SpriteX(*item), 900);
    EXPECT_EQ(SpriteY(*item), 900);
}

TEST_F(HeldItemsTest, AnIdleItemIsTakenByAnotherSidesWorkerWithinReachOnly) {
    CUnit* item = Flag(400, 400, 1);
    // Within reach, beside the flag's box.
    CUnit* own = Make(kWorker, 418, 400, 1);
    IssueImmediateOrder(item, kOrderItemIdle);
    OrderItemIdle(item);
    EXPECT_FALSE(Hidden(item)) << "the flag's own side does not take it";
    CUnit* far = Make(kWorker, 400, 440, 0);
    OrderItemIdle(item);
    EXPECT_FALSE(Hidden(item)) << "40 pixels is out of reach";
    // The unit stands between the two coordinates in this call: x stays 400 and y goes from 440 to
    // 420, which cuts the distance from 40 pixels to 20.
    SetUnitPosition(400, far, 420);
    OrderItemIdle(item);
    EXPECT_TRUE(Hidden(item));
    EXPECT_EQ(HeldUnitOf(far), item);
    // The flag's own worker is nearer, 18 pixels against 20, and still ends with nothing, so the
    // side decides before the distance does.
    EXPECT_EQ(HeldUnitOf(own), nullptr);
}

TEST_F(HeldItemsTest, AKilledCarrierDropsTheItemAndAKilledHoldTakesItAlong) {
    CUnit* worker = Make(kWorker, 300, 300, 0);
    CUnit* item = Flag(500, 300, 1);
    PickUpItem(worker, item);
    KillUnit(worker);
    EXPECT_EQ(item->orderId, kOrderItemDropped) << "the carrier's death puts the item down";
    CUnit* second = Make(kWorker, 700, 300, 0);
    PickUpItem(second, item);
    // KillHeldUnit ends the item, not its carrier, and empties the carrier's hands. The item was
    // picked up straight from its dropped state, so it need not be idle to be taken again.
    KillHeldUnit(second);
    EXPECT_EQ(second->carryFlags, 0);
    EXPECT_EQ(item->orderId, kOrderDie);
    EXPECT_TRUE(item->orderFlags & 0x04) << "it leaves without a death animation";
}

TEST_F(HeldItemsTest, RemovingOverlaysFromASpriteWithoutThemAnswers999) {
    CUnit* worker = Make(kWorker, 300, 300, 0);
    EXPECT_EQ(RemoveHeldOverlays(worker), kNoHeldOverlay);
    ASSERT_NE(SpriteAddImageBeforePrimary(*worker->sprite, 399, 0, 0, 0), nullptr);
    // The answer is the id of the image that was removed, and the repeated call shows that it
    // really left the sprite.
    EXPECT_EQ(RemoveHeldOverlays(worker), 399);
    EXPECT_EQ(RemoveHeldOverlays(worker), kNoHeldOverlay);
}

TEST_F(HeldItemsTest, ACarrierHoldsTheFlagThroughALoadedWorkerUnlessItCannotCarry) {
    CUnit* worker = Make(kWorker, 300, 300, 0);
    CUnit* item = Flag(500, 300, 1);
    CUnit* transport = Make(kTransport, 600, 600, 0);
    PickUpItem(worker, item);
    // Loaded units are kept as ids, not pointers. Slot 3 is used so that a search looking just at
    // the first slot would miss the worker.
    transport->loadedUnits[3] = UnitToId(worker);
    EXPECT_TRUE(CarriesItem(transport));
    // The worker stays loaded, so the hallucination flag alone turns the answer to false.
    transport->statusFlags |= kUnitHallucination;
    EXPECT_FALSE(CarriesItem(transport));
    // The slow carrier needs its carrying upgrade first.
    const uint8_t capacity = UnitTypeTransportCapacity[kSlowCarrier];
    // The type gets room for 8 so that a lack of capacity cannot be what makes the answer false;
    // the missing upgrade has to be. The table is global, so the old value is written back at the
    // end.
    UnitTypeTransportCapacity[kSlowCarrier] = 8;
    CUnit* slow = Make(kSlowCarrier, 800, 600, 0);
    ASSERT_NE(slow, nullptr);
    slow->loadedUnits[0] = UnitToId(worker);
    EXPECT_FALSE(CarriesItem(slow));
    UnitTypeTransportCapacity[kSlowCarrier] = capacity;
}

} // namespace
} // namespace orderstest
