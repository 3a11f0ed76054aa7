// Connects the sound layer to the program at start-up: the shell's sound
// start and stop, the title music, the menus' interface sounds, the scroll
// tick, the once-a-second music step and fade timer, and the simulation's
// sound hook table.
#pragma once
#include <cstdint>

void InstallSound();
// The menus' interface sound hook: code 0 plays sound 166 (not again within
// 200 ms), code 1 sound 165, other codes nothing.
void MenuUiSound(uint32_t code);
