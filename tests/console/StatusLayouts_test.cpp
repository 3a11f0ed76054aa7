// The data page's layouts in a match of the install: the kind each kind of
// selection gets, the train queue's order, the cargo pictures' places (also
// for sizes the units table should not hold), the progress of research,
// the cache that redraws only on a change, and the hit-point text.
#include "objects/TechTypes.h"
#include "objects/UnitTypes.h"
#include "tests/console/SavedTypeFields.h"
#include "tests/console/StatusPageFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using consoletest::StatusPageFixture;

// The columns the cases change, put back after each test.
class StatusLayoutsTest : public StatusPageFixture {
  protected:
    // The base set-up runs first, so these copies hold the columns as the started match left them.
    // The columns are globals, and a test may then write to them freely.
    void SetUp() override {
        StatusPageFixture::SetUp();
        shields_ = UnitTypeHasShields;
        supply_ = UnitTypeSupplyProvided;
        capacity_ = UnitTypeTransportCapacity;
        size_ = UnitTypeTransportSize;
        techTime_ = TechResearchTime;
        hitPoints_ = UnitTypeHitPoints;
        // Six matches the number of placements in the base fixture. A placement added there starts
        // idle only if this bound grows with it.
        for (uint32_t i = 0; i < 6; ++i)
            Idle(Unit(i));
    }
    // The columns go back before the base class takes the console down. Without this, a capacity
    // or shield value set by one case would still hold in later tests.
    void TearDown() override {
        UnitTypeHasShields = shields_;
        UnitTypeSupplyProvided = supply_;
        UnitTypeTransportCapacity = capacity_;
        UnitTypeTransportSize = size_;
        TechResearchTime = techTime_;
        UnitTypeHitPoints = hitPoints_;
        StatusPageFixture::TearDown();
    }
    // A completed unit that makes, researches and carries nothing.
    static void Idle(CUnit* u) {
        // An uncompleted building gets the construction layout, so the flag has to be set before
        // another kind can be expected.
        u->statusFlags |= kUnitCompleted;
        // Type 0 is a real unit type, so an empty entry holds kNoUnitType. Filling with zeros
        // would queue five units of type 0.
        u->trainQueue.fill(kNoUnitType);
        u->trainQueueSlot = 0;
        // Bytes 9 and 10 are the ones the research and upgrade cases set to start that work, so
        // both get their "none" value here rather than zero.
        u->typeData.Byte(9) = kNoTech;
        u->typeData.Byte(10) = kNoUpgrade;
        u->secondaryOrderId = 0;
        // Here zero does mean empty, unlike in the train queue: the array holds unit ids, not
        // types.
        u->loadedUnits.fill(0);
    }
    // Each member takes its column's own type, so a plain assignment saves or restores the whole
    // column and follows any change of its size.
    decltype(UnitTypeHasShields) shields_{};
    decltype(UnitTypeSupplyProvided) supply_{};
    decltype(UnitTypeTransportCapacity) capacity_{};
    decltype(UnitTypeTransportSize) size_{};
    decltype(TechResearchTime) techTime_{};
    decltype(UnitTypeHitPoints) hitPoints_{};
};

