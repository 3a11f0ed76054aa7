#include "match/HangarAndLiftCommands.h"

#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "orders/AddonPlacement.h"
#include "orders/BuildingLiftOff.h"
#include "orders/BuildingPlacement.h"
#include "orders/HangarUnits.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Transports.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"
#include "tests/match/HarnessFixture.h"
#include <cstdio>

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMothership = 72;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kSilo = 108;
constexpr uint16_t kMissile = 14;
constexpr uint16_t kBurrower = 37;
constexpr uint16_t kSanctum = 154;
constexpr uint16_t kVault = 155;
constexpr uint16_t kPowerProvider = 156; // it gives supply
constexpr uint16_t kCrawler = 83;
constexpr uint16_t kChampion = 81;
constexpr uint16_t kCharge = 85;
constexpr uint8_t kPlaceCode = 0x0C;
constexpr uint8_t kTrainCode = 0x1F;

Bytes LiftBytes(uint16_t x, uint16_t y) {
    return {kCmdLiftOff, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
}

Bytes PlaceBytes(uint8_t order, uint16_t tileX, uint16_t tileY, uint16_t type) {
    return {kPlaceCode,          order,         uint8_t(tileX),    uint8_t(tileX >> 8), uint8_t(tileY),
            uint8_t(tileY >> 8), uint8_t(type), uint8_t(type >> 8)};
}

// A main building's centre on tile (x, y) (its box is 4 x 3 tiles).
int16_t HallX(int32_t tileX) {
    return int16_t(tileX * 32 + 64);
}
int16_t HallY(int32_t tileY) {
    return int16_t(tileY * 32 + 48);
}

class HangarAndLiftCommandsTest : public HarnessFixture {
  protected:
    static uint16_t Id(uint32_t placement) { return match->PlacedId(placement); }
    static void Select(uint8_t player, uint32_t placement) { Send(player, SelectBytes({Id(placement)})); }
    // The player has seen the ground where it builds and lands.
    static void SeeTheWholeMap() {
        for (uint32_t& flags : TileFlags)
            flags &= ~uint32_t(kTileUnexploredMask);
    }
    static bool Grounded(const CUnit* u) { return u->statusFlags & kUnitGroundedBuilding; }
    template <typename Done>
    static void RunUntil(uint32_t limit, Done done) {
        for (uint32_t frame = 0; frame < limit && !done(); ++frame)
            Run(1);
    }
};

TEST_F(HangarAndLiftCommandsTest, MatchStartInstallsTheExecutorsAndTheHangarServices) {
    Start(OpenGround({{kWalker, 0, 400, 400}}));
    EXPECT_EQ(GetCommandExecutor(kCmdBuildHangarChild), ExecBuildHangarChild);
    EXPECT_EQ(GetCommandExecutor(kCmdLiftOff), ExecLiftOff);
}

// The mothership builds the fighters it is told to, keeps them docked,
// launches them at enemies that come near, and when it dies the docked
// ones die with it while the launched ones expire soon after.
TEST_F(HangarAndLiftCommandsTest, AMothershipBuildsLaunchesAndLosesItsFighters) {
    Start(OpenGround({{kMothership, 0, 600, 600}, {kWalker, 1, 1400, 600}, {kWalker, 1, 1400, 640}}));
    PlayerMinerals[0] = 1000;
    CUnit* parent = Unit(0);
    Select(0, 0);
    for (int i = 0; i < 3; ++i)
        Send(0, {kCmdBuildHangarChild});
    EXPECT_EQ(parent->secondaryOrderId, 63);
    EXPECT_EQ(PlayerMinerals[0], 1000 - 3 * 25) << "each fighter is paid when queued";
    RunUntil(600, [&] { return DockedChildCount(parent) == 3; });
    ASSERT_EQ(DockedChildCount(parent), 3);
    EXPECT_EQ(LaunchedChildCount(parent), 0) << "nothing to attack yet";
    // Another player cannot have them built.
    Send(1, SelectBytes({Id(0)}));
    Send(1, {kCmdBuildHangarChild});
    EXPECT_EQ(parent->trainQueue[parent->trainQueueSlot % 5], kNoUnitType);
    // The enemies walk near: the fighters go out at them.
    Send(1, SelectBytes({Id(1), Id(2)}));
    Send(1, RightClickBytes(760, 600));
    RunUntil(600, [&] { return LaunchedChildCount(parent) > 0; });
    ASSERT_GT(LaunchedChildCount(parent), 0);
    std::vector<CUnit*> launched;
    for (CUnit* c = FirstLaunchedChild(parent); c; c = NextHangarChild(c))
        launched.push_back(c);
    EXPECT_EQ(launched.front()->orderId, kOrderChildCircleAttack);
    Run(200);
    const uint32_t docked = DockedChildCount(parent);
    std::vector<CUnit*> inside;
    for (CUnit* c = FirstDockedChild(parent); c; c = NextHangarChild(c))
        inside.push_back(c);
    launched.clear();
    for (CUnit* c = FirstLaunchedChild(parent); c; c = NextHangarChild(c))
        launched.push_back(c);
    ASSERT_EQ(docked + launched.size(), 3u);
    KillUnit(parent);
    Run(2);
    for (CUnit* c : inside)
        EXPECT_TRUE(c->orderId == kOrderDie || !c->sprite) << "a docked fighter dies with its mothership";
    Run(46);
    for (CUnit* c : launched)
        EXPECT_TRUE(c->orderId == kOrderDie || !c->sprite) << "a launched fighter expires";
}

// A vault beside the third race's main building trains a crawler; a crawler
// builds the charges it is told to (its champion has room for ten, it for
// five), sends one at a time at enemies that come near, and each charge runs
// at its target and bursts there.
TEST_F(HangarAndLiftCommandsTest, ACrawlerIsTrainedAndSendsChargesThatBurstOnTheirTarget) {
    Start(OpenGround({{kSanctum, 0, 320, 320},
                      {kVault, 0, 320, 600},
                      {kCrawler, 0, 600, 900},
                      {kWalker, 1, 1400, 900},
                      {kWalker, 1, 1400, 940},
                      {kChampion, 0, 600, 1500},
                      {kPowerProvider, 0, 200, 800}}));
    PlayerMinerals[0] = 2000;
    PlayerGas[0] = 1000;
    Select(0, 1);
    Send(0, {kTrainCode, uint8_t(kCrawler), 0});
    EXPECT_EQ(Unit(1)->trainQueue[Unit(1)->trainQueueSlot % 5], kCrawler) << "the vault trains the crawler";
    EXPECT_EQ(PlayerMinerals[0], 2000 - int32_t(UnitTypeMineralCost[kCrawler]));
    EXPECT_EQ(HangarCapacity(Unit(2)), 5);
    EXPECT_EQ(HangarCapacity(Unit(5)), 10) << "the champion is a hero";
    CUnit* parent = Unit(2);
    Select(0, 2);
    for (int i = 0; i < 2; ++i)
        Send(0, {kCmdBuildHangarChild});
    EXPECT_EQ(parent->secondaryOrderId, 63);
    RunUntil(600, [&] { return DockedChildCount(parent) == 2; });
    ASSERT_EQ(DockedChildCount(parent), 2);
    // The enemies walk near: one charge goes out and bursts on them.
    Send(1, SelectBytes({Id(3), Id(4)}));
    Send(1, RightClickBytes(760, 900));
    RunUntil(600, [&] { return LaunchedChildCount(parent) > 0; });
    ASSERT_EQ(LaunchedChildCount(parent), 1) << "one charge at a time";
    CUnit* charge = FirstLaunchedChild(parent);
    EXPECT_EQ(charge->unitType, kCharge);
    EXPECT_EQ(charge->orderId, kOrderChildRunAndBlast);
    bool struck = false;
    RunUntil(300, [&] {
        for (uint32_t p = 3; p <= 4; ++p)
            struck = struck || !Unit(p) || Unit(p)->hitPoints < int32_t(UnitTypeHitPoints[kWalker]);
        return struck && LaunchedChildCount(parent) == 0;
    });
    EXPECT_TRUE(struck) << "the charge burst on the group";
    EXPECT_EQ(LaunchedChildCount(parent), 0) << "and was gone";
    EXPECT_LE(DockedChildCount(parent), 1);
}

// A main building lifts off, flies to another spot and lands there; the
// landing removes the allied burrowed units that came under it while it
// came down and leaves the enemy's.
TEST_F(HangarAndLiftCommandsTest, ABuildingLiftsOffFliesAndLandsCrushingAlliedBurrowedUnits) {
    Start(OpenGround(
        {{kMainBuilding, 0, HallX(10), HallY(10)}, {kBurrower, 0, 600, 900}, {kBurrower, 1, 640, 900}}));
    CUnit* hall = Unit(0);
    SeeTheWholeMap();
    // Both burrowers dig in.
    Send(0, SelectBytes({Id(1)}));
    Send(0, {0x2C, 0});
    Send(1, SelectBytes({Id(2)}));
    Send(1, {0x2C, 0});
    RunUntil(100,
             [] { return (Unit(1)->statusFlags & kUnitBurrowed) && (Unit(2)->statusFlags & kUnitBurrowed); });
    ASSERT_TRUE(Unit(1)->statusFlags & kUnitBurrowed);
    ASSERT_TRUE(Unit(2)->statusFlags & kUnitBurrowed);
    Select(0, 0);
    Send(0, LiftBytes(5000, 100));
    EXPECT_TRUE(Grounded(hall)) << "a point off the map is refused";
    Send(1, SelectBytes({Id(0)}));
    Send(1, LiftBytes(uint16_t(HallX(10)), uint16_t(HallY(10))));
    EXPECT_TRUE(Grounded(hall)) << "only the owner lifts it";
    Send(0, LiftBytes(uint16_t(HallX(10)), uint16_t(HallY(10))));
    RunUntil(300, [&] { return hall->orderId != kOrderRise && hall->orderId != kOrderLiftOff; });
    EXPECT_FALSE(Grounded(hall));
    EXPECT_TRUE(hall->statusFlags & kUnitAirborne);
    EXPECT_EQ(SpriteY(*hall), HallY(10) - kLiftHeight);
    Send(0, PlaceBytes(kOrderLand, 16, 10, kMainBuilding));
    EXPECT_EQ(hall->orderId, kOrderLand);
    RunUntil(900, [&] { return hall->orderState >= 2; });
    for (uint32_t p : {1u, 2u})
        SetUnitPosition(HallX(16) + 20 * int32_t(p), Unit(p), HallY(10));
    RunUntil(900, [&] { return Grounded(hall); });
    ASSERT_TRUE(Grounded(hall));
    EXPECT_EQ(SpriteX(*hall), HallX(16));
    EXPECT_EQ(SpriteY(*hall), HallY(10));
    EXPECT_FALSE(hall->statusFlags & kUnitAirborne);
    Run(2);
    EXPECT_TRUE(!Unit(1) || Unit(1)->orderId == kOrderDie) << "the allied burrowed unit is crushed";
    ASSERT_NE(Unit(2), nullptr);
    EXPECT_NE(Unit(2)->orderId, kOrderDie) << "the enemy's stays";
}

// The local player's placement box under way while a building lifts off and
// lands: its ghosts are built anew both times, and after the landing the
// box asks whether the placement can go on (and cancels it when not).
TEST_F(HangarAndLiftCommandsTest, LiftingOffAndLandingRefreshThePlacementBox) {
    Start(OpenGround({{kMainBuilding, 0, HallX(10), HallY(10)}}));
    CUnit* hall = Unit(0);
    SeeTheWholeMap();
    static uint32_t refreshes, questions;
    refreshes = questions = 0;
    UnitServices services = Services();
    const UnitServices previous = services;
    services.placementActive = [] { return true; };
    services.refreshPlacementOverlays = [] { ++refreshes; };
    services.canPlaceWithOrder = [] {
        ++questions;
        return false;
    };
    services.cancelPlacement = nullptr; // the box stays up for the whole test
    SetUnitServices(services);
    Select(0, 0);
    Send(0, LiftBytes(uint16_t(HallX(10)), uint16_t(HallY(10))));
    RunUntil(300, [&] { return hall->orderId != kOrderRise && hall->orderId != kOrderLiftOff; });
    EXPECT_EQ(refreshes, 1u);
    EXPECT_EQ(questions, 0u) << "lifting off keeps the placement";
    Send(0, PlaceBytes(kOrderLand, 16, 10, kMainBuilding));
    RunUntil(900, [&] { return Grounded(hall); });
    ASSERT_TRUE(Grounded(hall));
    Run(1);
    EXPECT_EQ(refreshes, 2u);
    EXPECT_EQ(questions, 1u);
    SetUnitServices(previous);
}

// The dust puffs of a building lifting off and landing: thingies of the nine
// dust sprites at the points its image names, half of them flipped, gone once
// their frames have played.
uint32_t DustPuffs(uint32_t* flipped = nullptr) {
    uint32_t count = 0;
    for (const CThingy* t = ThingyList.head; t; t = t->next) {
        const CSprite* sprite = t->sprite;
        if (!sprite || sprite->spriteType < kFirstDustSprite || sprite->spriteType >= kFirstDustSprite + 9)
            continue;
        ++count;
        if (flipped && sprite->firstImage && (sprite->firstImage->imageFlags & kImageFlipped))
            ++*flipped;
    }
    return count;
}

TEST_F(HangarAndLiftCommandsTest, ABuildingRaisesDustWhenItLiftsOffAndWhenItLands) {
    Start(OpenGround({{kMainBuilding, 0, HallX(10), HallY(10)}}));
    CUnit* hall = Unit(0);
    SeeTheWholeMap();
    Select(0, 0);
    EXPECT_EQ(DustPuffs(), 0u);
    Send(0, LiftBytes(uint16_t(HallX(10)), uint16_t(HallY(10))));
    uint32_t most = 0, flipped = 0;
    RunUntil(300, [&] {
        uint32_t f = 0;
        const uint32_t n = DustPuffs(&f);
        if (n > most)
            most = n, flipped = f;
        return hall->orderId != kOrderRise && hall->orderId != kOrderLiftOff;
    });
    EXPECT_EQ(most, 18u) << "nine puffs on each side";
    EXPECT_EQ(flipped, 9u);
    Run(20);
    EXPECT_EQ(DustPuffs(), 0u) << "the puffs are gone once played";
    Send(0, PlaceBytes(kOrderLand, 16, 10, kMainBuilding));
    RunUntil(900, [&] { return Grounded(hall); });
    ASSERT_TRUE(Grounded(hall));
    EXPECT_EQ(DustPuffs(), 18u);
    for (const CThingy* t = ThingyList.head; t; t = t->next) {
        if (t->sprite->spriteType < kFirstDustSprite)
            continue;
        EXPECT_EQ(t->sprite->elevation, hall->sprite->elevation + 1) << "a puff shows above its building";
    }
}

// The main building begins its silo at the add-on spot (landing there first
// when it stands elsewhere), the silo attaches when done and builds its
// missile, which it holds ready; lifting off leaves the silo to the neutral
// player, and landing back on the spot takes it again.
TEST_F(HangarAndLiftCommandsTest, TheSiloIsBuiltAttachedArmedLeftAndTakenBack) {
    Start(OpenGround({{kMainBuilding, 0, HallX(10), HallY(10)}}));
    SeeTheWholeMap();
    PlayerMinerals[0] = PlayerGas[0] = 2000;
    CUnit* hall = Unit(0);
    Select(0, 0);
    // The add-on spot of a hall on tile (14, 10): tile (18, 11).
    Send(0, PlaceBytes(kOrderPlaceAddon, 18, 11, kSilo));
    RunUntil(1500, [&] { return hall->buildUnit && Grounded(hall) && SpriteX(*hall) == HallX(14); });
    ASSERT_EQ(SpriteX(*hall), HallX(14)) << "it lifted, flew and landed where the add-on fits";
    CUnit* silo = hall->buildUnit;
    ASSERT_NE(silo, nullptr);
    EXPECT_EQ(silo->unitType, kSilo);
    EXPECT_EQ(PlayerMinerals[0], 2000 - 100);
    RunUntil(1500, [&] { return silo->statusFlags & kUnitCompleted; });
    ASSERT_TRUE(silo->statusFlags & kUnitCompleted);
    Run(2);
    EXPECT_EQ(hall->typeData.Pointer(1), silo) << "attached";
    EXPECT_EQ(silo->owner, 0);
    // The silo builds its missile and holds it ready.
    Send(0, SelectBytes({UnitToId(silo)}));
    Send(0, {kTrainCode, uint8_t(kMissile), 0});
    RunUntil(2000, [&] { return silo->typeData.Pointer(kSiloReadyWord) != nullptr; });
    const CUnit* missile = static_cast<const CUnit*>(silo->typeData.Pointer(kSiloReadyWord));
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->unitType, kMissile);
    EXPECT_EQ(missile->linkedUnit, silo);
    EXPECT_TRUE(SpriteFlags(missile->sprite) & kSpriteHidden) << "it waits inside";
    // Lifting off leaves the silo behind for the neutral player.
    Select(0, 0);
    Send(0, LiftBytes(uint16_t(HallX(14)), uint16_t(HallY(14))));
    RunUntil(300, [&] { return !Grounded(hall); });
    EXPECT_EQ(silo->owner, kNeutralPlayer);
    EXPECT_EQ(hall->typeData.Pointer(1), nullptr);
    RunUntil(300, [&] { return hall->orderId != kOrderRise; });
    Send(0, PlaceBytes(kOrderLand, 14, 10, kMainBuilding));
    RunUntil(900, [&] { return Grounded(hall); });
    ASSERT_TRUE(Grounded(hall));
    EXPECT_EQ(hall->typeData.Pointer(1), silo) << "a building landing at the spot takes it again";
    EXPECT_EQ(silo->owner, 0);
}

} // namespace

