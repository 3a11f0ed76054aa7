// Connections, the handshake and keep-alive, the service thread, server
// messages, waiting for control commands, the player queries and the
// network contexts.
#include "kavel/net/KNetConn.h"
#include "host/HostAssert.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The selection is kept per thread, so a new thread starts with null and works on the program's
// own context until it calls KNetSelectContext. Code that hands work to another thread must
// therefore pass the context along, as KNetStartServiceThread does.
thread_local KNetContext* SelectedContext = nullptr;

uint32_t Now() {
    return host::GetTickCount();
}

// The signed difference keeps the test right when the tick count wraps: since 0xFFFFFFF0 and now
// 0x10 give 32 ms. A `since` slightly later than `now` gives a negative difference and counts as
// not elapsed.
bool Elapsed(uint32_t since, uint32_t interval, uint32_t now) {
    return int32_t(now - since) >= int32_t(interval);
}

// Returns 0 so that a query can set the error and leave in one statement; in InGame the same 0
// converts to false.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

std::unique_ptr<CONNREC> NewConnection(const KNetAddress& address) {
    auto connection = std::make_unique<CONNREC>();
    connection->address = address;
    // The slotless time-out in KNetRunTimers is measured from this time, so a new record gets the
    // full period even if no packet ever arrives.
    connection->lastReceive = Now();
    return connection;
}

// Each message goes through KNetFreeMessage instead of being dropped with the list, because the
// bytes of a received packet belong to the provider and have to go back to it.
void FreeQueue(KNetQueue& queue) {
    while (!queue.empty()) {
        KNetFreeMessage(std::move(queue.front()));
        queue.pop_front();
    }
}

void FreePackets(CONNREC& connection) {
    for (KNetClass& state : connection.classes) {
        FreeQueue(state.resend);
        FreeQueue(state.receive);
        // The count covers what waits in `receive`, so it has to return to zero together with that
        // queue.
        state.queuedBytes = 0;
    }
    FreeQueue(connection.deliveredTurns);
    KNetFreeMessage(std::move(connection.lastMessage));
    KNetFreeMessage(std::move(connection.lastDatagram));
}

uint32_t SlotlessCount() {
    const auto& connections = KNetState().connections;
    return uint32_t(std::count_if(connections.begin(), connections.end(),
                                  [](const auto& c) { return c->slot == KNET_NO_SLOT; }));
}

// Reads four bytes, lowest first, whatever the machine's byte order: 10 27 00 00 (hex) gives
// 10000. The casts come before the shifts so that a high top byte does not shift into the sign of
// an int. The caller makes sure that four bytes are there.
uint32_t ReadWord(const uint8_t* payload) {
    return uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16 |
           uint32_t(payload[3]) << 24;
}

const CONTROLEVENT& ControlEvent(void* event) {
    return *static_cast<const CONTROLEVENT*>(event);
}

// Finds the record by address, since the event carries no connection pointer. The result can be
// null, so handlers check it before they answer.
CONNREC* SenderConnection(const CONTROLEVENT& event) {
    KNetAddress address;
    std::memcpy(address.bytes.data(), event.senderAddress, address.bytes.size());
    return KNetFindConnection(address);
}

// Third step of the handshake: the answer's word is echoed as command 3. An answer of another size
// or with a word other than 1 is ignored without a reply.
void OnConnectAnswer(void* event) {
    const CONTROLEVENT& control = ControlEvent(event);
    if (control.payloadSize != 4 || ReadWord(control.payload) != 1)
        return;
    if (CONNREC* connection = SenderConnection(control))
        KNetSendPacket(connection, KNET_CLASS_CONTROL, 3, control.payload, 4);
}

// Returns the payload unchanged as command 5, which lets the sender of the keep-alive measure the
// round trip in OnKeepAliveAnswer.
void OnKeepAlive(void* event) {
    const CONTROLEVENT& control = ControlEvent(event);
    if (CONNREC* connection = SenderConnection(control))
        KNetSendPacket(connection, KNET_CLASS_CONTROL, 5, control.payload, control.payloadSize);
}

