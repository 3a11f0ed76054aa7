/*
 * Checks the small helpers that read and change a CUnit against values worked out by hand, from
 * hit points and speeds to alliances, names and tile visibility. The fixture sets a 64 x 64 tile
 * map, resets the shared state and the unit pool, and gives the type and flingy tables plain round
 * numbers, so a test changes just the entries it is about and then allocates its units with Make.
 * Such units start out unfinished. Rules such as the energy maximum and upgrade levels come in
 * through UnitRuleHooks, which are global and are therefore emptied before and after a test.
 */
#include "objects/UnitAccessors.h"

#include "objects/FlingyTypes.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"
#include "tests/objects/ObjectsTestSupport.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kFighter = 0;
// SpeedModifiers expects the boosted speed of this type to be 1707, where kFighter with its speed
// upgrade gets 853 from the same base of 100.
constexpr uint16_t kFastType = 70;
constexpr uint16_t kSmallType = 20; // under one whole hit point in its type

class UnitAccessorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SetMapSize(64, 64));
        ResetMatchShared();
        ResetUnitPool();
        SetUnitRuleHooks(UnitRuleHooks{});
        // All types get the same plain values, so tests can use types such as 95, 106 or 203
        // without setting them up. Extents are stored four to a type, in the order left, up,
        // right, down, and become 10, 11, 12 and 13.
        for (uint16_t type = 0; type < kUnitTypeCount; ++type) {
            UnitTypeFlingy[type] = 1;
            UnitTypeHitPoints[type] = 100 * 256;
            UnitTypeFlags[type] = 0;
            UnitTypeMapString[type] = 0;
            UnitTypeGroupFlags[type] = 0;
            UnitTypeHasShields[type] = 0;
            for (uint32_t i = 0; i < 4; ++i)
                UnitTypeExtents[4 * type + i] = uint16_t(10 + i);
        }
        // 200 is less than the 256 that make one whole point, so the maximum of this type cannot
        // be taken as a whole number from the table.
        UnitTypeHitPoints[kSmallType] = 200;
        // Every type points at flingy 1, so changing one of these entries changes the movement of
        // every unit in the test.
        FlingyTopSpeed[1] = 1000;
        FlingyAcceleration[1] = 100;
        FlingyTurnRate[1] = 100;
    }
    void TearDown() override { SetUnitRuleHooks(UnitRuleHooks{}); }

    // Uses EXPECT because the ASSERT macros need a function that returns void. The default
    // position lies well inside the 2048 x 2048 pixel map, so its edges do not interfere.
    CUnit* Make(uint16_t type, uint8_t owner = 0, int16_t x = 500, int16_t y = 500) {
        CUnit* unit = AllocUnit(type, x, y, owner);
        EXPECT_NE(unit, nullptr);
        return unit;
    }

    // Built before SetUp runs. Tests look through objectstest::Fake at the player, elevation and
    // animations that the code under test left on a unit's sprite.
    objectstest::FakeSprites sprites;
};

TEST_F(UnitAccessorsTest, WholeHitPointsRoundUp) {
    CUnit* unit = Make(kFighter);
    struct Case {
        int32_t hitPoints, whole;
    };
    // Hit points count in 1/256 of a point and any remainder rounds up: 257 gives 2, and a unit
    // with 1/256 left still shows 1 and not 0.
    constexpr Case kCases[] = {{0, 0}, {1, 1}, {256, 1}, {257, 2}, {100 * 256, 100}};
    for (const Case& c : kCases) {
        unit->hitPoints = c.hitPoints;
        EXPECT_EQ(WholeHitPoints(unit), c.whole) << c.hitPoints;
    }
}

