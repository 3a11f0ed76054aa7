// The threat choice: which enemy a region's record and a computer player's
// unit take as the most threatening (eligibility by alliance, cloak and
// hallucination; a unit's reach, weapons and guard post), and which threat
// the target search is offered for a filed unit and for other AI units.
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiMilitary.h"
#include "ai/AiRegions.h"
#include "ai/AiStrength.h"
#include "orders/CombatHooks.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/ObjectCounts.h"
#include "state/OrderIds.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The cast of every test here: kP is the computer player whose choice is tested, and the other
// owners differ from it by alliance. kHarmless gets the same weapons and hit points from SetUp as
// the other types, so where it is treated differently the type number itself is the cause.
constexpr uint8_t kP = 1;
constexpr uint8_t kEnemy = 3;
constexpr uint8_t kAlly = 6;
constexpr uint16_t kHunter = 20;
constexpr uint16_t kWeak = 21;
constexpr uint16_t kStrong = 22;
constexpr uint16_t kHarmless = 89;
constexpr uint16_t kBuilding = 23;

// Each test stands units in numbered regions and asks which one is chosen. The fixture gives the
// types equal hit points and weapons, so a choice turns on the strength table, alliance, status
// flags and distance.
class AiThreatsTest : public aitest::AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        GiveRegionsTheirBoxes();
        PlayerSlots[kP].type = kSlotComputer;
        AllianceTable[kP][kAlly] = 1;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        for (const uint16_t type : {kHunter, kWeak, kStrong, kHarmless, kBuilding}) {
            // Hit points are counted in 1/256 of a point, so this is 100 points. At() gives its
            // units the same amount, which makes them unhurt unless a test lowers it.
            UnitTypeHitPoints[type] = 100 * 256;
            UnitTypeHasShields[type] = 0;
            UnitTypeGroundWeapon[type] = 3;
            // Without an air weapon the hunter can't hit an airborne unit, which the airborne
            // reach case relies on.
            UnitTypeAirWeapon[type] = kNoWeapon;
        }
        UnitTypeFlags[kBuilding] |= kTypeBuilding;
        // The two rows rank the types in opposite order: on the ground row kStrong leads 50 to 10,
        // on the air row kWeak leads 40 to 5. Reading the wrong row would therefore pick the other
        // unit and fail the test.
        StrengthTable[kStrengthGroundRow][kWeak] = 10;
        StrengthTable[kStrengthGroundRow][kStrong] = 50;
        StrengthTable[kStrengthAirRow][kStrong] = 5;
        StrengthTable[kStrengthAirRow][kWeak] = 40;
    }
    // Makes a unit ready to be chosen: completed, at full hit points and listed in the finder,
    // which the region searches go through. Position and state are set before the insertion.
    CUnit* At(uint16_t type, int16_t x, uint8_t owner, int16_t y = 100) {
        CUnit* unit = Unit(type, x, y, owner);
        unit->statusFlags |= kUnitCompleted;
        unit->hitPoints = 100 * 256;
        FinderInsertUnit(unit);
        return unit;
    }
    // Out of the finder and dying: no search sees it again.
    static void Destroy(CUnit* unit) {
        FinderRemoveUnit(unit);
        unit->orderId = kOrderDie;
    }
};

// Candidates for the region's own choice, each with what makes it eligible or not.
enum Trait { kPlain, kHurtHallucination, kWholeHallucination, kHiddenCloaked, kSeenCloaked };
struct Candidate {
    uint16_t type;
    uint8_t owner;
    Trait trait;
};
struct RegionCase {
    const char* what;
    // Units are made in this order, so a candidate's place in the list is also its index for
    // expected.
    std::vector<Candidate> candidates;
    int expected; // index of the chosen candidate, -1 none
};

