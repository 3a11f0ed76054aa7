// A received turn of arbitrary bytes from one player through the command
// runner and the real executors, in a live match of four players: whatever
// the bytes say, no unit of a player who sent nothing may change, and the
// runner must stay inside the turn (the turn is a private copy, so a read
// past it hits the sanitizer's red zone). The first byte picks the sender
// (bits 0..2) and whether a logic frame runs first (bit 3), so the turns meet
// units in every state of their orders; the match starts afresh every few
// thousand turns.
// FUZZ_SECONDS=20
#include "fuzz/CommandWorld.h"
#include "match/CommandStream.h"
#include "match/GameRandom.h"
#include "match/TurnPipeline.h"
#include "objects/UnitServices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kTurnsPerMatch = 4000;

struct UnitBefore {
    bool inUse = false;
    uint8_t owner = 0;
    uint64_t hash = 0;
};

std::array<UnitBefore, kUnitPoolSize> Snapshot() {
    std::array<UnitBefore, kUnitPoolSize> out{};
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        const CUnit& u = UnitTable[i];
        if (u.sprite != nullptr)
            out[i] = {true, u.owner, harness::HashUnit(u)};
    }
    return out;
}

commandworld::World& TheWorld() {
    static commandworld::World* world = [] {
        static commandworld::World w;
        if (!w.Open())
            std::abort();
        return &w;
    }();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    commandworld::World& world = TheWorld();
    static uint32_t turns = 0;
    if (++turns % kTurnsPerMatch == 0) {
        std::string error;
        if (!world.Restart(error))
            std::abort();
    }
    const uint8_t sender = data[0] & 7;
    if (data[0] & 8)
        world.Match().RunFrame();
    const std::vector<uint8_t> turn(data + 1, data + size);
    const std::array<UnitBefore, kUnitPoolSize> before = Snapshot();

    ActiveNetPlayerId = sender;
    ActivePlayerId = sender;
    ActiveSelectionId = sender;
    SetGameRandomEnabled(1);
    const int32_t result = RunCommandStream(turn.data(), uint32_t(turn.size()), false);
    SetGameRandomEnabled(0);
    RestoreActiveIds();
    if (result > int32_t(turn.size()))
        std::abort();

    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        const UnitBefore& b = before[i];
        if (!b.inUse || b.owner == sender)
            continue;
        const CUnit& u = UnitTable[i];
        if (u.sprite == nullptr || u.owner != b.owner || harness::HashUnit(u) != b.hash) {
            std::fprintf(stderr, "a turn of player %u changed unit %u of player %u\n", sender, i, b.owner);
            std::abort();
        }
    }
    return 0;
}