TEST_F(UnitAccessorsTest, HealthAgainstTheTypeMaximum) {
    CUnit* unit = Make(kFighter);
    struct Case {
        int32_t whole;
        bool low, middle;
    };
    // With a maximum of 100, whole points equal percent. The cases sit on both sides of the two
    // limits: 33 is low, 34 to 66 is middle, and 67 is neither.
    constexpr Case kCases[] = {{33, true, false}, {34, false, true}, {66, false, true}, {67, false, false}};
    for (const Case& c : kCases) {
        unit->hitPoints = c.whole * 256;
        EXPECT_EQ(IsHealthLow(unit), c.low) << c.whole;
        EXPECT_EQ(IsHealthMiddle(unit), c.middle) << c.whole;
    }
    EXPECT_EQ(GetMaxHitPoints(unit), 100);
    UnitTypeHasShields[kFighter] = 1;
    // The type table holds shields in whole points while the unit holds them in 1/256. The sums
    // below are 50 + 20 = 70 now and 100 + 40 = 140 at most.
    UnitTypeShields[kFighter] = 40;
    unit->shields = 20 * 256;
    unit->hitPoints = 50 * 256;
    EXPECT_EQ(GetHitPointsAndShields(unit), 70);
    EXPECT_EQ(GetMaxHitPointsAndShields(unit), 140);

    // A type below one whole point measures against the unit itself.
    CUnit* small = Make(kSmallType);
    small->hitPoints = 3 * 256;
    EXPECT_EQ(GetMaxHitPoints(small), 3);
    EXPECT_FALSE(IsHealthLow(small)) << "100 percent";
    // At zero the unit's own points would give a maximum of 0; the expected 1 keeps the percentage
    // from dividing by zero.
    small->hitPoints = 0;
    EXPECT_EQ(GetMaxHitPoints(small), 1);
    EXPECT_TRUE(IsHealthLow(small)) << "0 percent";

    CUnit* barracks = Make(106);
    // 49 of 100 is just below half, so the completed flag alone decides between the two results.
    barracks->hitPoints = 49 * 256;
    EXPECT_FALSE(IsType106BelowHalf(barracks)) << "unfinished";
    barracks->statusFlags |= kUnitCompleted;
    EXPECT_TRUE(IsType106BelowHalf(barracks));
}

TEST_F(UnitAccessorsTest, BoxesAndClamping) {
    CUnit* unit = Make(kFighter, 0, 500, 400);
    // The edges are the position minus or plus the extents: 500 - 10 = 490, 400 - 11 = 389, 500 +
    // 12 = 512 and 400 + 13 = 413.
    const UnitBox box = GetUnitBox(unit);
    EXPECT_EQ(box.left, 490);
    EXPECT_EQ(box.top, 389);
    EXPECT_EQ(box.right, 512);
    EXPECT_EQ(box.bottom, 413);
    // Extents left 10, up 11, right 12, down 13 on a 2048 x 2048 map.
    const MapPoint low = ClampUnitPosition(kFighter, {5000, 5000});
    // x becomes 2035, which puts the right edge on 2047, the last pixel column. y becomes 2002, so
    // the lower edge at 2015 is just above row 2016.
    EXPECT_EQ(low.x, 2048 - 12 - 1);
    EXPECT_EQ(low.y, 2048 - 13 - 33);
    EXPECT_LT(low.y + 13, 2048 - 32) << "the lower edge stays off the last 32 rows";
    const MapPoint high = ClampUnitPosition(kFighter, {-5, 3});
    EXPECT_EQ(high.x, 10);
    EXPECT_EQ(high.y, 11);
    // A bare point has no extents, so it is limited to 0..2047 on both axes and may lie in the
    // last 32 rows.
    const MapPoint map = ClampPointToMap({-1, 4000});
    EXPECT_EQ(map.x, 0);
    EXPECT_EQ(map.y, 2047);
    // DistanceToPoint answers in 1/256 of a pixel, while IsWithinDistance takes whole pixels and
    // includes the limit itself.
    EXPECT_EQ(DistanceToPoint(*unit, 600, 400), 100 << 8);
    EXPECT_TRUE(IsWithinDistance(*unit, 600, 400, 100));
    EXPECT_FALSE(IsWithinDistance(*unit, 600, 400, 99));
}

