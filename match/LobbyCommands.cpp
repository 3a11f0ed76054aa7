// The lobby command table, the host's join handling and the chat messages.
#include "match/LobbyCommands.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KStr.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/CommandStream.h"
#include "match/GameSetupSlots.h"
#include "match/LeagueSupport.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyEntry.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/PlayerForces.h"
#include "match/ReplayFile.h"
#include "match/TurnPipeline.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/StartUnits.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <cstring>
#include <utility>

// Reads the lobby's commands out of the turns and applies them, and handles the chat and notices
// sent directly between players. RunLobbyCommands cuts a block into commands by length, and each
// goes through the host-only check to its handler. The host decides: it changes its own slot table
// and queues the changed records, from which the other machines update theirs. HandleJoinRequest
// seats a newcomer the same way and then queues the whole table. Screens, kicks and lobby state
// are reached through the receivers, which may be unset, so several calls have a fallback.
std::array<uint8_t, 8> LobbyReady = {};
std::array<uint32_t, 8> DownloadPercent = {};
bool GameHost = false;

namespace {

LobbyReceivers gReceivers;

constexpr uint32_t kChatBytes = 80;
constexpr uint32_t kNetStringNotice = 80;
constexpr uint8_t kSlotOpenType = kSlotOpen;

// The length of a lobby command of the code (0: not a lobby command).
uint32_t LobbyCommandLength(uint8_t code) {
    switch (code) {
        case kCmdKeepAlive:
        case kLobbyStartGame:
        case kLobbyReadyMark:
        case kLobbyGameModeStep:
            return 1;
        case 0x3A:
        case 0x3B:
        case kLobbyDownloadPercent:
        case kLobbySetTeam:
        case kLobbySetForce:
            return 2;
        case kLobbySetRace:
        case kLobbySlotState:
        case kLobbyMoveSlot:
            return 3;
        case kLobbySlotChange:
            return 6;
        case kLobbyPlayerInfo:
            return 8;
        case kLobbyGameParams:
            return 13;
        case kLobbyJoinRequest:
            return 18;
        default:
            return 0;
    }
}

// These commands change the shared set-up directly. Requests that a member may make, such as race,
// team or force, are left out, and their handlers judge the sender.
bool FromHostOnly(uint8_t code) {
    switch (code) {
        case kLobbyStartGame:
        case kLobbySlotChange:
        case kLobbyPlayerInfo:
        case kLobbySlotState:
        case kLobbyMoveSlot:
        case kLobbyGameParams:
        case kLobbyGameModeStep:
            return true;
        default:
            return false;
    }
}

uint32_t HostNetPlayer() {
    // Without a receiver, network player 0 counts as the host.
    return gReceivers.hostNetPlayer ? gReceivers.hostNetPlayer() : 0;
}

void StoreDownloadPercent(uint8_t percent, uint32_t sender) {
    // A value above 100 is kept as 0, so 130 shows as nothing loaded. The text is redrawn when the
    // kept value changes.
    const uint32_t kept = percent > 100 ? 0 : percent;
    if (DownloadPercent[sender] == kept)
        return;
    DownloadPercent[sender] = kept;
    KCallHook(gReceivers, &LobbyReceivers::downloadTextChanged, sender);
}

// Declared early because HandleJoinRequest calls it before its definition further down.
void AnnounceJoin(bool ownJoin, uint32_t sender);

// The host tells the library whether any slot is still open.
void UpdateGameFullFlag() {
    if (!GameHost)
        return;
    uint8_t bytes[4] = {};
    if (!KNetGetGameInfo(KNET_INFO_MODE, bytes, sizeof bytes, nullptr))
        return;
    uint32_t mode = KLoadLE32(bytes);
    // Sets or clears the full mark alone and writes the other mode bits back as they were read.
    mode = CountOpenSlots() == 0 ? mode | KNET_MODE_FULL : mode & ~KNET_MODE_FULL;
    KNetSetGameMode(mode, 0);
}

// Gives 8 for a player without a human slot. Callers must test for that before using the result as
// an index.
uint8_t SlotOfNetPlayer(uint32_t netPlayer) {
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].type == kSlotHuman && PlayerSlots[s].networkPlayerId == netPlayer)
            return s;
    return 8;
}

