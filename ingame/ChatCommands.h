// The chat's slash commands: muting and unmuting players, whispering,
// replying to the last whisperer, and on the online service every other
// command passed to the service from a queue, at most one every two
// seconds. Also the whisper itself and the provider's own texts shown as
// program lines.
#pragma once
#include "match/NetError.h"

#include <cstdint>
#include <string>

constexpr uint32_t kReplyNameSize = 25;
constexpr uint32_t kServiceTextLimit = 128;
constexpr uint32_t kServiceTextIntervalMs = 2000;
// Bit n: chat from network player n is shown (muting clears it).
extern uint16_t ChatVisibleMask;
// Whom the reply commands answer, as the network provider names it.
extern char ReplyName[kReplyNameSize];

// 1 when the text was a slash command (then consumed), 0 otherwise.
uint32_t ParseChatCommand(const char* text);
// A private line to one network player, shown locally as "To name: text"
// (on the menus' lobby screen a lobby whisper).
void WhisperToPlayer(uint32_t netPlayer, const char* text);
// Queues a text for the online service (nothing in any other game).
void QueueServiceText(const char* text);
// Passes the first queued text on, once two seconds passed since the last.
void ForwardServiceCommand();
// The texts waiting for the service.
uint32_t ServiceTextsQueued();
// Drops the queue and forgets the mutes (a match begins).
void ResetChatCommands();
// The handler of the provider's text event: the text as a line of the match.
void ShowProgramChatLine(void* event);
// NetworkStringWithName and FormatWithOneName: match/NetError.h.
// The text is a name the service may be sent in a command: not empty, no
// blank, no '/' and no control character.
bool IsPlainServiceName(const char* name);
