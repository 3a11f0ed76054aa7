// The capture game's beacons in a running match: a beacon waits for the
// tenth game minute before it raises its flag, then counts the flags brought
// to it, and may be moved to another spot while the game is young.
#include "orders/Beacons.h"

#include "objects/CFlingy.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/HeldItems.h"
#include "orders/MoveTargets.h"
#include "scenario/Triggers.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"

#include <utility>

namespace matchtest {
namespace {

constexpr uint16_t kKrilBeacon = 197;
constexpr uint16_t kOrvaniBeacon = 198;
constexpr uint16_t kOrvaniWorker = 7;
constexpr uint16_t kNoButtons = 228;

std::vector<std::pair<uint8_t, uint16_t>> gNotices;

class BeaconsTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        gNotices.clear();
    }
    void TearDown() override {
        SetHeldItemHooks(previousHooks);
        HarnessFixture::TearDown();
    }
    // The match start installs the notices; the test hears the
    // announcements in their place.
    void Start(const harness::Scenario& s) {
        HarnessFixture::Start(s);
        HeldItemHooks hooks;
        // Only the captures: taking a flag up is announced too.
        hooks.announceItemEvent = [](uint8_t player, uint16_t id) {
            if (id == kCaptureNotice)
                gNotices.emplace_back(player, id);
        };
        previousHooks = SetHeldItemHooks(hooks);
    }
    static std::vector<CUnit*> Flags() {
        std::vector<CUnit*> found;
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->unitType == kFlagItemType && u->orderId != kOrderDie)
                found.push_back(u);
        return found;
    }
    static CUnit* MakeFlag(uint8_t owner, int16_t x, int16_t y) {
        CUnit* flag = CreateUnit(kFlagItemType, x, y, owner);
        if (flag) {
            InitNewUnitState(flag);
            AddUnitToGame(flag);
        }
        return flag;
    }
    // Runs frames until the beacon's next scan has run.
    static void RunScan() { Run(20); }
    static std::vector<uint8_t> PlaceBytes(uint16_t type, uint16_t tileX, uint16_t tileY) {
        return {kCmdPlaceBuilding, kOrderRelocateAndBeacon, uint8_t(tileX), uint8_t(tileX >> 8),
                uint8_t(tileY),    uint8_t(tileY >> 8),     uint8_t(type),  uint8_t(type >> 8)};
    }
    HeldItemHooks previousHooks;
};

TEST_F(BeaconsTest, ABeaconRaisesItsFlagOnlyFromTheTenthGameMinuteAndThenWatches) {
    Start(OpenGround({{kKrilBeacon, 0, 640, 640}}));
    CUnit* beacon = Unit(0);
    ASSERT_NE(beacon, nullptr);
    // The game clock counts a second every 16 frames: well short of the time.
    ElapsedGameTime = kBeaconFlagDelaySeconds - 10;
    Run(30);
    EXPECT_EQ(beacon->orderId, kOrderPlaceBeacon) << "a new beacon waits for its flag";
    EXPECT_TRUE(Flags().empty()) << "too early: nothing happens";
    EXPECT_NE(beacon->buttonSet, kNoButtons);
    ElapsedGameTime = kBeaconFlagDelaySeconds;
    Run(10);
    const std::vector<CUnit*> flags = Flags();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0]->owner, 0);
    EXPECT_EQ(SpriteX(*flags[0]), SpriteX(*beacon));
    EXPECT_EQ(SpriteY(*flags[0]), SpriteY(*beacon));
    EXPECT_EQ(flags[0]->orderId, kOrderItemIdle) << "the flag waits for a worker";
    EXPECT_TRUE(flags[0]->statusFlags & kUnitCompleted);
    EXPECT_EQ(beacon->orderId, kOrderScanForTouches);
    EXPECT_EQ(beacon->buttonSet, kNoButtons) << "a beacon with its flag no longer moves";
    // Its own flag on it is no capture.
    RunScan();
    EXPECT_EQ(Flags().size(), 1u);
    EXPECT_TRUE(gNotices.empty());
}

