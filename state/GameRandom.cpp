// The game random generator: a 32-bit linear congruential generator
// (state * 22695477 + 1) whose draws are the state's bits 16..30.
#include "state/GameRandom.h"
#include "host/HostAssert.h"

uint32_t GameRandomSeed = 0;
uint32_t GameRandomEnabled = 0;
std::array<uint32_t, kRandomCallSites> GameRandomCallCounts{};
uint32_t GameRandomTotalCalls = 0;

namespace {

uint32_t Advance(uint8_t id) {
    ++GameRandomCallCounts[id];
    ++GameRandomTotalCalls;
    GameRandomSeed = GameRandomSeed * 22695477u + 1u;
    return (GameRandomSeed >> 16) & 0x7FFF;
}

} // namespace

uint32_t GameRandom(uint8_t id) {
    if (!GameRandomEnabled)
        return 0;
    return Advance(id);
}

uint32_t GameRandomRange(uint8_t id, uint32_t low, uint32_t high) {
    KAVEL_ASSERT(high >= low);
    if (!GameRandomEnabled)
        return low;
    const uint64_t r = Advance(id);
    // Wide product: r * span needs up to 47 bits once the span passes 2^17.
    // Narrower spans give the same result as the 32-bit form.
    const uint64_t span = uint64_t(high) - low + 1;
    return low + uint32_t((r * span) >> 15);
}

uint32_t SetGameRandomEnabled(uint32_t on) {
    const uint32_t previous = GameRandomEnabled;
    GameRandomEnabled = on;
    return previous;
}

void ResetGameRandom(uint32_t seed) {
    GameRandomSeed = seed;
    GameRandomCallCounts.fill(0);
    GameRandomTotalCalls = 0;
}
