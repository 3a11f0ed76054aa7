// The fixture of the order handler and move-target tests: the orders test
// world with every order interruptible, a guard order as every type's idle
// order, the unit finder ready, sprites whose flag byte doubles as the
// players who see them, and units that stand on their move target.
#pragma once
#include "objects/UnitServices.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "pathing/UnitFinder.h"
#include "tests/orders/OrdersTestSupport.h"

namespace orderstest {

constexpr uint8_t kIdleOrder = 3;
constexpr uint8_t kComputerIdleOrder = 150;

class HandlerTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        InitUnitFinder();
        OrderTypeInterruptible.fill(1);
        OrderTypeMoveFlag.fill(1);
        OrderTypeObscuredOrder.fill(kNoOrder);
        UnitTypeIdleOrder.fill(kIdleOrder);
        UnitTypeComputerIdleOrder.fill(kComputerIdleOrder);
        UnitTypeGroundWeapon.fill(kNoWeapon);
        UnitTypeAirWeapon.fill(kNoWeapon);
        UnitTypePlacementBox.fill(0);
        SpriteOps ops = Sprites();
        ops.setFlags = [](CSprite* s, uint8_t set, uint8_t clear) {
            Fake(s)->flags = uint8_t((Fake(s)->flags | set) & ~clear);
        };
        SetSpriteOps(ops);
        UnitQueryHooks queries;
        queries.spriteVisibility = [](const CSprite* s) { return Fake(s)->flags; };
        SetUnitQueryHooks(queries);
        SetMoveTargetHooks({});
        SetGenericOrderHooks({});
        SetUnitServices({});
    }
    void TearDown() override {
        SetMoveTargetHooks({});
        SetGenericOrderHooks({});
        SetUnitServices({});
        InitUnitFinder();
        OrdersTest::TearDown();
    }

    // A unit standing on its move target, seen by no player.
    CUnit* Unit(uint16_t type = 0, int16_t x = 100, int16_t y = 100, uint8_t player = 0) {
        CUnit* unit = Make(type, player, x, y);
        unit->moveTargetX = unit->nextWaypointX = x;
        unit->moveTargetY = unit->nextWaypointY = y;
        unit->exactX = x << 8;
        unit->exactY = y << 8;
        unit->orderId = kIdleOrder;
        return unit;
    }
    void SeenBy(CUnit* unit, uint8_t players) { Fake(unit->sprite)->flags = players; }
    // Makes the unit a computer player's (the record is only a handle here).
    void Computer(CUnit* unit) { unit->aiRecord = reinterpret_cast<AiUnitRecord*>(&aiRecordStorage); }
    static void Hide(int32_t x, int32_t y, uint8_t player) {
        TileFlags[MapTileIndex(uint32_t(x / 32), uint32_t(y / 32))] |= 1u << player;
    }

  private:
    int aiRecordStorage = 0;
};

} // namespace orderstest
