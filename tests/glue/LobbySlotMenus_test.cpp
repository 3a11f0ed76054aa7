// The lobby's slot menus: which entries each row offers to whom, what a
// choice queues and when it asks, the side count and the map positions.
#include "glue/LobbySlotMenus.h"

#include "tests/glue/LobbyFixture.h"

namespace {

using lobbytest::LobbyTest;

// Index into gameOptions of the team mode. The tests here store 2 for a team game and 0 for a game
// without teams.
constexpr uint8_t kTeamModeByte = 16;

// Drops the entry values but keeps the order, so comparing with a literal list also checks the
// order of the entries.
std::vector<std::string> Texts(const std::vector<SlotMenuItem>& items) {
    std::vector<std::string> texts;
    for (const SlotMenuItem& item : items)
        texts.push_back(item.text);
    return texts;
}

TEST_F(LobbyTest, EachRowOffersTheEntriesOfItsState) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    Slot(2, kSlotOpen);
    Slot(3, kSlotLobbyComputer);
    Slot(4, kSlotClosed);
    RefreshSlotPanel(dialog);
    // The expected texts come from the same string table as the menus, so the test does not depend
    // on the wording.
    const std::string open = GlueString(133), closed = GlueString(134), computer = GlueString(132),
                      ban = GlueString(135), password = GlueString(198);
    struct Case {
        uint32_t row;
        std::vector<std::string> items;
        std::string selected;
    };
    // Row 0 is the local host, whose menu has no state entries. The three rows without a human
    // share one list and differ just in the selected entry; the ban entry appears for the other
    // human alone.
    const Case cases[] = {
        {0, {"Ana", password}, "Ana"},         {1, {"Bo", open, closed, computer, ban}, "Bo"},
        {2, {open, closed, computer}, open},   {3, {open, closed, computer}, computer},
        {4, {open, closed, computer}, closed},
    };
    for (const Case& c : cases) {
        // Control 1 of a row is its slot menu; control 2, used in the next test, is its race menu.
        const _CTRL* menu = RowControl(SlotPanelRows[c.row], 1);
        EXPECT_EQ(Items(menu), c.items) << "row " << c.row;
        EXPECT_EQ(Selected(menu), c.selected) << "row " << c.row;
        EXPECT_TRUE(Enabled(menu)) << "the host's menus";
    }
}

TEST_F(LobbyTest, OnAClientEverySlotMenuIsDisabled) {
    // Both globals have to be set before the refresh, which decides what is enabled. Net id 1
    // makes Bo's row the local one, so the three rows below are another human, the own row and an
    // open slot.
    GameHost = false;
    LocalNetPlayerId = 1;
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    Slot(2, kSlotOpen);
    RefreshSlotPanel(dialog);
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_FALSE(Enabled(RowControl(SlotPanelRows[r], 1))) << r;
    EXPECT_TRUE(Enabled(RowControl(SlotPanelRows[1], 2))) << "but the own race menu";
}

