// The network error path of a match: ignored codes, the once-only fatal
// error, the end of the match it causes and the kept message.
#include "match/NetError.h"

#include "kavel/core/KErr.h"
#include "match/GameLoop.h"
#include "match/MatchStandIns.h"
#include "match/NetHousekeeping.h"
#include "match/TurnPipeline.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include <cstdio>
#include <cstring>

// Turns a failed network call into at most one message and, when it is fatal, the end of the
// match. HandleNetError filters the code, looks up its text and passes on to NetFatalError, which
// leaves the game and flags the error before showing it. ShowNetworkError then either displays the
// message or stores it in a single slot that ShowPendingNetError empties later. The flag stays set
// until ResetNetErrors, and until then new reports through the two handlers are dropped.
bool FatalNetErrorShown = false;

namespace {

constexpr uint32_t kErrorTextChars = 256;

struct PendingMessage {
    uint32_t messageId = 0; // 0: none
    std::string text;
    std::string source;
    int32_t line = 0;
};

PendingMessage gPending;
NetErrorDisplay gDisplay;
uint32_t gShown = 0;
uint32_t gLastShown = 0;

bool IsIgnoredCode(uint32_t code) {
    return code == 288 || code == KERR_NET_NO_SUCH_PLAYER || code == 1223;
}

std::string Compose(const char* text, const char* source, int32_t line) {
    if (!text)
        return {};
    if (source && line != 0) {
        char composed[kErrorTextChars * 2];
        std::snprintf(composed, sizeof composed, "%s file: %s:%d", text, source, int(line));
        return composed;
    }
    return text;
}

void Display(uint32_t messageId, const std::string& detail) {
    ++gShown;
    gLastShown = messageId;
    const char* message = GetNetworkString(messageId);
    // The line goes to standard error also when a dialog shows it, for a
    // player who started the program from a terminal and for the logs.
    std::fprintf(stderr, "Korvantis: %s%s%s\n", message && *message ? message : "network error",
                 detail.empty() ? "" : " ", detail.c_str());
    if (gDisplay.show)
        gDisplay.show(messageId, message ? message : "", detail.c_str());
}

} // namespace

const char* GetNetworkString(uint32_t n) {
    if (n == 0)
        return nullptr;
    const char* s = StringTableEntry(NetworkStringTable, n);
    return s ? s : "";
}

std::string NetworkStringWithName(uint32_t string, const char* name) {
    const char* format = GetNetworkString(string);
    return FormatWithOneName(format ? format : "", name);
}

std::string FormatWithOneName(const char* format, const char* name) {
    const char* first = std::strchr(format, '%');
    if (!first)
        return format;
    // The test for 's' comes first, so a '%' at the very end of the format stops here and first +
    // 2 is not read past the terminator. "%s left" with "Ann" gives "Ann left"; "%d left" comes
    // back unchanged.
    if (first[1] != 's' || std::strchr(first + 2, '%'))
        return format;
    std::string text(format, first);
    text += name;
    text += first + 2;
    return text;
}

void HandleNetError(uint32_t code, uint32_t messageId, const char* source, int32_t line, bool fatal) {
    if (IsIgnoredCode(code) || FatalNetErrorShown)
        return;
    char text[kErrorTextChars] = {};
    if (!KErrGetErrorText(code, text, sizeof text))
        text[0] = '\0';
    // The hook gets the raw code and runs for non-fatal errors too, before anything is shown.
    CallHook(MatchHooksInUse().showNetError, code, messageId);
    NetFatalError(messageId, text, source, line, fatal);
}

void NetFatalError(uint32_t messageId, const char* text, const char* source, int32_t line, bool fatal) {
    if (FatalNetErrorShown)
        return;
    if (!fatal) {
        // A non-fatal error shows its message alone, without text or place, and changes neither
        // the game nor the flag.
        ShowNetworkError(0, nullptr, nullptr, messageId);
        return;
    }
    LeaveNetGame(kLeaveReasonError);
    // Set before the display is called, so an error reported from inside it is dropped instead of
    // opening a second message.
    FatalNetErrorShown = true;
    ShowNetworkError(line, text, source, messageId);
    // Either sign of a match is enough. At the menus with no match running, the mode stays as it
    // is.
    if (AppMode == kAppModeInMatch || MatchRunning) {
        MatchRunning = false;
        NextAppMode = kAppModeMenus;
        if (!ReplayPlayback)
            ReplayEndFrame = FrameCount;
    }
    RunStandIn(StandIn::Menus);
}

void ReportLastNetError(uint32_t messageId, const char* source, int32_t line) {
    if (!FatalNetErrorShown)
        HandleNetError(KErrGetLastError(), messageId, source, line, true);
}

void ShowNetworkError(int32_t line, const char* text, const char* source, uint32_t messageId) {
    if (gDisplay.canShow && !gDisplay.canShow()) {
        gPending = {messageId, text ? text : "", source ? source : "", line};
        return;
    }
    Display(messageId, Compose(text, source, line));
}

void ShowPendingNetError() {
    // Asked before a screen is up (the menus start with it), the message
    // waits for the screen, whose activation asks again.
    if (gPending.messageId == 0 || (gDisplay.canShow && !gDisplay.canShow()))
        return;
    const PendingMessage pending = std::move(gPending);
    // Moving from the slot leaves its messageId in place, so without this reset the same message
    // would be shown again. It comes before Display so that a message stored during the display is
    // not wiped.
    gPending = {};
    Display(pending.messageId,
            Compose(pending.text.empty() ? nullptr : pending.text.c_str(),
                    pending.source.empty() ? nullptr : pending.source.c_str(), pending.line));
}

void ResetNetErrors() {
    // The kept message survives this, so the menus can still show it.
    FatalNetErrorShown = false;
}

NetErrorDisplay SetNetErrorDisplay(const NetErrorDisplay& display) {
    const NetErrorDisplay previous = gDisplay;
    gDisplay = display;
    return previous;
}

uint32_t NetErrorsShown() {
    return gShown;
}

uint32_t LastNetErrorMessage() {
    return gLastShown;
}

void ResetNetErrorLog() {
    gShown = 0;
    gLastShown = 0;
    gPending = {};
}
