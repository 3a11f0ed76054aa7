#include "NetGamePeers.h"
#include "host/HostSocket.h"
#include "host/HostThread.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"
#include "kavel/net/KNetUdp.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Two peers of this process over UDP on 127.0.0.1, each with its service
// thread: the real sockets, threads and clock.
class UdpPeers : public ::testing::Test {
  protected:
    void SetUp() override {
        KNetUdpSettings settings;
        settings.bindIp = host::kIpLoopback;
        settings.discoveryIp = host::kIpLoopback;
        KNetUdpConfigure(settings);
        for (int i = 0; i < 2; ++i) {
            contexts[i] = KNetCreateContext();
            KNetSelectContext(contexts[i].get());
            PROGRAMDATA program{};
            program.size = KNET_PROGRAMDATA_SIZE;
            ASSERT_EQ(KNetInitializeProvider(KNET_UDP_ID, &program, nullptr, nullptr, nullptr), 1u);
            ASSERT_TRUE(KNetUdpLocalAddress(addresses[i]));
        }
    }
    void TearDown() override {
        for (auto& context : contexts)
            context.reset();
        KNetSelectContext(nullptr);
        KNetUdpConfigure({});
    }
    // Polls the condition under peer `at`'s lock for up to five seconds.
    bool WaitFor(int at, const std::function<bool()>& condition) {
        KNetSelectContext(contexts[at].get());
        for (int tries = 0; tries < 500; ++tries) {
            {
                host::LockGuard guard(KNetLock());
                if (condition())
                    return true;
            }
            host::Sleep(10);
        }
        return false;
    }
    KNetContextHandle contexts[2];
    KNetAddress addresses[2];
};

TEST_F(UdpPeers, TheHandshakeAndAMessageCrossRealSockets) {
    EXPECT_EQ(addresses[0].bytes[0], 127u);
    KNetSelectContext(contexts[1].get());
    {
        host::LockGuard guard(KNetLock());
        ASSERT_NE(KNetConnect(addresses[0]), nullptr);
    }
    ASSERT_TRUE(WaitFor(0, [this] {
        const CONNREC* joiner = KNetFindConnection(addresses[1]);
        return joiner && joiner->connecting && joiner->classes[KNET_CLASS_CONTROL].nextExpected == 2;
    }));
    ASSERT_TRUE(WaitFor(1, [this] {
        const CONNREC* host = KNetFindConnection(addresses[0]);
        return host && host->classes[KNET_CLASS_CONTROL].nextExpected == 2;
    }));
    // Both take their slots; a message goes from the joiner to the host.
    for (int i = 0; i < 2; ++i) {
        KNetSelectContext(contexts[i].get());
        host::LockGuard guard(KNetLock());
        KNetSetLocalSlot(uint8_t(i));
        KNetAssignSlot(KNetFindConnection(addresses[1 - i]), uint8_t(1 - i));
    }
    KNetSelectContext(contexts[1].get());
    {
        host::LockGuard guard(KNetLock());
        KNetSendPacket(KNetFindConnection(addresses[0]), KNET_CLASS_MESSAGE, 0, "over udp", 8);
    }
    std::string received;
    ASSERT_TRUE(WaitFor(0, [&] {
        std::unique_ptr<MESSAGE> message =
            KNetTakePacket(KNetFindConnection(addresses[1]), KNET_CLASS_MESSAGE);
        if (!message)
            return false;
        received.assign(reinterpret_cast<const char*>(message->packet + KNET_HEADER_SIZE),
                        message->size - 12);
        KNetFreeMessage(std::move(message));
        return true;
    }));
    EXPECT_EQ(received, "over udp");
}

} // namespace

// ---- Games over UDP ----

