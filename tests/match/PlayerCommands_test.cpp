/*
 * Runs raw command bytes as a chosen player and checks what alliance, shared vision, pause and
 * chat commands do to the match state. The fixture puts recording hooks in place, so pauses,
 * resumes and chat lines land in gSeen instead of a real game, while alliances, vision masks and
 * pause counts are read straight from the shared globals. A test builds the bytes with Chat or
 * Word or by hand, passes them to Send, then looks at the globals or gSeen. Those globals outlive
 * a test, so SetUp has to reset what the tests rely on.
 */
#include "match/PlayerCommands.h"

#include "kavel/core/KHooks.h"
#include "match/CommandStream.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    int pauses = 0;
    int resumes = 0;
    bool paused = false;
    std::vector<std::pair<uint8_t, std::string>> chat;
};
// The hook lambdas capture nothing, so what they record has to sit at namespace scope; SetUp
// clears it for each test.
Seen gSeen;

class PlayerCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gSeen = {};
        PlayerCommandHooks hooks;
        // The pause hooks act as a tiny game: pausing sets the flag that isPaused then reports, so
        // a second pause command meets a game that is already paused.
        hooks.isPaused = [] { return gSeen.paused; };
        hooks.pauseGame = [] {
            ++gSeen.pauses;
            gSeen.paused = true;
        };
        hooks.resumeGame = [] {
            ++gSeen.resumes;
            gSeen.paused = false;
        };
        hooks.printChatMessage = [](uint8_t player, const char* text, bool) {
            gSeen.chat.emplace_back(player, text);
        };
        // The setter hands back the hooks it replaces; TearDown puts them back so that later tests
        // don't run on these recorders.
        previous_ = SetPlayerCommandHooks(hooks);
        MatchHooks match;
        match.lobbyState = [] { return uint32_t(9); };
        previousMatch_ = SetMatchHooks(match);
        InstallPlayerCommands();
        ScenarioSettings.gameOptions.fill(0);
        AllianceTable = {};
        SharedVisionMask.fill(0);
        for (uint32_t p = 0; p < 8; ++p)
            PlayerSlots[p].type = kSlotHuman;
        MultiplayerGame = false;
        ReplayPlayback = false;
        LocalPlayerId = 0;
        MapPixelWidth = MapPixelHeight = 2048;
    }
    void TearDown() override {
        SetPlayerCommandHooks(previous_);
        SetMatchHooks(previousMatch_);
        ResetCommandExecutors();
        MultiplayerGame = false;
        ReplayPlayback = false;
        RestoreActiveIds();
    }
    // Acts as the given player by setting all three active ids before the stream runs, and
    // restores them afterwards so that no test leaves an identity behind. ReplayPlayback is read
    // at the time of the call, so a test switches to replay rules just by setting it first.
    static void Send(uint8_t player, const Bytes& bytes) {
        ActivePlayerId = player;
        ActiveSelectionId = player;
        ActiveNetPlayerId = player;
        RunCommandStream(bytes.data(), uint32_t(bytes.size()), ReplayPlayback);
        RestoreActiveIds();
    }
    // Zero-fills the whole fixed-size command, so a text shorter than kChatTextBytes is
    // terminated; a text of exactly that length fills the field and leaves no terminator.
    static Bytes Chat(uint8_t player, const std::string& text) {
        Bytes b(2 + kChatTextBytes, 0);
        b[0] = kCmdChat;
        b[1] = player;
        std::copy(text.begin(), text.end(), b.begin() + 2);
        return b;
    }
    // Lays the word out low byte first: 0x90 becomes the code followed by 90 00 00 00.
    static Bytes Word(uint8_t code, uint32_t word) {
        return {code, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    }
    static void AllowAlliances() { ScenarioSettings.gameOptions[15] = 1; }

  private:
    PlayerCommandHooks previous_;
    MatchHooks previousMatch_;
};