void OnKeepAliveAnswer(void* event) {
    CONNREC* connection = SenderConnection(ControlEvent(event));
    if (!connection)
        return;
    // Measured from the last keep-alive that KNetRunTimers sent on this connection. Unsigned
    // subtraction gives the right span across a wrap of the tick count.
    connection->lastRoundTrip = Now() - connection->pingSent;
    connection->highestRoundTrip = std::max(connection->highestRoundTrip, connection->lastRoundTrip);
}

// Command 10 needs no action here; KNetDeliverControl has already noted it in commandsSeen, which
// is what KNetWaitForCommands looks at.
void OnNothing(void*) {}

struct ControlHandler {
    uint8_t command;
    KEvtHandler handler;
};
constexpr ControlHandler kControlHandlers[] = {
    {2, OnConnectAnswer},
    {4, OnKeepAlive},
    {5, OnKeepAliveAnswer},
    {10, OnNothing},
};

// Takes the lock unless the thread is asked to stop meanwhile: a caller that
// stops the thread while it holds the lock (a callback under the lock that
// shuts the layer down) must not wait for a thread that waits for it.
bool EnterUnlessStopped(KNetContext& net) {
    while (!net.lock.TryEnter()) {
        if (net.serviceStop)
            return false;
        host::Sleep(1);
    }
    return true;
}

// Leaves a lock taken by EnterUnlessStopped at the end of its scope.
struct HeldLock {
    host::Lock& lock;
    ~HeldLock() { lock.Leave(); }
};

// The loop sleeps until the service event is set or the next delivery timer is due, then does one
// pass under the lock. It ends when asked to stop or when it wakes with no provider bound.
void ServiceThreadBody(KNetContext* net, std::atomic<bool>* ended) {
    // The selection is per thread, so without this call KNetServiceOnce would work on the
    // program's own context.
    KNetSelectContext(net);
    uint32_t timeout = host::kInfinite;
    while (!net->serviceStop) {
        const bool signalled = net->serviceEvent->Wait(timeout);
        // The stop flag is tested again after the wait because KNetStopServiceThread wakes the
        // thread by setting the event. When EnterUnlessStopped fails, the lock is not held, so
        // HeldLock must not exist yet.
        if (net->serviceStop || !EnterUnlessStopped(*net))
            break;
        const HeldLock held{net->lock};
        if (!net->bound)
            break;
        const int32_t next = KNetServiceOnce(signalled);
        timeout = next < 0 ? host::kInfinite : uint32_t(next);
    }
    // Tells KNetStartServiceThread that this thread object is finished and has to be joined before
    // a new one is made. By now HeldLock has released the network lock.
    ended->store(true);
}

// Common gate of the player queries, called under the network lock. It tells apart a missing
// provider and a local player without a slot by the error it sets.
bool InGame(const KNetContext& net) {
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    return true;
}

CONNREC* PlayerById(uint32_t player) {
    // An id below the base wraps to a huge number and is rejected by the same comparison as one
    // that is too high: with base 1, id 0 becomes 0xFFFFFFFF, while id 3 becomes slot 2.
    const uint32_t slot = player - KNetState().playerIdBase;
    if (slot >= KNET_NO_SLOT)
        return nullptr;
    return KNetFindPlayer(slot);
}

// Counts 100 ns ticks since 1601, the unit and origin of a Windows FILETIME. The start of 1970
// gives 116444736000000000, and one second later the result is 10000000 higher.
uint64_t FileTimeNow() {
    constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t ticks =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since1970).count()) * 10;
    return ticks + kSecondsFrom1601To1970 * 10000000ull;
}

} // namespace

// ---- Contexts ----

KNetContext& KNetState() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static KNetContext programContext;
    return SelectedContext ? *SelectedContext : programContext;
}

KNetContext* KNetCurrentContext() {
    return &KNetState();
}

KNetContext* KNetSelectedContext() {
    return SelectedContext;
}

