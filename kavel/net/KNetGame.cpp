// Games: creating, joining, leaving, dropping, the host hand-over, the mode,
// the game's fields and the list of advertised games, with the control
// commands 6 to 15 that carry them. Every command is checked against its
// sender: only the host (during our own join, for the join's answers) may
// give us slots, records, the mode and the game data; only the elected
// successor may claim the host role.
#include "kavel/net/KNetGame.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KEvt.h"
#include "kavel/net/KNetEvent.h"
#include "kavel/net/KNetInternal.h"
#include "kavel/net/KNetPacket.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Longest text on the wire, not counting its NUL. With the NUL a text takes at most 128 bytes, the
// size of the padded password field and of the name buffers below.
constexpr uint32_t kTextMax = 127;
// Bytes of a player record before its two texts: five 32-bit words (20 bytes) and the address
// (16).
constexpr uint32_t kRecordFixed = 36;

uint32_t Now() {
    return host::GetTickCount();
}

// Stores the error and returns 0, so a caller can write `return Fail(code)`; in the functions that
// return bool the 0 becomes false.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

KNetGameState& Game() {
    return KNetState().game;
}

bool IsLocal(const CONNREC* connection) {
    return connection == KNetState().local.get();
}

// The local player's record is kept apart from KNetConnections(), so it is counted on its own.
// Connections without a slot, such as an asker not yet admitted, are not players and do not count.
uint32_t CountPlayers() {
    uint32_t count = KNetLocalSlot() != KNET_NO_SLOT ? 1 : 0;
    for (const auto& connection : KNetConnections())
        if (connection->slot != KNET_NO_SLOT)
            ++count;
    return count;
}

// The host flag counts only together with a held slot, so the answer turns false as soon as the
// local slot is given up.
bool LocalHosts() {
    const CONNREC* local = KNetState().local.get();
    return local && local->slot != KNET_NO_SLOT && local->host;
}

// Reads a NUL-terminated text of at most 127 characters that ends inside
// the payload.
bool ReadText(KByteReader& reader, std::string& out) {
    const uint8_t* at = reader.Current();
    // The search covers 128 bytes at most, so a longer text is rejected instead of being cut. With
    // nothing left to read the room is 0, no NUL is found and the read fails.
    const size_t room = std::min<size_t>(reader.Remaining(), kTextMax + 1);
    const void* end = std::memchr(at, 0, room);
    if (!end)
        return false;
    const size_t length = static_cast<const uint8_t*>(end) - at;
    out.assign(reinterpret_cast<const char*>(at), length);
    // The NUL is skipped as well, so the next ReadText() starts at the first character of the
    // following text.
    return reader.Skip(length + 1);
}

// Cuts the text to 127 characters before the NUL, so that ReadText() on the other side accepts
// what is written here.
void WriteText(std::vector<uint8_t>& out, const char* text) {
    const uint32_t length = std::min<uint32_t>(KStrLen(text), kTextMax);
    out.insert(out.end(), text, text + length);
    out.push_back(0);
}

// Appends the low byte first: 0x01020304 becomes 04 03 02 01.
void AppendWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Case-insensitive comparison of two passwords whose time does not depend
// on where they differ (every byte of the fixed field is looked at).
bool PasswordsMatch(const char* expected, const std::string& given) {
    // The padding makes the bytes behind the shorter text zero. All 128 bytes take part in the
    // comparison, so `expected` must be a 128-byte field that holds zeros behind its text too.
    char padded[128] = {};
    KStrCopy(padded, given.c_str(), sizeof(padded));
    uint8_t difference = 0;
    for (size_t i = 0; i < sizeof(padded); ++i) {
        const uint8_t a = uint8_t(expected[i]);
        const uint8_t b = uint8_t(padded[i]);
        // Only A to Z are folded, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61). Other bytes
        // must match exactly.
        const uint8_t lowerA = a >= 'A' && a <= 'Z' ? uint8_t(a | 0x20) : a;
        const uint8_t lowerB = b >= 'A' && b <= 'Z' ? uint8_t(b | 0x20) : b;
        // Differences are collected and judged after the loop; an early exit would make the time
        // depend on the first differing byte.
        difference |= uint8_t(lowerA ^ lowerB);
    }
    return difference == 0;
}

// Null when no connection exists for the sender's address; the handlers must check for that before
// they read its slot.
CONNREC* SenderOf(const CONTROLEVENT& event) {
    KNetAddress address;
    std::memcpy(address.bytes.data(), event.senderAddress, address.bytes.size());
    return KNetFindConnection(address);
}

// For the cases where the sender may have no connection yet, such as the first join request.
KNetAddress AddressOf(const CONTROLEVENT& event) {
    KNetAddress address;
    std::memcpy(address.bytes.data(), event.senderAddress, address.bytes.size());
    return address;
}

// The host of our own join, while it runs.
bool FromJoinHost(const CONTROLEVENT& event) {
    const KNetContext& net = KNetState();
    return net.joining && AddressOf(event) == net.joinHost;
}

// The game's host: the join host during our join, else the connection with
// the host flag that holds a slot.
bool FromHost(const CONTROLEVENT& event) {
    // During our join the address alone decides, because the host's connection need not hold a
    // slot or the host flag until its own player record has been taken in.
    if (FromJoinHost(event))
        return true;
    const CONNREC* sender = SenderOf(event);
    return sender && sender->slot != KNET_NO_SLOT && sender->host;
}

// A slot a peer names: below the game's maximum and below 255.
bool SlotInRange(uint32_t slot) {
    // With a maximum of 4 the slots 0 to 3 pass. Early in a join the maximum is still
    // KNET_NO_SLOT, so until command 8 brings the real one each slot below 255 passes.
    return slot < KNET_NO_SLOT && slot < Game().maxPlayers;
}

const CONTROLEVENT& Control(void* event) {
    return *static_cast<const CONTROLEVENT*>(event);
}

// Sends one control command to each connection that holds a slot. `except` leaves out the player
// the command is about: the joiner, who gets its own answers, or the player being dropped.
void SendToPlayers(uint8_t command, const std::vector<uint8_t>& payload, const CONNREC* except = nullptr) {
    for (const auto& connection : KNetConnections())
        if (connection->slot != KNET_NO_SLOT && connection.get() != except)
            KNetSendPacket(connection.get(), KNET_CLASS_CONTROL, command, payload.data(),
                           uint32_t(payload.size()));
}

