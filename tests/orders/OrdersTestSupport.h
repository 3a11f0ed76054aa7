// The fixture of the order tests: a 64 x 64 tile map, an empty unit pool
// whose units get recording sprites, a fresh order node pool, and type and
// order tables cleared to zero for each test to fill.
#pragma once
#include "objects/CUnit.h"
#include "objects/SpriteLink.h"
#include "objects/UnitTypes.h"
#include "orders/MovementOps.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "orders/UnitQueries.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace orderstest {

// What a recording sprite keeps. The order code sees it only as a CSprite
// handle passed to the sprite operations and hooks.
struct FakeSprite {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t player = 0;
    uint8_t flags = 0; // also read as the visibility bits by the tests' hooks
    bool hasImages = true;
    std::vector<uint8_t> animations;
};
inline FakeSprite* Fake(CSprite* sprite) {
    return reinterpret_cast<FakeSprite*>(sprite);
}
inline const FakeSprite* Fake(const CSprite* sprite) {
    return reinterpret_cast<const FakeSprite*>(sprite);
}

// A pool of recording sprites installed as the sprite operations.
class FakeSprites {
  public:
    FakeSprites() { instance_ = this; }
    ~FakeSprites() {
        SetSpriteOps(SpriteOps{});
        instance_ = nullptr;
    }
    FakeSprites(const FakeSprites&) = delete;
    FakeSprites& operator=(const FakeSprites&) = delete;

    void Install() {
        SpriteOps ops;
        ops.create = [](uint16_t, int16_t x, int16_t y, uint8_t player) -> CSprite* {
            FakeSprites& self = *instance_;
            if (self.used >= self.pool.size())
                return nullptr;
            FakeSprite& s = self.pool[self.used++];
            s = FakeSprite{};
            s.x = x;
            s.y = y;
            s.player = player;
            return reinterpret_cast<CSprite*>(&s);
        };
        ops.move = [](CSprite* s, int16_t x, int16_t y) {
            Fake(s)->x = x;
            Fake(s)->y = y;
        };
        ops.playAnimation = [](CSprite* s, uint8_t a) { Fake(s)->animations.push_back(a); };
        ops.update = [](CSprite*) {};
        ops.position = [](const CSprite* s) { return SpritePoint{Fake(s)->x, Fake(s)->y}; };
        ops.player = [](const CSprite* s) { return Fake(s)->player; };
        ops.flags = [](const CSprite* s) { return Fake(s)->flags; };
        ops.hasImages = [](const CSprite* s) { return Fake(s)->hasImages; };
        SetSpriteOps(ops);
    }

    std::array<FakeSprite, 96> pool{};
    size_t used = 0;

  private:
    static inline FakeSprites* instance_ = nullptr;
};

class OrdersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        instance_ = this;
        sprites.Install();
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

    FakeSprites sprites;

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
