// The area operations of effect weapons and the field unit: which units of
// the square round the point each touches, and the bullet effects 11, 17 and
// 18 that call them.
#include "orders/AreaEffects.h"

#include "objects/CBullet.h"
#include "objects/CSprite.h"
#include "objects/UnitTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/BulletDamage.h"
#include "orders/NoAttackFields.h"
#include "state/MatchShared.h"
#include "tests/orders/AbilityWorld.h"

namespace orderstest {
namespace {

constexpr uint16_t kFlyer = 43;
constexpr uint8_t kSpareWeapon = 100;

// WeaponEffect is a table shared by the whole test program, so the spare weapon's entry is saved
// before a test and put back after it; tests may then give that weapon whatever effect they need.
class AreaEffectsTest : public AbilityWorld {
  protected:
    void SetUp() override {
        AbilityWorld::SetUp();
        savedEffect = WeaponEffect[kSpareWeapon];
    }
    void TearDown() override {
        WeaponEffect[kSpareWeapon] = savedEffect;
        AbilityWorld::TearDown();
    }
    // A bullet of the spare weapon with `effect`, at (x, y), aimed at the point.
    CBullet Bullet(uint8_t effect, int16_t x, int16_t y, CUnit* source, uint8_t player) {
        // The bullet carries only its weapon type, while the effect sits in the shared table. A
        // later call therefore changes the effect of bullets built earlier too, so each bullet has
        // to go through BulletDamage before the next one is built.
        WeaponEffect[kSpareWeapon] = effect;
        CBullet b;
        b.weaponType = kSpareWeapon;
        b.x = x;
        b.y = y;
        b.targetX = x;
        b.targetY = y;
        b.sourceUnit = source;
        b.player = player;
        return b;
    }
    uint8_t savedEffect = 0;
};

TEST_F(AreaEffectsTest, TheGroundEffectDrainsTheSquareButNotItsSourceNorBuriedNorUntargetableUnits) {
    // Offsets from the point (400, 400): near (30, 10), mate (-30, 0), hall (0, 60), buried (40,
    // -20), frozen (-40, -20). All of these lie within 64 pixels, so only their status flags can
    // keep the last two undrained. far is 160 pixels below and fails on distance alone.
    CUnit* source = Fighter(400, 400, 0);
    CUnit* near = Fighter(430, 410, 1);
    CUnit* mate = Fighter(370, 400, 0);
    CUnit* hall = Fighter(400, 460, 1, kOrvaniHall);
    CUnit* buried = Fighter(440, 380, 1);
    CUnit* frozen = Fighter(360, 380, 1);
    CUnit* far = Fighter(400, 560, 1);
    buried->statusFlags |= kUnitBurrowed;
    frozen->statusFlags |= kUnitUntargetable;
    AreaEffectAroundPoint(400, 400, source);
    EXPECT_EQ(source->effectTimer2, 0);
    EXPECT_EQ(near->effectTimer2, kDrainSteps);
    EXPECT_EQ(mate->effectTimer2, kDrainSteps) << "the drain spares no side";
    EXPECT_EQ(hall->effectTimer2, kDrainSteps) << "buildings are drained too";
    EXPECT_EQ(buried->effectTimer2, 0);
    EXPECT_EQ(frozen->effectTimer2, 0);
    EXPECT_EQ(far->effectTimer2, 0) << "outside the square of 64 pixels";
    EXPECT_EQ(near->lastDamagePlayer, 0) << "the drained unit reacted to the source";
}

TEST_F(AreaEffectsTest, TheAirEffectPutsAcidOnlyOnEnemyFlyersThePlayerCanSee) {
    CUnit* own = Fighter(400, 400, 0, kFlyer);
    CUnit* enemy = Fighter(420, 400, 1, kFlyer);
    CUnit* walker = Fighter(380, 420, 1);
    CUnit* hidden = Fighter(400, 430, 1, kFlyer);
    CUnit* seen = Fighter(430, 430, 1, kFlyer);
    // Both flyers get the same cloak and differ only in visibilityMask, where bit 0 stands for
    // player 0, the player the effect is run for below.
    for (CUnit* cloaked : {hidden, seen})
        cloaked->statusFlags |= kUnitCloaked;
    hidden->visibilityMask = 0;
    seen->visibilityMask = 1u << 0;
    AirEffectAroundPoint(400, 400, 0);
    EXPECT_EQ(own->sporeCount, 0);
    EXPECT_EQ(enemy->sporeCount, 1);
    EXPECT_EQ(walker->sporeCount, 0);
    EXPECT_EQ(hidden->sporeCount, 0) << "cloaked and not detected by the player";
    EXPECT_EQ(seen->sporeCount, 1) << "cloaked but detected";
}

TEST_F(AreaEffectsTest, TheBulletEffectsRunTheAreasAndPlaceTheFieldUnit) {
    CUnit* source = Fighter(400, 400, 0, kFlyer);
    CUnit* target = Fighter(420, 400, 1, kFlyer);
    CUnit* wingman = Fighter(440, 420, 1, kFlyer);
    // The acid lands on target, and wingman is (20, 20) away from it. A count of 1 on target shows
    // that the direct hit and the area together add one spore, not two.
    CBullet acid = Bullet(18, 420, 400, source, 0);
    acid.targetUnit = target;
    BulletDamage(&acid);
    EXPECT_EQ(target->sporeCount, 1);
    EXPECT_EQ(wingman->sporeCount, 1);
    EXPECT_LT(target->hitPoints, int32_t(UnitTypeHitPoints[kFlyer])) << "the direct hit comes first";
    // Same weapon, effect and point as the acid bullet, so without the hallucination flag
    // wingman's count would rise to 2.
    CBullet dream = Bullet(18, 420, 400, source, 0);
    dream.bulletFlags = 0x02; // from a hallucination
    BulletDamage(&dream);
    EXPECT_EQ(wingman->sporeCount, 1) << "a hallucination's shot spreads nothing";

    // The source stands 20 pixels from this point, well inside the square, so its timer stays 0
    // only because the bullet's sourceUnit is left out of the drain.
    CBullet drain = Bullet(11, 420, 400, source, 0);
    BulletDamage(&drain);
    EXPECT_EQ(target->effectTimer2, kDrainSteps);
    EXPECT_EQ(source->effectTimer2, 0);

    CBullet field = Bullet(17, 700, 700, source, 0);
    BulletDamage(&field);
    CUnit* placed = nullptr;
    // BulletDamage hands back no unit, so the placed one is looked up by type in player 11's list;
    // it goes there although the bullet belongs to player 0.
    for (CUnit* u = PlayerUnitList(11); u; u = u->playerNext)
        if (u->unitType == kFieldUnitType)
            placed = u;
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->x, 700);
    EXPECT_EQ(placed->lifeTimer, kFieldUnitLife) << "a type without a life timer gets 360 frames";
    EXPECT_TRUE(placed->statusFlags & 0x200000);
    EXPECT_EQ(placed->sprite->elevation, 11);
}

TEST_F(AreaEffectsTest, AFieldUnitThatCannotBeMadeIsReportedAndLeavesNothing) {
    CUnit* first = CreateFieldUnit(300, 300, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->owner, 11);
    // CreateUnit returns null once no unit can be made, which ends the loop. The first field unit
    // must be made before this, while there is still room.
    while (CreateUnit(kFighter, 600, 600, 3)) {
    } // the pool is full
    EXPECT_EQ(CreateFieldUnit(300, 300, 2), nullptr);
    EXPECT_EQ(UnitErrorText, kUnitErrorNone) << "the error was reported and cleared";
    uint32_t fields = 0;
    // Each match adds 1, so a total of 1 means that only the first field unit is listed and the
    // failed call left none behind.
    for (CUnit* u = PlayerUnitList(11); u; u = u->playerNext)
        fields += u->unitType == kFieldUnitType;
    EXPECT_EQ(fields, 1u);
}

} // namespace
} // namespace orderstest
