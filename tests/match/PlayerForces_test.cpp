// The force flags at the match start: alliances and shared vision among the
// humans of each force, computers and other forces left alone, nothing in a
// melee-style game; and the map's slot counts the menus show.
#include "match/PlayerForces.h"

#include "match/GameSetupSlots.h"
#include "match/LobbyStates.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tools/TblWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Starts each test with empty slots, no alliances, no force flags and all game options at 0, and
// with every playable slot seeing just itself. Tests fill slots with Put and call the force
// functions directly.
class PlayerForcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PlayerSlots = {};
        MapPlayerSlots = {};
        AllianceTable = {};
        for (uint32_t p = 0; p < 8; ++p)
            SharedVisionMask[p] = 1u << p;
        MapForceFlags = {};
        ScenarioSettings.gameOptions = {};
    }
    void TearDown() override {
        PlayerSlots = {};
        MapPlayerSlots = {};
        AllianceTable = {};
        MapForceFlags = {};
    }
    // Forces are numbered from 1 here, while MapForceFlags is indexed from 0: force 2 takes its
    // flags from entry 1.
    static void Put(uint32_t slot, uint8_t type, uint8_t force) {
        PlayerSlots[slot].type = type;
        PlayerSlots[slot].force = force;
    }
};

TEST_F(PlayerForcesTest, AnAlliedForceAlliesAndSharesVisionAmongItsHumansOnly) {
    Put(1, kSlotHuman, 2);
    Put(4, kSlotHuman, 2);
    Put(5, kSlotComputer, 2);
    Put(0, kSlotHuman, 1);
    Put(2, kSlotHuman, 1);
    // Force 1 (slots 0 and 2) is merely allied; force 2 (slots 1, 4 and 5) has all three flags. In
    // the table 1 stands for allied and 2 for allied with shared victory.
    MapForceFlags = {kForceAllied, kForceAllied | kForceAlliedVictory | kForceSharedVision, 0, 0};
    ApplyForceAlliances();
    EXPECT_EQ(AllianceTable[1][4], 2);
    EXPECT_EQ(AllianceTable[4][1], 2);
    // The diagonal is written too: a player of the force gets the same value towards itself.
    EXPECT_EQ(AllianceTable[1][1], 2);
    EXPECT_EQ(AllianceTable[1][5], 0) << "the force's computer is left alone";
    EXPECT_EQ(AllianceTable[5][1], 0);
    EXPECT_EQ(SharedVisionMask[1], (1u << 1) | (1u << 4));
    EXPECT_EQ(SharedVisionMask[4], (1u << 4) | (1u << 1));
    EXPECT_EQ(SharedVisionMask[5], 1u << 5);
    EXPECT_EQ(AllianceTable[0][2], 1) << "allied without shared victory";
    EXPECT_EQ(SharedVisionMask[0], 1u) << "no vision flag";
    EXPECT_EQ(AllianceTable[0][1], 0) << "across forces";
}

TEST_F(PlayerForcesTest, ClearingNeverUndoesAPlayersAllianceWithItself) {
    Put(3, kSlotHuman, 3);
    Put(6, kSlotHuman, 3);
    // The diagonal starts at 1, so a clear that wrote the whole block of the force would show up
    // as a 0 there.
    AllianceTable[3][3] = 1;
    AllianceTable[3][6] = 1;
    SetForceAlliance(3, 0);
    EXPECT_EQ(AllianceTable[3][3], 1);
    EXPECT_EQ(AllianceTable[3][6], 0);
    SetForceSharedVision(3, true);
    // Turning vision off takes away the partner's bit 6 and leaves the player's own bit 3, so a
    // player never loses sight of itself.
    SetForceSharedVision(3, false);
    EXPECT_EQ(SharedVisionMask[3], 1u << 3);
    // Valid forces are 1 to 4; 0 and 5 lie just outside either end.
    for (uint8_t force : {0, 5, 255}) {
        SetForceAlliance(force, 1); // out of range: nothing
        SetForceSharedVision(force, true);
    }
    EXPECT_EQ(AllianceTable[3][6], 0);
}

TEST_F(PlayerForcesTest, AMeleeStyleGameIgnoresTheForceFlags) {
    Put(0, kSlotHuman, 1);
    Put(1, kSlotHuman, 1);
    MapForceFlags = {kForceAllied | kForceSharedVision, 0, 0, 0};
    // A nonzero option 8 makes ApplyForceAlliances leave the alliances and vision alone even
    // though force 1 has its flags set.
    ScenarioSettings.gameOptions[8] = 1;
    ApplyForceAlliances();
    EXPECT_EQ(AllianceTable[0][1], 0);
    EXPECT_EQ(SharedVisionMask[0], 1u);
}

TEST_F(PlayerForcesTest, TheMapsSlotCountsComeFromItsTables) {
    // Slots 0, 1, 3 and 4 hold types 6, 5, 3 and 7 and count as players. Slots 1 and 2 hold 5 and
    // 1 and count as computer slots, so type 5 is in both counts.
    const uint8_t kMapTypes[8] = {6, 5, 1, 3, 7, 0, 8, 2};
    for (uint32_t slot = 0; slot < 8; ++slot)
        MapPlayerSlots[slot].type = kMapTypes[slot];
    MapPlayerSlots[9].type = 6; // past the playable slots
    PlayerSlots[0].type = kSlotOpen;
    PlayerSlots[3].type = kSlotOpen;
    // Slot 10 lies past the eight playable ones, so it must not raise the count of open slots
    // above 2.
    PlayerSlots[10].type = kSlotOpen;
    EXPECT_EQ(CountMapPlayers(), 4u) << "types 3 to 7";
    EXPECT_EQ(CountMapComputerSlots(), 2u) << "types 1 and 5";
    EXPECT_EQ(CountOpenSlots(), 2u) << "open slots of the live table";
}

} // namespace