// KNetDestroy works on the selected context, so the dying one is selected for the shutdown and the
// thread's earlier choice is restored afterwards. If the dying context was itself the earlier
// choice, the thread falls back to the program's own and keeps no dangling pointer.
void KNetContextDeleter::operator()(KNetContext* context) const {
    KNetContext* before = SelectedContext;
    KNetSelectContext(context);
    KNetDestroy();
    KNetSelectContext(before == context ? nullptr : before);
    std::default_delete<KNetContext>()(context);
}

KNetContextHandle KNetCreateContext() {
    // Ownership moves from the plain unique_ptr to a handle whose deleter shuts the network layer
    // down before it frees the context.
    return KNetContextHandle(std::make_unique<KNetContext>().release());
}

void KNetSelectContext(KNetContext* context) {
    SelectedContext = context;
}

void KNetSetManualService(bool manual) {
    host::LockGuard guard(KNetLock());
    KNetState().manualService = manual;
}

// Each context has its own lock, so peers in different contexts do not block each other. The lock
// returned depends on the calling thread's selection.
host::Lock& KNetLock() {
    return KNetState().lock;
}

void KNetCountAdd(uint32_t counter, uint32_t amount) {
    KAVEL_ASSERT(counter < 16);
    // The counters are atomic, so an addition is not lost whether or not the caller holds the
    // lock. Relaxed order is enough because no other data is published through them.
    KNetState().counters[counter].fetch_add(amount, std::memory_order_relaxed);
}

// ---- Connections ----

CONNREC* KNetGetLocalPlayer() {
    KNetContext& net = KNetState();
    // Made on first demand, with no slot. KNetLocalSlot and KNetRunTimers test `local` directly
    // instead, so that merely asking does not create a local player.
    if (!net.local)
        net.local = NewConnection({});
    return net.local.get();
}

std::list<std::unique_ptr<CONNREC>>& KNetConnections() {
    return KNetState().connections;
}

CONNREC* KNetFindConnection(const KNetAddress& address) {
    for (const auto& connection : KNetState().connections)
        if (connection->address == address)
            return connection.get();
    return nullptr;
}

CONNREC* KNetFindOrCreateConnection(const KNetAddress& address) {
    if (CONNREC* found = KNetFindConnection(address))
        return found;
    // Only connections without a slot count towards the cap, so seated players do not use it up.
    // An address already known is found above and is not affected by the cap.
    if (SlotlessCount() >= KNET_MAX_SLOTLESS_CONNECTIONS)
        return nullptr;
    KNetState().connections.push_back(NewConnection(address));
    return KNetState().connections.back().get();
}

CONNREC* KNetFindPlayer(uint32_t slot) {
    // Only the low byte counts: 258 means slot 2, and 511 becomes 255, which is no slot. Without
    // the test below, 255 would match any record that has no slot.
    slot &= 0xFF;
    if (slot == KNET_NO_SLOT)
        return nullptr;
    KNetContext& net = KNetState();
    if (net.local && net.local->slot == slot)
        return net.local.get();
    for (const auto& connection : net.connections)
        if (connection->slot == slot)
            return connection.get();
    return nullptr;
}

// Finds a player who has given up the slot. Only records without a current slot qualify, so
// someone who now sits elsewhere is not returned for an old number.
CONNREC* KNetFindFormerPlayer(uint32_t slot) {
    slot &= 0xFF;
    if (slot == KNET_NO_SLOT)
        return nullptr;
    KNetContext& net = KNetState();
    if (net.local && net.local->slot == KNET_NO_SLOT && net.local->formerSlot == slot)
        return net.local.get();
    for (const auto& connection : net.connections)
        if (connection->slot == KNET_NO_SLOT && connection->formerSlot == slot)
            return connection.get();
    return nullptr;
}

// Keeps a former slot unambiguous: once somebody takes a slot, other records forget that they held
// it. The record's own former slot is cleared even when 255 is assigned, so a caller that wants it
// remembered has to write it after this call.
void KNetAssignSlot(CONNREC* connection, uint8_t slot) {
    connection->slot = slot;
    connection->formerSlot = KNET_NO_SLOT;
    KNetContext& net = KNetState();
    if (slot == KNET_NO_SLOT)
        return;
    if (net.local && net.local.get() != connection && net.local->formerSlot == slot)
        net.local->formerSlot = KNET_NO_SLOT;
    for (const auto& other : net.connections)
        if (other.get() != connection && other->formerSlot == slot)
            other->formerSlot = KNET_NO_SLOT;
}

