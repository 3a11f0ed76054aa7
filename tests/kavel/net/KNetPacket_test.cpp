/*
 * Tests the packet layer from the checksum and sequence arithmetic up to loss recovery between two
 * peers. In the delivery tests peer 0 is a real receiver and peer 1 a raw one whose packets are
 * built by hand: Expect sets the next sequence, Arrive injects a packet, Run moves time on, Drain
 * reads what the receiver sent back and TakeAll what it released in order. The timing checks
 * depend on Drain emptying the raw peer's inbox, so each look shows what came since the last.
 */
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"
#include "tests/kavel/net/NetTestPeers.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

using nettest::BuildWire;
using nettest::Header;

TEST(KNetChecksum, KnownAnswers) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    // By the rule further down, from the last byte: first goes 99, 197, 294 - 255 = 39, and second
    // 99, 296, 335. 335 % 255 is 80, so the result is 0x27 and 0x50.
    EXPECT_EQ(KNetChecksum(3, abc), 0x2750u);
    EXPECT_EQ(KNetChecksum(0, abc), 0u);
}

TEST(KNetChecksum, TheAcknowledgementOfMessageFiveFromSlotZero) {
    // The check comes first, low byte first (0x45, 0xA2 is 0xA245), then the length 12. With the
    // check in place the whole packet sums to zero, which is how a receiver can test it.
    const std::vector<uint8_t> expected = {0x45, 0xA2, 0x0C, 0x00, 0x05, 0x00,
                                           0x05, 0x00, 0x01, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> built = BuildWire(Header(KNET_CLASS_MESSAGE, 5, 0, KNET_FLAG_ACK_ONLY, 5));
    EXPECT_EQ(built, expected);
    EXPECT_EQ(KNetComputeCheck(expected.data()), 0xA245u);
    EXPECT_EQ(KNetChecksum(12, expected.data()), 0u);
}

// The sum byte by byte, as defined: the fast one must agree with it.
uint16_t ChecksumByTheRule(uint32_t length, const uint8_t* bytes) {
    uint32_t first = 0;
    uint32_t second = 0;
    // Runs from the last byte to the first. One subtraction keeps first within 0 to 254, as 254 +
    // 255 - 255 is 254 again; second is reduced once at the end, since 65535 steps of at most 254
    // fit in 32 bits.
    for (uint32_t i = length; i-- > 0;) {
        first += bytes[i];
        if (first > 254)
            first -= 255;
        second += first;
    }
    return uint16_t(first << 8 | (second % 255));
}

TEST(KNetChecksum, AgreesWithTheByteByByteRule) {
    uint32_t seed = 99;
    // Covers no bytes, odd and even lengths, both sides of 1024 and a long run.
    for (uint32_t length : {0u, 1u, 2u, 255u, 1023u, 1024u, 1025u, 4000u, 65535u}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& byte : bytes) {
            seed = seed * 1103515245 + 12345;
            byte = uint8_t(seed >> 16);
        }
        EXPECT_EQ(KNetChecksum(length, bytes.data()), ChecksumByTheRule(length, bytes.data())) << length;
        // With bytes of 0xFF, 255 folds back to 0 at each step, so the rule gives 0 while an
        // unreduced sum grows fastest.
        std::fill(bytes.begin(), bytes.end(), 0xFF);
        EXPECT_EQ(KNetChecksum(length, bytes.data()), ChecksumByTheRule(length, bytes.data())) << length;
    }
}

TEST(KNetChecksum, ASealedPacketSumsToZeroWhateverItsPayload) {
    for (uint32_t size = 0; size < 300; size += 37) {
        std::vector<uint8_t> payload(size);
        for (uint32_t i = 0; i < size; ++i)
            payload[i] = uint8_t(i * 73 + size);
        const std::vector<uint8_t> packet =
            BuildWire(Header(KNET_CLASS_TURN, uint16_t(size * 11), 3), payload);
        EXPECT_EQ(KNetChecksum(uint32_t(packet.size()), packet.data()), 0u) << size;
    }
}

