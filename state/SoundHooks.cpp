// The simulation's calls to the sound module.
#include "state/SoundHooks.h"

#include "kavel/core/KHooks.h"

namespace {

// Holds the installed sound player and passes map sounds on to it; a sound asked for before that
// is dropped silently.
SoundHooks gHooks;

} // namespace

SoundHooks SetSoundHooks(const SoundHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const SoundHooks& SoundHooksInUse() {
    return gHooks;
}

void PlayMapSound(uint32_t soundId, int32_t x, int32_t y, uint32_t a, uint32_t b) {
    if (gHooks.playSoundAtPos)
        gHooks.playSoundAtPos(soundId, x, y, a, b);
}
