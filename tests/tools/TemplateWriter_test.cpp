// The template writer's files read back through the game's own template
// reader, the install's game types each have their trigger file, and the
// trigger names name the runner's ids.
#include "scenario/GameTemplates.h"
#include "scenario/Triggers.h"
#include "shell/gamedata.h"
#include "tools/Datakit.h"
#include "tools/TemplateWriter.h"
#include "tools/TriggerNames.h"

#include <gtest/gtest.h>

namespace {

TEST(TemplateWriter, WrittenTemplatesReadBackWithTheirOptions) {
    std::vector<tools::TemplateDescription> templates;
    std::string error;
    ASSERT_TRUE(tools::ParseTemplateDescriptions(
        "# comment\ntemplate \"Greed\" \"Greed 5000\" type=6 value=2 parameter=5000 victory=3 minerals=50\n",
        templates, error))
        << error;
    ASSERT_EQ(templates.size(), 1u);
    const std::vector<uint8_t> file = tools::BuildTemplateFile(templates[0]);
    GameTemplate t;
    ASSERT_TRUE(ParseGameTemplateFile(file.data(), file.size(), t));
    EXPECT_STREQ(t.secondName.data(), "Greed 5000");
    EXPECT_EQ(t.options[0], 6);
    EXPECT_EQ(t.options[2], 2);
    EXPECT_EQ(t.options[4] | t.options[5] << 8, 5000);
    EXPECT_EQ(t.options[23], 50);
    EXPECT_STREQ(GameTypeTriggerFile(t.options), "triggers\\Greed5000.trg");
    EXPECT_EQ(tools::TemplateFileName(templates[0]), "Greed(2)");
    EXPECT_EQ(ParseTemplateList(tools::BuildTemplateList(templates)), std::vector<std::string>{"Greed(2)"});
}

TEST(TemplateWriter, BadLinesAreNamed) {
    std::vector<tools::TemplateDescription> templates;
    std::string error;
    EXPECT_FALSE(tools::ParseTemplateDescriptions("template \"A\" \"B\" colour=3\n", templates, error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(tools::ParseTemplateDescriptions("\n\ntemplate \"A\"\n", templates, error));
    EXPECT_NE(error.find("line 3"), std::string::npos);
}

TEST(TemplateWriter, EveryInstalledTemplateHasItsGameTypesTriggerFile) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::DatakitAddGameTypes(install, error)) << error;
    const std::vector<uint8_t>* list = install.Find("Templates\\templates.lst");
    ASSERT_NE(list, nullptr);
    const auto names = ParseTemplateList(std::string(list->begin(), list->end()));
    EXPECT_GE(names.size(), 10u);
    bool melee = false;
    for (const std::string& name : names) {
        const std::vector<uint8_t>* got = install.Find("Templates\\" + name + ".got");
        ASSERT_NE(got, nullptr) << name;
        GameTemplate t;
        ASSERT_TRUE(ParseGameTemplateFile(got->data(), got->size(), t)) << name;
        const char* trg = GameTypeTriggerFile(t.options);
        ASSERT_NE(trg, nullptr) << name;
        if (*trg) {
            const std::vector<uint8_t>* file = install.Find(trg);
            ASSERT_NE(file, nullptr) << trg;
            EXPECT_EQ(file->size() % kTriggerBytes, 0u) << trg;
            EXPECT_FALSE(file->empty()) << trg;
        }
        // Every game type of the install lets a single player's cheats work.
        EXPECT_EQ(t.options[17], 1) << name;
        melee |= name == "Melee(1)";
    }
    EXPECT_TRUE(melee);
    EXPECT_NE(install.Find("Templates\\Use Map Settings(1).got"), nullptr);
}

// The victory step formats string 53 with a name and 54 with a number, and
// takes the name of force f (1..4) from string 18 + f, as the score screen,
// the alliance dialog and the lobby's team headers do: each format has its
// one conversion.
TEST(TemplateWriter, TheNetworkTableHoldsTheDefeatMessagesAndTeamNames) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::DatakitAddProgram(install, error)) << error;
    const std::vector<uint8_t>* table = install.Find("rez\\network.tbl");
    ASSERT_NE(table, nullptr);
    const auto entry = [&](uint32_t n) { return std::string(StringTableEntry(table->data(), n)); };
    EXPECT_EQ(entry(53), "%s has been defeated.");
    EXPECT_EQ(entry(54), "Computer player %d has been defeated.");
    for (uint32_t force = 1; force <= 4; ++force) {
        EXPECT_EQ(entry(18 + force), "Team " + std::to_string(force));
        EXPECT_EQ(entry(18 + force).find('%'), std::string::npos);
    }
}

// The Mission Objectives dialog shows strings 117 to 124 as they are, by
// the game type's victory mode: each is written and takes no argument.
TEST(TemplateWriter, TheNetworkTableHoldsTheGameTypesObjectives) {
    tools::DatakitInstall install;
    std::string error;
    ASSERT_TRUE(tools::DatakitAddProgram(install, error)) << error;
    const std::vector<uint8_t>* table = install.Find("rez\\network.tbl");
    ASSERT_NE(table, nullptr);
    for (uint32_t n = 117; n <= 124; ++n) {
        const std::string text = StringTableEntry(table->data(), n);
        EXPECT_FALSE(text.empty()) << n;
        EXPECT_EQ(text.rfind("Network message", 0), std::string::npos) << n << ": " << text;
        EXPECT_EQ(text.find('%'), std::string::npos) << n << ": " << text;
    }
    EXPECT_NE(std::string(StringTableEntry(table->data(), 119)).find("5000"), std::string::npos);
}

TEST(TriggerNames, NamesGiveTheRunnersIds) {
    EXPECT_EQ(tools::ConditionIdOf("UnitCount"), 2);
    EXPECT_EQ(tools::ConditionIdOf("Score"), 21);
    EXPECT_EQ(tools::ActionIdOf("Victory"), 1);
    EXPECT_EQ(tools::ActionIdOf("SetResultFive"), 56);
    EXPECT_EQ(tools::ActionIdOf("ClearNoSkip"), 59);
    EXPECT_EQ(tools::ActionIdOf("Nonsense"), -1);
    for (uint8_t id = 0; id < 60; ++id)
        EXPECT_EQ(tools::ActionIdOf(tools::ActionName(id)), id);
    for (uint8_t id = 0; id < 24; ++id)
        EXPECT_EQ(tools::ConditionIdOf(tools::ConditionName(id)), id);
    const tools::ChkCondition c =
        tools::Condition("UnitCount", {.player = 13, .unitType = 231, .comparison = 1});
    EXPECT_EQ(c.id, 2);
    EXPECT_EQ(c.unitType, 231);
}

} // namespace