TEST_F(LobbyTest, TheTeamCheckKeepsATeamAllHumansOrAllComputers) {
    // The forces are given slot by slot below: Ana and an open slot in team 1, two humans and an
    // open slot in team 2, one open slot in team 3.
    ScenarioSettings.gameOptions[kTeamModeByte] = 2;
    Human(0, 0, "Ana", 0, 1);
    Slot(1, kSlotOpen, 1);
    Human(2, 1, "Bo", 0, 2);
    Human(3, 2, "Cy", 0, 2);
    Slot(4, kSlotOpen, 2);
    Slot(5, kSlotOpen, 3);
    RefreshSlotPanel(dialog);
    uint32_t current = 0;
    // Asks SlotMenuItems directly with a row made by hand. The row needs just its kind and slot,
    // since the other occupants of the team are looked up in the slot table.
    const auto items = [&](uint32_t slot, uint8_t team) {
        SlotPanelRow row;
        row.kind = kRowOpen;
        row.slot = slot;
        return Texts(SlotMenuItems(row, nullptr, false, team, kSlotEntryOpen, current));
    };
    const std::string open = GlueString(133), closed = GlueString(134), computer = GlueString(132);
    EXPECT_EQ(items(4, 2), (std::vector<std::string>{open, closed})) << "team 2 holds humans";
    EXPECT_EQ(items(5, 3), (std::vector<std::string>{open, closed, computer})) << "team 3 is empty";
    SlotPanelRow own;
    own.kind = kRowLocal;
    own.slot = 0;
    EXPECT_EQ(Texts(SlotMenuItems(own, "Ana", true, 1, kSlotEntryOccupant, current)),
              (std::vector<std::string>{"Ana"}))
        << "no password entry: the host's team holds a human and no computer";

    // Computer on the empty team 3 asks nobody.
    SlotPanelRow team3;
    team3.kind = kRowOpen;
    team3.slot = 5;
    EXPECT_TRUE(ApplySlotChoice(team3, kSlotEntryComputer));
    EXPECT_TRUE(lobbytest::gConfirms.empty());
    // A queued state command is the command byte, the slot and the new state. The tests in this
    // file see 0 for computer, 1 for open and 2 for closed.
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{kLobbySlotState, 5, 0}));
    // The row takes the new kind at once, although the slot table has not changed yet.
    EXPECT_EQ(team3.kind, uint32_t(kRowComputer));
    // Computer on team 2 asks once for both humans and warns each.
    SlotPanelRow team2;
    team2.kind = kRowOpen;
    team2.slot = 4;
    EXPECT_TRUE(ApplySlotChoice(team2, kSlotEntryComputer));
    // The earlier choice on team 3 added no question, so a single entry here proves that two
    // humans share one question.
    ASSERT_EQ(lobbytest::gConfirms.size(), 1u);
    EXPECT_NE(lobbytest::gConfirms[0].find("Bo\n\tCy"), std::string::npos) << lobbytest::gConfirms[0];
    // Each pair ends with the player's net id, here 1 for Bo and 2 for Cy. The first number is 0
    // for these warnings and 1 when the player is banned, as RemoveAndBanBansTheName shows.
    EXPECT_EQ(lobbytest::gKicks, (std::vector<std::pair<uint8_t, uint32_t>>{{0, 1}, {0, 2}}));
    // Not the own team.
    SlotPanelRow team1;
    // Slot 1 is open but shares team 1 with Ana, the local player, so a computer there would break
    // up her own team.
    team1.kind = kRowOpen;
    team1.slot = 1;
    EXPECT_FALSE(ApplySlotChoice(team1, kSlotEntryComputer));
}

TEST_F(LobbyTest, ClosingAHumansSlotAsksByNameAndCancelChangesNothing) {
    Human(0, 0, "Ana");
    // Slot 1 and net id 3 differ on purpose: the kick below must carry 3 and the queued command 1,
    // so mixing up the two numbers fails the test.
    Human(1, 3, "Bo");
    RefreshSlotPanel(dialog);
    // A reference, so that the choice changes the panel's own row and the checks see it.
    SlotPanelRow& bo = SlotPanelRows[1];
    lobbytest::gConfirmAnswer = false;
    EXPECT_FALSE(ApplySlotChoice(bo, kSlotEntryClosed));
    ASSERT_EQ(lobbytest::gConfirms.size(), 1u);
    EXPECT_NE(lobbytest::gConfirms[0].find("Bo"), std::string::npos);
    // After a refusal nothing may be left behind: no command, no kick, no changed kind and no
    // pending mark that would lock the row.
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(lobbytest::gKicks.empty());
    EXPECT_EQ(bo.kind, uint32_t(kRowHuman));
    EXPECT_EQ(bo.kindPending, 0u);

    lobbytest::gConfirmAnswer = true;
    EXPECT_TRUE(ApplySlotChoice(bo, kSlotEntryClosed));
    EXPECT_EQ(lobbytest::gKicks, (std::vector<std::pair<uint8_t, uint32_t>>{{0, 3}}));
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{kLobbySlotState, 1, 2}));
    EXPECT_EQ(bo.kind, uint32_t(kRowClosed));
    // The pending change is held for four turn latencies, counted from the turn of the choice.
    EXPECT_EQ(bo.lockoutTurn, TurnCounter + 4 * TurnLatency);
}

