// The join screen's rows: two games of one name stay two rows that each
// resolve to their own game, the chosen game stays chosen across listings
// while it exists, a vanished game gives row 0, and the row texts.
#include "glue/gluJoin.h"

#include "glue/gluConn.h"
#include "glue/glues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

JoinGameRecord Game(uint32_t id, const char* name, uint32_t players, uint32_t most) {
    JoinGameRecord g;
    g.id = id;
    g.name = name;
    g.currentPlayers = players;
    g.maxPlayers = most;
    return g;
}

TEST(JoinRows, TwoGamesOfOneNameEachResolveToTheirOwnGame) {
    JoinGameRows rows;
    const std::vector<JoinGameRecord> games = {Game(0x0A00, "Ana", 1, 4), Game(0x0B00, "Ana", 1, 4)};
    EXPECT_EQ(rows.Refresh(games, 0), 0u);
    ASSERT_EQ(rows.RowCount(), 2u);
    EXPECT_STREQ(rows.Nodes()[0].text, rows.Nodes()[1].text);
    ASSERT_NE(rows.GameOfRow(1), nullptr);
    EXPECT_EQ(rows.GameOfRow(0)->id, 0x0A00u);
    EXPECT_EQ(rows.GameOfRow(1)->id, 0x0B00u);
    // The second one stays chosen when the list is made again, even after the
    // first of the same name has gone.
    EXPECT_EQ(rows.Refresh(games, 0x0B00), 1u);
    EXPECT_EQ(rows.Refresh({games[1]}, 0x0B00), 0u);
    EXPECT_EQ(rows.GameOfRow(0)->id, 0x0B00u);
    EXPECT_EQ(rows.GameOfRow(1), nullptr);
}

TEST(JoinRows, AVanishedGameGivesTheFirstRowAndAnEmptyListNone) {
    JoinGameRows rows;
    EXPECT_EQ(rows.Refresh({Game(1, "Bo", 1, 2), Game(2, "Cy", 1, 2)}, 0), 0u);
    EXPECT_EQ(rows.Refresh({Game(1, "Bo", 1, 2), Game(2, "Cy", 1, 2)}, 2), 1u);
    EXPECT_EQ(rows.Refresh({Game(1, "Bo", 2, 2)}, 2), 0u);
    EXPECT_EQ(rows.Refresh({}, 1), 255u);
    EXPECT_EQ(rows.RowCount(), 0u);
    EXPECT_EQ(rows.GameOfRow(0), nullptr);
}

TEST(JoinRows, RowTextsShowThePlayersOrTheNameAlone) {
    struct Case {
        JoinGameRecord game;
        bool replay;
        std::string text;
    };
    const Case kCases[] = {
        {Game(1, "Ana", 2, 4), false,
         "Ana\x12"
         "2/4"},
        {Game(1, "Ana", 0, 0), false, "Ana"},
        {Game(1, "Ana", 1, 3), true,
         "Ana\x12"
         "1/8"},
        {Game(1, std::string(80, 'x').c_str(), 0, 0), false, std::string(64, 'x')},
    };
    for (const Case& c : kCases) {
        JoinGameRecord g = c.game;
        g.description.replay = c.replay ? 1 : 0;
        char text[kGameRowTextSize];
        FormatGameRow(text, g);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST(JoinRows, TheScreenExitsByItsEndingControlAndProvider) {
    EXPECT_EQ(JoinScreenExit(kJoinJoinId, kProviderUdp), kGlueLobby);
    EXPECT_EQ(JoinScreenExit(kJoinCreateId, kProviderUdp), kGlueCreate);
    EXPECT_EQ(JoinScreenExit(kJoinCancelId, kProviderUdp), kGlueLogin);
    EXPECT_EQ(JoinScreenExit(kJoinCancelId, kProviderCable), kGlueConnection);
    EXPECT_EQ(JoinScreenExit(-1, kProviderUdp), kGlueMainMenu);
}

} // namespace
