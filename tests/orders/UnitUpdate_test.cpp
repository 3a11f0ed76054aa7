/*
 * Exercises the per-frame unit update in a small prepared world, checking timers, list membership,
 * sprite flags, fog and selection. A typical test makes units through the fixture, sets a few
 * fields by hand, then calls either one step of the update or the whole of UpdateAllUnits and
 * compares the fields afterwards. Almost all the state is global: the unit lists, type tables,
 * countdowns, tile flags and hooks. The fixture's SetUp prepares that world before each test, so a
 * test can overwrite tables and hooks in place. Loops over case tables share one world, so they
 * reset by hand whatever an earlier case changed.
 */
#include "orders/UnitUpdate.h"

#include "match/LogicFrameSteps.h"
#include "orders/MoveTargets.h"
#include "state/MatchHooks.h"
#include "tests/orders/UnitWorld.h"

#include <cstdint>

namespace {

using namespace orderstest;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class UnitUpdateTest : public UnitWorld {};

// One frame of the whole update for a unit that nothing else touches.
void RunFrames(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i)
        UpdateAllUnits();
}

TEST_F(UnitUpdateTest, RestaggerGivesTimerPhasesInListOrder) {
    // 31 units are one more than the detection timer has phases, so the last one shows the wrap:
    // index 30 gets detection phase 0 and order phase 30 % 8 = 6. Eight units stand in a row, 40
    // pixels apart.
    for (int i = 0; i < 31; ++i) {
        CUnit* unit = Make(kFighter, int16_t(100 + 40 * (i % 8)), int16_t(100 + 40 * (i / 8)));
        ASSERT_NE(unit, nullptr);
        unit->statusFlags |= kUnitDisabled; // the dispatch leaves the order timer alone
    }
    // A countdown of 1 runs out in the very next update, so a single frame restaggers both timers.
    OrderTimerSpreadCountdown = 1;
    DetectionTimerSpreadCountdown = 1;
    UpdateAllUnits();
    // Phases are handed out in list order, which need not be creation order, so the expected
    // values are indexed by the list as it stands after the update.
    const std::vector<CUnit*> units = ActiveUnits();
    ASSERT_EQ(units.size(), 31u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i]->orderTickTimer, i % 8) << i;
        EXPECT_EQ(units[i]->detectionTimer, i % 30) << i;
    }
    // Both countdowns were reloaded in the same frame they ran out, with their full periods and
    // without losing a tick.
    EXPECT_EQ(OrderTimerSpreadCountdown, 150u);
    EXPECT_EQ(DetectionTimerSpreadCountdown, 300u);
}

TEST_F(UnitUpdateTest, RestaggerCountdownsReloadWithNoUnits) {
    // The pool starts them at 10 and 150.
    RunFrames(10);
    // After 10 frames the order countdown has run out and reloaded, while the detection countdown
    // has gone from 150 to 140.
    EXPECT_EQ(OrderTimerSpreadCountdown, 150u);
    EXPECT_EQ(DetectionTimerSpreadCountdown, 140u);
    // Another 140 frames bring the detection countdown to its end too, at frame 150, although no
    // unit exists to receive a phase.
    RunFrames(140);
    EXPECT_EQ(DetectionTimerSpreadCountdown, 300u);
}