uint8_t HostSlot() {
    return SlotOfNetPlayer(uint32_t(LocalNetPlayerId));
}

// A slot record the host announces holds what a map's slot may hold.
bool SlotChangeValid(const uint8_t* c) {
    const uint8_t netId = c[2], type = c[3], race = c[4], force = c[5];
    if (c[1] > 7 || (netId > 7 && netId != 255) || type > kSlotClosed || race > 7 || force > 4)
        return false;
    // A human slot needs a real network player, since OnSlotChange asks for that player's name;
    // 255 is allowed for other types.
    return type != kSlotHuman || netId <= 7;
}

void OnStartCommand() {
    // A start that arrives before this machine has become a member, or for a map that misses the
    // league condition, makes it leave instead of counting down.
    if (LobbyState != kLobbyMember) {
        SetLobbyLeaveReason(kLeaveNotAccepting);
        return;
    }
    if (!CurrentMapMeetsLeagueCondition()) {
        SetLobbyLeaveReason(kLeaveLeagueCondition);
        return;
    }
    if (ReplayPlayback)
        KeepLivePlayerSlots(); // the match start puts the replay's slots in their place
    StartLobbyCountdown();
}

void OnSlotChange(const uint8_t* c) {
    // The host changed its table before it queued the record, so it has nothing to apply.
    if (GameHost)
        return;
    // A bad record from the host would leave the peers disagreeing.
    if (!SlotChangeValid(c)) {
        SetLobbyLeaveReason(kLeaveFatal);
        return;
    }
    if (LobbyState < kLobbyJoining)
        return;
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    // The name is fetched before anything is written: a record whose player cannot be named
    // changes neither the slot nor the lobby state.
    if (c[3] == kSlotHuman && !KNetGetPlayerName(c[2], name, sizeof name))
        return;
    // The first slot record applied is what turns a joining machine into a member.
    if (LobbyState == kLobbyJoining)
        LobbyState = kLobbyMember;
    PlayerSlot& slot = PlayerSlots[c[1]];
    slot.playerId = c[1];
    slot.networkPlayerId = c[2] == 255 ? 0xFFFFFFFF : c[2];
    slot.type = c[3];
    slot.race = c[4];
    slot.force = c[5];
    KStrCopy(slot.name, c[3] == kSlotHuman ? name : "", sizeof slot.name);
    // The maps between network players and slots are derived from the table and would be stale
    // without this.
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
}

void OnPlayerInfo(const uint8_t* c) {
    if (GameHost || LobbyState <= kLobbyJoining || c[1] > 7)
        return;
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    if (!KNetGetPlayerName(c[1], name, sizeof name))
        return;
    LobbyPlayer& p = LobbyPlayers[c[1]];
    // Bits 2 to 7 belong to the local record and survive an update; the rest come from the host. A
    // received 0x01FF over a stored 0x0024 gives 0x0103 and then 0x0127.
    const uint16_t flags = uint16_t(CommandOperandU16(c, 2) & 0xFF03);
    p.flags = p.present ? uint16_t(flags | (p.flags & 0x00FC)) : flags;
    p.info = CommandOperandU16(c, 4);
    p.protocol = CommandOperandU16(c, 6);
    p.present = 1;
    KStrCopy(p.name, name, sizeof p.name);
}

bool RaceSelectable(uint8_t race) {
    return race == 0 || race == 1 || race == 2 || race == 6;
}