TEST(KNetSequence, SerialOrderWraps) {
    struct Case {
        uint16_t a, b;
        bool before;
    };
    // About half the number range lies ahead: 65534 comes before 2, which is four steps on across
    // the wrap. 32766 steps still count as ahead, 32767 do not, and a number is not before itself.
    constexpr Case kCases[] = {
        {1, 2, true},  {2, 1, false},    {65534, 2, true},  {65533, 65534, true},
        {5, 5, false}, {0, 32766, true}, {0, 32767, false}, {65535, 0, true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(KNetSequenceBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

class Delivery : public nettest::HubPeers {
  protected:
    void SetUp() override {
        HubPeers::SetUp();
        AddPeer();     // 0: the receiver
        AddPeer(true); // 1: a raw peer sending in slot 1
        Seat();
        Drain(1);
    }
    CONNREC* Sender() { return ConnectionTo(0, 1); }
    void Expect(uint16_t sequence) {
        Use(0);
        host::LockGuard guard(KNetLock());
        KNetClass& state = Sender()->classes[KNET_CLASS_MESSAGE];
        // The three move together, as if everything below this number had been taken and
        // acknowledged, so no acknowledgement from an earlier case is due.
        state.nextExpected = state.ackToSend = state.ackSent = sequence;
    }
    void Arrive(uint16_t sequence) {
        const std::string text = "m" + std::to_string(sequence);
        Inject(peers[1].address, 0,
               BuildWire(Header(KNET_CLASS_MESSAGE, sequence, 1), {text.begin(), text.end()}));
        Pump();
    }
};

TEST_F(Delivery, LossWrapAndDuplicates) {
    struct Case {
        const char* name;
        uint16_t expected;
        std::vector<uint16_t> arrivals;
        std::vector<std::string> taken;
        std::vector<uint16_t> waiting;
    };
    const Case kCases[] = {
        {"a gap holds back what follows", 5, {5, 7}, {"m5"}, {7}},
        {"the gap filled", 5, {5, 7, 6}, {"m5", "m6", "m7"}, {}},
        {"wrap: 2 is a future packet", 65534, {2}, {}, {2}},
        {"wrap: 65533 is old", 65534, {65533}, {}, {}},
        {"in order across the wrap", 65535, {65535, 0, 1}, {"m65535", "m0", "m1"}, {}},
        {"a duplicate is queued once", 5, {7, 7}, {}, {7}},
        {"a copy of a taken one is dropped", 5, {5, 5}, {"m5"}, {}},
        {"beyond the sequence window", 5, {5 + KNET_SEQUENCE_WINDOW}, {}, {}},
    };
    for (const Case& c : kCases) {
        Expect(c.expected);
        std::vector<std::string> taken;
        for (uint16_t sequence : c.arrivals) {
            Arrive(sequence);
            // Taken after each arrival, not once at the end: that way the second 5 in "a copy of a
            // taken one" meets a receiver already expecting 6.
            for (std::string& text : TakeAll(0, Sender(), KNET_CLASS_MESSAGE))
                taken.push_back(std::move(text));
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        Use(0);
        KNetQueue& waiting = Sender()->classes[KNET_CLASS_MESSAGE].receive;
        EXPECT_EQ(Sequences(waiting), c.waiting) << c.name;
        host::LockGuard guard(KNetLock());
        // Packets left behind a gap would leak into the next case, so they are freed and the byte
        // count goes back to zero with them.
        while (!waiting.empty()) {
            KNetFreeMessage(std::move(waiting.front()));
            waiting.pop_front();
        }
        Sender()->classes[KNET_CLASS_MESSAGE].queuedBytes = 0;
    }
}

TEST_F(Delivery, AGapIsAskedForAfterTheAckDelayAndAgainEachLinkLatency) {
    Expect(5);
    Arrive(5);
    Arrive(7);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    // A resend request carries the missing number in its sequence field. Each call empties the raw
    // peer's inbox, so it counts requests since the last call.
    auto requestsFor6 = [this] {
        int count = 0;
        for (const nettest::Wire& wire : Drain(1))
            if ((wire.header.flags & KNET_FLAG_RESEND_REQUEST) && wire.header.sequence == 6)
                ++count;
        return count;
    };
    // One step short of the delay, then the step itself; likewise 49 and 1 for the link latency of
    // 50.
    Run(KNetCurrentTiming().ackDelay - 1);
    EXPECT_EQ(requestsFor6(), 0);
    Run(1);
    EXPECT_EQ(requestsFor6(), 1);
    Run(49);
    EXPECT_EQ(requestsFor6(), 0);
    Run(1);
    EXPECT_EQ(requestsFor6(), 1);
    Arrive(6);
    EXPECT_EQ(TakeAll(0, Sender(), KNET_CLASS_MESSAGE), (std::vector<std::string>{"m6", "m7"}));
    Run(200);
    EXPECT_EQ(requestsFor6(), 0);
}

// Requests the raw peer received, by sequence number, for one class.
std::vector<uint16_t> RequestedSequences(const std::vector<nettest::Wire>& wires, uint8_t cls) {
    std::vector<uint16_t> out;
    for (const nettest::Wire& wire : wires)
        if ((wire.header.flags & KNET_FLAG_RESEND_REQUEST) && wire.header.cls == cls)
            out.push_back(wire.header.sequence);
    return out;
}

TEST_F(Delivery, EveryGapIsAskedForOnceAndAgainWhenALaterAnswerCameFirst) {
    Expect(5);
    for (uint16_t sequence : {5, 7, 10, 11, 14})
        Arrive(sequence);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    Drain(1);
    Run(KNetCurrentTiming().ackDelay);
    // Missing between 5, 7, 10, 11 and 14 are 6, 8 and 9, 12 and 13.
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{6, 8, 9, 12, 13}));
    // Only the first gap is asked for again each link latency; the others
    // wait, since their answers may still be on the way.
    Run(KNetCurrentTiming().linkLatency);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{6}));
    // 9 came back, asked together with 8 and after it: 8 is asked for at
    // once; 6 (the first gap) keeps its own rhythm, 12 and 13 keep waiting.
    Arrive(9);
    Run(1);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{8}));
    // 13, asked with 12 and after it: 12 again; then 6, 8, 12 fill everything.
    Arrive(13);
    Run(1);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{12}));
    // 9 and 13 are already waiting, so 6 releases up to 7, 8 up to 11 and 12 up to 14.
    for (uint16_t sequence : {6, 8, 12})
        Arrive(sequence);
    EXPECT_EQ(TakeAll(0, Sender(), KNET_CLASS_MESSAGE),
              (std::vector<std::string>{"m6", "m7", "m8", "m9", "m10", "m11", "m12", "m13", "m14"}));
    Run(2000);
    EXPECT_TRUE(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE).empty());
}

