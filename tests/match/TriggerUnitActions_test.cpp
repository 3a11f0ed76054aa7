// The map triggers' unit actions in matches started through the match
// start: moving units to a location (a count or all of them, by owner and
// type, buildings onto the tile grid), ordering them on, switching a unit
// off and on, and filling hangars up to what they hold.
#include "objects/CSprite.h"
#include "objects/UnitAccessors.h"
#include "orders/HangarUnits.h"
#include "orders/TransportOrders.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"
#include "state/OrderIds.h"
#include "tests/match/HarnessFixture.h"
#include "tools/TriggerNames.h"

namespace {

using matchtest::HarnessFixture;
using matchtest::kWalker;

constexpr uint16_t kFlyer = 8;
constexpr uint16_t kMothership = 72;
constexpr uint16_t kFighterChild = 73;
constexpr uint16_t kCrawler = 83;
constexpr uint16_t kCharge = 85;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kBunker = 125;
// Location numbers count from 1, so the entry in Locations or in a scenario's list is at the
// number minus 1.
constexpr uint32_t kFrom = 1, kTo = 2, kElsewhere = 3;
// The first trigger pass comes at the second step.
constexpr uint32_t kFramesToFirstPass = 3;

class TriggerUnitActionsTest : public HarnessFixture {
  protected:
    // Location 1 round (320, 320), location 2 round (1536, 1536), location 3
    // round (1536, 320).
    static harness::Scenario Map(const std::vector<harness::UnitPlacement>& units,
                                 std::vector<tools::ChkAction> actions) {
        // Builds one trigger for player 0 whose condition is met from the start, so its actions
        // are due at the first pass. Tests that need another location box or a second trigger
        // change the returned scenario before Start.
        harness::Scenario s = OpenGround(units);
        s.locations = {Box(192, 192, 448, 448), Box(1408, 1408, 1664, 1664), Box(1408, 192, 1664, 448)};
        tools::ChkTrigger t;
        t.conditions = {tools::Condition("Always")};
        t.actions = std::move(actions);
        t.playerCodes = {0};
        s.triggers = {t};
        return s;
    }
    static tools::ChkLocation Box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return harness::LocationBox(left, top, right, bottom);
    }
    // What modifier and operand mean depends on the action. For MoveUnits they are the count, with
    // 0 for all, and the destination; for OrderUnits the kind of order and the destination; for
    // ModifyHangarCount the count of parents and the number of children; for GiveUnits the count
    // and the new owner.
    static tools::ChkAction Act(const char* name, uint32_t player, uint16_t type, uint8_t modifier,
                                uint32_t operand, uint32_t location = kFrom) {
        return harness::UnitAction(name, location, player, type, modifier, operand);
    }
    // Runs frames until the check holds (at most 40): the frame of the
    // first trigger pass, before the units act on what it did.
    template <typename Check>
    static void RunUntil(Check check) {
        // Leaves the loop without a failure when the 40 frames run out, so callers check the
        // condition again afterwards.
        for (uint32_t i = 0; i < 40 && !check(); ++i)
            match->RunFrame();
    }
    // Docked children are off the map, on the hidden list.
    static uint32_t HiddenUnitsOfType(uint8_t player, uint16_t type) {
        uint32_t n = 0;
        // Units with order 0 are left out as dead, the same reading that the killing test uses.
        for (const CUnit* u = HiddenUnitList().head; u; u = u->Next())
            n += u->owner == player && u->unitType == type && u->orderId != 0 ? 1 : 0;
        return n;
    }
    // The terrain under the pixel is creep.
    static bool CreepAt(MapPoint pixel) {
        // Pixel (320, 304) is in column 10 and row 9, so its tile is at 9 * MapTileWidth + 10. The
        // shift drops the low 4 bits of the tile value and the mask keeps the next 11, the tile
        // group.
        return ((MapTiles[uint32_t(pixel.y / 32) * MapTileWidth + uint32_t(pixel.x / 32)] >> 4) & 0x7FF) ==
               kCreepTileGroup;
    }
    // Judges the unit's position, not its box, and all four edges count as inside.
    static bool Inside(const CUnit* unit, uint32_t location) {
        const TLOCATION& l = Locations[location - 1];
        return unit->x >= l.left && unit->x <= l.right && unit->y >= l.top && unit->y <= l.bottom;
    }
};

