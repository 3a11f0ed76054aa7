// The network exchange test's peer.
#include "tools/NetExchange.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"

#include <algorithm>
#include <mutex>
#include <sstream>

namespace {

// Command 10 passes the network layer's own no-op handler: the test's
// control commands ride on it.
constexpr uint8_t kTestCommand = 10;
// The two markers sit at the top of the index range, so settings_.count has to stay below them for
// a data index never to be read as one.
constexpr uint32_t kDoneIndex = 0xFFFFFFFF;
constexpr uint32_t kHelloIndex = 0xFFFFFFFE;
constexpr uint32_t kGraceMs = 3000;

// A static local is built on first use, and the language makes that safe between threads.
std::mutex& ExchangesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Ties each network context to its exchange. The pointers do not own: the constructor adds the
// entry, the destructor removes it, and every access holds ExchangesMutex.
std::vector<std::pair<KNetContext*, NetExchange*>>& Exchanges() {
    static std::vector<std::pair<KNetContext*, NetExchange*>> exchanges;
    return exchanges;
}

// One handler serves all contexts, so it picks the exchange by the current context. The mutex
// stays held during OnControl, which keeps a destructor in another thread from finishing
// meanwhile.
void OnTestCommand(void* event) {
    const CONTROLEVENT& control = *static_cast<const CONTROLEVENT*>(event);
    std::lock_guard guard(ExchangesMutex());
    for (const auto& [context, exchange] : Exchanges())
        if (context == KNetCurrentContext())
            exchange->OnControl(control.senderSlot, control.payload, control.payloadSize);
}

// At least 4 bytes long, to hold the index; the rest is filled with the index's low byte. Index
// 258 with size 6 gives the four index bytes and then two bytes of 2.
std::vector<uint8_t> Payload(uint32_t index, uint32_t size) {
    std::vector<uint8_t> payload(std::max<uint32_t>(size, 4), uint8_t(index));
    KByteWriter(payload.data(), 4).WriteU32(index);
    return payload;
}

uint32_t IndexOf(const uint8_t* payload, uint32_t size) {
    // The preset differs from both markers, so if the read leaves it untouched the packet counts
    // as neither hello nor done.
    uint32_t index = kDoneIndex - 1;
    KByteReader(payload, size).ReadU32(index);
    return index;
}

// Strictly rising indices rule out repeats and reordering. With count 3, {0, 2} passes only when
// all is false, and {0, 1, 1} fails either way.
bool InOrderOnce(const std::vector<uint32_t>& got, uint32_t count, bool all) {
    for (size_t i = 1; i < got.size(); ++i)
        if (got[i] <= got[i - 1])
            return false;
    // The list is rising here, so checking the last index bounds them all. Together with a size
    // equal to count this proves that every index from 0 to count - 1 came once.
    if (!got.empty() && got.back() >= count)
        return false;
    return !all || got.size() == count;
}

} // namespace

// A peer's position in addresses is its slot number, and this peer has a place there too. The
// other vectors take their size from addresses_, which must therefore be declared before them.
NetExchange::NetExchange(const NetExchangeSettings& settings, std::vector<KNetAddress> addresses)
    : settings_(settings), addresses_(std::move(addresses)), connections_(addresses_.size(), nullptr),
      received_(addresses_.size()), peerDone_(addresses_.size(), false), peerHello_(addresses_.size(), false),
      lastTurnRequest_(addresses_.size(), 0) {
    std::lock_guard guard(ExchangesMutex());
    // Registers under the context current at this moment, so the exchange must be constructed
    // while its own context is current, or control packets will not find it.
    Exchanges().push_back({KNetCurrentContext(), this});
}

NetExchange::~NetExchange() {
    std::lock_guard guard(ExchangesMutex());
    std::erase_if(Exchanges(), [this](const auto& entry) { return entry.second == this; });
}

// Call once before the first Step: it opens the connections, sends the hellos and starts the clock
// that TimedOut reads.
void NetExchange::Start() {
    host::LockGuard guard(KNetLock());
    // Handlers are shared by every context of the process: registered once.
    KEvtUnregisterHandler(KNetFourCC("KNET"), 2, kTestCommand, OnTestCommand);
    KEvtRegisterHandler(KNetFourCC("KNET"), 2, kTestCommand, 0, OnTestCommand);
    start_ = host::GetTickCount();
    KNetSetLocalSlot(uint8_t(settings_.self));
    for (size_t peer = 0; peer < addresses_.size(); ++peer) {
        // The own entry stays null in connections_, and the loops elsewhere use that null to skip
        // it.
        if (peer == settings_.self)
            continue;
        connections_[peer] = KNetFindOrCreateConnection(addresses_[peer]);
        KNetAssignSlot(connections_[peer], uint8_t(peer));
    }
    // Everything waits until every peer is there: a hello (a message, sent
    // until acknowledged) goes to each first.
    const std::vector<uint8_t> hello = Payload(kHelloIndex, 4);
    for (CONNREC* connection : connections_)
        if (connection)
            KNetSendPacket(connection, KNET_CLASS_MESSAGE, 0, hello.data(), uint32_t(hello.size()));
}

