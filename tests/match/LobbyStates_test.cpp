// The lobby on one machine: its commands as the turns bring them, its
// direct messages and its start countdown. (Machines in step over UDP are
// the match runner's lobby tests.)
#include "match/LobbyStates.h"

#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/MatchStart.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Filled by the screen hook with the reasons for leaving; an empty list means the lobby goes on.
std::vector<uint8_t> gLeaves;

// Sets up the host's machine with player 1 as a guest in slot 1. Tests clear GameHost to let the
// same machine act as a client, and the lobby state receiver returns the real LobbyState, so
// commands are judged by the state that earlier ones led to.
class LobbyStatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Installing empty hooks first yields the set in use, which is kept for TearDown.
        previousScreen_ = SetLobbyScreenHooks({});
        LobbyScreenHooks screen;
        screen.setLeaveReason = [](uint8_t reason) { gLeaves.push_back(reason); };
        SetLobbyScreenHooks(screen);
        previousReceivers_ = LobbyReceiversInUse();
        LobbyReceivers receivers;
        receivers.kick = [](uint8_t, uint32_t) {};
        receivers.lobbyState = [] { return uint32_t(LobbyState); };
        SetLobbyReceivers(receivers);
        gLeaves.clear();
        ResetLobbyCommandQueue();
        ResetLobbyMessages();
        SavedSlotMap.fill(8);
        MapComputerSlotFlags.fill(0);
        ScenarioSettings.gameOptions.fill(0);
        TurnLatency = 2;
        TurnBufferLength = 0;
        LocalNetPlayerId = 0;
        MultiplayerGame = true;
        GameHost = true;
        LobbyState = kLobbyMember;
        LobbyStartCountdown = 0;
        // Slots 0 to 3 get force 1 and slots 4 to 7 force 2, from 1 + s / 4; the last four are
        // inactive with force 0. The map's slots get the same values, and only the lobby's own are
        // then given players.
        for (uint32_t s = 0; s < 12; ++s) {
            PlayerSlot open;
            open.playerId = s;
            open.networkPlayerId = 0xFFFFFFFF;
            open.type = s < 8 ? kSlotOpen : kSlotInactive;
            open.force = s < 8 ? uint8_t(1 + s / 4) : 0;
            PlayerSlots[s] = MapPlayerSlots[s] = open;
        }
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[0].networkPlayerId = 0;
        PlayerSlots[1].type = kSlotHuman;
        PlayerSlots[1].networkPlayerId = 1;
    }
    void TearDown() override {
        SetLobbyScreenHooks(previousScreen_);
        SetLobbyReceivers(previousReceivers_);
        GameHost = false;
        MultiplayerGame = false;
        LobbyState = kLobbyNone;
        LocalNetPlayerId = -1;
        TurnBufferLength = 0;
        FreeLobbyCommands();
    }
    static void Run(const Bytes& b, uint32_t sender) {
        RunLobbyCommands(b.data(), uint32_t(b.size()), sender);
    }
    // The length is set to zero before the flush, so the result holds the commands of this flush
    // and nothing from earlier ones.
    static Bytes Flushed() {
        TurnBufferLength = 0;
        FlushLobbyCommands();
        return Bytes(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    }

  private:
    LobbyScreenHooks previousScreen_;
    LobbyReceivers previousReceivers_;
};

TEST_F(LobbyStatesTest, WithTwoTurnsInTransitTheCountdownRuns24Turns) {
    Run({kLobbyStartGame}, 0);
    ASSERT_EQ(LobbyState, kLobbyStarting);
    ASSERT_EQ(LobbyStartCountdown, 24u);
    std::string states;
    // The first tick brings 24 down to 23, so after tick n the count is 24 - n: state 6 begins at
    // tick 16, state 7 at tick 20, and state 9 at tick 24. One more tick then starts the match.
    for (int turn = 0; turn < 24; ++turn) {
        LobbyStartTick();
        states += std::to_string(LobbyState);
        if (LobbyState == kLobbyParams) {
            EXPECT_EQ(LobbyStartCountdown, 4u);
        }
        // The flush sends the parameters and moves state 7 on to 8, so without it the countdown
        // would not pass through its states as expected.
        FlushLobbyCommands();
    }
    // 6 as it falls from 9 to 8, 7 at 4 (then 8 after the flush), 9 at 0.
    EXPECT_EQ(states, "555555555555555666678889");
    LobbyStartTick();
    EXPECT_EQ(LobbyState, kLobbyStarted);
}