// The last three fields are the numbers expected at the destination, out of three own fighters,
// one of the other player and one flyer in the source location.
struct MoveCase {
    const char* name;
    uint32_t player;
    uint16_t type;
    uint8_t count;
    uint32_t movedOwnFighters, movedOtherFighters, movedFlyers;
};

TEST_F(TriggerUnitActionsTest, MovingTakesTheCountOfTheOwnersUnitsOfTheTypeToFreeSpotsAtTheDestination) {
    const MoveCase cases[] = {
        {"two of the owner's fighters", 0, kWalker, 2, 2, 0, 0},
        {"a count of 0 is all of them", 0, kWalker, 0, 3, 0, 0},
        {"any unit of every player", tools::kCodeAllPlayers, tools::kAnyUnit, 0, 3, 1, 1},
        {"another player's fighter only", 1, kWalker, 0, 0, 1, 0},
        {"a type nobody has there", 0, kMothership, 0, 0, 0, 0},
    };
    for (const MoveCase& c : cases) {
        Start(Map({{kWalker, 0, 280, 280},
                   {kWalker, 0, 320, 280},
                   {kWalker, 0, 360, 280},
                   {kWalker, 1, 320, 360},
                   {kFlyer, 0, 280, 360},
                   {kWalker, 0, 700, 700}}, // outside the location
                  {Act("MoveUnits", c.player, c.type, c.count, kTo)}));
        Run(kFramesToFirstPass);
        uint32_t own = 0, other = 0, flyers = 0;
        // Placements 0 to 3 are ground fighters, 4 is the flyer and 5 stands outside the source
        // location. The flyer is counted here but left out of the comparison of spots below.
        for (uint32_t i = 0; i < 5; ++i) {
            const CUnit* u = Unit(i);
            ASSERT_NE(u, nullptr) << c.name;
            if (!Inside(u, kTo))
                continue;
            (u->unitType == kFlyer ? flyers : u->owner == 0 ? own : other) += 1;
            EXPECT_NE(u->orderId, kOrderMove) << c.name << ": a moved unit ends its order";
        }
        EXPECT_EQ(own, c.movedOwnFighters) << c.name;
        EXPECT_EQ(other, c.movedOtherFighters) << c.name;
        EXPECT_EQ(flyers, c.movedFlyers) << c.name;
        EXPECT_EQ(Unit(5)->x, 700) << c.name << ": a unit outside the location stays";
        // Ground units each found a spot of their own.
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t j = i + 1; j < 4; ++j)
                EXPECT_FALSE(Unit(i)->x == Unit(j)->x && Unit(i)->y == Unit(j)->y) << c.name;
    }
}

TEST_F(TriggerUnitActionsTest, ABuildingMovesOntoTheTileGridAndStaysWhereItCannotStand) {
    // The destination's centre (1530, 1530) is off the grid: the building's
    // box (4 x 3 tiles) gets its corner on a tile.
    harness::Scenario s =
        Map({{kMainBuilding, 0, 8 * 32 + 64, 8 * 32 + 48}}, {Act("MoveUnits", 0, tools::kBuildings, 0, kTo)});
    s.locations[kTo - 1] = Box(1400, 1400, 1660, 1660);
    Start(s);
    Run(kFramesToFirstPass);
    const CUnit* hall = Unit(0);
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(Inside(hall, kTo));
    // Half of the 4 x 3 tile box is 64 by 48 pixels, so these differences give its top left
    // corner. Put straight on the centre, the corner would be at 1530 - 64 = 1466, which is 26
    // pixels past a tile edge.
    EXPECT_EQ((hall->x - 64) % 32, 0);
    EXPECT_EQ((hall->y - 48) % 32, 0);
    EXPECT_NE(hall->orderId, 0) << "it stands, alive";

    // Where another building stands it stays.
    Start(Map({{kMainBuilding, 0, 8 * 32 + 64, 8 * 32 + 48}, {kMainBuilding, 1, 1536, 1536 + 16}},
              {Act("MoveUnits", 0, tools::kBuildings, 0, kTo)}));
    // Player 1's building covers the middle of the destination and is not itself moved, as the
    // action names player 0. The position must then be exactly the old one, not a nearby free
    // place.
    Run(kFramesToFirstPass);
    EXPECT_EQ(Unit(0)->x, 8 * 32 + 64);
    EXPECT_EQ(Unit(0)->y, 8 * 32 + 48);
}