// Builds the payload of command 6 in the order in which OnPlayerRecord() reads it: size, slot,
// host, flags, first turn, address, name, description. The two must change together.
std::vector<uint8_t> BuildPlayerRecord(const CONNREC& player, uint16_t firstTurn) {
    const uint32_t nameLength = std::min<uint32_t>(KStrLen(player.name), kTextMax);
    const uint32_t descriptionLength = std::min<uint32_t>(KStrLen(player.description), kTextMax);
    std::vector<uint8_t> record;
    // The size counts itself and both NULs: name "Bob" with an empty description gives 36 + 3 + 1
    // + 0 + 1 = 41.
    AppendWord(record, kRecordFixed + nameLength + 1 + descriptionLength + 1);
    AppendWord(record, player.slot);
    AppendWord(record, player.host);
    // Only these two flags mean something to other players; the rest of the connection's flags
    // stay here. The receiver applies the same mask.
    AppendWord(record, player.flags & (KNET_CONN_CATCHING_UP | KNET_CONN_LEAVING));
    AppendWord(record, firstTurn);
    record.insert(record.end(), player.address.bytes.begin(), player.address.bytes.end());
    WriteText(record, player.name);
    WriteText(record, player.description);
    return record;
}

// Hands the provider the current state of the game. Call it after each change of the player count
// or the mode, since the provider gets a snapshot, and only after the slots and `game.mode` are up
// to date.
uint32_t Advertise() {
    KNetContext& net = KNetState();
    KNetGameState& game = net.game;
    GAMESTATUS status;
    status.currentPlayers = CountPlayers();
    status.maxPlayers = game.maxPlayers;
    uint8_t bytes[KNET_GAMESTATUS_SIZE];
    KByteWriter writer(bytes, sizeof(bytes));
    // Word 0 is the size, word 1 the current and word 2 the maximum number of players.
    // StatusWord() reads them back by these positions when games are listed.
    writer.WriteU32(status.size);
    writer.WriteU32(status.currentPlayers);
    writer.WriteU32(status.maxPlayers);
    // The age goes out in seconds. The unsigned subtraction stays right when the tick counter
    // wraps between `created` and now.
    return net.table.AdvertiseGame(game.name, game.password, game.description, game.mode,
                                   (Now() - game.created) / 1000, game.gameType, net.advertisement,
                                   game.gameData, bytes, sizeof(bytes));
}

// Sends every turn of the local player from `first` on to the connection.
void SendLocalTurnsFrom(CONNREC* connection, uint16_t first) {
    CONNREC* local = KNetGetLocalPlayer();
    auto send = [&](const KNetQueue& queue) {
        for (const auto& message : queue)
            if (!KNetSequenceBefore(KNetReadHeader(message->packet).sequence, first))
                KNetResendPacket(message->size, connection, message->packet);
    };
    // The turns already delivered go first, then those still waiting in the local receive queue.
    // The local player's own turns pass through its receive queue like those of the others, which
    // is why they can be found there.
    send(local->deliveredTurns);
    send(local->classes[KNET_CLASS_TURN].receive);
}

// Queues event 2, which tells the game that the player in this slot has come in. It carries no
// data.
void PostJoinEvent(const CONNREC& connection) {
    KNetPostEvent(2, connection.slot, nullptr, 0);
}

// ---- Handlers ----

void OnPlayerRecord(void* event) {
    // Command 6: takes in one player the host describes. The checks come first; then the
    // connection gets its slot, flags and turn counters, and last it is sent the local turns it
    // needs.
    const CONTROLEVENT& control = Control(event);
    if (!FromHost(control))
        return;
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t size = 0, slot = 0, host = 0, flags = 0, firstTurn = 0;
    KNetAddress address;
    reader.ReadU32(size);
    reader.ReadU32(slot);
    reader.ReadU32(host);
    reader.ReadU32(flags);
    reader.ReadU32(firstTurn);
    reader.ReadBytes(address.bytes.data(), address.bytes.size());
    std::string name, description;
    // The reads above are not checked one by one; Ok() answers for them together before a value is
    // used.
    if (!reader.Ok() || !ReadText(reader, name) || !ReadText(reader, description) || !SlotInRange(slot))
        return;
    CONNREC* local = KNetGetLocalPlayer();
    // During our join the local record has no slot until command 9, so the slot promised by
    // command 8 stands in. Without it our own record would be taken for another player's.
    const uint8_t localSlot = local->slot != KNET_NO_SLOT ? local->slot : Game().pendingSlot;
    if (slot == localSlot)
        return;
    const bool describesSender = slot == control.senderSlot;
    // The host describes itself: the address its packets come from is used in place of the one in
    // the record, so the slot lands on the connection already in use.
    if (describesSender) {
        address = AddressOf(control);
    } else {
        // A third player: never the sender's own address nor an address of ours.
        if (address == AddressOf(control) || address == KNetAddress{})
            return;
        // An older connection to that address goes away with its queues and counters, so the
        // player starts on a fresh one.
        if (CONNREC* stale = KNetFindConnection(address))
            KNetDestroyConnection(stale);
    }
    // A slot held by a player at another address is not taken over; the record is ignored.
    if (CONNREC* holder = KNetFindPlayer(slot); holder && holder->address != address)
        return;
    CONNREC* connection = KNetFindOrCreateConnection(address);
    if (!connection)
        return;
    KNetAssignSlot(connection, uint8_t(slot));
    connection->flags = flags & (KNET_CONN_CATCHING_UP | KNET_CONN_LEAVING);
    connection->host = host ? 1 : 0;
    // The new player's first turn is `firstTurn`, so that is the one expected from it. Our sending
    // counter follows the local player's, because a turn carries the same number to each player.
    KNetClass& turns = connection->classes[KNET_CLASS_TURN];
    turns.nextExpected = turns.ackToSend = uint16_t(firstTurn);
    turns.nextSend = local->classes[KNET_CLASS_TURN].nextSend;
    // The local player still has turns to go before the newcomer takes part. With 10 expected here
    // and a first turn of 14, the turns 10 to 13 run without it, so it counts as catching up.
    if (KNetSequenceBefore(local->classes[KNET_CLASS_TURN].nextExpected, uint16_t(firstTurn)))
        connection->flags |= KNET_CONN_CATCHING_UP;
    KStrCopy(connection->name, name.c_str(), sizeof(connection->name));
    KStrCopy(connection->description, description.c_str(), sizeof(connection->description));
    KNetSetPlayerName(slot, name.c_str());
    // Local turns from the first turn on may have been sent before this connection existed; the
    // newcomer needs them to play that turn.
    SendLocalTurnsFrom(connection, uint16_t(firstTurn));
    // No join event while our own join is still running (no local slot yet), nor for a player who
    // is still catching up.
    if (local->slot != KNET_NO_SLOT && !(connection->flags & KNET_CONN_CATCHING_UP))
        PostJoinEvent(*connection);
}

