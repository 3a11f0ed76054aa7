// The world of the unit update tests: the synthetic install's unit, image and
// sprite tables loaded as a match loads them, a 64 x 64 walkable map seen by
// player 0, units with real sprites, and the update's hooks cleared.
#pragma once
#include "match/GameLoop.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/FlingyTypes.h"
#include "objects/ImageGraphics.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "pathing/MovementState.h"
#include "pathing/Repulse.h"
#include "pathing/UnitFinder.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace orderstest {

// Types of the synthetic install.
constexpr uint16_t kFighter = 0;         // Orvani, 40 hit points
constexpr uint16_t kTank = 5;            // Orvani, with its turret
constexpr uint16_t kKrilFighter = 37;    // readies its timed stage with its weapon
constexpr uint16_t kElthariFighter = 65; // 100 hit points, 60 shields
constexpr uint16_t kOrvaniHall = 106;    // 1500 hit points
constexpr uint16_t kKrilHall = 131;
constexpr uint8_t kIdleOrder = 3; // every type's idle order in the install

class UnitWorld : public ::testing::Test {
  protected:
    // The install is built once for the whole suite.
    static void SetUpTestSuite() {
        host::SetMainThread();
        suiteHome = std::make_unique<testsupport::TestHome>();
        archive = objectstest::OpenDatakitArchive(*suiteHome);
    }
    static void TearDownTestSuite() {
        if (archive)
            KFileCloseArchive(archive);
        archive = nullptr;
        KFileDestroy();
        suiteHome.reset();
    }

    void SetUp() override {
        ASSERT_NE(archive, nullptr);
        LoadImageData(true);
        InitImages();
        ASSERT_TRUE(SetMapSize(64, 64));
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] = kTileWalkable;
        InitFogMask();
        InitSprites();
        ResetMatchShared();
        LocalPlayerId = 0;
        LocalVisionMask = 1;
        LoadUnitTables();
        LoadFlingyTypes();
        SetUnitPoolHooks(UnitPoolHooks{});
        InstallUnitCreation();
        InstallUnitSpatialIndexes();
        SetUnitServices(UnitServices{});
        InitUnitPool();
        ClearRepulseGrid();
        InitOrderNodes();
        SetOrderDispatchHooks({});
        SetUnitUpdateHooks({});
        InstallUnitUpdate();
        ResetPlayerSlots(0);
        OrderTargeting = {};
        TileRefreshDue = false;
        FullSightRefresh = 0;
    }
    void TearDown() override {
        SetMatchHooks({});
        SetOrderDispatchHooks({});
        SetUnitUpdateHooks({});
        SetThingyHooks({});
        SetUnitServices({});
        SetUnitPoolHooks(UnitPoolHooks{});
        ResetUnitPool();
        SetSpriteOps(SpriteOps{});
        FreeImageData();
        FreeFogMask();
    }

    // A completed unit on the active list with its idle order, seen by player 0.
    CUnit* Make(uint16_t type, int16_t x = 320, int16_t y = 320, uint8_t player = 0) {
        CUnit* unit = CreateUnit(type, x, y, player);
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        EXPECT_TRUE(CompleteUnitCreation(unit));
        Complete(unit);
        if (unit->subunit)
            Complete(unit->subunit);
        return unit;
    }

    static void Complete(CUnit* unit) {
        unit->statusFlags |= kUnitCompleted;
        unit->orderId = kIdleOrder;
        unit->orderState = 0;
        unit->hitPoints = int32_t(UnitTypeHitPoints[unit->unitType]);
        if (unit->sprite)
            unit->sprite->visibility = 1;
    }

    // The active list, head first.
    static std::vector<CUnit*> ActiveUnits() {
        std::vector<CUnit*> units;
        for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
            units.push_back(unit);
        return units;
    }

    static bool InList(UnitList list, const CUnit* unit) {
        for (CUnit* u = list.head; u; u = u->Next()) {
            if (u == unit)
                return true;
        }
        return false;
    }

    static inline std::unique_ptr<testsupport::TestHome> suiteHome;
    static inline HKARCHIVE archive = nullptr;
};

} // namespace orderstest
