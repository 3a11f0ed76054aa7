// The pending lobby commands and their flush into the lobby turn.
#include "match/LobbyCommandQueue.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/net/KNetGame.h"
#include "match/LobbyCommands.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/NetError.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"

#include <cstring>
#include <vector>

// Holds lobby commands back until a lobby turn can carry them. The Queue functions build a
// command's bytes and place them in the buffer of its kind, where they replace what was waiting;
// FlushLobbyCommands then moves the buffers into the turn in order and stops at the first that
// does not fit. Starting the game and joining one's own lobby are special: the first closes the
// game on the network before it queues, the second can skip the queue. ResetLobbyCommandQueue must
// run for a new lobby.
std::array<LobbyPlayer, 8> LobbyPlayers = {};
uint8_t LastSentDownloadPercent = 255;

namespace {

// The thirty buffers: slot changes 0..11, player records 12..19, then one of
// each request.
enum Buffer : uint32_t {
    kSlotChangeFirst = 0,
    kPlayerInfoFirst = 12,
    kStart = 20,
    kProgress,
    kJoin,
    kRace,
    kTeam,
    kForce,
    kSlotState,
    kMove,
    kParams,
    kReopen,
    kBufferCount
};
// The slot and player ranges are reached by adding an index to their first value, so the numbering
// must stay without gaps or overlaps.
static_assert(kBufferCount == 30);

std::array<std::vector<uint8_t>, kBufferCount> gPending;

void Put(Buffer buffer, std::vector<uint8_t> command) {
    gPending[buffer] = std::move(command);
}

// Low byte first, as the receiver reads it: 0x1234 is sent as 34 12.
void PutU16(std::vector<uint8_t>& c, uint16_t value) {
    c.push_back(uint8_t(value));
    c.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t>& c, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        c.push_back(uint8_t(value >> (8 * i)));
}

// Queues the buffer into the turn; a command that does not fit stays pending
// for the next lobby turn (the turn buffer would drop it, and a lost slot
// change would leave the peers disagreeing).
bool Flush(uint32_t buffer) {
    std::vector<uint8_t>& c = gPending[buffer];
    // An empty buffer counts as flushed, so the walk goes on to the next one.
    if (c.empty())
        return true;
    if (TurnBufferLength + c.size() > MaxTurnSize)
        return false;
    QueueCommand(c.data(), uint32_t(c.size()));
    c.clear();
    return true;
}

// Gives 8 when no human slot belongs to this machine.
uint8_t LocalSlot() {
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].type == kSlotHuman && int32_t(PlayerSlots[s].networkPlayerId) == LocalNetPlayerId)
            return s;
    return 8;
}

} // namespace

bool RequestGameStart() {
    // Every player must hold the whole map first.
    if (const MapTransfer* transfer = LobbyTransfer(); transfer && !transfer->AllUsersDone())
        return false;
    uint8_t mode[4] = {};
    // Adds the closed mark to the mode read back, keeping its other bits. The start command is
    // queued after this succeeds, so a failure leaves the lobby as it was.
    if (!KNetGetGameInfo(KNET_INFO_MODE, mode, sizeof mode, nullptr) ||
        !KNetSetGameMode(KLoadLE32(mode) | KNET_MODE_CLOSED, 0)) {
        if (!FatalNetErrorShown)
            ReportLastNetError(kNetMsgNetworkFailed, "start", 0);
        return false;
    }
    GameStartRequested = true;
    Put(kStart, {kLobbyStartGame});
    return true;
}

void QueueDownloadProgressCommand(uint8_t percent) {
    // Remembers the last value queued, so an unchanged percentage costs no command; 255 lies
    // outside the percentages and lets the first one through.
    if (percent == LastSentDownloadPercent)
        return;
    LastSentDownloadPercent = percent;
    Put(kProgress, {kLobbyDownloadPercent, percent});
}

void QueueSlotChangeCommand(const PlayerSlot& slot) {
    if (slot.playerId > 11)
        return;
    // The network id is sent as its low byte, so 0xFFFFFFFF (nobody) travels as 255 and
    // OnSlotChange widens it again.
    Put(Buffer(kSlotChangeFirst + slot.playerId),
        {kLobbySlotChange, uint8_t(slot.playerId), uint8_t(slot.networkPlayerId), slot.type, slot.race,
         slot.force});
}