// Counts computers of the map as well as those added in the lobby.
bool TeamHoldsComputer(uint8_t team) {
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == team &&
            (PlayerSlots[s].type == kSlotComputer || PlayerSlots[s].type == kSlotLobbyComputer))
            return true;
    return false;
}

// Who may choose a slot's race: every player its own slot, and in a team
// game any slot of its own team; the host besides any lobby computer's slot
// and, in a team game, any slot of a team that holds a computer.
bool MayChooseRace(uint32_t sender, uint8_t own, uint8_t target) {
    // The order matters for the sender's rights: the own slot first, then the own team, and what
    // remains is reserved for the host.
    if (target == own)
        return true;
    const bool teams = IsTeamGame();
    const uint8_t team = PlayerSlots[target].force;
    // A sender without a slot has own at 8, which must not be used as an index.
    if (teams && own <= 7 && PlayerSlots[own].force == team)
        return true;
    if (int32_t(sender) != LocalNetPlayerId)
        return false;
    return PlayerSlots[target].type == kSlotLobbyComputer || (teams && TeamHoldsComputer(team));
}

} // namespace

bool RaceChoiceAllowed(uint32_t sender, uint8_t target, uint8_t race) {
    // A resumed game keeps the races it was saved with.
    if (target > 7 || !RaceSelectable(race) || OpenSaveFile ||
        (!GameTypeReplacesMapRules() && !MapComputerSlotFlags[target]))
        return false;
    // The target is known to be below 8 by now, as the checks above return first.
    return MayChooseRace(sender, SlotOfNetPlayer(sender), target);
}

namespace {

void OnSetRace(const uint8_t* c, uint32_t sender) {
    if (!GameHost || LobbyState <= kLobbyJoining)
        return;
    // 8 stands for the sender's own slot. If the sender has none the result is 8 again, and
    // RaceChoiceAllowed refuses it.
    const uint8_t target = c[1] == 8 ? SlotOfNetPlayer(sender) : c[1];
    if (!RaceChoiceAllowed(sender, target, c[2]))
        return;
    const uint8_t team = PlayerSlots[target].force;
    // A team playing with a computer plays one race.
    if (IsTeamGame() && TeamHoldsComputer(team)) {
        for (uint8_t s = 0; s < 8; ++s)
            if (PlayerSlots[s].force == team) {
                // The whole team changes together, and every changed slot is queued so that the
                // other machines follow.
                PlayerSlots[s].race = c[2];
                QueueSlotChangeCommand(PlayerSlots[s]);
            }
        return;
    }
    PlayerSlots[target].race = c[2];
    QueueSlotChangeCommand(PlayerSlots[target]);
}

void OnSetTeam(const uint8_t* c, uint32_t sender) {
    if (!GameHost || LobbyState < kLobbyMember || !IsTeamGame())
        return;
    const uint8_t team = c[1];
    const uint8_t own = SlotOfNetPlayer(sender);
    const uint32_t teams = TeamCountOfOptions(ScenarioSettings.gameOptions);
    // Teams count from 1. A move into the own team or into one that holds a computer is refused,
    // as is a sender without a slot.
    if (team < 1 || team > teams || own > 7 || PlayerSlots[own].force == team || TeamHoldsComputer(team))
        return;
    // A team without an open slot refuses, as a force does; once the
    // countdown runs nobody leaves a team of its own.
    const uint8_t destination = FirstOpenSlotInForce(team);
    if (destination > 7 || !TeamChangeAllowed(own, destination))
        return;
    // The move changes two slots, so both records are queued; each slot has its own buffer, and
    // neither replaces the other.
    MovePlayerToSlot(destination, own);
    QueueSlotChangeCommand(PlayerSlots[destination]);
    QueueSlotChangeCommand(PlayerSlots[own]);
}

void OnSetForce(const uint8_t* c, uint32_t sender) {
    // Forces can be chosen where the map's rules apply; a game type that replaces them leaves
    // slots to its own teams.
    if (!GameHost || LobbyState < kLobbyMember || GameTypeReplacesMapRules())
        return;
    const uint8_t force = c[1];
    const uint8_t own = SlotOfNetPlayer(sender);
    if (force < 1 || force > 4 || own > 7)
        return;
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotLobbyComputer)
            return;
    uint8_t destination = 8;
    // Asking for the force one is already in moves to its next open slot, searching upward and
    // around. From slot 6 the order is 7, 0, 1 and so on to 5, so repeated requests step through
    // the open slots.
    if (PlayerSlots[own].force == force) {
        for (uint8_t step = 1; step < 8 && destination == 8; ++step) {
            const uint8_t s = uint8_t((own + step) % 8);
            if (PlayerSlots[s].force == force && PlayerSlots[s].type == kSlotOpen)
                destination = s;
        }
    } else {
        destination = FirstOpenSlotInForce(force);
    }
    // Still 8, or the search's answer for none: the force has no open slot and the player stays.
    if (destination > 7)
        return;
    MovePlayerToSlot(destination, own);
    QueueSlotChangeCommand(PlayerSlots[destination]);
    QueueSlotChangeCommand(PlayerSlots[own]);
}

