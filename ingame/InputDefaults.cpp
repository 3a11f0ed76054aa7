// The default command handler and the throttle's saving.
#include "ingame/InputDefaults.h"

#include "kavel/core/KReg.h"
#include "objects/SoundHooks.h"
#include "shell/modeloop.h"
#include "shell/options.h"

// Passes the two sound commands to the sound hooks, answering 1 even where no hook is set and 0
// for any other command, and saves the processor throttle unless the exit is fatal.
uint32_t DefaultCommandProc(_EVENT* event) {
    switch (event->key) {
        case kCommandToggleMusic:
            if (SoundHooksInUse().toggleMusic)
                SoundHooksInUse().toggleMusic();
            return 1;
        case kCommandToggleSound:
            if (SoundHooksInUse().toggleEffects)
                SoundHooksInUse().toggleEffects();
            return 1;
        default:
            return 0;
    }
}

void SaveCpuThrottle(uint8_t fatal) {
    if (!fatal)
        KRegSaveValue(kOptionsKey, "CPUThrottle", 0, CpuThrottle);
}