// Each row retypes one placed unit, prepares it, selects it and compares the layout kind the
// refresh chose. Selections of two units and of none follow the table, as they need no
// preparation.
TEST_F(StatusLayoutsTest, EverySelectionGetsItsLayoutKind) {
    struct Case {
        const char* what;
        // Index into the base fixture's placements: 0 is a walker of the local player, 2 a
        // building, 3 another player's building and 4 a transport.
        uint32_t placement;
        uint16_t type;
        // A plain function pointer, so the lambdas in the table can't capture. They reach other
        // units through the static Unit and the columns as globals.
        void (*prepare)(CUnit* unit);
        uint8_t kind;
    };
    const auto none = [](CUnit*) {};
    const Case kCases[] = {
        {"a type that shows its name only", 0, 4, none, kLayoutNone},
        {"a walker", 0, 0, none, kLayoutUnit},
        {"a shielded building", 2, 106, [](CUnit*) { UnitTypeHasShields[106] = 1; }, kLayoutBuildingIcons},
        {"another player's building", 3, 106, none, kLayoutPlain},
        {"a building training", 2, 106, [](CUnit* u) { u->trainQueue[0] = 0; }, kLayoutTrainQueue},
        {"a building under construction", 2, 106, [](CUnit* u) { u->statusFlags &= ~kUnitCompleted; },
         kLayoutConstruction},
        {"a building researching", 2, 106, [](CUnit* u) { u->typeData.Byte(9) = 1; }, kLayoutResearch},
        {"a building upgrading", 2, 106, [](CUnit* u) { u->typeData.Byte(10) = 3; }, kLayoutUpgrade},
        {"a building making an add-on", 2, 106,
         [](CUnit* u) {
             // The order alone is not the whole state: the building also points at the unit it
             // makes, and that unit must be unfinished. SetUp marked unit 3 completed, so its flag
             // is cleared here.
             u->secondaryOrderId = 37;
             u->buildUnit = Unit(3);
             Unit(3)->statusFlags &= ~kUnitCompleted;
         },
         kLayoutMakingUnit},
        {"a morphing unit", 0, 36, [](CUnit* u) { u->trainQueue[0] = 37; }, kLayoutMorph},
        {"a transport with a unit aboard", 4, 11,
         [](CUnit* u) {
             // The capacity is written here so that the row does not depend on the loaded table.
             // The hold stores ids, hence UnitToId.
             UnitTypeTransportCapacity[11] = 8;
             u->loadedUnits[0] = UnitToId(Unit(5));
         },
         kLayoutCargo},
        {"a supply building", 2, 106, [](CUnit*) { UnitTypeSupplyProvided[106] = 16; }, kLayoutSupply},
        {"a silo making its missile", 2, 108, [](CUnit* u) { u->trainQueue[0] = 14; }, kLayoutMissile},
        {"a type that shows hit points only", 0, 13, none, kLayoutHitPoints},
        {"a crystal field", 2, 176, none, kLayoutResource},
    };
    for (const Case& c : kCases) {
        // Rows change globals as well as units, so each one gets a fresh match. Taking down first
        // keeps the calls paired, since the framework has already run SetUp once and runs TearDown
        // after the body.
        TearDown();
        SetUp();
        // Supply or shields on type 106 would select another layout for the plain building rows.
        // Clearing must come before prepare, because the supply and shield rows set these columns
        // again.
        UnitTypeSupplyProvided[106] = 0;
        UnitTypeHasShields[106] = 0;
        CUnit* unit = Unit(c.placement);
        // The type is overwritten on a unit already placed, so a row can test a type the fixture
        // never places, such as 176 on the building's unit.
        unit->unitType = c.type;
        c.prepare(unit);
        Select({unit});
        EXPECT_EQ(StatusLayoutKind, c.kind) << c.what;
    }
    // The last row changed only unit 2, so units 0 and 1 are still the idle walkers SetUp left.
    Select({Unit(0), Unit(1)});
    EXPECT_EQ(StatusLayoutKind, kLayoutGroup) << "two walkers";
    EXPECT_TRUE(Shown(kStatGroupFirstId) && Shown(kStatGroupFirstId + 1) && !Shown(kStatGroupFirstId + 2));
    Select({});
    EXPECT_EQ(StatusLayoutKind, kLayoutNone) << "nothing selected";
    EXPECT_FALSE(Shown(kStatNameId));
}