namespace {

using namespace nettest;

// A port of 127.0.0.1 that the system had free a moment ago, for a
// discovery port no other run uses.
uint16_t FreeLoopbackPort() {
    host::UdpSocket probe;
    if (!probe.Open({host::kIpLoopback, 0}, false, false))
        return 0;
    return probe.LocalAddress().port;
}

// Game peers of this process over UDP on 127.0.0.1: games are found by a
// query to a discovery port of this run's own.
class UdpGamePeers : public GamePeers {
  protected:
    void SetUp() override {
        GamePeers::SetUp();
        providerId = KNET_UDP_ID;
        settings.bindIp = host::kIpLoopback;
        settings.discoveryIp = host::kIpLoopback;
        settings.discoveryPort = FreeLoopbackPort();
        ASSERT_NE(settings.discoveryPort, 0u);
        KNetUdpConfigure(settings);
    }
    void TearDown() override {
        GamePeers::TearDown();
        KNetUdpConfigure({});
    }
    KNetUdpSettings settings;
};

TEST_F(UdpGamePeers, GamesAreListedAndJoinedByNameWithThePasswordInAnyCase) {
    AddPeer();
    AddPeer();
    AddPeer();
    ASSERT_EQ(Create(0, "Dusk Keep", "OpenSesame", 4), 1u);
    // A private game is not listed, and still joined by its name.
    EXPECT_TRUE(List(2).empty());
    uint32_t error = 0;
    ASSERT_EQ(Join(1, 0, "DUSK keep", "opensesame", &error), 1u) << std::hex << error;
    uint32_t player = 99;
    Use(1);
    EXPECT_EQ(KNetGetLocalPlayerId(&player), 1u);
    EXPECT_EQ(player, 1u);
    EXPECT_EQ(Join(2, 0, "Dusk Keep", "OpenSesamf", &error), 0u);
    EXPECT_EQ(error, KERR_NET_JOIN_REFUSED);
    ASSERT_TRUE(WaitFor(0, [] { return KNetFindPlayer(1) != nullptr; }));
}

TEST_F(UdpGamePeers, AnOpenGameIsListedWithItsPlayersAndJoinedByItsId) {
    AddPeer();
    AddPeer();
    ASSERT_EQ(Create(0, "Open Field", "", 4), 1u);
    const std::vector<Listed> games = List(1);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Open Field");
    EXPECT_EQ(games[0].entry.gameType, 5u);
    EXPECT_EQ(games[0].entry.currentPlayers, 1u);
    EXPECT_EQ(games[0].entry.maxPlayers, 4u);
    KNetAddress host;
    Use(0);
    ASSERT_TRUE(KNetUdpLocalAddress(host));
    EXPECT_EQ(games[0].entry.id,
              KNetUdpGameId(host::kIpLoopback, uint16_t(host.bytes[4] << 8 | host.bytes[5])));
    ASSERT_EQ(Join(1, games[0].entry.id, nullptr, ""), 1u);
    ASSERT_TRUE(WaitFor(0, [] { return KNetFindPlayer(1) != nullptr; }));
}

// Answers from something on the discovery port that is not a host of ours:
// cut short, with texts or a status running past the datagram, or without a
// port; only the whole answer is listed.
TEST_F(UdpGamePeers, DamagedQueryAnswersAreIgnored) {
    host::UdpSocket fake;
    ASSERT_TRUE(fake.Open({host::kIpLoopback, settings.discoveryPort}, true, false));
    std::vector<uint8_t> whole = {'K', 'V', 'A', '2', 0x90, 0x1F}; // port 0x1F90
    whole.resize(whole.size() + 20, 0);
    whole.push_back(4);
    for (char c : std::string("Real"))
        whole.push_back(uint8_t(c));
    whole.push_back(0); // no description
    whole.push_back(0); // no status
    std::vector<std::vector<uint8_t>> answers;
    answers.push_back(std::vector<uint8_t>(whole.begin(), whole.begin() + 20)); // cut inside the words
    std::vector<uint8_t> longName = whole;
    longName[26] = 200; // a name longer than the datagram
    answers.push_back(longName);
    std::vector<uint8_t> longStatus = whole;
    longStatus.back() = 9; // a status past the end
    answers.push_back(longStatus);
    std::vector<uint8_t> noPort = whole;
    noPort[4] = noPort[5] = 0;
    answers.push_back(noPort);
    std::vector<uint8_t> trailing = whole;
    trailing.push_back(1); // a byte after the status
    answers.push_back(trailing);
    answers.push_back(whole);
    std::thread answerer([&] {
        ASSERT_TRUE(fake.WaitReadable(10000));
        host::UdpAddress from;
        uint8_t query[16];
        ASSERT_EQ(fake.ReceiveFrom(from, query, sizeof(query)), 4);
        for (const std::vector<uint8_t>& answer : answers)
            fake.SendTo(from, answer.data(), uint32_t(answer.size()));
    });
    const std::vector<KNetUdpGame> games = KNetUdpFindGames(2000, 0, "Real");
    answerer.join();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_STREQ(games[0].advert.record.name, "Real");
    EXPECT_EQ(games[0].host, KNetUdpAddress(host::kIpLoopback, 0x1F90));
}

} // namespace