TEST_F(BeaconsTest, AFlagBroughtOrDroppedOnAnotherPlayersBeaconIsCaptured) {
    Start(OpenGround(
        {{kOrvaniBeacon, 1, 640, 640}, {kOrvaniWorker, 1, 640, 760}, {kOrvaniWorker, 0, 900, 900}}));
    CUnit* beacon = Unit(0);
    CUnit* carrier = Unit(1);
    CUnit* stranger = Unit(2);
    ASSERT_TRUE(beacon && carrier && stranger);
    ElapsedGameTime = kBeaconFlagDelaySeconds;
    Run(10);
    ASSERT_EQ(beacon->orderId, kOrderScanForTouches);
    ASSERT_EQ(Flags().size(), 1u) << "the beacon's own flag";
    // Player 1's worker brings player 0's flag onto player 1's beacon.
    CUnit* taken = MakeFlag(0, 900, 700);
    ASSERT_NE(taken, nullptr);
    PickUpItem(carrier, taken);
    ASSERT_EQ(HeldUnitOf(carrier), taken);
    SetUnitPosition(SpriteX(*beacon) + 40, carrier, SpriteY(*beacon));
    // Player 0's worker without a flag on the same beacon is nothing.
    SetUnitPosition(SpriteX(*beacon) - 40, stranger, SpriteY(*beacon));
    RunScan();
    EXPECT_EQ(HeldUnitOf(carrier), nullptr) << "the carried flag is gone";
    EXPECT_EQ(carrier->carryFlags, 0);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0], std::make_pair(uint8_t(0), kCaptureNotice)) << "a capture of player 0's flag";
    // Player 0's flag lying on player 1's beacon is captured too.
    gNotices.clear();
    ASSERT_NE(MakeFlag(0, int16_t(SpriteX(*beacon) + 20), int16_t(SpriteY(*beacon) - 20)), nullptr);
    RunScan();
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].first, 0);
    const std::vector<CUnit*> left = Flags();
    ASSERT_EQ(left.size(), 1u) << "only the beacon's own flag is left";
    EXPECT_EQ(left[0]->owner, 1);
    EXPECT_NE(stranger->orderId, kOrderDie);
}

TEST_F(BeaconsTest, ABeaconMovesToAFreeSpotWhileTheGameIsYoungAndWaitsForItsFlagThere) {
    Start(OpenGround({{kKrilBeacon, 0, 640, 640}, {kKrilBeacon, 0, 1280, 640}}));
    SeeAllGround();
    CUnit* beacon = Unit(0);
    CUnit* other = Unit(1);
    ASSERT_TRUE(beacon && other);
    Run(4);
    const int32_t width = UnitTypePlacementBox[2 * kKrilBeacon];
    const int32_t height = UnitTypePlacementBox[2 * kKrilBeacon + 1];
    // Onto the other beacon: refused, it stays.
    const uint16_t busyX = uint16_t((SpriteX(*other) - width / 2) / 32);
    const uint16_t busyY = uint16_t((SpriteY(*other) - height / 2) / 32);
    Send(0, SelectBytes({UnitToId(beacon)}));
    Send(0, PlaceBytes(kKrilBeacon, busyX, busyY));
    Run(10);
    EXPECT_EQ(SpriteX(*beacon), 640);
    EXPECT_EQ(SpriteY(*beacon), 640);
    // To open ground: it moves there and waits for its flag again.
    constexpr uint16_t kTileX = 10, kTileY = 30;
    Send(0, PlaceBytes(kKrilBeacon, kTileX, kTileY));
    Run(10);
    EXPECT_EQ(SpriteX(*beacon), kTileX * 32 + width / 2);
    EXPECT_EQ(SpriteY(*beacon), kTileY * 32 + height / 2);
    EXPECT_EQ(beacon->orderId, kOrderPlaceBeacon);
    EXPECT_EQ(beacon->orderQueueHead, nullptr);
    EXPECT_EQ(beacon->buttonSet, kNoButtons);
    // Past the tenth minute a beacon may not be moved any more.
    ElapsedGameTime = kBeaconFlagDelaySeconds + 1;
    Send(0, SelectBytes({UnitToId(other)}));
    Send(0, PlaceBytes(kKrilBeacon, 30, 30));
    Run(10);
    EXPECT_EQ(SpriteX(*other), 1280) << "the move came too late";
}

} // namespace
} // namespace matchtest