TEST_F(AiThreatsTest, TheRegionTakesTheEligibleUnitOfTheHighestThreatValue) {
    // In the mixed cases the unit whose eligibility is in question is kStrong. At 50 against 10 it
    // wins whenever it counts, so an answer of kWeak shows that it was left out.
    const RegionCase cases[] = {
        {"the stronger enemy", {{kWeak, kEnemy, kPlain}, {kStrong, kEnemy, kPlain}}, 1},
        {"allies and the player's own do not count", {{kStrong, kAlly, kPlain}, {kStrong, kP, kPlain}}, -1},
        {"an allied harmless type still counts", {{kStrong, kAlly, kPlain}, {kHarmless, kAlly, kPlain}}, 1},
        {"a neutral unit counts as its sprite's player", {{kStrong, kNeutralPlayer, kPlain}}, 0},
        {"a hurt hallucination is no threat",
         {{kWeak, kEnemy, kPlain}, {kStrong, kEnemy, kHurtHallucination}},
         0},
        {"an unhurt hallucination is", {{kWeak, kEnemy, kPlain}, {kStrong, kEnemy, kWholeHallucination}}, 1},
        {"a cloaked unit only when detected",
         {{kWeak, kEnemy, kPlain}, {kStrong, kEnemy, kHiddenCloaked}},
         0},
        {"a detected cloaked unit", {{kWeak, kEnemy, kPlain}, {kStrong, kEnemy, kSeenCloaked}}, 1},
    };
    // Every case uses region 4 and destroys its units at the end, since a strong unit left over
    // would win the next case.
    for (const RegionCase& c : cases) {
        std::vector<CUnit*> made;
        for (const Candidate& candidate : c.candidates) {
            // The y grows with the units already made, 40 for the first and 70 for the second, so
            // they share the region without sharing a spot.
            CUnit* unit = At(candidate.type, XOf(4), candidate.owner, int16_t(40 + 30 * made.size()));
            if (candidate.trait == kHurtHallucination || candidate.trait == kWholeHallucination)
                unit->statusFlags |= kUnitHallucination;
            // 60 points of the type's 100 make it hurt. The whole hallucination keeps the full 100
            // from At(), and that difference alone separates the two cases.
            if (candidate.trait == kHurtHallucination)
                unit->hitPoints = 60 * 256;
            if (candidate.trait == kHiddenCloaked || candidate.trait == kSeenCloaked)
                unit->statusFlags |= kUnitCloaked;
            // The mask holds one bit for each player; for kP that is 1 << 1, or 2. The hidden case
            // leaves the bit alone.
            if (candidate.trait == kSeenCloaked)
                unit->visibilityMask = 1u << kP;
            made.push_back(unit);
        }
        CUnit* expected = c.expected < 0 ? nullptr : made[size_t(c.expected)];
        EXPECT_EQ(AiRegionThreat(4, kP, kStrengthGroundRow), expected) << c.what;
        for (CUnit* unit : made)
            Destroy(unit);
    }
}

// Both units score 50, so the value can't decide. The expected one is read from the finder itself,
// because the order of its list need not be the order of creation.
TEST_F(AiThreatsTest, EqualValuesKeepTheFirstTheFinderListsAndAlliesOfANeutralDoNotCount) {
    At(kStrong, XOf(4), kEnemy, 40);
    At(kStrong, XOf(4), kEnemy, 80);
    CUnit* first = nullptr;
    {
        FinderList found(FindUnitsInRegion(4));
        ASSERT_TRUE(found.Opened());
        first = *found.begin();
    }
    EXPECT_EQ(AiRegionThreat(4, kP, kStrengthGroundRow), first);
    // Region 6 keeps the neutral unit apart from the two enemies in region 4, which would
    // otherwise still be found once it becomes an ally.
    CUnit* neutral = At(kStrong, XOf(6), kNeutralPlayer);
    EXPECT_EQ(AiRegionThreat(6, kP, kStrengthGroundRow), neutral);
    // The unit stays as it is and just the alliance changes, so the null result below comes from
    // the alliance check.
    AllianceTable[kP][kNeutralPlayer] = 1;
    EXPECT_EQ(AiRegionThreat(6, kP, kStrengthGroundRow), nullptr);
}

