/*
 * Checks the lists of terms that decide whether a player may make a unit, research, upgrade, use a
 * tech or give an order. The fixture compiles a small set of text rules, installs the five
 * resulting tables and answers the rules' questions about the match from one global that the tests
 * change. An ask returns 1 when allowed and 0 or -1 when refused, and leaves its reason in the
 * global RequirementError, which has to be read before the next ask. Fixed cases cover single
 * rules, and a randomized comparison holds the compiled lists to the answers of the word-by-word
 * interpreter.
 */
#include "orders/RequirementLists.h"

#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "orders/RequirementTables.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "tools/RequirementCompiler.h"

#include "orders/ProductionQueue.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <vector>

namespace {

// The rows the rules give as telling examples, compiled by our compiler.
constexpr const char* kTellingRules = R"(
unit 0: producer 111; not-making; grounded
unit 1: producer 111; not-making; grounded; 117; 112
unit 43: producer 35; 141 or owns 137
unit 73: producer 72 or producer 82; hangar-room
unit 103: expansion; producer 38; tech 32
unit 106: producer 7; worker-not-constructing
upgrade 0: producer 122; grounded; idle-producer; upgrade-level | 116 | 116
upgrade 60: disabled
use 0: upgraded-type or tech-researched; producer 0 or producer 32 or producer 20 or producer 10
order 0: allow-hallucination
order 2: not-grounded-kind; allow-hallucination
order 36:
order 102:
)";

// The match facts that the rules ask about. The hooks ignore their player and item arguments, so
// one value here answers for every upgrade or tech.
struct World {
    bool expansion = false;
    uint8_t upgradeLevel = 0;
    uint8_t techResearched = 0;
};
// Global because the hooks in SetUp are lambdas without captures and cannot reach the fixture.
World gWorld;

// Installs the telling rules for each test and afterwards puts back the tables, hooks, type flags
// and cheats that were there before.
class RequirementListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Compiling comes first, since the five tables installed below are taken from its result.
        // A rule that does not compile stops the set-up with the compiler's own message.
        ASSERT_TRUE(tools::CompileRequirements(kTellingRules, tables_, error)) << error;
        // The index in previous_ has to match the numeric value of the RequirementTable entry,
        // because TearDown turns the index back into that enum.
        previous_[0] = SetRequirementTable(RequirementTable::Units, tables_.units);
        previous_[1] = SetRequirementTable(RequirementTable::Upgrades, tables_.upgrades);
        previous_[2] = SetRequirementTable(RequirementTable::TechResearch, tables_.research);
        previous_[3] = SetRequirementTable(RequirementTable::TechUse, tables_.use);
        previous_[4] = SetRequirementTable(RequirementTable::Orders, tables_.orders);
        gWorld = {};
        RequirementFacts facts;
        facts.expansionActive = [] { return gWorld.expansion; };
        facts.upgradeLevel = [](uint8_t, uint8_t) { return gWorld.upgradeLevel; };
        // The cap is fixed at 3, so the levels 0 to 2 used by the tests stay below it.
        facts.upgradeMaxLevel = [](uint8_t, uint8_t) { return uint8_t(3); };
        facts.techResearched = [](uint8_t, uint8_t) { return gWorld.techResearched; };
        previousFacts_ = SetRequirementFacts(facts);
        ResetUnitCounts();
        savedFlags_ = UnitTypeFlags;
        UnitTypeFlags = {};
        savedCheats_ = CheatFlags;
    }
    void TearDown() override {
        for (uint32_t t = 0; t < 5; ++t)
            SetRequirementTable(RequirementTable(t), previous_[t]);
        SetRequirementFacts(previousFacts_);
        UnitTypeFlags = savedFlags_;
        CheatFlags = savedCheats_;
    }
    // Builds a unit of player 0 that is idle, with an empty queue and, if grounded, no research or
    // upgrade under way. Such a unit passes the general checks, so a refusal comes from what the
    // test changes or from the list.
    static CUnit Unit(uint16_t type, uint32_t status = kUnitCompleted | kUnitGroundedBuilding) {
        CUnit u;
        u.unitType = type;
        u.owner = 0;
        u.statusFlags = status;
        u.orderId = kOrderNothing;
        u.trainQueue.fill(kNoUnitType);
        if (status & kUnitGroundedBuilding) { // a building's research slots (a hangar's counts otherwise)
            u.typeData.Byte(9) = kNoTech;
            u.typeData.Byte(10) = kNoUpgrade;
        }
        return u;
    }

    // A member, so the compiled words outlive the test body and are still there while TearDown
    // swaps the old tables back in.
    tools::RequirementTables tables_;

  private:
    std::span<const uint16_t> previous_[5];
    RequirementFacts previousFacts_;
    Column<uint32_t, kUnitTypeCount> savedFlags_;
    uint32_t savedCheats_ = 0;
};