// Compares the pointer without following it, so it may be asked about a record that has already
// been destroyed.
bool KNetConnectionAlive(const CONNREC* connection) {
    const KNetContext& net = KNetState();
    if (net.local.get() == connection)
        return true;
    return std::any_of(net.connections.begin(), net.connections.end(),
                       [connection](const auto& c) { return c.get() == connection; });
}

void KNetDestroyConnection(CONNREC* connection) {
    KNetContext& net = KNetState();
    // Packets are released first, while the record still exists, since destroying the queues alone
    // would not hand received packets back to the provider.
    FreePackets(*connection);
    if (net.local.get() == connection) {
        net.local.reset();
        return;
    }
    net.connections.remove_if([connection](const auto& c) { return c.get() == connection; });
}

void KNetDestroyAllConnections() {
    KNetContext& net = KNetState();
    // Destroying a connection removes it from the list, so the loop takes the front again each
    // time instead of holding an iterator.
    while (!net.connections.empty())
        KNetDestroyConnection(net.connections.front().get());
    if (net.local)
        KNetDestroyConnection(net.local.get());
    net.relayRequests.clear();
}

uint32_t KNetSetPlayerName(uint32_t slot, const char* name) {
    if (slot >= 256)
        return Fail(KERR_INVALID_PARAMETER);
    auto& names = KNetState().playerNames;
    // The table grows only as far as needed: naming slot 5 in an empty table makes six entries,
    // the first five blank. Growth can move the entries, so pointers into the table do not outlive
    // this call.
    if (names.size() < slot + 1)
        names.resize(slot + 1, std::array<char, KNET_PROVIDER_NAME_SIZE>{});
    KStrCopy(names[slot].data(), name ? name : "", KNET_PROVIDER_NAME_SIZE);
    return 1;
}

uint8_t KNetLocalSlot() {
    const KNetContext& net = KNetState();
    return net.local ? net.local->slot : KNET_NO_SLOT;
}

void KNetSetLocalSlot(uint8_t slot) {
    KNetAssignSlot(KNetGetLocalPlayer(), slot);
}

void KNetSetJoinHost(const KNetAddress* host) {
    KNetContext& net = KNetState();
    // While this is set, KNetDeliverControl notes only the commands that come from `joinHost`.
    net.joining = host != nullptr;
    net.joinHost = host ? *host : KNetAddress{};
}

// ---- Handshake ----

CONNREC* KNetConnect(const KNetAddress& host) {
    CONNREC* connection = KNetFindOrCreateConnection(host);
    if (!connection)
        return nullptr;
    // Marks a handshake in progress. KNetRunTimers then runs the delivery timers even though the
    // connection has no slot, and holds keep-alives back.
    connection->connecting = 1;
    KNetClass& control = connection->classes[KNET_CLASS_CONTROL];
    // Control numbering starts at 1 on both sides; KNetOnConnectRequest sets the same values for
    // the answer. If the two differed, the first command would look like a gap and wait in the
    // receive queue.
    control.nextExpected = control.ackToSend = control.nextSend = 1;
    const uint8_t word[4] = {1, 0, 0, 0};
    MESSAGE* request = KNetSendPacket(connection, KNET_CLASS_CONTROL, 1, word, sizeof(word));
    if (!request)
        return connection;
    // Two further copies of the same packet make it likelier that one arrives, since the request
    // is taken off the resend queue below. The receiver ignores the repeats through its activity
    // window.
    KNetTransmit(connection, request->packet, request->size);
    KNetTransmit(connection, request->packet, request->size);
    // The request counts as acknowledged at once: the answer is command 2.
    control.resend.remove_if([request](const auto& m) { return m.get() == request; });
    return connection;
}

