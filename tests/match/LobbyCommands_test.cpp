/*
 * Feeds byte streams to RunLobbyCommands as if they came from a given network player, and checks
 * what reaches the receivers and the player slots. Whether a command takes effect depends on the
 * sender, on GameHost and on the lobby's state, so the tests vary these around the same bytes. The
 * first fixture records receiver calls in gSeen; the second builds on it with a filled lobby to
 * test races, teams and the start. Slots, options and receivers are globals, so tests put back
 * what they replace.
 */
#include "match/LobbyCommands.h"

#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "match/GameDescription.h"
#include "match/LobbyStates.h"
#include "match/NetSession.h"
#include "match/ReplayFile.h"
#include "match/TurnPipeline.h"
#include "objects/PlayerColours.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    std::vector<std::pair<uint8_t, uint32_t>> kicks;
    // A sender and a code share one number: code c from player 3 is 0x300 + c, so one comparison
    // checks who sent what and in which order.
    std::vector<uint32_t> commands; // sender << 8 | code
    std::vector<uint8_t> joinedSlots;
    std::vector<std::string> chat;
    int downloadTexts = 0;
};
// The receivers are lambdas without captures, so what they see has to go into globals.
Seen gSeen;
uint32_t gLobbyState = kLobbyAcceptingPlayers;

class LobbyCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gSeen = {};
        gLobbyState = kLobbyAcceptingPlayers;
        LobbyReceivers r;
        r.command = [](const uint8_t* c, uint32_t, uint32_t sender) {
            gSeen.commands.push_back(sender << 8 | c[0]);
        };
        r.kick = [](uint8_t reason, uint32_t sender) { gSeen.kicks.emplace_back(reason, sender); };
        r.lobbyState = [] { return gLobbyState; };
        r.joined = [](uint8_t slot, uint32_t, uint16_t, uint16_t) { gSeen.joinedSlots.push_back(slot); };
        r.downloadTextChanged = [](uint32_t) { ++gSeen.downloadTexts; };
        r.printChat = [](uint8_t, const char* text) { gSeen.chat.emplace_back(text); };
        // SetLobbyReceivers returns the set it replaces, which TearDown installs again.
        previous_ = SetLobbyReceivers(r);
        ResetLobbyCommands();
        GameHost = true;
        // All eight slots start open with 0xFFFFFFFF, the id of no network player; the host then
        // takes slot 0. Joins therefore find slot 1 first.
        for (uint32_t s = 0; s < 8; ++s) {
            PlayerSlots[s] = {};
            PlayerSlots[s].type = kSlotOpen;
            PlayerSlots[s].networkPlayerId = 0xFFFFFFFF;
        }
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[0].networkPlayerId = 0;
        for (uint32_t n = 0; n < 8; ++n)
            NetPlayerToSelectionPlayer[n] = n;
    }
    void TearDown() override {
        SetLobbyReceivers(previous_);
        GameHost = false;
    }
    // Builds an 18-byte join request with the version in bytes 11 and 12, low byte first. The
    // other fields stay zero, which is enough while no saved game is being resumed.
    static Bytes Join(uint16_t version) {
        Bytes b(18, 0);
        b[0] = kLobbyJoinRequest;
        b[11] = uint8_t(version);
        b[12] = uint8_t(version >> 8);
        return b;
    }
    // One call stands for one stream from one sender, and a stream may hold several commands back
    // to back.
    static void Run(const Bytes& b, uint32_t sender) {
        RunLobbyCommands(b.data(), uint32_t(b.size()), sender);
    }

  private:
    LobbyReceivers previous_;
};

// Going from 40 to 150 stores 0 and counts as a change, so the text is refreshed twice. The final
// 0 equals what is stored and refreshes nothing.
TEST_F(LobbyCommandsTest, DownloadPercentsOver100AreStoredAsZero) {
    Run({kLobbyDownloadPercent, 40}, 2);
    EXPECT_EQ(DownloadPercent[2], 40u);
    Run({kLobbyDownloadPercent, 150}, 2);
    EXPECT_EQ(DownloadPercent[2], 0u);
    Run({kLobbyDownloadPercent, 0}, 2);
    EXPECT_EQ(gSeen.downloadTexts, 2) << "the text is refreshed only on a change";
}

