/*
 * Runs several network peers inside one process and checks that they complete a message exchange
 * over the hub and over UDP, and that an advertised game is found by a search. A test configures
 * the provider first. Run then gives each peer a context, gathers the addresses, and steps the
 * exchanges in turn until each has finished or timed out. The current context is shared state, so
 * a peer's context is selected before its exchange is started or stepped.
 */
#include "host/HostSpawn.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetProvider.h"
#include "kavel/net/KNetUdp.h"
#include "tools/NetExchange.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Peers in this process, each with its own context and service thread.
class Exchange : public ::testing::Test {
  protected:
    // The exchanges go before the contexts they ran in, and the selection is cleared so that it
    // does not name a destroyed context. Default settings are put back so that one test's link or
    // port does not reach the next.
    void TearDown() override {
        exchanges.clear();
        contexts.clear();
        KNetSelectContext(nullptr);
        KNetHubConfigure({});
        KNetUdpConfigure({});
    }
    void Run(uint32_t providerId, uint32_t peers, uint32_t count) {
        std::vector<KNetAddress> addresses(peers);
        for (uint32_t self = 0; self < peers; ++self) {
            contexts.push_back(KNetCreateContext());
            KNetSelectContext(contexts.back().get());
            PROGRAMDATA program{};
            program.size = KNET_PROGRAMDATA_SIZE;
            ASSERT_EQ(KNetInitializeProvider(providerId, &program, nullptr, nullptr, nullptr), 1u);
            ASSERT_TRUE(providerId == KNET_HUB_ID ? KNetHubLocalAddress(addresses[self])
                                                  : KNetUdpLocalAddress(addresses[self]));
        }
        // A second loop is needed because each exchange takes the whole address list, which is
        // complete only after the last peer is initialized.
        for (uint32_t self = 0; self < peers; ++self) {
            KNetSelectContext(contexts[self].get());
            NetExchangeSettings settings;
            settings.self = self;
            settings.count = count;
            exchanges.push_back(std::make_unique<NetExchange>(settings, addresses));
            exchanges.back()->Start();
        }
        for (bool running = true; running;) {
            running = false;
            for (uint32_t self = 0; self < peers; ++self) {
                KNetSelectContext(contexts[self].get());
                // Step stands to the left of "|| running" on purpose: with running first, the
                // peers after the first unfinished one would not be stepped in that round.
                running = (!exchanges[self]->Step() && !exchanges[self]->TimedOut()) || running;
            }
            host::Sleep(2);
        }
        for (uint32_t self = 0; self < peers; ++self)
            EXPECT_TRUE(exchanges[self]->Passed()) << exchanges[self]->Report();
    }
    std::vector<KNetContextHandle> contexts;
    std::vector<std::unique_ptr<NetExchange>> exchanges;
};

TEST_F(Exchange, ThreePeersOverTheHubWithLossDuplicatesAndReordering) {
    KNetHubSettings settings;
    settings.link = {50, 20, 20, 15, 0, 7};
    KNetHubConfigure(settings);
    Run(KNET_HUB_ID, 3, 60);
}

TEST_F(Exchange, ThreePeersOverUdpOnTheLoopbackAddress) {
    KNetUdpSettings settings;
    settings.bindIp = host::kIpLoopback;
    settings.discoveryIp = host::kIpLoopback;
    settings.link.lossPerMille = 50;
    KNetUdpConfigure(settings);
    Run(KNET_UDP_ID, 3, 60);
}

TEST_F(Exchange, AnAdvertisedGameIsFoundOnTheDiscoveryPort) {
    KNetUdpSettings settings;
    settings.bindIp = host::kIpLoopback;
    settings.discoveryIp = host::kIpLoopback;
    // The process id spreads test processes over ports 30000 to 49999, which fit 16 bits: id 45678
    // gives 30000 + 5678 = 35678.
    settings.discoveryPort = uint16_t(30000 + host::CurrentProcessId() % 20000);
    KNetUdpConfigure(settings);
    contexts.push_back(KNetCreateContext());
    KNetSelectContext(contexts.back().get());
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    ASSERT_EQ(KNetInitializeProvider(KNET_UDP_ID, &program, nullptr, nullptr, nullptr), 1u);
    KNetAddress host;
    ASSERT_TRUE(KNetUdpLocalAddress(host));
    {
        host::LockGuard guard(KNetLock());
        ASSERT_EQ(KNetBoundTable()->AdvertiseGame("Game", "", "Duskmoor 2v2", 0, 0, 0, 0, 0, nullptr, 12),
                  1u);
    }
    // The guard's block has ended, so the search runs without this thread holding the lock.
    const std::vector<KNetUdpGame> games = KNetUdpFindGames(500);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].description, "Duskmoor 2v2");
    EXPECT_EQ(games[0].host, host);
    {
        host::LockGuard guard(KNetLock());
        KNetBoundTable()->StopAdvertising();
    }
    EXPECT_TRUE(KNetUdpFindGames(100).empty());
}

} // namespace