// Replaces the connection with a fresh one and answers with command 2. The record passed in may be
// destroyed here, so the caller must ask KNetConnectionAlive before using it again.
void KNetOnConnectRequest(CONNREC* connection, const PACKETHEADER& header, const uint8_t* packet) {
    // A live player's connection is not reset by a request from its address.
    if (connection->slot != KNET_NO_SLOT)
        return;
    const uint32_t now = Now();
    const KNetTiming timing = KNetCurrentTiming();
    // KNetConnect sends several copies of a request, and without this test a later copy would wipe
    // the handshake that the first one began. `everReset` is separate because a `lastReset` of 0
    // could also be a real tick count.
    if (connection->everReset && !Elapsed(connection->lastReset, timing.activityWindow, now))
        return;
    // Copied now because the record that holds it is destroyed on the next line.
    const KNetAddress address = connection->address;
    KNetDestroyConnection(connection);
    if (header.length != KNET_HEADER_SIZE + 4 || ReadWord(packet + KNET_HEADER_SIZE) != 1)
        return;
    CONNREC* fresh = KNetFindOrCreateConnection(address);
    if (!fresh)
        return;
    fresh->connecting = 1;
    KNetClass& control = fresh->classes[KNET_CLASS_CONTROL];
    control.nextExpected = control.ackToSend = control.nextSend = 1;
    fresh->lastReset = now;
    fresh->everReset = true;
    const uint8_t word[4] = {1, 0, 0, 0};
    KNetSendPacket(fresh, KNET_CLASS_CONTROL, 2, word, sizeof(word));
}

void KNetRegisterControlHandlers() {
    const uint32_t type = KNetFourCC("KNET");
    // The id 2 matches the one KNetDeliverControl dispatches with; game events use id 1.
    for (const ControlHandler& entry : kControlHandlers)
        KEvtRegisterHandler(type, 2, entry.command, 0, entry.handler);
    KNetRegisterGameHandlers();
}

// Hands over waiting control commands in sequence order and stops at the first gap. With 5
// expected and 5, 6 and 8 queued, it delivers 5 and 6 and leaves 8 until 7 has arrived.
void KNetDeliverControl(CONNREC* connection) {
    KNetContext& net = KNetState();
    KNetClass& control = connection->classes[KNET_CLASS_CONTROL];
    while (!control.receive.empty()) {
        const PACKETHEADER header = KNetReadHeader(control.receive.front()->packet);
        if (header.sequence != control.nextExpected)
            return;
        // The message leaves the queue before its handler runs. If the handler destroys the
        // connection, the message is not freed along with it, and the event's pointers into it
        // stay valid until the dispatch returns.
        std::unique_ptr<MESSAGE> message = std::move(control.receive.front());
        control.receive.pop_front();
        control.queuedBytes -= message->size;
        // While joining, only the host's commands end the join's waits.
        if (header.command < 16 && (!net.joining || connection->address == net.joinHost))
            net.commandsSeen |= uint16_t(1u << header.command);
        // Advanced before the dispatch, since afterwards the connection, and `control` with it,
        // may no longer exist.
        ++control.nextExpected;
        CONTROLEVENT event{message->address, message->packet + KNET_HEADER_SIZE,
                           uint32_t(header.length - KNET_HEADER_SIZE), header.senderSlot, header.command};
        KEvtDispatch(KNetFourCC("KNET"), 2, header.command, &event);
        KNetFreeMessage(std::move(message));
        // A handler may have destroyed the connection, which would leave `control` dangling for
        // the next round.
        if (!KNetConnectionAlive(connection))
            return;
    }
}

// ---- Timers and the service thread ----