TEST_F(Delivery, ALongGapIsAskedForSixteenNumbersAtATime) {
    Expect(5);
    Arrive(5);
    // Leaves 6 to 59 missing, 54 numbers; a round asks for 6 to 21, and once these are in, for 22
    // to 37.
    Arrive(60);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    Drain(1);
    Run(KNetCurrentTiming().ackDelay);
    std::vector<uint16_t> first16(16);
    std::iota(first16.begin(), first16.end(), uint16_t(6));
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), first16);
    // Asked again each link latency while nothing comes; once the first part
    // is in, the next sixteen.
    Run(KNetCurrentTiming().linkLatency);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), first16);
    for (uint16_t sequence = 6; sequence < 22; ++sequence)
        Arrive(sequence);
    EXPECT_EQ(TakeAll(0, Sender(), KNET_CLASS_MESSAGE).size(), 16u);
    Run(KNetCurrentTiming().linkLatency);
    std::vector<uint16_t> next16(16);
    std::iota(next16.begin(), next16.end(), uint16_t(22));
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), next16);
}

TEST_F(Delivery, ALaterGapNotAnsweredIsAskedForAgainAfterTheRetransmissionWait) {
    Expect(5);
    for (uint16_t sequence : {5, 7, 9})
        Arrive(sequence);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    Run(KNetCurrentTiming().ackDelay);
    // Throws away the first round of requests, so an 8 seen later is a repeat. 6 is filtered out
    // because it repeats on the shorter link latency.
    Drain(1);
    uint32_t waited = 0;
    std::vector<uint16_t> later;
    while (waited < 2000 && later.empty()) {
        Run(1);
        ++waited;
        for (uint16_t sequence : RequestedSequences(Drain(1), KNET_CLASS_MESSAGE))
            if (sequence == 8)
                later.push_back(sequence);
    }
    // Two link latencies, 200 ms and the largest message on the link.
    EXPECT_GE(waited, 2 * KNetCurrentTiming().linkLatency + 200);
    // Reaching 2000 would mean that the loop gave up without seeing 8.
    EXPECT_LT(waited, 2000u);
}