// Refuses a join: command 10 to the asker.
void Refuse(CONNREC* asker) {
    // The asker's KNetJoinGame() stops waiting on this command, finds that it got no slot and
    // fails with KERR_NET_JOIN_REFUSED.
    KNetSendPacket(asker, KNET_CLASS_CONTROL, 10, nullptr, 0);
}

// Gaps are filled first: with slots 0, 1 and 3 held in a game for 8, the answer is 2. KNET_NO_SLOT
// means that no slot is free.
uint8_t LowestFreeSlot() {
    for (uint32_t slot = 0; slot < Game().maxPlayers && slot < KNET_NO_SLOT; ++slot)
        if (!KNetFindPlayer(slot))
            return uint8_t(slot);
    return KNET_NO_SLOT;
}

// Sends the joiner what it needs, in an order it depends on. Command 8 comes first, because it
// sets the pending slot and the player maximum that the records are checked against. Command 9
// comes last, because it ends the joiner's wait. The joiner must already hold its slot.
void SendJoinAnswers(CONNREC* joiner, uint16_t firstTurn) {
    KNetGameState& game = Game();
    CONNREC* local = KNetGetLocalPlayer();
    std::vector<uint8_t> info;
    AppendWord(info, joiner->slot);
    AppendWord(info, game.maxPlayers);
    AppendWord(info, firstTurn);
    AppendWord(info, game.mode);
    // An age is sent instead of the tick value, since tick counters differ between machines;
    // OnGameInfo() turns it back into a start time.
    AppendWord(info, (Now() - game.created) / 1000);
    WriteText(info, game.name);
    WriteText(info, game.description);
    // The joiner keeps the password too: should it become host later, it checks join requests
    // against it.
    WriteText(info, game.password);
    KNetSendPacket(joiner, KNET_CLASS_CONTROL, 8, info.data(), uint32_t(info.size()));
    // The host's own record goes before the others, so the joiner's connection to the host gets
    // its slot and host flag first.
    std::vector<uint8_t> record = BuildPlayerRecord(*local, firstTurn);
    KNetSendPacket(joiner, KNET_CLASS_CONTROL, 6, record.data(), uint32_t(record.size()));
    for (const auto& other : KNetConnections()) {
        if (other->slot == KNET_NO_SLOT || other.get() == joiner)
            continue;
        record = BuildPlayerRecord(*other, firstTurn);
        KNetSendPacket(joiner, KNET_CLASS_CONTROL, 6, record.data(), uint32_t(record.size()));
    }
    uint8_t data[4];
    KByteWriter(data, sizeof(data)).WriteU32(game.gameData);
    KNetSendPacket(joiner, KNET_CLASS_CONTROL, 15, data, sizeof(data));
    KNetSendPacket(joiner, KNET_CLASS_CONTROL, 9, game.createData.data(), uint32_t(game.createData.size()));
    // The other players learn of the joiner with the same first turn, so they all begin to expect
    // its turns at the same number.
    SendToPlayers(6, BuildPlayerRecord(*joiner, firstTurn), joiner);
}

void OnJoinRequest(void* event) {
    // Command 7: the host admits or refuses an asker. An admitted one gets a slot and turn
    // counters before the game is advertised again and the answers go out, because both read the
    // new state.
    const CONTROLEVENT& control = Control(event);
    if (!LocalHosts())
        return;
    CONNREC* asker = KNetFindOrCreateConnection(AddressOf(control));
    // A repeated request from a player already admitted is ignored; answering it again would reset
    // a running player.
    if (!asker || asker->slot != KNET_NO_SLOT)
        return;
    KByteReader reader(control.payload, control.payloadSize);
    std::string name, description, password;
    if (!ReadText(reader, name) || !ReadText(reader, description) || !ReadText(reader, password)) {
        Refuse(asker);
        return;
    }
    KNetGameState& game = Game();
    // A game without a password accepts whatever password the asker sends.
    const bool passwordFits = !game.password[0] || PasswordsMatch(game.password, password);
    const uint8_t slot = LowestFreeSlot();
    // A closed or full game, a wrong password and the lack of a free slot get the same bare
    // refusal, so the asker does not learn which it was.
    if (CountPlayers() >= game.maxPlayers || (game.mode & KNET_MODE_CLOSED) || !passwordFits ||
        slot == KNET_NO_SLOT) {
        Refuse(asker);
        return;
    }
    CONNREC* local = KNetGetLocalPlayer();
    KNetAssignSlot(asker, slot);
    asker->flags = 0;
    asker->connecting = 0;
    asker->host = 0;
    KStrCopy(asker->name, name.c_str(), sizeof(asker->name));
    KStrCopy(asker->description, description.c_str(), sizeof(asker->description));
    // The joiner takes part from the host's next outgoing turn. If the host sends 14 next but
    // still expects 12, the joiner starts at 14 and is flagged as catching up while turns 12 and
    // 13 run without it.
    const uint16_t first = local->classes[KNET_CLASS_TURN].nextSend;
    KNetClass& turns = asker->classes[KNET_CLASS_TURN];
    turns.nextExpected = turns.ackToSend = turns.nextSend = first;
    if (KNetSequenceBefore(local->classes[KNET_CLASS_TURN].nextExpected, first))
        asker->flags |= KNET_CONN_CATCHING_UP;
    KNetSetPlayerName(slot, name.c_str());
    // The slot is already assigned, so the count includes the joiner: the fourth player of a game
    // for 4 sets the flag.
    if (CountPlayers() >= game.maxPlayers)
        game.mode |= KNET_MODE_FULL;
    Advertise();
    SendJoinAnswers(asker, first);
    for (const auto& message : local->classes[KNET_CLASS_TURN].receive)
        KNetResendPacket(message->size, asker, message->packet);
    if (!(asker->flags & KNET_CONN_CATCHING_UP))
        PostJoinEvent(*asker);
}