TEST_F(UnitAccessorsTest, FacingAndWaypoints) {
    CUnit* unit = Make(kFighter, 0, 500, 500);
    // The answer has three values: 0 away from the target, 1 at it, and 2 at it while
    // kUnitMoveTargetReplaced is set. A new unit's move target is its own position.
    EXPECT_EQ(IsAtMoveTarget(unit), 1);
    unit->statusFlags |= kUnitMoveTargetReplaced;
    EXPECT_EQ(IsAtMoveTarget(unit), 2);
    SetFlingyMoveTarget(*unit, 600, 500);
    EXPECT_EQ(IsAtMoveTarget(unit), 0);
    // Directions divide the circle into 256 steps and 64 is east, towards the target set above.
    // The match must be exact, as 63 already fails.
    unit->movementDirection = 64;
    EXPECT_TRUE(IsFacingMovementWaypoint(*unit));
    unit->movementDirection = 63;
    EXPECT_FALSE(IsFacingMovementWaypoint(*unit));
    EXPECT_TRUE(IsAtTargetWaypoint(*unit));
    EXPECT_TRUE(IsFacingTargetWaypoint(*unit)) << "standing on it";
    // This direction counts 32 steps to the circle, so 8 here is the same east as a facing of 64.
    // The waypoint lands 16 pixels ahead.
    SetTargetWaypointAhead(8, *unit); // east
    EXPECT_EQ(unit->nextTargetWaypointX, 516);
    EXPECT_EQ(unit->nextTargetWaypointY, 500);
    unit->facing = 64;
    EXPECT_TRUE(IsFacingTargetWaypoint(*unit));
    // The facing is still 64, east, so a waypoint to the south is no longer faced.
    SetTargetWaypointAhead(16, *unit); // south
    EXPECT_EQ(unit->nextTargetWaypointX, 500);
    EXPECT_EQ(unit->nextTargetWaypointY, 516);
    EXPECT_FALSE(IsFacingTargetWaypoint(*unit));
}

TEST_F(UnitAccessorsTest, SpeedModifiers) {
    CUnit* fast = Make(kFastType);
    CUnit* unit = Make(kFighter);
    fast->speedBoostTimer = 10;
    EXPECT_EQ(ApplySpeedModifiers(100, fast), 1707) << "whatever its base speed";
    fast->slowTimer = 5;
    EXPECT_EQ(ApplySpeedModifiers(100, fast), 100) << "boosted and slowed keeps its speed";
    unit->statusFlags |= kUnitSpeedUpgrade;
    // One and a half times 100 is 150, which is raised to 853; 1000 is past that minimum and
    // simply becomes 1500.
    EXPECT_EQ(ApplySpeedModifiers(100, unit), 853);
    EXPECT_EQ(ApplySpeedModifiers(1000, unit), 1500);
    EXPECT_EQ(GetUnitTopSpeed(unit), 1500);
    EXPECT_EQ(GetUnitAcceleration(unit), 200);
    // Drops the speed upgrade so that the slow timer works alone. It halves the speed, rounding
    // 500.5 down, but takes just a quarter off acceleration and turn rate.
    unit->statusFlags = 0;
    unit->slowTimer = 1;
    EXPECT_EQ(ApplySpeedModifiers(1001, unit), 500);
    EXPECT_EQ(GetUnitAcceleration(unit), 75);
    EXPECT_EQ(GetUnitTurnRate(unit), 75);
}

TEST_F(UnitAccessorsTest, DoubledTurnRateStaysASignedByte) {
    // Mended: doubling 100 gives 200, read as -56 it would turn the wrong
    // way; doubling 128 would wrap to 0 and divide by zero.
    CUnit* unit = Make(kFighter);
    unit->speedBoostTimer = 1;
    EXPECT_EQ(GetUnitTurnRate(unit), 127);
    FlingyTurnRate[1] = 128;
    EXPECT_EQ(GetUnitTurnRate(unit), 127);
    // 20 doubled is 40, below the limit of 127, so the limit must not touch ordinary rates.
    FlingyTurnRate[1] = 20;
    EXPECT_EQ(GetUnitTurnRate(unit), 40);
}