TEST_F(TriggerUnitActionsTest, AMovedCreepBuildingTakesItsCreepAlongAndTheCreepItLeftRecedes) {
    constexpr uint16_t kHive = 131;
    const MapPoint old{8 * 32 + 64, 8 * 32 + 48};
    Start(
        Map({{kHive, 0, int16_t(old.x), int16_t(old.y)}}, {Act("MoveUnits", 0, tools::kBuildings, 0, kTo)}));
    ASSERT_TRUE(CreepAt(old)) << "the hive lays its creep at the start";
    RunUntil([] { return Inside(Unit(0), kTo); });
    ASSERT_TRUE(Inside(Unit(0), kTo));
    // Checked in the frame of the move, so the creep has to arrive with the building and not
    // spread there later.
    EXPECT_TRUE(CreepAt({Unit(0)->x, Unit(0)->y}));
    // The old creep goes back gradually, hence the long run. The new place is checked again to
    // show that only the abandoned creep disappears.
    Run(2000);
    EXPECT_FALSE(CreepAt(old)) << "the creep it left recedes";
    EXPECT_TRUE(CreepAt({Unit(0)->x, Unit(0)->y}));
}

TEST_F(TriggerUnitActionsTest, OrderingGivesEachKindsOrderAtTheDestinationToUnitsThatCanTakeIt) {
    const std::pair<uint8_t, uint8_t> kinds[] = {{0, kOrderMove}, {1, kOrderPatrol}, {2, kOrderAttackMove}};
    // The same box as location 2 in Map. The order must aim at its centre, (1408 + 1664) / 2 =
    // 1536 on both axes.
    const TLOCATION to{1408, 1408, 1664, 1664};
    for (const auto& [kind, order] : kinds) {
        // A wide source location: the other player's fighter stands out of reach.
        harness::Scenario s = Map(
            {{kWalker, 0, 300, 300}, {kWalker, 1, 1100, 300}, {kMainBuilding, 0, 8 * 32 + 64, 7 * 32 + 48}},
            {Act("OrderUnits", 0, tools::kAnyUnit, kind, kTo)});
        // Takes in all three units, so the ones that get no order are passed over for their owner
        // or their kind, not for where they stand.
        s.locations[kFrom - 1] = Box(0, 0, 1200, 600);
        Start(s);
        // Kept from before the pass, since the building has an order of its own that must remain
        // unchanged.
        const uint8_t hallOrder = Unit(2)->orderId;
        RunUntil([&] { return Unit(0)->orderId == order; });
        EXPECT_EQ(Unit(0)->orderId, order) << int(kind);
        EXPECT_EQ(Unit(0)->orderTarget.x, (to.left + to.right) / 2) << int(kind);
        EXPECT_EQ(Unit(0)->orderTarget.y, (to.top + to.bottom) / 2) << int(kind);
        EXPECT_NE(Unit(1)->orderId, order) << int(kind) << ": another player's unit";
        EXPECT_EQ(Unit(2)->orderId, hallOrder) << int(kind) << ": a building takes no such order";
    }
    // The unit walks there.
    Start(Map({{kWalker, 0, 300, 300}}, {Act("OrderUnits", 0, kWalker, 0, kTo)}));
    Run(600);
    EXPECT_TRUE(Inside(Unit(0), kTo));
}

