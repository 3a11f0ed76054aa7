#include "orders/AddonPlacement.h"

#include "objects/SoundHooks.h"
#include "objects/UnitCounts.h"
#include "orders/MoveTargets.h"
#include "orders/ProductionQueue.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

#include <vector>

namespace {

constexpr uint16_t kHall = 106;
constexpr uint16_t kSilo = 108;
constexpr uint16_t kTextCannotBuildHere = 856;
constexpr int32_t kSupplyNotice = 1; // any of the race's supply notices

std::vector<uint16_t> gShown;

class AddonPlacementTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallMoveTargets();
        gShown.clear();
        SoundHooks sounds;
        sounds.localSoundAndText = [](uint8_t, uint32_t text, uint32_t) { gShown.push_back(uint16_t(text)); };
        previous_ = SetSoundHooks(sounds);
    }
    void TearDown() override {
        SetSoundHooks(previous_);
        UnitWorld::TearDown();
    }
    // A hall standing on its point, about to begin the silo.
    CUnit* HallReadyToBuild() {
        CUnit* hall = Make(kHall, 320 + 64, 320 + 48, 0);
        hall->statusFlags |= kUnitGroundedBuilding;
        hall->orderId = kOrderPlaceAddon;
        hall->orderUnitType = kSilo;
        hall->orderState = 1;
        hall->orderTarget.x = SpriteX(*hall);
        hall->orderTarget.y = SpriteY(*hall);
        hall->moveTargetX = SpriteX(*hall);
        hall->moveTargetY = SpriteY(*hall);
        return hall;
    }

  private:
    SoundHooks previous_;
};

// The checks run in their order, each with its own notice, and only the
// first that fails speaks: supply before minerals, minerals before gas, the
// spot last. Nothing is made or paid unless all pass.
TEST_F(AddonPlacementTest, TheChecksSpeakInTheirOrderAndOnlyAPassingOneBuilds) {
    struct Case {
        const char* name;
        bool supplyShort;
        int32_t minerals, gas;
        bool spotTaken;
        int32_t notice; // -1: none, the add-on begins
    };
    const Case cases[] = {
        {"short of everything", true, 0, 0, false, kSupplyNotice},
        {"short of minerals and gas", false, 0, 0, false, kTextNotEnoughMinerals},
        {"short of gas", false, 500, 0, false, kTextNotEnoughGas},
        {"the spot is taken", false, 500, 500, true, kTextCannotBuildHere},
        {"everything there", false, 500, 500, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetUnitPool();
        InitUnitPool();
        gShown.clear();
        UnitTypeSupplyRequired[kSilo] = c.supplyShort ? 2 : 0;
        PlayerMinerals[0] = c.minerals;
        PlayerGas[0] = c.gas;
        CUnit* hall = HallReadyToBuild();
        const MapPoint spot = AddonPosition(kHall, kSilo, SpriteX(*hall), SpriteY(*hall));
        constexpr uint32_t kTileTakesNoBuildings = 0x800000;
        const uint32_t spotTile = uint32_t(spot.y / 32) * 64 + uint32_t(spot.x / 32);
        TileFlags[spotTile] = c.spotTaken ? TileFlags[spotTile] | kTileTakesNoBuildings
                                          : TileFlags[spotTile] & ~kTileTakesNoBuildings;
        OrderPlaceAddon(hall);
        if (c.notice < 0) {
            EXPECT_TRUE(gShown.empty());
            ASSERT_NE(hall->buildUnit, nullptr);
            EXPECT_EQ(hall->buildUnit->unitType, kSilo);
            EXPECT_EQ(SpriteX(*hall->buildUnit), spot.x);
            EXPECT_EQ(SpriteY(*hall->buildUnit), spot.y);
            EXPECT_EQ(hall->buildUnit->orderId, kOrderBuildingRises);
            EXPECT_EQ(hall->secondaryOrderId, kSecondaryBuildAddon);
            EXPECT_EQ(PlayerMinerals[0], c.minerals - int32_t(UnitTypeMineralCost[kSilo]));
            EXPECT_EQ(PlayerGas[0], c.gas - int32_t(UnitTypeGasCost[kSilo]));
        } else {
            ASSERT_EQ(gShown.size(), 1u);
            if (c.notice == kSupplyNotice)
                EXPECT_TRUE(gShown[0] >= kTextSupplyShortFirst && gShown[0] < kTextNotEnoughMinerals)
                    << gShown[0];
            else
                EXPECT_EQ(gShown[0], c.notice);
            EXPECT_EQ(hall->buildUnit, nullptr);
            EXPECT_NE(hall->orderId, kOrderPlaceAddon) << "the order ended";
            EXPECT_EQ(PlayerMinerals[0], c.minerals);
        }
    }
}

// An add-on sits at the right edge of the hall's box, one tile below its
// top, as the install's add-on place says.
TEST_F(AddonPlacementTest, TheAddonStandsAtItsPlaceBesideTheBuilding) {
    const MapPoint at = AddonPosition(kHall, kSilo, 384, 368);
    EXPECT_EQ(at.x, 384 - 64 + 128 + 32);
    EXPECT_EQ(at.y, 368 - 48 + 32 + 32);
}

// A silo whose missile is destroyed while it is built goes back to waiting;
// a finished missile is held ready.
TEST_F(AddonPlacementTest, TheSiloWatchesItsMissile) {
    CUnit* silo = Make(kSilo, 500, 500, 0);
    silo->orderId = kOrderSiloWatchMissile;
    silo->orderState = 0;
    OrderSiloWatchMissile(silo);
    EXPECT_EQ(silo->orderState, 0) << "nothing is being built";
    CUnit* missile = Make(14, 500, 500, 0);
    missile->statusFlags &= ~kUnitCompleted;
    silo->buildUnit = missile;
    OrderSiloWatchMissile(silo);
    EXPECT_EQ(silo->orderState, 1);
    EXPECT_EQ(silo->typeData.Pointer(kSiloMissileWord), missile);
    EXPECT_EQ(missile->linkedUnit, silo);
    silo->typeData.Pointer(kSiloMissileWord) = nullptr; // the missile died while it was built
    OrderSiloWatchMissile(silo);
    EXPECT_EQ(silo->orderState, 0);
    OrderSiloWatchMissile(silo);
    ASSERT_EQ(silo->orderState, 1);
    missile->statusFlags |= kUnitCompleted;
    OrderSiloWatchMissile(silo);
    EXPECT_EQ(silo->typeData.Pointer(kSiloReadyWord), missile);
    EXPECT_EQ(silo->orderState, 0);
}

} // namespace
