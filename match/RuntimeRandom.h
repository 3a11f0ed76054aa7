// The runtime generator for choices that do not change the simulation (the
// music rotation, the time-out dialog's player order, the cheat key): our
// own 15-bit linear congruential generator, the same on every machine and
// build, never the host's rand.
#pragma once
#include <cstdint>

void SeedRuntimeRandom(uint32_t seed);
// 0..0x7FFF.
uint32_t RuntimeRandom();