TEST_F(UnitUpdateTest, TimersAndRegeneration) {
    // One row is one unit and one call of UpdateUnitTimers. Shield amounts are in 1/256 points and
    // measured down from the maximum, so that rows do not depend on the type's own total.
    struct Case {
        const char* name;
        uint16_t type;
        bool completed;
        bool hiddenSprite;
        int32_t shieldsBelowMax;
        int32_t expectedShieldsBelowMax;
        uint8_t expectedEffectCycle; // from 3
        uint8_t expectedRetarget;    // from 5
    };
    // A call adds 7/256: 10 below becomes 3 below, and 3 below stops at the maximum instead of
    // passing it by 4. An incomplete unit keeps its retry timer at 5, and if its sprite is hidden
    // as well the effect cycle stays at 3.
    const Case kCases[] = {
        {"shields 3/256 below the maximum reach it exactly", kElthariFighter, true, false, 3, 0, 4, 4},
        {"shields gain 7/256 per frame", kElthariFighter, true, false, 10, 3, 4, 4},
        {"full shields stay full", kElthariFighter, true, false, 0, 0, 4, 4},
        {"an incomplete unit regenerates shields", kElthariFighter, false, false, 10, 3, 4, 5},
        {"an incomplete hidden unit stops after its shields", kElthariFighter, false, true, 10, 3, 3, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = Make(c.type);
        ASSERT_NE(unit, nullptr);
        // Make returns completed units, so the incomplete rows have to take the flag away again.
        if (!c.completed)
            unit->statusFlags &= ~kUnitCompleted;
        if (c.hiddenSprite)
            unit->sprite->spriteFlags |= kSpriteHidden;
        // The type table holds whole shield points and the unit holds 1/256 points: 60 shields are
        // 15360.
        const int32_t maximum = int32_t(UnitTypeShields[c.type]) * 256;
        unit->shields = maximum - c.shieldsBelowMax;
        unit->mainTimer = 2;
        unit->groundCooldown = 1;
        // A timer that is already 0 must stay there instead of wrapping below zero.
        unit->spellCooldown = 0;
        unit->effectCycle = 3;
        unit->moveRetryTimer = 5;
        unit->beingHealed = 1;
        unit->lifeTimer = 9;
        UpdateUnitTimers(unit);
        EXPECT_EQ(unit->shields, maximum - c.expectedShieldsBelowMax);
        EXPECT_EQ(unit->mainTimer, 1);
        EXPECT_EQ(unit->groundCooldown, 0);
        EXPECT_EQ(unit->spellCooldown, 0);
        EXPECT_EQ(unit->beingHealed, 0);
        EXPECT_EQ(unit->effectCycle, c.expectedEffectCycle);
        EXPECT_EQ(unit->moveRetryTimer, c.expectedRetarget);
        // The life timer runs for completed units alone, so a unit still being built does not use
        // up its time.
        EXPECT_EQ(unit->lifeTimer, c.completed ? 8 : 9);
    }
}

TEST_F(UnitUpdateTest, StatusEffectsRunEveryEighthFrame) {
    // Static so that the capture-free lambda below can reach it. It is zeroed by hand because a
    // static keeps its value if the test runs again in the same process.
    static uint32_t steps = 0;
    steps = 0;
    UnitUpdateHooks hooks;
    hooks.updateStatusEffects = [](CUnit*) { ++steps; };
    SetUnitUpdateHooks(hooks);
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    // 24 calls are three whole turns of the eight-step cycle, so the hook runs three times and the
    // cycle ends back at 0.
    for (int i = 0; i < 24; ++i)
        UpdateUnitTimers(unit);
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(unit->effectCycle, 0);
}

TEST_F(UnitUpdateTest, HitPointsRegenerateForTypesThatHeal) {
    // Type flag 0x80 switches the regeneration on. It is set in the global table, so it applies to
    // every unit of the type.
    UnitTypeFlags[kFighter] |= 0x80;
    const int32_t maximum = int32_t(UnitTypeHitPoints[kFighter]);
    struct Case {
        int32_t hitPoints;
        bool completed;
        int32_t expected;
    };
    // The gain is 4/256 per call: 10 below becomes 6 below, and 2 below is cut off at the maximum.
    // A unit at 0 hit points is not brought back, and an incomplete unit gains nothing.
    const Case kCases[] = {
        {maximum - 10, true, maximum - 6},
        {maximum - 2, true, maximum},
        {maximum, true, maximum},
        {0, true, 0},
        {maximum - 10, false, maximum - 10},
    };
    for (const Case& c : kCases) {
        CUnit* unit = Make(kFighter);
        ASSERT_NE(unit, nullptr);
        if (!c.completed)
            unit->statusFlags &= ~kUnitCompleted;
        unit->hitPoints = c.hitPoints;
        UpdateUnitTimers(unit);
        EXPECT_EQ(unit->hitPoints, c.expected) << c.hitPoints;
    }
}

TEST_F(UnitUpdateTest, BuildingsOfTheSecondRaceBurnBelowAThird) {
    UnitTypeFlags[kOrvaniHall] |= 0x20; // the hall can lift off
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t status;
        int32_t percent;
        bool burns;
    };
    // The hall has 1500 hit points, a third of which is 500. 33 percent gives 495 and burns, 34
    // percent gives 510 and does not. The last two rows are far below a third, so it is their type
    // that keeps them from burning.
    const Case kCases[] = {
        {"a grounded hall at 33% burns", kOrvaniHall, kUnitGroundedBuilding, 33, true},
        {"a grounded hall at 34% does not", kOrvaniHall, kUnitGroundedBuilding, 34, false},
        {"a lifted hall still burns", kOrvaniHall, 0, 20, true},
        {"a unit of that race never burns", kFighter, 0, 10, false},
        {"a hall of another race does not burn", kKrilHall, kUnitGroundedBuilding, 10, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = Make(c.type);
        ASSERT_NE(unit, nullptr);
        // The grounded bit alone is replaced; the other flags from Make, completion among them,
        // stay as they were.
        unit->statusFlags = (unit->statusFlags & ~kUnitGroundedBuilding) | c.status;
        // Worked out in whole points and multiplied before dividing, so the percentage is not lost
        // to integer division.
        const int32_t whole = int32_t(UnitTypeHitPoints[c.type] / 256) * c.percent / 100;
        unit->hitPoints = whole * 256;
        UpdateUnitTimers(unit);
        // Burning costs 20/256 of a hit point per call.
        EXPECT_EQ(unit->hitPoints, whole * 256 - (c.burns ? 20 : 0));
    }
}

TEST_F(UnitUpdateTest, TypesThatFireAtOnceReadyTheirTimedStage) {
    CUnit* unit = Make(kKrilFighter);
    ASSERT_NE(unit, nullptr);
    // UpdateUnitTimers does not count the order timer down itself, so the 5 survives the first
    // call, where the cooldown goes from 2 to 1. The second call brings the cooldown to 0 and
    // clears the order timer with it, so the next order step need not wait.
    unit->orderTickTimer = 5;
    unit->groundCooldown = 2;
    UpdateUnitTimers(unit);
    EXPECT_EQ(unit->orderTickTimer, 5);
    UpdateUnitTimers(unit);
    EXPECT_EQ(unit->groundCooldown, 0);
    EXPECT_EQ(unit->orderTickTimer, 0);
}

TEST_F(UnitUpdateTest, LifeTimerKillsAndTheWalkGoesOn) {
    CUnit* first = Make(kFighter, 200, 200);
    CUnit* second = Make(kFighter, 300, 200);
    CUnit* third = Make(kFighter, 400, 200);
    ASSERT_TRUE(first && second && third);
    // Taken from the list so that units[1] is the middle one whatever order creation links them
    // in.
    const std::vector<CUnit*> units = ActiveUnits();
    // The unit expires during the walk and changes lists while the walk stands on it. Its
    // neighbours must each drop from 3 to exactly 2: a 3 would mean a skipped unit, a 1 a unit
    // visited twice.
    units[1]->lifeTimer = 1;
    for (CUnit* unit : units)
        unit->mainTimer = 3;
    UpdateAllUnits();
    EXPECT_TRUE(InList(DeadUnitList(), units[1]));
    EXPECT_FALSE(InList(ActiveUnitList(), units[1]));
    EXPECT_EQ(units[0]->mainTimer, 2);
    EXPECT_EQ(units[2]->mainTimer, 2);
}

TEST_F(UnitUpdateTest, SelectionFlashShowsTheCircleInEverySecondEightFrames) {
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    CSprite* sprite = unit->sprite;
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        // Plain assignment also drops the circle flag that the previous round may have left.
        sprite->spriteFlags = uint8_t(selected ? kSpriteSelected : 0);
        sprite->flashCounter = 16;
        std::string shown;
        for (int i = 0; i < 17; ++i) {
            TickSpriteFlash(sprite, 0);
            shown += (sprite->spriteFlags & kSpriteCircleShown) ? '#' : '.';
        }
        // The counter falls by one per tick: the circle shows while it reads 15 to 8 and is hidden
        // from 7 to 1. At 0 a selected sprite gets its steady circle back, on the sixteenth tick,
        // and an unselected one stays bare.
        EXPECT_EQ(shown, selected ? "########.......##" : "########.........");
        EXPECT_EQ(FindImageInRange(*sprite, 561, 570) != nullptr, selected);
    }
}