TEST_F(UnitAccessorsTest, TypeAndStatusPredicates) {
    CUnit* unit = Make(kFighter);
    EXPECT_FALSE(IsSubunit(nullptr));
    EXPECT_FALSE(IsSubunit(unit));
    UnitTypeFlags[kFighter] = kTypeSubunit;
    EXPECT_TRUE(IsSubunit(unit));
    UnitTypeFlags[kFighter] = 0;

    EXPECT_FALSE(IsCloakedFrom(unit, unit)) << "no cloak bits, even with an empty mask";
    unit->visibilityMask = 0;
    unit->statusFlags |= kUnitCloaked;
    CUnit* viewer = Make(kFighter, 3);
    EXPECT_TRUE(IsCloakedFrom(unit, viewer));
    // The mask has one bit for each player who can see the cloaked unit; bit 3 is the viewer's
    // owner.
    unit->visibilityMask = 1u << 3;
    EXPECT_FALSE(IsCloakedFrom(unit, viewer));

    EXPECT_FALSE(IsUnitDisabled(unit));
    // The freeze timer is enough to disable a unit without any status flag, and a disabled unit
    // cannot join a group selection.
    unit->freezeTimer = 1;
    EXPECT_TRUE(IsUnitDisabled(unit));
    EXPECT_FALSE(CanJoinGroupSelection(unit));
    unit->freezeTimer = 0;
    EXPECT_TRUE(CanJoinGroupSelection(unit));
    // This new unit has no timer or flag against it, so the refusal comes from its type.
    EXPECT_FALSE(CanJoinGroupSelection(Make(105)));

    EXPECT_TRUE(IsExtractorType(149));
    EXPECT_FALSE(IsExtractorType(150));
    EXPECT_TRUE(HasRallyPoint(Make(167)));
    EXPECT_TRUE(IsUnitType89_90_93To96(Make(95)));
    EXPECT_FALSE(IsUnitType89_90_93To96(Make(91)));

    UnitTypeRightClickKind[kFighter] = 1;
    EXPECT_TRUE(HasActiveRightClick(unit));
    UnitTypeRightClickKind[kFighter] = 3;
    EXPECT_FALSE(HasActiveRightClick(unit));
    UnitTypeRightClickKind[kFighter] = 0;
    EXPECT_FALSE(HasActiveRightClick(unit));

    UnitTypeFlags[kFighter] = kTypeFlagClass2;
    EXPECT_EQ(GetUnitTypeFlagClass(unit), 2);
    // With both class bits set the lower class wins.
    UnitTypeFlags[kFighter] = kTypeFlagClass1 | kTypeFlagClass2;
    EXPECT_EQ(GetUnitTypeFlagClass(unit), 1);
}

TEST_F(UnitAccessorsTest, MorphingBuildingsAndDepots) {
    CUnit* hive = Make(131);
    // Assigned rather than added, so the completed flag is surely clear and the depot test below
    // has to rely on the morph.
    hive->statusFlags = kUnitGroundedBuilding;
    UnitTypeFlags[131] = kTypeBuilding | kTypeResourceDepot;
    hive->trainQueue = {kNoUnitType, kNoUnitType, kNoUnitType, kNoUnitType, kNoUnitType};
    EXPECT_FALSE(IsResourceDepot(hive)) << "unfinished and not morphing";
    EXPECT_EQ(GetUnitShownType(hive), 131);
    EXPECT_FALSE(IsUnitBusy(hive));
    // Type 132 at the head of the queue of a type 131 building means a morph. It then counts as a
    // depot though unfinished, and shows the type it is becoming.
    hive->trainQueue[0] = 132;
    EXPECT_TRUE(IsMorphingBuilding(hive));
    EXPECT_TRUE(IsResourceDepot(hive));
    EXPECT_EQ(GetUnitShownType(hive), 132);
    EXPECT_TRUE(IsUnitBusy(hive));
    EXPECT_FALSE(QueueSlotIsUnitType(hive, 0));
    EXPECT_FALSE(QueueSlotIsUnitType(hive, 1)) << "228 is not a unit type below 106";
    // Slot 6 is slot 6 % 5 = 1, which now holds 41, a type below 106. The 132 in slot 0 did not
    // qualify.
    hive->trainQueue[1] = 41;
    EXPECT_TRUE(QueueSlotIsUnitType(hive, 6)) << "slots wrap modulo 5";
}