void OnGameInfo(void* event) {
    // Command 8, the first of the join's answers. The slot is only kept as pending;
    // OnJoinComplete() makes it the local slot, so KNetLocalSlot() does not show success before
    // the join is complete.
    const CONTROLEVENT& control = Control(event);
    if (!FromJoinHost(control))
        return;
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t slot = 0, maxPlayers = 0, firstTurn = 0, mode = 0, age = 0;
    reader.ReadU32(slot);
    reader.ReadU32(maxPlayers);
    reader.ReadU32(firstTurn);
    reader.ReadU32(mode);
    reader.ReadU32(age);
    std::string name, description, password;
    // Nothing is stored until the whole payload has passed. A maximum of 0 fails as well, since no
    // slot lies below it.
    if (!reader.Ok() || !ReadText(reader, name) || !ReadText(reader, description) ||
        !ReadText(reader, password) || slot >= KNET_NO_SLOT || slot >= maxPlayers ||
        maxPlayers > KNET_NO_SLOT)
        return;
    KNetGameState& game = Game();
    game.pendingSlot = uint8_t(slot);
    KNetClass& turns = KNetGetLocalPlayer()->classes[KNET_CLASS_TURN];
    // Our own turns start at the number the host named, so all three counters of the local record
    // must agree with it.
    turns.nextExpected = turns.ackToSend = turns.nextSend = uint16_t(firstTurn);
    game.maxPlayers = maxPlayers;
    game.mode = mode;
    // An age of 90 puts the start 90000 ticks back, so (Now() - created) / 1000 gives 90 again and
    // goes on from there. Unsigned wrap does no harm here.
    game.created = Now() - age * 1000;
    KStrCopy(game.name, name.c_str(), sizeof(game.name));
    KStrCopy(game.description, description.c_str(), sizeof(game.description));
    KStrCopy(game.password, password.c_str(), sizeof(game.password));
}

void OnJoinComplete(void* event) {
    // Command 9, the last of the answers: the pending slot becomes ours. If it is still
    // KNET_NO_SLOT, we stay without a slot and KNetJoinGame() reports a refusal.
    const CONTROLEVENT& control = Control(event);
    if (!FromJoinHost(control))
        return;
    KNetGameState& game = Game();
    KNetSetLocalSlot(game.pendingSlot);
    game.createData.assign(control.payload, control.payload + control.payloadSize);
    // Event 1 carries the host's create data and is posted only when there is some. It stays
    // queued until KNetJoinGame() delivers the events outside the lock.
    if (game.pendingSlot != KNET_NO_SLOT && !game.createData.empty())
        KNetPostEvent(1, game.pendingSlot, game.createData.data(), uint32_t(game.createData.size()));
}

// Only marks the player. It keeps its slot until KNetProcessDrops() finds that the turns before
// `leaveTurn` have been taken in, so the players who got the same turn number remove it at the
// same point of the game.
void FlagLeaving(CONNREC* connection, uint32_t leaveTurn, uint32_t reason) {
    connection->flags |= KNET_CONN_LEAVING;
    connection->leaveTurn = leaveTurn;
    connection->leaveReason = reason;
}

void OnLeave(void* event) {
    // Command 11: the sender leaves. The payload holds a turn and a reason but no slot, so a
    // player can only announce its own leave this way.
    const CONTROLEVENT& control = Control(event);
    CONNREC* sender = SenderOf(control);
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t turn = 0, reason = 0;
    reader.ReadU32(turn);
    reader.ReadU32(reason);
    if (!sender || sender->slot == KNET_NO_SLOT || !reader.Ok())
        return;
    FlagLeaving(sender, turn, reason);
}

void OnDrop(void* event) {
    // Command 12: a player reports that another one is dropped, with slot, turn and reason in the
    // order KNetDropPlayer() writes them.
    const CONTROLEVENT& control = Control(event);
    const CONNREC* sender = SenderOf(control);
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t slot = 0, turn = 0, reason = 0;
    reader.ReadU32(slot);
    reader.ReadU32(turn);
    reader.ReadU32(reason);
    if (!sender || sender->slot == KNET_NO_SLOT || !reader.Ok() || !SlotInRange(slot))
        return;
    CONNREC* dropped = KNetFindPlayer(slot);
    // A drop that names us is ignored; the local player leaves through KNetLeavePacketGame().
    if (!dropped || IsLocal(dropped))
        return;
    FlagLeaving(dropped, turn, reason);
}

// The slot that should host next: the lowest held slot apart from the
// current host's and apart from players on their way out.
uint8_t ElectedSuccessor() {
    // KNET_NO_SLOT lies above each real slot, so it serves as the start of the minimum and as the
    // answer when nobody qualifies. With host 0, slot 1 leaving, us in 2 and another player in 3,
    // the answer is 2.
    uint8_t lowest = KNET_NO_SLOT;
    const CONNREC* local = KNetState().local.get();
    if (local && local->slot != KNET_NO_SLOT && !local->host)
        lowest = local->slot;
    for (const auto& connection : KNetConnections())
        if (connection->slot != KNET_NO_SLOT && !connection->host && !(connection->flags & KNET_CONN_LEAVING))
            lowest = std::min(lowest, connection->slot);
    return lowest;
}

// Looks at the connections only. Whether the local player hosts must be checked apart, as
// KNetProcessDrops() does.
const CONNREC* CurrentHost() {
    for (const auto& connection : KNetConnections())
        if (connection->slot != KNET_NO_SLOT && connection->host)
            return connection.get();
    return nullptr;
}

// Sets the flag on the matching slot and clears it on the others, so one host remains. Pass a held
// slot: KNET_NO_SLOT would match the connections that have none.
void SetHost(uint8_t slot) {
    for (const auto& connection : KNetConnections())
        connection->host = connection->slot == slot ? 1 : 0;
    if (CONNREC* local = KNetState().local.get())
        local->host = local->slot == slot ? 1 : 0;
}

// Applies a kept announcement once the old host has gone; a claim whose
// sender is no longer the successor is dropped.
void ApplyPendingHost() {
    KNetGameState& game = Game();
    if (game.pendingHost == KNET_NO_SLOT || CurrentHost())
        return;
    // The claim is used up here whether it is applied or not. The election is repeated because the
    // claimant may have left since the claim was kept.
    const uint8_t slot = game.pendingHost;
    game.pendingHost = KNET_NO_SLOT;
    if (KNetFindPlayer(slot) && ElectedSuccessor() == slot)
        SetHost(slot);
}

void OnNewHost(void* event) {
    // Command 13: a player claims the host role. It can claim only for its own slot, and only if
    // our own election gives the same slot.
    const CONTROLEVENT& control = Control(event);
    const CONNREC* sender = SenderOf(control);
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t slot = 0;
    reader.ReadU32(slot);
    if (!sender || sender->slot == KNET_NO_SLOT || !reader.Ok() || !SlotInRange(slot) ||
        slot != sender->slot || ElectedSuccessor() != slot)
        return;
    // Without a host the claim applies at once; beside a host who stays it is ignored. In between,
    // say the host leaves at turn 40, the claimant is already there and we are at 38: the claim is
    // kept until KNetProcessDrops() removes the old host.
    const CONNREC* host = CurrentHost();
    if (!host) {
        SetHost(uint8_t(slot));
        return;
    }
    // The old host still holds its slot here: the claim waits for its leave.
    if (host->flags & KNET_CONN_LEAVING)
        Game().pendingHost = uint8_t(slot);
}

