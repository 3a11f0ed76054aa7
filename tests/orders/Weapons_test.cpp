// Weapon cooldowns, target acquisition's lists, splash rings and the bounce
// divisors.
#include "objects/Directions.h"
#include "orders/BulletDamage.h"
#include "orders/MoveTargets.h"
#include "orders/TargetAcquisition.h"
#include "orders/Weapons.h"
#include "pathing/FinderCells.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "tests/orders/CombatWorld.h"

#include <cstdlib>

namespace {

using orderstest::CombatWorld;
using orderstest::kFighter;

// The row of the global weapon tables that tests overwrite. Each test sets the columns it relies
// on, as other values may be left over from a load.
constexpr uint8_t kTestWeapon = 100;

// Tests of single weapon functions. The helper writes its splash weapon straight into the global
// tables and returns the index to put in a bullet.
class WeaponsTest : public CombatWorld {
  protected:
    // A radial splash of 16 points with rings of 10, 25 and 40 pixels.
    static uint8_t SplashWeapon() {
        const uint8_t w = kTestWeapon;
        WeaponEffect[w] = 2;
        WeaponInnerSplash[w] = 10;
        WeaponMediumSplash[w] = 25;
        WeaponOuterSplash[w] = 40;
        WeaponDamage[w] = 16;
        WeaponDamageType[w] = 3;
        WeaponTargetFlags[w] = kWeaponTargetsGround;
        return w;
    }
};

// The table checks refuse every value that would index past a table or name
// an effect the bullets do not know.
TEST_F(WeaponsTest, TheLoadedTablesAreCheckedColumnByColumn) {
    EXPECT_EQ(FirstBadWeaponColumn(), -1) << "the install's table";
    // The spoil functions are capture-free lambdas, so a plain function pointer holds them. The
    // column is the index the check must report.
    struct Case {
        const char* name;
        void (*spoil)();
        int32_t column;
    };
    // The count itself is the first flingy index past the end, so the first row also pins the
    // check's upper bound.
    const Case kCases[] = {
        {"a flingy past the table", [] { WeaponFlingy[kTestWeapon] = kFlingyTypeCount; }, 1},
        {"upgrade 61", [] { WeaponUpgrade[kTestWeapon] = 61; }, 6},
        {"damage type 5", [] { WeaponDamageType[kTestWeapon] = 5; }, 7},
        {"behaviour 10", [] { WeaponBehaviour[kTestWeapon] = 10; }, 8},
        {"effect 19", [] { WeaponEffect[kTestWeapon] = 19; }, 10},
        {"effect 20", [] { WeaponEffect[kTestWeapon] = 20; }, 10},
        {"effect 23", [] { WeaponEffect[kTestWeapon] = 23; }, 10},
        {"effect 25", [] { WeaponEffect[kTestWeapon] = 25; }, 10},
        {"an aura that divides by 0", [] { WeaponCooldown[kAuraWeaponType] = 0; }, 16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Reloaded before each spoil. The check reports the first bad column it meets, so a flingy
        // left broken in column 1 would hide the upgrade in column 6.
        LoadWeaponTypes();
        c.spoil();
        EXPECT_EQ(FirstBadWeaponColumn(), c.column);
    }
    // Puts back the aura cooldown that the last case set to 0.
    LoadWeaponTypes();
    EXPECT_EQ(FirstBadUnitTypeColumn(), -1);
    UnitTypeSizeClass[kFighter] = 4;
    EXPECT_EQ(FirstBadUnitTypeColumn(), 26) << "unit sizes index the damage factors";
}

TEST_F(WeaponsTest, CooldownsFollowTheModifiersAndStayWithin5And250) {
    // One row is one unit with its modifiers; the timers and the spore count are set directly, and
    // the timers matter here just as zero or not zero.
    struct Case {
        const char* name;
        uint8_t base;
        uint8_t boost, slow, spores;
        bool faster;
        uint32_t expected;
    };
    // Slowing adds a quarter, rounded down: 30 + 7 = 37. Slow and faster cancel out, while boost
    // and faster together halve once, to 15 and not 7. The spore rows fit an eighth of the base
    // each, at least 3: 16 / 8 = 2 is raised to 3, giving 22, and 40 / 8 = 5 gives 50.
    const Case kCases[] = {
        {"plain", 30, 0, 0, 0, false, 30},
        {"slowed: a quarter more", 30, 0, 1, 0, false, 37},
        {"slowed with the faster bit: the base", 30, 0, 1, 0, true, 30},
        {"boosted and faster: halved once", 30, 1, 0, 0, true, 15},
        {"two spores of a base below 24 add 3 each", 16, 0, 0, 2, false, 22},
        {"two spores of a base of 40 add 5 each", 40, 0, 0, 2, false, 50},
        {"a base of 3 becomes 5", 3, 0, 0, 0, false, 5},
        {"a base of 255 becomes 250", 255, 0, 0, 0, false, 250},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WeaponCooldown[kTestWeapon] = c.base;
        // A bare unit on the stack is enough, since the function is given everything it needs
        // through these fields and the weapon tables.
        CUnit unit;
        unit.speedBoostTimer = c.boost;
        unit.slowTimer = c.slow;
        unit.sporeCount = c.spores;
        unit.statusFlags = c.faster ? uint32_t(kUnitCooldownUpgrade) : 0u;
        EXPECT_EQ(WeaponCooldownFor(kTestWeapon, &unit), c.expected);
    }
}

TEST_F(WeaponsTest, AShotSetsBothCooldownsToTheCooldownMinus1ToPlus2) {
    CUnit* shooter = Fighter(300, 300, 0);
    CUnit* target = Fighter(360, 300, 1);
    const uint8_t weapon = GroundWeapon(shooter);
    ASSERT_LT(weapon, kWeaponTypeCount);
    // Taken once before firing, so each cooldown can be compared with the same unvaried value.
    const int32_t base = int32_t(WeaponCooldownFor(weapon, shooter));
    ScopedGameRandom random;
    bool seen[4] = {};
    // 64 shots leave ample room for all four random offsets to turn up.
    for (int i = 0; i < 64; ++i) {
        // Each round restores the target, the waypoint, both cooldowns and the animation flag, so
        // that one shot cannot decide whether the next is allowed.
        shooter->orderTarget = {SpriteX(*target), SpriteY(*target), target};
        shooter->nextTargetWaypointX = shooter->x;
        shooter->nextTargetWaypointY = shooter->y;
        shooter->groundCooldown = shooter->airCooldown = 0;
        shooter->movementFlags &= uint8_t(~kFlingyNoAnimations);
        ASSERT_EQ(TryFireWeapon(shooter, weapon, 1, kAnimGroundAttack), 1u);
        // The cooldown is widened to a signed value first, because the offset can be -1.
        const int32_t offset = int32_t(shooter->groundCooldown) - base;
        ASSERT_GE(offset, -1);
        ASSERT_LE(offset, 2);
        EXPECT_EQ(shooter->airCooldown, shooter->groundCooldown);
        // Offsets -1 to 2 map to slots 0 to 3. The two assertions above end the test before an
        // offset outside that range could index past the array.
        seen[offset + 1] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]) << "every offset comes up";
    // The last shot left the cooldown running. A refused shot returns 0 and rewrites the order
    // timer to one less than the cooldown, so a cooldown of 15 would turn the 20 into 14.
    shooter->orderTickTimer = 20;
    EXPECT_EQ(TryFireWeapon(shooter, weapon, 1, kAnimGroundAttack), 0u) << "cooling down";
    EXPECT_EQ(shooter->orderTickTimer, shooter->groundCooldown - 1);
}

TEST_F(WeaponsTest, OnlyTheFirstSixteenCandidatesOfAPriorityAreListed) {
    CUnit* searcher = Fighter(1000, 1000, 0);
    searcher->facing = 0;
    std::vector<CUnit*> enemies;
    // A block five wide with 30 pixels between units, from (940, 920) to the seventeenth at (970,
    // 1010), all close around the searcher.
    for (int i = 0; i < 17; ++i)
        enemies.push_back(Fighter(int16_t(940 + 30 * (i % 5)), int16_t(920 + 30 * (i / 5)), 1));
    CUnit* found = AcquireTarget(searcher);
    ASSERT_NE(found, nullptr);
    // The candidate lists are global and still hold the last search. Adding up every priority
    // shows that the seventeenth enemy did not spill over into another list.
    uint32_t listed = 0;
    for (uint32_t p = 0; p < kTargetPriorities; ++p)
        listed += AttackCandidates.counts[p];
    EXPECT_EQ(AttackCandidates.counts[0], 16u) << "seventeen armed enemies, sixteen listed";
    EXPECT_EQ(listed, 16u);
    // The one left out is the one offered last: it is in no list.
    std::vector<CUnit*> inList(AttackCandidates.units[0].begin(), AttackCandidates.units[0].end());
    uint32_t missing = 0;
    for (CUnit* e : enemies)
        missing += std::find(inList.begin(), inList.end(), e) == inList.end() ? 1 : 0;
    // Exactly one also rules out duplicates: an enemy listed twice would leave two others out.
    EXPECT_EQ(missing, 1u);
}

TEST_F(WeaponsTest, TheNearestCandidateWinsAndAllAndEnemiesOnlyAreCandidates) {
    CUnit* searcher = Fighter(1000, 1000, 0);
    // At 40 pixels it is nearer than either enemy, so distance alone would pick it. The enemy at
    // 60 pixels must win over both it and the one at 100.
    Fighter(1040, 1000, 0); // its own side
    CUnit* near = Fighter(1060, 1000, 1);
    Fighter(1100, 1000, 1);
    EXPECT_EQ(AcquireTarget(searcher), near);
}

// With the finder's owners gathered, as during the unit update, a search
// that skips rectangles without enemies finds what the full walk finds:
// nothing among allies and far enemies, the enemy that walked in after the
// gathering, the unit of a player whose alliance ended, a neutral unit.
struct GatheredCase {
    // Also becomes the last part of the test's name, so it has to be unique and may hold letters,
    // digits and underscores only.
    const char* name;
    uint8_t player;
    // Where the other unit stands when the searches run, not necessarily where it was created.
    int16_t x;
    // Whether the alliance between players 0 and 2 still holds once the owners have been gathered.
    bool stayAllied;
    // Creates the unit far off at x 1900 and moves it to its place after the gathering.
    bool walksIn;
};

class GatheredOwnersTest : public CombatWorld, public testing::WithParamInterface<GatheredCase> {};

// Gathers the owners, changes the world behind their back, and searches twice: once while the
// gathered owners are held and once after they are dropped. Both searches must return the same
// unit, or both none.
TEST_P(GatheredOwnersTest, TheAcquiredTargetIsTheOneTheFullWalkFinds) {
    const GatheredCase& c = GetParam();
    constexpr uint8_t kAlly = 2;
    CUnit* searcher = Fighter(300, 1000, 0);
    searcher->facing = 64;
    Fighter(330, 1010, 0);
    CUnit* other = Fighter(c.walksIn ? 1900 : c.x, 1000, c.player);
    ASSERT_NE(other, nullptr);
    // Set in both directions before the gathering, so that player 2 counts as an ally when the
    // owners are recorded.
    AllianceTable[0][kAlly] = AllianceTable[kAlly][0] = 1;
    GatherFinderCellOwners();
    // Changed after the gathering on purpose: the search must follow the alliance as it is now,
    // not as it was when the owners were recorded.
    AllianceTable[0][kAlly] = AllianceTable[kAlly][0] = c.stayAllied ? 1 : 0;
    if (c.walksIn)
        SetUnitPosition(c.x, other, 1000);
    // The skipping search has to come first, because dropping the owners is what turns the next
    // one into a full walk.
    CUnit* skipping = AcquireTarget(searcher);
    DropFinderCellOwners();
    CUnit* walking = AcquireTarget(searcher);
    EXPECT_EQ(skipping, walking);
    // Equality alone would also hold if both searches found nothing. This names the unit for the
    // enemy in range, the former ally and the enemy that walks in; for the far enemy and the
    // neutral unit agreement is enough.
    if (!c.stayAllied && c.player != kNeutralPlayer && c.x < 1000) {
        EXPECT_EQ(walking, other) << "an enemy in range is found";
    }
    // The alliance table is global, so the entries are cleared again at the end.
    AllianceTable[0][kAlly] = AllianceTable[kAlly][0] = 0;
}

INSTANTIATE_TEST_SUITE_P(Cases, GatheredOwnersTest,
                         testing::Values(GatheredCase{"FarEnemy", 1, 1900, false, false},
                                         GatheredCase{"EnemyInRange", 1, 360, false, false},
                                         GatheredCase{"AllyInRange", 2, 360, true, false},
                                         GatheredCase{"FormerAllyInRange", 2, 360, false, false},
                                         GatheredCase{"NeutralInRange", kNeutralPlayer, 360, false, false},
                                         GatheredCase{"EnemyWalksIntoRange", 1, 360, false, true}),
                         [](const testing::TestParamInfo<GatheredCase>& info) { return info.param.name; });

TEST_F(WeaponsTest, BouncingHitsAreDividedBy1Then3Then9) {
    CBullet bullet;
    bullet.weaponType = kTestWeapon;
    WeaponBehaviour[kTestWeapon] = kBehaviourBounce;
    // The count is of bounces still to come, so it falls as the hits go on: 2 left is the first
    // hit, 1 the second and 0 the third. Larger counts, even 200, still give the full hit.
    const std::pair<uint8_t, uint32_t> kCases[] = {{3, 1}, {2, 1}, {1, 3}, {0, 9}, {200, 1}};
    for (const auto& [left, divisor] : kCases) {
        bullet.bouncesRemaining = left;
        EXPECT_EQ(DirectHitDivisor(&bullet), divisor) << int(left);
    }
    // With 0 bounces left a bouncing weapon would divide by 9; any such count must be ignored for
    // another behaviour.
    WeaponBehaviour[kTestWeapon] = kBehaviourFollowTarget;
    bullet.bouncesRemaining = 0;
    EXPECT_EQ(DirectHitDivisor(&bullet), 1u);
}

// The distance from the impact to a unit's box, against a gap measured edge
// by edge.
TEST_F(WeaponsTest, TheSplashDistanceIsTheGapToTheUnitsBox) {
    CUnit* unit = Fighter(500, 500, 1);
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    CBullet bullet;
    // Steps of 3 pixels from 70 before the centre to 70 past it, on both axes, cover points inside
    // the box, beside each edge and off each corner.
    for (int32_t by = 430; by <= 570; by += 3) {
        for (int32_t bx = 430; bx <= 570; bx += 3) {
            bullet.x = int16_t(bx);
            bullet.y = int16_t(by);
            // The two sides differ by one pixel. On the right the gap is counted from the first
            // pixel outside, so the point just past the edge has gap 0, while the point just
            // before the left edge has gap 1. The same holds for down and up.
            const int32_t gx =
                bx > 500 + e.right ? bx - (500 + e.right + 1) : (bx < 500 - e.left ? 500 - e.left - bx : 0);
            const int32_t gy =
                by > 500 + e.down ? by - (500 + e.down + 1) : (by < 500 - e.up ? 500 - e.up - by : 0);
            const int32_t d = ApproxDistance(0, gx, 0, gy);
            // Radius 0 checks the box itself, and the other three are the rings of the splash
            // weapon above. The limit is inclusive: a distance equal to the radius is a hit.
            for (const int32_t r : {0, 10, 25, 40}) {
                ASSERT_EQ(IsInSplashRadius(unit, &bullet, r), d <= r) << bx << "," << by << " r " << r;
            }
        }
    }
}

TEST_F(WeaponsTest, SplashRingsDealFullHalfAndQuarterDamage) {
    const uint8_t w = SplashWeapon();
    CUnit* source = Fighter(200, 200, 0);
    const UnitExtents e = UnitTypeExtentsOf(orderstest::kFighter);
    // Units whose left edge lies 5, 20, 35 and 45 pixels right of an
    // impact of their own, 300 pixels apart.
    const int32_t gaps[4] = {5, 20, 35, 45};
    // In 1/256 hit points. A gap of 5 lies within the ring of 10 and takes all 16 points, 20 lies
    // within 25 and takes 8, 35 lies within 40 and takes 4, and 45 is outside.
    const int32_t expected[4] = {16 * 256, 8 * 256, 4 * 256, 0};
    for (int i = 0; i < 4; ++i) {
        // The 300 pixels between impacts are far more than the outer ring of 40, so a blast cannot
        // touch the unit of another round.
        const int16_t impactX = 600, impactY = int16_t(300 + 300 * i);
        // The left extent is added so that the gap is measured to the unit's edge and not to its
        // centre.
        CUnit* unit = Fighter(int16_t(impactX + gaps[i] + e.left), impactY, 1);
        CBullet bullet;
        bullet.weaponType = w;
        bullet.player = 0;
        bullet.sourceUnit = source;
        bullet.x = impactX;
        bullet.y = impactY;
        const int32_t before = unit->hitPoints;
        BulletDamage(&bullet);
        EXPECT_EQ(before - unit->hitPoints, expected[i]) << "gap " << gaps[i];
    }
}

TEST_F(WeaponsTest, ABurrowedUnitTakesOnlyTheInnerRing) {
    const uint8_t w = SplashWeapon();
    const UnitExtents e = UnitTypeExtentsOf(orderstest::kFighter);
    // The left edge is 20 pixels from the impact: past the inner ring of 10 and within the medium
    // ring of 25, where an unburrowed unit would lose 8 points.
    CUnit* unit = Fighter(int16_t(600 + 20 + e.left), 600, 1);
    unit->statusFlags |= kUnitBurrowed;
    CBullet bullet;
    bullet.weaponType = w;
    bullet.x = 600;
    bullet.y = 600;
    const int32_t before = unit->hitPoints;
    BulletDamage(&bullet);
    EXPECT_EQ(unit->hitPoints, before) << "the medium ring spares it";
    // Now 5 pixels from the impact and still burrowed. The same bullet deals its full 16 points,
    // so it is the ring that decides and not the flag alone.
    SetUnitPosition(600 + 5 + e.left, unit, 600);
    BulletDamage(&bullet);
    EXPECT_EQ(before - unit->hitPoints, 16 * 256);
}

} // namespace