TEST_F(UnitUpdateTest, FlashOfASpriteTheLocalPlayerCannotSeeEndsAtOnce) {
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    // Bit 1 alone is set, while the local player looks through bit 0. The counter must drop from
    // 20 straight to 0, not to 19.
    unit->sprite->visibility = 0x2;
    unit->sprite->flashCounter = 20;
    TickSpriteFlash(unit->sprite, 0);
    EXPECT_EQ(unit->sprite->flashCounter, 0);
    EXPECT_FALSE(unit->sprite->spriteFlags & kSpriteCircleShown);
}

TEST_F(UnitUpdateTest, CirclesShowTheOwnersRelationToTheLocalPlayer) {
    // Row 0 is the local player's own view; the entry in the other direction is left unset.
    AllianceTable[0][3] = 1;
    EXPECT_EQ(RelationColour(0), kRelationSelf);
    EXPECT_EQ(RelationColour(3), kRelationAlly);
    EXPECT_EQ(RelationColour(5), kRelationEnemy);
    CUnit* enemy = Make(kFighter, 320, 320, 5);
    ASSERT_NE(enemy, nullptr);
    enemy->sprite->flashCounter = 16;
    // Stops the test before it calls through a hook that is not the expected function.
    ASSERT_EQ(MatchHooksInUse().tickSelectionFlash, TickActiveUnitFlashes);
    MatchHooksInUse().tickSelectionFlash(); // a paused frame
    const CImage* circle = FindImageInRange(*enemy->sprite, 561, 570);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->drawParam, kRelationEnemy);
    EXPECT_EQ(enemy->sprite->flashCounter, 15);
}