TEST_F(LobbyCommandsTest, SetUpCommandsAreTakenFromTheHostOnly) {
    // Four commands of 1, 3, 3 and 2 bytes. From player 3 the first three are refused but still
    // stepped over by their length, otherwise the team command at the end would not be reached.
    const Bytes setUp = {kLobbyStartGame, kLobbySlotState, 1, 2, kLobbyMoveSlot, 1, 2, kLobbySetTeam, 1};
    Run(setUp, 3);
    EXPECT_EQ(gSeen.commands, (std::vector<uint32_t>{3u << 8 | kLobbySetTeam})) << "a guest's own team only";
    gSeen.commands.clear();
    Run(setUp, 0);
    EXPECT_EQ(gSeen.commands.size(), 4u);
}

TEST_F(LobbyCommandsTest, AnUnknownOrCutOffCommandEndsTheStream) {
    // Both streams begin with a good team command, which gives the count of 2. In the first, 0x99
    // has no known length, so the team command behind it cannot be found; in the second, the slot
    // change lacks its last bytes.
    Run({kLobbySetTeam, 1, 0x99, kLobbySetTeam, 2}, 1);
    Run({kLobbySetTeam, 1, kLobbySlotChange, 1, 2}, 1);
    EXPECT_EQ(gSeen.commands.size(), 2u);
}

TEST_F(LobbyCommandsTest, JoinsAreRefusedForTheWrongVersionOrLobbyState) {
    // The version is wrong while the lobby accepts players, then the version is right while the
    // state is not, so each refusal has a single cause.
    Run(Join(4), 3);
    gLobbyState = 5;
    Run(Join(kJoinProtocolVersion), 4);
    EXPECT_EQ(gSeen.kicks,
              (std::vector<std::pair<uint8_t, uint32_t>>{{kJoinWrongVersion, 3}, {kJoinNotAccepting, 4}}));
    EXPECT_TRUE(gSeen.joinedSlots.empty());
    GameHost = false;
    gLobbyState = kLobbyAcceptingPlayers;
    Run(Join(kJoinProtocolVersion), 5);
    EXPECT_TRUE(gSeen.joinedSlots.empty()) << "only the host answers";
}

