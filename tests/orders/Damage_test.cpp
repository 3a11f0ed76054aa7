// The damage formula of a weapon hit, the hit points it takes and the kill.
#include "objects/CImage.h"
#include "objects/ImageGraphics.h"
#include "orders/BulletDamage.h"
#include "orders/Damage.h"
#include "orders/UnitDeath.h"
#include "orders/Weapons.h"
#include "tests/orders/CombatWorld.h"

#include <vector>

namespace {

using orderstest::CombatWorld;

constexpr uint8_t kTestWeapon = 100; // a row the install leaves empty
constexpr uint16_t kTestType = 200;  // a unit type the install leaves empty

// Read by the upgrade hook below. It lives outside the fixture because that hook captures nothing;
// SetUp clears it so no level leaks into the next test.
uint8_t gShieldArmour = 0;

class DamageTest : public CombatWorld {
  protected:
    void SetUp() override {
        CombatWorld::SetUp();
        gShieldArmour = 0;
        UnitRuleHooks rules;
        // Upgrade 15 alone has a level the tests can set. The others answer 0, so no weapon or
        // armour upgrade shifts the worked numbers. CombatWorld's TearDown takes the hook out
        // again.
        rules.upgradeLevel = [](uint8_t, uint8_t upgrade) {
            return upgrade == 15 ? gShieldArmour : uint8_t(0);
        };
        SetUnitRuleHooks(rules);
    }
};

// Part of the worked cases of the damage formula: what reaches the hit
// points and what the shields take, in 1/256 points.
TEST_F(DamageTest, TheFormulaThroughShieldsArmourAndFactors) {
    // Damage, shields and results are in 1/256 points, so 256 is one point and 128 the half point
    // that a hit is raised to when armour eats it. With 10 points of damage against 4 points of
    // shields, the shields take 4 * 256 and 6 * 256 goes on to the hit points.
    struct Case {
        const char* name;
        int32_t damage;
        uint8_t damageType;
        uint8_t size;
        uint8_t armour;
        int32_t shields; // 1/256; the type has shields when > 0
        uint8_t shieldArmour;
        // Each stack adds one point after the divisor has been applied: 40 / 4 = 10, and one stack
        // makes 11.
        uint8_t acid;
        bool hallucination;
        uint32_t divisor;
        int32_t hitPoints;
        int32_t shieldDamage;
    };
    const Case kCases[] = {
        {"one point against armour 1 does half a point", 256, 3, 3, 1, 0, 0, 0, false, 1, 128, 0},
        {"size 0 takes half a point whatever the damage", 50 * 256, 3, 0, 0, 0, 0, 0, false, 1, 128, 0},
        {"shield armour at least the damage: half a shield point", 2 * 256, 3, 1, 0, 10 * 256, 3, 0, false, 1,
         0, 128},
        {"shields below one point are ignored", 10 * 256, 3, 3, 0, 200, 0, 0, false, 1, 10 * 256, 0},
        {"shields take what they hold", 10 * 256, 3, 1, 0, 4 * 256, 0, 0, false, 1, 6 * 256, 4 * 256},
        {"shields take it all", 3 * 256, 3, 1, 0, 8 * 256, 0, 0, false, 1, 0, 3 * 256},
        {"nine acid stacks add nine points", 0, 3, 3, 0, 0, 0, 9, false, 1, 9 * 256, 0},
        {"a hallucination takes double", 10 * 256, 3, 3, 0, 0, 0, 0, true, 1, 20 * 256, 0},
        {"a divisor of 4 before the acid stacks", 40 * 256, 3, 3, 0, 0, 0, 1, false, 4, 11 * 256, 0},
        {"explosive on small units: half", 20 * 256, 1, 1, 0, 0, 0, 0, false, 1, 10 * 256, 0},
        {"concussive on large units: a quarter", 20 * 256, 2, 3, 0, 0, 0, 0, false, 1, 5 * 256, 0},
        {"damage type 4 ignores armour", 10 * 256, 4, 3, 5, 0, 0, 0, false, 1, 10 * 256, 0},
        {"damage type 0 does half a point", 10 * 256, 0, 3, 0, 0, 0, 0, false, 1, 128, 0},
        {"armour above the damage leaves half a point", 5 * 256, 3, 3, 9, 0, 0, 0, false, 1, 128, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The weapon and type rows are shared tables, so each case writes every entry the formula
        // depends on; a value left from the case before would change the result.
        WeaponDamageType[kTestWeapon] = c.damageType;
        UnitTypeSizeClass[kTestType] = c.size;
        UnitTypeArmor[kTestType] = c.armour;
        // Shields count for a type only with this flag. It is set even for 200 / 256 of a point,
        // so that case tests the one-point threshold and not the flag.
        UnitTypeHasShields[kTestType] = c.shields > 0;
        gShieldArmour = c.shieldArmour;
        // A bare local unit is enough here: the case fills in what the formula reads, and the unit
        // has no sprite or place in the world.
        CUnit target;
        target.unitType = kTestType;
        target.shields = c.shields;
        target.sporeCount = c.acid;
        target.statusFlags = c.hallucination ? uint32_t(kUnitHallucination) : 0u;
        const HitDamage hit = ComputeWeaponDamage(c.damage, &target, kTestWeapon, c.divisor);
        EXPECT_EQ(hit.hitPointDamage, c.hitPoints);
        EXPECT_EQ(hit.shieldDamage, c.shieldDamage);
    }
}

TEST_F(DamageTest, AHitTakesHitPointsAndAKillIsCountedOnceForEnemiesOnly) {
    CUnit* shooter = Fighter(300, 300, 0);
    CUnit* ally = Fighter(340, 300, 0);
    CUnit* enemy = Fighter(380, 300, 1);
    // Static so that the hook, which captures nothing, can reach it; it outlives the test body and
    // so is cleared first.
    static std::vector<int32_t> deaths;
    deaths.clear();
    CombatHooks hooks;
    hooks.countUnitDeath = [](int32_t player, CUnit*) { deaths.push_back(player); };
    SetCombatHooks(hooks);
    const int32_t before = enemy->hitPoints;
    DamageUnit(256, enemy, shooter, 0, true);
    EXPECT_EQ(enemy->hitPoints, before - 256);
    EXPECT_EQ(enemy->lastDamagePlayer, 0);
    // The enemy has only before - 256 left, so this hit is one point more than it needs; the hit
    // points stop at 0 and do not go negative.
    DamageUnit(before, enemy, shooter, 0, true);
    EXPECT_EQ(enemy->hitPoints, 0);
    EXPECT_EQ(enemy->orderId, 0) << "dies";
    EXPECT_EQ(shooter->killCount, 1);
    DamageUnit(ally->hitPoints, ally, shooter, 0, true);
    EXPECT_EQ(shooter->killCount, 1) << "an ally's death raises no kill count";
    // Both entries are 0, the attacking player, although the first victim belongs to player 1. The
    // ally's death is reported too, even though it earns no kill.
    EXPECT_EQ(deaths, (std::vector<int32_t>{0, 0}));
    DamageUnit(256, enemy, shooter, 0, true);
    EXPECT_EQ(deaths.size(), 2u) << "a dead unit takes no more damage";
}

TEST_F(DamageTest, ComputerHitsUnderTheCheatDoNoDamageButPlayerlessDamageIsKept) {
    CUnit* unit = Fighter(300, 300, 0);
    UnitServices services = Services();
    // Player 1 is the computer here and the others are not, so the first hit below falls under the
    // cheat and the one from player -1 does not.
    services.playerSlotType = [](uint8_t player) { return player == 1 ? uint8_t(1) : uint8_t(2); };
    SetUnitServices(services);
    CheatFlags = kCheatNoComputerDamage;
    const int32_t before = unit->hitPoints;
    DamageUnit(1024, unit, nullptr, 1, true);
    EXPECT_EQ(unit->hitPoints, before);
    DamageUnit(1024, unit, nullptr, -1, true);
    EXPECT_EQ(unit->hitPoints, before - 1024) << "no attacking player: the damage is kept";
    // CheatFlags is global and would carry over into later tests. The checks above are EXPECTs, so
    // this line is reached even when one fails.
    CheatFlags = 0;
}

// A hit keeps the two cached strengths where creation and training put them:
// kind 0 the ground value, kind 1 the air value.
TEST_F(DamageTest, AHitRecomputesTheGroundAndAirStrengthsInTheirOwnFields) {
    CUnit* unit = Fighter(300, 300, 1);
    UnitServices services = Services();
    // Two different answers, so that values written to each other's fields would show.
    services.estimateDamageRate = [](const CUnit*, uint32_t kind) { return uint16_t(kind == 0 ? 7 : 11); };
    SetUnitServices(services);
    DamageUnit(256, unit, nullptr, 0, true);
    EXPECT_EQ(unit->groundStrength, 7);
    EXPECT_EQ(unit->airStrength, 11);
}

TEST_F(DamageTest, AHitSplitByNothingIsRefused) {
    CUnit* unit = Fighter(300, 300, 1);
    const int32_t before = unit->hitPoints;
    // The fourth argument is the divisor. With 0 there is nothing to divide by and the hit is
    // dropped; the same call with 1 does damage, which shows that the divisor alone made the
    // difference.
    WeaponDamageUnit(10 * 256, unit, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(unit->hitPoints, before);
    WeaponDamageUnit(10 * 256, unit, 0, 1, 0, nullptr, 0);
    EXPECT_LT(unit->hitPoints, before);
}

TEST_F(DamageTest, KillCreditSaturatesAndClimbsTheHangarChain) {
    CUnit* parent = Fighter(300, 300, 0);
    CUnit child;
    child.unitType = 73;
    // This pointer is the link CreditKill climbs for a unit of type 73: the child goes from 0 to
    // 1, the parent from 254 to 255, and the returned count is the parent's.
    child.typeData.Pointer(1) = parent;
    parent->killCount = 254;
    EXPECT_EQ(CreditKill(&child), 255);
    EXPECT_EQ(child.killCount, 1);
    EXPECT_EQ(CreditKill(parent), 255) << "255 stays";
}

TEST_F(DamageTest, AHallucinationDiesWithoutADeathAnimation) {
    CUnit* real = Fighter(300, 300, 1);
    CUnit* fake = Fighter(400, 300, 1);
    fake->statusFlags |= kUnitHallucination;
    for (CUnit* u : {real, fake}) {
        // The lethal hit only gives the die order; the sprite is dealt with when OrderDie runs, so
        // both steps are needed before the sprites are compared.
        DamageUnit(u->hitPoints, u, nullptr, 0, true);
        OrderDie(u);
    }
    EXPECT_NE(real->sprite, nullptr) << "its sprite plays the death animation";
    EXPECT_EQ(fake->sprite, nullptr) << "gone at once, a puff in its place";
}

// A unit with a turret dies with it: the turret's image moves into the
// unit's sprite, which plays the death, and the turret unit is gone.
TEST_F(DamageTest, ATanksTurretImageDiesWithTheTank) {
    CUnit* tank = Fighter(300, 300, 1, orderstest::kTank);
    ASSERT_NE(tank->subunit, nullptr);
    CUnit* turret = tank->subunit;
    ASSERT_NE(turret->sprite, nullptr);
    // Taken before the death, because afterwards the turret has no sprite to find its image
    // through.
    const CImage* turretImage = turret->sprite->primaryImage;
    ASSERT_NE(turretImage, nullptr);
    DamageUnit(tank->hitPoints, tank, nullptr, 0, true);
    OrderDie(tank);
    ASSERT_NE(tank->sprite, nullptr) << "the tank's sprite plays the death animation";
    bool carried = false;
    // Compared by address: it has to be the same image record, moved between the lists, and not a
    // new one that looks alike.
    for (const CImage* image = tank->sprite->firstImage; image; image = image->next)
        carried |= image == turretImage;
    EXPECT_TRUE(carried) << "the turret's image is one of the tank's sprite's images";
    EXPECT_EQ(turretImage->parentSprite, tank->sprite);
    EXPECT_EQ(tank->subunit, nullptr);
    EXPECT_EQ(turret->sprite, nullptr) << "the turret unit is removed";
}

TEST_F(DamageTest, DamageOverlayStepsRefuseATinyMaximum) {
    static uint32_t steps;
    steps = 0;
    DamageOverlayHooks overlays;
    overlays.overlayCount = [](const CUnit*) { return 3u; };
    overlays.step = [](CUnit*, bool) { ++steps; };
    // CombatWorld's TearDown does not reset these hooks, so the earlier ones are kept and put back
    // at the end.
    const DamageOverlayHooks previous = SetDamageOverlayHooks(overlays);
    CUnit unit;
    unit.unitType = kTestType;
    UnitTypeHitPoints[kTestType] = 2; // (M - M/3) / (n + 1) is 0
    unit.hitPoints = 1;
    EXPECT_FALSE(UpdateDamageOverlays(&unit));
    // Now the step is (900 - 300) / 4 = 150 points. At 200 points the state is 0, at full health
    // it is 3, and getting from one to the other takes three calls of the step hook.
    UnitTypeHitPoints[kTestType] = 900 * 256;
    unit.hitPoints = 200 * 256;
    EXPECT_TRUE(UpdateDamageOverlays(&unit));
    EXPECT_EQ(unit.damageOverlayState, 0);
    unit.hitPoints = 900 * 256;
    EXPECT_TRUE(UpdateDamageOverlays(&unit));
    EXPECT_EQ(unit.damageOverlayState, 3);
    EXPECT_EQ(steps, 3u);
    SetDamageOverlayHooks(previous);
}

} // namespace

namespace {

// The shield flash: image 424 before the primary image, on the side facing
// the attacker (direction 124 is side 0), at the shield overlay's point of
// that side for the primary image's frame.
TEST_F(DamageTest, TheShieldFlashStandsOnTheSideFacingTheAttacker) {
    CUnit* unit = Fighter(300, 300, 0);
    ASSERT_TRUE(unit && unit->sprite && unit->sprite->primaryImage);
    const uint16_t type = unit->sprite->primaryImage->imageType;
    // One frame's 32 points: side k at (k - 16, 2k - 30); every frame the same.
    std::vector<uint8_t> bytes(8 + 4 * 512 + 64, 0);
    const uint32_t points = 8 + 4 * 512;
    // Each frame's offset, low byte first, leads to the same block at 2056, so the expected point
    // does not depend on which frame the unit shows.
    for (uint32_t f = 0; f < 512; ++f)
        for (uint32_t b = 0; b < 4; ++b)
            bytes[8 + 4 * f + b] = uint8_t(points >> (8 * b));
    for (uint32_t k = 0; k < 32; ++k) {
        // Coordinates are signed bytes: side 0 is (-16, -30), side 31 is (15, 32). No two sides
        // share a point, so a wrong side cannot pass.
        bytes[points + 2 * k] = uint8_t(int8_t(int32_t(k) - 16));
        bytes[points + 2 * k + 1] = uint8_t(int8_t(2 * int32_t(k) - 30));
    }
    const OverlayFile file{bytes.data(), uint32_t(bytes.size())};
    // The table keeps a pointer to a local, so the earlier entry has to go back in before file and
    // bytes go out of scope.
    const OverlayFile* kept = ShieldOverlayTable[type];
    ShieldOverlayTable[type] = &file;
    struct Case {
        uint8_t direction;
        uint8_t side;
    };
    // The side is (direction - 124), wrapped to 0..255, divided by 8. 167 gives 43 / 8 = 5, 123
    // wraps to 255 and gives 31, and 0 wraps to 132 and gives 16.
    for (const Case c : {Case{124, 0}, Case{124 + 5 * 8 + 3, 5}, Case{123, 31}, Case{0, 16}}) {
        ShowShieldFlash(unit, c.direction);
        const CImage* flash = unit->sprite->primaryImage->prev;
        ASSERT_NE(flash, nullptr) << int(c.direction);
        EXPECT_EQ(flash->imageType, kShieldFlashImage);
        // A flipped image mirrors x only. For side 5 the point is (-11, -20), or (11, -20) when
        // flipped.
        const bool flipped = unit->sprite->primaryImage->imageFlags & kImageFlipped;
        const int32_t x = int32_t(c.side) - 16;
        EXPECT_EQ(flash->offsetX, flipped ? -x : x) << int(c.direction);
        EXPECT_EQ(flash->offsetY, 2 * int32_t(c.side) - 30) << int(c.direction);
    }
    ShieldOverlayTable[type] = kept;
}

} // namespace
