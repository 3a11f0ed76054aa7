// Packets and reliable delivery over the bound provider.
#include "kavel/net/KNetPacket.h"
#include "host/HostAssert.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/net/KNetInternal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMaxPayload = 0xFFFF - KNET_HEADER_SIZE;
// Packets taken per pass: a flood cannot keep the lock held for ever; what is
// left is taken at the next pass, which the service event is signalled for.
constexpr uint32_t kPacketsPerPass = 1024;
// Resend requests of one class per timer pass: a large loss is asked for over
// several passes rather than in one flood of requests.
constexpr uint32_t kResendRequestsPerPass = 256;
// Numbers of one gap asked for at a time: a long run of losses is asked for
// in parts as its start fills, and one packet far ahead (a forged one, say)
// makes no more than this many requests each link latency.
constexpr uint16_t kGapNumbersAsked = 16;

uint32_t Now() {
    return host::GetTickCount();
}

bool Elapsed(uint32_t since, uint32_t interval, uint32_t now) {
    return int32_t(now - since) >= int32_t(interval);
}

// Folds a time left into the smallest so far (-1: none yet).
void NoteTimeLeft(int32_t& result, int32_t left) {
    left = std::max(left, 0);
    if (result < 0 || left < result)
        result = left;
}

uint16_t SequenceOf(const MESSAGE& message) {
    return KNetReadHeader(message.packet).sequence;
}

std::unique_ptr<MESSAGE> OwnedMessage(const KNetAddress& address, std::vector<uint8_t> packet) {
    auto message = std::make_unique<MESSAGE>();
    message->ownedAddress = address;
    message->ownedPacket = std::move(packet);
    message->address = message->ownedAddress.bytes.data();
    message->packet = message->ownedPacket.data();
    message->size = uint32_t(message->ownedPacket.size());
    message->owned = true;
    message->queued = Now();
    return message;
}

std::vector<uint8_t> BuildPacket(const PACKETHEADER& header, const void* payload, uint32_t size) {
    std::vector<uint8_t> packet(KNET_HEADER_SIZE + size);
    KNetWriteHeader(packet.data(), header);
    if (size)
        std::memcpy(packet.data() + KNET_HEADER_SIZE, payload, size);
    KNetSealPacket(packet.data());
    return packet;
}

// A packet that is built, sent and forgotten: a pure acknowledgement or a
// resend request.
void SendBare(CONNREC* connection, uint8_t cls, uint16_t sequence, uint8_t flags, const uint8_t* payload,
              uint32_t size) {
    PACKETHEADER header;
    header.length = uint16_t(KNET_HEADER_SIZE + size);
    header.sequence = sequence;
    header.ack = connection->classes[cls].ackToSend;
    header.cls = cls;
    header.senderSlot = KNetLocalSlot();
    header.flags = flags;
    const std::vector<uint8_t> packet = BuildPacket(header, payload, size);
    KNetTransmit(connection, packet.data(), uint32_t(packet.size()));
}

void ReleaseReceived(const uint8_t* address, uint8_t* data, uint32_t size) {
    const PROVIDERTABLE* table = KNetBoundTable();
    if (table && table->FreePacket)
        table->FreePacket(address, data, size);
}

bool IsTakingPart(const CONNREC& connection, uint16_t turn) {
    if (connection.slot == KNET_NO_SLOT)
        return false;
    return !(connection.flags & KNET_CONN_CATCHING_UP) ||
           !(turn < connection.classes[KNET_CLASS_TURN].nextExpected);
}

bool QueueHolds(const KNetQueue& queue, uint16_t sequence) {
    return std::any_of(queue.begin(), queue.end(),
                       [sequence](const std::unique_ptr<MESSAGE>& m) { return SequenceOf(*m) == sequence; });
}

