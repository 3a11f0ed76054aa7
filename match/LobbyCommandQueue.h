// The lobby commands waiting for the next lobby turn: one buffer per kind
// (a slot change per slot, a player record per network player, one of each
// request), a later request of a kind overwriting an earlier one, all
// flushed into the turn in a fixed order so that a joiner receives the whole
// slot table before its own join runs.
#pragma once
#include "state/PlayerSlot.h"

#include <array>
#include <cstdint>

// A network player's lobby record.
struct LobbyPlayer {
    uint8_t present = 0;
    uint16_t flags = 0;
    uint16_t info = 0;
    uint16_t protocol = 0;
    char name[25] = {};
};
extern std::array<LobbyPlayer, 8> LobbyPlayers;
extern uint8_t LastSentDownloadPercent; // 255: none sent

bool RequestGameStart();
void QueueDownloadProgressCommand(uint8_t percent);
void QueueSlotChangeCommand(const PlayerSlot& slot);
void QueuePlayerInfoCommand(uint32_t slot);
// The join request; with `runNow` (the host joining its own game) it runs
// at once as the host's own.
void QueueJoinCommand(uint16_t flags, uint16_t info, uint16_t protocol, uint8_t savedSlot, uint8_t startSlot,
                      uint32_t seed, bool runNow);
void QueueSetRaceCommand(uint8_t slot, uint8_t race);
bool QueueSetTeamCommand(uint8_t team);
bool QueueSetForceCommand(uint8_t force);
void QueueSlotStateCommand(uint8_t slot, uint8_t state);
void QueueMoveSlotCommand(uint8_t slot, uint8_t target);
void QueueGameParamsCommand(uint32_t seed);
void QueueReopenGameCommand();
// Queues every pending command into the turn (nothing in states 8 and 9;
// state 7 becomes 8 after it).
void FlushLobbyCommands();
void FreeLobbyCommands();
// Forgets the records and the pending commands (a new lobby).
void ResetLobbyCommandQueue();
