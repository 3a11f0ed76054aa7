// The slash commands, whispers and the service queue.
#include "ingame/ChatCommands.h"

#include "host/HostThread.h"
#include "ingame/GameMenu.h"
#include "ingame/TextLines.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/LeagueSupport.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/ReplayFile.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <strings.h>

// Handles lines that begin with a slash: it mutes, whispers, replies or passes the text to the
// online service. ParseChatCommand tries mutes, then replies; what is left goes to the service in
// a service game and is tried as a whisper in other games. Service texts share one queue, which
// QueueServiceText fills and ForwardServiceCommand empties one text per call, so the latter has to
// be called repeatedly. Lines shown to the local player pass through ShowProgramLine, which
// chooses between the lobby's chat box and the match's text lines.
uint16_t ChatVisibleMask = 0xFFFF;
char ReplyName[kReplyNameSize] = {};

namespace {

constexpr uint32_t kMutedString = 77;
constexpr uint32_t kUnmutedString = 78;
constexpr uint32_t kWhisperString = 79;
constexpr size_t kShownLineLimit = 259;
constexpr size_t kReplyCommandLimit = 271;
constexpr uint32_t kLobbyScreenId = 3;
constexpr int32_t kProgramOrigin = -1;

std::deque<std::string> gServiceTexts;
uint32_t gLastServiceTextTick = 0;

// The rest after a keyword (compared without case, its blank included), or null.
const char* AfterKeyword(const char* text, const char* keyword) {
    // The keywords carry their trailing blank, so "w " does not match "whisper Bob" and a bare
    // "/r" matches nothing. A text shorter than the keyword fails at its terminator, so the
    // returned pointer stays inside the string.
    const size_t n = std::strlen(keyword);
    return strncasecmp(text, keyword, n) == 0 ? text + n : nullptr;
}

const char* AfterAnyKeyword(const char* text, std::initializer_list<const char*> keywords) {
    for (const char* keyword : keywords)
        if (const char* rest = AfterKeyword(text, keyword))
            return rest;
    return nullptr;
}

// The first human slot whose name begins `text` (without case), followed by
// a blank when `blankAfter`; 8 for none.
uint32_t NamedHumanSlot(const char* text, bool blankAfter) {
    for (uint32_t p = 0; p < 8; ++p) {
        const PlayerSlot& slot = PlayerSlots[p];
        // The length is bounded by the field because a full-length name may have no terminator. An
        // empty name must be refused here: a comparison of zero characters succeeds for every
        // text.
        const size_t n = strnlen(slot.name, sizeof slot.name);
        if (slot.type == kSlotHuman && n > 0 && strncasecmp(text, slot.name, n) == 0 &&
            (!blankAfter || text[n] == ' '))
            return p;
    }
    // One past the last slot; callers test for p > 7 before they index PlayerSlots.
    return 8;
}

// The menus' lobby screen is up: the commands' lines go to its chat box and
// whispers go as lobby messages.
bool OnLobbyScreen() {
    return AppMode != kAppModeInMatch && GlueScreenId == kLobbyScreenId;
}

void ShowProgramLine(const std::string& line) {
    const std::string shown = line.substr(0, kShownLineLimit);
    if (OnLobbyScreen())
        KCallHook(LobbyScreenHooksInUse(), &LobbyScreenHooks::addChatLine, kProgramOrigin, shown.c_str());
    else
        PrintTextLine(0, shown.c_str());
}

bool IsOnlineServiceGame() {
    return MultiplayerGame && OnOnlineService();
}

// A mute or unmute of the named player; false when it names nobody.
bool MuteCommand(const char* name, bool shown) {
    const uint32_t p = NamedHumanSlot(name, false);
    if (p > 7)
        return false;
    const uint32_t id = PlayerSlots[p].networkPlayerId;
    // The mask is indexed by network player id, not by slot, and has 16 bits. Muting id 3 clears
    // 0x0008, which turns 0xFFFF into 0xFFF7.
    if (id < 16) {
        const uint16_t bit = uint16_t(1u << id);
        ChatVisibleMask = uint16_t(shown ? ChatVisibleMask | bit : ChatVisibleMask & ~bit);
    }
    // While a replay plays back in a match the slots hold the replay's
    // players: the line names the live game's player.
    const PlayerSlot& named =
        ReplayPlayback && AppMode == kAppModeInMatch ? LivePlayerSlots[p] : PlayerSlots[p];
    // One byte longer than the field and zeroed, so the copy is terminated even when the name
    // fills all of its bytes.
    char slotName[sizeof named.name + 1] = {};
    std::memcpy(slotName, named.name, sizeof named.name);
    ShowProgramLine(NetworkStringWithName(shown ? kUnmutedString : kMutedString, slotName));
    return true;
}

void ReplyCommand(const char* text) {
    if (IsOnlineServiceGame()) {
        // The name becomes one word of the "/w" command, so a blank or slash in it would change
        // how the command is read. Such a reply is dropped.
        if (!IsPlainServiceName(ReplyName))
            return;
        std::string command = std::string("/w ") + ReplyName + " " + text;
        QueueServiceText(command.substr(0, kReplyCommandLimit).c_str());
        return;
    }
    // Outside the service the name is looked up among the human slots, whole and without case.
    // With no match, or an empty ReplyName, nothing is sent.
    for (uint32_t p = 0; p < 8; ++p)
        if (PlayerSlots[p].type == kSlotHuman && ReplyName[0] &&
            strncasecmp(PlayerSlots[p].name, ReplyName, sizeof PlayerSlots[p].name) == 0) {
            WhisperToPlayer(PlayerSlots[p].networkPlayerId, text);
            return;
        }
}

void WhisperCommand(const char* rest) {
    const uint32_t p = NamedHumanSlot(rest, true);
    if (p > 7)
        return;
    // NamedHumanSlot has checked that a blank follows the name, so after + 1 is the start of the
    // message: for "Bob hi" it points at "hi".
    const char* after = rest + strnlen(PlayerSlots[p].name, sizeof PlayerSlots[p].name);
    WhisperToPlayer(PlayerSlots[p].networkPlayerId, after + 1);
}

} // namespace

