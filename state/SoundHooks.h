// The sounds the simulation asks for. The sound module sits above the game
// and installs its player here at program start-up (InstallSoundHooks); until
// then, and in programs without it, the game is silent.
#pragma once
#include <cstdint>

struct SoundHooks {
    // Plays a sound at a map position when the local player sees it (the
    // game passes 1 and 0 as the last two arguments).
    void (*playSoundAtPos)(uint32_t soundId, int32_t x, int32_t y, uint32_t a, uint32_t b) = nullptr;
};
SoundHooks SetSoundHooks(const SoundHooks& hooks);
const SoundHooks& SoundHooksInUse();

// Plays a positional sound through the installed player, if any.
void PlayMapSound(uint32_t soundId, int32_t x, int32_t y, uint32_t a, uint32_t b);
