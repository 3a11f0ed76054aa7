// The network error path of a match: ignored codes, the once-only fatal
// error and the end of the match it causes.
#include "match/NetError.h"
#include "kavel/core/KErr.h"
#include "match/GameLoop.h"
#include "state/MatchHooks.h"

bool FatalNetErrorShown = false;

namespace {

// The menus' AppMode, entered after a fatal network error.
constexpr uint16_t kAppModeMenus = 4;

bool IsIgnoredCode(uint32_t code) {
    return code == 288 || code == KERR_NET_NO_SUCH_PLAYER || code == 1223;
}

} // namespace

void HandleNetError(uint32_t code, uint32_t messageId, const char*, int32_t, bool fatal) {
    if (IsIgnoredCode(code) || FatalNetErrorShown)
        return;
    if (fatal)
        FatalNetErrorShown = true;
    CallHook(MatchHooksInUse().showNetError, code, messageId);
    if (!fatal)
        return;
    MatchRunning = false;
    NextAppMode = kAppModeMenus;
}

void ReportLastNetError(uint32_t messageId, const char* source, int32_t line) {
    if (!FatalNetErrorShown)
        HandleNetError(KErrGetLastError(), messageId, source, line, true);
}

void ResetNetErrors() {
    FatalNetErrorShown = false;
}
