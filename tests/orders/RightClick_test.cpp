/*
 * Checks what a right click turns into: the order chosen for a unit and its target, who may take
 * the click, where a rally ends up, what flashes at the point, and the line and sound given when
 * the click cannot be obeyed. RightClickTest fills the type tables and installs simple hooks, and
 * the choice then rests on the unit's right-click kind, its state and what was clicked.
 * FeedbackTest builds on that set-up, adding a selection, a string table and hooks that record
 * lines and sounds. Those records are static because the hooks capture nothing, so they are
 * emptied before each test.
 */
#include "orders/RightClick.h"

#include "shell/options.h"
#include "tests/orders/OrdersTestSupport.h"
#include "tools/TblWriter.h"

#include <string>
#include <vector>

namespace {

using orderstest::OrdersTest;

// Unit types of the cases, with their right-click kinds.
enum : uint16_t {
    kMarine = 0,     // kind 1
    kCarrier = 72,   // kind 2, a transport
    kHall = 106,     // kind 0 building with a rally point
    kTank = 5,       // kind 3
    kWorker = 7,     // kind 4
    kBuilder = 41,   // kind 5
    kMedic = 34,     // kind 2
    kShuttle = 45,   // kind 2, casts on units
    kTransport = 11, // kind 1, a transport
    kDepot = 111,    // own resource depot
    kGas = 110,      // gas building
    kCrystal = 176,
    kField = 188,
    kBeacon = 195,
    kRepairable = 123,
};

// The type tables and both sets of hooks are written after the base SetUp has run. A derived
// fixture has to call this SetUp first and then change the hooks it finds in use.
class RightClickTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        const std::pair<uint16_t, uint8_t> kinds[] = {
            {kMarine, 1},  {kCarrier, 2},   {kTank, 3}, {kWorker, 4}, {kBuilder, 5}, {kMedic, 2},
            {kShuttle, 2}, {kTransport, 1}, {kHall, 0}, {kDepot, 0},  {kGas, 0},
        };
        for (const auto& [type, kind] : kinds)
            UnitTypeRightClickKind[type] = kind;
        // The case of a kind 3 unit clicking a friend expects this same order 3.
        UnitTypeIdleOrder[kTank] = 3;
        UnitTypeFlags[kHall] = UnitTypeFlags[kDepot] = kTypeBuilding | kTypeResourceDepot;
        UnitTypeFlags[kRepairable] = kTypeBuilding | 0x40000000;
        // The maximum against which a unit counts as damaged: the repair case below sets its
        // target to 10 of these 1000.
        UnitTypeHitPoints[kRepairable] = 1000;
        UnitTypeGroupFlags[kWorker] = UnitTypeGroupFlags[kBuilder] = kGroupRace1;
        UnitTypeGroupFlags[kRepairable] = kGroupRace1;
        UnitTypeFlags[kBeacon] = kTypeKeepsOrigin;
        // Players 0 and 1 are each allied with themselves and are given no alliance with each
        // other here, which is why units of player 1 serve as enemies.
        AllianceTable[0][0] = AllianceTable[1][1] = 1;
        AllianceTable[0][11] = 1; // resources are no one's enemy
        OrderQueueHooks q;
        // Loading depends only on the type and on a shared owner; space on board plays no part in
        // these cases.
        q.isTransport = [](const CUnit* u) { return u->unitType == kCarrier || u->unitType == kTransport; };
        q.canLoadUnit = [](const CUnit* t, const CUnit* u) { return t->owner == u->owner; };
        SetOrderQueueHooks(q);
        RightClickHooks hooks;
        hooks.isOwnGasBuilding = [](const CUnit* c, const CUnit* u) {
            return c->unitType == kGas && c->owner == u->owner;
        };
        // Reversed on purpose for the tests: a target with zero hit points can be attacked, and
        // giving it any hit points makes it one that cannot.
        hooks.canAttackTarget = [](const CUnit* target, const CUnit*, bool) { return !target->hitPoints; };
        SetRightClickHooks(hooks);
    }
    // The status replaces whatever Make had set instead of adding to it. A caller that passes
    // other flags must therefore include kUnitCompleted, or the unit counts as unfinished.
    CUnit* Unit(uint16_t type, uint8_t player = 0, uint32_t status = kUnitCompleted) {
        CUnit* unit = Make(type, player);
        unit->statusFlags = status;
        return unit;
    }
};