void QueueTeamSlotChanges(uint8_t slot) {
    if (!IsTeamGame()) {
        QueueSlotChangeCommand(PlayerSlots[slot]);
        return;
    }
    // In a team game a change to one slot may reach others of its force, so all of that force are
    // sent.
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == PlayerSlots[slot].force)
            QueueSlotChangeCommand(PlayerSlots[s]);
}

void OnSlotState(const uint8_t* c) {
    // The requested state runs from 0 to 2: computer, open, closed.
    if (!GameHost || LobbyState <= kLobbyJoining || c[1] > 7 || c[2] > 2)
        return;
    const uint8_t slot = c[1], requester = HostSlot();
    if (c[2] == 0)
        SetLobbySlotComputer(requester, slot);
    else if (c[2] == 1)
        OpenLobbySlot(slot, requester);
    else
        CloseLobbySlot(slot, requester);
    QueueTeamSlotChanges(slot);
    // Opening or closing a slot can change whether anybody may still join, so the network's full
    // mark is worked out again afterwards.
    UpdateGameFullFlag();
}

void OnMoveSlot(const uint8_t* c) {
    if (!GameHost || LobbyState < kLobbyMember)
        return;
    const uint8_t a = c[1], b = c[2];
    // Slot 0 takes no part in moves, and a slot cannot change places with itself.
    if (a < 1 || a > 7 || b < 1 || b > 7 || a == b)
        return;
    // Everything but the slot's own number and force changes places.
    PlayerSlot& first = PlayerSlots[a];
    PlayerSlot& second = PlayerSlots[b];
    // The whole records are swapped first, then number and force are swapped back. With slot 2 in
    // force 1 and slot 5 in force 2, the players trade places while slot 2 keeps number 2 and
    // force 1.
    std::swap(first, second);
    std::swap(first.playerId, second.playerId);
    std::swap(first.force, second.force);
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    QueueSlotChangeCommand(first);
    QueueSlotChangeCommand(second);
}

// The host opens its game to everyone again: the password and the private
// mark go, and the full mark follows the open slots; every machine's lobby
// screen reads the game's password line again.
void ReopenGame() {
    // The host alone changes the mode; the call to the screen below runs on the other machines
    // too. If the host fails to change the mode, its own screen is not told.
    if (GameHost) {
        uint8_t mode[4] = {};
        if (!KNetGetGameInfo(KNET_INFO_MODE, mode, sizeof mode, nullptr) ||
            !KNetSetGameMode(KLoadLE32(mode) & ~KNET_MODE_PRIVATE, 1)) {
            if (!FatalNetErrorShown)
                ReportLastNetError(kNetMsgNetworkFailed, "reopen", 0);
            return;
        }
        // Runs after the private mark is cleared, since it reads the mode afresh and writes it
        // back.
        UpdateGameFullFlag();
    }
    KCallHook(gReceivers, &LobbyReceivers::gameModeStep);
}

