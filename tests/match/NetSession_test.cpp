/*
 * Tries the network session with several machines played by one process. AddMachine makes a
 * network context and selects it, and the calls that follow act on that one, so a test sets up the
 * host and its game first and then adds the joiner. Provider settings must be in place before
 * InitNetProvider, because the turn size and latency are worked out there. The session's own
 * variables are shared by all the machines and describe the one that acted last.
 */
#include "match/NetSession.h"

#include "kavel/core/KErr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetUdp.h"
#include "match/GameDescription.h"
#include "match/LobbyCommands.h"
#include "match/NetError.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The session over the loopback hub, each machine a network context of
// this process.
class NetSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetNetErrors();
        ResetNetErrorLog();
        // The hub is shared by the contexts, so it gets default settings before each test as well
        // as after it.
        KNetHubConfigure({});
    }
    void TearDown() override {
        // KNetDestroy takes no argument and works on the selected context, so each machine is
        // selected in turn. The handles are released only afterwards, and the selection is then
        // cleared so that it does not stay on a context that is gone.
        for (auto& machine : machines) {
            KNetSelectContext(machine.get());
            KNetDestroy();
        }
        machines.clear();
        KNetSelectContext(nullptr);
        KNetHubConfigure({});
        MultiplayerGame = false;
        GameHost = false;
        ResetNetErrors();
        ResetNetErrorLog();
    }
    // The newest machine becomes the selected one, while earlier ones stay alive and keep hosting
    // their games.
    void AddMachine() {
        machines.push_back(KNetCreateContext());
        KNetSelectContext(machines.back().get());
    }
    // Only the message size and the turns in transit vary between the tests; the other values stay
    // fixed.
    static NETCAPS Caps(uint32_t maxMessageSize, uint32_t turnsInTransit) {
        return NETCAPS{36, 0, maxMessageSize, 0, 8, 1000000, 0, 8, turnsInTransit};
    }
    std::vector<KNetContextHandle> machines;
};

TEST_F(NetSessionTest, AProviderWithMessagesBelow128BytesIsRefusedWithMessage85) {
    KNetHubSetCaps(Caps(100, 2));
    AddMachine();
    EXPECT_FALSE(InitNetProvider(KNET_HUB_ID));
    EXPECT_EQ(LastNetErrorMessage(), uint32_t(kNetMsgProviderCaps));
    EXPECT_EQ(NetProviderId, kNoNetProvider);
    NETCAPS caps{};
    caps.size = sizeof(caps);
    EXPECT_EQ(KNetGetProviderCaps(&caps), 0u); // nothing is left bound
}

TEST_F(NetSessionTest, TheTurnSizeAndTheLocalProvidersSingleTurnInTransitComeFromTheCaps) {
    KNetHubSetCaps(Caps(1400, 12));
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    EXPECT_EQ(NetProviderId, KNET_HUB_ID);
    // Messages of 1400 bytes would allow more, so it is the turn buffer's capacity that sets the
    // size. The 12 turns asked for have no effect on this provider.
    EXPECT_EQ(MaxTurnSize, kTurnBufferCapacity);
    EXPECT_EQ(TurnLatency, 1u); // the local provider keeps one turn in transit
}

// The online service's screens reach the game through the callbacks record
// it was handed when bound: the words the program filled at start-up.
TEST_F(NetSessionTest, TheBoundProviderHoldsTheGamesCallbacksRecord) {
    KNetHubSetCaps(Caps(1400, 2));
    AddMachine();
    const uintptr_t saved = NetProviderCallbacks().words[12];
    // Changed before the provider is bound, so finding the value in the library's state shows that
    // this record was the one handed over.
    NetProviderCallbacks().words[12] = 0x1234;
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    EXPECT_EQ(KNetState().interfaceData.words[12], 0x1234u);
    NetProviderCallbacks().words[12] = saved;
}

