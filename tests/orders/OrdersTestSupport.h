// The fixture of the order tests: a 64 x 64 tile map, an empty unit pool
// whose units get recording sprites, a fresh order node pool, and type and
// order tables cleared to zero for each test to fill.
#pragma once
#include "objects/CUnit.h"
#include "objects/MatchShared.h"
#include "objects/UnitTypes.h"
#include "orders/MovementOps.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "orders/UnitQueries.h"
#include "scenario/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"

#include <gtest/gtest.h>

namespace orderstest {

class OrdersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        instance_ = this;
        ASSERT_TRUE(SetMapSize(64, 64));
        ResetMatchShared();
        UnitTypeFlags = {};
        UnitTypeIdleOrder = {};
        UnitTypeAttackOrder = {};
        UnitTypeAltOrder = {};
        UnitTypeGroupFlags = {};
        UnitTypeHitPoints = {};
        UnitTypeRightClickKind = {};
        UnitTypeSightRange = {};
        UnitTypeTransportSize = {};
        UnitTypeTransportCapacity = {};
        UnitTypeExtents = {};
        OrderTypeInterruptible = {};
        OrderTypeQueueable = {};
        OrderTypeInheritedBySubunit = {};
        OrderTypeButtonIcon = {};
        UnitPoolHooks pool;
        pool.fill = Fill;
        SetUnitPoolHooks(pool);
        ResetUnitPool();
        SetOrderQueueHooks({});
        SetUnitQueryHooks({});
        SetMovementOpsHooks({});
        SetRightClickHooks({});
        SetUnitRuleHooks({});
        InitOrderNodes();
    }
    void TearDown() override {
        SetUnitPoolHooks({});
        SetOrderQueueHooks({});
        SetUnitQueryHooks({});
        SetMovementOpsHooks({});
        SetRightClickHooks({});
        SetUnitRuleHooks({});
        instance_ = nullptr;
    }

    // A live unit with a sprite at (x, y).
    CUnit* Make(uint16_t type = 0, uint8_t player = 0, int16_t x = 100, int16_t y = 100) {
        CUnit* unit = AllocUnit(type, x, y, player);
        EXPECT_NE(unit, nullptr);
        if (unit)
            AddActiveUnit(unit);
        return unit;
    }

    static uint32_t Index(const TORDERNODE* node) { return OrderNodeToIndex(node); }

    // The queue as order ids, head first.
    static std::vector<uint8_t> Orders(const CUnit* unit) {
        std::vector<uint8_t> orders;
        for (const TORDERNODE* n = unit->orderQueueHead; n; n = n->next)
            orders.push_back(n->orderId);
        return orders;
    }

    objectstest::FakeSprites sprites;

  private:
    static bool Fill(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
        RaiseUnitGeneration(unit);
        unit->unitType = type;
        unit->owner = player;
        unit->x = x;
        unit->y = y;
        unit->sprite = Sprites().create(1, x, y, player);
        AddToPlayerList(unit);
        return unit->sprite != nullptr;
    }
    static inline OrdersTest* instance_ = nullptr;
};

} // namespace orderstest