// The queue is a ring of five read from trainQueueSlot. With slot 3, position i shows entry (3 +
// i) % 5, which is entries 3, 4, 0, 1, 2 and so types 3, 5, 0, 1 and none.
TEST_F(StatusLayoutsTest, TheTrainQueueShowsItsEntriesFromTheCurrentSlot) {
    CUnit* building = Unit(2);
    building->trainQueue = {0, 1, kNoUnitType, 3, 5};
    building->trainQueueSlot = 3;
    Select({building});
    ASSERT_EQ(StatusLayoutKind, kLayoutTrainQueue);
    const uint16_t expected[5] = {3, 5, 0, 1, kNoUnitType};
    // The first position and the empty one expect 2, and the filled positions behind the first
    // expect 4.
    const int16_t frames[5] = {2, 4, 4, 4, 2};
    for (int16_t i = 0; i < 5; ++i) {
        const int16_t id = int16_t(kStatQueueFirstId + i);
        const StatControlData* d = StatControlDataOf(id);
        EXPECT_EQ(d->value, frames[i]) << "position " << i;
        if (expected[i] == kNoUnitType) {
            EXPECT_EQ(d->icon.kind, StatIconKind::EmptySlot) << "position " << i;
            // An empty position has a picture of its own, counted from 6: position 4 expects frame
            // 10.
            EXPECT_EQ(d->icon.frame, 6 + i) << "position " << i;
            EXPECT_TRUE(Control(id)->flags & kCtrlDisabled);
            EXPECT_EQ(Text(id), "");
        } else {
            EXPECT_EQ(d->icon.kind, StatIconKind::UnitType) << "position " << i;
            EXPECT_EQ(d->icon.id, expected[i]) << "position " << i;
            EXPECT_FALSE(Control(id)->flags & kCtrlDisabled);
        }
    }
    EXPECT_EQ(Text(kStatQueueFirstId), "1 ");
    // The literal is split because a hex escape takes every hex digit after it: "\x032" would be
    // the single character 0x32, not 0x03 followed by "2".
    EXPECT_EQ(Text(kStatQueueFirstId + 1), "\x03"
                                           "2\x01 ");
    // Another layout hides the queue.
    Select({Unit(0)});
    // A negative id jumps to the first queue picture, so the loop checks the caption and then the
    // run of ids up to the frame, without the ids in between.
    for (int16_t id = kStatQueueCaptionId; id <= kStatQueueFrameId; id = id < 0 ? kStatQueueFirstId : id + 1)
        EXPECT_FALSE(Shown(id)) << id;
}

// Four-slot pictures start at id 18, two-slot ones at 21 and one-slot ones at 25. Larger units are
// placed first, and each later picture follows from the slots already taken.
TEST_F(StatusLayoutsTest, CargoPicturesArePlacedBySizeAndNeverLeaveTheirClass) {
    // Types 0, 1 and 2 stand for units of the sizes a case needs.
    struct Case {
        const char* what;
        uint32_t space;
        std::vector<uint8_t> sizes;
        // The expected control for each unit, in cargo order; 0 means the unit gets no picture.
        std::vector<int16_t> ids;
    };
    // In a hold of 8, sizes 4, 1, 1 give 18 for slots 0 to 3, then 25 + 4 = 29 and 30. A hold of 4
    // is centred and starts at slot 2, so a unit of size 2 gets 21 + 2 / 2 = 22.
    const Case kCases[] = {
        {"a small transport centres its pictures", 4, {2}, {22}},
        {"four slots first, then one", 8, {4, 1, 1}, {18, 29, 30}},
        {"classes in cargo order", 8, {1, 4, 1}, {29, 18, 30}},
        {"eight of one slot", 8, {1, 1, 1, 1, 1, 1, 1, 1}, {25, 26, 27, 28, 29, 30, 31, 32}},
        {"a size of three counts as two", 8, {3, 3}, {21, 22}},
        {"a size the table should not hold counts as four", 8, {8, 8}, {18, 19}},
        {"units beyond the class's pictures are not pictured", 8, {9, 9, 9, 9}, {18, 19, 20, 0}},
        {"nine of one slot in eight pictures",
         8,
         {1, 1, 1, 1, 1, 1, 1, 1, 1},
         {25, 26, 27, 28, 29, 30, 31, 32, 0}},
    };
    for (const Case& c : kCases) {
        std::vector<uint16_t> types;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // Unit i gets type i, so each has a size entry of its own. The nine-unit case writes
            // entries 0 to 8, and TearDown puts them back.
            types.push_back(uint16_t(i));
            UnitTypeTransportSize[i] = c.sizes[i];
        }
        std::vector<int16_t> ids(types.size());
        PlaceCargo(types.data(), uint32_t(types.size()), c.space, ids.data());
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    // Whatever the sizes, every picture lies in 18..32.
    for (uint32_t size = 0; size < 256; size += 7) {
        std::vector<uint16_t> types(8);
        for (uint16_t i = 0; i < 8; ++i) {
            types[i] = i;
            UnitTypeTransportSize[i] = uint8_t(size + i * 31);
        }
        std::vector<int16_t> ids(8);
        PlaceCargo(types.data(), 8, 8, ids.data());
        for (int16_t id : ids)
            EXPECT_TRUE(id == 0 || (id >= kStatCargoFirstId && id <= kStatCargoLastId)) << id;
    }
}

