/*
 * Checks how turns, messages and datagrams pass between game peers that live in one process. Use
 * picks the peer that the following KNet calls act for, so direct calls need it again after a
 * helper has worked for another peer. Turns go through SendTurn and ReceiveTurn, and PlayTurns
 * runs whole rounds of both and compares what the peers got. Where the order of arrival matters, a
 * test waits on the receive queue of the sender's connection record before its next step.
 */
#include "NetGamePeers.h"
#include "kavel/net/KNetGame.h"

namespace {

using namespace nettest;

class TurnPeers : public GamePeers {
  protected:
    // A failed ASSERT in here ends this helper but not the test that called it.
    void SendTurn(size_t at, const std::string& text) {
        Use(at);
        ASSERT_EQ(KNetSendTurn(text.data(), uint32_t(text.size())), 1u);
    }
    // Polls for the next complete turn of slots 0..7 (empty texts for slots
    // without a turn); false when it does not complete within five seconds.
    bool ReceiveTurn(size_t at, std::vector<std::string>& turn, uint32_t* status = nullptr) {
        Use(at);
        for (int tries = 0; tries < 500; ++tries) {
            // Cleared for each try, so an attempt that failed leaves nothing behind for the next
            // one.
            const uint8_t* data[8] = {};
            uint32_t sizes[8] = {};
            uint32_t words[8] = {};
            if (KNetReceiveTurns(0, 8, data, sizes, words)) {
                // The bytes are copied into strings, so the caller keeps no pointers from the
                // receive call. A missing turn and an empty one both become ""; the status words
                // tell them apart.
                turn.clear();
                for (int i = 0; i < 8; ++i)
                    turn.emplace_back(data[i] ? std::string(reinterpret_cast<const char*>(data[i]), sizes[i])
                                              : "");
                if (status)
                    std::copy(words, words + 8, status);
                return true;
            }
            // An incomplete turn is the one failure expected while polling; another error is
            // recorded as a test failure, and the polling goes on.
            EXPECT_EQ(KErrGetLastError(), KERR_NET_NOTHING_WAITING);
            host::Sleep(10);
        }
        return false;
    }
    // Every peer sends and then takes `count` turns; each turn must be the
    // same on every peer.
    void PlayTurns(uint32_t count) {
        for (uint32_t t = 0; t < count; ++t) {
            // All peers send before the first one receives: a turn needs every player's part, so
            // receiving earlier would run into the five-second limit. In round 3, peer 1 sends
            // "t3p1".
            for (size_t i = 0; i < peers.size(); ++i)
                SendTurn(i, "t" + std::to_string(t) + "p" + std::to_string(i));
            std::vector<std::string> first;
            for (size_t i = 0; i < peers.size(); ++i) {
                std::vector<std::string> turn;
                ASSERT_TRUE(ReceiveTurn(i, turn)) << "peer " << i << " turn " << t;
                if (i == 0)
                    first = turn;
                EXPECT_EQ(turn, first) << "peer " << i << " turn " << t;
            }
            // Relies on peer i holding slot i, and on no older turns waiting when PlayTurns
            // starts, since the texts count from t0 in each call.
            for (size_t i = 0; i < peers.size(); ++i)
                EXPECT_EQ(first[i], "t" + std::to_string(t) + "p" + std::to_string(i));
        }
    }
    void TwoInAGame() {
        AddPeer();
        AddPeer();
        WatchEvents();
        ASSERT_EQ(Create(0, "Two", "", 2), 1u);
        ASSERT_EQ(Join(1, GameIdOf(0, 1), nullptr, ""), 1u);
        // Join has succeeded for the joiner, but the host must know player 1 as well: its turns do
        // not wait for a player it has not taken in.
        ASSERT_TRUE(WaitFor(0, [] { return KNetFindPlayer(1) != nullptr; }));
    }
};

TEST_F(TurnPeers, ATurnCompletesOnlyWhenEveryPlayersTurnHasArrived) {
    ThreeInAGame();
    SendTurn(0, "a");
    SendTurn(1, "b");
    CONNREC* second = PlayerAt(0, 1);
    // Once "b" is in, slot 2 is the only player whose turn is missing, so the failure below has a
    // single cause.
    ASSERT_TRUE(WaitFor(0, [second] { return !second->classes[KNET_CLASS_TURN].receive.empty(); }));
    Use(0);
    const uint8_t* data[8] = {};
    uint32_t sizes[8] = {};
    uint32_t status[8] = {};
    // The status words are filled even though the call fails, which is how a caller learns whom it
    // is waiting for.
    EXPECT_EQ(KNetReceiveTurns(0, 8, data, sizes, status), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NOTHING_WAITING);
    const uint32_t all = KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED | KNET_TURN_PLAYER_ACTIVE;
    EXPECT_EQ(status[0], all);
    EXPECT_EQ(status[1], all);
    // The active bit is masked out, so this checks just that the player is there and its turn is
    // not.
    EXPECT_EQ(status[2] & (KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED), KNET_TURN_PLAYER_PRESENT);
    EXPECT_EQ(status[3], 0u);
    SendTurn(2, "c");
    std::vector<std::string> turn;
    ASSERT_TRUE(ReceiveTurn(0, turn));
    EXPECT_EQ(turn[0], "a");
    EXPECT_EQ(turn[1], "b");
    EXPECT_EQ(turn[2], "c");
    uint32_t inTransit = 9;
    EXPECT_EQ(KNetGetTurnsInTransit(&inTransit), 1u);
    EXPECT_EQ(inTransit, 0u);
    // The other two take the same turn, or PlayTurns would hand them "a", "b" and "c" in its first
    // round.
    ASSERT_TRUE(ReceiveTurn(1, turn));
    ASSERT_TRUE(ReceiveTurn(2, turn));
    PlayTurns(20);
}

TEST_F(TurnPeers, ALostTurnIsAskedForAgainOnlyAfterTheLinkLatency) {
    TwoInAGame();
    PlayTurns(40);
    // Peer 1 holds back its turn, which to peer 0 looks the same as a turn lost on the way.
    SendTurn(0, "forty");
    Use(0);
    const uint8_t* data[8] = {};
    uint32_t sizes[8] = {};
    uint32_t status[8] = {};
    EXPECT_EQ(KNetReceiveTurns(0, 8, data, sizes, status), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NOTHING_WAITING);
    EXPECT_EQ(status[1] & (KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED), KNET_TURN_PLAYER_PRESENT);
    CONNREC* remote = PlayerAt(0, 1);
    uint32_t asked = 0;
    {
        host::LockGuard guard(KNetLock());
        // Turns are numbered from 0, so after the 40 played, 0 to 39, number 40 is next.
        EXPECT_EQ(remote->classes[KNET_CLASS_TURN].nextExpected, 40u);
        asked = remote->lastTurnRequest;
    }
    EXPECT_NE(asked, 0u);
    // Still within the latency of the first request, so this try must leave the request time
    // unchanged.
    EXPECT_EQ(KNetReceiveTurns(0, 8, data, sizes, status), 0u);
    {
        host::LockGuard guard(KNetLock());
        EXPECT_EQ(remote->lastTurnRequest, asked);
    }
    // The extra 5 ms put the next try clearly past the latency, when it has to ask again.
    host::Sleep(KNetCurrentTiming().linkLatency + 5);
    EXPECT_EQ(KNetReceiveTurns(0, 8, data, sizes, status), 0u);
    {
        host::LockGuard guard(KNetLock());
        EXPECT_NE(remote->lastTurnRequest, asked);
    }
    SendTurn(1, "late");
    std::vector<std::string> turn;
    ASSERT_TRUE(ReceiveTurn(0, turn));
    EXPECT_EQ(turn[1], "late");
}

TEST_F(TurnPeers, TurnsStayInStepAtFivePercentLoss) {
    KNetHubSettings lossy;
    // 50 in 1,000 is the five percent of the test's name. It is set before the game starts, so
    // joining runs under loss too.
    lossy.link.lossPerMille = 50;
    lossy.link.seed = 7;
    KNetHubConfigure(lossy);
    ThreeInAGame();
    PlayTurns(40);
}

TEST_F(TurnPeers, APlayerJoiningWithTurnsInTransitCatchesUpAtItsFirstTurn) {
    AddPeer();
    AddPeer();
    WatchEvents();
    ASSERT_EQ(Create(0, "Pipeline", "", 2), 1u);
    // Sent but not yet taken, these two turns are in transit when the joiner arrives, so the first
    // turn it shares is the host's third.
    SendTurn(0, "h0");
    SendTurn(0, "h1");
    ASSERT_EQ(Join(1, GameIdOf(0, 1), nullptr, ""), 1u);
    CONNREC* joiner = PlayerAt(0, 1);
    ASSERT_NE(joiner, nullptr);
    EXPECT_TRUE(WaitFor(0, [joiner] { return (joiner->flags & KNET_CONN_CATCHING_UP) != 0; }));
    std::vector<std::string> turn;
    uint32_t status[8] = {};
    ASSERT_TRUE(ReceiveTurn(0, turn, status));
    EXPECT_EQ(turn[0], "h0");
    // The host completes "h0" and "h1" alone: the joiner's status is 0 and its turn is not waited
    // for.
    EXPECT_EQ(status[1], 0u);
    ASSERT_TRUE(ReceiveTurn(0, turn, status));
    EXPECT_EQ(status[1], 0u);
    EXPECT_EQ(EventsOf(0, 2, 1), 0u);
    SendTurn(0, "h2");
    // The joiner's first turn pairs with the host's third, and the event count goes from 0 to 1
    // only when that turn is taken.
    SendTurn(1, "j2");
    ASSERT_TRUE(ReceiveTurn(0, turn, status));
    EXPECT_EQ(EventsOf(0, 2, 1), 1u);
    EXPECT_EQ(turn[0], "h2");
    EXPECT_EQ(turn[1], "j2");
    ASSERT_TRUE(ReceiveTurn(1, turn, status));
    EXPECT_EQ(turn[0], "h2");
    EXPECT_EQ(turn[1], "j2");
}

TEST_F(TurnPeers, MessagesReachEveryoneOrEveryOtherPlayer) {
    AddPeer();
    ASSERT_EQ(Create(0, "Solo", "", 2), 1u);
    Use(0);
    // 0xFFFFFFFE addresses everyone but the sender, so alone in the game the call succeeds and
    // delivers nothing. 0xFFFFFFFF below includes the sender.
    EXPECT_EQ(KNetSendMessage(0xFFFFFFFE, "x", 1), 1u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t sender = 0;
    EXPECT_EQ(KNetReceiveMessage(&sender, &data, &size), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NOTHING_WAITING);
    EXPECT_EQ(KNetSendMessage(0xFFFFFFFF, "me", 2), 1u);
    ASSERT_EQ(KNetReceiveMessage(&sender, &data, &size), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "me");
    EXPECT_EQ(sender, 0u);
    EXPECT_EQ(KNetSendMessage(5, "x", 1), 0u);
    EXPECT_EQ(KErrGetLastError(), KERR_NET_NO_SUCH_PLAYER);

    AddPeer();
    ASSERT_EQ(Join(1, GameIdOf(0, 1), nullptr, ""), 1u);
    ASSERT_TRUE(WaitFor(0, [] { return KNetFindPlayer(1) != nullptr; }));
    Use(0);
    EXPECT_EQ(KNetSendMessage(0xFFFFFFFE, "others", 6), 1u);
    EXPECT_EQ(KNetSendMessage(0xFFFFFFFF, "all", 3), 1u);
    EXPECT_EQ(KNetReceiveMessage(&sender, &data, &size), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "all");
    EXPECT_EQ(KNetReceiveMessage(&sender, &data, &size), 0u);
    std::vector<std::string> got;
    Use(1);
    for (int tries = 0; tries < 500 && got.size() < 2; ++tries) {
        if (KNetReceiveMessage(&sender, &data, &size)) {
            got.emplace_back(reinterpret_cast<const char*>(data), size);
            EXPECT_EQ(sender, 0u);
        } else {
            host::Sleep(10);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"others", "all"}));
}

TEST_F(TurnPeers, TheEarlierArrivedMessageIsHandedOutFirst) {
    ThreeInAGame();
    Use(2);
    EXPECT_EQ(KNetSendMessage(0, "from2", 5), 1u);
    CONNREC* two = PlayerAt(0, 2);
    ASSERT_TRUE(WaitFor(0, [two] { return !two->classes[KNET_CLASS_MESSAGE].receive.empty(); }));
    // Keeps the two arrival times apart, so the result cannot rest on a tie.
    host::Sleep(5);
    Use(1);
    EXPECT_EQ(KNetSendMessage(0, "from1", 5), 1u);
    CONNREC* one = PlayerAt(0, 1);
    ASSERT_TRUE(WaitFor(0, [one] { return !one->classes[KNET_CLASS_MESSAGE].receive.empty(); }));
    Use(0);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t sender = 0;
    ASSERT_EQ(KNetReceiveMessage(&sender, &data, &size), 1u);
    // Slot 2 comes out before slot 1, so arrival time decides and not slot order.
    EXPECT_EQ(sender, 2u);
    ASSERT_EQ(KNetReceiveMessage(&sender, &data, &size), 1u);
    EXPECT_EQ(sender, 1u);
}

TEST_F(TurnPeers, DatagramsSkipGapsAndADuplicateAfterAGapIsNotHandedOutAgain) {
    TwoInAGame();
    KNetAddress from;
    Use(1);
    ASSERT_TRUE(KNetHubLocalAddress(from));
    KNetAddress to;
    Use(0);
    ASSERT_TRUE(KNetHubLocalAddress(to));
    // Builds a datagram as if peer 1 had sent it and injects it at peer 0. The seal is given only
    // the pointer, so the header with its length and the text must be in place first. With the
    // 12-byte header, "five" makes a packet of 16 bytes.
    auto datagram = [&](uint16_t sequence, const std::string& text) {
        PACKETHEADER header;
        header.cls = KNET_CLASS_DATAGRAM;
        header.sequence = sequence;
        header.senderSlot = 1;
        std::vector<uint8_t> packet(KNET_HEADER_SIZE + text.size());
        header.length = uint16_t(packet.size());
        KNetWriteHeader(packet.data(), header);
        std::copy(text.begin(), text.end(), packet.begin() + KNET_HEADER_SIZE);
        KNetSealPacket(packet.data());
        ASSERT_TRUE(KNetHubInject(from, to, packet.data(), uint32_t(packet.size())));
    };
    CONNREC* remote = PlayerAt(0, 1);
    datagram(5, "five");
    // Number 6 never comes, and 7 is queued without waiting for it.
    datagram(7, "seven");
    ASSERT_TRUE(WaitFor(0, [remote] { return remote->classes[KNET_CLASS_DATAGRAM].receive.size() == 2; }));
    Use(0);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t sender = 0;
    ASSERT_EQ(KNetReceiveDatagram(&sender, &data, &size), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "five");
    ASSERT_EQ(KNetReceiveDatagram(&sender, &data, &size), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "seven");
    EXPECT_EQ(sender, 1u);
    // After 7 was accepted, a second 7 is old and is dropped, while 8 is new. Had the repeat been
    // queued, the next receive would return "seven".
    datagram(7, "seven");
    datagram(8, "eight");
    ASSERT_TRUE(WaitFor(0, [remote] { return remote->classes[KNET_CLASS_DATAGRAM].receive.size() == 1; }));
    Use(0);
    ASSERT_EQ(KNetReceiveDatagram(&sender, &data, &size), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "eight");
    EXPECT_EQ(KNetReceiveDatagram(&sender, &data, &size), 0u);
}

} // namespace
