// The online service's game types: the block replaces the service's own
// templates, is read within its size, and stops at an entry a template file
// would be refused for.
#include "scenario/GameTemplates.h"
#include "scenario/ScenarioReader.h"
#include "tools/TemplateWriter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

tools::TemplateDescription Entry(const char* name, uint8_t type, uint8_t subType, uint8_t value) {
    tools::TemplateDescription t;
    t.firstName = name;
    t.options[0] = type;
    t.options[1] = subType;
    t.options[2] = value;
    return t;
}

std::vector<uint8_t> Block(const std::vector<tools::TemplateDescription>& entries, uint8_t count) {
    return tools::BuildServiceGameTypes(entries, count);
}

class ServiceGameTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = GameTemplates;
        Reset();
    }
    // One template of a plain type and one of the service's.
    static void Reset() {
        GameTemplate melee, service;
        melee.options[0] = 2;
        service.options[0] = kServiceGameType;
        GameTemplates = {melee, service};
    }
    void TearDown() override { GameTemplates = saved; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const GameTemplate& t : GameTemplates)
            names.emplace_back(t.firstName.data());
        return names;
    }
    std::vector<GameTemplate> saved;
};

TEST_F(ServiceGameTypesTest, TheBlockReplacesTheServicesTypesAndStopsAtARefusedEntry) {
    // A block that ends inside its last entry's caption: the text has no end.
    tools::TemplateDescription captioned = Entry("Help", kServiceGameType, 1, 1);
    captioned.linkCaption = "About";
    std::vector<uint8_t> unterminated = Block({captioned}, 1);
    unterminated.resize(unterminated.size() - 4 - 27 - 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t result;
        std::vector<std::string> names;
    };
    const tools::TemplateDescription ladder = Entry("Ladder", kServiceGameType, 1, 1);
    std::vector<uint8_t> truncated = Block({ladder}, 1);
    truncated.pop_back();
    const Case kCases[] = {
        {"two entries", Block({ladder, Entry("Team", kServiceGameType, 2, 1)}, 2), 1, {"", "Ladder", "Team"}},
        {"none", Block({}, 0), 1, {""}},
        {"a count past the block", Block({ladder}, 2), 0, {"", "Ladder"}},
        {"a type of 129", Block({Entry("Bad", 129, 0, 1), ladder}, 2), 0, {""}},
        {"a sub-type of 8", Block({ladder, Entry("Bad", kServiceGameType, 8, 1)}, 2), 0, {"", "Ladder"}},
        {"a caption without its end", unterminated, 0, {""}},
        {"a value of 8", Block({Entry("Bad", kServiceGameType, 1, 8)}, 1), 0, {""}},
        {"a truncated option block", truncated, 0, {""}},
        {"an empty block", {}, 0, {""}},
    };
    for (const Case& c : kCases) {
        Reset();
        EXPECT_EQ(LoadServiceGameTypes(c.block.data(), uint32_t(c.block.size())), c.result) << c.what;
        EXPECT_EQ(Names(), c.names) << c.what;
    }
    EXPECT_EQ(LoadServiceGameTypes(nullptr, 10), 0u);
}

// An entry's link text and caption reach the type's help; texts longer than
// their fields are cut, the option fields land where a template file has them.
TEST_F(ServiceGameTypesTest, TheHelpLinkAndCaptionOfATypeComeFromTheBlock) {
    tools::TemplateDescription help = Entry("Ladder", 17, 0, 1);
    help.linkText = "https://gatherhall.example/ladder";
    help.linkCaption = std::string(40, 'C');
    help.number = 0x01020304;
    help.options[4] = 0x44;
    help.options[7] = 0x77;
    help.options[18] = 1;
    help.options[26] = 0x26;
    tools::TemplateDescription second = Entry("Ladder", 17, 0, 2);
    second.linkText = "https://gatherhall.example/other";
    tools::TemplateDescription longLink = Entry("Long", 18, 0, 1);
    longLink.linkText = "https://" + std::string(300, 'a');
    longLink.linkCaption = "Rules";
    const std::vector<uint8_t> block = Block({help, second, longLink}, 3);
    ASSERT_EQ(LoadServiceGameTypes(block.data(), uint32_t(block.size())), 1u);
    EXPECT_EQ(GameTypeHelpLink(17), "https://gatherhall.example/ladder");
    EXPECT_EQ(GameTypeHelpCaption(17), std::string(31, 'C'));
    EXPECT_EQ(GameTypeHelpLink(18).size(), kTemplateLinkChars - 1);
    EXPECT_EQ(GameTypeHelpLink(2), "");
    EXPECT_EQ(GameTypeHelpCaption(99), "");
    const GameTemplate* t = FindGameTemplate(0, 1, 17);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->number, 0x01020304);
    GameOptionBlock expected{};
    expected[0] = 17;
    expected[2] = 1;
    expected[4] = 0x44;
    expected[7] = 0x77;
    expected[18] = 1;
    expected[26] = 0x26;
    EXPECT_EQ(t->options, expected);
    // The same block on the next visit replaces the types it brought.
    ASSERT_EQ(LoadServiceGameTypes(block.data(), uint32_t(block.size())), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "Ladder", "Ladder", "Long"}));
}

// The sub-type of a taken entry names the service's league; the league
// condition files of the maps are looked up for it.
TEST_F(ServiceGameTypesTest, ATakenEntryWithASubTypeBecomesTheCurrentLeague) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint8_t leagueBefore;
        uint8_t leagueAfter;
    };
    const Case kCases[] = {
        {"one league", Block({Entry("Ladder", kServiceGameType, 3, 1)}, 1), 0, 3},
        {"the last of two",
         Block({Entry("Ladder", kServiceGameType, 2, 1), Entry("Team", kServiceGameType, 5, 1)}, 2), 0, 5},
        {"no sub-type keeps the league", Block({Entry("Free", kServiceGameType, 0, 1)}, 1), 4, 4},
        {"a refused entry names none", Block({Entry("Bad", kServiceGameType, 6, 8)}, 1), 1, 1},
    };
    const uint8_t saved = ScenarioSettings.currentLeague;
    for (const Case& c : kCases) {
        Reset();
        ScenarioSettings.currentLeague = c.leagueBefore;
        LoadServiceGameTypes(c.block.data(), uint32_t(c.block.size()));
        EXPECT_EQ(ScenarioSettings.currentLeague, c.leagueAfter) << c.what;
    }
    ScenarioSettings.currentLeague = saved;
}

} // namespace
