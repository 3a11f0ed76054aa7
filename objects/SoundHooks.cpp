// The sound hook table of the simulation.
#include "objects/SoundHooks.h"

namespace {

SoundHooks gHooks;

} // namespace

SoundHooks SetSoundHooks(const SoundHooks& hooks) {
    const SoundHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const SoundHooks& SoundHooksInUse() {
    return gHooks;
}

void GamePlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum) {
    if (gHooks.playSoundAtPos)
        gHooks.playSoundAtPos(soundId, x, y, gate, minimum);
}

uint32_t GamePlaySoundAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum) {
    return gHooks.playSoundAtUnit ? gHooks.playSoundAtUnit(soundId, unit, gate, minimum) : 0;
}