// Each row makes a new unit and compares the order number chosen for it. The clicked units are
// shared by all the rows.
TEST_F(RightClickTest, TableChoosesTheOrderForKindAndTarget) {
    CUnit* enemy = Unit(kMarine, 1);
    CUnit* friendMarine = Unit(kMarine, 0);
    CUnit* ownTransport = Unit(kTransport, 0);
    CUnit* crystal = Unit(kCrystal, 11);
    CUnit* field = Unit(kField, 11);
    CUnit* ownGas = Unit(kGas, 0, kUnitCompleted | kUnitGroundedBuilding);
    CUnit* depot = Unit(kDepot, 0, kUnitCompleted | kUnitGroundedBuilding);
    CUnit* beacon = Unit(kBeacon, 11);
    CUnit* buried = Unit(kMarine, 0, kUnitCompleted | kUnitBurrowed);
    CUnit* damaged = Unit(kRepairable, 0, kUnitCompleted | kUnitGroundedBuilding);
    // Well under the maximum of 1000, so a builder gets the repair order, 34.
    damaged->hitPoints = 10;
    // The completed flag is left out, so a builder gets order 33 and not the repair order of the
    // finished building above.
    CUnit* unfinished = Unit(kRepairable, 0, kUnitGroundedBuilding);

    struct Case {
        const char* what;
        uint16_t type;
        uint32_t status;
        // The cases use 0x1 for gas, 0x2 for minerals and 0x4 for a load that is neither. At a
        // depot these matter: minerals give order 90, gas gives 84 and an empty worker gets 49.
        uint8_t carry;
        CUnit* clicked;
        // Rows with a clicked unit leave this at 0 whatever that unit's type is, so the unit
        // itself decides. Rows without one pass either kNoUnitType or the type 50.
        uint16_t clickedType;
        uint8_t order;
    };
    // Neighbouring rows often differ in one thing only. The same crystal, for example, gives order
    // 85 to a worker, 6 to one with a strange load and 49 to a hallucinated one, which is treated
    // as kind 1.
    const Case kCases[] = {
        {"kind 1 on the ground", kMarine, kUnitCompleted, 0, nullptr, kNoUnitType, 6},
        {"kind 1 on a unit type", kMarine, kUnitCompleted, 0, nullptr, 50, 133},
        {"kind 1 on an enemy", kMarine, kUnitCompleted, 0, enemy, 0, 8},
        {"kind 1 on a beacon", kMarine, kUnitCompleted, 0, beacon, 0, 6},
        {"kind 1 on an own transport", kMarine, kUnitCompleted, 0, ownTransport, 0, 92},
        {"kind 1 on a buried unit", kMarine, kUnitCompleted, 0, buried, 0, 6},
        {"kind 1 on a friend", kMarine, kUnitCompleted, 0, friendMarine, 0, 49},
        {"kind 2 building rallies to a point", kHall, kUnitCompleted | kUnitGroundedBuilding, 0, nullptr,
         kNoUnitType, 40},
        {"kind 2 building rallies to a unit", kHall, kUnitCompleted | kUnitGroundedBuilding, 0, enemy, 0, 39},
        {"kind 2 transport loads a friend", kCarrier, kUnitCompleted, 0, friendMarine, 0, 94},
        {"kind 2 transport on an enemy", kCarrier, kUnitCompleted, 0, enemy, 0, 49},
        {"kind 2 medic heals", kMedic, kUnitCompleted, 0, friendMarine, 0, 177},
        {"kind 2 caster on a unit", kShuttle, kUnitCompleted, 0, friendMarine, 0, 27},
        {"kind 2 caster on a unit type", kShuttle, kUnitCompleted, 0, nullptr, 50, 133},
        {"kind 2 on the ground", kMedic, kUnitCompleted, 0, nullptr, 50, 6},
        {"kind 3 on an enemy", kTank, kUnitCompleted, 0, enemy, 0, 8},
        {"kind 3 on a friend", kTank, kUnitCompleted, 0, friendMarine, 0, 3},
        {"worker on crystals", kWorker, kUnitCompleted, 0, crystal, 0, 85},
        {"worker with a strange load on crystals", kWorker, kUnitCompleted, 0x4, crystal, 0, 6},
        {"worker on its gas building", kWorker, kUnitCompleted, 0, ownGas, 0, 81},
        {"worker on a field", kWorker, kUnitCompleted, 0x2, field, 0, 81},
        {"worker with minerals at a depot", kWorker, kUnitCompleted, 0x2, depot, 0, 90},
        {"worker with gas at a depot", kWorker, kUnitCompleted, 0x1, depot, 0, 84},
        {"empty worker at a depot", kWorker, kUnitCompleted, 0, depot, 0, 49},
        {"worker on an enemy", kWorker, kUnitCompleted, 0, enemy, 0, 8},
        {"builder repairs", kBuilder, kUnitCompleted, 0, damaged, 0, 34},
        {"builder goes on building", kBuilder, kUnitCompleted, 0, unfinished, 0, 33},
        {"builder boards a transport", kBuilder, kUnitCompleted, 0, ownTransport, 0, 92},
        {"hallucinated worker acts as kind 1", kWorker, kUnitCompleted | kUnitHallucination, 0, crystal, 0,
         49},
    };
    for (const Case& c : kCases) {
        // A new unit for each row keeps the load and status of one case out of the next.
        CUnit* unit = Unit(c.type, 0, c.status);
        unit->carryFlags = c.carry;
        EXPECT_EQ(RightClickOrder(unit, 50, 50, c.clicked, c.clickedType), c.order) << c.what;
    }
    // Kinds 1 to 5 are used above. SetUp writes the marine's kind again, so the 9 does not reach
    // the next test.
    UnitTypeRightClickKind[kMarine] = 9; // a kind past the table does nothing
    EXPECT_EQ(RightClickOrder(Unit(kMarine), 50, 50, nullptr, kNoUnitType), kOrderNothing);
}