TEST_F(UnitAccessorsTest, AlliancesUseTheSpritePlayerForNeutralUnits) {
    CUnit* mine = Make(kFighter, 1);
    CUnit* theirs = Make(kFighter, 2);
    CUnit* neutral = Make(kFighter, kNeutralPlayer);
    // The neutral unit is judged as a unit of player 1 from here on, because its sprite carries
    // that player.
    objectstest::Fake(neutral->sprite)->player = 1;
    EXPECT_TRUE(IsEnemyUnit(mine, theirs));
    AllianceTable[1][2] = 1;
    EXPECT_FALSE(IsEnemyUnit(mine, theirs));
    EXPECT_TRUE(IsEnemyUnit(theirs, mine)) << "alliances are one-sided";
    EXPECT_TRUE(IsEnemyUnit(mine, neutral)) << "player 1 does not ally itself here";
    AllianceTable[1][1] = 1;
    EXPECT_FALSE(IsEnemyUnit(mine, neutral));
    EXPECT_FALSE(IsEnemyOfPlayer(neutral, 1));
    // AllianceTable[1][2] is still set, yet the answer is true: the lookup goes through the row of
    // the asking player 2, whose entry for player 1 is zero.
    EXPECT_TRUE(IsEnemyOfPlayer(neutral, 2));
}

TEST_F(UnitAccessorsTest, NamesComeFromTheMapOrTheUnitTable) {
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i)
        names.push_back("unit " + std::to_string(i));
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(WriteStringTable(names, table, error)) << error;
    StatTxtTable = table.data();
    // String numbers start at 1, so type 2 takes string 3. With ten names, type 50 is past the end
    // and gives an empty text, not null.
    EXPECT_STREQ(GetUnitTypeName(2), "unit 3");
    EXPECT_STREQ(GetUnitTypeName(50), "") << "past the table";
    EXPECT_STREQ(GetUnitTypeName(228), "") << "past the types";
    // A nonzero map string number replaces the name from the unit table. Without a map table the
    // answer is null, so callers must be ready for that.
    UnitTypeMapString[2] = 5;
    EXPECT_EQ(GetUnitTypeName(2), nullptr) << "a map string on a map without strings";
    MapStringTable = table.data();
    EXPECT_STREQ(GetUnitTypeName(2), "unit 5");
    CUnit* unit = Make(2);
    EXPECT_STREQ(GetUnitShownName(unit), "unit 5");
    // The lowest race bit wins when several are set, and 4 stands for no race.
    UnitTypeGroupFlags[2] = kGroupRace1 | kGroupRace2;
    EXPECT_EQ(GetUnitRace(unit), 1);
    UnitTypeGroupFlags[2] = 0;
    EXPECT_EQ(GetUnitRace(unit), 4);
    // Both globals point into the local vector and must be cleared before it is destroyed.
    StatTxtTable = MapStringTable = nullptr;
}

