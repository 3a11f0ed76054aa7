/*
 * Runs the strike order once from each of several starting situations and checks whether the
 * missile leaves its silo. The fixture makes the caller; a test then loads a silo if it needs one,
 * gives the order with Call, changes what it wants to vary, and runs OrderCallStrike. A launch
 * shows in the silo's emptied words, the missile's flight order and the links between missile and
 * caller. When the launch has to wait, the caller keeps its order and the silo its missile.
 */
#include "orders/AttackOrders.h"

#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "orders/CombatInstall.h"
#include "orders/UnitQueries.h"
#include "state/OrderIds.h"
#include "tests/orders/UnitWorld.h"

namespace {

using orderstest::kFighter;
using orderstest::kIdleOrder;
using orderstest::kOrvaniHall;

constexpr uint16_t kSiloType = 108;

// A unit calling a strike on a point, and (when asked) a silo of its owner
// holding a missile in its typeData words 5 (the missile) and 6 (loaded).
class CallStrikeTest : public orderstest::UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallUnitQueries();
        caller = Make(kFighter, 640, 640, 0);
        ASSERT_NE(caller, nullptr);
    }
    void TearDown() override {
        SetUnitQueryHooks({});
        UnitWorld::TearDown();
    }

    // Silo and missile belong to player 0, like the caller, since the order looks for a silo of
    // the caller's owner.
    void LoadSilo() {
        silo = Make(kOrvaniHall, 320, 1200, 0);
        missile = Make(kFighter, 320, 1200, 0);
        ASSERT_TRUE(silo && missile);
        silo->unitType = kSiloType; // the install has no silo; the order looks at the type only
        silo->typeData.Pointer(5) = missile;
        silo->typeData.Pointer(6) = missile;
    }

    // Order 128 at a point `dx` pixels east of the caller, facing it.
    void Call(int16_t dx) {
        caller->orderId = kOrderCallStrike;
        caller->orderState = 0;
        caller->orderTarget = {int16_t(SpriteX(*caller) + dx), SpriteY(*caller), nullptr};
        // Facing the point from the start removes the need to turn, so a test that wants a turn
        // must change the facing after Call.
        caller->facing =
            DirectionTo(SpriteX(*caller), SpriteY(*caller), caller->orderTarget.x, SpriteY(*caller));
    }

    CUnit* caller = nullptr;
    CUnit* silo = nullptr;
    CUnit* missile = nullptr;
};

TEST_F(CallStrikeTest, InSightTheMissileLeavesTheSiloForThePointAndTheCallerGuidesIt) {
    LoadSilo();
    Call(64);
    OrderCallStrike(caller);
    EXPECT_EQ(silo->typeData.Pointer(5), nullptr);
    EXPECT_EQ(silo->typeData.Pointer(6), nullptr);
    EXPECT_EQ(missile->orderId, kOrderMissileFlight);
    EXPECT_EQ(missile->orderTarget.x, SpriteX(*caller) + 64);
    EXPECT_EQ(missile->linkedUnit, caller);
    EXPECT_EQ(caller->linkedUnit, missile);
    EXPECT_EQ(caller->orderId, kOrderGuideMissile);
    EXPECT_EQ(caller->orderTarget.x, SpriteX(*caller));
    EXPECT_EQ(caller->buttonSet, 237);
}

TEST_F(CallStrikeTest, APointBeyondSightIsApproachedFirst) {
    LoadSilo();
    // Sight is counted in tiles of 32 pixels, and the extra 40 pixels put the point more than one
    // tile past it: a sight of 7 tiles would give 7 * 32 + 40 = 264.
    const int32_t beyond = int32_t(UnitSightRange(caller, false)) * 32 + 40;
    Call(int16_t(beyond));
    OrderCallStrike(caller);
    EXPECT_EQ(caller->orderId, kOrderCallStrike);
    EXPECT_EQ(caller->moveTargetX, caller->orderTarget.x);
    EXPECT_EQ(silo->typeData.Pointer(6), missile) << "the silo keeps its missile";
}

TEST_F(CallStrikeTest, ACallerFacingAwayTurnsBeforeTheLaunch) {
    LoadSilo();
    Call(64);
    // Directions fill one byte, so adding 128 is half a turn and the cast wraps it: 200 becomes
    // 328 - 256 = 72.
    caller->facing = uint8_t(caller->facing + 128);
    OrderCallStrike(caller);
    EXPECT_EQ(caller->orderId, kOrderCallStrike);
    EXPECT_EQ(silo->typeData.Pointer(6), missile);
}

// LoadSilo is not called here, so a point in sight and the right facing are not enough, and the
// caller falls back to its idle order within the one call.
TEST_F(CallStrikeTest, WithoutALoadedSiloTheOrderEnds) {
    Call(64);
    OrderCallStrike(caller);
    EXPECT_EQ(caller->orderId, kIdleOrder);
    EXPECT_EQ(caller->linkedUnit, nullptr);
}

} // namespace