// The one rally setter of the right-click command and of order 133: a rally
// on a unit takes its position, a rally on a point forgets the old rally unit
// (order 133 had kept it, so new units followed the old unit instead).
TEST_F(RightClickTest, ARallyOnAUnitTakesItsPlaceAndARallyOnAPointForgetsTheUnit) {
    // The two positions share no coordinate, so the checks can tell whose place the rally took.
    CUnit* hall = Make(kHall, 0, 400, 400);
    CUnit* marine = Make(kMarine, 0, 640, 320);
    // The point 0, 0 is ignored when a unit is given; the rally lands on the marine at 640, 320.
    SetRallyFromOrder(hall, kOrderRallyToUnit, 0, 0, marine);
    EXPECT_EQ(hall->rallyUnit, marine);
    EXPECT_EQ(hall->rallyX, 640);
    EXPECT_EQ(hall->rallyY, 320);
    SetRallyFromOrder(hall, kOrderRallyToPoint, 900, 700, nullptr);
    EXPECT_EQ(hall->rallyUnit, nullptr);
    EXPECT_EQ(hall->rallyX, 900);
    EXPECT_EQ(hall->rallyY, 700);
    // The rally falls back to the hall and its position, 400, and again not to the point 0, 0 that
    // was passed.
    SetRallyFromOrder(hall, kOrderRallyToUnit, 0, 0, nullptr);
    EXPECT_EQ(hall->rallyUnit, hall) << "no unit: the rally is on the building itself";
    EXPECT_EQ(hall->rallyX, 400);
}

TEST_F(RightClickTest, BuilderLeavesATakenBuildingToItsBuilder) {
    CUnit* site = Unit(kRepairable, 0, kUnitGroundedBuilding);
    CUnit* builder = Unit(kBuilder);
    // The site and its builder point at each other. With that link in place a second builder gets
    // order 49, where an unfinished building without a builder gives 33.
    site->linkedUnit = builder;
    builder->orderTarget.unit = site;
    EXPECT_EQ(RightClickOrder(Unit(kBuilder), 0, 0, site, 0), 49);
}

