// Player colour rows and the colour a sprite is drawn in.
#include "objects/PlayerColours.h"

#include "state/MatchShared.h"

std::array<std::array<uint8_t, kPlayerColourEntries>, kPlayerCount> PlayerColourRows{};
std::array<uint32_t, 8> ColourSlot{};
uint8_t AllianceColourMode = 0;
uint8_t CurrentColourSlot = 0;

namespace {

constexpr uint8_t kRelationModeColours = 2;
constexpr uint8_t kOwnColour = 2;
constexpr uint8_t kAllyColour = 7;
constexpr uint8_t kEnemyColour = 0;

} // namespace

void ResetPlayerColours() {
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        for (uint32_t n = 0; n < kPlayerColourEntries; ++n)
            PlayerColourRows[p][n] = uint8_t(16 + p * kPlayerColourEntries + n);
    }
    for (uint32_t p = 0; p < ColourSlot.size(); ++p)
        ColourSlot[p] = p;
    AllianceColourMode = 0;
    CurrentColourSlot = 0;
}

uint8_t GetPlayerColor(uint8_t player) {
    if (AllianceColourMode != kRelationModeColours)
        return player;
    uint8_t wanted = kEnemyColour;
    if (player == LocalPlayerId)
        wanted = kOwnColour;
    else if (player < kPlayerCount && LocalPlayerId < kPlayerCount && AllianceTable[LocalPlayerId][player])
        wanted = kAllyColour;
    for (uint32_t i = 0; i < ColourSlot.size(); ++i) {
        if (ColourSlot[i] == wanted)
            return uint8_t(i);
    }
    return wanted;
}
