// The online service's game types: the block replaces the service's own
// templates, is read within its size, and stops at an entry a template file
// would be refused for.
#include "scenario/GameTemplates.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Entry(const char* name, uint8_t type, uint8_t subType, uint8_t value) {
    std::vector<uint8_t> entry(kServiceGameTypeEntryBytes, 0);
    std::memcpy(entry.data(), name, std::strlen(name));
    entry[64] = type;
    entry[65] = subType;
    entry[66] = value;
    return entry;
}

std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>>& entries, uint8_t count) {
    std::vector<uint8_t> block{count};
    for (const auto& e : entries)
        block.insert(block.end(), e.begin(), e.end());
    return block;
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
    std::vector<uint8_t> unterminated = Entry("", kServiceGameType, 1, 1);
    std::fill(unterminated.begin(), unterminated.begin() + 32, uint8_t('x'));
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t result;
        std::vector<std::string> names;
    };
    const std::vector<uint8_t> ladder = Entry("Ladder", kServiceGameType, 1, 1);
    const Case kCases[] = {
        {"two entries", Block({ladder, Entry("Team", kServiceGameType, 2, 1)}, 2), 1, {"", "Ladder", "Team"}},
        {"none", Block({}, 0), 1, {""}},
        {"a count past the block", Block({ladder}, 2), 0, {"", "Ladder"}},
        {"a type of 129", Block({Entry("Bad", 129, 0, 1), ladder}, 2), 0, {""}},
        {"a sub-type of 8", Block({ladder, Entry("Bad", kServiceGameType, 8, 1)}, 2), 0, {"", "Ladder"}},
        {"a name without its end", Block({unterminated}, 1), 0, {""}},
        {"an empty block", {}, 0, {""}},
    };
    for (const Case& c : kCases) {
        Reset();
        EXPECT_EQ(LoadServiceGameTypes(c.block.data(), uint32_t(c.block.size())), c.result) << c.what;
        EXPECT_EQ(Names(), c.names) << c.what;
    }
    EXPECT_EQ(LoadServiceGameTypes(nullptr, 10), 0u);
}

} // namespace