// The first turn number that has not yet arrived from every player becomes
// every taking-part peer's turn acknowledgement.
void AcknowledgeTurns(CONNREC* connection) {
    KNetClass& turns = connection->classes[KNET_CLASS_TURN];
    uint16_t t =
        KNetSequenceBefore(turns.ackToSend, turns.nextExpected) ? turns.nextExpected : turns.ackToSend;
    auto& connections = KNetConnections();
    for (uint32_t guard = 0; guard < 0x10000; ++guard) {
        bool any = false;
        bool all = true;
        for (const auto& peer : connections) {
            if (!IsTakingPart(*peer, t))
                continue;
            const bool has = QueueHolds(peer->classes[KNET_CLASS_TURN].receive, t);
            any = any || has;
            all = all && has;
        }
        if (!any || !all)
            break;
        ++t;
    }
    for (const auto& peer : connections) {
        if (!IsTakingPart(*peer, t))
            continue;
        KNetClass& peerTurns = peer->classes[KNET_CLASS_TURN];
        if (peerTurns.ackToSend == t)
            continue;
        peerTurns.ackToSend = t;
        if (!peerTurns.ackOwedSince)
            peerTurns.ackOwedSince = Now();
    }
}

void RecomputeAckToSend(KNetClass& state) {
    const uint16_t before = state.ackToSend;
    uint16_t next = state.nextExpected;
    for (const auto& message : state.receive) {
        const uint16_t sequence = SequenceOf(*message);
        if (KNetSequenceBefore(sequence, next))
            continue;
        if (sequence != next)
            break;
        ++next;
    }
    state.ackToSend = next;
    if (next != before && !state.ackOwedSince)
        state.ackOwedSince = Now();
}

// A relayed turn is taken only when this machine asked the sender for that
// player's turn with that number; the request is then spent.
bool TakeRelayRequest(const KNetAddress& from, uint8_t player, uint16_t sequence) {
    auto& requests = KNetState().relayRequests;
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        if (it->player != player || it->sequence != sequence)
            continue;
        if (std::find(it->asked.begin(), it->asked.end(), from) == it->asked.end())
            return false;
        requests.erase(it);
        return true;
    }
    return false;
}

// The slot a packet names must be the slot of the connection it came from.
// While the local player joins, the host's address may use any slot that no
// other connection holds.
bool SenderSlotFits(const CONNREC* connection, const PACKETHEADER& header, const KNetAddress& from) {
    if (header.senderSlot == KNET_NO_SLOT)
        return true;
    const CONNREC* holder = KNetFindPlayer(header.senderSlot);
    const KNetContext& net = KNetState();
    if (net.joining && from == net.joinHost)
        return !holder || holder == connection;
    return holder && holder == connection;
}

const MESSAGE* FindBySequence(const KNetQueue& queue, uint16_t sequence) {
    for (const auto& message : queue)
        if (SequenceOf(*message) == sequence)
            return message.get();
    return nullptr;
}

void AnswerResendRequest(CONNREC* peer, const PACKETHEADER& header, const uint8_t* packet) {
    if (header.length > KNET_HEADER_SIZE + 1)
        return;
    const uint8_t cls = header.cls;
    const uint16_t sequence = header.sequence;
    const uint8_t localSlot = KNetLocalSlot();
    const bool forThirdPlayer =
        header.length == KNET_HEADER_SIZE + 1 && packet[KNET_HEADER_SIZE] != localSlot;
    if (!forThirdPlayer) {
        const MESSAGE* found = nullptr;
        CONNREC* local = KNetGetLocalPlayer();
        if (cls == KNET_CLASS_TURN && local) {
            found = FindBySequence(local->classes[KNET_CLASS_TURN].receive, sequence);
            if (!found)
                found = FindBySequence(local->deliveredTurns, sequence);
        }
        if (!found)
            found = FindBySequence(peer->classes[cls].resend, sequence);
        if (found)
            KNetResendPacket(found->size, peer, found->packet);
        return;
    }
    // Relays are for turns only, and only to players of the game.
    if (cls != KNET_CLASS_TURN || peer->slot == KNET_NO_SLOT)
        return;
    const uint8_t player = packet[KNET_HEADER_SIZE];
    CONNREC* origin = KNetFindPlayer(player);
    if (!origin)
        origin = KNetFindFormerPlayer(player);
    if (!origin || origin == peer)
        return;
    if (origin->slot == KNET_NO_SLOT && origin->formerSlot == player) {
        // The player has left: the asker learns when, so that it drops the
        // player at the same turn (command 12: slot, leave turn, reason).
        uint8_t drop[12];
        KByteWriter writer(drop, sizeof(drop));
        writer.WriteU32(player);
        writer.WriteU32(origin->leaveTurn);
        writer.WriteU32(origin->leaveReason);
        KNetSendPacket(peer, KNET_CLASS_CONTROL, 12, drop, sizeof(drop));
    }
    MESSAGE* stored =
        const_cast<MESSAGE*>(FindBySequence(origin->classes[KNET_CLASS_TURN].receive, sequence));
    if (!stored)
        stored = const_cast<MESSAGE*>(FindBySequence(origin->deliveredTurns, sequence));
    if (!stored)
        return;
    stored->packet[11] |= KNET_FLAG_RELAYED;
    KNetSealPacket(stored->packet);
    const uint8_t* address = peer->address.bytes.data();
    KNetProviderSend(1, &address, stored->packet, stored->size);
}