void QueuePlayerInfoCommand(uint32_t slot) {
    if (slot > 11)
        return;
    // The buffer is chosen by network player, not by slot. A slot without one holds a number above
    // 7 and queues nothing.
    const uint32_t n = PlayerSlots[slot].networkPlayerId;
    if (n > 7)
        return;
    const LobbyPlayer& p = LobbyPlayers[n];
    std::vector<uint8_t> c = {kLobbyPlayerInfo, uint8_t(n)};
    PutU16(c, p.present ? p.flags : 0);
    PutU16(c, p.present ? p.info : 0);
    PutU16(c, p.present ? p.protocol : 0);
    Put(Buffer(kPlayerInfoFirst + n), std::move(c));
}

void QueueJoinCommand(uint16_t flags, uint16_t info, uint16_t protocol, uint8_t savedSlot, uint8_t startSlot,
                      uint32_t seed, bool runNow) {
    // The layout HandleJoinRequest reads: start slot at 1, saved slot at 2, seed at 3, flags at 7,
    // info at 9, protocol at 11, then five zero bytes, 18 in all.
    std::vector<uint8_t> c = {kLobbyJoinRequest, startSlot, savedSlot};
    PutU32(c, seed);
    PutU16(c, flags);
    PutU16(c, info);
    PutU16(c, protocol);
    c.push_back(0);
    PutU32(c, 0);
    if (!runNow) {
        Put(kJoin, std::move(c));
        return;
    }
    HandleJoinRequest(c.data(), uint32_t(LocalNetPlayerId));
}

void QueueSetRaceCommand(uint8_t slot, uint8_t race) {
    // The player's own slot goes out as 8, which the host resolves to the sender's slot when the
    // command runs. The choice still reaches the right slot if the player was moved meanwhile.
    Put(kRace, {kLobbySetRace, slot == LocalSlot() ? uint8_t(8) : slot, race});
}

bool QueueSetTeamCommand(uint8_t team) {
    Put(kTeam, {kLobbySetTeam, team});
    return true;
}

bool QueueSetForceCommand(uint8_t force) {
    // Refused here for the caller's sake; the host makes the same test again in OnSetForce.
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotLobbyComputer)
            return false;
    Put(kForce, {kLobbySetForce, force});
    return true;
}

void QueueSlotStateCommand(uint8_t slot, uint8_t state) {
    Put(kSlotState, {kLobbySlotState, slot, state});
}

void QueueMoveSlotCommand(uint8_t slot, uint8_t target) {
    Put(kMove, {kLobbyMoveSlot, slot, target});
}

void QueueGameParamsCommand(uint32_t seed) {
    // The code, four seed bytes and the saved slot map must add up to the 13 bytes the receiver
    // expects.
    std::vector<uint8_t> c = {kLobbyGameParams};
    PutU32(c, seed);
    c.insert(c.end(), SavedSlotMap.begin(), SavedSlotMap.end());
    Put(kParams, std::move(c));
}

void QueueReopenGameCommand() {
    Put(kReopen, {kLobbyGameModeStep});
}

void FlushLobbyCommands() {
    if (LobbyState >= kLobbyNoMoreCommands)
        return;
    std::vector<uint32_t> order = {kStart, kProgress};
    // Slot changes go from 11 down to 0 and player records from 7 down to 0. The decrement inside
    // the test lets the unsigned counter end after 0 without wrapping into the body.
    for (uint32_t s = 12; s-- > 0;)
        order.push_back(kSlotChangeFirst + s);
    for (uint32_t n = 8; n-- > 0;)
        order.push_back(kPlayerInfoFirst + n);
    for (uint32_t b : {kRace, kTeam, kForce, kSlotState, kMove, kParams, kReopen, kJoin})
        order.push_back(b);
    // In order, up to the first that does not fit: the rest keep theirs.
    for (uint32_t b : order)
        if (!Flush(b))
            return;
    // Reached when nothing is left waiting. An early return above keeps the state, so the next
    // flush can send the rest before commands end.
    if (LobbyState == kLobbyParams)
        LobbyState = kLobbyNoMoreCommands;
}

void FreeLobbyCommands() {
    for (std::vector<uint8_t>& c : gPending)
        c.clear();
}

void ResetLobbyCommandQueue() {
    FreeLobbyCommands();
    LobbyPlayers.fill({});
    LastSentDownloadPercent = 255;
}
