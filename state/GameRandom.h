// The game random generator: the one source of random choices that change the
// simulation. It advances only while enabled (inside a logic frame, around the
// victory test, while commands run and while replay commands are fed), so
// every machine and every replay draws the same numbers in the same order.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kRandomCallSites = 256;

// Generator state: seeded from the session seed at match start, saved and
// restored with saved games.
extern uint32_t GameRandomSeed;
extern uint32_t GameRandomEnabled;
// Draws per call-site id and in total; for statistics only.
extern std::array<uint32_t, kRandomCallSites> GameRandomCallCounts;
extern uint32_t GameRandomTotalCalls;

// Advances the state and returns its bits 16..30 (0..32767); 0 without
// advancing while disabled. `id` is the call site's fixed id.
uint32_t GameRandom(uint8_t id);
// A draw in low..high inclusive (high >= low); `low` without advancing while
// disabled. Every range is covered, the full 32-bit one included.
uint32_t GameRandomRange(uint8_t id, uint32_t low, uint32_t high);
// Sets the enable flag and returns the previous value.
uint32_t SetGameRandomEnabled(uint32_t on);
// Seeds the state and clears the statistics (match start).
void ResetGameRandom(uint32_t seed);

// Enables the generator for one scope and restores the previous flag.
class ScopedGameRandom {
  public:
    ScopedGameRandom() : previous_(SetGameRandomEnabled(1)) {}
    ~ScopedGameRandom() { SetGameRandomEnabled(previous_); }
    ScopedGameRandom(const ScopedGameRandom&) = delete;
    ScopedGameRandom& operator=(const ScopedGameRandom&) = delete;

  private:
    uint32_t previous_;
};