TEST_F(StatusLayoutsTest, ATransportShowsItsLoadedUnitsAndTheirUnloadTooltip) {
    UnitTypeTransportCapacity[11] = 8;
    UnitTypeTransportSize[0] = 1;
    CUnit* transport = Unit(4);
    transport->loadedUnits[0] = UnitToId(Unit(5));
    transport->loadedUnits[1] = 0x7FF; // names no live unit
    Select({transport});
    ASSERT_EQ(StatusLayoutKind, kLayoutCargo);
    // One slot in a hold of 8 starts at slot 0, so the passenger gets control 25. The id without a
    // live unit gets no picture, which leaves 26 to 32 hidden.
    EXPECT_EQ(StatControlDataOf(25)->unit, Unit(5));
    EXPECT_EQ(StatControlDataOf(25)->value, 13);
    EXPECT_TRUE(Shown(25));
    for (int16_t id = 26; id <= kStatCargoLastId; ++id)
        EXPECT_FALSE(Shown(id)) << id;
    char text[260];
    StatTooltipText(Control(25), text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("Unload ") + GetUnitShownName(Unit(5)));
    // The loaded unit is hurt: the page redraws.
    EXPECT_EQ(StatusPanelTable[11].test(), 0u);
    // Hit points count in 256ths, so this takes one whole point. The passenger is hurt, not the
    // selected transport, so the test must look into the hold.
    Unit(5)->hitPoints -= 256;
    EXPECT_EQ(StatusPanelTable[11].test(), 1u);
}

TEST_F(StatusLayoutsTest, ResearchProgressNeverGoesBelowZeroOrPastAHundred) {
    // The arguments are total and time left. A total of 0 counts as finished and can't be divided
    // by; otherwise the result is the elapsed share, so 100 with 25 left gives 75.
    EXPECT_EQ(TimeProgressPercent(0, 0), 100u) << "a time of 0";
    EXPECT_EQ(TimeProgressPercent(0, 50), 100u);
    EXPECT_EQ(TimeProgressPercent(100, 150), 0u) << "more time left than the total";
    EXPECT_EQ(TimeProgressPercent(100, 100), 0u);
    EXPECT_EQ(TimeProgressPercent(100, 25), 75u);
    EXPECT_EQ(TimeProgressPercent(100, 0), 100u);
    CUnit* building = Unit(2);
    building->typeData.Byte(9) = 1;
    struct Case {
        uint16_t total, left;
        int16_t percent;
    };
    // The same limits seen through the page: 200 in total with 50 left is 150 / 200, or 75
    // percent, and 250 left of 100 is held at 0.
    for (const Case& c : {Case{0, 30, 100}, Case{100, 250, 0}, Case{200, 50, 75}}) {
        TechResearchTime[1] = c.total;
        building->typeData.SetWord16(7, c.left);
        Select({building});
        ASSERT_EQ(StatusLayoutKind, kLayoutResearch);
        EXPECT_EQ(StatControlDataOf(kStatResearchProgressId)->value, c.percent) << c.total << " " << c.left;
        EXPECT_EQ(StatControlDataOf(kStatResearchIconId)->icon.kind, StatIconKind::Tech);
    }
}

