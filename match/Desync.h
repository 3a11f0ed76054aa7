// Desync detection: a fingerprint of the game after every network turn, kept
// in a ring of 16, and the sync command 0x37 that opens every match turn and
// carries the fingerprint of a recent turn for every receiver to compare.
// The fingerprint folds a rotating part of the game state (one row of tile
// flags, then all units or the resources and the random state, turn about)
// with values of the sender's own view (its minimap, the unit sprites it
// draws), which every receiver reproduces for the sender's player.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kSyncRingSize = 16;
constexpr uint32_t kSyncCommandLength = 7;

struct SyncRecord {
    uint16_t stateHash = 0;
    uint8_t kind = 0;
    uint8_t viewHash = 0;
    uint8_t minimapParity = 0;
    uint8_t minimapDots = 0;
    uint32_t viewRow = 0;
    // Per map row: the XOR of the visibility masks of the unit sprites in it.
    std::array<uint8_t, 256> rowVisibility{};
};

extern uint8_t SyncSlot;
// The hash of the game state of a kind (1 units, 2 resources, else the
// slot number); a test may put its own in (empty: the game's).
extern uint32_t (*SyncStateHashHook)(uint8_t kind);
uint32_t SyncStateHash(uint8_t kind);
// The map row whose tile flags enter the next record.
extern uint32_t TileHashRow;
// The view values the sprite collection keeps for the next record: the
// per-row visibility table over all rows, the local view hash byte and the
// first map row it folds.
void CopyViewSyncValues(const std::array<uint8_t, 256>& rowVisibility, uint8_t viewHash, uint32_t viewRow);
// The receiver's fold of 14 rows from `firstRow` (to row 255 at most) of a
// table, looking at one player's bit only.
uint8_t FoldViewRows(const std::array<uint8_t, 256>& rows, uint32_t firstRow, uint8_t player);
// The sync command of the latest record.
void BuildSyncCommand(uint8_t (&out)[kSyncCommandLength]);

// Clears the ring; a multiplayer game alternates the kinds 1 and 2. Then
// records the first record.
void ResetSync();
// Records the fingerprint of the turn just run into the next slot.
void RecordSyncState();
// Queues the sync command of the latest record.
void SendSyncCommand();
// True when a received sync command matches the local record of its slot.
bool CheckSyncCommand(const uint8_t* command);
// Keeps the low bytes of the minimap's visibility XOR and dot count for the
// next record (every multiplayer turn boundary).
void CopyMinimapSyncValues(uint32_t visibilityXor, uint32_t dotCount);
// The record of a slot (tests and the desync report).
const SyncRecord& SyncRecordAt(uint32_t slot);