TEST_F(LobbyStatesTest, TheHostsParametersGoOutOnceAndAClientTakesThemInState8) {
    FixedSessionSeed = 4242;
    Run({kLobbyStartGame}, 0);
    while (LobbyState != kLobbyParams)
        LobbyStartTick();
    // The seed has been taken by the time the parameters are due, so the fixed one can be cleared
    // before the flush, and later tests are not bound to it.
    FixedSessionSeed = 0;
    const Bytes sent = Flushed();
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent[0], kLobbyGameParams);
    EXPECT_EQ(LobbyState, kLobbyNoMoreCommands);
    EXPECT_TRUE(Flushed().empty()) << "nothing more is sent in state 8";
    // The machine turns client and reads back the bytes it sent as host. SessionSeed is cleared
    // first, so 4242 can only come from the command.
    GameHost = false;
    SessionSeed = 0;
    Run(sent, 0);
    EXPECT_EQ(SessionSeed, 4242u);
    Bytes bad = sent;
    bad[12] = 9; // a slot map value above 8
    Run(bad, 0);
    EXPECT_EQ(gLeaves, (std::vector<uint8_t>{kLeaveFatal}));
}

// Any client could end everyone's lobby during the countdown with a start
// command of its own: the sender is checked before the state.
TEST_F(LobbyStatesTest, AStartFromAClientChangesNothingAndOneInState3EndsTheLobby) {
    Run({kLobbyStartGame}, 0);
    Run({kLobbyStartGame}, 1);
    EXPECT_EQ(LobbyState, kLobbyStarting);
    EXPECT_TRUE(gLeaves.empty());
    // As a client still joining, the machine has no complete lobby to start from. The command
    // comes from the host this time, so it is the state that ends the lobby.
    GameHost = false;
    LobbyState = kLobbyJoining;
    Run({kLobbyStartGame}, 0);
    EXPECT_EQ(gLeaves, (std::vector<uint8_t>{kLeaveNotAccepting}));
}