void OnGameMode(void* event) {
    // Command 14, sent by KNetSetGameMode(). When the private flag is gone the password goes too,
    // so a player who becomes host later does not go on asking for it.
    const CONTROLEVENT& control = Control(event);
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t mode = 0;
    if (!FromHost(control) || !reader.ReadU32(mode))
        return;
    Game().mode = mode;
    if (!(mode & KNET_MODE_PRIVATE))
        Game().password[0] = 0;
}

void OnGameData(void* event) {
    // Command 15, one of the join's answers: one word. Unlike the mode, it is not accepted after
    // our join has ended.
    const CONTROLEVENT& control = Control(event);
    KByteReader reader(control.payload, control.payloadSize);
    uint32_t data = 0;
    if (!FromJoinHost(control) || !reader.ReadU32(data))
        return;
    Game().gameData = data;
}

struct GameHandler {
    uint8_t command;
    KEvtHandler handler;
};
// Command 10 has no entry: a refusal changes no state, and KNetJoinGame() waits for the command
// itself.
constexpr GameHandler kGameHandlers[] = {
    {6, OnPlayerRecord}, {7, OnJoinRequest}, {8, OnGameInfo},  {9, OnJoinComplete}, {11, OnLeave},
    {12, OnDrop},        {13, OnNewHost},    {14, OnGameMode}, {15, OnGameData},
};

// ---- Operations ----

bool TakePlayerName(const char*& name, const char*& description, char (&nameBuffer)[128],
                    char (&descriptionBuffer)[128]) {
    // Settles the player's name: the caller's, or the provider's default when that is null or
    // empty. In the second case the description is replaced too, and both pointers then lead into
    // the caller's buffers, which must outlive their use. False means that there is no name.
    name = name ? name : "";
    description = description ? description : "";
    if (name[0])
        return true;
    const PROVIDERTABLE& table = KNetState().table;
    if (!table.GetDefaultPlayerName)
        return false;
    nameBuffer[0] = descriptionBuffer[0] = 0;
    if (!table.GetDefaultPlayerName(nameBuffer, sizeof(nameBuffer), descriptionBuffer,
                                    sizeof(descriptionBuffer)) ||
        !nameBuffer[0])
        return false;
    // The provider filled the buffers; the last byte is set so that both texts surely end inside
    // them.
    nameBuffer[sizeof(nameBuffer) - 1] = descriptionBuffer[sizeof(descriptionBuffer) - 1] = 0;
    name = nameBuffer;
    description = descriptionBuffer;
    return true;
}

void ClearGame() {
    KNetGameState& game = Game();
    game = KNetGameState{};
}

// Leaves the current game before the connections go, because the leave messages need them. The
// second cleanup covers connections left over outside a game, when KNetLeavePacketGame() is not
// called.
void StartFresh() {
    if (Game().active || KNetLocalSlot() != KNET_NO_SLOT)
        KNetLeavePacketGame(KNET_LEAVE_NEW_GAME);
    KNetDestroyAllConnections();
    KNetState().playerNames.clear();
}

// Fills the local record for the creator (slot 0, host 1) or for a joiner (host 0).
void SetLocalPlayer(uint8_t slot, const char* name, const char* description, uint32_t host) {
    CONNREC* local = KNetGetLocalPlayer();
    KNetAssignSlot(local, slot);
    local->flags = 0;
    local->host = host;
    KStrCopy(local->name, name, sizeof(local->name));
    KStrCopy(local->description, description, sizeof(local->description));
    KNetSetPlayerName(slot, name);
}

// Undoes a join that got as far as marking the game active. The error is set after the cleanup, so
// nothing done while leaving can replace it.
uint32_t JoinFailed(uint32_t code) {
    KNetState().joining = false;
    KNetLeavePacketGame(KNET_LEAVE_FAILED);
    return Fail(code);
}

// Games with a password, full games and closed games are left out of the list.
bool Joinable(const GAMEREC& record) {
    return !(record.mode & (KNET_MODE_PRIVATE | KNET_MODE_FULL | KNET_MODE_CLOSED));
}

// The provider's list is read only between GetGameList and FreeGameList.
void CopyGames(const GAMEREC* first, KNetGameList& list) {
    // The first pass only counts, so the vectors can be sized at once. The limit of 4096 also ends
    // a chain that loops back on itself.
    size_t count = 0;
    for (const GAMEREC* record = first; record && count < 4096; record = record->next, ++count) {
    }
    list.records.reserve(count);
    list.extras.reserve(count);
    size_t seen = 0;
    for (const GAMEREC* record = first; record && seen < count; record = record->next, ++seen) {
        if (!Joinable(*record))
            continue;
        // The copy still carries the provider's `next` and `extra` pointers, which end with
        // FreeGameList(). KNetLinkGameList() below replaces them with pointers into our own list.
        list.records.push_back(*record);
        const uint8_t* extra = static_cast<const uint8_t*>(record->extra);
        // A record without extra bytes gets an empty entry, so both vectors keep the same length
        // and index.
        list.extras.emplace_back(extra, extra ? extra + record->extraSize : extra);
    }
    KNetLinkGameList(list);
}

// Reads one word of the status block written by Advertise(): index 2 skips 8 bytes and gives the
// maximum number of players. The answer is 0 when the game carries no block or one that is too
// short.
uint32_t StatusWord(const GAMEREC& record, uint32_t index) {
    if (!record.extra || record.extraSize < KNET_GAMESTATUS_SIZE)
        return 0;
    KByteReader reader(record.extra, record.extraSize);
    uint32_t word = 0;
    reader.Skip(4 * index);
    reader.ReadU32(word);
    return word;
}

} // namespace

// Makes the records of the list point at each other and at their own extra bytes. `extras` must be
// as long as `records`. The pointers lead into the vectors, so call this again after the list has
// been copied or its vectors have grown.
void KNetLinkGameList(KNetGameList& list) {
    for (size_t i = 0; i < list.records.size(); ++i) {
        GAMEREC& copy = list.records[i];
        copy.next = i + 1 < list.records.size() ? &list.records[i + 1] : nullptr;
        copy.extra = list.extras[i].empty() ? nullptr : list.extras[i].data();
        copy.extraSize = uint32_t(list.extras[i].size());
    }
}

// Already true while a join is running, before the local player has a slot.
bool KNetInPacketGame() {
    return KNetState().game.active;
}

void KNetRegisterGameHandlers() {
    const uint32_t type = KNetFourCC("KNET");
    for (const GameHandler& entry : kGameHandlers)
        KEvtRegisterHandler(type, 2, entry.command, 0, entry.handler);
}

