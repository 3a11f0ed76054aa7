// The Kril start of a melee: the main building on its creep with two larvae
// that are its own, a third larva grown in time, and the supply flyer that
// gives supply and is seen only where its enemies have sight.
#include "objects/CSprite.h"
#include "objects/UnitCounts.h"
#include "orders/BuildingPlacement.h"
#include "orders/Larvae.h"
#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"
#include "tests/match/HarnessFixture.h"

#include "kavel/core/KHooks.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint8_t kKril = 0;
constexpr uint8_t kEnemy = 1;
constexpr uint16_t kKrilHall = 131;
constexpr uint16_t kSupplyFlyer = 42;
// Two spawner countdowns of 37 with the building's order timer's phases
// between its steps make well under this many frames.
constexpr uint32_t kThirdLarvaFrames = 1200;

class KrilStartTest : public matchtest::HarnessFixture {
  protected:
    static std::vector<CUnit*> UnitsOf(uint8_t player, uint16_t type) {
        std::vector<CUnit*> units;
        for (CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == player && u->unitType == type && u->orderId != 0)
                units.push_back(u);
        return units;
    }
    static CUnit* Hall() {
        const std::vector<CUnit*> halls = UnitsOf(kKril, kKrilHall);
        return halls.size() == 1 ? halls[0] : nullptr;
    }
    // The player's larvae whose parent is the building.
    static uint32_t LarvaeOf(const CUnit* building) {
        uint32_t count = 0;
        for (const CUnit* larva : UnitsOf(building->owner, kLarvaType))
            count += larva->linkedUnit == building ? 1 : 0;
        return count;
    }
    const KScopedHooks<MatchHooks> restore_{SetMatchHooks, MatchHooksInUse()};
};

TEST_F(KrilStartTest, TheHallsTwoLarvaeLiveOnItsCreepAndAThirdGrows) {
    Start(harness::KrilMeleeScenario());
    ASSERT_EQ(PlayerSlots[kKril].race, kKril);
    CUnit* hall = Hall();
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(LarvaeOf(hall), 2u) << "both start larvae are the hall's";
    Run(100);
    ASSERT_EQ(Hall(), hall);
    EXPECT_GE(LarvaeOf(hall), 2u) << "the start larvae live on after 100 frames";
    uint32_t frames = 100;
    while (frames < kThirdLarvaFrames && LarvaeOf(hall) < 3) {
        Run(1);
        ++frames;
    }
    EXPECT_EQ(LarvaeOf(hall), 3u) << "a third larva within " << kThirdLarvaFrames << " frames";
    for (const CUnit* larva : UnitsOf(kKril, kLarvaType))
        EXPECT_TRUE(TileHasCreep({SpriteX(*larva), SpriteY(*larva)}))
            << "larva at " << larva->x << "," << larva->y;
}

TEST_F(KrilStartTest, TheSupplyFlyerGivesSupplyAndHidesInTheEnemysFog) {
    Start(harness::KrilMeleeScenario());
    const std::vector<CUnit*> flyers = UnitsOf(kKril, kSupplyFlyer);
    ASSERT_EQ(flyers.size(), 1u);
    const int32_t hallSupply = UnitTypeSupplyProvided[kKrilHall];
    EXPECT_GT(UnitTypeSupplyProvided[kSupplyFlyer], 0);
    EXPECT_EQ(UnitTypeSupplyRequired[kSupplyFlyer], 0) << "it takes none of the supply it gives";
    EXPECT_EQ(GetSupplyAvailable(kKril, kKril), hallSupply + UnitTypeSupplyProvided[kSupplyFlyer]);
    Run(50);
    ASSERT_NE(flyers[0]->sprite, nullptr);
    const uint8_t seen = flyers[0]->sprite->visibility;
    EXPECT_TRUE(seen & (1u << kKril)) << "its owner sees it";
    EXPECT_FALSE(seen & (1u << kEnemy)) << "the enemy across the map does not";
}

} // namespace
