/*
 * Checks how a joining player is given a slot, above all when the lobby resumes a saved game. A
 * join request passes a check against the saved game, then gets a lobby slot, and must then claim
 * a place of the saved match in SavedSlotMap before it counts as joined. Some tests send whole
 * requests through RunLobbyCommands, while others call the single steps directly. The last two
 * cover the joining machine, where EnterLobbySlots gives up before it touches the slots.
 */
#include "match/LobbyEntry.h"

#include "match/GameDescription.h"
#include "match/LobbyCommands.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/TurnPipeline.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::pair<uint8_t, uint32_t>> gKicks;
std::vector<uint8_t> gJoined;

constexpr uint32_t kSavedSeed = 0x12345678;

// The host of a lobby resuming a saved game on the map's settings: its own
// slot 0, slots 1..3 open, slot 4 the saved computer that claims itself.
class ResumedJoinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gKicks.clear();
        gJoined.clear();
        LobbyReceivers r;
        r.kick = [](uint8_t reason, uint32_t sender) { gKicks.emplace_back(reason, sender); };
        r.lobbyState = [] { return uint32_t(kLobbyAcceptingPlayers); };
        r.joined = [](uint8_t slot, uint32_t, uint16_t, uint16_t) { gJoined.push_back(slot); };
        previous_ = SetLobbyReceivers(r);
        savedOptions_ = ScenarioSettings.gameOptions;
        ScenarioSettings.gameOptions = {};
        GameHost = true;
        MultiplayerGame = true;
        LocalNetPlayerId = 0;
        for (uint32_t s = 0; s < kPlayerSlotCount; ++s) {
            PlayerSlots[s] = {};
            PlayerSlots[s].playerId = s;
            PlayerSlots[s].networkPlayerId = 0xFFFFFFFF;
            // Slots 1 to 3 are open and the rest get type 0 here; the host and the saved computer
            // are filled in after the loop.
            PlayerSlots[s].type = s >= 1 && s <= 3 ? kSlotOpen : 0;
            PlayerSlots[s].force = 1;
        }
        PlayerSlots[0].type = kSlotHuman;
        PlayerSlots[0].networkPlayerId = 0;
        PlayerSlots[4].type = kSlotComputer;
        // The index is a lobby slot and the value the saved slot it claims, with 8 for no claim.
        // The host in slot 0 holds saved slot 5 and the computer in slot 4 holds 4, so neither is
        // free to a joiner.
        SavedSlotMap = {5, 8, 8, 8, 4, 8, 8, 8};
        ResumedGame = {};
        ResumedGame.active = true;
        ResumedGame.seed = kSavedSeed;
        // Indexed by start slot: start slot 2 has race 0, while entry 1 holds 2, so a mix-up of
        // start and saved slot shows in the join test.
        ResumedGame.startRaces = {1, 2, 0, 2, 1, 0, 0, 0};
    }
    void TearDown() override {
        SetLobbyReceivers(previous_);
        ScenarioSettings.gameOptions = savedOptions_;
        ResumedGame = {};
        SavedSlotMap.fill(8);
        GameHost = false;
        MultiplayerGame = false;
    }
    // Byte 1 is the start slot, byte 2 the saved slot, and bytes 3 to 6 the seed with the low byte
    // first, so 0x12345678 is sent as 78 56 34 12. The version has its low byte in 11.
    static Bytes Join(uint8_t startSlot, uint8_t savedSlot, uint32_t seed) {
        Bytes b(18, 0);
        b[0] = kLobbyJoinRequest;
        b[1] = startSlot;
        b[2] = savedSlot;
        for (uint32_t i = 0; i < 4; ++i)
            b[3 + i] = uint8_t(seed >> (8 * i));
        b[11] = uint8_t(kJoinProtocolVersion);
        return b;
    }
    static void Run(const Bytes& b, uint32_t sender) {
        RunLobbyCommands(b.data(), uint32_t(b.size()), sender);
    }

  private:
    LobbyReceivers previous_;
    std::array<uint8_t, 32> savedOptions_{};
};

TEST_F(ResumedJoinTest, AJoinThatDoesNotFitTheSavedGameIsRefusedWithReason5) {
    struct Case {
        uint8_t startSlot, savedSlot;
        uint32_t seed;
        const char* what;
    };
    // Each case spoils one of the three values and keeps the other two good, so the refusal can be
    // traced to that value.
    const Case cases[] = {
        {2, 1, kSavedSeed + 1, "another saved game's seed"},
        {8, 1, kSavedSeed, "a start slot past 7"},
        {2, 8, kSavedSeed, "a saved slot past 7"},
    };
    for (const Case& c : cases) {
        gKicks.clear();
        Run(Join(c.startSlot, c.savedSlot, c.seed), 3);
        EXPECT_EQ(gKicks, (std::vector<std::pair<uint8_t, uint32_t>>{{kJoinWrongSavedGame, 3}})) << c.what;
        EXPECT_EQ(PlayerSlots[2].type, kSlotOpen) << c.what;
    }
    EXPECT_TRUE(gJoined.empty());
}