uint32_t KNetCreateGameEx(const char* name, const char* password, const char* description, uint32_t gameType,
                          uint32_t gameData, uint32_t mode, const void* createData, uint32_t createDataSize,
                          uint32_t maxPlayers, const char* playerName, const char* playerDescription,
                          uint32_t* playerId) {
    // Creates a game with the caller in slot 0 as host. The arguments, the provider and the name
    // are checked before StartFresh(), so a call that fails on them leaves the present game alone.
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    // The id given to the game is the slot plus the base, and one below the base means no player:
    // with a base of 1, slot 0 is id 1 and failure is 0.
    if (playerId)
        *playerId = net.playerIdBase - 1;
    if (!playerId || maxPlayers == 0 || !name || !name[0] || (createDataSize && !createData))
        return Fail(KERR_INVALID_PARAMETER);
    if (!net.bound || !net.table.JoinGame)
        return Fail(KERR_NET_NO_PROVIDER);
    char nameBuffer[128], descriptionBuffer[128];
    if (!TakePlayerName(playerName, playerDescription, nameBuffer, descriptionBuffer))
        return Fail(KERR_INVALID_PARAMETER);
    StartFresh();
    KNetGameState& game = Game();
    game.active = true;
    // 255 marks "no slot", so at most 255 players fit, in the slots 0 to 254.
    game.maxPlayers = std::min<uint32_t>(maxPlayers, KNET_NO_SLOT);
    KStrCopy(game.name, name, sizeof(game.name));
    KStrCopy(game.description, description ? description : "", sizeof(game.description));
    KStrCopy(game.password, password ? password : "", sizeof(game.password));
    game.created = Now();
    game.gameType = gameType;
    // A password makes the game private whatever the caller asked for. A game for one is full from
    // the start, as its creator takes the only place.
    game.mode = mode | (game.password[0] ? KNET_MODE_PRIVATE : 0) | (maxPlayers < 2 ? KNET_MODE_FULL : 0);
    game.gameData = gameData;
    const uint8_t* bytes = static_cast<const uint8_t*>(createData);
    game.createData.assign(bytes, bytes + createDataSize);
    // Must come before Advertise(), which counts the players by their slots. The host flag is also
    // what makes KNetLeavePacketGame() stop the advertising.
    SetLocalPlayer(0, playerName, playerDescription, 1);
    *playerId = net.playerIdBase;
    if (!Advertise()) {
        // Kept aside, because leaving the game may change the last error.
        const uint32_t error = KErrGetLastError();
        KNetLeavePacketGame(KNET_LEAVE_FAILED);
        *playerId = net.playerIdBase - 1;
        return Fail(error);
    }
    game.mode |= KNET_MODE_ADVERTISED;
    return 1;
}

uint32_t KNetCreateGame(const char* name, const char* password, const char* description, uint32_t gameType,
                        const void* createData, uint32_t createDataSize, uint32_t maxPlayers,
                        const char* playerName, const char* playerDescription, uint32_t* playerId) {
    // The game data and the mode are 0 here; a password still makes the game private.
    return KNetCreateGameEx(name, password, description, gameType, 0, 0, createData, createDataSize,
                            maxPlayers, playerName, playerDescription, playerId);
}

uint32_t KNetJoinGame(uint32_t gameId, const char* gameName, const char* password, const char* playerName,
                      const char* playerDescription, uint32_t* playerId) {
    // Joins a game in steps: the provider finds the host, we connect and wait for command 2, send
    // command 7 and wait for the answer. The handlers of commands 8, 6, 15 and 9 fill in the game
    // meanwhile. The call ends with the queued events delivered to the game.
    if (!playerId)
        return Fail(KERR_INVALID_PARAMETER);
    KNetContext& net = KNetState();
    host::Lock& lock = KNetLock();
    lock.Enter();
    *playerId = net.playerIdBase - 1;
    // Leaves the lock on each return path. A plain guard does not fit, because the lock is given
    // up for a while near the end; `held` keeps it from being left twice.
    struct Unlock {
        host::Lock& lock;
        bool held = true;
        ~Unlock() {
            if (held)
                lock.Leave();
        }
    } unlock{lock};
    if (!net.bound || !net.table.JoinGame)
        return Fail(KERR_NET_NO_PROVIDER);
    char nameBuffer[128], descriptionBuffer[128];
    if (!TakePlayerName(playerName, playerDescription, nameBuffer, descriptionBuffer))
        return Fail(KERR_INVALID_PARAMETER);
    StartFresh();
    GAMEREC record;
    record.productCode = net.productCode;
    record.versionNumber = net.versionNumber;
    if (!net.table.JoinGame(gameId, gameName ? gameName : "", password ? password : "", &record))
        return 0;
    // Checked before the game is marked active, so there is nothing to undo and a plain Fail() is
    // enough.
    if (record.productCode != net.productCode || record.versionNumber != net.versionNumber)
        return Fail(KERR_NET_OTHER_PRODUCT);
    Game().active = true;
    // A temporary ceiling until command 8 brings the real maximum; with 0 SlotInRange() would
    // reject each slot.
    Game().maxPlayers = KNET_NO_SLOT;
    // Set before the connection is made, since the handlers recognise the join's answers by this
    // address.
    KNetSetJoinHost(&record.hostAddress);
    CONNREC* host = KNetConnect(record.hostAddress);
    if (!host)
        return JoinFailed(KERR_NOT_ENOUGH_MEMORY);
    const uint32_t timeout = KNetCurrentTiming().joinTimeout;
    const uint8_t connected[] = {2};
    if (!KNetWaitForCommands(connected, 1, false, timeout))
        return JoinFailed(KERR_NET_NO_ANSWER);
    std::vector<uint8_t> request;
    // The same order as OnJoinRequest() reads: name, description, password.
    WriteText(request, playerName);
    WriteText(request, playerDescription);
    WriteText(request, password ? password : "");
    KNetSendPacket(host, KNET_CLASS_CONTROL, 7, request.data(), uint32_t(request.size()));
    const uint8_t answers[] = {9, 10};
    if (!KNetWaitForCommands(answers, 2, false, timeout))
        return JoinFailed(KERR_NET_NO_ANSWER);
    // Either answer ends the wait. Only command 9 sets the local slot, so a missing slot tells a
    // refusal from an admission.
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return JoinFailed(KERR_NET_JOIN_REFUSED);
    // The type comes from the provider's record, because command 8 does not carry it.
    Game().gameType = record.gameType;
    SetLocalPlayer(KNetLocalSlot(), playerName, playerDescription, 0);
    *playerId = KNetLocalSlot() + net.playerIdBase;
    // While the lock is open, a handler or the service thread may change the game. That is why the
    // host's connection is looked up again by address instead of using `host`, and why the local
    // slot is checked once more at the end.
    lock.Leave();
    unlock.held = false;
    KNetDeliverEvents();
    lock.Enter();
    unlock.held = true;
    if (CONNREC* hostNow = KNetFindConnection(record.hostAddress))
        hostNow->connecting = 0;
    KNetSetJoinHost(nullptr);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_LEFT_GAME);
    return 1;
}