void NetExchange::SendAll() {
    // Set first so that Step enters the sending phase only once.
    sending_ = true;
    for (uint32_t index = 0; index < settings_.count; ++index) {
        const std::vector<uint8_t> payload = Payload(index, settings_.payloadSize);
        for (CONNREC* connection : connections_) {
            if (!connection)
                continue;
            // Control packets go out separately because they carry the test command; the other
            // classes use command 0.
            KNetSendPacket(connection, KNET_CLASS_CONTROL, kTestCommand, payload.data(),
                           uint32_t(payload.size()));
            for (uint8_t cls = KNET_CLASS_MESSAGE; cls <= KNET_CLASS_DATAGRAM; ++cls)
                KNetSendPacket(connection, cls, 0, payload.data(), uint32_t(payload.size()));
        }
    }
    // Lets a thread waiting on the service event turn to the queued packets without further delay.
    if (KNetState().serviceEvent)
        KNetState().serviceEvent->Set();
}

// Control packets arrive through the event handler rather than KNetTakePacket, and join the other
// classes in Record.
void NetExchange::OnControl(uint8_t slot, const uint8_t* payload, uint32_t size) {
    Record(slot, KNET_CLASS_CONTROL, payload, size);
}

void NetExchange::Record(uint8_t slot, uint8_t cls, const uint8_t* payload, uint32_t size) {
    // The slot indexes the vectors below, so an unknown one is dropped, as is the own slot.
    if (slot >= addresses_.size() || slot == settings_.self)
        return;
    const uint32_t index = IndexOf(payload, size);
    if (cls == KNET_CLASS_MESSAGE && index == kDoneIndex) {
        peerDone_[slot] = true;
        return;
    }
    if (cls == KNET_CLASS_MESSAGE && index == kHelloIndex) {
        peerHello_[slot] = true;
        return;
    }
    received_[slot][cls].push_back(index);
}

// Works in full rounds: if one peer has turns 5 and 6 ready and another only 5, turn 5 is taken
// from both and 6 waits.
void NetExchange::TakeTurns() {
    // A turn number is taken from every peer at once, when all have it.
    for (;;) {
        for (CONNREC* connection : connections_) {
            if (!connection)
                continue;
            const KNetClass& turns = connection->classes[KNET_CLASS_TURN];
            if (turns.receive.empty() ||
                KNetReadHeader(turns.receive.front()->packet).sequence != turns.nextExpected)
                return;
        }
        for (size_t peer = 0; peer < connections_.size(); ++peer) {
            if (!connections_[peer])
                continue;
            // The check above found this packet at the front, so the result is used without a null
            // test.
            std::unique_ptr<MESSAGE> turn = KNetTakePacket(connections_[peer], KNET_CLASS_TURN);
            Record(uint8_t(peer), KNET_CLASS_TURN, turn->packet + KNET_HEADER_SIZE,
                   turn->size - KNET_HEADER_SIZE);
            KNetFreeMessage(std::move(turn));
        }
    }
}

// What the turn call does for a missing turn: ask its player once per link
// latency.
void NetExchange::AskForLateTurns() {
    const uint32_t now = host::GetTickCount();
    const uint32_t interval = KNetCurrentTiming().linkLatency;
    for (size_t peer = 0; peer < connections_.size(); ++peer) {
        CONNREC* connection = connections_[peer];
        if (!connection || received_[peer][KNET_CLASS_TURN].size() >= settings_.count)
            continue;
        // Zero means never asked, so the first request goes out at once. The signed difference
        // survives the tick counter's wrap.
        if (lastTurnRequest_[peer] && int32_t(now - lastTurnRequest_[peer]) < int32_t(interval))
            continue;
        // The low bit keeps the stored time from being 0. It can put it 1 ms ahead: at tick 1000
        // it stores 1001, and a second call in that tick gives -1, which the signed comparison
        // still treats as too early.
        lastTurnRequest_[peer] = now | 1;
        KNetSendResendRequest(connection, KNET_CLASS_TURN, connection->classes[KNET_CLASS_TURN].nextExpected,
                              KNET_NO_SLOT);
    }
}

