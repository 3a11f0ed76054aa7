// The replay chat commands: which lines are commands, the arguments the
// handlers get, and the leaderboard each shows or hides.
#include "match/ReplayCommands.h"

#include "scenario/PlayerTallies.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* line;
    uint32_t result;
    uint8_t kind; // the leaderboard kind afterwards
    uint16_t parameter;
};

TEST(ReplayCommands, LinesAreCommandsOnlyInTheirExactFormAndShowOrHideTheLeaderboard) {
    const Case kCases[] = {
        {"/replay show kills", 1, 20, kUnitAny},
        {"/replay show score buildings", 1, 21, 2},
        {"/replay show gas", 1, 19, 1},
        {"/replay show", 0, 0, 0},            // an empty argument is no statistic
        {"/replay showkills", 0, 0, 0},       // the name must end at a space
        {"/replay show Kills", 0, 0, 0},      // names are exact
        {"/Replay show kills", 0, 0, 0},      // so is the prefix
        {"/replayshow kills", 0, 0, 0},       // and its space
        {"/replay hide", 1, 0, 0},            // hide needs no argument
        {"/replay hide it all now", 1, 0, 0}, // and ignores one
        {"/replay bogus", 0, 0, 0},
        {"hello", 0, 0, 0},
    };
    for (const Case& c : kCases) {
        LeaderboardSetup = {};
        EXPECT_EQ(ParseReplayCommand(c.line), c.result) << c.line;
        EXPECT_EQ(LeaderboardSetup.kind, c.kind) << c.line;
        EXPECT_EQ(LeaderboardSetup.parameter, c.parameter) << c.line;
    }
    EXPECT_EQ(ParseReplayCommand(nullptr), 0u);
    // Hide removes a board that was shown.
    ASSERT_EQ(ParseReplayCommand("/replay show minerals"), 1u);
    EXPECT_EQ(LeaderboardSetup.kind, 19);
    ASSERT_EQ(ParseReplayCommand("/replay hide"), 1u);
    EXPECT_EQ(LeaderboardSetup.kind, 0);
}

} // namespace
