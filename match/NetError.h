// The network error path: a failing network call is reported here with the
// library's error code and the number of its message. Three codes are no
// errors; after the first fatal error every later one is ignored until the
// menus start again. A fatal error leaves the game and ends the match.
#pragma once
#include <cstdint>

// Messages of the network string table the match code reports with.
enum : uint32_t {
    kNetMsgNetworkFailed = 81,
    kNetMsgSendFailed = 91,
};

extern bool FatalNetErrorShown;

// Reports an error; `source` and `line` name where it was met (or none).
void HandleNetError(uint32_t code, uint32_t messageId, const char* source, int32_t line, bool fatal);
// Reports the library's last error, unless a fatal one was shown already.
void ReportLastNetError(uint32_t messageId, const char* source, int32_t line);
// The menus ran again: the next fatal error is shown.
void ResetNetErrors();