TEST_F(LobbyCommandsTest, AJoinTakesAnOpenSlotAndARejoinGetsItsOldOneBack) {
    Run(Join(kJoinProtocolVersion), 3);
    Run(Join(kJoinProtocolVersion), 4);
    EXPECT_EQ(gSeen.joinedSlots, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(PlayerSlots[1].networkPlayerId, 3u);
    EXPECT_EQ(PlayerSlots[1].type, kSlotHuman);
    // Player 4 joins again while still holding slot 2. That slot is opened first and then found
    // again; without this the player would take slot 3 and be in the lobby twice.
    Run(Join(kJoinProtocolVersion), 4);
    EXPECT_EQ(gSeen.joinedSlots.back(), 2) << "its old slot, reopened";
    // With slots 0 to 2 human and 3 to 7 computers, nothing is open for player 6.
    for (uint8_t s = 3; s < 8; ++s)
        PlayerSlots[s].type = kSlotComputer;
    Run(Join(kJoinProtocolVersion), 6);
    EXPECT_EQ(gSeen.kicks.back(), (std::pair<uint8_t, uint32_t>{kJoinNoOpenSlot, 6}));
}

TEST_F(LobbyCommandsTest, ChatPartsAreCheckedLikeNetworkText) {
    // The text holds zero bytes, so its length is given explicitly. Two leading bytes, two letters
    // and the ending zero make 5, which is also the return value: the bytes used, or 0 for a
    // refused message.
    const std::string hello = std::string("\0\0hi", 4) + std::string(1, '\0');
    EXPECT_EQ(
        HandleChatMessage(uint32_t(hello.size()), 2, reinterpret_cast<const uint8_t*>(hello.data()), false),
        5u);
    EXPECT_EQ(gSeen.chat, (std::vector<std::string>{"hi"}));
    const std::string bell = std::string("\0\0a\x07", 4) + std::string(1, '\0');
    EXPECT_EQ(
        HandleChatMessage(uint32_t(bell.size()), 2, reinterpret_cast<const uint8_t*>(bell.data()), false), 0u)
        << "no colour codes in direct chat";
    EXPECT_EQ(HandleChatMessage(5, 9, reinterpret_cast<const uint8_t*>(hello.data()), false), 0u)
        << "sender 9";
    EXPECT_EQ(HandleChatMessage(1, 2, reinterpret_cast<const uint8_t*>(hello.data()), false), 0u)
        << "too short";
}

// Set-up commands in a lobby of four slots: the host (network player 0) in
// slot 0, players 1 and 3 in slots 1 and 3, a lobby computer in slot 2.
class LobbySetUpTest : public LobbyCommandsTest {
  protected:
    void SetUp() override {
        // The base set-up runs first because it resets all eight slots; the first five are then
        // filled over it.
        LobbyCommandsTest::SetUp();
        savedOptions_ = ScenarioSettings.gameOptions;
        savedMultiplayer_ = MultiplayerGame;
        savedLocal_ = LocalNetPlayerId;
        LocalNetPlayerId = 0;
        LobbyState = kLobbyMember;
        ScenarioSettings.gameOptions = {};
        ScenarioSettings.gameOptions[8] = 1; // melee-style: races are free
        MultiplayerGame = true;
        const uint8_t types[] = {kSlotHuman, kSlotHuman, kSlotLobbyComputer, kSlotHuman, kSlotOpen};
        for (uint8_t s = 0; s < 5; ++s) {
            PlayerSlots[s].type = types[s];
            PlayerSlots[s].playerId = s;
            PlayerSlots[s].networkPlayerId = types[s] == kSlotHuman ? s : 0xFFFFFFFF;
            PlayerSlots[s].race = 0;
            // Slots 0 and 1 form team 1 and slots 2 to 4 form team 2, so the lobby computer in
            // slot 2 belongs to the team of player 3.
            PlayerSlots[s].force = s < 2 ? 1 : 2; // the teams of a team game
        }
    }
    void TearDown() override {
        ScenarioSettings.gameOptions = savedOptions_;
        MultiplayerGame = savedMultiplayer_;
        LocalNetPlayerId = savedLocal_;
        LobbyState = kLobbyNone;
        OpenSaveFile = false;
        LobbyCommandsTest::TearDown();
    }
    // Option 16 set to 2 makes the lobby a team game. The set-up clears the options, so this must
    // be called after it.
    static void MakeTeamGame() { ScenarioSettings.gameOptions[16] = 2; }
    // Gives one digit for each of the slots 0 to 4, so a case also shows that no other slot
    // changed: "02000" is race 2 in slot 1 alone.
    static std::string Races() {
        std::string races;
        for (uint8_t s = 0; s < 5; ++s)
            races += char('0' + PlayerSlots[s].race);
        return races;
    }

  private:
    std::array<uint8_t, 32> savedOptions_{};
    bool savedMultiplayer_ = false;
    int32_t savedLocal_ = 0;
};

TEST_F(LobbySetUpTest, RaceChoicesFollowWhoMayChooseForWhichSlot) {
    struct Case {
        bool teams;
        uint32_t sender;
        uint8_t slot; // 8: the sender's own
        uint8_t race;
        const char* races; // slots 0..4 afterwards
    };
    // The last two cases change three slots at once: team 2 holds a computer, so its race goes to
    // slots 2, 3 and 4, the open one included. Team 1 has no computer, so player 1 choosing for
    // slot 0 changes that slot alone.
    const Case kCases[] = {
        {false, 1, 8, 2, "02000"}, // a player's own slot
        {false, 1, 3, 2, "00000"}, // not another player's
        {false, 1, 2, 2, "00000"}, // nor a lobby computer's
        {false, 0, 2, 6, "00600"}, // the host chooses for a computer
        {false, 0, 3, 2, "00000"}, // but not for another player
        {false, 1, 8, 3, "00000"}, // a race nobody may choose
        {true, 1, 0, 2, "20000"},  // in a team game a slot of the own team
        {true, 1, 3, 2, "00000"},  // but not of another team
        {true, 3, 8, 1, "00111"},  // a team with a computer plays one race
        {true, 0, 3, 2, "00222"},  // the host chooses for a team with a computer
    };
    for (const Case& c : kCases) {
        if (c.teams)
            MakeTeamGame();
        Run({kLobbySetRace, c.slot, c.race}, c.sender);
        EXPECT_EQ(Races(), c.races) << "sender " << c.sender << " slot " << int(c.slot)
                                    << (c.teams ? " in a team game" : "");
        // A fresh lobby for the next case; the fixture's own tear-down then
        // restores what the test found.
        TearDown();
        SetUp();
    }
}

TEST_F(LobbySetUpTest, AResumedGameKeepsItsRaces) {
    // The bytes are those of the first race case above, which sets slot 1 to race 2; OpenSaveFile
    // is what makes the difference.
    OpenSaveFile = true;
    Run({kLobbySetRace, 8, 2}, 1);
    EXPECT_EQ(Races(), "00000");
}

TEST_F(LobbySetUpTest, ALoneTeamMemberStaysInItsTeamOnceTheCountdownRuns) {
    MakeTeamGame();
    PlayerSlots[0].force = 2;        // player 1 is alone in team 1
    PlayerSlots[2].type = kSlotOpen; // team 2 holds no computer and an open slot
    PlayerSlots[2].networkPlayerId = 0xFFFFFFFF;
    // The state is set directly, so no countdown is running and the two requests differ in the
    // state alone.
    LobbyState = kLobbyStarting;
    Run({kLobbySetTeam, 2}, 1);
    EXPECT_EQ(PlayerSlots[1].networkPlayerId, 1u) << "stays";
    LobbyState = kLobbyMember;
    Run({kLobbySetTeam, 2}, 1);
    EXPECT_EQ(PlayerSlots[2].networkPlayerId, 1u) << "moves to the team's open slot while in the lobby";
}

TEST_F(LobbySetUpTest, TheStartNeedsAMapOfTheOnlineGamesLeague) {
    const uint32_t savedProvider = NetProviderId;
    const GameDescription savedGame = NetGameDescription;
    // CurrentMapPath is overwritten in place, so a copy of its text is needed to restore it. The
    // checks below do not leave the test on failure, so the restoring lines are still reached.
    std::string savedMap = CurrentMapPath;
    NetProviderId = KNetFourCC("GATH");
    NetGameDescription.savedGameId = 0;
    NetGameDescription.leagueCondition = 3;
    // A map that cannot be read has no league value, so it cannot meet condition 3.
    KStrCopy(CurrentMapPath, "no such map.kvm", sizeof CurrentMapPath);
    LobbyLeaveReason = 0;
    Run({kLobbyStartGame}, 0);
    // The reason is stored plus one, which leaves 0 free to mean that no reason was given.
    EXPECT_EQ(LobbyLeaveReason, kLeaveLeagueCondition + 1);
    EXPECT_EQ(LobbyState, kLobbyMember) << "no countdown";
    NetProviderId = savedProvider;
    NetGameDescription = savedGame;
    KStrCopy(CurrentMapPath, savedMap.c_str(), sizeof CurrentMapPath);
    LobbyLeaveReason = 0;
}

TEST_F(LobbySetUpTest, AReopenFromTheHostReachesEveryLobbyScreen) {
    // The counter is static so that a lambda without captures can reach it, and it is set to 0
    // separately because a static is initialised once, even if the test is run again.
    static int steps = 0;
    steps = 0;
    // Starting from the receivers in use keeps the fixture's recorders and adds just the one step.
    LobbyReceivers r = LobbyReceiversInUse();
    r.gameModeStep = [] { ++steps; };
    SetLobbyReceivers(r);
    GameHost = false;
    Run({kLobbyGameModeStep}, 1);
    EXPECT_EQ(steps, 0) << "only the host reopens its game";
    Run({kLobbyGameModeStep}, 0);
    EXPECT_EQ(steps, 1);
}

// A network game that plays a replay back: the start command keeps the live
// game's slots before the match start puts the replay's players in their
// place; a game of its own keeps nothing.
TEST_F(LobbySetUpTest, AReplaySessionsStartKeepsTheLiveSlotsAside) {
    KStrCopy(PlayerSlots[1].name, "Viewer", sizeof PlayerSlots[1].name);
    LivePlayerSlots = {};
    Run({kLobbyStartGame}, 0);
    ASSERT_EQ(LobbyState, kLobbyStarting);
    EXPECT_STREQ(LivePlayerSlots[1].name, "") << "not a replay";
    // The first start left the lobby in its countdown, so the state is put back before the second
    // start is tried.
    LobbyState = kLobbyMember;
    ReplayPlayback = true;
    Run({kLobbyStartGame}, 0);
    EXPECT_EQ(LobbyState, kLobbyStarting);
    EXPECT_EQ(LivePlayerSlots[1].type, kSlotHuman);
    EXPECT_STREQ(LivePlayerSlots[1].name, "Viewer");
    // RestoreReplaySlots works on globals outside the fixture's care, so the header and the
    // colours are kept here and put back at the end.
    const ReplayHeader savedHeader = ReplayHeaderRecord;
    const auto savedColours = ColourSlot;
    ReplayHeaderRecord.slots = {};
    KStrCopy(ReplayHeaderRecord.slots[1].name, "Recorded", sizeof ReplayHeaderRecord.slots[1].name);
    RestoreReplaySlots();
    EXPECT_STREQ(PlayerSlots[1].name, "Recorded");
    EXPECT_STREQ(LivePlayerSlots[1].name, "Viewer") << "the live player is still known";
    ReplayHeaderRecord = savedHeader;
    ColourSlot = savedColours;
    ReplayPlayback = false;
    // The accepted start began a countdown, which must not run on into later tests.
    StopStartCountdown();
}

} // namespace
