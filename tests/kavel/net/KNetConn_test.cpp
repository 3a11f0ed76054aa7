/*
 * Drives the network connection layer with several peers in one process, joined by a simulated
 * hub. Packets come from real calls or are built by hand and injected under a chosen address;
 * pumping the hub lets the receiver handle them, and the tests then read its connection records,
 * its queues and the packets sent back. Use selects the peer whose state the KNet calls act on, so
 * it has to come before them, and direct calls into the internals are made with KNetLock held.
 * Time is a shared clock that tests push forward to reach timeouts.
 */
#include "kavel/core/KStr.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetInternal.h"
#include "tests/kavel/net/NetTestPeers.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using nettest::BuildWire;
using nettest::Clock;
using nettest::Header;
using nettest::Wire;

// An address no peer of the hub has.
KNetAddress Stranger() {
    KNetAddress address;
    address.bytes = {'s', 't', 'r', 'a', 'n', 'g', 'e', 'r'};
    return address;
}

// Gives the four bytes of a value with the lowest first, as packets carry them: 0x40000001 becomes
// 1, 0, 0, 0x40.
std::vector<uint8_t> Word(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

class Connections : public nettest::HubPeers {};

TEST_F(Connections, TheHandshakeRunsCommandsOneToThree) {
    AddPeer(); // 0: the host
    AddPeer(); // 1: joins
    Use(1);
    {
        // The lock is held for this one call and released by the end of the block, before the hub
        // runs.
        host::LockGuard guard(KNetLock());
        ASSERT_NE(KNetConnect(peers[0].address), nullptr);
    }
    Run(5);
    CONNREC* atHost = ConnectionTo(0, 1);
    ASSERT_NE(atHost, nullptr);
    EXPECT_EQ(atHost->connecting, 1u);
    // The joiner's commands 1 and 3 are its control packets 0 and 1, so the host now waits for
    // number 2.
    EXPECT_EQ(atHost->classes[KNET_CLASS_CONTROL].nextExpected, 2u); // command 3 came in
    CONNREC* atJoiner = ConnectionTo(1, 0);
    EXPECT_EQ(atJoiner->classes[KNET_CLASS_CONTROL].nextExpected, 2u); // command 2 came in
    Use(1);
    host::LockGuard guard(KNetLock());
    const uint8_t answer[] = {2};
    // Each command marks the bit of its own number, so command 2 sets the value 4.
    EXPECT_EQ(KNetState().commandsSeen & (1u << 2), 1u << 2);
    EXPECT_EQ(KNetWaitForCommands(answer, 1, true, 0), 0u); // the marks start afresh
}

TEST_F(Connections, ARepeatedConnectRequestIsAnsweredOnceAndALaterOneResets) {
    AddPeer();
    AddPeer(true);
    // This is control packet 0 with command 1. The sender slot 255 stands for a peer that has no
    // slot yet.
    const std::vector<uint8_t> request = BuildWire(Header(KNET_CLASS_CONTROL, 0, 255, 0, 0, 1), Word(1));
    // Draining empties what peer 1 has received, so each call counts only the answers since the
    // one before.
    auto answers = [this] {
        int count = 0;
        for (const Wire& wire : Drain(1))
            count += wire.header.cls == KNET_CLASS_CONTROL && wire.header.command == 2;
        return count;
    };
    for (int copy = 0; copy < 3; ++copy)
        Inject(peers[1].address, 0, request);
    Pump();
    // All three copies have the same sequence number, and only the first may cause an answer.
    EXPECT_EQ(answers(), 1);
    // A message queued on the connection is thrown away by a later reset.
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 1, 255), {'q'}));
    Pump();
    ASSERT_EQ(ConnectionTo(0, 1)->classes[KNET_CLASS_MESSAGE].receive.size(), 1u);
    // Once the activity window has passed, the same bytes are no longer a repeat but a peer
    // starting again.
    Clock() += KNetCurrentTiming().activityWindow;
    Inject(peers[1].address, 0, request);
    Pump();
    EXPECT_GE(answers(), 1);
    // The empty queue shows that the connection was really reset, and not just answered once more.
    EXPECT_TRUE(ConnectionTo(0, 1)->classes[KNET_CLASS_MESSAGE].receive.empty());
}