TEST_F(UnitUpdateTest, IdleSelectionLeavesTargetingAndPlacement) {
    static uint32_t cancelled = 0;
    cancelled = 0;
    UnitServices services;
    // Placement is reported as active on every frame, so whether it gets cancelled depends on the
    // selection alone.
    services.placementActive = [] { return true; };
    services.cancelPlacement = [] { ++cancelled; };
    SetUnitServices(services);
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    CurrentSelection[0] = unit;
    OrderTargeting.active = 1;
    UpdateAllUnits();
    EXPECT_EQ(OrderTargeting.active, 1);
    EXPECT_EQ(cancelled, 0u);
    // The same unit stays selected but can no longer take orders, which must close both modes in
    // one frame.
    unit->statusFlags |= kUnitDisabled;
    UpdateAllUnits();
    EXPECT_EQ(OrderTargeting.active, 0);
    EXPECT_EQ(cancelled, 1u);
}

TEST_F(UnitUpdateTest, SplashRingAdvancesAndEmptiesOneSlotPerFrame) {
    // 31 is the last slot, so the step wraps to 0 and then empties the slot it arrives at. The
    // count of 5 deliberately disagrees with the single pair: it is reset, not counted down.
    SplashHitRing.slot = 31;
    SplashHitRing.pairs[0][3].target = Make(kFighter);
    SplashHitRing.count = 5;
    UpdateAllUnits();
    EXPECT_EQ(SplashHitRing.slot, 0u);
    EXPECT_EQ(SplashHitRing.pairs[0][3].target, nullptr);
    EXPECT_EQ(SplashHitRing.count, 0u);
}

