// Named stand-ins of the subsystems a match does not have yet.
#include "match/MatchStandIns.h"

#include <array>
#include <cstddef>

namespace {

// Names and call counts share one index, the StandIn value, so the names must follow the enum's
// order.
constexpr std::array<const char*, std::size_t(StandIn::Count)> kNames = {
    "console", "in-game dialogs", "menus",         "computer players",
    "scores",  "power fields",    "result report", "player drop",
};

// A missing initialiser would leave the last entry null; swapped names pass unnoticed.
static_assert(kNames.back() != nullptr, "every stand-in has its name");

std::array<uint32_t, std::size_t(StandIn::Count)> gCalls{};

} // namespace

const char* StandInName(StandIn which) {
    return kNames[std::size_t(which)];
}

void RunStandIn(StandIn which) {
    // Count itself is not a valid argument.
    ++gCalls[std::size_t(which)];
}

uint32_t StandInCalls(StandIn which) {
    return gCalls[std::size_t(which)];
}

void ResetStandInCalls() {
    gCalls = {};
}