enum class Ask { Make, Upgrade, Use, Order };

// One ask and its expected outcome. The level is the one the player already has, so 2 means asking
// for the third. The error is the value RequirementError must hold afterwards, which is 0 when the
// ask is allowed.
struct Case {
    const char* what;
    Ask ask;
    uint32_t item;
    uint16_t unitType;
    uint32_t status;
    std::vector<uint16_t> completed; // types the player has finished
    bool expansion;
    uint8_t level;
    int32_t result;
    uint32_t error;
};

constexpr uint32_t kGround = kUnitCompleted | kUnitGroundedBuilding;
// Completed but without the grounded flag. It serves for lifted buildings and also for units that
// are no buildings at all.
constexpr uint32_t kLifted = kUnitCompleted;
constexpr uint32_t kHallucinated = kUnitCompleted | kUnitHallucination;

// The asking unit's type and the player's finished types are separate inputs. Type 5 asking for
// unit 0 gets kReqErrMissing while no 111 is finished, and kReqErrNotProducer once one is.
TEST_F(RequirementListsTest, TellingRows) {
    // Some rows show how terms combine. Unit 1 is still refused with 117 finished, because 112 is
    // lacking. Unit 43 passes without 141, because owning 137 satisfies the other side of its
    // "or". Upgrade 0 needs no 116 at level 0 but does at level 2, as each further level has its
    // own part of the list. An empty list allows an ordinary unit but not a hallucination, whereas
    // an order with no list is refused outright.
    const Case cases[] = {
        {"its producer, grounded", Ask::Make, 0, 111, kGround, {}, false, 0, 1, 0},
        {"a lifted producer", Ask::Make, 0, 111, kLifted, {}, false, 0, 0, kReqErrLifted},
        {"not its producer, none finished", Ask::Make, 0, 5, kGround, {}, false, 0, -1, kReqErrMissing},
        {"not its producer", Ask::Make, 0, 5, kGround, {111}, false, 0, -1, kReqErrNotProducer},
        {"two buildings missing", Ask::Make, 1, 111, kGround, {117}, false, 0, -1, kReqErrMissing},
        {"both buildings there", Ask::Make, 1, 111, kGround, {117, 112}, false, 0, 1, 0},
        {"one of two producers", Ask::Make, 73, 82, kLifted, {}, false, 0, 1, 0},
        {"neither producer: no hangar", Ask::Make, 73, 5, kLifted, {72}, false, 0, 0, kReqErrNoRoom},
        {"owns the alternative", Ask::Make, 43, 35, kLifted, {137}, false, 0, 1, 0},
        {"without the expansion", Ask::Make, 103, 38, kLifted, {}, false, 0, 0, kReqErrExpansion},
        {"without its tech", Ask::Make, 103, 38, kLifted, {}, true, 0, -1, kReqErrTechNeeded},
        {"an upgrade at level 0", Ask::Upgrade, 0, 122, kGround, {}, false, 0, 1, 0},
        {"level 2 needs 116", Ask::Upgrade, 0, 122, kGround, {}, false, 2, -1, kReqErrMissing},
        {"level 2 with 116", Ask::Upgrade, 0, 122, kGround, {116}, false, 2, 1, 0},
        {"a disabled upgrade", Ask::Upgrade, 60, 122, kGround, {}, false, 0, 0, kReqErrNoList},
        {"no list", Ask::Upgrade, 5, 122, kGround, {}, false, 0, 0, kReqErrNoList},
        {"tech use by its producer", Ask::Use, 0, 32, kLifted, {}, false, 0, -1, kReqErrMissing},
        {"hallucinations may stop", Ask::Order, 0, 5, kHallucinated, {}, false, 0, 1, 0},
        {"an empty list on a hallucination",
         Ask::Order,
         36,
         5,
         kHallucinated,
         {},
         false,
         0,
         0,
         kReqErrHallucination},
        {"a grounded building cannot", Ask::Order, 2, 111, kGround, {}, false, 0, 0, kReqErrWrongKind},
        {"an empty list", Ask::Order, 102, 5, kLifted, {}, false, 0, 1, 0},
        {"an order without a list", Ask::Order, 7, 5, kLifted, {}, false, 0, 0, kReqErrNoList},
    };
    for (const Case& c : cases) {
        // Counts are global, so without this the types finished in one row would satisfy the next.
        ResetUnitCounts();
        for (const uint16_t t : c.completed)
            CompletedUnitCounts[t][0] = 1;
        // The tech fact is not set by the rows and keeps the 0 from SetUp, which is why the rows
        // that need a tech are refused.
        gWorld.expansion = c.expansion;
        gWorld.upgradeLevel = c.level;
        const CUnit u = Unit(c.unitType, c.status);
        int32_t result = 0;
        switch (c.ask) {
            case Ask::Make:
                result = CanMakeUnit(uint16_t(c.item), &u, 0);
                break;
            case Ask::Upgrade:
                result = CanUpgrade(uint8_t(c.item), 0, &u);
                break;
            case Ask::Use:
                result = CanUseTech(&u, uint8_t(c.item), 0);
                break;
            case Ask::Order:
                result = CanIssueOrder(&u, uint8_t(c.item), 0);
                break;
        }
        // The reason is compared as well as the result, since several different refusals share the
        // value 0 or -1.
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(RequirementError, c.error) << c.what;
    }
}