TEST_F(Connections, AConnectRequestDoesNotResetALivePlayer) {
    AddPeer();
    AddPeer(true);
    Seat();
    // The pointer is kept to show later that the record was neither replaced nor rebuilt.
    CONNREC* before = ConnectionTo(0, 1);
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 1), {'k'}));
    Pump();
    // Unlike in the test before, the sender holds a slot here. Its connection, slot and queued
    // message must all survive the request.
    Clock() += 5000;
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_CONTROL, 0, 255, 0, 0, 1), Word(1)));
    Pump();
    EXPECT_EQ(ConnectionTo(0, 1), before);
    EXPECT_EQ(before->slot, 1u);
    EXPECT_EQ(before->classes[KNET_CLASS_MESSAGE].receive.size(), 1u);
}

TEST_F(Connections, KeepAliveMeasuresTheRoundTrip) {
    KNetHubSettings settings;
    // The delay applies one way, so a round trip takes at least 60 ms. The upper bound of 62
    // leaves 2 ms for the steps in which the hub is run.
    settings.link.latencyMs = 30;
    KNetHubConfigure(settings);
    AddPeer();
    AddPeer();
    Seat();
    Run(200);
    Use(0);
    uint32_t latency = 0;
    ASSERT_EQ(KNetGetLatency(4, &latency), 1u);
    EXPECT_GE(latency, 60u);
    EXPECT_LE(latency, 62u);
    ASSERT_EQ(KNetGetLatency(2, &latency), 1u);
    EXPECT_GE(latency, 60u);
    // Of the selectors tried, 4 and 2 give a value while 3 is refused as a bad parameter.
    EXPECT_EQ(KNetGetLatency(3, &latency), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    NETCAPS caps{};
    // The caller states the size of its structure before the call.
    caps.size = 36;
    ASSERT_EQ(KNetGetPlayerCaps(1, &caps), 1u);
    EXPECT_GE(caps.latencyMs, 60u);
    // The next keep-alive goes 20 s after the last.
    const uint32_t pinged = ConnectionTo(0, 1)->pingSent;
    Run(1000);
    EXPECT_EQ(ConnectionTo(0, 1)->pingSent, pinged);
    // With the 1000 ms just run, this makes at least a full interval since the last keep-alive, so
    // a single further step must send the next.
    Clock() += KNET_KEEPALIVE_INTERVAL_MS - 1000;
    Run(1);
    EXPECT_NE(ConnectionTo(0, 1)->pingSent, pinged);
    Use(0);
    ASSERT_EQ(KNetResetLatency(), 1u);
    ASSERT_EQ(KNetGetLatency(2, &latency), 1u);
    // After the reset the query still succeeds, but reports 0 until something new is measured.
    EXPECT_EQ(latency, 0u);
}

TEST_F(Connections, ASilentStrangerIsRemovedFiftySecondsAfterItsLastPacket) {
    AddPeer();
    AddPeer(true);
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KNetGetLocalPlayer();
    }
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 255), {'s'}));
    Pump();
    ASSERT_NE(ConnectionTo(0, 1), nullptr);
    // The stranger's message did open a connection, but one without a slot, and such connections
    // have a time limit of their own.
    EXPECT_EQ(ConnectionTo(0, 1)->slot, KNET_NO_SLOT);
    // One millisecond short of the limit the connection must still be there. With the next one the
    // limit is reached exactly, and that is enough to remove it.
    Clock() += KNET_SLOTLESS_TIMEOUT_MS - 1;
    Pump();
    EXPECT_NE(ConnectionTo(0, 1), nullptr);
    Clock() += 1;
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KNetServiceOnce(false);
    }
    EXPECT_EQ(ConnectionTo(0, 1), nullptr);
    EXPECT_TRUE(Drain(1).empty()); // nothing was ever sent to it
}

// Starts each test with three seated players, where peer 0 is the machine under test and the other
// two are played by hand through Inject and Drain.
class Hardening : public nettest::HubPeers {
  protected:
    void SetUp() override {
        HubPeers::SetUp();
        AddPeer();     // 0: the local machine
        AddPeer(true); // 1
        AddPeer(true); // 2
        Seat();
        // Whatever seating the players sent is delivered and thrown away, so that the tests can
        // count the packets they cause themselves.
        Pump();
        Drain(1);
        Drain(2);
    }
    // Counts the packets waiting in all classes of all connections of peer 0. A result of 0 means
    // that nothing injected was accepted under any sender.
    size_t QueuedEverywhere() {
        Use(0);
        size_t count = 0;
        for (const auto& connection : KNetConnections())
            for (const KNetClass& state : connection->classes)
                count += state.receive.size();
        return count;
    }
};