TEST_F(LobbyTest, RefusedChoicesQueueNothing) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    Slot(2, kSlotOpen);
    RefreshSlotPanel(dialog);
    struct Case {
        uint32_t row, value;
        const char* why;
    };
    // Values 7 to 13 are moves, and the target slot is the value less 6: 7 is slot 1 and 13 is
    // slot 7. So 6 would be slot 0 and 14 slot 8, and both are refused.
    const Case cases[] = {
        {0, kSlotEntryOpen, "the own slot"},        {0, kSlotEntryClosed, "the own slot"},
        {0, kSlotEntryComputer, "the own slot"},    {0, kSlotEntryRemoveAndBan, "the own slot"},
        {2, kSlotEntryOpen, "already open"},        {2, kSlotEntryRemoveAndBan, "no human"},
        {1, 6, "the value of map position 0"},      {1, 14, "past the values"},
        {1, 7 + 0, "a move to slot 1 from slot 1"},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that a case that wrongly marks its row cannot disturb the next one.
        SlotPanelRow row = SlotPanelRows[c.row];
        EXPECT_FALSE(ApplySlotChoice(row, c.value)) << c.why;
        EXPECT_EQ(row.kindPending + row.movePending, 0u) << c.why;
    }
    EXPECT_TRUE(Queued().empty());
    SlotPanelRow host = SlotPanelRows[0];
    // The value 9 asks for slot 3, a valid target, so the refusal comes from the source slot.
    EXPECT_FALSE(ApplySlotChoice(host, 7 + 2)) << "the move command refuses slot 0";
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(ApplySlotChoice(SlotPanelRows[1], 6 + 2));
    // A move command holds the source slot and then the target: value 8 less 6 gives slot 2.
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{kLobbyMoveSlot, 1, 2}));
    EXPECT_EQ(SlotPanelRows[1].movePending, 1u);
}

TEST_F(LobbyTest, RemoveAndBanBansTheName) {
    Human(0, 0, "Ana");
    Human(1, 1, "Bo");
    RefreshSlotPanel(dialog);
    EXPECT_TRUE(ApplySlotChoice(SlotPanelRows[1], kSlotEntryRemoveAndBan));
    EXPECT_TRUE(IsBanned("Bo"));
    EXPECT_EQ(lobbytest::gKicks, (std::vector<std::pair<uint8_t, uint32_t>>{{1, 1}}));
    // State 1 reopens the slot, so that after a ban somebody else can join there.
    EXPECT_EQ(Queued(), (std::vector<uint8_t>{kLobbySlotState, 1, 1}));
    EXPECT_EQ(SlotPanelRows[1].kind, uint32_t(kRowOpen));
}

