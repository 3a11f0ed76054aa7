// The twelve player slots: who plays in each slot (a person, a computer, a
// neutral or an open slot), their race and force. Set up before a match by
// the menus and the lobby and read by every subsystem of a match.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kPlayerSlotCount = 12;
constexpr uint32_t kPlayerNameBytes = 25;
// The name of a local player who chose none.
constexpr const char* kDefaultPlayerName = "Player";
// The slot record's size in files and on the wire.
constexpr uint32_t kPlayerSlotBytes = 36;

// Slot types (3, 4 and 7 also count as present in a match).
enum : uint8_t {
    kSlotInactive = 0,
    kSlotComputer = 1,
    kSlotHuman = 2,
    kSlotLobbyComputer = 5,
    kSlotOpen = 6,
};

struct PlayerSlot {
    uint32_t playerId = 0;
    uint32_t networkPlayerId = 0;
    uint8_t type = kSlotInactive;
    uint8_t race = 0;
    uint8_t force = 0;
    char name[kPlayerNameBytes] = {};
};

extern std::array<PlayerSlot, kPlayerSlotCount> PlayerSlots;

// Empties every slot; `networkPlayerId` (or 0xFFFFFFFF) goes into each slot's
// network id.
void ResetPlayerSlots(uint32_t networkPlayerId);