// Tells the players that we go, then clears the game, the slot and the connections. It takes no
// lock itself, so hold the network lock. Outside a game it does nothing, so a second call does no
// harm.
void KNetLeavePacketGame(uint32_t reason) {
    KNetContext& net = KNetState();
    if (!net.game.active && KNetLocalSlot() == KNET_NO_SLOT)
        return;
    CONNREC* local = KNetGetLocalPlayer();
    // Asked before ClearGame() and the reset of the slot, since LocalHosts() needs the slot and
    // the flag.
    if (LocalHosts() && net.bound)
        net.table.StopAdvertising();
    for (const auto& connection : KNetConnections()) {
        if (connection->slot == KNET_NO_SLOT)
            continue;
        uint8_t words[8];
        KByteWriter writer(words, sizeof(words));
        // The first turn this player will not get from us: it can play our turns up to the one
        // before and then remove us.
        writer.WriteU32(connection->classes[KNET_CLASS_TURN].nextSend);
        writer.WriteU32(reason);
        // The connections are destroyed below, so no later resend can make up for a loss. The
        // leave is therefore transmitted twice right here.
        if (MESSAGE* leave = KNetSendPacket(connection.get(), KNET_CLASS_CONTROL, 11, words, sizeof(words))) {
            KNetTransmit(connection.get(), leave->packet, leave->size);
            KNetTransmit(connection.get(), leave->packet, leave->size);
        }
        // Packets still kept for a resend get one last transmission for the same reason; the leave
        // turn counts on our earlier turns having arrived.
        for (const KNetClass& state : connection->classes)
            for (const auto& waiting : state.resend)
                KNetTransmit(connection.get(), waiting->packet, waiting->size);
    }
    (void)local;
    ClearGame();
    KNetSetLocalSlot(KNET_NO_SLOT);
    KNetDestroyAllConnections();
    KNetSetJoinHost(nullptr);
}

