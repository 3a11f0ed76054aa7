// The network error path: a failing network call, a failed match start and a
// few other failures are reported here with the number of their message in
// "rez\\network.tbl". Three codes are no errors; after the first fatal error
// every later one is ignored until the menus start again. A fatal error
// leaves the game and ends the match. A message that comes while nothing can
// show it is kept and shown once, later.
#pragma once
#include <cstdint>
#include <string>

// Messages of the network string table the match code reports with.
enum : uint32_t {
    kNetMsgNetworkFailed = 81,
    kNetMsgEventHandlersFailed = 86,
    kNetMsgSendFailed = 91,
    kNetMsgMeleeSetupFailed = 93,
    kNetMsgStartFailed = 97,
    kNetMsgSavedGameUnreadable = 98,
    kNetMsgSavedGameMapMissing = 99,
    kNetMsgTemplateMissing = 102,
};

extern bool FatalNetErrorShown;

// String n of the network table (1-based): null for 0, the empty text for a
// number past the table (or without a table).
const char* GetNetworkString(uint32_t n);
// The network string formatted with a name; a string whose placeholders are
// not exactly one "%s" is returned as it stands, never used as a format.
std::string NetworkStringWithName(uint32_t string, const char* name);
// The same for a format from a data file.
std::string FormatWithOneName(const char* format, const char* name);

// Reports an error; `source` and `line` name where it was met (or none).
void HandleNetError(uint32_t code, uint32_t messageId, const char* source, int32_t line, bool fatal);
// As HandleNetError with the library's text of the code already looked up.
void NetFatalError(uint32_t messageId, const char* text, const char* source, int32_t line, bool fatal);
// Reports the library's last error, unless a fatal one was shown already.
void ReportLastNetError(uint32_t messageId, const char* source, int32_t line);
// Shows a message now, or keeps it (replacing an older one) while the screen
// cannot show it.
void ShowNetworkError(int32_t line, const char* text, const char* source, uint32_t messageId);
// Shows a kept message once, when the display can show it (else it stays kept).
void ShowPendingNetError();
// The menus ran again: the next fatal error is shown.
void ResetNetErrors();

// Where a message goes: the interface's display (the fatal dialog over a
// match, the menus' error dialog) and whether it can show one now. Every
// message shown also goes to standard error as a line; without a display
// that line is all (tests, tools).
struct NetErrorDisplay {
    bool (*canShow)() = nullptr; // null: it can
    void (*show)(uint32_t messageId, const char* message, const char* detail) = nullptr;
};
// Installs a display; returns the one it replaces.
NetErrorDisplay SetNetErrorDisplay(const NetErrorDisplay& display);
// The messages shown since the last ResetNetErrorLog, for tests.
uint32_t NetErrorsShown();
uint32_t LastNetErrorMessage();
void ResetNetErrorLog();
