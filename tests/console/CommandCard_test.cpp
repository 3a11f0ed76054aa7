// The command card in a headless match of the install: the set each unit
// type of the install shows and the nine-place fill, conditions by
// selection, each action's exact command bytes, and the disabled text of a
// missing requirement chosen per fill.
#include "console/ButtonActions.h"
#include "console/ButtonConditions.h"
#include "console/ButtonSets.h"
#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "ingame/PlacementBox.h"
#include "ingame/Selection.h"
#include "ingame/TextLines.h"
#include "match/ReplayControls.h"
#include "match/TurnBuffer.h"
#include "objects/CSprite.h"
#include "objects/UnitCounts.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <string>
#include <vector>

namespace {

using matchtest::HarnessFixture;
using Bytes = std::vector<uint8_t>;

// Every unit type the install defines.
constexpr uint16_t kInstallTypes[] = {0,  5,   7,   8,   11,  35,  37,  41,  43,  60, 64,
                                      65, 106, 109, 110, 131, 132, 133, 149, 154, 157};

// Places one unit for each entry of kInstallTypes, all owned by player 0, then one worker of
// player 1. Placement order matters: the tests take Unit(i) as the unit of kInstallTypes[i], and
// the extra worker as the index just past the list, which is 21.
class CommandCardTest : public HarnessFixture {
  protected:
    void SetUp() override {
        HarnessFixture::SetUp();
        std::vector<harness::UnitPlacement> units;
        int16_t x = 100;
        for (uint16_t type : kInstallTypes) {
            units.push_back({type, 0, x, 300});
            // The sum is an int, so it is narrowed back to the placement's 16-bit coordinate. The
            // row starts at 100 and the twenty-first unit stands at 100 + 20 x 90 = 1900.
            x = int16_t(x + 90);
        }
        units.push_back({7, 1, 1800, 1800}); // another player's worker
        Start(OpenGround(units));
        InstallSelection();
        // The three hook sets are read before InstallConsoleCalls, so TearDown can put back what
        // was in use at this point instead of the console's own hooks.
        savedQueue_ = OrderQueueHooksInUse();
        savedPlacement_ = PlacementBoxHooksInUse();
        savedSelection_ = SelectionHooksInUse();
        InstallConsoleCalls();
        ConsoleRace = 1;
        LoadStatTxt();
        InitCommandCard();
        // Queued() reads from the start of the turn buffer, so the length has to be zero before a
        // test presses anything; otherwise earlier bytes would come first in the comparison.
        TurnBufferLength = 0;
    }
    void TearDown() override {
        // An open placement or targeting is ended while the hooks the test ran with are still
        // installed. Only after that are the saved hooks put back and the card and strings
        // released.
        if (Placement.active)
            CancelPlacement();
        if (OrderTargeting.active)
            EndOrderTargeting();
        SetOrderQueueHooks(savedQueue_);
        SetPlacementBoxHooks(savedPlacement_);
        SetSelectionHooks(savedSelection_);
        DestroyCommandCard();
        FreeStatTxt();
        CurrentSelection = {};
        ConsoleSelection = {};
        ConsoleSelectionCount = 0;
        ConsoleUnit = nullptr;
        // 0x10 is the Shift key's virtual code. One test holds it down, and the key table is
        // global, so it is released here for the tests that follow.
        KeyStates[0x10] = 0;
    }
    // Goes the same way as a selection in play: fill CurrentSelection from slot 0, copy it to the
    // console's selection, then mark the card dirty and refresh it. An empty vector selects
    // nothing. The vector may not be longer than CurrentSelection, as the loop does no bounds
    // check.
    static void SelectOnly(std::vector<CUnit*> units) {
        CurrentSelection = {};
        for (size_t i = 0; i < units.size(); ++i)
            CurrentSelection[i] = units[i];
        SyncConsoleSelection();
        CommandCardDirty = 1;
        RefreshCommandCard();
    }
    OrderQueueHooks savedQueue_;
    PlacementBoxHooks savedPlacement_;
    SelectionHooks savedSelection_;
    // Copies only the first TurnBufferLength bytes; what lies beyond that in the buffer is left
    // over from earlier commands and does not count.
    static Bytes Queued() { return Bytes(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength); }
    // Turns a type into its index in kInstallTypes and returns the unit placed at that index.
    // Player 1's worker is never returned, since type 7 is found at index 2 first. A type outside
    // the list gives null.
    static CUnit* Placed(uint16_t type) {
        for (size_t i = 0; i < std::size(kInstallTypes); ++i)
            if (kInstallTypes[i] == type)
                return Unit(uint32_t(i));
        return nullptr;
    }
};

TEST_F(CommandCardTest, EveryInstallTypeShowsTheFirstUnhiddenButtonOfEachPlaceOfItsSet) {
    for (size_t i = 0; i < std::size(kInstallTypes); ++i) {
        CUnit* unit = Unit(uint32_t(i));
        ASSERT_NE(unit, nullptr) << kInstallTypes[i];
        SelectOnly({unit});
        // Each unit carries its own button set number, so the expected set comes from the unit and
        // not from its type.
        const uint16_t set = unit->buttonSet;
        EXPECT_EQ(CurrentButtonSet, set) << "type " << unit->unitType;
        const TBUTTONSET& buttons = ButtonSetOf(set);
        for (uint32_t place = 1; place <= kCardPlaces; ++place) {
            // The expected record is worked out from the set table alone, without the card's code.
            // The search goes through the records in table order and stops at the first one of
            // this place whose condition is not 0.
            const ButtonRecord* expected = nullptr;
            int32_t result = 0;
            for (uint32_t b = 0; b < buttons.count && !expected; ++b) {
                const ButtonRecord& r = buttons.buttons[b];
                if (r.position != place)
                    continue;
                // A condition answers in three ways: 0 hides the button, a positive value shows it
                // enabled, a negative one shows it greyed. If two records share a place and answer
                // 0 and -1, the second is shown and disabled.
                result = r.condition(uint8_t(r.conditionArgument), LocalPlayerId, unit);
                if (result != 0)
                    expected = &r;
            }
            EXPECT_EQ(CardPlaceRecord(place), expected) << "type " << unit->unitType << " place " << place;
            // A hidden place has no enabled state to compare, so only shown places are checked
            // further.
            if (expected) {
                EXPECT_EQ(CardPlaceEnabled(place), result > 0)
                    << "type " << unit->unitType << " place " << place;
            }
        }
    }
}

TEST_F(CommandCardTest, TheSetTableKeepsEachSetsButtonsInPlaceOrderAndNamesEveryFunction) {
    const auto& table = ButtonSetTable();
    for (uint32_t s = 0; s < kButtonSetCount; ++s) {
        for (uint32_t b = 0; b < table[s].count; ++b) {
            const ButtonRecord& r = table[s].buttons[b];
            EXPECT_TRUE(r.position >= 1 && r.position <= 9) << s;
            EXPECT_TRUE(r.condition && r.action) << s;
            // Equal positions are allowed because several records may compete for one place. The
            // comparison is with the previous record, so the first one of a set is skipped.
            if (b > 0) {
                EXPECT_LE(table[s].buttons[b - 1].position, r.position) << "set " << s;
            }
        }
    }
    EXPECT_EQ(table[228].count, 0);
    EXPECT_EQ(table[16].sharedSet, 1);
    EXPECT_EQ(table[19].sharedSet, 2);
    // Compares the array pointers, not the contents: two equal copies would fail here.
    EXPECT_EQ(table[0].buttons, table[32].buttons) << "sets of one row share one array";
    EXPECT_EQ(table[229].count, 1);
    EXPECT_EQ(table[229].buttons[0].text, 688);
    EXPECT_EQ(table[106].buttons[1].actionArgument, 7) << "the main building trains the worker";
}

TEST_F(CommandCardTest, AnotherPlayersUnitShowsNineEmptyPlaces) {
    // The index just past the type list is player 1's worker. Its type has buttons when player 0
    // owns it, so the empty card comes from the owner.
    SelectOnly({Unit(uint32_t(std::size(kInstallTypes)))});
    for (uint32_t place = 1; place <= kCardPlaces; ++place)
        EXPECT_EQ(CardPlaceRecord(place), nullptr) << place;
}

TEST_F(CommandCardTest, MixedSelectionsTakeTheMixedOrTheWorkersSet) {
    SelectOnly({Placed(0), Placed(37)});
    EXPECT_EQ(CurrentButtonSet, kSetMixed);
    SelectOnly({Placed(7), Placed(41)});
    EXPECT_EQ(CurrentButtonSet, kSetWorkers) << "two workers of different types";
    // Placed(0) returns the same unit both times, so two slots hold one pointer. The choice of set
    // looks at the types in the slots, and these agree.
    SelectOnly({Placed(0), Placed(0)});
    EXPECT_EQ(CurrentButtonSet, 0) << "one type is a uniform selection";
}

TEST_F(CommandCardTest, ASingleUnitMovesToSlotZeroAndNothingSelectedShowsNoSet) {
    CurrentSelection = {};
    // The unit is put in slot 5 with the slots before it empty, to show that the sync closes the
    // gap and does not copy slot by slot.
    CurrentSelection[5] = Placed(7);
    SyncConsoleSelection();
    EXPECT_EQ(ConsoleSelection[0], Placed(7));
    EXPECT_EQ(ConsoleSelectionCount, 1);
    for (uint32_t i = 1; i < kConsoleSlots; ++i)
        EXPECT_EQ(ConsoleSelection[i], nullptr);
    SelectOnly({});
    EXPECT_EQ(ConsoleUnit, nullptr);
    EXPECT_EQ(CurrentButtonSet, kSetNone);
}

TEST_F(CommandCardTest, AHotkeyPressesTheFirstUsableButtonWhoseStringBeginsWithIt) {
    SelectOnly({Placed(106)});
    const ButtonRecord* train = CardPlaceRecord(1);
    ASSERT_NE(train, nullptr);
    ASSERT_TRUE(CardPlaceEnabled(1)) << "the main building can train its worker";
    const char* text = StatTxtString(train->text);
    ASSERT_TRUE(text && text[0]);
    // CardHotkey answers with the place whose button the key pressed, and 0 when no button took
    // it. The second argument tells whether the key event is a repeat.
    EXPECT_EQ(CardHotkey(uint16_t(std::toupper(text[0])), false), 1u)
        << "upper case finds the lower-case key";
    EXPECT_EQ(CardHotkey(uint16_t(text[0]), true), 0u) << "key repeat is ignored";
    EXPECT_EQ(CardHotkey('#', false), 0u);
}

TEST_F(CommandCardTest, EachActionQueuesItsExactCommandBytes) {
    SelectOnly({Placed(106)});
    struct Case {
        const char* action;
        uint16_t argument;
        uint8_t shift;
        Bytes bytes;
    };
    // Where a command carries the 16-bit argument, it goes low byte first: Train 7 gives 7, 0.
    // Research and Upgrade send one byte of it, and BuildHangarUnit drops its 73 altogether.
    // Commands that can be queued end in the shift value, while the plain cancels are a single
    // byte.
    const Case cases[] = {
        {"Stop", 0, 0, {0x1A, 0}},
        {"Stop", 0, 1, {0x1A, 1}},
        {"HoldPosition", 0, 1, {0x2B, 1}},
        {"Train", 7, 0, {0x1F, 7, 0}},
        {"CancelTrain", 254, 0, {0x20, 254, 0}},
        {"Research", 5, 0, {0x30, 5}},
        {"CancelResearch", 0, 0, {0x31}},
        {"Upgrade", 16, 0, {0x32, 16}},
        {"CancelUpgrade", 0, 0, {0x33}},
        {"CancelAddon", 0, 0, {0x34}},
        {"CancelConstruction", 0, 0, {0x18}},
        {"CancelSelected", 0, 0, {0x19}},
        {"BuildHangarUnit", 73, 0, {0x27}},
        {"Burrow", 0, 1, {0x2C, 1}},
        {"Unburrow", 0, 0, {0x2D, 0}},
        {"Decloak", 0, 0, {0x22, 0}},
        {"Command26", 0, 0, {0x26, 0}},
        {"Command25", 0, 0, {0x25, 0}},
        {"Command1B", 0, 0, {0x1B}},
        {"Command1C", 0, 0, {0x1C}},
        {"Command2A", 0, 0, {0x2A}},
        {"Command2E", 0, 0, {0x2E}},
        {"Command5A", 0, 0, {0x5A}},
        {"ReturnCargo", 0, 1, {0x1E, 1}},
    };
    for (const Case& c : cases) {
        // Emptied before each action so that the bytes compared belong to this case alone.
        TurnBufferLength = 0;
        const ButtonAction action = ButtonActionNamed(c.action);
        // An unknown name gives a null pointer; the assertion ends the test before the call
        // through it.
        ASSERT_NE(action, nullptr) << c.action;
        action(c.argument, c.shift);
        EXPECT_EQ(Queued(), c.bytes) << c.action;
    }
    TurnBufferLength = 0;
    ButtonActionNamed("LiftOff")(0, 0);
    // LiftOff takes its target from the selected unit's own position and ignores the argument.
    // Each coordinate goes low byte first: an x of 1180 is 0x049C and is queued as 0x9C, 0x04.
    const int16_t x = Placed(106)->sprite->x, y = Placed(106)->sprite->y;
    EXPECT_EQ(Queued(), (Bytes{0x2F, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)}));
}