TEST_F(TriggerUnitActionsTest, SwitchingChangesTheFirstUnitFoundAndATogglesItBack) {
    struct Case {
        uint8_t modifier;
        bool disabled;
    };
    // Both fighters start switched on. Modifiers 5, 0 and 6 switch one off, while 4 and 1 leave
    // both on.
    for (const Case c : {Case{5, true}, Case{0, true}, Case{6, true}, Case{4, false}, Case{1, false}}) {
        harness::Scenario s = Map({{kWalker, 0, 300, 300}, {kWalker, 0, 380, 300}},
                                  {Act("SetUnitDisabled", 0, kWalker, c.modifier, 0)});
        Start(s);
        Run(kFramesToFirstPass + 2);
        // Adding the two up accepts either fighter as the first one found, but fails if both were
        // switched.
        const uint32_t disabled = uint32_t(IsUnitDisabled(Unit(0))) + uint32_t(IsUnitDisabled(Unit(1)));
        EXPECT_EQ(disabled, c.disabled ? 1u : 0u) << "modifier " << int(c.modifier);
    }
    // Off, then toggled on again at the next pass.
    harness::Scenario s = Map({{kWalker, 0, 300, 300}}, {Act("SetUnitDisabled", 0, kWalker, 5, 0)});
    // The copy keeps the player of the first trigger; its condition and action are replaced.
    tools::ChkTrigger again = s.triggers[0];
    tools::ConditionOperands later;
    later.amount = 2;
    again.conditions = {tools::Condition("ElapsedTime", later)};
    again.actions = {Act("SetUnitDisabled", 0, kWalker, 0, 0)};
    s.triggers.push_back(again);
    Start(s);
    Run(kFramesToFirstPass + 2);
    EXPECT_TRUE(IsUnitDisabled(Unit(0)));
    // Long enough for the elapsed time condition to be met; at the check before, it was not yet.
    Run(80);
    EXPECT_FALSE(IsUnitDisabled(Unit(0)));
}

// count limits how many parents are served, with 0 for all, and number is what is asked for each
// of them. The last three fields are the docked children expected in player 0's mothership, in the
// crawler and in player 1's mothership.
struct HangarCase {
    const char* name;
    uint16_t type;
    uint8_t count;
    uint32_t number;
    uint32_t fighters, charges, othersFighters;
};

TEST_F(TriggerUnitActionsTest, HangarsFillUpToWhatTheyHoldForTheCountOfParents) {
    // Asking for 10 shows the limits: a mothership ends with 4 fighters and a crawler with 5
    // charges.
    const HangarCase cases[] = {
        {"three each", tools::kAnyUnit, 0, 3, 3, 3, 0},
        {"no more than the hangar holds", tools::kAnyUnit, 0, 10, 4, 5, 0},
        {"one parent: the fighter beside them does not use up the count", tools::kAnyUnit, 1, 2, 2, 0, 0},
        {"motherships only", kMothership, 0, 2, 2, 0, 0},
    };
    for (const HangarCase& c : cases) {
        Start(Map({{kWalker, 0, 200, 320},
                   {kMothership, 0, 260, 320},
                   {kCrawler, 0, 380, 320},
                   {kMothership, 1, 320, 420}},
                  {Act("ModifyHangarCount", 0, c.type, c.count, c.number)}));
        // Checked at the pass: the parents soon launch them at each other.
        RunUntil([] { return DockedChildCount(Unit(1)) != 0; });
        EXPECT_EQ(DockedChildCount(Unit(1)), c.fighters) << c.name;
        EXPECT_EQ(DockedChildCount(Unit(2)), c.charges) << c.name;
        EXPECT_EQ(DockedChildCount(Unit(3)), c.othersFighters) << c.name;
        // The hidden list must hold exactly the children found docked, so no stray ones were
        // created beside them.
        EXPECT_EQ(HiddenUnitsOfType(0, kFighterChild), c.fighters) << c.name;
        EXPECT_EQ(HiddenUnitsOfType(0, kCharge), c.charges) << c.name;
        // Each child has to point back to its parent and be complete already, not still under
        // construction.
        for (CUnit* child = FirstDockedChild(Unit(1)); child; child = NextHangarChild(child)) {
            EXPECT_EQ(HangarParentOf(child), Unit(1)) << c.name;
            EXPECT_TRUE(child->statusFlags & kUnitCompleted) << c.name;
        }
    }
    // The mothership launches the fighters the trigger gave it.
    Start(Map({{kMothership, 0, 260, 320}, {kWalker, 1, 420, 320}},
              {Act("ModifyHangarCount", 0, kMothership, 0, 4)}));
    RunUntil([] { return DockedChildCount(Unit(0)) != 0; });
    ASSERT_EQ(DockedChildCount(Unit(0)), 4u);
    // The click names the enemy by id, with 0, 0 as its position.
    Send(0, SelectBytes({match->PlacedId(0)}));
    Send(0, RightClickBytes(0, 0, match->PlacedId(1)));
    Run(60);
    EXPECT_GT(LaunchedChildCount(Unit(0)), 0u);
}

