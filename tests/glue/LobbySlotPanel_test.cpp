// The lobby's slot panel over the install's lobby dialog: the rows, headers
// and pending marks the slot table gives, the latency gauge, the download
// marker and the league statistics request.
#include "glue/LobbySlotPanel.h"

#include "match/LeagueSupport.h"
#include "tests/glue/LobbyFixture.h"

namespace {

using lobbytest::LobbyTest;

// Index into gameOptions of the number of teams; 0 means a game without teams.
constexpr uint8_t kTeamModeByte = 16;

TEST(LobbyGauge, TheIconsFollowTheRoundTripTime) {
    struct Case {
        uint32_t ms, count, frame;
    };
    // The cases fit one icon for each full 200 ms, with six at most: 199 gives 0, 450 gives 2, and
    // 2000 would give 10 but shows 6. The frame is 5 for one or two icons, 6 for three and 7 from
    // four on. The largest 32-bit value checks that nothing wraps round.
    const Case cases[] = {{0, 0, 0},   {150, 0, 0}, {199, 0, 0}, {200, 1, 5},  {450, 2, 5},
                          {600, 3, 6}, {650, 3, 6}, {800, 4, 7}, {2000, 6, 7}, {0xFFFFFFFF, 6, 7}};
    for (const Case& c : cases) {
        const LatencyIcons icons = LatencyGauge(c.ms);
        EXPECT_EQ(icons.count, c.count) << c.ms;
        // With no icons there is no frame to draw, so its value is left open.
        if (c.count) {
            EXPECT_EQ(icons.frame, c.frame) << c.ms;
        }
    }
}

TEST_F(LobbyTest, RowsAndHeadersFollowTheSlotTable) {
    struct Case {
        const char* what;
        void (*setUp)();
        // One digit for each row: 5 is the local player, 4 another human, 6 a computer, 8 an open
        // slot, 9 a closed one, 1 a team header and 0 an unused row.
        const char* kinds; // the twelve rows' kinds
    };
    const Case cases[] = {
        {"melee: local, other, computer, open, closed; the map's forces make no teams",
         [] {
             // The four forces differ but the team option is 0, so the expected rows hold no
             // header.
             Human(0, 0, "Ana", 0, 1);
             Human(1, 1, "Bo", 0, 2);
             Slot(2, kSlotLobbyComputer, 3);
             Slot(3, kSlotOpen, 4);
             Slot(4, kSlotClosed);
         },
         "546890000000"},
        {"computers not offered: no computer row",
         [] {
             // With option 14 at 0 the computer in slot 1 gets no row, and the open slot 2 moves
             // up into the second row. Row and slot numbers therefore need not match.
             ScenarioSettings.gameOptions[14] = 0;
             Human(0, 0, "Ana");
             Slot(1, kSlotLobbyComputer);
             Slot(2, kSlotOpen);
         },
         "580000000000"},
        {"rows count against the game's players",
         [] {
             // Slot 2 is open as well, but the two rows above it already use up the game's two
             // players.
             NetGameDescription.maxPlayers = 2;
             Human(0, 0, "Ana");
             Slot(1, kSlotOpen);
             Slot(2, kSlotOpen);
         },
         "580000000000"},
        {"two teams of four: a header before each team",
         [] {
             // Two headers and eight slots fill ten of the twelve rows; the last two stay unused.
             ScenarioSettings.gameOptions[kTeamModeByte] = 2;
             Human(0, 0, "Ana", 0, 1);
             for (uint32_t s = 1; s < 4; ++s)
                 Slot(s, kSlotOpen, 1);
             for (uint32_t s = 4; s < 8; ++s)
                 Slot(s, kSlotOpen, 2);
         },
         "158881888800"},
        {"replay viewing: no headers, computers shown open",
         [] {
             // Slots 3 to 7, cleared by the loop below, also show as open rows here, while a
             // closed slot stays closed.
             ReplayPlayback = true;
             Human(0, 0, "Ana", 0, 1);
             Slot(1, kSlotLobbyComputer, 2);
             Slot(2, kSlotClosed, 2);
         },
         "589888880000"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same options and an empty table, because the setup functions
        // change just what they need.
        for (uint32_t s = 0; s < 8; ++s)
            PlayerSlots[s] = {};
        ScenarioSettings.gameOptions[14] = 1;
        ScenarioSettings.gameOptions[kTeamModeByte] = 0;
        NetGameDescription.maxPlayers = 8;
        ReplayPlayback = false;
        c.setUp();
        // Clears the rows before the panel is set up again, so that no kind or pending mark of the
        // previous case reaches the next one.
        SlotPanelRows = {};
        InitSlotPanel(dialog);
        ShowSlotPanelControls();
        RefreshSlotPanel(dialog);
        EXPECT_EQ(Kinds(), c.kinds) << c.what;
    }
    // The last case leaves this global on, which would change the rows of later tests.
    ReplayPlayback = false;
}

// A team game lays its teams over the slots whatever places the map has:
// every team gets its open slots under its header, the host takes a place of
// the first team, a joiner lands in the team with the most room, and the
// two of them make the two sides Start asks for. (A map of fewer places than
// teams is refused when the game is made; the layout is the same.)
TEST_F(LobbyTest, ATeamGameShowsEveryTeamWithItsSlotsOnAnyMap) {
    struct Team {
        uint8_t teams;
        uint32_t size;      // slots per team
        const char* open;   // the rows of the empty lobby
        const char* seated; // with the host and one joiner
    };
    // Eight slots do not divide by three, so teams 1 and 2 get three slots and team 3 gets two.
    // After the host sits down, teams 1 and 3 have two free slots and team 2 has three, so the
    // joiner goes to team 2: "158814881880".
    const Team teams[] = {{2, 4, "188881888800", "158881488800"},
                          {3, 3, "188818881880", "158814881880"},
                          {4, 2, "188188188188", "158148188188"}};
    for (const uint8_t places : {2, 4, 8})
        for (const Team& t : teams) {
            const std::string what =
                std::to_string(places) + " places, " + std::to_string(t.teams) + " teams";
            MapPlayerSlots = {};
            for (uint32_t s = 0; s < places; ++s)
                MapPlayerSlots[s].type = kSlotOpen;
            NetGameDescription.maxPlayers = places;
            ScenarioSettings.gameOptions[kTeamModeByte] = t.teams;
            // The previous round left Ana and Bo in PlayerSlots. After these two calls all eight
            // slots must be open again, also on a map with two places.
            SetUpMapSlotsForTeams();
            RestorePlayerSlots();
            for (uint32_t s = 0; s < 8; ++s) {
                EXPECT_EQ(PlayerSlots[s].type, kSlotOpen) << what << " slot " << s;
                // Slots are dealt to the teams in runs: with three per team, slot 7 gives 7 / 3 +
                // 1 = 3.
                EXPECT_EQ(PlayerSlots[s].force, s / t.size + 1) << what << " slot " << s;
            }
            RefreshSlotPanel(dialog);
            EXPECT_EQ(Kinds(), t.open) << what;
            const uint8_t host = FindFreeSlot();
            // A result of 8 or more would index past the eight slots in the next line, so the test
            // has to stop here.
            ASSERT_LT(host, 8) << what;
            Human(host, 0, "Ana", 0, PlayerSlots[host].force);
            // Asked again only after the host is seated, because the choice depends on how much
            // room each team has left.
            const uint8_t joiner = FindFreeSlot();
            ASSERT_LT(joiner, 8) << what;
            // Passes on the force the slot already has; another value would move the slot out of
            // its team and change the headers.
            Human(joiner, 1, "Bo", 0, PlayerSlots[joiner].force);
            RefreshSlotPanel(dialog);
            EXPECT_EQ(Kinds(), t.seated) << what;
            EXPECT_EQ(CountLobbySides(), 2u) << what;
        }
}

// A team header keeps its first look (the flags 0x10 and 0x20000000, a
// pending mark) until a human or closed row stands under it; a computer
// team's header is plain from the start.
TEST_F(LobbyTest, TeamHeadersNameTheTeamAndKeepTheirLookUntilOccupied) {
    ScenarioSettings.gameOptions[kTeamModeByte] = 3;
    Human(0, 0, "Ana", 0, 1);
    Slot(1, kSlotOpen, 1);
    Slot(2, kSlotLobbyComputer, 2);
    Slot(3, kSlotLobbyComputer, 2);
    Slot(4, kSlotOpen, 3);
    RefreshSlotPanel(dialog);
    // The row numbers below rest on this layout: headers at 0, 3 and 6, each followed by its
    // team's slots.
    ASSERT_EQ(Kinds().substr(0, 8), "15816618");
    const SlotPanelRow& occupied = SlotPanelRows[0];
    const SlotPanelRow& computers = SlotPanelRows[3];
    const SlotPanelRow& empty = SlotPanelRows[6];
    EXPECT_STREQ(occupied.text, "Team 1");
    EXPECT_STREQ(computers.text, "Team 2");
    EXPECT_STREQ(empty.text, "Team 3");
    EXPECT_TRUE(Visible(empty.firstControl));
    EXPECT_TRUE(empty.firstControl->flags & kCtrlInteractive);
    // A header has no race, so its racePending serves as the mark that it still has its first
    // look.
    EXPECT_EQ(empty.racePending, 1u);
    EXPECT_FALSE(occupied.firstControl->flags & kCtrlInteractive);
    EXPECT_EQ(occupied.racePending, 0u);
    EXPECT_FALSE(computers.firstControl->flags & (kCtrlInteractive | kCtrlSkinButton));
    EXPECT_FALSE(Visible(RowControl(occupied, 1))) << "a header has no menus";
    // The flag sits on the slot rows under a header. Row 7 is the open slot of team 3; row 2 is
    // open too, but Ana is in its team.
    EXPECT_TRUE(SlotPanelRows[7].rowFlags & kRowTeamEmpty);
    EXPECT_FALSE(SlotPanelRows[2].rowFlags & kRowTeamEmpty);
}

TEST_F(LobbyTest, ForceHeadersLoseControlCharactersAndStopAt29) {
    GameHost = false;
    LocalNetPlayerId = 1;
    ScenarioSettings.gameOptions[8] = 0; // the map's own forces
    // Two control characters, one inside and one at the end, which must vanish without leaving a
    // gap. The escape \x01 ends before the l because l is not a hex digit.
    std::snprintf(LobbyForceNames[0].data(), LobbyForceNames[0].size(), "Wa\x01ll\x1F");
    // Thirty characters, one more than a header keeps, so the final 3 is cut off.
    std::snprintf(LobbyForceNames[1].data(), LobbyForceNames[1].size(), "%s",
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    Human(0, 0, "Host", 0, 1);
    Human(1, 1, "Me", 0, 2);
    Slot(2, kSlotOpen, 2);
    RefreshSlotPanel(dialog);
    // Kind 2 is the header of a map force, where a team game's header is kind 1.
    EXPECT_EQ(Kinds().substr(0, 5), "24258");
    EXPECT_STREQ(SlotPanelRows[0].text, "Wall");
    EXPECT_EQ(std::string(SlotPanelRows[2].text), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ012"));
    // The local player is found by net id 1 in slot 1, which belongs to force 2.
    EXPECT_EQ(LocalForce, 2);
}

TEST_F(LobbyTest, AClientsRaceShowsAtOnceAndReturnsWhenTheHostRefusesIt) {
    GameHost = false;
    LocalNetPlayerId = 1;
    Human(0, 0, "Host", 0);
    Human(1, 1, "Me", 1);
    RefreshSlotPanel(dialog);
    // Stays valid over the refreshes below, which update the rows in place.
    SlotPanelRow& me = SlotPanelRows[1];
    ASSERT_EQ(me.kind, uint32_t(kRowLocal));
    _CTRL* race = RowControl(me, 2);
    EXPECT_TRUE(Enabled(race)) << "the own race menu of a melee game";
    EXPECT_FALSE(Enabled(RowControl(me, 1))) << "a client's slot menus are disabled";
    EXPECT_FALSE(Enabled(RowControl(SlotPanelRows[0], 2)));

    // Goes through the control's own notification, as a player's choice would, and not straight to
    // the row.
    CtrlNotifySelection(2, race); // Elthari
    EXPECT_EQ(me.race, 2);
    EXPECT_EQ(me.racePending, 1u);
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{kLobbySetRace, 8, 2})) << "8: the sender's own slot";
    RefreshSlotPanel(dialog);
    // PlayerSlots still holds race 1, so the text comes from the pending choice. Race 1 is network
    // string 8 and race 2 is string 9.
    EXPECT_EQ(Selected(race), GetNetworkString(9)) << "shown at once";
    EXPECT_FALSE(Enabled(race)) << "locked while pending";

    // Stops one turn short of the lockout of four turn latencies; the next step reaches it
    // exactly. This pins the limit to the turn: the choice holds before it and is given up on it.
    TurnCounter += 4 * TurnLatency - 1;
    RefreshSlotPanel(dialog);
    EXPECT_EQ(me.race, 2) << "still waiting for the host";
    ++TurnCounter;
    RefreshSlotPanel(dialog);
    EXPECT_EQ(me.race, 1) << "the host's table kept the old race";
    EXPECT_EQ(me.racePending, 0u);
    EXPECT_EQ(Selected(race), GetNetworkString(8));
    EXPECT_TRUE(Enabled(race));
}

TEST_F(LobbyTest, AConfirmedChangeEndsThePendingMarkAtOnce) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    RefreshSlotPanel(dialog);
    SlotPanelRow& bo = SlotPanelRows[1];
    lobbytest::gConfirmAnswer = true;
    ASSERT_TRUE(ApplySlotChoice(bo, kSlotEntryClosed));
    EXPECT_EQ(bo.kind, uint32_t(kRowClosed));
    EXPECT_EQ(bo.kindPending, 1u);
    // The table still has Bo in slot 1. Without the pending mark this refresh would turn the row
    // back into a human's.
    RefreshSlotPanel(dialog);
    EXPECT_EQ(bo.kind, uint32_t(kRowClosed)) << "shown while pending";
    EXPECT_FALSE(Enabled(RowControl(bo, 1)));
    // Plays the part of the table taking the change: the slot is closed and its name emptied.
    // TurnCounter does not move, so the mark ends because table and row agree and not because the
    // lockout ran out.
    Slot(1, kSlotClosed);
    PlayerSlots[1].name[0] = 0;
    RefreshSlotPanel(dialog);
    EXPECT_EQ(bo.kindPending, 0u);
    EXPECT_EQ(bo.kind, uint32_t(kRowClosed));
    EXPECT_TRUE(Enabled(RowControl(bo, 1)));
    EXPECT_EQ(Selected(RowControl(bo, 1)), GlueString(134));
}

TEST_F(LobbyTest, TheGaugeShowsTheMeasuredLatencyOfOtherHumans) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    Human(2, 2, "Cy");
    Slot(3, kSlotLobbyComputer);
    RefreshSlotPanel(dialog);
    // Replaces the source of the round trip times: net id 2 cannot be read, net id 1 gives 650 ms,
    // and the others give 40.
    const PlayerCapsReader previous = SetPlayerCapsReader([](uint32_t netId, uint32_t& ms) {
        if (netId == 2)
            return false;
        ms = netId == 1 ? 650 : 40;
        return true;
    });
    // A value set beforehand, so that a kept latency can be told from one reset to 0.
    SlotPanelRows[2].latency = 450;
    RefreshLatencyIcons();
    EXPECT_EQ(SlotPanelRows[1].latency, 650u);
    EXPECT_TRUE(Visible(RowControl(SlotPanelRows[1], 3)));
    EXPECT_EQ(SlotPanelRows[2].latency, 450u) << "caps that cannot be read keep the gauge";
    EXPECT_FALSE(Visible(RowControl(SlotPanelRows[0], 3))) << "the local player has no gauge";
    EXPECT_FALSE(Visible(RowControl(SlotPanelRows[3], 3)));
    // The reader is shared by later tests, so the former one is put back.
    SetPlayerCapsReader(previous);
}