// How long a sent packet waits for its acknowledgement before it counts as
// lost: two link latencies, 200 ms, and the link time of the largest
// message, 128 bytes more and the packet itself.
uint32_t RetransmissionWait(uint32_t size) {
    const NETCAPS caps = KNetCurrentProvider() ? KNetCurrentProvider()->caps : NETCAPS{};
    const uint32_t bytesPerSecond = std::max<uint32_t>(caps.bytesPerSecond, 1);
    return 2 * KNetCurrentTiming().linkLatency + 200 +
           uint32_t((uint64_t(caps.maxMessageSize) + 128 + size) * 1000 / bytesPerSecond);
}

bool AsksEveryGap(uint8_t cls) {
    return cls != KNET_CLASS_TURN && !KNetState().firstGapRecovery;
}

// Makes the gap before a waiting packet due for a request at the next pass.
void MarkGapDue(MESSAGE& waiting, uint32_t now) {
    waiting.gapAsked = false;
    waiting.last = now - KNetCurrentTiming().linkLatency;
}

// A packet of a class that asks for every gap went into the middle of a gap
// that was asked for (`filled` is the packet after that gap). Peers answer
// requests in the order they came and the link keeps that order, so the
// answer came from a request made no earlier than the gap's first one, and
// the answers to requests made before that should have come first: those
// gaps are asked for again at once instead of after the long wait. The
// part of the filled gap before the packet was asked for together with it
// and counts the same way; the part after it waits.
void PresumeEarlierAnswersLost(KNetClass& state, KNetQueue::iterator inserted, const MESSAGE& filled,
                               uint32_t now) {
    const uint32_t answered = filled.gapFirstAsked;
    MESSAGE& fresh = **inserted;
    fresh.gapAsked = true;
    fresh.gapFirstAsked = filled.gapFirstAsked;
    fresh.last = filled.last;
    for (auto it = state.receive.begin(); it != state.receive.end(); ++it) {
        MESSAGE& waiting = **it;
        if (!waiting.gapAsked)
            continue;
        const int32_t earlier = int32_t(answered - waiting.last);
        if (earlier > 0 ||
            (earlier == 0 && (it == inserted || KNetSequenceBefore(SequenceOf(waiting), SequenceOf(fresh)))))
            MarkGapDue(waiting, now);
    }
}

// Queues a data packet in sequence order; false when it was not kept (old,
// outside the window, over the byte bound, or a duplicate).
bool QueueData(CONNREC* connection, const PACKETHEADER& header, const uint8_t* address, uint8_t* data) {
    KNetClass& state = connection->classes[header.cls];
    const uint32_t now = Now();
    if (KNetSequenceBefore(header.sequence, state.nextExpected)) {
        if (header.cls != KNET_CLASS_TURN) {
            state.ackSent = uint16_t(state.ackToSend - 1);
            state.ackOwedSince = now;
        }
        return false;
    }
    if (uint16_t(header.sequence - state.nextExpected) >= KNET_SEQUENCE_WINDOW)
        return false;
    uint32_t waiting = 0;
    for (const KNetClass& other : connection->classes)
        waiting += other.queuedBytes;
    const uint32_t bound =
        connection->slot == KNET_NO_SLOT ? KNET_MAX_QUEUED_BYTES_SLOTLESS : KNET_MAX_QUEUED_BYTES;
    if (waiting + header.length > bound)
        return false;
    // From the back: packets mostly arrive in order.
    auto it = state.receive.end();
    while (it != state.receive.begin() && !KNetSequenceBefore(SequenceOf(**std::prev(it)), header.sequence))
        --it;
    if (it != state.receive.end() && SequenceOf(**it) == header.sequence)
        return false;
    auto message = std::make_unique<MESSAGE>();
    message->address = address;
    message->packet = data;
    message->size = header.length;
    message->queued = now;
    const KNetTiming timing = KNetCurrentTiming();
    message->last = now + timing.ackDelay - timing.linkLatency;
    KNetCountAdd(9, header.length - KNET_HEADER_SIZE);
    state.queuedBytes += header.length;
    const auto inserted = state.receive.insert(it, std::move(message));
    if (header.cls <= KNET_CLASS_MESSAGE && AsksEveryGap(header.cls) && it != state.receive.end() &&
        (*it)->gapAsked)
        PresumeEarlierAnswersLost(state, inserted, **it, now);
    return true;
}