// Unit 111 would satisfy the list of type 0, so each refusal of that type here comes from a check
// made ahead of the list.
TEST_F(RequirementListsTest, EntryChecksComeBeforeTheList) {
    CUnit u = Unit(111);
    EXPECT_EQ(CanMakeUnit(228, &u, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrBadUnitType);
    // The unit belongs to player 0 while player 1 asks.
    EXPECT_EQ(CanMakeUnit(0, &u, 1), 0);
    EXPECT_EQ(RequirementError, kReqErrNotOwner);
    // The front is slot 0, so slot 4 is the last position, and the 0 written there is a real unit
    // type, not an empty slot.
    u.trainQueue[4] = 0; // the slot four places on is taken: full
    EXPECT_EQ(CanMakeUnit(0, &u, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrNoRoom);
    u.trainQueue[4] = kNoUnitType;
    u.statusFlags |= kUnitHallucination;
    EXPECT_EQ(CanMakeUnit(0, &u, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrHallucination) << "before the list";
    // The unit is still a hallucination here, so the reason also shows that the order's number is
    // checked before that flag.
    EXPECT_EQ(CanIssueOrder(&u, 189, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrBadOrder);
    CheatFlags |= kCheatAllTechs;
    const CUnit lab = Unit(122);
    // The telling rules have no research rows. Getting kReqErrResearched instead of kReqErrNoList
    // shows that the cheat is looked at before any list.
    EXPECT_EQ(CanResearch(3, 0, &lab), 0);
    EXPECT_EQ(RequirementError, kReqErrResearched) << "every tech counts as researched";
}

// A list that runs off its table, or a position past it, refuses: the
// interpreter never reads beyond the words it was given.
TEST_F(RequirementListsTest, ListsThatRunOffTheirTableRefuse) {
    // The list of item 0 starts at word 2, after a leading word and the item's number. Its
    // producer matches, but the "or" promises another term and the table ends there, so the match
    // must not count.
    const std::vector<uint16_t> unended = {0, 0, kReqProducer, 111, kReqOr};
    SetRequirementTable(RequirementTable::Units, unended);
    const CUnit u = Unit(111);
    EXPECT_EQ(CanMakeUnit(0, &u, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrNoList);
    // Here the table ends where the producer's type should stand.
    const std::vector<uint16_t> cutOperand = {0, 0, kReqProducer};
    SetRequirementTable(RequirementTable::Units, cutOperand);
    EXPECT_EQ(CanMakeUnit(0, &u, 0), 0);
    EXPECT_EQ(RequirementError, kReqErrNoList);
    // Starts directly at a position far past the end of the orders table, without going through
    // the index.
    EXPECT_EQ(RunRequirementList(5000, &u, 0, 0, RequirementTable::Orders), 0);
    EXPECT_EQ(RequirementError, kReqErrNoList);
    // At level 1 the list has to be continued at the part for that level. This one closes without
    // such a part, so the ask is refused.
    const std::vector<uint16_t> noLevelMarker = {0, 0, kReqUpgradeLevel, kReqEnd, kReqEnd};
    SetRequirementTable(RequirementTable::Upgrades, noLevelMarker);
    gWorld.upgradeLevel = 1;
    EXPECT_EQ(CanUpgrade(0, 0, &u), 0);
    EXPECT_EQ(RequirementError, kReqErrNoList);
}

// Every item of every table, asked by units in many states, gets the same
// answer and reason from the compiled lists (and the production lists' quick
// forms) as from the word-by-word interpreter: the built-in tables, the
// telling rows, and tables whose lists run off their end.
TEST_F(RequirementListsTest, CompiledListsAnswerAsTheInterpreter) {
    // No end word closes this table, so a list that is followed to the last word runs out of it.
    const std::vector<uint16_t> unended = {
        0, 0, kReqProducer, 111, kReqOr, 1, kReqProducer, 111, kReqNotMaking};
    // Item 7 has a whole list, while item 0, which comes last, lacks the operand of its producer
    // term. A sound list and a cut one are thus compared within the same table.
    const std::vector<uint16_t> cutOperand = {0,       7, kReqProducer, 106, kReqGrounded,
                                              kReqEnd, 0, kReqProducer};
    struct TableSet {
        const char* what;
        std::array<std::span<const uint16_t>, 5> tables;
    };
    // The order inside each set is units, upgrades, research, use, orders, the same as the table
    // numbers used below. The two cut sets replace just the units table and keep the telling ones
    // for the rest.
    const TableSet sets[] = {
        {"built-in",
         {BuiltInUnitRequirements(), BuiltInUpgradeRequirements(), BuiltInTechResearchRequirements(),
          BuiltInTechUseRequirements(), BuiltInOrderRequirements()}},
        {"telling", {tables_.units, tables_.upgrades, tables_.research, tables_.use, tables_.orders}},
        {"cut", {unended, tables_.upgrades, tables_.research, tables_.use, tables_.orders}},
        {"cut operand", {cutOperand, tables_.upgrades, tables_.research, tables_.use, tables_.orders}},
    };
    CUnit made = Unit(111, kUnitGroundedBuilding); // an unfinished unit being made
    // Both the asking unit and the finished types are drawn from this array, so a trial can meet a
    // producer term directly or merely own the producer.
    const uint16_t types[] = {7, 106, 111, 35, 41, 131, 132, 64, 154, 82, 72, 5, 38, 122, 103, 0};
    const uint32_t states[] = {kUnitCompleted | kUnitGroundedBuilding,
                               kUnitCompleted,
                               kUnitGroundedBuilding,
                               kUnitCompleted | kUnitHallucination,
                               kUnitCompleted | kUnitBurrowed,
                               kUnitCompleted | kUnitGroundedBuilding | kUnitDisabled};
    // The fixed seed gives the same sequence of numbers in each run, so a failing trial can be
    // repeated.
    std::mt19937 random(38);
    uint32_t asked = 0, allowed = 0;
    for (const TableSet& set : sets) {
        for (uint32_t t = 0; t < 5; ++t)
            SetRequirementTable(RequirementTable(t), set.tables[t]);
        for (uint32_t trial = 0; trial < 160; ++trial) {
            ResetUnitCounts();
            // The same type may be drawn twice, in which case the later draw decides whether it is
            // finished.
            for (uint32_t n = 0; n < 6; ++n)
                CompletedUnitCounts[types[random() % std::size(types)]][0] = int32_t(random() % 2);
            // About one trial in seven allows all units. The assignment replaces the other cheat
            // bits too; TearDown restores them.
            CheatFlags = random() % 7 == 0 ? uint32_t(kCheatAllUnits) : 0u;
            gWorld.expansion = random() % 2;
            gWorld.upgradeLevel = uint8_t(random() % 3);
            gWorld.techResearched = uint8_t(random() % 2);
            CUnit u = Unit(types[random() % std::size(types)], states[random() % std::size(states)]);
            // Orders, secondary order, build unit and target are drawn independently, so the terms
            // about making and constructing also see combinations that normal play may not
            // produce.
            u.orderId = std::array<uint8_t, 3>{kOrderNothing, kOrderConstructBuilding,
                                               kOrderMorphToBuilding}[random() % 3];
            u.secondaryOrderId = random() % 2 ? uint8_t(kSecondaryBuildAddon) : uint8_t(kOrderNothing);
            u.buildUnit = random() % 2 ? &made : nullptr;
            u.orderTarget.unit = random() % 2 ? &made : nullptr;
            // About a quarter of the trials put a type in some slot. If it is slot 4 the queue
            // counts as full, since the front is at 0; other slots leave room but make the queue
            // non-empty.
            if (random() % 4 == 0)
                u.trainQueue[random() % 5] = uint16_t(random() % 2 ? 0 : 150);
            // On a grounded building byte 9 is the research slot, so 3 makes it busy with tech 3.
            // On other units the same byte has another meaning, which both ways of running the
            // lists must read alike.
            if (random() % 4 == 0)
                u.typeData.Byte(9) = 3;
            // Sends a table number and item to the matching question, always for player 0 and the
            // current trial's unit.
            const auto ask = [&](uint32_t table, uint32_t item) {
                switch (table) {
                    case 0:
                        return CanMakeUnit(uint16_t(item), &u, 0);
                    case 1:
                        return CanUpgrade(uint8_t(item), 0, &u);
                    case 2:
                        return CanResearch(uint8_t(item), 0, &u);
                    case 3:
                        return CanUseTech(&u, uint8_t(item), 0);
                    default:
                        return CanIssueOrder(&u, uint8_t(item), 0);
                }
            };
            // The tech count stands twice, once for the research table and once for the use table.
            const uint32_t items[] = {kUnitTypeCount, kUpgradeTypeCount, kTechTypeCount, kTechTypeCount,
                                      kOrderTypeCount};
            for (uint32_t table = 0; table < 5; ++table) {
                for (uint32_t item = 0; item < items[table]; ++item) {
                    const int32_t compiled = ask(table, item);
                    // Copied at once, because the second ask overwrites the global reason.
                    const uint32_t compiledError = RequirementError;
                    // Switches to the interpreter and keeps the earlier setting. It is restored
                    // before the assertions, since a failed ASSERT leaves the test at once and
                    // would leave the interpreter switched on for later tests.
                    const bool before = SetRequirementListsCompiled(false);
                    const int32_t words = ask(table, item);
                    SetRequirementListsCompiled(before);
                    ASSERT_EQ(compiled, words) << set.what << " table " << table << " item " << item;
                    ASSERT_EQ(compiledError, RequirementError)
                        << set.what << " table " << table << " item " << item;
                    ++asked;
                    allowed += compiled == 1;
                }
            }
        }
    }
    // Two ways that refuse everything would also agree, so more than one ask in 200 has to be
    // allowed for the comparison to mean something.
    EXPECT_GT(allowed, asked / 200) << "the cases allow some asks";
}

// An index column the game's data fills (never built here) runs the lists
// of the table in place, not those compiled from the table before.
TEST_F(RequirementListsTest, AnIndexColumnFilledByTheGameDataRunsTheTableInPlace) {
    const CUnit u = Unit(111);
    // This ask goes through the compiled lists first, so that there is an older answer, 1, which
    // could wrongly survive the change of table.
    EXPECT_EQ(CanMakeUnit(0, &u, 0), 1) << "compiled from the telling rows";
    const std::vector<uint16_t> other = {0, 0, kReqProducer, 7, kReqEnd, kReqEnd};
    SetRequirementTable(RequirementTable::Units, other);
    for (uint32_t i = 0; i < kUnitTypeCount; ++i)
        UnitTypeRequirementIndex[i] = 0;
    // In the new table the list of type 0 begins at word 2 and asks for producer 7. Unit 111 is
    // not one and no 7 is finished, so the answer turns from 1 to -1.
    UnitTypeRequirementIndex[0] = 2;
    EXPECT_EQ(CanMakeUnit(0, &u, 0), -1);
    EXPECT_EQ(RequirementError, kReqErrMissing);
}

// The producer is found only when it is the first term. Type 103 does name producer 38, but after
// the expansion term, and type 2 has no row, so both give kNoUnitType.
TEST_F(RequirementListsTest, TheProducerOfAType) {
    EXPECT_EQ(ProducerOfUnitType(0), 111);
    EXPECT_EQ(ProducerOfUnitType(103), kNoUnitType) << "its list begins with another term";
    EXPECT_EQ(ProducerOfUnitType(2), kNoUnitType);
}

} // namespace