TEST_F(AiThreatsTest, TheRowDecidesWhichEnemyThreatensAirAndWhichGround) {
    CUnit* weak = At(kWeak, XOf(4), kEnemy, 40);
    CUnit* strong = At(kStrong, XOf(4), kEnemy, 80);
    EXPECT_EQ(AiRegionThreat(4, kP, kStrengthGroundRow), strong);
    EXPECT_EQ(AiRegionThreat(4, kP, kStrengthAirRow), weak);
    EXPECT_EQ(AiRegionThreat(5, kP, kStrengthGroundRow), nullptr) << "nothing stands in region 5";
}

// Region 3 spans x 64..95; the hunter stands at its centre.
struct ReachCase {
    const char* what;
    int16_t enemyX;
    bool airborne;
    bool picked;
};

// The reach cases put the enemy at offsets on either side of the limit: 280 is 8 pixels inside it
// and 300 is 12 beyond.
TEST_F(AiThreatsTest, AUnitTakesOnlyWhatItCanHitInItsRegionOrWithin288Pixels) {
    CUnit* hunter = At(kHunter, XOf(3), kP);
    const ReachCase cases[] = {
        {"in its region", int16_t(XOf(3) + 8), false, true},
        {"another region within 288 pixels", int16_t(XOf(3) + 280), false, true},
        {"beyond 288 pixels", int16_t(XOf(3) + 300), false, false},
        {"airborne without an air weapon", int16_t(XOf(3) + 8), true, false},
    };
    for (const ReachCase& c : cases) {
        CUnit* enemy = At(kStrong, c.enemyX, kEnemy);
        if (c.airborne)
            enemy->statusFlags |= kUnitAirborne;
        EXPECT_EQ(AiRegionEnemyCheck(hunter, kStrengthGroundRow), c.picked ? enemy : nullptr) << c.what;
        Destroy(enemy);
    }
    // The same offset was picked in the first case, so the null results below come from the
    // disabled flag and the scripted mission, not from distance.
    CUnit* enemy = At(kStrong, int16_t(XOf(3) + 8), kEnemy);
    hunter->statusFlags |= kUnitDisabled;
    EXPECT_EQ(AiRegionEnemyCheck(hunter, kStrengthGroundRow), nullptr) << "a disabled unit takes none";
    // Has to be cleared before the next check, which would otherwise get its null from the
    // disabled state.
    hunter->statusFlags &= ~kUnitDisabled;
    AiPlayers[kP].flags |= kAiPlayerScriptedMission;
    enemy->unitType = kHarmless;
    EXPECT_EQ(AiRegionEnemyCheck(hunter, kStrengthGroundRow), nullptr)
        << "a scripted mission skips harmless types";
}

TEST_F(AiThreatsTest, AGuardLooksAroundItsHomeOnlyWhileItStandsNearIt) {
    CUnit* guard = At(kHunter, XOf(3), kP);
    AiGuard* record = AddAiGuardRecord(XOf(3), kP, kHunter, 100);
    ASSERT_NE(record, nullptr);
    // The link is made both ways: the record names its unit and the unit points back to the
    // record.
    record->unit = guard;
    guard->aiRecord = record;
    CUnit* nearHome = At(kStrong, int16_t(XOf(3) + 150), kEnemy);
    EXPECT_EQ(AiRegionEnemyCheck(guard, kStrengthGroundRow), nearHome) << "within 192 pixels of home";
    Destroy(nearHome);
    // At 250 pixels the enemy is inside the 288 that a unit without a post reaches, but outside
    // the guard's 192.
    CUnit* farFromHome = At(kStrong, int16_t(XOf(3) + 250), kEnemy);
    EXPECT_EQ(AiRegionEnemyCheck(guard, kStrengthGroundRow), nullptr) << "a guard's reach is its post's";
    Destroy(farFromHome);
    // With home 224 pixels off it no longer looks around home: only its home's region counts.
    record->homeX = XOf(10);
    // Forty pixels to the right puts it in region 4, next to the guard yet outside region 10,
    // where the home now is.
    CUnit* besideIt = At(kStrong, int16_t(XOf(3) + 40), kEnemy);
    EXPECT_EQ(AiRegionEnemyCheck(guard, kStrengthGroundRow), nullptr);
    record->homeX = XOf(4);
    // Moves the home 300 pixels down, so the guard is still more than 192 away. With the x change
    // alone it would be 32 pixels off and looking around its home again, and the region rule would
    // go untested.
    record->homeY = 400;
    EXPECT_EQ(AiRegionEnemyCheck(guard, kStrengthGroundRow), besideIt) << "in its home's region";
}

