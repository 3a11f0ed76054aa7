// The sound hook table of the simulation.
#include "objects/SoundHooks.h"

#include "kavel/core/KHooks.h"

namespace {

// Holds the one table of sound calls that the simulation goes through; a new table replaces it
// whole, and a call uses whichever table is installed at that moment.
SoundHooks gHooks;

} // namespace

SoundHooks SetSoundHooks(const SoundHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const SoundHooks& SoundHooksInUse() {
    return gHooks;
}

void GamePlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum) {
    KCallHook(gHooks, &SoundHooks::playSoundAtPos, soundId, x, y, gate, minimum);
}

uint32_t GamePlaySoundAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum) {
    // Without an entry the answer is 0, the same as a sound that did not start.
    return gHooks.playSoundAtUnit ? gHooks.playSoundAtUnit(soundId, unit, gate, minimum) : 0;
}