// During playback the card shows the replay controls: the pause toggles,
// slower and faster step the speed through command 0x56 (paused, speed,
// multiplier), both greyed while paused or at their limit; a viewer whose
// commands do not count sees none of them.
TEST_F(CommandCardTest, TheReplaySetsDriveThePlaybackControls) {
    const MatchHooks savedMatch = MatchHooksInUse();
    const ReplaySpeedState savedSpeed = ReplaySpeed;
    // The hook is a plain function pointer, so its lambda cannot capture. The flag is static to be
    // readable there, and is set back to true at the end because it outlives the test.
    static bool lowest = true;
    MatchHooks hooks = savedMatch;
    hooks.isReplayPaused = [] { return ReplaySpeed.paused; };
    hooks.isLowestActivePlayer = [] { return lowest; };
    SetMatchHooks(hooks);
    ReplayPlayback = 1;
    // Puts playback in the wanted state and refills the card, then empties the turn buffer so that
    // nothing from the setup is left in it.
    const auto show = [](uint32_t speed, bool paused, uint32_t multiplier) {
        SetReplaySpeed(speed, paused, multiplier);
        CommandCardDirty = 1;
        RefreshCommandCard();
        TurnBufferLength = 0;
    };
    const auto press = [](uint32_t place) {
        TurnBufferLength = 0;
        ActivateCardPlace(place);
        return Queued();
    };
    struct Case {
        uint32_t speed;
        bool paused;
        uint32_t multiplier;
        uint16_t set, pauseIcon;
        bool slower, faster;
        Bytes pause, slow, fast;
    };
    // Speed and multiplier are 32-bit values, low byte first, after the paused byte. From speed 3,
    // slower sends 2 and faster 4, both with multiplier 1. At speed 6 with multiplier 16, slower
    // keeps the speed and halves the multiplier to 8. An empty byte list belongs to a greyed
    // button.
    const Case cases[] = {
        {3,
         false,
         1,
         kSetReplayRunning,
         387,
         true,
         true,
         {0x56, 1, 3, 0, 0, 0, 1, 0, 0, 0},
         {0x56, 0, 2, 0, 0, 0, 1, 0, 0, 0},
         {0x56, 0, 4, 0, 0, 0, 1, 0, 0, 0}},
        {3, true, 1, kSetReplayPaused, 386, false, false, {0x56, 0, 3, 0, 0, 0, 1, 0, 0, 0}, {}, {}},
        {0,
         false,
         1,
         kSetReplayRunning,
         387,
         false,
         true,
         {0x56, 1, 0, 0, 0, 0, 1, 0, 0, 0},
         {},
         {0x56, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {6,
         false,
         16,
         kSetReplayRunning,
         387,
         true,
         false,
         {0x56, 1, 6, 0, 0, 0, 16, 0, 0, 0},
         {0x56, 0, 6, 0, 0, 0, 8, 0, 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        show(c.speed, c.paused, c.multiplier);
        const std::string at = "speed " + std::to_string(c.speed) + (c.paused ? " paused" : "");
        EXPECT_EQ(CurrentButtonSet, c.set) << at;
        ASSERT_NE(CardPlaceRecord(7), nullptr) << at;
        EXPECT_EQ(CardPlaceRecord(7)->icon, c.pauseIcon) << at;
        EXPECT_TRUE(CardPlaceEnabled(7)) << at;
        EXPECT_EQ(CardPlaceEnabled(8), c.slower) << at;
        EXPECT_EQ(CardPlaceEnabled(9), c.faster) << at;
        EXPECT_EQ(press(7), c.pause) << at;
        // A greyed button is not pressed; its empty list in the table only fills the column.
        if (c.slower) {
            EXPECT_EQ(press(8), c.slow) << at;
        }
        if (c.faster) {
            EXPECT_EQ(press(9), c.fast) << at;
        }
    }
    lowest = false;
    show(3, false, 1);
    for (uint32_t place = 7; place <= 9; ++place)
        EXPECT_EQ(CardPlaceRecord(place), nullptr) << "another viewer's controls, place " << place;
    lowest = true;
    ReplayPlayback = 0;
    SetMatchHooks(savedMatch);
    SetReplaySpeed(savedSpeed.speed, savedSpeed.paused, savedSpeed.multiplier);
}

TEST_F(CommandCardTest, TheStopButtonClickedWithShiftQueuesItQueued) {
    SelectOnly({Placed(7)});
    const ButtonRecord* stop = CardPlaceRecord(2);
    ASSERT_NE(stop, nullptr);
    KeyStates[0x10] = 0x80;
    ActivateCardPlace(2);
    // The key state byte goes into the command as it is: the shift value is 0x80, the table's
    // pressed bit, and not 1.
    EXPECT_EQ(Queued(), (Bytes{0x1A, 0x80}));
}

TEST_F(CommandCardTest, TargetingAndPlacementForceTheirSetsAndLeaveThem) {
    SelectOnly({Placed(7)});
    ButtonActionNamed("Move")(0, 0);
    EXPECT_TRUE(OrderTargeting.active);
    EXPECT_EQ(OrderTargeting.orderId, 49);
    EXPECT_EQ(OrderTargeting.third, 6);
    // CommandCardDirty is not set here by the test; the refresh after the action has to be enough
    // to switch the set, and likewise after each step below.
    RefreshCommandCard();
    EXPECT_EQ(CurrentButtonSet, kSetTargeting);
    ButtonActionNamed("EndTargeting")(0, 0);
    EXPECT_FALSE(OrderTargeting.active);
    RefreshCommandCard();
    EXPECT_EQ(CurrentButtonSet, 7);

    // Enough to pay for type 109, so that the build action gets as far as the placement.
    PlayerMinerals[0] = 1000;
    // Takes effect at once, as the next line expects the set without a refresh. Ending the
    // placement later leads back to set 7 and not to this menu.
    SetModeButtonSet(239);
    EXPECT_EQ(CurrentButtonSet, 239) << "the build menu";
    BtnActBuild30(109, 0);
    ASSERT_TRUE(Placement.active);
    EXPECT_EQ(Placement.type, 109);
    EXPECT_EQ(Placement.order, 30);
    RefreshCommandCard();
    EXPECT_EQ(CurrentButtonSet, kSetPlacement);
    ButtonActionNamed("EndPlacement")(0, 0);
    EXPECT_FALSE(Placement.active);
    RefreshCommandCard();
    EXPECT_EQ(CurrentButtonSet, 7) << "back to the worker's own set";
}

TEST_F(CommandCardTest, TooLittleOfTheFirstResourceStartsNoPlacementAndKeepsThePendingCost) {
    SelectOnly({Placed(7)});
    PlayerMinerals[0] = 40;
    BtnActBuild30(109, 0);
    EXPECT_FALSE(Placement.active);
    // The cost is written even though the check then fails, and no command is queued for the
    // refused build.
    EXPECT_EQ(PendingCost[0].minerals, UnitTypeMineralCost[109]);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(CommandCardTest, TheEnergyOfATechIsComparedInThirtyTwoBits) {
    SelectOnly({Placed(8)});
    UnitRuleHooks rules = UnitRules();
    const UnitRuleHooks saved = rules;
    // The replacement ignores its argument, so the tech number passed below does not matter; only
    // the cost and the unit's energy do.
    rules.techEnergyCost = [](uint8_t) -> uint16_t { return 300; };
    SetUnitRuleHooks(rules);
    // Energy is held in 256ths. The full cost is 76800, more than 12000, so the answer must be no,
    // while the wrapped 11264 would pass as affordable.
    Placed(8)->energy = 12000; // 300 x 256 wraps to 11264 in 16 bits
    EXPECT_FALSE(HasEnergyForTech(1));
    // 40 x 256 = 10240, which fits in 16 bits and is below 12000, so the same unit can now pay.
    rules.techEnergyCost = [](uint8_t) -> uint16_t { return 40; };
    SetUnitRuleHooks(rules);
    EXPECT_TRUE(HasEnergyForTech(1));
    SetUnitRuleHooks(saved);
    SpellOrders orders;
    EXPECT_FALSE(SpellTargetingOrders(5, orders)) << "tech 5 starts no targeting";
    ASSERT_TRUE(SpellTargetingOrders(8, orders));
    EXPECT_EQ(orders.unit, 113);
    EXPECT_EQ(orders.fog, 114);
}

TEST_F(CommandCardTest, AMissingRequirementsTextIsChosenForOneFillOnly) {
    // A set of one disabled button of our own, shown through the mode set.
    static const ButtonRecord kRefused[] = {
        {1, 7, [](uint16_t, uint8_t, const CUnit*) -> int32_t { return -1; }, BtnActTrain, 0, 7, 592, 702},
    };
    SelectOnly({Placed(106)});
    const TBUTTONSET& real = ButtonSetOf(106);
    (void)real;
    RequirementError = 21;
    ModeButtonSet = 248; // any forced set, its records replaced below
    const auto& table = ButtonSetTable();
    // The table is handed out as const but is shared by the whole program, so its entry is saved
    // first and put back at the end. The record it points to meanwhile is static and stays valid
    // through both fills.
    auto& writable = const_cast<TBUTTONSET&>(table[248]);
    const TBUTTONSET saved = writable;
    writable = {1, kRefused, kNoSharedSet};
    CommandCardDirty = 1;
    RefreshCommandCard();
    EXPECT_FALSE(CardPlaceEnabled(1));
    EXPECT_EQ(CardPlaceDisabledText(1), 762);
    EXPECT_EQ(kRefused[0].disabledText, 702) << "the table keeps its own text";
    // This error leads to no text of its own, so the record's 702 shows again. Had the first fill
    // written 762 into the record, it would still be there now.
    RequirementError = 3;
    CommandCardDirty = 1;
    RefreshCommandCard();
    EXPECT_EQ(CardPlaceDisabledText(1), 702);
    writable = saved;
    ModeButtonSet = kSetNone;
}

// One row changes the second of two selected units and gives the condition's expected answer for
// the pair. The first unit stays as placed. An order of 0 means that the second unit keeps the
// order it has.
struct ConditionCase {
    const char* condition;
    uint16_t argument;
    uint32_t statusBits; // of the second selected unit
    uint8_t carry;       // of the second selected unit
    uint8_t order;       // of the second selected unit
    int32_t expected;
};

TEST_F(CommandCardTest, ConditionsFollowTheSelection) {
    const ConditionCase cases[] = {
        {"Always", 0, 0, 0, 0, 1},
        {"NoneBurrowed", 0, 0, 0, 0, 1},
        {"NoneBurrowed", 0, kUnitBurrowed, 0, 0, 0},
        {"SameBurrowState", 0, kUnitBurrowed, 0, 0, 0},
        {"SameBurrowState", 0, 0, 0, 0, 1},
        {"AnyCarrying", 0, 0, 0, 0, 0},
        {"AnyCarrying", 0, 0, 0x2, 0, 1},
        {"AnyNotCarrying", 0, 0, 0x1, 0, 1},
        {"NotAllOrder33", 0, 0, 0, 33, 1},
        {"AllOrder33", 0, 0, 0, 33, 0},
        {"UnburrowedCarrying", 0, kUnitBurrowed, 0x1, 0, 0},
        {"NoType25Or30", 0, 0, 0, 0, 1},
    };
    CUnit* lead = Placed(7);
    CUnit* other = Placed(41);
    for (const ConditionCase& c : cases) {
        const uint32_t savedStatus = other->statusFlags;
        const uint8_t savedCarry = other->carryFlags, savedOrder = other->orderId;
        // The status bits are added to those the unit already has, while the carry flags are
        // replaced. All three fields are put back after the case, because the next row uses the
        // same unit.
        other->statusFlags |= c.statusBits;
        other->carryFlags = c.carry;
        other->orderId = c.order ? c.order : savedOrder;
        SelectOnly({lead, other});
        const ButtonCondition condition = ButtonConditionNamed(c.condition);
        ASSERT_NE(condition, nullptr) << c.condition;
        // The condition is handed only the lead unit, so a result that depends on the other one
        // comes from the selection. With order 33 on the other unit alone, NotAllOrder33 gives 1
        // and AllOrder33 gives 0.
        EXPECT_EQ(condition(c.argument, 0, lead), c.expected) << c.condition;
        other->statusFlags = savedStatus;
        other->carryFlags = savedCarry;
        other->orderId = savedOrder;
    }
    SelectOnly({Placed(106)});
    EXPECT_EQ(BtnCondQueueHasUnit(0, 0, Placed(106)), 0) << "an idle producer's slot holds 228";
    SelectOnly({Placed(35)});
    EXPECT_EQ(BtnCondTech28Group(0, 0, Placed(35)), 0) << "tech 28 not offered";
}

TEST_F(CommandCardTest, SelectingLarvaeWithNoneNearLeavesTheSelectionAlone) {
    SelectOnly({Placed(131)});
    ButtonActionNamed("SelectLarvae")(0, 0);
    EXPECT_EQ(CurrentSelection[0], Placed(131));
}

TEST_F(CommandCardTest, TheMainStringTableGivesNullForZeroAndEmptyPastItsEnd) {
    EXPECT_EQ(StatTxtString(0), nullptr);
    // An index past the end gives an empty string, not null, so only index 0 needs a null check by
    // the caller.
    EXPECT_STREQ(StatTxtString(60000), "");
    ASSERT_NE(StatTxtString(8), nullptr);
    // Type 7 is therefore found at index 8, as index 0 is taken by the null answer.
    EXPECT_STREQ(StatTxtString(8), "Engineer") << "unit names by type + 1";
}

} // namespace

namespace {

// The text lines with the install's match fonts: a message wider than 620
// pixels becomes several lines of one colour, and a single word wider than
// a line is cut inside it.
class TextLineWrapTest : public HarnessFixture {
  protected:
    // The fonts are loaded first, since wrapping measures text with them. The lines are then
    // cleared and set up, so each test starts with none in use.
    void SetUp() override {
        HarnessFixture::SetUp();
        LoadFontSet(FontSetKind::Match, LoadGameFile);
        ClearTextLines();
        InitTextLines();
    }
    void TearDown() override {
        ClearTextLines();
        FreeFontSet();
    }
    // A line counts as used when its first character is not the terminator, so a line holding an
    // empty text counts as free.
    static uint32_t Used() {
        uint32_t n = 0;
        for (const auto& line : TextLines.lines)
            n += line[0] != 0;
        return n;
    }
};

TEST_F(TextLineWrapTest, LongTextsWrapAtSixHundredTwentyPixels) {
    ASSERT_NE(FontNormal, nullptr);
    std::string words;
    // Grows the text a phrase at a time until it is just past 900 pixels: too wide for one line,
    // but short enough for two.
    while (FontTextWidth(words.c_str()) <= 900)
        words += "crystal gas supply ";
    PrintTextLine(60000, words.c_str());
    EXPECT_EQ(Used(), 2u);
    // The newest line stands in row 10 and older ones above it, so the two halves of the message
    // are in rows 9 and 10. The rows are turned into slots because the arrays are indexed by slot.
    const uint32_t last = TextLineSlotOfRow(10), before = TextLineSlotOfRow(9);
    EXPECT_EQ(TextLines.colour[last], TextLines.colour[before]);
    // Both halves must expire together, or part of a message would stay on the screen without the
    // rest.
    EXPECT_EQ(TextLines.expiry[last], TextLines.expiry[before]);
    // FontTextWidth takes no font, it measures with the selected one, so the font is chosen again
    // after printing.
    FontSelect(FontNormal);
    // The wrapping clip runs from x 0 to 620: 621 columns.
    constexpr int32_t kColumns = 621;
    EXPECT_LE(FontTextWidth(TextLines.lines[before].data()), kColumns);
    // Clears the two lines from above so that the count below covers the new text alone.
    ClearTextLines();
    // There is no space to break at, so the wrap has to split between letters. The number of lines
    // depends on the width of the letter, hence the check for at least two.
    PrintTextLine(60000, std::string(400, 'w').c_str());
    EXPECT_GE(Used(), 2u) << "one word wider than a line is cut";
    EXPECT_LE(FontTextWidth(TextLines.lines[TextLineSlotOfRow(9)].data()), kColumns);
}

} // namespace