// Handles one received packet; true when it was queued (and so stays with
// the layer until taken).
bool HandlePacket(const uint8_t* addressBytes, uint8_t* data, uint32_t size) {
    if (size < KNET_HEADER_SIZE)
        return false;
    const PACKETHEADER header = KNetReadHeader(data);
    if (header.length < KNET_HEADER_SIZE || header.length > size || header.cls >= KNET_CLASS_COUNT ||
        KNetChecksum(header.length, data) != 0)
        return false;
    KNetAddress from;
    std::memcpy(from.bytes.data(), addressBytes, from.bytes.size());
    const bool relayed = header.flags & KNET_FLAG_RELAYED;
    CONNREC* connection = nullptr;
    if (relayed) {
        if (header.cls != KNET_CLASS_TURN || (header.flags & (KNET_FLAG_ACK_ONLY | KNET_FLAG_RESEND_REQUEST)))
            return false;
        connection = KNetFindPlayer(header.senderSlot);
        if (!connection || connection == KNetGetLocalPlayer() || !KNetFindConnection(from) ||
            !TakeRelayRequest(from, header.senderSlot, header.sequence))
            return false;
    } else {
        // A packet claiming a slot that is not its sender's is dropped
        // before it can make a connection.
        connection = KNetFindConnection(from);
        if (!SenderSlotFits(connection, header, from))
            return false;
        if (!connection)
            connection = KNetFindOrCreateConnection(from);
        if (!connection)
            return false;
    }
    if (header.cls == KNET_CLASS_CONTROL && header.command == 1) {
        KNetOnConnectRequest(connection, header, data);
        return false;
    }
    if (!relayed) {
        connection->lastReceive = Now();
        KNetProcessAck(connection, header.cls, header.ack);
    }
    if (header.flags & KNET_FLAG_ACK_ONLY)
        return false;
    if (header.flags & KNET_FLAG_RESEND_REQUEST) {
        AnswerResendRequest(connection, header, data);
        return false;
    }
    if (!QueueData(connection, header, addressBytes, data))
        return false;
    if (header.cls == KNET_CLASS_TURN)
        AcknowledgeTurns(connection);
    else
        RecomputeAckToSend(connection->classes[header.cls]);
    if (header.cls == KNET_CLASS_CONTROL)
        KNetDeliverControl(connection);
    return true;
}