uint32_t KNetDropPlayer(uint32_t slot, uint32_t reason) {
    host::LockGuard guard(KNetLock());
    if (!KNetState().bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (slot >= KNET_NO_SLOT || slot == KNetLocalSlot())
        return Fail(KERR_INVALID_PARAMETER);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    CONNREC* dropped = KNetFindPlayer(slot);
    if (!dropped)
        return Fail(KERR_NET_NO_SUCH_PLAYER);
    // The first turn we do not have from that player. The others get the same number, so they play
    // its turns up to there before they remove it.
    const uint16_t turn = dropped->classes[KNET_CLASS_TURN].nextExpected;
    FlagLeaving(dropped, turn, reason);
    std::vector<uint8_t> words;
    AppendWord(words, slot);
    AppendWord(words, turn);
    AppendWord(words, reason);
    // The dropped player itself is not told.
    SendToPlayers(12, words, dropped);
    return 1;
}

// Marks the connections here only; no command 12 goes out. The leave turn equals the turn
// expected, so the next KNetProcessDrops() removes the players.
uint32_t KNetDropAllPlayers(uint32_t reason) {
    host::LockGuard guard(KNetLock());
    if (!KNetState().bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    for (const auto& connection : KNetConnections())
        FlagLeaving(connection.get(), connection->classes[KNET_CLASS_TURN].nextExpected, reason);
    return 1;
}

// Removes the marked players whose last turn has been taken in, then settles who hosts. If nobody
// was removed there is nothing to settle and it returns early.
void KNetProcessDrops() {
    bool left = false;
    for (const auto& connection : KNetConnections()) {
        CONNREC& player = *connection;
        if (!(player.flags & KNET_CONN_LEAVING) || player.slot == KNET_NO_SLOT)
            continue;
        // The signed 16-bit difference survives the wrap of the turn counter. Expected 5 against
        // leave turn 7 gives -2: wait. Expected 2 against 65534 gives 4: the player has reached
        // its leave turn and goes.
        if (int16_t(uint16_t(player.classes[KNET_CLASS_TURN].nextExpected - player.leaveTurn)) < 0)
            continue;
        uint8_t reason[4];
        KByteWriter(reason, sizeof(reason)).WriteU32(player.leaveReason);
        // Event 3 carries the slot and the reason, so it is posted before the slot is cleared.
        KNetPostEvent(3, player.slot, reason, sizeof(reason));
        // The connection itself stays and only stops being a player; `formerSlot` remembers which
        // one it was. With the leaving flag gone it is not handled a second time.
        player.flags = 0;
        player.formerSlot = player.slot;
        player.slot = KNET_NO_SLOT;
        player.host = 0;
        left = true;
    }
    if (!left)
        return;
    // A claim kept earlier goes first, so that we do not elect a host beside one already
    // announced.
    ApplyPendingHost();
    CONNREC* local = KNetState().local.get();
    if (!local || local->slot == KNET_NO_SLOT)
        return;
    if (!local->host && !CurrentHost()) {
        // The same rule runs with each player, so one of them claims: if host 0 goes and 1, 2 and
        // 4 remain, player 1 takes over and the others wait for its command 13. A lower slot on
        // its way out still holds us back; its removal runs this again.
        bool lowest = true;
        for (const auto& connection : KNetConnections())
            if (connection->slot != KNET_NO_SLOT && connection->slot < local->slot)
                lowest = false;
        if (lowest) {
            // Done before the check below, so a new host advertises the game in the same call.
            SetHost(local->slot);
            std::vector<uint8_t> word;
            AppendWord(word, local->slot);
            SendToPlayers(13, word);
        }
    }
    if (local->host) {
        // A place has become free. The flag must go before Advertise(), which passes on the mode.
        if (CountPlayers() < Game().maxPlayers)
            Game().mode &= ~KNET_MODE_FULL;
        Advertise();
    }
}

// Changes the mode as host and tells the players with command 14. The result is that of the new
// advertisement, so 0 can come back although the mode has already been changed and sent.
uint32_t KNetSetGameMode(uint32_t mode, uint32_t clearPassword) {
    host::LockGuard guard(KNetLock());
    if (!KNetState().bound)
        return Fail(KERR_INVALID_PARAMETER);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    if (!LocalHosts())
        return Fail(KERR_NET_HOST_ONLY);
    KNetGameState& game = Game();
    if (clearPassword) {
        game.password[0] = 0;
        // Without the private flag in the mode, OnGameMode() clears the password with the other
        // players too.
        mode &= ~KNET_MODE_PRIVATE;
    }
    // An unchanged mode is neither sent nor advertised again.
    if (mode == game.mode)
        return 1;
    game.mode = mode;
    std::vector<uint8_t> word;
    AppendWord(word, mode);
    SendToPlayers(14, word);
    return Advertise();
}

uint32_t KNetGetGameInfo(uint32_t index, void* buffer, uint32_t size, uint32_t* copied) {
    host::LockGuard guard(KNetLock());
    // Cleared before the checks, so a failed call leaves zeros and a count of 0 behind.
    if (buffer && size)
        std::memset(buffer, 0, size);
    if (copied)
        *copied = 0;
    if (!KNetState().bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    const KNetGameState& game = Game();
    const void* source = nullptr;
    uint32_t needed = 0;
    bool text = false;
    uint8_t word[4];
    switch (index) {
        case KNET_INFO_NAME:
        case KNET_INFO_PASSWORD:
        case KNET_INFO_DESCRIPTION:
            source = index == KNET_INFO_NAME       ? game.name
                     : index == KNET_INFO_PASSWORD ? game.password
                                                   : game.description;
            needed = KStrLen(static_cast<const char*>(source)) + 1;
            text = true;
            break;
        case KNET_INFO_MODE:
        case KNET_INFO_MAX_PLAYERS:
            KByteWriter(word, sizeof(word)).WriteU32(index == KNET_INFO_MODE ? game.mode : game.maxPlayers);
            source = word;
            needed = 4;
            break;
        case KNET_INFO_CREATE_DATA:
            // A game created without data has nothing to report here, and the call fails instead
            // of returning a length of 0.
            if (game.createData.empty())
                return Fail(KERR_INVALID_PARAMETER);
            source = game.createData.data();
            needed = uint32_t(game.createData.size());
            break;
        default:
            return Fail(KERR_INVALID_PARAMETER);
    }
    // Without a buffer the call only reports the size needed, for texts with the NUL, so a caller
    // can ask first and allocate then.
    if (!buffer || !size) {
        if (copied)
            *copied = needed;
        return 1;
    }
    // A buffer that is too small gets the first part. For a text the last byte becomes the NUL:
    // "Arena" needs 6 bytes, and with 4 the caller gets "Are".
    const uint32_t count = std::min(needed, size);
    std::memcpy(buffer, source, count);
    if (text)
        static_cast<char*>(buffer)[count - 1] = 0;
    if (copied)
        *copied = count;
    return 1;
}

bool KNetGetGameList(uint32_t value1, uint32_t value2, uint32_t* outWord, KNetGameList& list) {
    const PROVIDERTABLE& table = KNetState().table;
    void* first = nullptr;
    // Both functions must be there before the list is asked for; otherwise it could be fetched but
    // not given back.
    if (!table.GetGameList || !table.FreeGameList)
        return Fail(KERR_NET_NO_PROVIDER);
    if (!table.GetGameList(value1, value2, &first))
        return false;
    // The joinable games are copied before the provider's list is freed, so the caller's list does
    // not depend on it. This function takes no lock; TakeGameList() holds it around the call.
    CopyGames(static_cast<const GAMEREC*>(first), list);
    table.FreeGameList(first, outWord);
    return true;
}

namespace {

// The list copy for the enumerations, taken under the lock; the callbacks
// then run without it.
bool TakeGameList(uint32_t value1, uint32_t value2, uint32_t* outWord, KNetGameList& list) {
    host::LockGuard guard(KNetLock());
    if (!KNetState().bound)
        return Fail(KERR_NET_NO_PROVIDER);
    if (outWord)
        *outWord = 0;
    return KNetGetGameList(value1, value2, outWord, list);
}

// Hands every game of the list copy to `visit`, without the lock, until it
// returns 0.
template <typename Visit>
uint32_t EnumerateGames(uint32_t value1, uint32_t value2, bool hasCallback, uint32_t* outWord, Visit visit) {
    if (!hasCallback)
        return Fail(KERR_INVALID_PARAMETER);
    // The list belongs to this call, so the texts a callback is given are gone once the
    // enumeration returns.
    KNetGameList list;
    if (!TakeGameList(value1, value2, outWord, list))
        return 0;
    for (const GAMEREC& record : list.records)
        if (!visit(record))
            break;
    // Stopping early by callback still counts as success, and so does an empty list.
    return 1;
}

} // namespace

uint32_t KNetEnumGames(uint32_t value1, uint32_t value2, KNetGameCallback callback, uint32_t* outWord) {
    return EnumerateGames(value1, value2, callback != nullptr, outWord, [callback](const GAMEREC& record) {
        return callback(record.id, record.name, record.description);
    });
}

uint32_t KNetEnumGamesEx(uint32_t value1, uint32_t value2, KNetGameExCallback callback, uint32_t* outWord) {
    return EnumerateGames(value1, value2, callback != nullptr, outWord, [callback](const GAMEREC& record) {
        // The entry is rebuilt for each game and lives only during the callback, which must copy
        // what it wants to keep. The player counts are 0 for a game without a status block.
        GAMEENTRY entry;
        entry.id = record.id;
        entry.name = record.name;
        entry.description = record.description;
        entry.gameType = record.gameType;
        entry.currentPlayers = StatusWord(record, 1);
        entry.maxPlayers = StatusWord(record, 2);
        return callback(&entry);
    });
}

uint32_t KNetSelectGame(uint32_t flags, const PROGRAMDATA* program, const PLAYERDATA* player,
                        const INTERFACEDATA* interfaceData, const VERSIONDATA* version, uint32_t* playerId) {
    // The provider's selection runs without the network lock, so that it does not hold up the
    // network meanwhile. The function table and the structures are therefore copied under the lock
    // first.
    PROVIDERTABLE table;
    PROGRAMDATA programCopy{};
    PLAYERDATA playerCopy{};
    INTERFACEDATA interfaceCopy{};
    VERSIONDATA versionCopy{};
    {
        host::LockGuard guard(KNetLock());
        if (playerId)
            *playerId = 0;
        if (!KNetState().bound)
            return Fail(KERR_NET_NO_PROVIDER);
        if (!program)
            return Fail(KERR_INVALID_PARAMETER);
        table = KNetState().table;
        programCopy = *program;
        if (player)
            playerCopy = *player;
        if (interfaceData)
            interfaceCopy = *interfaceData;
        if (version)
            versionCopy = *version;
    }
    // Optional structures the caller left out are passed on as null, not as zeroed copies, so the
    // provider can tell the two apart.
    return table.SelectGame(flags, &programCopy, player ? &playerCopy : nullptr,
                            interfaceData ? &interfaceCopy : nullptr, version ? &versionCopy : nullptr,
                            playerId);
}
