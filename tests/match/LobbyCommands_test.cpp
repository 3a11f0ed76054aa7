#include "match/LobbyCommands.h"

#include "match/TurnPipeline.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    std::vector<std::pair<uint8_t, uint32_t>> kicks;
    std::vector<uint32_t> commands; // sender << 8 | code
    std::vector<uint8_t> joinedSlots;
    std::vector<std::string> chat;
    int downloadTexts = 0;
};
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
        previous_ = SetLobbyReceivers(r);
        ResetLobbyCommands();
        GameHost = true;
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
    static Bytes Join(uint16_t version) {
        Bytes b(18, 0);
        b[0] = kLobbyJoinRequest;
        b[11] = uint8_t(version);
        b[12] = uint8_t(version >> 8);
        return b;
    }
    static void Run(const Bytes& b, uint32_t sender) {
        RunLobbyCommands(b.data(), uint32_t(b.size()), sender);
    }

  private:
    LobbyReceivers previous_;
};

TEST_F(LobbyCommandsTest, DownloadPercentsOver100AreStoredAsZero) {
    Run({kLobbyDownloadPercent, 40}, 2);
    EXPECT_EQ(DownloadPercent[2], 40u);
    Run({kLobbyDownloadPercent, 150}, 2);
    EXPECT_EQ(DownloadPercent[2], 0u);
    Run({kLobbyDownloadPercent, 0}, 2);
    EXPECT_EQ(gSeen.downloadTexts, 2) << "the text is refreshed only on a change";
}

TEST_F(LobbyCommandsTest, SetUpCommandsAreTakenFromTheHostOnly) {
    const Bytes setUp = {kLobbyStartGame, kLobbySlotState, 1, 2, kLobbyMoveSlot, 1, 2, kLobbySetTeam, 1};
    Run(setUp, 3);
    EXPECT_EQ(gSeen.commands, (std::vector<uint32_t>{3u << 8 | kLobbySetTeam})) << "a guest's own team only";
    gSeen.commands.clear();
    Run(setUp, 0);
    EXPECT_EQ(gSeen.commands.size(), 4u);
}

TEST_F(LobbyCommandsTest, AnUnknownOrCutOffCommandEndsTheStream) {
    Run({kLobbySetTeam, 1, 0x99, kLobbySetTeam, 2}, 1);
    Run({kLobbySetTeam, 1, kLobbySlotChange, 1, 2}, 1);
    EXPECT_EQ(gSeen.commands.size(), 2u);
}

TEST_F(LobbyCommandsTest, JoinsAreRefusedForTheWrongVersionOrLobbyState) {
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
    Run(Join(kJoinProtocolVersion), 4);
    EXPECT_EQ(gSeen.joinedSlots.back(), 2) << "its old slot, reopened";
    for (uint8_t s = 3; s < 8; ++s)
        PlayerSlots[s].type = kSlotComputer;
    Run(Join(kJoinProtocolVersion), 6);
    EXPECT_EQ(gSeen.kicks.back(), (std::pair<uint8_t, uint32_t>{kJoinNoOpenSlot, 6}));
}

TEST_F(LobbyCommandsTest, ChatPartsAreCheckedLikeNetworkText) {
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

} // namespace