bool IsPlainServiceName(const char* name) {
    if (!name[0])
        return false;
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // count as control characters.
    for (const char* c = name; *c; ++c)
        if (*c == ' ' || *c == '/' || uint8_t(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

uint32_t ParseChatCommand(const char* text) {
    if (!text || text[0] != '/')
        return 0;
    const char* command = text + 1;
    // A mute acts locally and the whole line is also queued for the service. If the name matches
    // no human slot the line falls through, so in a service game it still reaches the service
    // through the general branch below.
    if (const char* name = AfterAnyKeyword(command, {"squelch ", "ignore "});
        name && MuteCommand(name, false)) {
        QueueServiceText(text);
        return 1;
    }
    if (const char* name = AfterAnyKeyword(command, {"unsquelch ", "unignore "});
        name && MuteCommand(name, true)) {
        QueueServiceText(text);
        return 1;
    }
    // Must come before the service branch, because ReplyCommand has to put the stored name into
    // the command first.
    if (const char* reply = AfterAnyKeyword(command, {"reply ", "r "})) {
        ReplyCommand(reply);
        return 1;
    }
    if (IsOnlineServiceGame()) {
        QueueServiceText(text);
        return 1;
    }
    if (const char* rest = AfterAnyKeyword(command, {"whisper ", "msg ", "w ", "m "}))
        WhisperCommand(rest);
    // An unknown or malformed command is consumed too, so it is not sent as ordinary chat.
    return 1;
}

void WhisperToPlayer(uint32_t netPlayer, const char* text) {
    if (!text || !text[0] || netPlayer > 7)
        return;
    if (OnLobbyScreen()) {
        SendLobbyWhisper(netPlayer, text); // it checks the lobby record and shows the line
        return;
    }
    if (!NetPlayerPresent(netPlayer))
        return;
    if (std::strlen(text) > kChatMessageTextLimit)
        return;
    // The local line is printed only after the send succeeded, so a refused whisper leaves no "To"
    // line.
    if (!SendChatMessage(kChatMessageWhisper, text, netPlayer))
        return;
    const char* name = "";
    for (const PlayerSlot& slot : PlayerSlots)
        if (slot.type == kSlotHuman && slot.networkPlayerId == netPlayer) {
            name = slot.name;
            break;
        }
    char slotName[sizeof PlayerSlots[0].name + 1] = {};
    std::memcpy(slotName, name, strnlen(name, sizeof PlayerSlots[0].name));
    ShowProgramLine(NetworkStringWithName(kWhisperString, slotName) + " " + text);
}

void QueueServiceText(const char* text) {
    // A text of 127 characters is accepted; one of 128 is dropped whole, not shortened.
    if (!IsOnlineServiceGame() || !text || !text[0] || std::strlen(text) >= kServiceTextLimit)
        return;
    gServiceTexts.emplace_back(text);
}

void ForwardServiceCommand() {
    if (!IsOnlineServiceGame() || gServiceTexts.empty())
        return;
    const uint32_t now = host::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000700 it gives 0x800, or 2048 ms, which is enough to send.
    if (now - gLastServiceTextTick < kServiceTextIntervalMs)
        return;
    gLastServiceTextTick = now;
    // Copied before pop_front, which destroys the queued string.
    const std::string text = gServiceTexts.front();
    gServiceTexts.pop_front();
    // These are prefix tests and need a league name. "/league" goes as a server command alone,
    // "/stats" both as a server command and as channel text, and everything else as channel text.
    if (!LeagueName.empty() && strncasecmp(text.c_str(), "/league", 7) == 0) {
        KNetSendServerCommand(text.c_str(), nullptr);
    } else if (!LeagueName.empty() && strncasecmp(text.c_str(), "/stats", 6) == 0) {
        KNetSendServerCommand(text.c_str(), nullptr);
        KNetSendGameChannelText(text.c_str());
    } else {
        KNetSendGameChannelText(text.c_str());
    }
}

uint32_t ServiceTextsQueued() {
    return uint32_t(gServiceTexts.size());
}

void ResetChatCommands() {
    gServiceTexts.clear();
    // Set back by one full interval, so the first text of the match need not wait.
    gLastServiceTextTick = host::GetTickCount() - kServiceTextIntervalMs;
    ChatVisibleMask = 0xFFFF;
}

void ShowProgramChatLine(void* event) {
    const KNETEVENT* e = static_cast<const KNETEVENT*>(event);
    if (!e || !e->data || e->size == 0 || AppMode != kAppModeInMatch)
        return;
    const char* text = static_cast<const char*>(e->data);
    // The event's data is bounded by its size and may lack a terminator, so it is copied into a
    // string first.
    ShowProgramLine(std::string(text, strnlen(text, e->size)));
}
