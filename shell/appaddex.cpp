// The exit list. The slots are allocated on the first registration and freed
// after the list has run; the top index falls as each slot runs, so the list
// runs once from slot 31 down even when a callback ends the process or asks
// for the list to run again.
#include "shell/appaddex.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"

namespace {

ExitCallback* ExitCallbacks = nullptr;
int16_t ExitCallbackTop = kExitSlotCount - 1;
bool ExitRunning = false;

} // namespace

bool RegisterExitCallback(ExitCallback callback) {
    if (!ExitCallbacks) {
        ExitCallbacks = static_cast<ExitCallback*>(
            KMemAlloc(uint32_t(kExitSlotCount * sizeof(ExitCallback)), "appaddex", __LINE__, KMEM_ZERO));
        if (!ExitCallbacks)
            FatalError("APPADDEX:0");
    }
    int32_t lowestEmpty = -1;
    for (uint32_t slot = 0; slot < kExitSlotCount; ++slot) {
        if (ExitCallbacks[slot] == callback)
            return false;
        if (!ExitCallbacks[slot] && lowestEmpty < 0)
            lowestEmpty = int32_t(slot);
    }
    if (lowestEmpty < 0)
        FatalError("APPADDEX:1");
    ExitCallbacks[lowestEmpty] = callback;
    return true;
}

void RunExitCallbacks(uint8_t fatal) {
    if (!ExitCallbacks || ExitRunning)
        return;
    ExitRunning = true;
    while (ExitCallbackTop >= 0) {
        const int16_t slot = ExitCallbackTop--;
        const ExitCallback callback = ExitCallbacks[slot];
        ExitCallbacks[slot] = nullptr;
        if (callback)
            callback(fatal);
    }
    KMemFree(ExitCallbacks, "appexi", __LINE__, 0);
    ExitCallbacks = nullptr;
}

bool ExitCallbacksRunning() {
    return ExitRunning;
}

void ResetExitCallbacksForTesting() {
    if (ExitCallbacks)
        KMemFree(ExitCallbacks, "appexi", __LINE__, 0);
    ExitCallbacks = nullptr;
    ExitCallbackTop = kExitSlotCount - 1;
    ExitRunning = false;
}
