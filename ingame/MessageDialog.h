// Who hears the local player's chat: the audience chosen in the message
// dialog (everybody, the allies, one player or, in team games, one force)
// and the mask of network players that chat is sent to.
#pragma once
#include <cstdint>

// 0..7 a player (a force in team games), kChatToEverybody, kChatToAllies.
extern uint8_t ChatTarget;
// Bit n: network player n receives the local chat; 0xFFFF everybody.
extern uint16_t ChatRecipients;
constexpr uint8_t kChatToEverybody = 8;
constexpr uint8_t kChatToAllies = 9;
constexpr uint16_t kEverybody = 0xFFFF;

// ChatRecipients = the local player's allies (the local player included):
// in a team game every human of each allied player's force.
void SelectAllyRecipients();
// Adds the network player of every human slot of the force.
void AddForceToRecipients(uint8_t force);
// A match begins: the allies receive the chat; the audience is the allies in
// game type 15, else everybody (everybody while a replay is watched).
void ResetChatAudience();

#include "shell/dlg/ctrl.h"

// The message dialog ("rez\\msgfltr.bin", from the minimap's message
// button): everybody, the allies or one player (one force in team games).
extern uint8_t MsgDialogChoice;
// The list entry last chosen (255 after an empty list).
extern uint8_t MsgDialogListIndex;
void OpenMessageDialog();
uint32_t MsgDialogProc(_CTRL* dialog, _EVENT* event);