void OnGameParams(const uint8_t* c) {
    // Accepted in just one state, the one a machine enters when its flush during the parameter
    // state has sent everything.
    if (LobbyState != kLobbyNoMoreCommands)
        return;
    // All eight entries are checked before the seed or the map is written, so a bad command leaves
    // both untouched. An entry may be 0 to 8.
    for (uint32_t i = 0; i < 8; ++i) {
        if (c[5 + i] > 8) {
            SetLobbyLeaveReason(kLeaveFatal);
            return;
        }
    }
    SessionSeed = KLoadLE32(c + 1);
    std::memcpy(SavedSlotMap.data(), c + 5, 8);
}

// The set-up commands; the runner has already refused host-only ones from
// anyone else.
void RunLobbySetUpCommand(const uint8_t* command, uint32_t sender) {
    // Cases that break go on to tell the lobby screen that slots may have changed, even if the
    // handler refused; cases that return do not touch the slots and skip it.
    switch (command[0]) {
        case kLobbyStartGame:
            OnStartCommand();
            return;
        case kLobbySlotChange:
            OnSlotChange(command);
            break;
        case kLobbyPlayerInfo:
            OnPlayerInfo(command);
            return;
        case kLobbySetRace:
            OnSetRace(command, sender);
            break;
        case kLobbySetTeam:
            OnSetTeam(command, sender);
            break;
        case kLobbySetForce:
            OnSetForce(command, sender);
            break;
        case kLobbySlotState:
            OnSlotState(command);
            break;
        case kLobbyMoveSlot:
            OnMoveSlot(command);
            break;
        case kLobbyGameParams:
            OnGameParams(command);
            return;
        default:
            return;
    }
    KCallHook(LobbyScreenHooksInUse(), &LobbyScreenHooks::slotsChanged);
}

void RunLobbyCommand(const uint8_t* command, uint32_t length, uint32_t sender) {
    const uint8_t code = command[0];
    // A host-only command from another player is dropped quietly, and reading goes on with the
    // next command.
    if (FromHostOnly(code) && sender != HostNetPlayer())
        return;
    switch (code) {
        case kCmdKeepAlive:
        // These codes have a length so that the block can be read past them, but they do nothing
        // in the lobby.
        case 0x3A:
        case 0x3B:
            return;
        case kLobbyDownloadPercent:
            StoreDownloadPercent(command[1], sender);
            return;
        case kLobbyJoinRequest:
            HandleJoinRequest(command, sender);
            return;
        case kLobbyReadyMark:
            // The sender was checked against the player limit in RunLobbyCommands, so it can serve
            // as an index here.
            LobbyReady[sender] = 1;
            return;
        case kLobbyGameModeStep:
            ReopenGame();
            return;
        default:
            RunLobbySetUpCommand(command, sender);
            // The receiver sees the command after its handler has run, and therefore the changed
            // state.
            KCallHook(gReceivers, &LobbyReceivers::command, command, length, sender);
            return;
    }
}

void Kick(uint8_t reason, uint32_t sender) {
    // Without a receiver for kicks the notice is sent directly.
    if (!gReceivers.kick) {
        SendKickNotice(reason, sender);
        return;
    }
    gReceivers.kick(reason, sender);
}

void RunOneMessage(uint32_t sender, const uint8_t* data, uint32_t size) {
    // One message may hold several parts, each led by its type: 0 is chat and 1 a notice. Type 2,
    // or a part that cannot be read, uses 0 bytes and ends the message, as the start of the next
    // part would be unknown.
    while (size > 0 && data[0] <= 2) {
        const uint8_t type = data[0];
        const uint32_t used = type == 2 ? 0 : HandleChatMessage(size, sender, data, type == 1);
        if (used == 0 || used > size)
            return;
        data += used;
        size -= used;
    }
}

} // namespace