TEST_F(Hardening, APacketClaimingAnotherPlayersSlotIsDropped) {
    // Player 2 uses the slot of player 1. The next two packets come from an address without a
    // connection, one claiming player 1's slot and one the local machine's own.
    Inject(peers[2].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 1), {'f'}));
    const KNetAddress stranger = Stranger();
    Inject(stranger, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 1), {'f'}));
    Inject(stranger, 0, BuildWire(Header(KNET_CLASS_CONTROL, 0, 0), {'f'})); // the local slot
    Pump();
    EXPECT_EQ(QueuedEverywhere(), 0u);
    Use(0);
    EXPECT_EQ(KNetFindConnection(stranger), nullptr);
    // Only the two seated players may remain, as a refused packet must not open a connection
    // either.
    EXPECT_EQ(KNetConnections().size(), 2u);
}

TEST_F(Hardening, DuringAJoinTheHostMayUseAFreeSlotOnly) {
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        // Player 1 loses its slot and is then named as the host being joined, the one sender who
        // may use a slot number not yet assigned to it.
        KNetAssignSlot(ConnectionTo(0, 1), KNET_NO_SLOT);
        KNetSetJoinHost(&peers[1].address);
    }
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 2), {'x'})); // slot 2 is held
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 7), {'h'})); // free
    Pump();
    // Both packets have sequence number 0. That "h" arrives also shows that the refused one did
    // not use up the number.
    EXPECT_EQ(TakeAll(0, ConnectionTo(0, 1), KNET_CLASS_MESSAGE), std::vector<std::string>{"h"});
    Use(0);
    host::LockGuard guard(KNetLock());
    KNetSetJoinHost(nullptr);
}

TEST_F(Hardening, RelaysAreTakenOnlyAsAnswersForTurnsThisMachineAskedFor) {
    // A relay of a control packet, in the name of player 2: dropped.
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_CONTROL, 0, 2, KNET_FLAG_RELAYED, 0, 10)));
    // A turn of player 2 relayed by player 1 unasked: dropped.
    const std::vector<uint8_t> turn = BuildWire(Header(KNET_CLASS_TURN, 0, 2, KNET_FLAG_RELAYED), {'t'});
    Inject(peers[1].address, 0, turn);
    Pump();
    EXPECT_EQ(QueuedEverywhere(), 0u);
    // The relayed control packet must not have moved player 2's control sequence on.
    EXPECT_EQ(ConnectionTo(0, 2)->classes[KNET_CLASS_CONTROL].nextExpected, 0u);

    // Asked of player 1, the relay is taken once; the same from player 2's
    // own address, or again, is not a relay that was asked for.
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        // This asks player 1 for turn 0 of player 2, and it is what allows a single relay of that
        // turn from that address.
        KNetSendResendRequest(ConnectionTo(0, 1), KNET_CLASS_TURN, 0, 2);
    }
    const std::vector<Wire> asked = Drain(1);
    ASSERT_EQ(asked.size(), 1u);
    // The length counts the header too: 12 bytes, and one byte of payload naming the player whose
    // turn is wanted.
    EXPECT_EQ(asked[0].header.length, 13u);
    EXPECT_EQ(asked[0].payload, std::vector<uint8_t>{2});
    Inject(peers[2].address, 0, turn);
    Pump();
    EXPECT_EQ(QueuedEverywhere(), 0u);
    Inject(peers[1].address, 0, turn);
    // Turn 1 comes from the right relay but was never asked for, so only turn 0 may be kept.
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_TURN, 1, 2, KNET_FLAG_RELAYED), {'u'}));
    Pump();
    // The relayed turn is filed under player 2, whose turn it is, and not under player 1, who
    // passed it on.
    EXPECT_EQ(Sequences(ConnectionTo(0, 2)->classes[KNET_CLASS_TURN].receive), std::vector<uint16_t>{0});
}

TEST_F(Hardening, AThirdPlayersTurnIsRelayedOnlyToPlayers) {
    // Peer 0 must hold player 2's turn itself before it can pass it on.
    Inject(peers[2].address, 0, BuildWire(Header(KNET_CLASS_TURN, 0, 2), {'t'}));
    Pump();
    const std::vector<uint8_t> request =
        BuildWire(Header(KNET_CLASS_TURN, 0, 1, KNET_FLAG_RESEND_REQUEST), {2});
    Inject(peers[1].address, 0, request);
    Pump();
    const std::vector<Wire> relayed = Drain(1);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].header.flags, KNET_FLAG_RELAYED);
    // The relay keeps the slot of the player who made the turn, although it is sent by the machine
    // in slot 0.
    EXPECT_EQ(relayed[0].header.senderSlot, 2u);
    // A stranger asking gets nothing.
    const KNetAddress stranger = Stranger();
    Inject(stranger, 0, BuildWire(Header(KNET_CLASS_TURN, 0, 255, KNET_FLAG_RESEND_REQUEST), {2}));
    Pump();
    EXPECT_TRUE(Drain(1).empty());
}

