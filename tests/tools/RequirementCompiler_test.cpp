/*
 * Checks the compiler that turns requirement rules written as text into tables of 16-bit words,
 * and the lister that turns a table back into rules. Small rule texts are compared word for word
 * and then listed again, faulty ones must give a telling message, and the built-in tables must
 * equal a fresh compilation of the game's rules.
 */
#include "tools/RequirementCompiler.h"

#include "orders/RequirementLists.h"
#include "orders/RequirementTables.h"

#include <gtest/gtest.h>

namespace {

using tools::CompileRequirements;
using tools::ListRequirements;
using tools::RequirementTables;

// std::span has no equality operator, so the words are copied into a vector that EXPECT_EQ can
// compare.
std::vector<uint16_t> Of(std::span<const uint16_t> words) {
    return {words.begin(), words.end()};
}

TEST(RequirementCompiler, RulesBecomeWordProgramsAndListBack) {
    RequirementTables t;
    std::string error;
    ASSERT_TRUE(CompileRequirements("unit 43: producer 35; 141 or owns 137\n"
                                    "upgrade 0: producer 122; upgrade-level | 116 | 116 or 117\n"
                                    "order 36:\n",
                                    t, error))
        << error;
    // A table opens with a 0 word, then holds each rule as its id, its words and kReqEnd. One more
    // kReqEnd closes the table.
    EXPECT_EQ(t.units,
              (std::vector<uint16_t>{0, 43, kReqProducer, 35, 141, kReqOr, kReqOwns, 137, kReqEnd, kReqEnd}));
    // Each '|' ends a part with kReqEnd, and the next part opens with its level word: kReqLevel1
    // before 116, kReqLevel2 before "116 or 117".
    EXPECT_EQ(t.upgrades,
              (std::vector<uint16_t>{0, 0, kReqProducer, 122, kReqUpgradeLevel, kReqEnd, kReqLevel1, 116,
                                     kReqEnd, kReqLevel2, 116, kReqOr, 117, kReqEnd, kReqEnd}));
    EXPECT_EQ(t.orders, (std::vector<uint16_t>{0, 36, kReqEnd, kReqEnd}));
    std::string text;
    ASSERT_TRUE(ListRequirements(t.upgrades, "upgrade", text));
    EXPECT_EQ(text, "upgrade 0: producer 122; upgrade-level | 116 | 116 or 117\n");
    ASSERT_TRUE(ListRequirements(t.units, "unit", text));
    EXPECT_EQ(text, "unit 43: producer 35; 141 or owns 137\n");
    // The column gives the position of the first word after the id. Word 0 is the opening 0 and
    // word 1 is 43, so unit 43 starts at 2. A unit without a rule gets 0xFFFF.
    EXPECT_EQ(tools::RequirementIndexColumn(t.units, 228)[43], 2);
    EXPECT_EQ(tools::RequirementIndexColumn(t.units, 228)[42], 0xFFFF);
}

TEST(RequirementCompiler, FaultsNameTheirLine) {
    const std::pair<const char*, const char*> bad[] = {
        {"unit 1: producer\n", "line 1"},
        {"\nunit 1: frobnicate\n", "line 2"},
        {"unit 228: 7\n", "out of range"},
        {"unit 1: 7\nunit 1: 8\n", "twice"},
        {"unit 1: 7 | 8\n", "upgrades"},
        {"unit 1: 7 or\n", "'or'"},
        {"unit 1: 7;; 8\n", "empty clause"},
        {"weapon 1: 7\n", "unknown table"},
        {"unit 1 7\n", "':'"},
    };
    for (const auto& [rules, why] : bad) {
        RequirementTables t;
        std::string error;
        EXPECT_FALSE(CompileRequirements(rules, t, error)) << rules;
        EXPECT_NE(error.find(why), std::string::npos) << rules << ": " << error;
    }
}

TEST(RequirementCompiler, AListingRefusesATableWithoutItsEnd) {
    std::string text;
    // The first table stops inside a rule, the second closes its rule but not the table, and the
    // third lacks even the opening word.
    EXPECT_FALSE(ListRequirements({0, 5, kReqProducer}, "unit", text));
    EXPECT_FALSE(ListRequirements({0, 5, 7, kReqEnd}, "unit", text));
    EXPECT_FALSE(ListRequirements({}, "unit", text));
}

// The program's tables are the compiled rules: run `reqcompile` after a
// change of the rules.
TEST(RequirementCompiler, TheBuiltInTablesAreTheCompiledGameRules) {
    RequirementTables t;
    std::string error;
    ASSERT_TRUE(CompileRequirements(tools::GameRequirementRules(), t, error)) << error;
    EXPECT_EQ(Of(BuiltInUnitRequirements()), t.units);
    EXPECT_EQ(Of(BuiltInUpgradeRequirements()), t.upgrades);
    EXPECT_EQ(Of(BuiltInTechResearchRequirements()), t.research);
    EXPECT_EQ(Of(BuiltInTechUseRequirements()), t.use);
    EXPECT_EQ(Of(BuiltInOrderRequirements()), t.orders);
    const std::string source = tools::RequirementTablesSource(t);
    EXPECT_NE(source.find("BuiltInUnitRequirements"), std::string::npos);
}

} // namespace
