// The default command handler and the throttle's saving.
#include "ingame/InputDefaults.h"

#include "kavel/core/KReg.h"
#include "shell/modeloop.h"
#include "shell/options.h"

namespace {

uint32_t gLastMusicVolume = 0;
uint32_t gLastSfxVolume = 0;

void Toggle(uint32_t& volume, uint32_t& last) {
    if (volume) {
        last = volume;
        volume = 0;
        return;
    }
    volume = last;
}

} // namespace

uint32_t DefaultCommandProc(_EVENT* event) {
    switch (event->key) {
        case kCommandToggleMusic:
            Toggle(MusicVolume, gLastMusicVolume);
            return 1;
        case kCommandToggleSound:
            Toggle(SfxVolume, gLastSfxVolume);
            return 1;
        default:
            return 0;
    }
}

void SaveCpuThrottle(uint8_t fatal) {
    if (!fatal)
        KRegSaveValue(kOptionsKey, "CPUThrottle", 0, CpuThrottle);
}