int32_t KNetRunTimers() {
    KNetContext& net = KNetState();
    if (!net.local || net.connections.empty())
        return -1;
    const uint32_t now = Now();
    int32_t result = -1;
    for (auto it = net.connections.begin(); it != net.connections.end();) {
        CONNREC* connection = it->get();
        // Advanced before any work, because destroying the connection would invalidate an iterator
        // that still pointed to it.
        ++it;
        if (connection->slot == KNET_NO_SLOT) {
            if (Elapsed(connection->lastReceive, KNET_SLOTLESS_TIMEOUT_MS, now)) {
                KNetDestroyConnection(connection);
                continue;
            }
            // A silent connection without a slot is only watched for its time-out. One in a
            // handshake goes on, so that its unacknowledged commands are sent again.
            if (!connection->connecting)
                continue;
        }
        if (Elapsed(connection->pingSent, KNET_KEEPALIVE_INTERVAL_MS, now) && !connection->connecting) {
            connection->pingSent = now;
            KNetSendPacket(connection, KNET_CLASS_CONTROL, 4, nullptr, 0);
        }
        const int32_t left = KNetRunDeliveryTimers(connection);
        if (left >= 0 && (result < 0 || left < result))
            result = left;
    }
    return result;
}

int32_t KNetServiceOnce(bool signalled) {
    // A pass woken by its time-out skips the provider and runs the timers alone.
    if (signalled) {
        KNetProcessMessages();
        KNetReceivePackets();
    }
    return KNetRunTimers();
}

uint32_t KNetStartServiceThread(void** event) {
    KNetContext& net = KNetState();
    if (!net.serviceEvent)
        net.serviceEvent = std::make_unique<host::Event>(false, false);
    // A thread that ended by itself (it woke with no provider bound) is
    // joined and started anew, so a later binding is served.
    if (net.serviceThread && net.serviceEnded) {
        net.serviceThread->Join();
        net.serviceThread.reset();
    }
    if (!net.serviceThread && !net.manualService) {
        // Both flags are cleared before the thread exists, since it reads the stop flag at once
        // and may set the ended flag at any moment after.
        net.serviceStop = false;
        net.serviceEnded = false;
        net.serviceThread = std::make_unique<host::Thread>(
            [context = &net] { ServiceThreadBody(context, &context->serviceEnded); });
    }
    if (event)
        *event = net.serviceEvent.get();
    return net.serviceEvent && (net.serviceThread || net.manualService);
}

void KNetStopServiceThread() {
    KNetContext& net = KNetState();
    if (!net.serviceThread)
        return;
    // The flag is set before the event, so the woken thread finds it and leaves. The caller may
    // hold the network lock during the join, because EnterUnlessStopped gives up once the flag is
    // set.
    net.serviceStop = true;
    net.serviceEvent->Set();
    net.serviceThread->Join();
    // Cleared only after the join; earlier, the thread could miss the request and go back to
    // waiting.
    net.serviceStop = false;
    net.serviceThread.reset();
}

void KNetProcessMessages() {
    KNetContext& net = KNetState();
    // Bounded so that a provider that never runs dry cannot hold the lock.
    for (uint32_t taken = 0; net.bound && taken < 256; ++taken) {
        const char* sender = nullptr;
        const char* recipient = nullptr;
        const char* text = nullptr;
        if (!net.table.ReceiveServerMessage(&sender, &recipient, &text))
            return;
        // A message with a missing part is released and skipped, so the
        // provider's queue does not stall on it.
        if (sender && recipient && text && !sender[0] && !recipient[0]) {
            // The length is capped at 65535 characters and a zero is added, so the event's data is
            // terminated even when the text was cut. "abc" is posted as four bytes.
            const uint32_t length = uint32_t(strnlen(text, 0xFFFF));
            std::vector<char> copy(text, text + length);
            copy.push_back(0);
            // Only messages with an empty sender and an empty recipient are posted. The event
            // keeps its own copy, so the provider's strings can be released right after.
            KNetPostEvent(4, 0xFFFFFFFF, copy.data(), uint32_t(copy.size()));
        }
        net.table.FreeServerMessage(sender, recipient, text);
    }
}