// Datagrams are left out because they may be lost, and waiting for them could last forever.
// Repeats also count toward the size here; InOrderOnce detects them later.
bool NetExchange::AllReceived() const {
    for (size_t peer = 0; peer < connections_.size(); ++peer) {
        if (!connections_[peer])
            continue;
        for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_TURN; ++cls)
            if (received_[peer][cls].size() < settings_.count)
                return false;
    }
    return true;
}

// A packet in a resend list still awaits its acknowledgement, so empty lists mean the peers have
// everything sent so far.
bool NetExchange::OwnDataAcknowledged() const {
    for (const CONNREC* connection : connections_) {
        if (!connection)
            continue;
        for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_TURN; ++cls)
            if (!connection->classes[cls].resend.empty())
                return false;
    }
    return true;
}

// Call repeatedly until it returns true. Each call drains what has arrived, then moves on as far
// as it can: wait for hellos, send all data, collect it, exchange done messages, finish. The
// network lock is held throughout.
bool NetExchange::Step() {
    host::LockGuard guard(KNetLock());
    if (finished_)
        return true;
    // Drained before the hello check, so a hello that has just arrived counts in this same step.
    for (size_t peer = 0; peer < connections_.size(); ++peer) {
        if (!connections_[peer])
            continue;
        for (uint8_t cls : {KNET_CLASS_MESSAGE, KNET_CLASS_DATAGRAM})
            while (std::unique_ptr<MESSAGE> message = KNetTakePacket(connections_[peer], cls)) {
                Record(uint8_t(peer), cls, message->packet + KNET_HEADER_SIZE,
                       message->size - KNET_HEADER_SIZE);
                KNetFreeMessage(std::move(message));
            }
    }
    if (!sending_) {
        // Needs both directions: the own hello acknowledged by each peer and a hello received from
        // each.
        bool everyoneThere = OwnDataAcknowledged();
        for (size_t peer = 0; peer < connections_.size(); ++peer)
            everyoneThere = everyoneThere && (!connections_[peer] || peerHello_[peer]);
        if (!everyoneThere)
            return false;
        SendAll();
    }
    TakeTurns();
    AskForLateTurns();
    const bool received = AllReceived();
    if (received && !sentDone_) {
        // Done tells the peers that this side has received everything; the flag keeps it from
        // being sent again at each step.
        sentDone_ = true;
        const std::vector<uint8_t> done = Payload(kDoneIndex, 4);
        for (CONNREC* connection : connections_)
            if (connection)
                KNetSendPacket(connection, KNET_CLASS_MESSAGE, 0, done.data(), uint32_t(done.size()));
    }
    bool everyoneDone = sentDone_;
    for (size_t peer = 0; peer < connections_.size(); ++peer)
        everyoneDone = everyoneDone && (!connections_[peer] || peerDone_[peer]);
    const uint32_t now = host::GetTickCount();
    // The time is taken only once, so the grace period runs from the first moment all were done.
    if (everyoneDone && !allDone_) {
        allDone_ = true;
        allDoneAt_ = now;
    }
    // Done once everything is acknowledged, or a grace time after every peer
    // said it is done (an acknowledgement to a peer that has gone is lost).
    finished_ = allDone_ && (OwnDataAcknowledged() || int32_t(now - allDoneAt_) >= int32_t(kGraceMs));
    return finished_;
}

// Only reports the time since Start and stops nothing; the caller decides. The signed difference
// holds across a counter wrap for timeouts below 2^31 ms.
bool NetExchange::TimedOut() const {
    return int32_t(host::GetTickCount() - start_) >= int32_t(settings_.timeoutMs);
}

// Stays false until Step has finished. Datagrams may have gaps, but even they must not repeat or
// come out of order.
bool NetExchange::Passed() const {
    if (!finished_)
        return false;
    for (size_t peer = 0; peer < connections_.size(); ++peer) {
        if (!connections_[peer])
            continue;
        for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_DATAGRAM; ++cls)
            if (!InOrderOnce(received_[peer][cls], settings_.count, cls != KNET_CLASS_DATAGRAM))
                return false;
    }
    return true;
}

// Can be called before the end, when incomplete classes read BAD. With a count of 50, 48 datagrams
// in order still read "48/50 ok", while 48 turns read "48/50 BAD".
std::string NetExchange::Report() const {
    std::ostringstream out;
    for (size_t peer = 0; peer < connections_.size(); ++peer) {
        if (!connections_[peer])
            continue;
        out << "peer " << settings_.self << " from " << peer << ":";
        for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_DATAGRAM; ++cls) {
            const auto& got = received_[peer][cls];
            out << " class " << int(cls) << " " << got.size() << "/" << settings_.count
                << (InOrderOnce(got, settings_.count, cls != KNET_CLASS_DATAGRAM) ? " ok" : " BAD");
        }
        out << "\n";
    }
    return out.str();
}