namespace {

// Tests of splash effects that depend on the source or on earlier shots, which is why their
// bullets carry a source unit.
class SplashKindsTest : public CombatWorld {
  protected:
    // Returned by value, so the bullet belongs to the test and needs no release. It takes its
    // player from the source's owner; x and y are the point of impact.
    static CBullet BulletOf(uint8_t weapon, CUnit* source, CUnit* target, int16_t x, int16_t y) {
        CBullet b;
        b.weaponType = weapon;
        b.player = source->owner;
        b.sourceUnit = source;
        b.targetUnit = target;
        b.x = x;
        b.y = y;
        return b;
    }
};

TEST_F(SplashKindsTest, TheAirSplashWeaponHitsAUnitOnceWhileTheLogRemembersIt) {
    constexpr uint8_t w = kAirSplashWeapon;
    WeaponEffect[w] = 5;
    // Equal radii leave just one ring, so the damage does not depend on the distance.
    WeaponInnerSplash[w] = WeaponMediumSplash[w] = WeaponOuterSplash[w] = 40;
    WeaponDamage[w] = 1;
    WeaponDamageType[w] = 3;
    WeaponTargetFlags[w] = kWeaponTargetsGround;
    // The log is global, and an entry from an earlier shot could suppress the first hit or spoil
    // the count.
    SplashHitRing = {};
    CUnit* source = Fighter(200, 200, 0);
    CUnit* unit = Fighter(600, 600, 1);
    CBullet b = BulletOf(w, source, unit, 600, 600);
    const int32_t full = unit->hitPoints;
    BulletDamage(&b);
    const int32_t once = unit->hitPoints;
    EXPECT_LT(once, full);
    // No unit update runs between the two hits, so no slot of the log is emptied and the pair of
    // source and target is still found. The refused hit is not logged again, which keeps the count
    // at 1.
    BulletDamage(&b);
    EXPECT_EQ(unit->hitPoints, once) << "the same source does not hit it again";
    EXPECT_EQ(SplashHitRing.count, 1u);
}

TEST_F(SplashKindsTest, AChainedHitStrikesTheTargetInTheInnerRingAndItsSplashSparesIt) {
    constexpr uint8_t w = kTestWeapon;
    WeaponEffect[w] = 24;
    WeaponInnerSplash[w] = 10;
    WeaponMediumSplash[w] = 25;
    // Wide enough to reach the other unit, whose centre is 40 pixels from the target.
    WeaponOuterSplash[w] = 60;
    WeaponDamage[w] = 8;
    WeaponDamageType[w] = 3;
    WeaponTargetFlags[w] = kWeaponTargetsGround;
    CUnit* source = Fighter(200, 200, 0);
    CUnit* target = Fighter(600, 600, 1);
    CUnit* other = Fighter(640, 600, 1);
    // Restarts the random sequence from a fixed seed, so the four rounds come out the same on each
    // run.
    ResetGameRandom(3);
    ScopedGameRandom random;
    for (int i = 0; i < 4; ++i) {
        // Read afresh each round, so every round is judged by its own losses. The target loses 32
        // points over the four rounds.
        const int32_t t = target->hitPoints, o = other->hitPoints;
        CBullet b = BulletOf(w, source, target, 600, 600);
        BulletDamage(&b);
        EXPECT_EQ(t - target->hitPoints, 8 * 256) << "the chained hit, whole, and no splash on it";
        EXPECT_GT(o - other->hitPoints, 0) << "the follow-up splash reaches the other unit";
        // Less than the whole 8 points: the other unit gets a reduced share of the splash, not a
        // second chained hit.
        EXPECT_LT(o - other->hitPoints, 8 * 256);
    }
}

TEST_F(SplashKindsTest, ASpinningWeaponAlternatesItsSideForTheSameShooter) {
    CUnit* a = Fighter(300, 300, 0);
    CUnit* b = Fighter(420, 300, 1);
    const uint8_t w = GroundWeapon(a);
    // A spin of 20 turns the launch direction of 64 to 84 on one side and 44 on the other.
    WeaponLaunchSpin[w] = 20;
    a->orderTarget = {SpriteX(*b), SpriteY(*b), b};
    a->facing = a->movementDirection = 64;
    // Drops the side remembered from earlier shots, so the sequence starts here.
    ForgetLaunchSpin();
    ScopedGameRandom random;
    std::vector<uint8_t> facings;
    for (int i = 0; i < 4; ++i) {
        CBullet* shot = CreateBullet(a, w, a->x, a->y, 0, 64);
        ASSERT_NE(shot, nullptr);
        facings.push_back(shot->facing);
    }
    for (size_t i = 0; i < facings.size(); ++i) {
        EXPECT_TRUE(facings[i] == 84 || facings[i] == 44) << int(facings[i]);
        // Which side comes first is left open. From the second shot on, each must differ from the
        // one before, so 84 has to be followed by 44 and 44 by 84.
        if (i > 0) {
            EXPECT_NE(facings[i], facings[i - 1]) << "alternating sides";
        }
    }
}

} // namespace