// Runs the service work itself while it waits, so it makes progress even when the service thread
// is kept out by the lock. Returns 1 once the commands were seen and 0 on time-out.
uint32_t KNetWaitForCommands(const uint8_t* commands, uint32_t count, bool waitForAll, uint32_t timeoutMs) {
    KNetContext& net = KNetState();
    // Forgets earlier commands, so only those delivered from here on count.
    net.commandsSeen = 0;
    const uint32_t start = Now();
    for (;;) {
        KNetProcessMessages();
        KNetReceivePackets();
        KNetRunTimers();
        // With nothing to wait for, the call is a single service pass.
        if (count == 0)
            return 1;
        uint32_t seen = 0;
        // Entries are counted, not distinct commands: a list of 2, 2 reaches two when command 2
        // arrives. A command of 16 or more has no bit and is never counted, so waiting for all
        // with one in the list can only time out.
        for (uint32_t i = 0; i < count; ++i)
            if (commands[i] < 16 && (net.commandsSeen & (1u << commands[i])))
                ++seen;
        if (waitForAll ? seen == count : seen > 0)
            return 1;
        // Tested after the pass, so a time-out of 0 still looks once for commands that have
        // already arrived.
        if (timeoutMs != host::kInfinite && Elapsed(start, timeoutMs, Now()))
            return 0;
        host::Sleep(10);
    }
}

// ---- Queries ----

uint32_t KNetGetPlayerName(uint32_t player, char* buffer, uint32_t size) {
    if (!buffer || !size)
        return Fail(KERR_INVALID_PARAMETER);
    // Emptied before the checks that follow, so a failed lookup leaves an empty string and not old
    // contents.
    buffer[0] = 0;
    host::LockGuard guard(KNetLock());
    if (!InGame(KNetState()))
        return 0;
    const CONNREC* connection = PlayerById(player);
    // A player who is still catching up is reported as not existing.
    if (!connection || (connection->flags & KNET_CONN_CATCHING_UP))
        return Fail(KERR_NET_NO_SUCH_PLAYER);
    KStrCopy(buffer, connection->name, size);
    return 1;
}

uint32_t KNetGetPlayerIdRange(uint32_t* lowest, uint32_t* highest, uint32_t* count) {
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    // One below the base stands for no player, and the outputs hold it if the call fails: base 1
    // gives 0, base 0 gives 0xFFFFFFFF.
    const uint32_t none = net.playerIdBase - 1;
    if (lowest)
        *lowest = none;
    if (highest)
        *highest = none;
    if (count)
        *count = 0;
    if (!InGame(net))
        return 0;
    // The range starts from the local player, who is not in the connection list. With base 1, a
    // local slot 2 and remote slots 0 and 5 give ids 1 to 6 and a count of 3, so the range can
    // contain unused ids.
    uint32_t low = KNetLocalSlot();
    uint32_t high = low;
    uint32_t players = 1;
    for (const auto& connection : net.connections) {
        if (connection->slot == KNET_NO_SLOT)
            continue;
        low = std::min<uint32_t>(low, connection->slot);
        high = std::max<uint32_t>(high, connection->slot);
        ++players;
    }
    if (lowest)
        *lowest = low + net.playerIdBase;
    if (highest)
        *highest = high + net.playerIdBase;
    if (count)
        *count = players;
    return 1;
}

uint32_t KNetGetPlayerCaps(uint32_t player, NETCAPS* caps) {
    // The caller fills in `size` beforehand; a mismatch is refused before anything is written.
    if (!caps || caps->size != sizeof(NETCAPS))
        return Fail(KERR_INVALID_PARAMETER);
    *caps = NETCAPS{};
    caps->size = sizeof(NETCAPS);
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!InGame(net))
        return 0;
    const CONNREC* connection = PlayerById(player);
    if (!connection)
        return Fail(KERR_NET_NO_SUCH_PLAYER);
    *caps = net.currentProvider.caps;
    // Zero means that no round trip has been measured, and the provider's own latency then stands.
    if (connection->lastRoundTrip)
        caps->latencyMs = connection->lastRoundTrip;
    return 1;
}