// Resend requests of one class. The first gap of the receive queue is asked
// for after `AckDelay` and again every link latency until it is filled. A
// class that asks for every gap (messages and control, unless the context
// keeps the older rule) asks for each later gap too, every number of it,
// once when seen and again only when it looks lost (see
// PresumeEarlierAnswersLost) or after a retransmission wait: so the losses
// of a burst are made good together in about one round trip, not one round
// trip each, without a stream of requests while the sender's link drains.
// A request names one sequence number, so a peer of either rule answers it.
int32_t RequestGaps(CONNREC* connection, uint8_t cls, uint32_t now) {
    KNetClass& state = connection->classes[cls];
    const uint32_t latency = KNetCurrentTiming().linkLatency;
    const bool everyGap = AsksEveryGap(cls);
    uint32_t budget = kResendRequestsPerPass;
    int32_t result = -1;
    bool first = true;
    uint16_t previous = uint16_t(state.nextExpected - 1);
    for (auto& message : state.receive) {
        const uint16_t sequence = SequenceOf(*message);
        if (!KNetSequenceBefore(previous, sequence))
            continue;
        const uint16_t missing = uint16_t(previous + 1);
        previous = sequence;
        if (sequence == missing)
            continue;
        const uint32_t interval = first || !message->gapAsked ? latency : RetransmissionWait(message->size);
        if (message->last != 0 && !Elapsed(message->last, interval, now)) {
            NoteTimeLeft(result, int32_t(message->last + interval - now));
        } else if (budget == 0) {
            // The rest is asked for at the next pass, due at once.
            NoteTimeLeft(result, 0);
            break;
        } else {
            if (!message->gapAsked)
                message->gapFirstAsked = now;
            message->last = now;
            message->gapAsked = true;
            const uint16_t count = everyGap ? std::min(uint16_t(sequence - missing), kGapNumbersAsked) : 1;
            for (uint16_t k = 0; k < count && budget > 0; ++k, --budget)
                KNetSendResendRequest(connection, cls, uint16_t(missing + k), KNET_NO_SLOT);
            NoteTimeLeft(result, int32_t(interval));
        }
        if (!everyGap)
            break;
        first = false;
    }
    return result;
}

int32_t RetransmitHead(CONNREC* connection, uint8_t cls, uint32_t now) {
    KNetQueue& queue = connection->classes[cls].resend;
    if (queue.empty())
        return -1;
    MESSAGE& head = *queue.front();
    const uint32_t wait = RetransmissionWait(head.size);
    if (head.last != 0 && int32_t(now - (head.last + wait)) < 0)
        return int32_t(head.last + wait - now);
    head.last = now;
    KNetResendPacket(head.size, connection, head.packet);
    return int32_t(wait);
}

int32_t SendOwedAck(CONNREC* connection, uint8_t cls, uint32_t now) {
    KNetClass& state = connection->classes[cls];
    if (state.ackSent == state.ackToSend || !state.ackOwedSince)
        return -1;
    const KNetTiming timing = KNetCurrentTiming();
    const uint32_t delay = cls == KNET_CLASS_TURN ? timing.turnAckDelay : timing.ackDelay;
    if (!Elapsed(state.ackOwedSince, delay, now))
        return int32_t(state.ackOwedSince + delay - now);
    SendBare(connection, cls, state.ackToSend, KNET_FLAG_ACK_ONLY, nullptr, 0);
    return -1;
}

} // namespace

PACKETHEADER KNetReadHeader(const uint8_t* packet) {
    KByteReader reader(packet, KNET_HEADER_SIZE);
    PACKETHEADER header;
    reader.ReadU16(header.check);
    reader.ReadU16(header.length);
    reader.ReadU16(header.sequence);
    reader.ReadU16(header.ack);
    reader.ReadU8(header.cls);
    reader.ReadU8(header.command);
    reader.ReadU8(header.senderSlot);
    reader.ReadU8(header.flags);
    return header;
}

void KNetWriteHeader(uint8_t* packet, const PACKETHEADER& header) {
    KByteWriter writer(packet, KNET_HEADER_SIZE);
    writer.WriteU16(header.check);
    writer.WriteU16(header.length);
    writer.WriteU16(header.sequence);
    writer.WriteU16(header.ack);
    writer.WriteU8(header.cls);
    writer.WriteU8(header.command);
    writer.WriteU8(header.senderSlot);
    writer.WriteU8(header.flags);
}

uint16_t KNetChecksum(uint32_t length, const uint8_t* bytes) {
    // Both sums are taken modulo 255 once per block instead of once per byte:
    // the first sum's per-byte rule leaves it the running byte sum modulo
    // 255, and the result is the same. A block of 1,024 bytes keeps the
    // second sum below 2^32.
    constexpr uint32_t kBlock = 1024;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t i = length;
    while (i > 0) {
        const uint32_t end = i > kBlock ? i - kBlock : 0;
        while (i > end) {
            first += bytes[--i];
            second += first;
        }
        first %= 255;
        second %= 255;
    }
    return uint16_t(first << 8 | second);
}

