// What the game-screen input gives the shell outside a match: the default
// command handler (music and sound-effect toggles) and the saving of the
// processor throttle.
#pragma once
#include "shell/input.h"

#include <cstdint>

enum : uint32_t { kCommandToggleMusic = 40038, kCommandToggleSound = 40039 };

// InputProcs[16] outside a match: 40038 switches the music off or back on,
// 40039 the sound effects, each at once through the sound hooks. Nonzero
// when it took the command.
uint32_t DefaultCommandProc(_EVENT* event);
// Exit callback: writes "CPUThrottle" unless the exit is fatal.
void SaveCpuThrottle(uint8_t fatal);