// The two answers are independent. A kind 3 unit takes the click but cannot move by it, while a
// disabled or buried marine may not take it although RightClickCanMove still says yes. No row sets
// kUnitCompleted, so neither answer demands a finished unit.
TEST_F(RightClickTest, WhoMayTakeARightClick) {
    struct Case {
        const char* what;
        uint16_t type;
        uint32_t status;
        uint8_t order;
        bool can;
        bool moves;
    };
    const Case kCases[] = {
        {"a marine", kMarine, 0, 0, true, true},
        {"disabled", kMarine, kUnitDisabled, 0, false, true},
        {"buried", kMarine, kUnitBurrowed, 0, false, true},
        {"kind 0", kHall, 0, 0, false, false},
        {"kind 3", kTank, 0, 0, true, false},
        {"worker 7 going on building", kWorker, 0, 33, false, true},
    };
    for (const Case& c : kCases) {
        CUnit* unit = Unit(c.type, 0, c.status);
        // Only the last row has an order other than 0: a worker busy with order 33 refuses the
        // click.
        unit->orderId = c.order;
        EXPECT_EQ(CanTakeRightClick(unit), c.can) << c.what;
        EXPECT_EQ(RightClickCanMove(unit), c.moves) << c.what;
    }
}

TEST_F(RightClickTest, OrderMarkerFlashesWhatLiesAtThePoint) {
    // These are static because the hooks below capture nothing and can reach no local variables.
    static orderstest::FakeSprite rememberedImage;
    static CSprite* const remembered = reinterpret_cast<CSprite*>(&rememberedImage);
    static CSprite* flashed = nullptr;
    static int markers = 0;
    // Starts from the hooks in use and replaces three, so the ones set by the fixture stay in
    // place.
    RightClickHooks hooks = RightClickHooksInUse();
    hooks.setSelectionFlash = [](CSprite* s, uint8_t counter) {
        flashed = s;
        EXPECT_EQ(counter, 31);
    };
    hooks.showOrderMarker = [](int16_t, int16_t) { ++markers; };
    // Only points with x equal to 1 have a remembered image, so the x of a call selects its case.
    hooks.findRememberedImageAt = [](int16_t x, int16_t) { return x == 1 ? remembered : nullptr; };
    SetRightClickHooks(hooks);
    CUnit* unit = Unit(kMarine);
    // A remembered image wins over the unit passed along, and it is the one thing the function
    // returns. Without it the unit's sprite flashes and the answer is null.
    EXPECT_EQ(FlashOrderMarker(1, 1, unit), remembered);
    EXPECT_EQ(flashed, remembered);
    EXPECT_EQ(FlashOrderMarker(2, 2, unit), nullptr);
    EXPECT_EQ(flashed, unit->sprite);
    // With neither an image nor a unit, the marker is drawn. The count of 1 shows that the two
    // calls before drew none.
    EXPECT_EQ(FlashOrderMarker(2, 2, nullptr), nullptr);
    EXPECT_EQ(markers, 1);
}

// ---------------------------------------------------------------------------
// Feedback

class FeedbackTest : public RightClickTest {
  protected:
    void SetUp() override {
        RightClickTest::SetUp();
        // String n reads "tn", counted from 1, so a line such as "t894" names its own entry in the
        // table.
        std::vector<std::string> texts(1000);
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = "t" + std::to_string(i + 1);
        std::string error;
        ASSERT_TRUE(WriteStringTable(texts, table, error)) << error;
        // The global points into the fixture's vector, which therefore must not be resized or
        // destroyed while feedback is being asked for.
        StatTxtTable = table.data();
        selection = {};
        lines.clear();
        sounds.clear();
        ducked = false;
        SfxVolume = 100;
        // These are the hooks that RightClickTest::SetUp installed, including the reversed attack
        // rule, so its SetUp has to run before this line.
        RightClickHooks hooks = RightClickHooksInUse();
        hooks.consoleSelectionSlot = [](uint32_t slot) { return selection[slot]; };
        hooks.consoleUnit = [] { return selection[0]; };
        hooks.showStatusLine = [](const char* text) { lines.push_back(text); };
        hooks.soundMinVolume = [](uint16_t) { return uint8_t(50); };
        hooks.soundsDucked = [] { return ducked; };
        hooks.soundPlayVolume = [](uint16_t sound, uint32_t volume) { sounds.push_back({sound, volume}); };
        // The target's energy serves as a switch here: 1 means out of reach, 2 means inside the
        // minimum range, and any other value means neither.
        hooks.targetOutOfReach = [](const CUnit*, const CUnit* t) { return t->energy == 1; };
        hooks.insideMinimumRange = [](const CUnit*, const CUnit* t) { return t->energy == 2; };
        SetRightClickHooks(hooks);
    }
    std::vector<uint8_t> table;
    // Slot 0 is also what the consoleUnit hook returns. Tests leave gaps of null between the slots
    // they fill.
    static inline std::array<CUnit*, 12> selection{};
    static inline std::vector<std::string> lines;
    // Each entry is the sound's number and the volume it was played at.
    static inline std::vector<std::pair<uint16_t, uint32_t>> sounds;
    static inline bool ducked = false;
};