uint16_t KNetComputeCheck(const uint8_t* packet) {
    const uint16_t length = uint16_t(packet[2] | packet[3] << 8);
    KAVEL_ASSERT(length >= 4);
    const uint16_t sum = KNetChecksum(length - 2u, packet + 2);
    const uint32_t s1 = sum >> 8;
    const uint32_t s2 = sum & 0xFF;
    const uint32_t c0 = 255 - ((s1 + s2) % 255);
    const uint32_t c1 = 255 - ((s1 + c0) % 255);
    return uint16_t(c0 << 8 | c1);
}

void KNetSealPacket(uint8_t* packet) {
    const uint16_t check = KNetComputeCheck(packet);
    packet[0] = uint8_t(check);
    packet[1] = uint8_t(check >> 8);
}

MESSAGE* KNetSendPacket(CONNREC* connection, uint8_t cls, uint8_t command, const void* payload,
                        uint32_t size) {
    KAVEL_ASSERT(connection && cls < KNET_CLASS_COUNT && (payload || size == 0));
    CONNREC* local = KNetGetLocalPlayer();
    if (!local || size > kMaxPayload)
        return nullptr;
    KNetClass& state = connection->classes[cls];
    PACKETHEADER header;
    header.length = uint16_t(KNET_HEADER_SIZE + size);
    header.ack = state.ackToSend;
    header.cls = cls;
    header.command = command;
    header.senderSlot = local->slot;
    header.sequence = (cls == KNET_CLASS_CONTROL && command == 1) ? 0 : state.nextSend++;
    auto message = OwnedMessage(connection->address, BuildPacket(header, payload, size));
    if (connection == local) {
        MESSAGE* queued = message.get();
        state.queuedBytes += message->size;
        state.receive.push_back(std::move(message));
        return queued;
    }
    KNetTransmit(connection, message->packet, message->size);
    KNetCountAdd(8, size);
    if (cls == KNET_CLASS_DATAGRAM)
        return nullptr;
    message->last = KNetState().nextSendTime;
    MESSAGE* queued = message.get();
    state.resend.push_back(std::move(message));
    return queued;
}

void KNetTransmit(CONNREC* connection, const uint8_t* packet, uint32_t size) {
    const PACKETHEADER header = KNetReadHeader(packet);
    const uint8_t* address = connection->address.bytes.data();
    KNetProviderSend(1, &address, packet, size);
    KNetClass& state = connection->classes[header.cls & 3];
    state.ackSent = header.ack;
    state.ackOwedSince = 0;
}

void KNetProviderSend(uint32_t count, const uint8_t* const* addresses, const uint8_t* data, uint32_t size) {
    KNetContext& net = KNetState();
    if (!net.bound)
        return;
    const uint32_t now = Now();
    const uint32_t from = int32_t(net.nextSendTime - now) > 0 ? net.nextSendTime : now;
    const uint32_t bytesPerSecond = net.currentProvider.caps.bytesPerSecond;
    const uint64_t cost = bytesPerSecond ? uint64_t(count) * (size + 64) * 1000 / bytesPerSecond : 0;
    net.nextSendTime = from + uint32_t(cost);
    if (!net.lockedSendBuffer.empty()) {
        // The page-locked buffer holds 16 address pointers (kept here beside
        // it), 16 address copies and the data from byte 320.
        constexpr uint32_t kMaxAddresses = 16;
        constexpr uint32_t kDataOffset = 320;
        if (count > kMaxAddresses || size > net.lockedSendBuffer.size() - kDataOffset)
            return;
        uint8_t* buffer = net.lockedSendBuffer.data();
        std::array<const uint8_t*, kMaxAddresses> pointers{};
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(buffer + 64 + 16 * i, addresses[i], 16);
            pointers[i] = buffer + 64 + 16 * i;
        }
        std::memcpy(buffer + kDataOffset, data, size);
        net.table.SendPacket(count, pointers.data(), buffer + kDataOffset, size);
    } else {
        net.table.SendPacket(count, addresses, data, size);
    }
    KNetCountAdd(10, count * size);
}

void KNetResendPacket(uint32_t size, CONNREC* connection, const uint8_t* packet) {
    std::vector<uint8_t> copy(packet, packet + size);
    const uint8_t cls = copy[8] & 3;
    const uint16_t ack = connection->classes[cls].ackToSend;
    copy[6] = uint8_t(ack);
    copy[7] = uint8_t(ack >> 8);
    KNetSealPacket(copy.data());
    KNetTransmit(connection, copy.data(), size);
}