LobbyReceivers SetLobbyReceivers(const LobbyReceivers& receivers) {
    // Hands back the receivers used until now, so a caller can restore them.
    return KReplaceHooks(gReceivers, receivers);
}

const LobbyReceivers& LobbyReceiversInUse() {
    return gReceivers;
}

void ResetLobbyCommands() {
    LobbyReady.fill(0);
    DownloadPercent.fill(0);
}

void RunLobbyCommands(const uint8_t* data, uint32_t length, uint32_t sender) {
    if (!data || sender >= KNET_MAX_PLAYERS)
        return;
    uint32_t at = 0;
    while (at < length) {
        const uint32_t commandLength = LobbyCommandLength(data[at]);
        // An unknown code or a command cut short ends the block, because no later boundary can be
        // found. The subtraction cannot wrap, as the loop holds at below length.
        if (commandLength == 0 || commandLength > length - at)
            return;
        RunLobbyCommand(data + at, commandLength, sender);
        at += commandLength;
    }
}

void HandleJoinRequest(const uint8_t* command, uint32_t sender) {
    if (!GameHost || sender >= KNET_MAX_PLAYERS)
        return;
    // Forgetting the last percentage makes the next one count as new, so the newcomer hears it
    // even if the value has not changed.
    LastSentDownloadPercent = 255;
    const uint32_t state = gReceivers.lobbyState ? gReceivers.lobbyState() : 0;
    // The host's own join runs while it opens the lobby.
    const bool ownJoin = int32_t(sender) == LocalNetPlayerId;
    // The checks go from the lobby to the place: state, version, saved game, then slot. Each
    // refusal kicks with its own reason and leaves the slots alone.
    if (state != kLobbyAcceptingPlayers && !ownJoin) {
        Kick(kJoinNotAccepting, sender);
        return;
    }
    // The version is read at byte 11, the protocol field of QueueJoinCommand.
    if (CommandOperandU16(command, 11) != kJoinProtocolVersion) {
        Kick(kJoinWrongVersion, sender);
        return;
    }
    // A resumed game takes only players of that saved game, each into its place.
    const uint8_t startSlot = command[1], savedSlot = command[2];
    if (const uint8_t refusal = ResumedJoinRefusal(startSlot, savedSlot, KLoadLE32(command + 3))) {
        Kick(refusal, sender);
        return;
    }
    uint8_t slot = ChooseJoinSlot(startSlot);
    // A player joining again gets its old slot back, reopened first.
    for (int32_t s = 7; s >= 0; --s) {
        PlayerSlot& old = PlayerSlots[size_t(s)];
        // Counting down means that with several old slots the lowest is used, and all of them are
        // reopened. Their saved slot entries go to 8, outside the slots 0 to 7, so the claim below
        // starts afresh.
        if (old.networkPlayerId == sender && old.type != kSlotOpenType && old.type != kSlotInactive) {
            old.type = kSlotOpenType;
            SavedSlotMap[size_t(s)] = 8;
            slot = uint8_t(s);
        }
    }
    // ClaimSavedSlot comes last, so it is not asked for a slot that is missing or taken.
    if (slot > 7 || PlayerSlots[slot].type != kSlotOpenType || !ClaimSavedSlot(slot, savedSlot)) {
        Kick(kJoinNoOpenSlot, sender);
        return;
    }
    PlayerSlot& taken = PlayerSlots[slot];
    taken.playerId = slot;
    taken.networkPlayerId = sender;
    taken.type = kSlotHuman;
    // Takes the slot's present race as its second argument, so it must run before anything
    // overwrites that race.
    taken.race = ResumedJoinRace(startSlot, taken.race);
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    // A player whose name cannot be read is still seated, with an empty name.
    if (!KNetGetPlayerName(sender, name, sizeof name))
        name[0] = 0;
    KStrCopy(taken.name, name, sizeof taken.name); // a longer name is cut to the slot's field
    LobbyPlayer& record = LobbyPlayers[sender];
    record.present = 1;
    // Bits 2 to 7 are cleared here, since the record starts anew; OnPlayerInfo keeps them for a
    // record already present.
    record.flags = uint16_t(CommandOperandU16(command, 7) & 0xFF03);
    record.info = CommandOperandU16(command, 9);
    record.protocol = CommandOperandU16(command, 11);
    KStrCopy(record.name, taken.name, sizeof record.name);
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    // Enters the newcomer in the map transfer; RequestGameStart waits until the transfer counts
    // everyone as done.
    if (MapTransfer* transfer = LobbyTransfer())
        transfer->AddUser(uint8_t(sender));
    AnnounceJoin(ownJoin, sender);
    // The receiver is told last, when slot, record and maps agree.
    KCallHook(gReceivers, &LobbyReceivers::joined, slot, sender, record.flags, record.info);
}