TEST_F(UnitUpdateTest, TheTurretFollowsItsParent) {
    CUnit* tank = Make(kTank);
    ASSERT_NE(tank, nullptr);
    ASSERT_NE(tank->subunit, nullptr);
    CUnit* turret = tank->subunit;
    // Past the last movement state: the machine leaves both as they are.
    tank->movementState = kMovementStateCount;
    turret->movementState = kMovementStateCount;
    // Exact positions carry 8 fraction bits, so 330 << 8 is pixel 330. The turret has to take over
    // the exact value, the pixel position and the sprite position.
    tank->exactX = 330 << 8;
    tank->exactY = 340 << 8;
    tank->movementFlags |= kFlingyMoving;
    UpdateUnitMovement(tank);
    EXPECT_EQ(turret->exactX, tank->exactX);
    EXPECT_EQ(turret->exactY, tank->exactY);
    EXPECT_EQ(turret->x, tank->exactX >> 8);
    EXPECT_EQ(turret->y, tank->exactY >> 8);
    EXPECT_EQ(turret->sprite->x, turret->x);
    EXPECT_TRUE(turret->statusFlags & 0x1000000);
    EXPECT_EQ(turret->sprite->primaryImage->animation, kAnimWalk);
    // Once the tank stops, the turret must lose its moving bit and play the walk's closing
    // animation.
    tank->movementFlags &= uint8_t(~kFlingyMoving);
    tank->statusFlags |= kUnitFullMovement;
    UpdateUnitMovement(tank);
    EXPECT_FALSE(turret->statusFlags & 0x1000000);
    EXPECT_EQ(turret->sprite->primaryImage->animation, kAnimWalkToIdle);
}

TEST_F(UnitUpdateTest, LosingSightOfABuildingLeavesItsImageInTheFog) {
    InitThingies();
    struct Case {
        const char* name;
        uint16_t type;
        uint8_t order;
        uint8_t orderState;
        bool remembered;
    };
    const Case kCases[] = {
        {"a building", kOrvaniHall, kIdleOrder, 0, true},
        {"a building dying in its last state", kOrvaniHall, 0, 1, false},
        {"a unit", kFighter, kIdleOrder, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The previous case left all tiles dark. A clear low bit in a tile means that player sees
        // it, so this makes the whole map visible again.
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] = kTileWalkable;
        CUnit* unit = Make(c.type);
        ASSERT_NE(unit, nullptr);
        CurrentSelection[0] = unit;
        unit->sprite->spriteFlags |= kSpriteSelected;
        unit->orderId = c.order;
        unit->orderState = c.orderState;
        // The first refresh makes the unit visible, so the second one is a real change from seen
        // to unseen.
        RefreshUnitVisibility(unit);
        EXPECT_TRUE(unit->sprite->visibility & LocalVisionMask);
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] |= 0xFF; // no player sees any tile
        // The list keeps entries from earlier cases, so a new one is recognised by a changed head,
        // not by a non-empty list.
        const CThingy* before = RememberedList.head;
        RefreshUnitVisibility(unit);
        EXPECT_EQ(unit->sprite->visibility, 0);
        EXPECT_EQ(CurrentSelection[0], nullptr);
        EXPECT_EQ(RememberedList.head != before, c.remembered);
    }
}

TEST_F(UnitUpdateTest, DeadUnitsOfPeopleKeepTheirSpotSeenOnRefreshFrames) {
    struct Case {
        const char* name;
        uint8_t slotType;
        bool refreshFrame;
        bool seen;
    };
    const Case kCases[] = {
        {"a person's unit on a refresh frame", kSlotHuman, true, true},
        {"a person's unit between refreshes", kSlotHuman, false, false},
        {"a computer's unit", kSlotComputer, true, false},
    };
    SharedVisionMask[0] = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = Make(kFighter, 320, 320);
        ASSERT_NE(unit, nullptr);
        KillUnit(unit);
        DispatchOrder(unit); // the death: the sprite plays on from the dead list
        ASSERT_TRUE(InList(DeadUnitList(), unit));
        // Darkened after the death, so sight found later on the tile comes from the update under
        // test.
        for (uint32_t i = 0; i < 64u * 64u; ++i)
            TileFlags[i] = kTileWalkable | 0xFF;
        PlayerSlots[0].type = c.slotType;
        TileRefreshDue = c.refreshFrame;
        UpdateAllUnits();
        // Tiles are 32 pixels wide and 64 to a row: pixel 320 is tile 10, so the index is 10 * 64
        // + 10 = 650.
        const uint32_t tile = (320 / 32) * 64 + 320 / 32;
        EXPECT_EQ((TileFlags[tile] & 0x1) == 0, c.seen);
        ReleaseUnit(unit);
    }
    TileRefreshDue = false;
}