TEST_F(StatusLayoutsTest, TheCacheRedrawsOnlyOnAChange) {
    // Fixes type 0 at 40 hit points and 20 shields, so the cases do not depend on the loaded
    // table.
    consoletest::SavedTypeFields saved{0};
    saved.Set(40, 20, true);
    struct Case {
        const char* what;
        void (*change)(CUnit& unit);
        uint32_t redraw;
    };
    // Shields are shown in whole points, cut down: 20 * 256 + 100 still shows 20 and needs no
    // redraw, while taking 256 shows 19.
    const Case kCases[] = {
        {"nothing", [](CUnit&) {}, 0},
        {"a fraction of a shield point", [](CUnit& u) { u.shields += 100; }, 0},
        {"hit points", [](CUnit& u) { u.hitPoints -= 256; }, 1},
        {"a shield point", [](CUnit& u) { u.shields -= 256; }, 1},
        {"energy", [](CUnit& u) { u.energy = uint16_t(u.energy + 256); }, 1},
        {"a kill", [](CUnit& u) { ++u.killCount; }, 1},
    };
    CUnit* unit = Unit(0);
    for (const Case& c : kCases) {
        // Both values start afresh for each row. Energy and kills keep growing, which does no harm
        // because Select caches them anew.
        unit->hitPoints = 40 * 256;
        unit->shields = 20 * 256;
        // Select must come before the change: its refresh stores the values that test() then
        // compares with.
        Select({unit});
        c.change(*unit);
        EXPECT_EQ(StatusPanelTable[0].test(), c.redraw) << c.what;
    }
    // Another player's unit: its energy is not shown and does not redraw.
    unit->owner = 1;
    Select({unit});
    unit->energy = uint16_t(unit->energy + 256);
    EXPECT_EQ(StatusPanelTable[0].test(), 0u) << "another player's energy";
    unit->owner = 0;
    // A group redraws when one of its units is hurt.
    Select({Unit(0), Unit(1)});
    EXPECT_EQ(GroupChanged(), 0u);
    // This is a single 256th, not a whole point, and it is already enough for the group to count
    // as changed.
    Unit(1)->hitPoints -= 1;
    EXPECT_EQ(GroupChanged(), 1u);
}

TEST_F(StatusLayoutsTest, HitPointTextShowsShieldsOfTypesThatHaveThemAndNoneOverTheLimit) {
    consoletest::SavedTypeFields saved{0};
    saved.Set(40, 20, true);
    CUnit* unit = Unit(0);
    // 39 * 256 + 1 rounds up to 40, so a barely hurt unit still reads 40/40, while 7 * 256 + 200
    // shields read 7.
    unit->hitPoints = 39 * 256 + 1; // whole points round up
    unit->shields = 7 * 256 + 200;  // whole shields truncate
    Select({unit});
    EXPECT_EQ(Text(kStatHitPointsId), "7/20 \x07"
                                      "40/40");
    // The unit keeps its shield points; the type's column alone decides whether the text has a
    // shield part.
    UnitTypeHasShields[0] = 0;
    Select({unit});
    EXPECT_EQ(Text(kStatHitPointsId), "\x07"
                                      "40/40");
    unit->hitPoints = 10 * 256; // a quarter: the low colour
    Select({unit});
    EXPECT_EQ(Text(kStatHitPointsId), "\x06"
                                      "10/40");
    // The limit goes by the type's maximum: the unit itself still has only 10 points.
    saved.Set(10000, 0, false);
    Select({unit});
    EXPECT_EQ(Text(kStatHitPointsId), "") << "more than 9999 hit points shows no text";
}

} // namespace
