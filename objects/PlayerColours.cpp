// Player colour rows and the colour a sprite is drawn in.
#include "objects/PlayerColours.h"

#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmp.h"
#include "shell/appexi.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/RandomCallerIds.h"

#include <vector>

// Keeps the colour tables that drawing reads and reorders them for a match. Loading gives row p to
// player p; ShuffleColorSlots changes only ColourSlot, and the rows move when InitPlayerColors
// applies it. gRowSources is moved together with the rows, so PlayerColourSlotOf can tell which
// original row a player now shows. Relation colours are a separate view, computed from the
// alliances and the local player.
std::array<std::array<uint8_t, kPlayerColourEntries>, kPlayerCount> PlayerColourRows{};
std::array<uint32_t, 8> ColourSlot{};
uint8_t AllianceColourMode = 0;
uint8_t CurrentColourSlot = 0;
std::array<uint8_t, kPlayerCount> MinimapColours{};
std::array<uint8_t, kPlayerCount> RelationColours{};
std::array<uint8_t, 8> ScenarioPlayerColours{};

namespace {

constexpr uint8_t kRelationModeColours = 2;
constexpr uint8_t kOwnColour = 2;
constexpr uint8_t kAllyColour = 7;
constexpr uint8_t kEnemyColour = 0;
constexpr const char* kUnitColoursName = "game\\tunit.pcx";
constexpr const char* kMinimapColoursName = "game\\tminimap.pcx";
constexpr uint8_t kReplayObserverPlayer = 11;

// The table row each player's colour row was copied from.
std::array<uint32_t, kPlayerCount> gRowSources{};

void IdentitySlots() {
    for (uint32_t p = 0; p < ColourSlot.size(); ++p)
        ColourSlot[p] = p;
    for (uint32_t p = 0; p < kPlayerCount; ++p)
        gRowSources[p] = p;
}

void LoadPicture(const char* name, uint8_t* into, uint32_t size) {
    if (!KBmpLoadImage(name, nullptr, into, size, nullptr, nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), name);
}

} // namespace

void ResetPlayerColours() {
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        // Player 0 gets 16..23 and player 11 gets 104..111, so no two default rows overlap.
        for (uint32_t n = 0; n < kPlayerColourEntries; ++n)
            PlayerColourRows[p][n] = uint8_t(16 + p * kPlayerColourEntries + n);
    }
    for (uint32_t p = 0; p < kPlayerCount; ++p)
        MinimapColours[p] = PlayerColourRows[p][0];
    IdentitySlots();
    RelationColours.fill(0);
    ScenarioPlayerColours.fill(0);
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
    // The result is a row index, not a colour: once InitPlayerColors has run on loaded rows, row i
    // shows colour ColourSlot[i]. With ColourSlot[3] == 7 an ally is drawn with row 3.
    for (uint32_t i = 0; i < ColourSlot.size(); ++i) {
        if (ColourSlot[i] == wanted)
            return uint8_t(i);
    }
    return wanted;
}

uint32_t PlayerColourSlotOf(uint32_t player) {
    return gRowSources[player % kPlayerCount];
}

void LoadPlayerColorPalettes() {
    LoadPicture(kUnitColoursName, &PlayerColourRows[0][0], uint32_t(kPlayerCount * kPlayerColourEntries));
    LoadPicture(kMinimapColoursName, MinimapColours.data(), uint32_t(MinimapColours.size()));
    // The rows just read are in file order again, so the slots of an earlier shuffle must not
    // remain.
    IdentitySlots();
}

void ShuffleColorSlots(uint8_t force, bool fixedPositions) {
    if (fixedPositions && force == 0)
        return;
    std::vector<uint32_t> left = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int32_t player = 7; player >= 0; --player) {
        const uint32_t r = GameRandomEnabled ? GameRandom(kRandomColourShuffle) : 0;
        // Scales r to an index into the colours left, which stays in range while r is below 32768:
        // 8 left and r = 16384 give 4. With the generator off r is 0, so player 7 gets colour 0
        // and player 0 gets 7.
        const uint32_t b = uint32_t((uint64_t(left.size()) * r) >> 15);
        ColourSlot[uint32_t(player)] = left[b];
        left.erase(left.begin() + b);
    }
}

void InitPlayerColors() {
    // Copies are read because the loop overwrites rows that later players may need, as when 0 and
    // 1 swap. A second call permutes the already moved rows again.
    const auto rows = PlayerColourRows;
    const auto minimap = MinimapColours;
    const auto sources = gRowSources;
    for (uint32_t p = 0; p < ColourSlot.size(); ++p) {
        const uint32_t slot = ColourSlot[p] < kPlayerCount ? ColourSlot[p] : p;
        PlayerColourRows[p] = rows[slot];
        MinimapColours[p] = minimap[slot];
        gRowSources[p] = sources[slot];
    }
}

void ApplyColorSlotOrder(uint32_t count, const uint8_t* order) {
    const auto rows = PlayerColourRows;
    const auto minimap = MinimapColours;
    const auto sources = gRowSources;
    for (uint32_t k = count > 8 ? 8 : count; k-- > 0;) {
        const uint8_t c = order[k];
        // A player whose entry is its own number is skipped too, and its ScenarioPlayerColours
        // value is left as it was.
        if (c == k || c >= kPlayerCount)
            continue; // a colour past the tables is left out
        PlayerColourRows[k] = rows[c];
        MinimapColours[k] = minimap[c];
        gRowSources[k] = sources[c];
        ScenarioPlayerColours[k] = c;
    }
}

// Outside playback, a local player id past the table gives every player 2, as there is no alliance
// row to read.
void UpdateAllianceColors() {
    for (uint32_t i = 0; i < kPlayerCount; ++i) {
        if (ReplayPlayback)
            RelationColours[i] = i == kReplayObserverPlayer ? 1 : 0;
        else if (i == LocalPlayerId)
            RelationColours[i] = 0;
        else
            RelationColours[i] = LocalPlayerId < kPlayerCount && AllianceTable[LocalPlayerId][i] ? 1 : 2;
    }
}