TEST_F(NetSessionTest, AnotherProvidersTurnsInTransitAreKeptToTwoToEight) {
    // One case above the range, one below it and one inside: 12 comes down to 8, 1 goes up to 2,
    // and 5 stays.
    const std::pair<uint32_t, uint32_t> cases[] = {{12, 8}, {1, 2}, {5, 5}};
    for (const auto& [asked, kept] : cases) {
        KNetUdpSettings settings;
        settings.bindIp = host::kIpLoopback;
        settings.caps = Caps(512, asked);
        KNetUdpConfigure(settings);
        AddMachine();
        ASSERT_TRUE(InitNetProvider(KNET_UDP_ID));
        EXPECT_EQ(TurnLatency, kept) << asked;
        // Ends this case's provider before the next one is configured and bound with other
        // settings.
        KNetDestroy();
    }
    KNetUdpConfigure({});
}

TEST_F(NetSessionTest, ListedGamesAreSortedByNameWithoutRegardToCase) {
    const char* names[] = {"delta", "Alpha", "charlie", "Bravo"};
    for (const char* name : names) {
        // Each game needs a machine of its own to host it, and a fifth machine then does the
        // listing.
        AddMachine();
        ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
        ASSERT_TRUE(CreateNetGame(name, "", 4));
        EXPECT_TRUE(GameHost);
    }
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    std::vector<ListedNetGame> games;
    ASSERT_TRUE(EnumNetGames(games));
    std::vector<std::string> listed;
    for (const ListedNetGame& game : games)
        listed.push_back(game.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_EQ(games[0].currentPlayers, 1u);
    EXPECT_EQ(games[0].maxPlayers, 4u);
}

TEST_F(NetSessionTest, AJoinerBecomesAPlayerOfTheGameAndAFailedJoinShowsMessage89) {
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    ASSERT_TRUE(CreateNetGame("Keep", "", 2));
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // The failed join comes first on the same machine, so the join after it also shows that a
    // refusal does not spoil the bound provider. The second name differs in case from the host's
    // "Keep" and still finds it.
    EXPECT_FALSE(JoinNetGame(0, "No such game", ""));
    EXPECT_EQ(LastNetErrorMessage(), uint32_t(kNetMsgJoinFailed));
    ASSERT_TRUE(JoinNetGame(0, "keep", ""));
    EXPECT_FALSE(GameHost);
    EXPECT_TRUE(MultiplayerGame);
    EXPECT_EQ(LocalNetPlayerId, 1);
    EXPECT_EQ(NetGamePlayerCount(), 2u);
    EndNetSession();
    EXPECT_FALSE(KNetIsInGame());
    EXPECT_EQ(NetGamePlayerCount(), 0u);
}

} // namespace

namespace {

TEST_F(NetSessionTest, TheJoinerReadsTheHostsDescriptionOfTheGame) {
    // The map title and path are global and may hold an earlier test's values; empty, they make
    // the description fall back on the game's name.
    CurrentMapTitle[0] = CurrentMapPath[0] = 0;
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    ASSERT_TRUE(CreateNetGame("Described", "", 3));
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // Host and joiner share this variable in one process. Without clearing it, the checks could
    // pass on what the host left there instead of what the joiner read.
    NetGameDescription = GameDescription{};
    ASSERT_TRUE(JoinNetGame(0, "Described", ""));
    EXPECT_STREQ(NetGameName, "Described");
    EXPECT_STREQ(NetGameDescription.mapName, "Described"); // no map loaded: the game names it
    EXPECT_STREQ(NetGameDescription.creator, kDefaultPlayerName);
    EXPECT_EQ(NetGameDescription.maxPlayers, 3u);
    // Still 1 although the joiner is in: the description dates from when the host was alone.
    EXPECT_EQ(NetGameDescription.players, 1u);
    EXPECT_STREQ(CurrentMapTitle, "Described");
}

TEST_F(NetSessionTest, AGameWhoseDescriptionDoesNotReadIsLeftAgain) {
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    uint32_t host = 0;
    // A creator's name of 25 characters.
    ASSERT_EQ(KNetCreateGame("Broken", "", ",,,,,,,,,,,ABCDEFGHIJKLMNOPQRSTUVWXY\rMap\r", 0, nullptr, 0, 2,
                             "Host", "", &host),
              1u);
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    EXPECT_FALSE(JoinNetGame(0, "Broken", ""));
    // The join has to be undone as well as refused, or the machine would be left inside a game it
    // cannot describe.
    EXPECT_FALSE(KNetIsInGame());
}

} // namespace