TEST_F(LobbyTest, MapPositionsAreOfferedOnlyForMovesTheHostTakes) {
    // Game type 15: positions 0 and 1 of force 1, 2 and 3 of force 2.
    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[0] = 15;
    ScenarioSettings.gameOptions[2] = 2;
    ScenarioSettings.gameOptions[8] = 1;
    for (uint32_t s = 0; s < 4; ++s)
        MapPlayerSlots[s].type = 6;
    Human(0, 0, "Ana", 0, 1);
    Human(1, 1, "Bo", 0, 1);
    Human(2, 2, "Cy", 0, 2);
    Slot(3, kSlotOpen, 2);
    RefreshSlotPanel(dialog);
    uint32_t current = 0;
    SlotPanelRow bo;
    bo.kind = kRowHuman;
    bo.slot = 1;
    bo.netId = 1;
    // Keeps the move entries, values 7 to 13, and drops the rest of the menu, so the lists below
    // are target slots plus 6.
    const auto values = [&](const SlotPanelRow& row, uint8_t force) {
        std::vector<uint32_t> v;
        for (const SlotMenuItem& item :
             SlotMenuItems(row, PlayerSlots[row.slot].name, false, force, 0, current))
            if (item.value >= 7 && item.value <= 13)
                v.push_back(item.value);
        return v;
    };
    // Bo is in force 1. Force 2 has Cy in slot 2 and an open slot 3, so the one entry is 3 + 6 =
    // 9; slot 0 in his own force is no move.
    EXPECT_EQ(values(bo, 1), (std::vector<uint32_t>{6 + 3})) << "the first open place of force 2 only";
    SlotPanelRow cy;
    cy.kind = kRowHuman;
    cy.slot = 2;
    cy.netId = 2;
    // Force 1 has no open place, so its taken places are offered instead. Slot 1 gives 7 although
    // Bo sits there, and slot 0 is left out.
    EXPECT_EQ(values(cy, 2), (std::vector<uint32_t>{6 + 1})) << "force 1 is full: each place but slot 0";
    SlotPanelRow host;
    // Made as another human's row and not as the local one, so that the empty list is due to slot
    // 0 and not to the row's kind.
    host.kind = kRowHuman;
    host.slot = 0;
    host.netId = 3;
    EXPECT_TRUE(values(host, 1).empty()) << "no move from slot 0, which the move command ignores";
}

TEST_F(LobbyTest, TheSideCountAndStartsChecks) {
    struct Case {
        const char* what;
        void (*setUp)();
        uint32_t sides;
        int32_t popup; // the glue string Start shows, 0 for a start
    };
    // Computers add a side when a human is present, as in the third case, but two computers alone
    // count 0. Two humans in one team make one side, where without teams they make two.
    const Case cases[] = {
        {"one human", [] { Human(0, 0, "Ana"); }, 1, 114},
        {"two humans", [] { Human(0, 0, "Ana"), Human(1, 1, "Bo"); }, 2, 0},
        {"a human and a computer", [] { Human(0, 0, "Ana"), Slot(1, kSlotLobbyComputer); }, 2, 0},
        {"computers only", [] { Slot(0, kSlotLobbyComputer), Slot(1, kSlotComputer); }, 0, 114},
        {"a team game counts each team once",
         [] {
             ScenarioSettings.gameOptions[kTeamModeByte] = 2;
             Human(0, 0, "Ana", 0, 1);
             Human(1, 1, "Bo", 0, 1);
         },
         1, 114},
        {"game type 17 needs two humans in force 1",
         [] {
             // One human and one computer in different forces give the two sides, so Start gets
             // past that check and stops at the rule of this game type with string 186.
             ScenarioSettings.gameOptions[0] = 17;
             Human(0, 0, "Ana", 0, 1);
             Slot(1, kSlotLobbyComputer, 2);
         },
         2, 186},
    };
    for (const Case& c : cases) {
        // The cases share globals, so the slots, both options, the start request and the popups
        // are reset first. A request left from an earlier start would fail the next refused case.
        for (uint32_t s = 0; s < 8; ++s)
            PlayerSlots[s] = {};
        ScenarioSettings.gameOptions[0] = 0;
        ScenarioSettings.gameOptions[kTeamModeByte] = 0;
        GameStartRequested = false;
        lobbytest::gPopups.clear();
        c.setUp();
        EXPECT_EQ(CountLobbySides(), c.sides) << c.what;
        const bool started = OnLobbyStart(dialog);
        if (c.popup) {
            EXPECT_FALSE(started) << c.what;
            // Compares the whole list, so a second popup for the same refusal would fail too.
            EXPECT_EQ(lobbytest::gPopups, (std::vector<std::string>{GlueString(uint32_t(c.popup))}))
                << c.what;
            EXPECT_FALSE(GameStartRequested) << c.what;
        } else {
            EXPECT_TRUE(lobbytest::gPopups.empty()) << c.what;
            EXPECT_TRUE(GameStartRequested) << c.what;
        }
    }
}

} // namespace