TEST_F(LobbyStatesTest, ForgedHostCommandsFromAClientChangeNoSlot) {
    // A copy of all slots, since the commands would change them in place. The same sender is tried
    // against a host and then against another client, and the empty flush shows that no slot
    // change was queued in answer.
    const auto before = PlayerSlots;
    Run({kLobbySlotState, 3, 2, kLobbyMoveSlot, 2, 3, kLobbySlotChange, 4, 255, kSlotLobbyComputer, 1, 1}, 1);
    GameHost = false;
    Run({kLobbySlotChange, 4, 255, kSlotLobbyComputer, 1, 1}, 1);
    for (uint32_t s = 0; s < 8; ++s)
        EXPECT_EQ(PlayerSlots[s].type, before[s].type) << s;
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(LobbyStatesTest, ARaceRequestRunsButNotWhatFollowsAnUnknownCode) {
    // The options are all zero, so this is not a melee-style game, and the flag is what lets
    // player 1 choose a race.
    MapComputerSlotFlags[1] = 1; // a map's computer slot takes any race

    Run({kLobbySetRace, 8, 2, 0x99, kLobbySlotState, 3, 2}, 1);
    EXPECT_EQ(PlayerSlots[1].race, 2);
    EXPECT_EQ(PlayerSlots[3].type, kSlotOpen);
    const Bytes sent = Flushed();
    ASSERT_EQ(sent.size(), 6u);
    // The host answers an accepted request with the whole slot: slot, network player, type, race
    // and force after the code.
    EXPECT_EQ(sent, (Bytes{kLobbySlotChange, 1, 1, kSlotHuman, 2, PlayerSlots[1].force}));
}

TEST_F(LobbyStatesTest, ALaterRequestOfAKindReplacesTheEarlierOne) {
    QueueSetRaceCommand(3, 1);
    QueueSetRaceCommand(4, 2);
    // The first race request is gone, not merely sent later: the flush holds three bytes.
    EXPECT_EQ(Flushed(), (Bytes{kLobbySetRace, 4, 2}));
    // The flush order: the start, the slot changes from 11 down, the requests, the join last.
    QueueJoinCommand(0, 1, kJoinProtocolVersion, 0, 0, 0, false);
    QueueSlotStateCommand(2, 1);
    QueueSlotChangeCommand(PlayerSlots[0]);
    QueueSlotChangeCommand(PlayerSlots[5]);
    const Bytes sent = Flushed();
    // The commands are queued in nearly the reverse of the order they leave in. Slot 5 fills bytes
    // 0 to 5, slot 0 bytes 6 to 11, the slot state 12 to 14 and the join 15 to 32, which gives the
    // offsets checked below.
    ASSERT_EQ(sent.size(), 6u + 6u + 3u + 18u);
    EXPECT_EQ(sent[1], 5);
    EXPECT_EQ(sent[7], 0);
    EXPECT_EQ(sent[12], kLobbySlotState);
    EXPECT_EQ(sent[15], kLobbyJoinRequest);
}

TEST_F(LobbyStatesTest, SlotStatesAndMovesFromTheHost) {
    // The last byte is the new state: 2 closes a slot and 0 puts a lobby computer in it.
    Run({kLobbySlotState, 2, 2, kLobbySlotState, 3, 0, kLobbySlotState, 0, 2}, 0);
    EXPECT_EQ(PlayerSlots[2].type, kSlotClosed);
    EXPECT_EQ(PlayerSlots[3].type, kSlotLobbyComputer);
    EXPECT_EQ(PlayerSlots[0].type, kSlotHuman) << "not the host's own slot";
    Run({kLobbyMoveSlot, 0, 1}, 0);
    EXPECT_EQ(PlayerSlots[0].networkPlayerId, 0u) << "slot 0 is not moved";
    // A move swaps the occupants: the computer put in slot 3 above ends up in slot 1. The playerId
    // belongs to the place and not to the player, so slot 3 keeps 3.
    Run({kLobbyMoveSlot, 1, 3}, 0);
    EXPECT_EQ(PlayerSlots[3].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[3].networkPlayerId, 1u);
    EXPECT_EQ(PlayerSlots[3].playerId, 3u);
    EXPECT_EQ(PlayerSlots[1].type, kSlotLobbyComputer);
}

TEST_F(LobbyStatesTest, AForceOrTeamWithoutAnOpenSlotRefuses) {
    // Slots 4 to 7 are the whole of force 2, so closing them leaves no room there, and player 1
    // must keep its slot rather than lose it before a new one is found.
    for (uint32_t s = 4; s < 8; ++s)
        PlayerSlots[s].type = kSlotClosed;
    Run({kLobbySetForce, 2}, 1);
    EXPECT_EQ(PlayerSlots[1].networkPlayerId, 1u);
    EXPECT_EQ(PlayerSlots[1].type, kSlotHuman);
    PlayerSlots[5].type = kSlotOpen;
    Run({kLobbySetForce, 2}, 1);
    EXPECT_EQ(PlayerSlots[5].networkPlayerId, 1u);
    // The old slot is opened again after the move, so the player does not hold two.
    EXPECT_EQ(PlayerSlots[1].type, kSlotOpen);
    // A team game of two teams of four: team 1 is full.
    ScenarioSettings.gameOptions[16] = 2;
    // Players 2, 3 and 4 fill slots 1 to 3 beside the host in slot 0, while player 1 sits in slot
    // 5 and asks for team 1.
    for (uint32_t s = 1; s < 4; ++s) {
        PlayerSlots[s].type = kSlotHuman;
        PlayerSlots[s].networkPlayerId = s + 1;
    }
    Run({kLobbySetTeam, 1}, 1);
    EXPECT_EQ(PlayerSlots[5].networkPlayerId, 1u) << "no open slot in team 1: FirstOpenSlotInForce gives 8";
}

TEST_F(LobbyStatesTest, ABadSlotChangeFromTheHostEndsTheLobby) {
    GameHost = false;
    LobbyState = kLobbyJoining;
    // Network id 255 stands for no player, which is right for a computer. This good command also
    // gives slot 4 a known content for the bad ones to be checked against.
    Run({kLobbySlotChange, 4, 255, kSlotLobbyComputer, 1, 1}, 0);
    EXPECT_EQ(LobbyState, kLobbyMember) << "the first slot change makes the client a member";
    EXPECT_EQ(PlayerSlots[4].type, kSlotLobbyComputer);
    struct Case {
        Bytes command;
        const char* why;
    };
    // Each command has one wrong value among good ones. In the last, 255 is a valid id and human a
    // valid type, but the two do not go together.
    const Case kCases[] = {
        {{kLobbySlotChange, 8, 255, kSlotOpen, 0, 1}, "slot 8"},
        {{kLobbySlotChange, 4, 9, kSlotOpen, 0, 1}, "network id 9"},
        {{kLobbySlotChange, 4, 255, 9, 0, 1}, "type 9"},
        {{kLobbySlotChange, 4, 255, kSlotOpen, 8, 1}, "race 8"},
        {{kLobbySlotChange, 4, 255, kSlotOpen, 0, 5}, "force 5"},
        {{kLobbySlotChange, 4, 255, kSlotHuman, 0, 1}, "a human of no network player"},
    };
    for (const Case& c : kCases) {
        gLeaves.clear();
        Run(c.command, 0);
        EXPECT_EQ(gLeaves, (std::vector<uint8_t>{kLeaveFatal})) << c.why;
        EXPECT_EQ(PlayerSlots[4].type, kSlotLobbyComputer) << c.why;
    }
}

TEST_F(LobbyStatesTest, GameInfoIsTakenWholeFromTheHostOrNotAtAll) {
    GameHost = false;
    LobbyState = kLobbyOpened;
    Bytes info(kLobbyGameInfoBytes, 0);
    info[0] = kLobbyMsgGameInfo;
    info[1] = 3;  // tileset
    info[3] = 96; // width
    info[5] = 64; // height
    for (uint32_t k = 0; k < 8; ++k) {
        // The three groups of eight get acceptable values, so the message as built is valid and
        // the bad copies below fail for the one byte they change.
        info[7 + k] = kSlotOpen;
        info[31 + k] = kSlotOpen;
        info[43 + k] = 1;
    }
    EXPECT_EQ(HandleLobbyMessage(0, info.data(), 62), kLobbyMsgIgnored);
    EXPECT_EQ(LobbyState, kLobbyOpened) << "62 bytes";
    HandleLobbyMessage(1, info.data(), uint32_t(info.size()));
    EXPECT_EQ(LobbyState, kLobbyOpened) << "not from the host";
    // Each pair is a byte position and a bad value for it. The state stays kLobbyOpened after a
    // refusal, so the next pair meets the same conditions, and so does the good message at the
    // end.
    for (const auto& [at, value] : {std::pair{1, 8}, std::pair{3, 100}, std::pair{5, 0}, std::pair{43, 5}}) {
        Bytes bad = info;
        bad[size_t(at)] = uint8_t(value);
        HandleLobbyMessage(0, bad.data(), uint32_t(bad.size()));
        EXPECT_EQ(LobbyState, kLobbyOpened) << "byte " << at;
    }
    EXPECT_EQ(HandleLobbyMessage(0, info.data(), uint32_t(info.size())), kLobbyMsgGameInfo);
    EXPECT_EQ(LobbyState, kLobbyJoining);
    EXPECT_EQ(MapTileWidth, 96u);
    EXPECT_EQ(TilesetIndex, 3u);
    // Taking the game info queues the client's join by itself, with no further call.
    const Bytes join = Flushed();
    ASSERT_EQ(join.size(), 18u);
    EXPECT_EQ(join[0], kLobbyJoinRequest);
    EXPECT_EQ(join[11], kJoinProtocolVersion);
}

TEST_F(LobbyStatesTest, MessageSizesAreChecked) {
    // Chat is shown for senders whose lobby record is present. Player 2 gets one here, and player
    // 3 stays without.
    LobbyPlayers[2].present = 1;
    std::vector<std::string> lines;
    static std::vector<std::string>* seen = &lines;
    LobbyScreenHooks screen = LobbyScreenHooksInUse();
    screen.addChatLine = [](int32_t, const char* text) { seen->push_back(text); };
    SetLobbyScreenHooks(screen);
    // The size is the text plus a code byte and an ending zero, so 119 characters make 121 bytes,
    // the longest accepted. Sending has the same limit and refuses 120.
    const auto chat = [](size_t length) {
        Bytes m = {kLobbyMsgChat};
        m.insert(m.end(), length, 'c');
        m.push_back(0);
        return m;
    };
    const Bytes longest = chat(119), tooLong = chat(120);
    EXPECT_EQ(longest.size(), 121u);
    EXPECT_EQ(HandleLobbyMessage(2, longest.data(), uint32_t(longest.size())), kLobbyMsgChat);
    EXPECT_EQ(HandleLobbyMessage(2, tooLong.data(), uint32_t(tooLong.size())), kLobbyMsgIgnored);
    EXPECT_FALSE(SendLobbyChat(std::string(120, 'c').c_str()));
    // The message is well-formed, so its code is returned as usual, but no line is added: handled
    // does not mean shown.
    EXPECT_EQ(HandleLobbyMessage(3, longest.data(), uint32_t(longest.size())), kLobbyMsgChat);
    EXPECT_EQ(lines.size(), 1u) << "a sender without a lobby record is not heard";
    const Bytes transfer = {kLobbyMsgTransfer, 3, 0, 1, 2};
    EXPECT_EQ(HandleLobbyMessage(2, transfer.data(), uint32_t(transfer.size())), kLobbyMsgIgnored);
    const Bytes unknown = {0x48, 0};
    EXPECT_EQ(HandleLobbyMessage(2, unknown.data(), 2), kLobbyMsgIgnored);
    const Bytes kick = {kLobbyMsgKick, 1, 0};
    EXPECT_EQ(HandleLobbyMessage(0, kick.data(), 3), kLobbyMsgIgnored);
}

TEST_F(LobbyStatesTest, ForceNamesAreEndedWithinTheirBytesAndIgnoredInMeleeGames) {
    GameHost = false;
    // The four names fill their bytes without an ending zero. The last is read back at its full
    // length, so the ending is added behind the name and does not cost its last character.
    Bytes names(1 + 4 * kLobbyForceNameBytes, 'n');
    names[0] = kLobbyMsgForceNames;
    ASSERT_EQ(HandleLobbyMessage(0, names.data(), uint32_t(names.size())), kLobbyMsgForceNames);
    EXPECT_EQ(std::string(LobbyForceNames[3].data()), std::string(kLobbyForceNameBytes, 'n'));
    // The names taken above are cleared first, otherwise an ignored message could not be told from
    // an accepted one.
    ResetLobbyMessages();
    ScenarioSettings.gameOptions[8] = 1; // a melee-style game
    HandleLobbyMessage(0, names.data(), uint32_t(names.size()));
    EXPECT_EQ(LobbyForceNames[0][0], 0);
}

TEST_F(LobbyStatesTest, BansAreComparedWithoutRegardToCase) {
    AddBan("Mallory");
    EXPECT_TRUE(IsBanned("mALLORY"));
    // A name that is merely the beginning of a banned one does not match; the whole name is
    // compared. Resetting the lobby messages also empties the list.
    EXPECT_FALSE(IsBanned("Mallor"));
    ResetLobbyMessages();
    EXPECT_FALSE(IsBanned("Mallory"));
}

} // namespace