namespace {

void AnnounceJoin(bool ownJoin, uint32_t sender) {
    // The host's own join needs no records sent, for nobody else holds a table yet; it just
    // becomes a member.
    if (ownJoin) {
        LobbyState = kLobbyMember;
        return;
    }
    // The newcomer knows nothing of the lobby, so it needs the whole table and not just its own
    // slot. The queue keeps one buffer per slot, so repeated joins before a flush do not pile up.
    for (uint32_t s = 0; s < 8; ++s)
        QueueSlotChangeCommand(PlayerSlots[s]);
    for (uint32_t s = 0; s < 8; ++s)
        QueuePlayerInfoCommand(s);
    if (LobbyState != kLobbyNone)
        SendJoinNotice(sender);
    UpdateGameFullFlag();
}

} // namespace

// Gives the number of bytes used, by which RunOneMessage steps to the next part; 0 means the part
// is unusable and stops the reading.
uint32_t HandleChatMessage(uint32_t size, uint32_t sender, const uint8_t* part, bool isNotice) {
    if (sender > 7 || size < 2 || (gReceivers.isLobbyRecordInUse && !gReceivers.isLobbyRecordInUse(sender)))
        return 0;
    const char* text = reinterpret_cast<const char*>(part + 2);
    const uint32_t textLength = ValidateNetText(kChatBytes, size - 2, false, text, false);
    if (textLength == 0)
        return 0;
    // Two bytes stand before the text, type and an unused one, so a text of 6 bytes uses 8.
    const uint32_t used = textLength + 2;
    const uint32_t visible = gReceivers.chatVisibleMask ? gReceivers.chatVisibleMask() : 0xFF;
    const uint32_t player = NetPlayerToSelectionPlayer[sender];
    // A muted sender, or one without a player, is hidden but still counted as read, so the parts
    // behind it are not lost.
    if (!(visible & (1u << sender)) || player > 7)
        return used;
    if (isNotice) {
        const char* format = GetNetworkString(kNetStringNotice);
        const char* name = gReceivers.lobbyName ? gReceivers.lobbyName(sender) : "";
        // snprintf cuts a long line to the buffer and ends it.
        char line[256];
        // The table's text is used as a plain prefix, never as a format.
        std::snprintf(line, sizeof line, "%s %s %s", format ? format : "", name ? name : "", text);
        KCallHook(gReceivers, &LobbyReceivers::showNotice, line);
        return used;
    }
    // The line enters the replay at the frame in which it arrived.
    uint8_t command[2 + kChatBytes] = {kCmdChat, uint8_t(player)};
    // The command is zero-filled and recorded at its full 82 bytes, so whatever follows the text
    // is zero and chat has one fixed length in the replay.
    std::memcpy(command + 2, text, textLength);
    if (AppendReplayCommandHook)
        AppendReplayCommandHook(command, sizeof command, sender);
    KCallHook(gReceivers, &LobbyReceivers::printChat, uint8_t(player), text);
    return used;
}