TEST_F(Hardening, AskedForTheTurnOfAPlayerWhoLeftTheAnswerSaysWhen) {
    Inject(peers[2].address, 0, BuildWire(Header(KNET_CLASS_TURN, 0, 2), {'t'}));
    Pump();
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        CONNREC* left = ConnectionTo(0, 2);
        left->leaveTurn = 7;
        left->leaveReason = 0x40000001;
        KNetAssignSlot(left, KNET_NO_SLOT);
        // The connection no longer holds slot 2, so this field is what links a request for player
        // 2 to it.
        left->formerSlot = 2;
    }
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_TURN, 0, 1, KNET_FLAG_RESEND_REQUEST), {2}));
    Pump();
    const std::vector<Wire> answers = Drain(1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].header.command, 12u);
    // These are three words, lowest byte first: the slot 2, the leave turn 7 and the reason
    // 0x40000001.
    EXPECT_EQ(answers[0].payload, (std::vector<uint8_t>{2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0x40}));
    // The turn received before the player left is still there, and it follows as a relay.
    EXPECT_EQ(answers[1].header.flags, KNET_FLAG_RELAYED);
}

TEST_F(Hardening, AFloodFromUnknownAddressesIsBoundedAndChangesNothing) {
    KNetAddress one;
    one.bytes[0] = 0xED;
    // One address sends 2000 packets, with sequence numbers seven apart so that none repeats
    // another.
    for (uint32_t i = 0; i < 2000; ++i)
        Inject(one, 0,
               BuildWire(Header(KNET_CLASS_DATAGRAM, uint16_t(i * 7), 255), std::vector<uint8_t>(100, 'y')));
    for (uint32_t i = 0; i < 500; ++i) {
        KNetAddress stranger;
        // The counter is spread over two bytes to make 500 different addresses: 300, for example,
        // gives 44 and 1.
        stranger.bytes[0] = 0xEE;
        stranger.bytes[1] = uint8_t(i);
        stranger.bytes[2] = uint8_t(i >> 8);
        Inject(stranger, 0,
               BuildWire(Header(KNET_CLASS_MESSAGE, uint16_t(i), 255), std::vector<uint8_t>(200, 'z')));
    }
    for (int pass = 0; pass < 5; ++pass)
        Pump();
    Use(0);
    size_t slotless = 0;
    for (const auto& connection : KNetConnections())
        slotless += connection->slot == KNET_NO_SLOT;
    EXPECT_LE(slotless, KNET_MAX_SLOTLESS_CONNECTIONS);
    CONNREC* flooder = KNetFindConnection(one);
    ASSERT_NE(flooder, nullptr);
    uint32_t waiting = 0;
    for (const KNetClass& state : flooder->classes)
        waiting += state.queuedBytes;
    EXPECT_LE(waiting, KNET_MAX_QUEUED_BYTES_SLOTLESS);
    // The queue must also have been filled. Less than 200 bytes may be left under the bound, so
    // the limit stopped the packets and not some earlier refusal.
    EXPECT_GT(waiting, KNET_MAX_QUEUED_BYTES_SLOTLESS - 200);
    // The players' own traffic still flows.
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 0, 1), {'o', 'k'}));
    Pump();
    EXPECT_EQ(TakeAll(0, ConnectionTo(0, 1), KNET_CLASS_MESSAGE), std::vector<std::string>{"ok"});
}

TEST_F(Hardening, QueuedBytesPerPeerAreBounded) {
    // Messages past a gap wait; beyond the byte bound they are not kept.
    const std::vector<uint8_t> big(60000, 'b');
    // Sequence 0 is never sent, so none of these messages can be delivered and all have to wait.
    for (uint16_t sequence = 1; sequence < 120; ++sequence)
        Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, sequence, 1), big));
    for (uint16_t sequence = 1; sequence < 40; ++sequence)
        Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_DATAGRAM, sequence, 1), big));
    Pump();
    CONNREC* peer = ConnectionTo(0, 1);
    uint32_t waiting = 0;
    for (const KNetClass& state : peer->classes)
        waiting += state.queuedBytes;
    EXPECT_LE(waiting, KNET_MAX_QUEUED_BYTES);
    // What is left under the bound must be too little for one more packet of this size.
    EXPECT_GT(waiting, KNET_MAX_QUEUED_BYTES - 60100);
    // 119 messages were sent, so fewer here means that some were dropped.
    EXPECT_LT(peer->classes[KNET_CLASS_MESSAGE].receive.size(), 119u);
}