TEST_F(Delivery, APeerOnTheFirstGapRuleAsksOnlyForTheFirstMissingNumber) {
    Use(0);
    // Set for the selected peer. The missing numbers are 6, 7 and 9, yet just 6 is asked for, then
    // repeated after a link latency.
    KNetUseFirstGapRecovery(true);
    Expect(5);
    for (uint16_t sequence : {5, 8, 10})
        Arrive(sequence);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    Drain(1);
    Run(KNetCurrentTiming().ackDelay);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{6}));
    Run(KNetCurrentTiming().linkLatency);
    EXPECT_EQ(RequestedSequences(Drain(1), KNET_CLASS_MESSAGE), (std::vector<uint16_t>{6}));
}

// Two full peers over a lossy hub, one asking for every gap and one on the
// older first-gap rule, each sending a burst of messages to the other.
class MixedRecovery : public nettest::HubPeers {
  protected:
    void SetUp() override {
        HubPeers::SetUp();
        KNetHubSettings settings;
        settings.link = {50, 10, 50, 5, 1000000, 4242};
        settings.caps.latencyMs = 50;
        KNetHubConfigure(settings);
        AddPeer();
        AddPeer();
        Seat();
        Use(1);
        // Applies to peer 1, selected above; peer 0 keeps asking for each gap.
        KNetUseFirstGapRecovery(true);
    }
};

TEST_F(MixedRecovery, PeersOfBothRulesDeliverEverythingInOrderOnce) {
    constexpr uint32_t kMessages = 1500;
    for (size_t from = 0; from < 2; ++from) {
        Use(from);
        // The whole burst is queued under one lock. Texts such as "0:17" name sender and position.
        host::LockGuard guard(KNetLock());
        for (uint32_t i = 0; i < kMessages; ++i) {
            const std::string text = std::to_string(from) + ":" + std::to_string(i);
            KNetSendPacket(ConnectionTo(from, 1 - from), KNET_CLASS_MESSAGE, 0, text.data(),
                           uint32_t(text.size()));
        }
    }
    std::vector<std::string> received[2];
    for (uint32_t step = 0; step < 120000; ++step) {
        Run(1);
        for (size_t at = 0; at < 2; ++at)
            for (std::string& text : TakeAll(at, ConnectionTo(at, 1 - at), KNET_CLASS_MESSAGE))
                received[at].push_back(std::move(text));
        // Compared with >= so that a surplus copy also ends the loop and then fails the exact
        // comparison.
        if (received[0].size() >= kMessages && received[1].size() >= kMessages)
            break;
    }
    for (size_t at = 0; at < 2; ++at) {
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < kMessages; ++i)
            expected.push_back(std::to_string(1 - at) + ":" + std::to_string(i));
        EXPECT_EQ(received[at], expected) << "at peer " << at;
    }
}

TEST_F(Delivery, ASecondCopyOfATakenMessageIsAcknowledgedAgainAfterTheAckDelay) {
    Expect(5);
    Arrive(5);
    TakeAll(0, Sender(), KNET_CLASS_MESSAGE);
    // Lets the first acknowledgement go out and be drained, so the single packet seen later
    // answers the second copy. Its ack is 6, the next number expected.
    Run(100);
    Drain(1);
    Arrive(5);
    Run(KNetCurrentTiming().ackDelay);
    const std::vector<nettest::Wire> sent = Drain(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.flags, KNET_FLAG_ACK_ONLY);
    EXPECT_EQ(sent[0].header.ack, 6u);
}

