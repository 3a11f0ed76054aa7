// Turns, messages and datagrams of a game over packets. A turn number is
// handed to the game only when every taking-part player's turn with it has
// arrived; late turns are asked for from the late player and relayed by the
// others. Messages are taken one at a time, the longest waiting first;
// datagrams in sequence order with gaps skipped.
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"

#include <algorithm>

namespace {

// Milliseconds in a 32-bit counter that wraps to 0, so compare two readings through Elapsed and
// not with < or >.
uint32_t Now() {
    return host::GetTickCount();
}

// The signed difference keeps this right across the counter's wrap: since 0xFFFFFFF0 and now 0x10
// give 32 ms. It holds for spans below 2^31 ms.
bool Elapsed(uint32_t since, uint32_t interval, uint32_t now) {
    return int32_t(now - since) >= int32_t(interval);
}

// Returns 0 so that a caller can record the error and leave in one statement; in the bool helpers
// the 0 becomes false.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

uint16_t SequenceOf(const MESSAGE& message) {
    return KNetReadHeader(message.packet).sequence;
}

// The common checks of the entry points: a provider and a game.
bool InGame() {
    if (!KNetState().bound)
        return Fail(KERR_NET_NO_PROVIDER);
    // Checks the slot as well as the record, because the callers go on to use the local record
    // without a null check.
    if (KNetLocalSlot() == KNET_NO_SLOT || !KNetState().local)
        return Fail(KERR_NET_NOT_IN_GAME);
    return true;
}

void SignalService() {
    if (KNetState().serviceEvent)
        KNetState().serviceEvent->Set();
}

// Processes leaves, then delivers queued events outside the lock; false
// (0x85100069) when the local player is no longer in a game afterwards.
bool SettleEvents(host::Lock& lock) {
    // The order matters: leaves are processed first so that the events they queue go out in this
    // same call. While the lock is open the game's state can change, so callers must fetch
    // connection pointers after this returns, not before. The lock is held again on both the true
    // and the false return.
    KNetProcessDrops();
    lock.Leave();
    KNetDeliverEvents();
    lock.Enter();
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_LEFT_GAME);
    return true;
}