// Follows one soldier from no record, through a filed one, to a stale one, then turns to a guard.
// Real enemies stand in the soldier's region throughout, so a null answer shows that no search was
// made.
TEST_F(AiThreatsTest, AFiledUnitIsOfferedItsRecordsThreatsAndOthersLookAround) {
    InstallOrderQueueServices();
    CUnit* soldier = At(kHunter, XOf(3), kP);
    CUnit* airThreat = At(kWeak, XOf(3), kEnemy, 40);
    CUnit* groundThreat = At(kStrong, XOf(3), kEnemy, 60);
    EXPECT_EQ(AiThreatToGround(soldier), nullptr) << "no AI record";
    AiRegion& record = AiRegionArrays[kP][3];
    {
        ScopedGameRandom random;
        ASSERT_TRUE(AttachUnitToAiRegion(record, soldier, true));
    }
    // The threats are written by hand after the filing, so the answers can be compared with known
    // units.
    record.antiAirThreat = airThreat;
    record.antiGroundThreat = nullptr;
    EXPECT_EQ(AiThreatToAir(soldier), airThreat);
    EXPECT_EQ(AiThreatToGround(soldier), nullptr) << "the record's, not a search";
    record.antiGroundThreat = groundThreat;
    EXPECT_EQ(AiThreatToGround(soldier), groundThreat);

    // The hooks are shared by the whole program, so the ones in use are kept here and put back
    // after the checks.
    const CombatHooks previous = CombatHooksInUse();
    InstallAiGameHooks();
    ASSERT_NE(CombatHooksInUse().aiSuggestedTarget, nullptr);
    // The second argument selects the threat: true the one to air, false the one to ground.
    EXPECT_EQ(CombatHooksInUse().aiSuggestedTarget(soldier, true), airThreat);
    EXPECT_EQ(CombatHooksInUse().aiSuggestedTarget(soldier, false), groundThreat);
    SetCombatHooks(previous);

    // A stale node (another unit's) and a building give none.
    static_cast<AiMilitary*>(soldier->aiRecord)->unit = airThreat;
    EXPECT_EQ(AiThreatToGround(soldier), nullptr);
    // The node is mended before the type changes, so the next null is due to the building type
    // alone.
    static_cast<AiMilitary*>(soldier->aiRecord)->unit = soldier;
    soldier->unitType = kBuilding;
    EXPECT_EQ(AiThreatToGround(soldier), nullptr);
    soldier->unitType = kHunter;

    // A guard looks around its region itself.
    CUnit* guard = At(kHunter, XOf(10), kP);
    AiGuard* post = AddAiGuardRecord(XOf(10), kP, kHunter, 100);
    post->unit = guard;
    guard->aiRecord = post;
    // No threat is written to region 10's record, so this answer comes from the guard's own
    // search. The enemies in region 3 are 224 pixels from the post, beyond its 192.
    CUnit* nearGuard = At(kStrong, int16_t(XOf(10) + 4), kEnemy);
    EXPECT_EQ(AiThreatToGround(guard), nearGuard);
}

} // namespace