TEST_F(Delivery, MalformedPacketsAreDropped) {
    Expect(5);
    // Twelve header bytes and one of payload make 13, so a length of 14 claims too much and 11 is
    // less than the header.
    std::vector<uint8_t> good = BuildWire(Header(KNET_CLASS_MESSAGE, 5, 1), {'x'});
    std::vector<uint8_t> longer = good;
    longer[2] = 14; // the length says more than arrived
    std::vector<uint8_t> shorter = good;
    shorter[2] = 11;
    // Sealed with a matching check, so it is the class that gets it dropped.
    std::vector<uint8_t> class4 = BuildWire(Header(4, 5, 1), {'x'});
    std::vector<uint8_t> badCheck = good;
    badCheck[12] ^= 1;
    const std::vector<uint8_t> tiny(good.begin(), good.begin() + 8);
    for (const auto& packet : {longer, shorter, class4, badCheck, tiny})
        Inject(peers[1].address, 0, packet);
    Pump();
    EXPECT_TRUE(TakeAll(0, Sender(), KNET_CLASS_MESSAGE).empty());
    // The untouched packet still goes through, so the bad ones did not use up sequence 5.
    Inject(peers[1].address, 0, good);
    Pump();
    EXPECT_EQ(TakeAll(0, Sender(), KNET_CLASS_MESSAGE), std::vector<std::string>{"x"});
}

// An empty datagram (a stranger may send one) is handed back, and the packets
// behind it are still read in the same pass.
TEST_F(Delivery, AnEmptyPacketDoesNotEndThePass) {
    Expect(5);
    for (int i = 0; i < 3; ++i)
        Inject(peers[1].address, 0, {});
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 5, 1), {'x'}));
    Pump();
    EXPECT_EQ(TakeAll(0, Sender(), KNET_CLASS_MESSAGE), std::vector<std::string>{"x"});
}

TEST_F(Delivery, UnacknowledgedMessagesAreSentAgainUntilAcknowledged) {
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        KNetSendPacket(Sender(), KNET_CLASS_MESSAGE, 0, "hello", 5);
    }
    ASSERT_EQ(Drain(1).size(), 1u);
    // No acknowledgement comes back, so the copy in the resend queue goes out again under its old
    // sequence 0.
    Run(1000);
    const std::vector<nettest::Wire> again = Drain(1);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].header.sequence, 0u);
    // The raw peer acknowledges: nothing more is sent.
    Inject(peers[1].address, 0, BuildWire(Header(KNET_CLASS_MESSAGE, 1, 1, KNET_FLAG_ACK_ONLY, 1)));
    Run(2000);
    for (const nettest::Wire& wire : Drain(1))
        EXPECT_NE(wire.header.cls, KNET_CLASS_MESSAGE);
    // The ack value 1 is the next number expected and so covers sequence 0, which frees the stored
    // copy.
    EXPECT_TRUE(Sender()->classes[KNET_CLASS_MESSAGE].resend.empty());
}

TEST_F(Delivery, AConnectRequestCarriesSequenceZeroAndDoesNotAdvanceTheControlSequence) {
    Use(0);
    {
        host::LockGuard guard(KNetLock());
        const uint8_t word[4] = {1, 0, 0, 0};
        // Read under the same lock as the send, so the comparison cannot be disturbed by other
        // control traffic.
        const uint16_t before = Sender()->classes[KNET_CLASS_CONTROL].nextSend;
        KNetSendPacket(Sender(), KNET_CLASS_CONTROL, 1, word, 4);
        EXPECT_EQ(Sender()->classes[KNET_CLASS_CONTROL].nextSend, before);
    }
    const std::vector<nettest::Wire> sent = Drain(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.sequence, 0u);
    EXPECT_EQ(sent[0].header.command, 1u);
}

} // namespace