void KNetProcessAck(CONNREC* connection, uint8_t cls, uint16_t ack) {
    KNetQueue& queue = connection->classes[cls].resend;
    bool freed = false;
    while (!queue.empty()) {
        const uint16_t distance = uint16_t(ack - SequenceOf(*queue.front()));
        if (distance < 1 || distance > 32767)
            break;
        KNetFreeMessage(std::move(queue.front()));
        queue.pop_front();
        freed = true;
    }
    if (cls == KNET_CLASS_TURN)
        connection->peerTurnAck = ack;
    const uint32_t now = Now();
    if (freed && !queue.empty() && int32_t(queue.front()->last - now) <= 0)
        queue.front()->last = now;
}

void KNetSendResendRequest(CONNREC* connection, uint8_t cls, uint16_t sequence, uint8_t relayFor) {
    if (relayFor == KNET_NO_SLOT) {
        SendBare(connection, cls, sequence, KNET_FLAG_RESEND_REQUEST, nullptr, 0);
        return;
    }
    auto& requests = KNetState().relayRequests;
    auto it = std::find_if(requests.begin(), requests.end(), [&](const RelayRequest& r) {
        return r.player == relayFor && r.sequence == sequence;
    });
    if (it == requests.end()) {
        // Requests for turns the player has since delivered are spent.
        const CONNREC* origin = KNetFindPlayer(relayFor);
        if (origin)
            std::erase_if(requests, [&](const RelayRequest& r) {
                return r.player == relayFor &&
                       KNetSequenceBefore(r.sequence, origin->classes[KNET_CLASS_TURN].nextExpected);
            });
        requests.push_back({relayFor, sequence, {}});
        it = requests.end() - 1;
    }
    if (std::find(it->asked.begin(), it->asked.end(), connection->address) == it->asked.end())
        it->asked.push_back(connection->address);
    SendBare(connection, cls, sequence, KNET_FLAG_RESEND_REQUEST, &relayFor, 1);
}

void KNetUseFirstGapRecovery(bool firstGapOnly) {
    KNetState().firstGapRecovery = firstGapOnly;
}

void KNetReceivePackets() {
    KNetContext& net = KNetState();
    for (uint32_t taken = 0; net.bound; ++taken) {
        if (taken == kPacketsPerPass) {
            if (net.serviceEvent)
                net.serviceEvent->Set();
            return;
        }
        const uint8_t* address = nullptr;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!net.table.ReceivePacket(&address, &data, &size))
            return;
        KNetCountAdd(11, size);
        // A datagram of no bytes comes without data: it is handed back like
        // any other packet refused, and the pass goes on to the next.
        if (!address || !data || !KNetGetLocalPlayer() || !HandlePacket(address, data, size))
            ReleaseReceived(address, data, size);
    }
}

int32_t KNetRunDeliveryTimers(CONNREC* connection) {
    const uint32_t now = Now();
    int32_t result = -1;
    auto note = [&result](int32_t left) {
        if (left >= 0)
            NoteTimeLeft(result, left);
    };
    for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_TURN; ++cls)
        note(RequestGaps(connection, cls, now));
    for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_MESSAGE; ++cls)
        note(RetransmitHead(connection, cls, now));
    for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_TURN; ++cls)
        note(SendOwedAck(connection, cls, now));
    return result;
}

void KNetFreeMessage(std::unique_ptr<MESSAGE> message) {
    if (message && !message->owned)
        ReleaseReceived(message->address, message->packet, message->size);
}

std::unique_ptr<MESSAGE> KNetTakePacket(CONNREC* connection, uint8_t cls) {
    KAVEL_ASSERT(cls >= KNET_CLASS_MESSAGE && cls < KNET_CLASS_COUNT);
    KNetClass& state = connection->classes[cls];
    if (state.receive.empty())
        return nullptr;
    const uint16_t sequence = SequenceOf(*state.receive.front());
    if (cls != KNET_CLASS_DATAGRAM && sequence != state.nextExpected)
        return nullptr;
    std::unique_ptr<MESSAGE> message = std::move(state.receive.front());
    state.receive.pop_front();
    state.queuedBytes -= message->size;
    state.nextExpected = uint16_t(sequence + 1);
    return message;
}