TEST_F(UnitAccessorsTest, TileBoxTests) {
    // Tiles (0..3, 0..1): player 0 sees only tile (1, 0); nobody explored (3, 1).
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t column = 0; column < 4; ++column)
            TileFlags[MapTileIndex(uint32_t(column), uint32_t(row))] = 0x01;
    // The low byte of a tile has a bit for each player who does not see it, the next byte a bit
    // for each who has not explored it.
    TileFlags[MapTileIndex(1, 0)] = 0;
    TileFlags[MapTileIndex(3, 1)] |= 0xFF00;
    // A TileBox is column, row, width and height, so this one covers the eight tiles set above.
    const TileBox all{0, 0, 4, 2};
    EXPECT_FALSE(AllTilesHidden(all, 0));
    EXPECT_TRUE(AllTilesHidden({2, 0, 2, 2}, 0));
    EXPECT_TRUE(AnyTileUnexplored(all, 5));
    EXPECT_FALSE(AnyTileUnexplored({0, 0, 3, 2}, 5));
    EXPECT_TRUE(AllTilesHidden({0, 0, 0, 5}, 0)) << "no tiles";
    EXPECT_FALSE(AnyTileUnexplored({0, 0, 5, 0}, 0)) << "no tiles";
    EXPECT_EQ(PlayersSeeingBox(all), 0xFF);
    EXPECT_EQ(PlayersSeeingBox({2, 0, 2, 1}), 0xFE);
    // Rows -2..0 are cut to row 0, leaving tile (1, 0). In the next check columns -4 and -3 are
    // both cut, and an empty box is seen by nobody.
    EXPECT_EQ(PlayersSeeingBox({1, -2, 1, 3}), 0xFF) << "the tile player 0 sees, cut to the map";
    EXPECT_EQ(PlayersSeeingBox({-4, 0, 2, 2}), 0x00) << "no tiles";
    for (const TileBox& box : {all, TileBox{2, 0, 2, 1}, TileBox{1, 0, 1, 1}, TileBox{3, 1, 1, 1}})
        EXPECT_EQ(PlayersSeeingMapBox(box), PlayersSeeingBox(box)) << box.x << "," << box.y;
    EXPECT_EQ(ExplorerPlayersOfBox({3, 1, 1, 1}), 0x00);
    EXPECT_TRUE(AllTilesHidden({-3, -3, 4, 4}, 0)) << "tiles outside the map do not count";

    LocalVisionMask = 0x01;
    EXPECT_FALSE(BoxHiddenFromViewer(all));
    EXPECT_TRUE(BoxHiddenFromViewer({2, 0, 2, 2}));
    EXPECT_TRUE(BoxPartlyUnexploredForViewer({3, 1, 1, 1}));
    // During a replay the mask of watched players replaces LocalVisionMask. Bit 1 adds player 1,
    // whose hidden bit is clear on these tiles.
    ReplayPlayback = true;
    ReplayVisionMask = 0x03;
    EXPECT_FALSE(BoxHiddenFromViewer({2, 0, 2, 2})) << "player 1 sees it";
    ReplayVisionMask = 0x01;
    EXPECT_TRUE(BoxHiddenFromViewer({2, 0, 2, 2}));
    ReplayShowAll = true;
    EXPECT_FALSE(BoxHiddenFromViewer({2, 0, 2, 2}));
}