void ReceiveDirectMessages() {
    // A single-player game has nobody to hear from.
    if (!MultiplayerGame)
        return;
    // Takes messages until the network has no more, so a single call empties the queue.
    for (;;) {
        uint32_t sender = 0, size = 0;
        const uint8_t* data = nullptr;
        if (!KNetReceiveMessage(&sender, &data, &size)) {
            // Nothing left, or a failure the session survives; anything
            // else ends the game through the network error path.
            const uint32_t error = KErrGetLastError();
            constexpr uint32_t kNotInGame = 0x8510006A, kCancelled = 1223, kAborted = 288;
            if (error != KERR_NET_NOTHING_WAITING && error != kNotInGame && error != kCancelled &&
                error != kAborted)
                ReportLastNetError(kNetMsgNetworkFailed, "lobby", 0);
            return;
        }
        // A message without data is skipped and the loop goes on.
        if (data)
            RunOneMessage(sender, data, size);
    }
}

void InstallLobbyCommands() {
    // Starts from the hooks in use and changes two of them, so those installed by others stay in
    // place.
    MatchHooks hooks = MatchHooksInUse();
    hooks.runLobbyCommands = [](const uint8_t* data, uint32_t size) {
        // The player id is signed and negative when nobody is active; cast to unsigned it would
        // become a huge sender.
        if (ActiveNetPlayerId >= 0)
            RunLobbyCommands(data, size, uint32_t(ActiveNetPlayerId));
    };
    hooks.serveDirectMessages = ReceiveDirectMessages;
    SetMatchHooks(hooks);
}

// Type, a zero byte, text and terminator. "gg" gives a length of 5. The array's size is part of
// its type, so a caller cannot pass a shorter buffer.
uint32_t BuildChatMessage(uint8_t kind, const char* text, uint8_t (&message)[kChatMessageTextLimit + 3]) {
    message[0] = kind;
    message[1] = 0;
    // Stops at the limit even if the text has no end before it; the three extra bytes of the array
    // hold the header and terminator.
    const uint32_t length = uint32_t(strnlen(text, kChatMessageTextLimit));
    std::memcpy(message + 2, text, length);
    message[2 + length] = 0;
    return length + 3;
}

bool SendChatMessage(uint8_t kind, const char* text, uint32_t netPlayer) {
    uint8_t message[kChatMessageTextLimit + 3];
    const uint32_t length = BuildChatMessage(kind, text, message);
    if (KNetSendMessage(netPlayer, message, length))
        return true;
    // Once a fatal network error is on screen, further failures are not shown over it.
    if (!FatalNetErrorShown)
        ReportLastNetError(kNetMsgSendFailed, "chat", 0);
    return false;
}

bool NetPlayerPresent(uint32_t netPlayer) {
    if (netPlayer > 7)
        return false;
    // The lobby's own records decide when a receiver supplies them; otherwise a human slot must
    // belong to the player.
    if (gReceivers.isLobbyRecordInUse)
        return gReceivers.isLobbyRecordInUse(netPlayer);
    for (const PlayerSlot& slot : PlayerSlots)
        if (slot.type == kSlotHuman && slot.networkPlayerId == netPlayer)
            return true;
    return false;
}

void SendChatText(const char* text, uint16_t recipients) {
    if (!text || !text[0] || recipients == 0)
        return;
    // Bit n addresses network player n: 0x05 sends to players 0 and 2, and bits above 7 are
    // ignored. Absent players are passed over, while a failed send ends the loop so that the same
    // error does not repeat for the rest.
    for (uint32_t n = 0; n < 8; ++n)
        if ((recipients & (1u << n)) && NetPlayerPresent(n) && !SendChatMessage(kChatMessageChat, text, n))
            return;
}