namespace {

// The determinism check's hangars match: the mothership's two fighters go
// out at the group that walks near and strike it, and the main building
// lifts off, lands four tiles east and begins its silo there.
TEST_F(HangarAndLiftCommandsTest, TheHangarsMatchLaunchesFightersAndMovesABuildingOntoItsSilo) {
    Start(harness::HangarsScenario());
    const CUnit* parent = Unit(0);
    const CUnit* hall = Unit(4);
    bool launched = false, struck = false, flew = false;
    for (uint32_t frame = 0; frame < 600; ++frame) {
        Run(1);
        launched = launched || LaunchedChildCount(parent) > 0;
        for (uint32_t p = 1; p <= 3; ++p)
            struck = struck || !Unit(p) || Unit(p)->hitPoints < int32_t(UnitTypeHitPoints[kWalker]);
        flew = flew || (hall->statusFlags & kUnitAirborne);
    }
    EXPECT_EQ(DockedChildCount(parent) + LaunchedChildCount(parent), 2);
    EXPECT_TRUE(launched) << "the fighters went out";
    EXPECT_TRUE(struck) << "and hit the group";
    EXPECT_TRUE(flew);
    EXPECT_TRUE(Grounded(hall));
    EXPECT_EQ(SpriteX(*hall), 34 * 32 + 64) << "it landed four tiles east";
    ASSERT_NE(hall->buildUnit, nullptr) << "and began its silo";
    EXPECT_EQ(hall->buildUnit->unitType, kSilo);
}

} // namespace