TEST_F(PlayerCommandsTest, AlliancesChangeOnlyWhenTheOptionsAllowIt) {
    // Two bits per target player: 1 << 4 for player 2 and 2 << 6 for player 3 give 0x90.
    const uint32_t alliedWith2 = 1u << (2 * 2) | 2u << (2 * 3); // player 2 allied, 3 with shared victory
    Send(1, Word(kCmdAlliance, alliedWith2));
    EXPECT_EQ(AllianceTable[1][2], 0) << "options forbid alliances";
    AllowAlliances();
    ScenarioSettings.gameOptions[18] = 1;
    Send(1, Word(kCmdAlliance, alliedWith2));
    EXPECT_EQ(AllianceTable[1][2], 0) << "fixed teams forbid them too";
    ScenarioSettings.gameOptions[18] = 0;
    Send(1, Word(kCmdAlliance, alliedWith2));
    EXPECT_EQ(AllianceTable[1][2], 1);
    EXPECT_EQ(AllianceTable[1][3], 2);
    EXPECT_EQ(AllianceTable[2][1], 0) << "only the acting player's row changes";
}

TEST_F(PlayerCommandsTest, SharedVisionIgnoresHighBitsAndKeepsTheOwnBit) {
    AllowAlliances();
    // Of the old mask, bits 8 to 15 survive and the upper half is dropped. The command supplies
    // the low byte, and its second byte, 0xFF, has no effect. Player 2's own bit, 0x04, is added
    // although 0x01 doesn't carry it, which gives 0x0F05.
    SharedVisionMask[2] = 0xFFFF0000u | 0x0F00u;
    Send(2, {kCmdSharedVision, 0x01, 0xFF});
    EXPECT_EQ(SharedVisionMask[2], 0x0F00u | 0x01u | 0x04u);
    ScenarioSettings.gameOptions[15] = 0;
    Send(2, {kCmdSharedVision, 0x02, 0x00});
    EXPECT_EQ(SharedVisionMask[2], 0x0F05u) << "options forbid it: nothing changes";
}

TEST_F(PlayerCommandsTest, AMultiplayerPlayerWithoutPausesLeftCannotPause) {
    MultiplayerGame = true;
    for (uint8_t i = 0; i < kPausesPerPlayer; ++i) {
        // Each pause is followed by a resume, because a pause sent to a paused game would not be
        // charged.
        Send(3, {kCmdPause});
        Send(3, {kCmdResume});
    }
    EXPECT_EQ(gSeen.pauses, int(kPausesPerPlayer));
    EXPECT_EQ(PlayerPausesLeft[3], 0);
    Send(3, {kCmdPause});
    EXPECT_FALSE(gSeen.paused) << "no pauses left: nothing happens";
    Send(4, {kCmdPause});
    EXPECT_TRUE(gSeen.paused) << "another player still has its own";
    Send(4, {kCmdPause});
    EXPECT_EQ(PlayerPausesLeft[4], kPausesPerPlayer - 1) << "a paused game is not paused again";
    PlayerSlots[5].type = kSlotComputer;
    // The game has to run again first, or the computer's refused pause could not be told from the
    // one already in force.
    Send(4, {kCmdResume});
    Send(5, {kCmdPause});
    EXPECT_FALSE(gSeen.paused) << "only a human slot pauses";
}

TEST_F(PlayerCommandsTest, ChatComesFromItsOwnSenderAndHoldsValidText) {
    Send(2, Chat(2, "hello"));
    Send(2, Chat(3, "forged"));
    Send(2, Chat(8, "no such player"));
    Send(2, Chat(2, "bell\x07"));
    // Fills every text byte, so no zero ends the string.
    Bytes unterminated = Chat(2, std::string(kChatTextBytes, 'a'));
    Send(2, unterminated);
    ASSERT_EQ(gSeen.chat.size(), 2u) << "a colour code passes, the rest is refused";
    EXPECT_EQ(gSeen.chat[0], (std::pair<uint8_t, std::string>{2, "hello"}));
    ReplayPlayback = true;
    Send(2, Chat(3, "recorded"));
    ASSERT_EQ(gSeen.chat.size(), 3u) << "a replay keeps the recorded sender";
    EXPECT_EQ(gSeen.chat[2].first, 3);
}

} // namespace