TEST_F(UnitAccessorsTest, StateChanges) {
    CUnit* unit = Make(203);
    CUnit* subunit = Make(kFighter);
    unit->subunit = subunit;
    unit->orderTarget.unit = subunit;
    subunit->orderTarget.unit = unit;
    // Clearing the parent's target clears its subunit's too, and the next call likewise passes its
    // flag on to the subunit.
    ClearOrderTarget(unit);
    EXPECT_EQ(unit->orderTarget.unit, nullptr);
    EXPECT_EQ(subunit->orderTarget.unit, nullptr);
    SetStatus8000000(unit);
    EXPECT_TRUE(subunit->statusFlags & kUnitAutoTarget);

    DisableUnit(unit);
    EXPECT_TRUE(unit->statusFlags & kUnitDisabled);
    EXPECT_TRUE(unit->statusFlags & kUnitPassThrough);
    EXPECT_EQ(unit->statusFlags & 0x300u, 0x300u);
    EXPECT_EQ(unit->visibilityMask, 0x80000000u);
    EXPECT_EQ(objectstest::Fake(unit->sprite)->elevation, 1);
    EXPECT_EQ(objectstest::Fake(unit->sprite)->animations.back(), 15);
    // The second DisableUnit must return early, or animation 15 would be played again.
    const size_t played = objectstest::Fake(unit->sprite)->animations.size();
    DisableUnit(unit);
    EXPECT_EQ(objectstest::Fake(unit->sprite)->animations.size(), played) << "already disabled";

    UnitRuleHooks rules;
    rules.maxEnergy = [](const CUnit*) -> uint32_t { return 200 * 256 + 100; };
    SetUnitRuleHooks(rules);
    // The argument is in whole points. The maximum of 200 and 100/256 is cut to 200 whole points,
    // so 250 stores 200 * 256.
    SetUnitEnergy(unit, 250);
    EXPECT_EQ(unit->energy, 200 * 256);
    SetUnitEnergy(unit, 50);
    EXPECT_EQ(unit->energy, 50 * 256);

    objectstest::Fake(subunit->sprite)->elevation = 19;
    subunit->pathingFlags = 0x01;
    subunit->movementState = 7;
    // Going airborne drops pathing bit 0x01 and restarts the movement state.
    // RefreshUnitElevationFlags below sets the bit again once the sprite's elevation is 4.
    SetUnitAirborne(true, subunit);
    EXPECT_TRUE(subunit->statusFlags & kUnitAirborne);
    EXPECT_EQ(subunit->movementState, 0);
    EXPECT_EQ(subunit->pathingFlags & 0x01, 0);
    subunit->statusFlags |= kUnitInBuilding;
    UnitTypeFlags[kFighter] = kTypeFullMovement;
    objectstest::Fake(subunit->sprite)->elevation = 4;
    RefreshUnitElevationFlags(subunit);
    EXPECT_FALSE(subunit->statusFlags & kUnitInBuilding);
    EXPECT_TRUE(subunit->statusFlags & kUnitFullMovement);
    EXPECT_EQ(subunit->pathingFlags & 0x01, 0x01);
}

TEST_F(UnitAccessorsTest, OwnerAndLocalPlayer) {
    CUnit* unit = Make(kFighter, 4);
    PlayerSlots[4].type = 3;
    EXPECT_TRUE(IsOwnerSlotType3Or4(unit));
    PlayerSlots[4].type = kSlotHuman;
    EXPECT_FALSE(IsOwnerSlotType3Or4(unit));
    LocalPlayerId = 4;
    EXPECT_TRUE(IsLocalPlayerUnit(unit));
    ReplayPlayback = true;
    EXPECT_FALSE(IsLocalPlayerUnit(unit));
    unit->buildHitPointStep = 10;
    EXPECT_EQ(GetUnitTimerStep(unit), 10u);
    CheatFlags = kCheatFastBuild;
    // The cheat multiplies the step by 16: 10 becomes 160.
    EXPECT_EQ(GetUnitTimerStep(unit), 160u);
    CUnit* target = Make(kFighter);
    // The same typeData word is filled for any type, but GetWorkerTarget reads it just when the
    // type has the worker flag.
    unit->typeData.Pointer(1) = target;
    EXPECT_EQ(GetWorkerTarget(unit), nullptr) << "not a worker";
    UnitTypeFlags[kFighter] = kTypeWorker;
    EXPECT_EQ(GetWorkerTarget(unit), target);
    UnitRuleHooks rules;
    rules.upgradeLevel = [](uint8_t, uint8_t) -> uint8_t { return 1; };
    // Every upgrade is at level 1. Upgrade 7 may reach 3 and is below its maximum; upgrade 8 stops
    // at 1 and is not.
    rules.upgradeMaxLevel = [](uint8_t, uint8_t upgrade) -> uint8_t { return upgrade == 7 ? 3 : 1; };
    SetUnitRuleHooks(rules);
    EXPECT_TRUE(UpgradeBelowMax(unit, 7));
    EXPECT_FALSE(UpgradeBelowMax(unit, 8));
}

} // namespace