// Scope guard for the two receive paths, which pass the same lock to SettleEvents to be opened and
// closed again in between. The lock must be held when the scope ends, which SettleEvents ensures
// by re-entering it before it returns.
struct Held {
    host::Lock& lock;
    explicit Held(host::Lock& l) : lock(l) { lock.Enter(); }
    ~Held() { lock.Leave(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The local player's record is kept apart from the connection list, so it is compared first. The
// result can be null for a slot nobody holds.
CONNREC* ConnectionForSlot(uint32_t slot) {
    CONNREC* local = KNetState().local.get();
    if (local && local->slot == slot)
        return local;
    return KNetFindPlayer(slot);
}

// A player marked as catching up does not hold the game back. It starts to count once its next
// expected turn equals `turn`, the one the game is about to take; from then on its turns are
// waited for like the others'. Event 2 is only queued here and goes out with the next
// SettleEvents.
void StartCatchingUpPlayers(uint16_t turn) {
    for (const auto& connection : KNetConnections()) {
        if (!(connection->flags & KNET_CONN_CATCHING_UP) ||
            connection->classes[KNET_CLASS_TURN].nextExpected != turn)
            continue;
        connection->flags &= ~KNET_CONN_CATCHING_UP;
        KNetPostEvent(2, connection->slot, nullptr, 0);
    }
}

// Looks at the front alone, so a turn older than `turn` left at the front would hide the wanted
// one. KNetPacketReceiveTurns therefore calls KNetReleaseTurns before it relies on this.
bool HeadIs(const CONNREC& connection, uint16_t turn) {
    const KNetQueue& queue = connection.classes[KNET_CLASS_TURN].receive;
    return !queue.empty() && SequenceOf(*queue.front()) == turn;
}

// Gives 0 for an empty slot and for a player still catching up, which keeps both from counting as
// late.
uint32_t StatusOf(const CONNREC* connection, uint16_t turn, uint32_t now) {
    if (!connection || (connection->flags & KNET_CONN_CATCHING_UP))
        return 0;
    uint32_t status = KNET_TURN_PLAYER_PRESENT;
    const bool arrived = HeadIs(*connection, turn);
    if (arrived)
        status |= KNET_TURN_ARRIVED;
    const bool local = connection == KNetState().local.get();
    const uint32_t window = KNetCurrentTiming().activityWindow;
    // The local player is active without a time check. A remote one is active while its last
    // packet is younger than the window: with a window of 1000 ms, 999 ms of silence still counts
    // and 1000 does not. A leaving player stays active for a turn that has already arrived, so
    // that turn can still be played.
    if (local || !Elapsed(connection->lastReceive, window, now) ||
        ((connection->flags & KNET_CONN_LEAVING) && arrived))
        status |= KNET_TURN_PLAYER_ACTIVE;
    return status;
}

// Asks for a late player's turn: from the player itself and, as a relay,
// from everyone else; at most once per link latency.
void AskForLateTurn(CONNREC* late, uint32_t now) {
    const KNetTiming timing = KNetCurrentTiming();
    // 0 in lastTurnRequest means that nothing was asked for the current turn yet;
    // KNetPacketReceiveTurns resets it after each completed turn.
    if (late->lastTurnRequest != 0 && !Elapsed(late->lastTurnRequest, timing.linkLatency, now))
        return;
    // A tick count of exactly 0 is stored as 1, since 0 would read as "not asked".
    late->lastTurnRequest = now ? now : 1;
    const uint16_t turn = late->classes[KNET_CLASS_TURN].nextExpected;
    for (const auto& peer : KNetConnections()) {
        if (peer->slot == KNET_NO_SLOT)
            continue;
        // The last argument names whose turn is wanted: no slot when the late player is asked for
        // its own, the late player's slot when another is asked to relay it.
        KNetSendResendRequest(peer.get(), KNET_CLASS_TURN, turn,
                              peer.get() == late ? KNET_NO_SLOT : late->slot);
    }
    const uint32_t half = timing.activityWindow / 2;
    // Pings only after half the activity window without a packet, so an answer can still come
    // before the player counts as inactive. Nothing is sent while a control packet awaits
    // resending or a ping went out within that half window.
    if (late->classes[KNET_CLASS_CONTROL].resend.empty() && Elapsed(late->lastReceive, half, now) &&
        Elapsed(late->pingSent, half, now)) {
        late->pingSent = now;
        KNetSendPacket(late, KNET_CLASS_CONTROL, 4, nullptr, 0);
    }
}

// Works in two steps. Received turns before `turn` move to deliveredTurns, then delivered turns
// before `acknowledged` are freed. With turn 10 and acknowledged 8, a waiting turn 9 moves over, a
// delivered 7 is freed, and 8 and 9 stay in case a player still asks for them.
void ReleaseOne(CONNREC& connection, uint16_t turn, uint16_t acknowledged) {
    KNetClass& state = connection.classes[KNET_CLASS_TURN];
    while (!state.receive.empty() && KNetSequenceBefore(SequenceOf(*state.receive.front()), turn)) {
        // The size must be read before the move on the next line empties the pointer.
        state.queuedBytes -= state.receive.front()->size;
        connection.deliveredTurns.push_back(std::move(state.receive.front()));
        state.receive.pop_front();
    }
    KNetQueue& delivered = connection.deliveredTurns;
    while (!delivered.empty() && KNetSequenceBefore(SequenceOf(*delivered.front()), acknowledged)) {
        KNetFreeMessage(std::move(delivered.front()));
        delivered.pop_front();
    }
}

// The earliest in serial order of two turn numbers.
uint16_t Earliest(uint16_t a, uint16_t b) {
    // With 16-bit wrap, 65534 comes before 1, so the pair gives 65534 where a plain minimum would
    // give 1.
    return KNetSequenceBefore(b, a) ? b : a;
}

// The age of a queue's head for choosing which message goes first.
uint32_t HeadAge(const KNetQueue& queue, uint32_t now) {
    // The queue must not be empty. A head that filled a gap may have arrived after those behind
    // it, so it is aged as at least 1 ms older than each follower that arrived no later than
    // itself. With the head queued at 100, followers at 100 and 90 and now 150, arrival becomes 89
    // and the age 61.
    uint32_t arrival = queue.front()->queued;
    for (auto it = std::next(queue.begin()); it != queue.end(); ++it)
        if (int32_t((*it)->queued - queue.front()->queued) <= 0)
            arrival = std::min(arrival, (*it)->queued - 1);
    return now - arrival;
}

// A datagram may go out whatever gap lies before it. A message must be the next expected one, so a
// missing message holds back those after it, and messages of a player still catching up wait.
bool MessageCandidate(const CONNREC& connection, uint8_t cls) {
    if (connection.slot == KNET_NO_SLOT)
        return false;
    const KNetClass& state = connection.classes[cls];
    if (state.receive.empty())
        return false;
    if (cls == KNET_CLASS_DATAGRAM)
        return true;
    return !(connection.flags & KNET_CONN_CATCHING_UP) &&
           SequenceOf(*state.receive.front()) == state.nextExpected;
}

// Shared by messages and datagrams. It takes the best candidate's head and lends its payload:
// `data` points into a packet the sender's record keeps, which is freed when the next one of the
// same class is taken from that player. Callers must copy what they need for longer.
uint32_t ReceiveOne(uint8_t cls, uint32_t* sender, const uint8_t** data, uint32_t* size) {
    if (!data || !size)
        return Fail(KERR_INVALID_PARAMETER);
    *data = nullptr;
    *size = 0;
    if (sender)
        *sender = 0;
    host::Lock& lock = KNetLock();
    Held held(lock);
    if (!InGame() || !SettleEvents(lock))
        return 0;
    KNetContext& net = KNetState();
    const uint32_t now = Now();
    CONNREC* best = nullptr;
    uint32_t bestAge = 0;
    auto consider = [&](CONNREC* connection) {
        if (!MessageCandidate(*connection, cls))
            return;
        const uint32_t age = HeadAge(connection->classes[cls].receive, now);
        // On equal ages the one considered later wins, so the local player, considered last, wins
        // a tie.
        if (!best || age >= bestAge) {
            best = connection;
            bestAge = age;
        }
    };
    for (const auto& connection : net.connections)
        consider(connection.get());
    consider(net.local.get());
    if (!best)
        return Fail(KERR_NET_NOTHING_WAITING);
    std::unique_ptr<MESSAGE> taken = KNetTakePacket(best, cls);
    if (!taken)
        return Fail(KERR_NET_NOTHING_WAITING);
    if (sender)
        *sender = best->slot + net.playerIdBase;
    *data = taken->packet + KNET_HEADER_SIZE;
    *size = taken->size - KNET_HEADER_SIZE;
    std::unique_ptr<MESSAGE>& kept = cls == KNET_CLASS_MESSAGE ? best->lastMessage : best->lastDatagram;
    // Frees the packet lent out before, which ends the life of the pointer the caller got for it.
    KNetFreeMessage(std::move(kept));
    kept = std::move(taken);
    if (cls == KNET_CLASS_MESSAGE)
        KNetCountAdd(7, 1);
    return 1;
}

// 0xFFFFFFFF addresses all players including the local one, 0xFFFFFFFE all but the local one, and
// other values are player ids. Empty data is refused.
uint32_t SendTo(uint8_t cls, uint32_t player, const void* data, uint32_t size) {
    if (!data || !size)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    if (!InGame())
        return 0;
    KNetContext& net = KNetState();
    const bool everyone = player == 0xFFFFFFFF;
    const bool others = player == 0xFFFFFFFE;
    if (everyone || others) {
        for (const auto& connection : net.connections)
            if (connection->slot != KNET_NO_SLOT)
                KNetSendPacket(connection.get(), cls, 0, data, size);
        if (everyone)
            KNetSendPacket(net.local.get(), cls, 0, data, size);
    } else {
        // An id below the base wraps to a huge slot and fails the range check: id 0 with base 1
        // gives 0xFFFFFFFF.
        const uint32_t slot = player - net.playerIdBase;
        CONNREC* target = slot < KNET_NO_SLOT ? ConnectionForSlot(slot) : nullptr;
        if (!target)
            return Fail(KERR_NET_NO_SUCH_PLAYER);
        KNetSendPacket(target, cls, 0, data, size);
    }
    SignalService();
    return 1;
}

} // namespace

uint32_t KNetPacketSendTurn(const uint8_t* data, uint32_t size) {
    host::LockGuard guard(KNetLock());
    if (!InGame())
        return 0;
    CONNREC* local = KNetState().local.get();
    const uint16_t turn = local->classes[KNET_CLASS_TURN].nextSend;
    // A connection whose own turn counter stands elsewhere is skipped, as the data would reach it
    // under a different turn number. `turn` is a copy taken before the sends.
    for (const auto& connection : KNetConnections())
        if (connection->slot != KNET_NO_SLOT && connection->classes[KNET_CLASS_TURN].nextSend == turn)
            KNetSendPacket(connection.get(), KNET_CLASS_TURN, 0, data, size);
    KNetSendPacket(local, KNET_CLASS_TURN, 0, data, size);
    KNetCountAdd(4, 1);
    SignalService();
    return 1;
}

// All or nothing: if a needed turn is missing, no turn is taken and the call fails, but `status`
// is filled in for the asked range. On success `data` and `sizes` are written only for entries
// marked as arrived.
uint32_t KNetPacketReceiveTurns(uint32_t firstPlayer, uint32_t count, const uint8_t** data, uint32_t* sizes,
                                uint32_t* status) {
    host::Lock& lock = KNetLock();
    Held held(lock);
    if (!InGame())
        return 0;
    KNetProcessDrops();
    // Must come before SettleEvents, which then delivers the events posted here.
    StartCatchingUpPlayers(KNetState().local->classes[KNET_CLASS_TURN].nextExpected);
    if (!SettleEvents(lock))
        return 0;
    KNetReleaseTurns(nullptr);
    KNetContext& net = KNetState();
    CONNREC* local = net.local.get();
    const uint16_t turn = local->classes[KNET_CLASS_TURN].nextExpected;
    const uint32_t now = Now();
    const uint32_t first = firstPlayer - net.playerIdBase;
    bool complete = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        // A `firstPlayer` below the base wraps here too, and such entries get status 0.
        CONNREC* connection = slot < KNET_NO_SLOT ? ConnectionForSlot(slot) : nullptr;
        status[i] = StatusOf(connection, turn, now);
        if ((status[i] & KNET_TURN_PLAYER_PRESENT) && !(status[i] & KNET_TURN_ARRIVED))
            complete = false;
    }
    // Every taking-part player counts, also those outside the asked range.
    for (const auto& connection : net.connections) {
        if (connection->slot == KNET_NO_SLOT || (connection->flags & KNET_CONN_CATCHING_UP) ||
            HeadIs(*connection, turn))
            continue;
        complete = false;
        AskForLateTurn(connection.get(), now);
    }
    // The local player's own turn is needed as well, though it may lie outside the asked range.
    if (!HeadIs(*local, turn))
        complete = false;
    if (!complete)
        return Fail(KERR_NET_NOTHING_WAITING);
    for (uint32_t i = 0; i < count; ++i) {
        if (!(status[i] & KNET_TURN_ARRIVED))
            continue;
        CONNREC* connection = ConnectionForSlot(first + i);
        std::unique_ptr<MESSAGE> taken = KNetTakePacket(connection, KNET_CLASS_TURN);
        data[i] = taken->packet + KNET_HEADER_SIZE;
        sizes[i] = taken->size - KNET_HEADER_SIZE;
        // Keeps the packet alive, since data[i] points into it and others may still ask for this
        // turn. A later KNetReleaseTurns frees it.
        connection->deliveredTurns.push_back(std::move(taken));
    }
    // Players outside the asked range move on with the turn too.
    auto passOver = [turn](CONNREC& connection) {
        // Players taken in the loop above no longer have this turn at the front, so they are not
        // taken twice.
        if (HeadIs(connection, turn)) {
            std::unique_ptr<MESSAGE> taken = KNetTakePacket(&connection, KNET_CLASS_TURN);
            connection.deliveredTurns.push_back(std::move(taken));
        }
    };
    for (const auto& connection : net.connections)
        if (connection->slot != KNET_NO_SLOT && !(connection->flags & KNET_CONN_CATCHING_UP))
            passOver(*connection);
    passOver(*local);
    local->classes[KNET_CLASS_TURN].nextExpected = uint16_t(turn + 1);
    // Lets a late player be asked for the next turn at once, without waiting out the link latency.
    for (const auto& connection : net.connections)
        connection->lastTurnRequest = 0;
    KNetCountAdd(5, 1);
    return 1;
}

// Null releases for all connections and the local player. `acknowledged` is the lowest turn any
// player in the game still needs: with the game at turn 10 and peers at 9 and 7 it is 7, so 7 to 9
// are kept. With no peers it equals `turn`.
void KNetReleaseTurns(CONNREC* connection) {
    KNetContext& net = KNetState();
    CONNREC* local = net.local.get();
    if (!local)
        return;
    const uint16_t turn = local->classes[KNET_CLASS_TURN].nextExpected;
    uint16_t acknowledged = turn;
    for (const auto& remote : net.connections)
        if (remote->slot != KNET_NO_SLOT)
            acknowledged = Earliest(acknowledged, remote->peerTurnAck);
    if (connection) {
        ReleaseOne(*connection, turn, acknowledged);
        return;
    }
    for (const auto& remote : net.connections)
        ReleaseOne(*remote, turn, acknowledged);
    ReleaseOne(*local, turn, acknowledged);
}

uint32_t KNetPacketTurnsInTransit(uint32_t* count) {
    host::LockGuard guard(KNetLock());
    if (!InGame())
        return 0;
    // The 16-bit cast keeps the count right over the wrap: nextSend 2 and nextExpected 65534 give
    // 4.
    const KNetClass& turns = KNetState().local->classes[KNET_CLASS_TURN];
    *count = uint16_t(turns.nextSend - turns.nextExpected);
    return 1;
}

uint32_t KNetGetQueuedTurnCount(uint32_t* count) {
    if (!count)
        return Fail(KERR_INVALID_PARAMETER);
    *count = 0;
    host::LockGuard guard(KNetLock());
    if (!InGame())
        return 0;
    KNetProcessDrops();
    KNetContext& net = KNetState();
    // The host may be the local player or a remote one; the local record is tried first as it is
    // not in the connection list.
    CONNREC* host = net.local->host ? net.local.get() : nullptr;
    for (const auto& connection : net.connections)
        if (!host && connection->host && connection->slot != KNET_NO_SLOT)
            host = connection.get();
    if (!host)
        return Fail(KERR_NET_NOT_IN_GAME);
    // Drops turns the game has already passed, so the count holds only those still to be played.
    KNetReleaseTurns(host);
    *count = uint32_t(host->classes[KNET_CLASS_TURN].receive.size());
    return 1;
}

uint32_t KNetSendMessage(uint32_t player, const void* data, uint32_t size) {
    return SendTo(KNET_CLASS_MESSAGE, player, data, size);
}

uint32_t KNetSendDatagram(uint32_t player, const void* data, uint32_t size) {
    return SendTo(KNET_CLASS_DATAGRAM, player, data, size);
}

uint32_t KNetReceiveMessage(uint32_t* sender, const uint8_t** data, uint32_t* size) {
    return ReceiveOne(KNET_CLASS_MESSAGE, sender, data, size);
}

uint32_t KNetReceiveDatagram(uint32_t* sender, const uint8_t** data, uint32_t* size) {
    return ReceiveOne(KNET_CLASS_DATAGRAM, sender, data, size);
}