namespace {

// Adds the globals that the lobby queries read. NetworkStringTable has to be cleared after each
// test because the naming test points it at a vector of its own, which is gone once that test
// returns.
class ForceQueriesTest : public PlayerForcesTest {
  protected:
    void TearDown() override {
        PlayerForcesTest::TearDown();
        MultiplayerGame = false;
        LobbyState = 0;
        NetworkStringTable = nullptr;
    }
};

TEST_F(ForceQueriesTest, TheLargestOpenForceTakesAJoiningPlayerAndNoneGivesMinusOne) {
    // With no open slot the force is 0, which no real force uses, and the slot is -1.
    EXPECT_EQ(LargestOpenForce(), 0);
    EXPECT_EQ(PickOpenSlotByForce(), -1) << "no open slot at all";
    Put(0, kSlotHuman, 1);
    Put(2, kSlotOpen, 1);
    Put(3, kSlotOpen, 1);
    Put(4, kSlotOpen, 2);
    Put(5, kSlotOpen, 3);
    Put(6, kSlotOpen, 3);
    // Forces 1 and 3 have two open slots each and force 2 has one.
    EXPECT_EQ(LargestOpenForce(), 1) << "a tie keeps the lower force";
    EXPECT_EQ(PickOpenSlotByForce(), 2);
    // Force 3 now has three open slots against two for force 1. Both forces have three slots in
    // all, so the human in slot 0 is evidently not counted. The pick is the lowest open slot of
    // the winning force.
    Put(7, kSlotOpen, 3);
    EXPECT_EQ(LargestOpenForce(), 3);
    EXPECT_EQ(PickOpenSlotByForce(), 5);
}

TEST_F(ForceQueriesTest, TheNextOpenSlotIsSearchedCyclicallyWithTheSlotItselfLast) {
    Put(7, kSlotOpen, 2);
    Put(1, kSlotOpen, 2);
    Put(3, kSlotOpen, 1);
    EXPECT_EQ(NextOpenSlotInForce(7, 2), 1) << "from slot 7 the search goes 0, 1, ...";
    // From slot 1 the search passes 2 to 6 and stops at 7; slot 1 is open in the same force but
    // would be tried last.
    EXPECT_EQ(NextOpenSlotInForce(1, 2), 7);
    EXPECT_EQ(NextOpenSlotInForce(3, 1), 3) << "the slot itself comes last";
    // A result of 8, one past the last playable slot, means that the force has no open slot, so a
    // caller must test for it before using the result as an index.
    EXPECT_EQ(NextOpenSlotInForce(0, 4), 8);
    EXPECT_FALSE(ForceHasLobbyComputer(2));
    Put(5, kSlotLobbyComputer, 2);
    EXPECT_TRUE(ForceHasLobbyComputer(2));
    EXPECT_FALSE(ForceHasLobbyComputer(1));
}

TEST_F(ForceQueriesTest, TheOnlyPlayerOfATeamMayNotLeaveItOutsideLobbyState4) {
    MultiplayerGame = true;
    ScenarioSettings.gameOptions[16] = 3; // three teams
    Put(0, kSlotHuman, 1);
    Put(1, kSlotHuman, 1);
    Put(3, kSlotHuman, 2);
    Put(6, kSlotOpen, 3);
    LobbyState = 5;
    // The arguments are the slot being left and the slot being taken. Slot 3 is the single player
    // of team 2, so moving to slot 6 would leave that team empty; slot 0 may go because slot 1
    // stays in team 1.
    EXPECT_FALSE(TeamChangeAllowed(3, 6)) << "the sole player of team 2";
    EXPECT_TRUE(TeamChangeAllowed(0, 6)) << "team 1 keeps a player";
    LobbyState = 4;
    EXPECT_TRUE(TeamChangeAllowed(3, 6));
    ScenarioSettings.gameOptions[16] = 0;
    LobbyState = 5;
    EXPECT_TRUE(TeamChangeAllowed(3, 6)) << "outside a team game";
}

TEST_F(ForceQueriesTest, AForceWithoutANameIndexIsCalledByItsNetworkString) {
    // Entries 22 to 25 hold the default names of forces 1 to 4.
    std::vector<std::string> strings(26);
    strings[22] = "Force one";
    strings[23] = "Force two";
    strings[24] = std::string(40, 'x');
    strings[25] = "Force four";
    std::vector<uint8_t> table;
    std::string why;
    ASSERT_TRUE(WriteStringTable(strings, table, why)) << why;
    NetworkStringTable = table.data();
    // With the scenario strings freed, name index 7 of the fourth force has nothing to refer to
    // and falls back to its default, just as index 0 does.
    FreeScenarioStrings();
    MapForceNames = {0, 0, 0, 7}; // no scenario table: the default name too
    LoadForceNames();
    EXPECT_STREQ(ForceNames[0].data(), "Force one");
    EXPECT_STREQ(ForceNames[1].data(), "Force two");
    EXPECT_EQ(std::string(ForceNames[2].data()), std::string(29, 'x')) << "29 characters at most";
    EXPECT_STREQ(ForceNames[3].data(), "Force four");
    MapForceNames = {};
}

} // namespace