TEST_F(UnitUpdateTest, HiddenUnitsRunTheirTimersAndTheHiddenDispatch) {
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    // The lists are chained through the unit itself, so it has to leave one before it joins the
    // other.
    RemoveActiveUnit(unit);
    AddHiddenUnit(unit);
    unit->mainTimer = 3;
    UpdateAllUnits();
    EXPECT_EQ(unit->mainTimer, 2);
    EXPECT_EQ(unit->orderId, kOrderNothing); // a guard off the map waits
}

TEST_F(UnitUpdateTest, TheLogicFrameRunsTheUnitUpdate) {
    CUnit* unit = Make(kFighter);
    ASSERT_NE(unit, nullptr);
    unit->mainTimer = 3;
    ASSERT_EQ(LogicFrameStepsInUse().updateAllUnits, UpdateAllUnits);
    LogicFrame();
    EXPECT_EQ(unit->mainTimer, 2);
}

TEST_F(UnitUpdateTest, ScriptUnitIsClearedAfterTheFrame) {
    ASSERT_NE(Make(kTank), nullptr);
    // The tank brings its turret, so more than one unit passes through the frame before the global
    // is checked.
    UpdateAllUnits();
    EXPECT_EQ(IscriptUnit, nullptr);
}

// Units with timers, shields, a turret and a life timer, run for a while:
// the same start gives the same frames.
TEST_F(UnitUpdateTest, TheSameStartGivesTheSameFrames) {
    // Returns a hash over 120 frames, or 0 if a unit could not be made. The caller rejects 0,
    // since two failed runs would otherwise compare equal.
    auto run = [this] {
        const uint16_t types[] = {kFighter, kTank, kElthariFighter, kKrilFighter, kOrvaniHall};
        for (int i = 0; i < 20; ++i) {
            CUnit* unit = Make(types[i % 5], int16_t(200 + 60 * (i % 5)), int16_t(200 + 90 * (i / 5)));
            if (!unit)
                return 0u;
            unit->shields /= 2;
            // Every third unit gets 40 to 58 frames to live, so deaths fall inside the 120 frames.
            unit->lifeTimer = uint16_t(i % 3 == 0 ? 40 + i : 0);
            unit->orderId = uint8_t(i % 4 == 0 ? 153 : kIdleOrder); // 153: an order that ends at once
        }
        // FNV-1a constants, applied to 32-bit words. The result depends on the order of the
        // values, so a change that comes a frame late shows up as well.
        uint32_t hash = 2166136261u;
        auto mix = [&hash](uint32_t value) { hash = (hash ^ value) * 16777619u; };
        for (int frame = 0; frame < 120; ++frame) {
            UpdateAllUnits();
            // Goes through the table and not the lists, so dead and hidden units that still have a
            // sprite count too.
            for (const CUnit& unit : UnitTable) {
                if (!unit.sprite)
                    continue;
                mix(uint32_t(unit.orderId) | uint32_t(unit.orderTickTimer) << 8 |
                    uint32_t(unit.detectionTimer) << 16);
                mix(uint32_t(unit.shields));
                mix(uint32_t(unit.hitPoints));
                // The shift keeps equal coordinates from cancelling out: the first unit starts at
                // (200, 200), where a plain xor would give 0.
                mix(uint32_t(unit.exactX) ^ uint32_t(unit.exactY) << 1);
            }
        }
        return hash;
    };
    const uint32_t first = run();
    // The world is rebuilt by hand so that the second run starts from the same state. The
    // framework's own TearDown then clears up the second world.
    TearDown();
    SetUp();
    const uint32_t second = run();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
}

} // namespace
