// The game types offered to the online service for a listed game: the
// template value from crafted stat strings, the entry for every type first,
// then the game types the templates allow.
#include "ingame/GameMenu.h"
#include "ingame/GameTypeList.h"
#include "kavel/core/KFile.h"
#include "scenario/GameTemplates.h"
#include "state/MatchShared.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string text;
    uint32_t value, mask;
};
// Add has no way to carry a context of its own, so the entries gather here; SetUp empties the list
// before each test.
std::vector<Entry> gEntries;

void Add(const char* text, uint32_t value, uint32_t mask) {
    gEntries.push_back({text, value, mask});
}

// Sets just the option bytes these tests vary and leaves the others at the defaults of
// GameTemplate. A name longer than the field is cut and still terminated.
GameTemplate Template(const char* name, uint8_t type, uint8_t subType, uint8_t value, uint8_t singlePlayer,
                      uint8_t serviceOnly) {
    GameTemplate t;
    std::snprintf(t.firstName.data(), t.firstName.size(), "%s", name);
    t.options[0] = type;
    t.options[1] = subType;
    t.options[2] = value;
    t.options[14] = singlePlayer;
    t.options[18] = serviceOnly;
    return t;
}

class GameTypeListTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = new testsupport::TestHome;
        tools::DatakitInstall install;
        std::string why;
        ASSERT_TRUE(tools::BuildDatakit(install, why)) << why;
        ASSERT_TRUE(tools::WriteDatakitArchive(install, home->File("Korvdat.grv"), false, why)) << why;
        ASSERT_EQ(KFileOpenArchive(home->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
    }
    // The archive is closed before the home that holds its file is deleted.
    static void TearDownTestSuite() {
        KFileCloseArchive(archive);
        KFileDestroy();
        delete home;
    }
    void SetUp() override {
        gEntries.clear();
        saved = GameTemplates;
        // Each template after the first tries one rule: a repeated type 2, a byte 14 of 1, a byte
        // 18 that is set, and type 0x80 with a subtype.
        GameTemplates = {Template("Melee", 2, 0, 1, 2, 0), Template("Melee 2", 2, 0, 2, 2, 0),
                         Template("Free for all", 3, 0, 1, 1, 0), Template("Ladder", 4, 0, 1, 2, 1),
                         Template("League", 0x80, 5, 1, 2, 0)};
        MultiplayerGame = true;
    }
    void TearDown() override {
        GameTemplates = saved;
        MultiplayerGame = false;
    }
    static inline testsupport::TestHome* home = nullptr;
    static inline HKARCHIVE archive = nullptr;
    std::vector<GameTemplate> saved;
};

TEST_F(GameTypeListTest, TheTemplateValueIsTheSixthFieldOfTheStatString) {
    struct Case {
        const char* stat;
        uint32_t value;
    };
    // Each single space starts a new field, so five leading spaces put the 7 in the sixth. Reading
    // a number stops at the next space, which makes "17 more" 17; a missing or non-numeric field
    // gives 0.
    const Case cases[] = {
        {"a b c d e 5", 5}, {"a b c d e 17 more", 17}, {"a b c d", 0}, {"", 0},
        {"a b c d e ", 0},  {"a b c d e x", 0},        {"     7", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatStringTemplateValue(c.stat), c.value) << '"' << c.stat << '"';
    EXPECT_EQ(StatStringTemplateValue(nullptr), 0u);
}

TEST_F(GameTypeListTest, TheEveryTypeEntryComesFirstThenTheTypesTheTemplatesAllow) {
    const char* stat = "x x x x x 0";
    // The stat string's address is the third word of the record. Its sixth field is 0, so the list
    // is made for template value 0.
    const uintptr_t record[4] = {0, 0, reinterpret_cast<uintptr_t>(stat), 0};
    ListGameTypesForStatString(record, Add);
    ASSERT_EQ(gEntries.size(), 3u)
        << "the second template of a type, the service's own and a league's are left out";
    EXPECT_EQ(gEntries[0].text, GlueTableString(92));
    EXPECT_EQ(gEntries[0].value, 0u);
    // This mask leaves out the low seven bits: types 2 and 3 reduce to 0 under it, the entry's own
    // value, while 0x80 does not.
    EXPECT_EQ(gEntries[0].mask, 0xFF80u);
    EXPECT_EQ(gEntries[1].text, "Melee");
    EXPECT_EQ(gEntries[1].value, 2u);
    EXPECT_EQ(gEntries[1].mask, 0xFFFFu);
    EXPECT_EQ(gEntries[2].text, "Free for all");

    // In single player only templates whose byte 14 is above 1.
    gEntries.clear();
    MultiplayerGame = false;
    ListGameTypesForStatString(record, Add);
    // Melee has 2 in that byte and stays; Free for all has 1 and drops out, leaving the entry for
    // every type and one game type.
    ASSERT_EQ(gEntries.size(), 2u);
    EXPECT_EQ(gEntries[1].text, "Melee");
}

TEST_F(GameTypeListTest, TheListIsHandedToTheServiceInItsCallbackWord) {
    INTERFACEDATA callbacks{};
    FillGameTypeListCallback(callbacks);
    // The callback is stored as a plain word, so it has to be cast back to its exact signature
    // before the call.
    const auto list = reinterpret_cast<void (*)(const uintptr_t*, GameTypeAddFn)>(callbacks.words[12]);
    ASSERT_NE(list, nullptr);
    list(nullptr, Add);
    EXPECT_GE(gEntries.size(), 1u) << "a record without a stat string lists for value 0";
}

} // namespace
