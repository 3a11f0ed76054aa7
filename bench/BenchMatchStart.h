// A fresh match of the map the benchmark's harness started, through the
// game's own match start with a fixed seed, after ending the one before.
#pragma once
#include "match/MatchEnd.h"
#include "match/MatchStart.h"

#include <cstdint>

inline void EndForAnotherStart(uint32_t seed) {
    EndMatch(4);
    SinglePlayerStartPending = true;
    FixedSessionSeed = seed;
}

// The start alone, after EndForAnotherStart.
inline bool StartPrepared() {
    const bool ok = StartMatch();
    FixedSessionSeed = 0;
    return ok;
}

inline bool StartAgain(uint32_t seed) {
    EndForAnotherStart(seed);
    return StartPrepared();
}