TEST_F(ResumedJoinTest, APlayerOfTheSavedGameTakesItsStartSlotWithItsRaceAndClaimsItsSavedSlot) {
    Run(Join(2, 1, kSavedSeed), 3);
    ASSERT_EQ(gJoined, (std::vector<uint8_t>{2}));
    EXPECT_EQ(PlayerSlots[2].type, kSlotHuman);
    EXPECT_EQ(PlayerSlots[2].networkPlayerId, 3u);
    EXPECT_EQ(PlayerSlots[2].race, 0) << "the race it began the saved match with";
    EXPECT_EQ(SavedSlotMap[2], 1);
    // A second player naming the same saved place, or one a computer holds, is refused.
    Run(Join(3, 1, kSavedSeed), 5);
    Run(Join(3, 4, kSavedSeed), 6);
    EXPECT_EQ(gKicks,
              (std::vector<std::pair<uint8_t, uint32_t>>{{kJoinNoOpenSlot, 5}, {kJoinNoOpenSlot, 6}}));
    EXPECT_EQ(PlayerSlots[3].type, kSlotOpen);
    EXPECT_EQ(SavedSlotMap[3], 8);
}

TEST_F(ResumedJoinTest, ARejoiningPlayerGivesUpItsClaimAndMakesItAgain) {
    Run(Join(2, 1, kSavedSeed), 3);
    // The old claim on saved slot 1 has to be dropped before the new one is tested, or the player
    // would be refused because of its own earlier join.
    Run(Join(2, 1, kSavedSeed), 3);
    EXPECT_TRUE(gKicks.empty());
    EXPECT_EQ(gJoined, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(SavedSlotMap[2], 1);
}

// The joiner's start slot is 3 in all six cases while slot 1 is the first open one, so the answer
// tells which rule was used. A start slot counts in a resumed game, except where places are free
// and it is not a team game.
TEST_F(ResumedJoinTest, TheSlotAJoinerIsOfferedFollowsTheGamesKind) {
    struct Case {
        uint32_t option; // 0: none
        uint8_t teamMode;
        bool resumed;
        uint8_t expected;
        const char* what;
    };
    const Case cases[] = {
        {8, 0, true, 1, "melee, not a team game: the first open slot"},
        {8, 2, true, 3, "a resumed team melee: the start slot"},
        {18, 0, true, 1, "players take any place outside team games"},
        {18, 2, true, 3, "a resumed team game with any place: the start slot"},
        {0, 0, true, 3, "a resumed game on the map's settings: the start slot"},
        {0, 0, false, 1, "a new game on the map's settings: the largest force's first open slot"},
    };
    for (const Case& c : cases) {
        ScenarioSettings.gameOptions = {};
        if (c.option)
            ScenarioSettings.gameOptions[c.option] = 1;
        ScenarioSettings.gameOptions[16] = c.teamMode;
        ResumedGame.active = c.resumed;
        EXPECT_EQ(ChooseJoinSlot(3), c.expected) << c.what;
    }
    // Force 2 has more open slots than force 1.
    ResumedGame.active = false;
    ScenarioSettings.gameOptions = {};
    // Force 2 now has two open slots, 2 and 3, against slot 1 alone in force 1, so the first of
    // the two is offered.
    PlayerSlots[2].force = PlayerSlots[3].force = 2;
    EXPECT_EQ(ChooseJoinSlot(0), 2);
}

TEST_F(ResumedJoinTest, ANewGamesJoinCarriesNoSavedPlaces) {
    ResumedGame = {};
    // Values that would be out of range in a resumed game pass here: the refusal is 0, the claim
    // succeeds without writing to the map, and the race asked for comes back unchanged.
    EXPECT_EQ(ResumedJoinRefusal(9, 9, 77), 0);
    EXPECT_TRUE(ClaimSavedSlot(2, 9));
    EXPECT_EQ(SavedSlotMap[2], 8);
    EXPECT_EQ(ResumedJoinRace(2, 6), 6);
}

// A game whose description names a saved game this machine lacks leaves
// the network game with network message 95, before any slot changes.
TEST_F(ResumedJoinTest, ALobbyResumingASavedGameThisMachineLacksIsLeftWithMessage95) {
    ResetNetErrors();
    ResetNetErrorLog();
    NetGameDescription = {};
    NetGameDescription.savedGameId = 0x0BADF00D;
    GameHost = false;
    // The id must not be 0, because a machine with id 0 that does not host leaves for another
    // reason, as the next test shows.
    LocalNetPlayerId = 1;
    EXPECT_FALSE(EnterLobbySlots());
    EXPECT_EQ(LastNetErrorMessage(), kNetMsgResumedGameMissing);
    EXPECT_FALSE(ResumedGame.active);
    EXPECT_FALSE(OpenSaveFile);
    EXPECT_EQ(PlayerSlots[0].type, kSlotHuman) << "the slots are left as they were";
    NetGameDescription = {};
    ResetNetErrors();
    ResetNetErrorLog();
}

// Network player 0 made the game: a machine with that id that does not host
// leaves with reason 4 before anything of the lobby changes.
TEST_F(ResumedJoinTest, AJoinerThatIsNetworkPlayerZeroLeavesWithReason4) {
    NetGameDescription = {};
    LobbyLeaveReason = 0;
    GameHost = false;
    LocalNetPlayerId = 0;
    EXPECT_FALSE(EnterLobbySlots());
    EXPECT_EQ(LobbyLeaveReason, kLeaveNotAccepting + 1);
    EXPECT_EQ(SavedSlotMap[0], 5) << "the lobby's slots are left as they were";
    // The same machine with id 1 gets in, so the id alone caused the refusal. The reason is
    // cleared first to show that entering sets none.
    LocalNetPlayerId = 1;
    LobbyLeaveReason = 0;
    EXPECT_TRUE(EnterLobbySlots()) << "any other joiner enters";
    EXPECT_EQ(LobbyLeaveReason, 0);
    LobbyLeaveReason = 0;
    LocalNetPlayerId = 0;
}

} // namespace
