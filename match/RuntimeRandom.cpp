// The runtime generator: state x 214013 + 2531011, result bits 16..30.
#include "match/RuntimeRandom.h"

namespace {

uint32_t gState = 1;

} // namespace

void SeedRuntimeRandom(uint32_t seed) {
    gState = seed;
}

uint32_t RuntimeRandom() {
    gState = gState * 214013u + 2531011u;
    return (gState >> 16) & 0x7FFF;
}
