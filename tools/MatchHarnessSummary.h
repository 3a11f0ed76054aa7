// A readable account of what each player of a headless match holds and
// does: workers, army units by type, buildings by type, resources, supply,
// and the computer players' towns and attack waves (prepared, launched,
// staging). The harness prints it every so many frames so a match of
// computer players can be followed without a screen.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

namespace harness {

class MatchSummary {
  public:
    // Looks at the computer players' staging records once per logic frame,
    // counting the waves that set off.
    void Observe();
    // Writes one block of lines for every player 0..7 that owns a unit.
    void Print(uint32_t frame, std::FILE* out) const;
    uint32_t WavesLaunched(uint8_t player) const { return launched_[player]; }

  private:
    std::array<uint16_t, 8> staging_{};    // staging region plus one seen last frame
    std::array<uint32_t, 8> prepared_{};   // waves whose staging record was seen
    std::array<uint32_t, 8> launched_{};   // waves that set off
    std::array<uint32_t, 8> lastLaunch_{}; // units of the last wave that set off
};

} // namespace harness