TEST_F(TriggerUnitActionsTest, ALocationMovesOntoTheTransportThatCarriesTheUnitSearchedFor) {
    Start(Map({{kBunker, 0, 400, 400}, {kWalker, 0, 600, 600}},
              {Act("MoveLocation", 0, kWalker, 0, kElsewhere, kFrom)}));
    // The fighter goes inside the bunker before the first pass.
    ASSERT_TRUE(LoadUnitInto(Unit(0), Unit(1)));
    // A copy taken before the pass, because the reference below shows the location after it has
    // moved. Only the place may change, not the width.
    const TLOCATION size = Locations[kElsewhere - 1];
    // The fighter was placed at (600, 600), outside location 1, so the search can find it only
    // through the bunker carrying it.
    Run(kFramesToFirstPass);
    const TLOCATION& l = Locations[kElsewhere - 1];
    EXPECT_EQ((l.left + l.right) / 2, Unit(0)->x);
    EXPECT_EQ((l.top + l.bottom) / 2, Unit(0)->y);
    EXPECT_EQ(l.right - l.left, size.right - size.left);
}

TEST_F(TriggerUnitActionsTest, KillingAtALocationJudgesTheLoadOfATransportWithoutUsingUpTheCount) {
    // The bunker comes first in the search; at a count of 0 it stops.
    Start(
        Map({{kBunker, 0, 240, 300}, {kWalker, 0, 600, 600}, {kWalker, 0, 380, 300}, {kWalker, 0, 420, 300}},
            {Act("KillUnitsAt", 0, kWalker, 1, 0)}));
    ASSERT_TRUE(LoadUnitInto(Unit(0), Unit(1)));
    // A killed unit may be gone altogether or still be there with order 0; both count as dead.
    const auto dead = [](uint32_t placement) { return !Unit(placement) || Unit(placement)->orderId == 0; };
    Run(kFramesToFirstPass);
    EXPECT_TRUE(dead(1)) << "the fighter inside the bunker is killed";
    // Three fighters could be hit with a count of 1. The loaded one is not charged to it, so
    // exactly one of the two outside dies as well, and either will do.
    EXPECT_EQ(uint32_t(dead(2)) + uint32_t(dead(3)), 1u) << "and one more: the count is 1";
    EXPECT_FALSE(dead(0)) << "the bunker is no fighter";
}

TEST_F(TriggerUnitActionsTest, TheLoadOfATransportBecomesUntargetableWithTheUnitsAroundIt) {
    Start(
        Map({{kBunker, 0, 400, 400}, {kWalker, 0, 600, 600}, {kWalker, 0, 250, 250}, {kWalker, 1, 300, 250}},
            {Act("SetUntargetable", 0, kWalker, 4, 0)}));
    ASSERT_TRUE(LoadUnitInto(Unit(0), Unit(1)));
    // Modifier 4 sets the flag here, whereas for SetUnitDisabled the same number leaves a unit
    // switched on.
    Run(kFramesToFirstPass);
    EXPECT_TRUE(Unit(1)->statusFlags & kUnitUntargetable) << "loaded";
    EXPECT_TRUE(Unit(2)->statusFlags & kUnitUntargetable);
    EXPECT_FALSE(Unit(3)->statusFlags & kUnitUntargetable) << "another player's";
    EXPECT_FALSE(Unit(0)->statusFlags & kUnitUntargetable) << "the bunker is no fighter";
}

