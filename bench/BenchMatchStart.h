// A fresh match of the map the benchmark's harness started, through the
// game's own match start with a fixed seed, after ending the one before.
#pragma once
#include "match/MatchEnd.h"
#include "match/MatchStart.h"

#include <cstdint>

inline bool StartAgain(uint32_t seed) {
    EndMatch(4);
    SinglePlayerStartPending = true;
    FixedSessionSeed = seed;
    const bool ok = StartMatch();
    FixedSessionSeed = 0;
    return ok;
}