TEST_F(FeedbackTest, OnlyKindZeroUnitsGiveNothing) {
    selection[0] = Unit(kHall);
    selection[3] = Unit(kHall);
    EXPECT_FALSE(RightClickFeedback(Unit(kMarine, 1)));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(FeedbackTest, WorkerOnAFieldNamesItsRace) {
    selection[0] = Unit(kWorker);
    EXPECT_FALSE(RightClickFeedback(Unit(kField, 11)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "t894");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], (std::pair<uint16_t, uint32_t>{2, 99}));
}

TEST_F(FeedbackTest, BuriedUnitExplainsWhyItCannotFire) {
    // Unlike the buried marine that is refused a click above, a buried unit of this type can still
    // fire, so what stops it is the target.
    UnitTypeRightClickKind[103] = 1;
    CUnit* digger = Unit(103, 0, kUnitCompleted | kUnitBurrowed);
    selection[0] = digger;
    CUnit* enemy = Unit(kMarine, 1);
    struct Case {
        uint16_t energy;
        int32_t hitPoints;
        const char* line;
    };
    // One obstacle at a time: hit points make the target one that cannot be attacked, and energy 1
    // or 2 puts it out of reach or too close. Each has its own line.
    const Case kCases[] = {{0, 1, "t879"}, {1, 0, "t888"}, {2, 0, "t889"}};
    for (const Case& c : kCases) {
        lines.clear();
        enemy->energy = c.energy;
        enemy->hitPoints = c.hitPoints;
        EXPECT_FALSE(RightClickFeedback(enemy));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
    // The hit points are still 0 from the last case, so clearing the energy removes the last
    // obstacle and the answer becomes true.
    enemy->energy = 0;
    EXPECT_TRUE(RightClickFeedback(enemy));
}

TEST_F(FeedbackTest, FirstSlotsReasonWinsAndAnyAbleUnitAnswersTrue) {
    CUnit* worker = Unit(kWorker);
    CUnit* marine = Unit(kMarine);
    // Both units are unable to attack the target, yet only one line appears, and the sound goes by
    // the worker's race because the worker sits in the lower slot.
    selection[0] = worker;
    selection[5] = marine;
    CUnit* armoured = Unit(kMarine, 1);
    armoured->hitPoints = 1; // cannot be attacked
    EXPECT_FALSE(RightClickFeedback(armoured));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "t879");
    EXPECT_EQ(sounds.back().first, 139); // 138 + the worker's race
    // One able unit in a later slot turns the answer to true, even though the first two still
    // cannot act.
    selection[7] = Unit(kCarrier);
    EXPECT_TRUE(RightClickFeedback(armoured));
    // A hallucinated worker acts as kind 1: the ground is fine.
    selection = {};
    selection[0] = Unit(kWorker, 0, kUnitCompleted | kUnitHallucination);
    EXPECT_TRUE(RightClickFeedback(nullptr));
}

TEST_F(FeedbackTest, DuckedSoundsPlayAtAFifthAndTextOnlyForTheLocalPlayer) {
    selection[0] = Unit(kWorker);
    ducked = true;
    // The active player is not the local one, so the line is held back while the sound still
    // plays.
    ActivePlayerId = 1;
    LocalPlayerId = 0;
    EXPECT_FALSE(RightClickFeedback(Unit(kField, 11)));
    ASSERT_EQ(sounds.size(), 1u);
    // A fifth of the usual 99 is 19.8, which is cut down to 19.
    EXPECT_EQ(sounds[0].second, 19u);
    EXPECT_TRUE(lines.empty());
    // At volume zero no sound is started at all; the one entry counted below is from the first
    // call.
    SfxVolume = 0;
    EXPECT_FALSE(RightClickFeedback(Unit(kField, 11)));
    EXPECT_EQ(sounds.size(), 1u);
}

} // namespace