TEST_F(TriggerUnitActionsTest, AGivenUnitTakesItsLoadAndItsHangarsChildrenAlong) {
    // The order of the two actions matters: the hangar is filled while the mothership still
    // belongs to player 0, so the docked fighters exist when everything is given to player 1.
    harness::Scenario s =
        Map({{kBunker, 0, 400, 400}, {kWalker, 0, 600, 600}, {kMothership, 0, 260, 260}},
            {Act("ModifyHangarCount", 0, kMothership, 0, 2), Act("GiveUnits", 0, tools::kAnyUnit, 0, 1)});
    Start(s);
    ASSERT_TRUE(LoadUnitInto(Unit(0), Unit(1)));
    RunUntil([] { return Unit(0)->owner == 1; });
    EXPECT_EQ(Unit(0)->owner, 1);
    EXPECT_EQ(Unit(1)->owner, 1) << "the bunker's fighter";
    EXPECT_EQ(Unit(2)->owner, 1);
    // Asserted before the loop, which would pass without checking anything if the hangar were
    // empty.
    ASSERT_EQ(DockedChildCount(Unit(2)), 2u);
    for (CUnit* child = FirstDockedChild(Unit(2)); child; child = NextHangarChild(child))
        EXPECT_EQ(child->owner, 1) << "a docked fighter";
}

// What the transmission showed the local player.
struct Shown {
    int32_t talkX = 0, talkY = 0, blinkX = 0, blinkY = 0;
    uint32_t talks = 0;
};
// Global because the hooks below are lambdas without captures and have nowhere else to write. It
// is reset for each case.
Shown gShown;

TEST_F(TriggerUnitActionsTest, ATransmissionSpeaksThroughAUnitOfItsTypeInTheLocationOfAnyPlayer) {
    for (const bool speakerThere : {true, false}) {
        tools::ActionOperands o;
        o.location = kFrom;
        o.unitType = kWalker;
        o.time = 2000;
        harness::Scenario s =
            Map({{kFlyer, 0, 600, 600}, {kWalker, 1, 400, 300}}, {tools::Action("Transmission", o)});
        // The location ends at x = 448, so at 700 the only fighter is outside and no speaker is
        // found. The transmission must still start.
        if (!speakerThere)
            s.units[1].x = 700;
        Start(s);
        const TriggerHooks kept = TriggerHooksInUse();
        TriggerHooks hooks = kept;
        hooks.startTransmission = [](uint16_t, uint32_t, int32_t x, int32_t y) {
            gShown.talkX = x;
            gShown.talkY = y;
            ++gShown.talks;
        };
        hooks.addMinimapBlink = [](int32_t x, int32_t y, uint8_t) {
            gShown.blinkX = x;
            gShown.blinkY = y;
        };
        SetTriggerHooks(hooks);
        gShown = {};
        RunUntil([] { return gShown.talks != 0; });
        // Put back before the assertions: a failed ASSERT leaves the test at once and would keep
        // the recording hooks installed for later tests.
        SetTriggerHooks(kept);
        ASSERT_EQ(gShown.talks, 1u);
        if (speakerThere) {
            EXPECT_EQ(gShown.talkX, 400);
            EXPECT_EQ(gShown.talkY, 300);
            EXPECT_EQ(gShown.blinkX, 400);
            EXPECT_EQ(gShown.blinkY, 300);
            EXPECT_GT(Unit(1)->sprite->flashCounter, 40) << "the speaker flashes";
        } else {
            EXPECT_EQ(gShown.talkX, -1) << "no unit: no place";
            EXPECT_EQ(gShown.talkY, -1);
        }
    }
}

TEST_F(TriggerUnitActionsTest, TheScriptedTriggersMatchActsAndTwoRunsHashAlike) {
    std::vector<uint64_t> first;
    Start(harness::TriggersScenario());
    for (int i = 0; i < 500; ++i) {
        match->RunFrame();
        first.push_back(harness::HashMatchState());
    }
    // Some fighters may be out of the hangar after 500 frames, so docked and launched ones are
    // added up.
    EXPECT_EQ(DockedChildCount(Unit(6)) + LaunchedChildCount(Unit(6)), 4u) << "3, then filled up to 4";
    EXPECT_EQ(DockedChildCount(Unit(7)), 3u);
    EXPECT_TRUE(Inside(Unit(8), 6)) << "the main building moved";
    Start(harness::TriggersScenario());
    for (int i = 0; i < 500; ++i) {
        match->RunFrame();
        // Stops at the first frame that differs, which is the useful one, as later frames build on
        // the state that already diverged. Frames are reported counting from 1.
        ASSERT_EQ(harness::HashMatchState(), first[size_t(i)]) << "frame " << i + 1;
    }
}

} // namespace