TEST_F(LobbyTest, ADownloadShowsItsPercentRightAlignedAndGoesAtAHundred) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    RefreshSlotPanel(dialog);
    SlotDownloadPercent[1] = 37;
    UpdateSlotDownloadText();
    const _CTRL* marker = SlotPanelRows[1].firstControl;
    EXPECT_TRUE(Visible(marker));
    // The number is padded to three characters, so one and two digit values end at the same place.
    EXPECT_STREQ(marker->text, " 37");
    SlotDownloadPercent[1] = 100;
    // At 100 the marker is hidden, which leaves the control free for the league statistics that
    // use it too.
    UpdateSlotDownloadText();
    EXPECT_FALSE(Visible(marker));
}

// At file scope so that the sender lambda, which captures nothing, can reach it.
std::vector<std::string> gCommands;

TEST_F(LobbyTest, StatisticsAreAskedOnlyForNamesThatCannotChangeTheCommand) {
    gCommands.clear();
    const ServerCommandSender previous = SetServerCommandSender([](const char* command) {
        gCommands.emplace_back(command);
        return true;
    });
    Human(0, 0, "Ana");
    // The space and slash in this name, and the control character in the next, would become part
    // of the command text. Both players are passed over and no command is sent for them.
    Human(1, 1, "Bo /ban Ana");
    Human(2, 2, "Cy\x07");
    Human(3, 3, "Dee");
    RefreshSlotPanel(dialog);
    RefreshPlayerStats();
    EXPECT_TRUE(gCommands.empty()) << "no league name: no statistics";
    SetLeagueName("Ladder");
    RefreshPlayerStats();
    // The local player is asked for as well, and the commands follow the slot order.
    EXPECT_EQ(gCommands, (std::vector<std::string>{"/stats Ana", "/stats Dee"}));
    RefreshPlayerStats();
    EXPECT_EQ(gCommands.size(), 2u) << "asked once";
    OnPlayerStatsReply("Dee", 1);
    // A reply for a name that is not in the lobby must leave the rows alone.
    OnPlayerStatsReply("Nobody", 1);
    RefreshPlayerStats();
    EXPECT_STREQ(SlotPanelRows[3].firstControl->text, "  L");
    EXPECT_TRUE(Visible(SlotPanelRows[3].firstControl));
    // The league name and the sender outlive the test, so both are set back.
    SetLeagueName("");
    SetServerCommandSender(previous);
}

TEST_F(LobbyTest, LockingDisablesEveryRowControl) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    RefreshSlotPanel(dialog);
    // Shows that the menu was enabled before, so that the checks below can be put down to the
    // lock.
    EXPECT_TRUE(Enabled(RowControl(SlotPanelRows[1], 1)));
    LockSlotPanel(dialog);
    // Goes over all rows and their four controls, the unused rows included.
    for (const SlotPanelRow& row : SlotPanelRows)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_FALSE(Enabled(RowControl(row, k)));
    // A refresh normally works out again what is enabled, so it must respect the lock or the menus
    // would come back to life.
    RefreshSlotPanel(dialog);
    EXPECT_FALSE(Enabled(RowControl(SlotPanelRows[1], 1))) << "stays locked";
}

} // namespace