class Queries : public nettest::HubPeers {};

TEST_F(Queries, PlayerQueriesNeedAGame) {
    char name[32] = "x";
    EXPECT_EQ(KNetGetPlayerName(0, name, sizeof(name)), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_PROVIDER));
    // A failed query empties the caller's buffer, which held "x" before.
    EXPECT_EQ(name[0], 0);
    AddPeer();
    AddPeer();
    EXPECT_EQ(KNetGetPlayerName(0, name, sizeof(name)), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NOT_IN_GAME));
    Seat();
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KStrCopy(ConnectionTo(0, 1)->name, "Ardent", 128);
    }
    // Player ids are the base plus the slot, so slot 1 is now player 101 and 105 means the empty
    // slot 5.
    ASSERT_EQ(KNetSetPlayerIdBase(100), 1u);
    ASSERT_EQ(KNetGetPlayerName(101, name, sizeof(name)), 1u);
    EXPECT_STREQ(name, "Ardent");
    EXPECT_EQ(KNetGetPlayerName(105, name, sizeof(name)), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NET_NO_SUCH_PLAYER));
    {
        host::LockGuard guard(KNetLock());
        // A player still catching up cannot be asked for by name, but the id range below still
        // counts it.
        ConnectionTo(0, 1)->flags |= KNET_CONN_CATCHING_UP;
    }
    EXPECT_EQ(KNetGetPlayerName(101, name, sizeof(name)), 0u);
    uint32_t low = 0, high = 0, count = 0;
    ASSERT_EQ(KNetGetPlayerIdRange(&low, &high, &count), 1u);
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(high, 101u);
    EXPECT_EQ(count, 2u);
}

TEST_F(Queries, TheNameListHandsOutCopies) {
    AddPeer();
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KNetSetPlayerName(0, "Zerin");
        KNetSetPlayerName(2, "Tal");
        EXPECT_EQ(KNetSetPlayerName(256, "x"), 0u);
    }
    char names[KNET_MAX_PLAYERS][KNET_PROVIDER_NAME_SIZE];
    // The marks show which rows the call writes. Slot 1 has no name and comes out empty, while row
    // 3 lies past the last named slot and is left alone.
    for (auto& entry : names)
        std::strcpy(entry, "untouched");
    ASSERT_EQ(KNetGetPlayerNameList(names), 1u);
    EXPECT_STREQ(names[0], "Zerin");
    EXPECT_STREQ(names[1], "");
    EXPECT_STREQ(names[2], "Tal");
    EXPECT_STREQ(names[3], "untouched");
    {
        // Naming slots up to 199 makes the internal table grow. The caller's array must keep its
        // text, as it would not if it pointed into that table.
        host::LockGuard guard(KNetLock());
        for (uint32_t slot = 3; slot < 200; ++slot)
            KNetSetPlayerName(slot, "grown"); // the table moves
    }
    EXPECT_STREQ(names[0], "Zerin");
}

TEST_F(Queries, PerformanceCountersCountTheBytes) {
    AddPeer();
    AddPeer();
    Seat();
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KNetSendPacket(ConnectionTo(0, 1), KNET_CLASS_MESSAGE, 0, "12345", 5);
    }
    Use(0);
    uint32_t value = 0, type = 0;
    int32_t scale = 0;
    uint64_t time = 0, frequency = 0;
    ASSERT_EQ(KNetGetPerformanceData(8, &value, &type, &scale, &time, &frequency), 1u);
    // The five bytes of the payload are counted, without the packet header.
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(type, 0x10410400u);
    EXPECT_EQ(scale, -4);
    EXPECT_EQ(frequency, 10000000u);
    EXPECT_GT(time, 116444736000000000ull);
    // A counter number of 16 is refused, and so is a call without a place for the value. The other
    // outputs may be null.
    EXPECT_EQ(KNetGetPerformanceData(16, &value, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(KNetGetPerformanceData(1, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

} // namespace