uint32_t KNetGetLatency(uint32_t index, uint32_t* value) {
    if (!value || index < 1 || index > 4)
        return Fail(KERR_INVALID_PARAMETER);
    *value = 0;
    host::LockGuard guard(KNetLock());
    const KNetContext& net = KNetState();
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    // Index 3 lies within the accepted range but has no figure. It is refused after the provider
    // test, so without a provider the error is the missing provider.
    if (index == 3)
        return Fail(KERR_INVALID_PARAMETER);
    if (index == 1) {
        *value = net.currentProvider.caps.latencyMs;
        return 1;
    }
    uint32_t largest = 0;
    for (const auto& connection : net.connections) {
        if (connection->slot == KNET_NO_SLOT)
            continue;
        // With a last round trip of 80 and a highest of 120, index 2 takes 120 and index 4 takes
        // 80. The result is the largest such figure among remote players, or 0 when there are
        // none.
        const uint32_t figure = index == 2 ? std::max(connection->lastRoundTrip, connection->highestRoundTrip)
                                           : connection->lastRoundTrip;
        largest = std::max(largest, figure);
    }
    *value = largest;
    return 1;
}

uint32_t KNetResetLatency() {
    host::LockGuard guard(KNetLock());
    for (const auto& connection : KNetState().connections) {
        connection->pingSent = 0;
        connection->lastRoundTrip = 0;
        connection->highestRoundTrip = 0;
    }
    return 1;
}

uint32_t KNetSetPlayerIdBase(uint32_t base) {
    host::LockGuard guard(KNetLock());
    KNetState().playerIdBase = base;
    return 1;
}

uint32_t KNetGetPlayerNameList(char (*names)[KNET_PROVIDER_NAME_SIZE]) {
    if (!names)
        return Fail(KERR_INVALID_PARAMETER);
    // Copies taken under the lock: the table grows (and moves) while players join.
    host::LockGuard guard(KNetLock());
    const auto& table = KNetState().playerNames;
    // The caller's array needs KNET_MAX_PLAYERS rows. Rows past the end of the table are left as
    // they were.
    for (uint32_t slot = 0; slot < KNET_MAX_PLAYERS && slot < table.size(); ++slot)
        KStrCopy(names[slot], table[slot].data(), KNET_PROVIDER_NAME_SIZE);
    return 1;
}

uint32_t KNetGetPerformanceData(uint32_t counter, uint32_t* value, uint32_t* type, int32_t* scale,
                                uint64_t* time, uint64_t* frequency) {
    if (counter < 1 || counter > 15 || !value)
        return Fail(KERR_INVALID_PARAMETER);
    constexpr uint32_t kRaw = 0x00010000;
    constexpr uint32_t kPerSecond = 0x10410400;
    struct Counter {
        uint32_t type;
        int32_t scale;
    };
    constexpr Counter kCounters[16] = {
        {0, 0},           {kRaw, -1},       {0, 0},           {0, 0},
        {kPerSecond, -1}, {kPerSecond, -1}, {kPerSecond, -1}, {kPerSecond, -1},
        {kPerSecond, -4}, {kPerSecond, -4}, {kPerSecond, -4}, {kPerSecond, -4},
        {kPerSecond, -1}, {kPerSecond, -1}, {kPerSecond, -4}, {kPerSecond, -4},
    };
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (counter == 1)
        *value = net.local ? net.local->classes[KNET_CLASS_TURN].nextExpected : 0;
    else if (counter == 2 || counter == 3)
        *value = 0;
    else
        *value = net.counters[counter].load();
    if (type)
        *type = kCounters[counter].type;
    if (scale)
        *scale = kCounters[counter].scale;
    // Stand in for `time` and `frequency` when the caller passes null, so the provider below still
    // gets valid pointers.
    uint64_t localTime = FileTimeNow();
    uint64_t localFrequency = 10000000ull;
    if (time)
        *time = localTime;
    if (frequency)
        *frequency = localFrequency;
    // From counter 12 on, a bound provider that offers the function may replace the local value,
    // time and frequency. Type and scale still come from the table above.
    if (counter >= 12 && net.bound && net.table.GetPerformanceData)
        net.table.GetPerformanceData(counter, value, time ? time : &localTime,
                                     frequency ? frequency : &localFrequency);
    return 1;
}
