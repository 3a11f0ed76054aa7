// Desync detection: a fingerprint of the game after every network turn, kept
// in a ring of 16, and the sync command 0x37 that opens every match turn and
// carries the fingerprint of a recent turn for every receiver to compare.
// The state hash is given by a hook until the game state it folds exists.
#pragma once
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
};

extern uint8_t SyncSlot;
// The hash of the game state of a kind (1 units, 2 resources); empty: the
// slot number.
extern uint32_t (*SyncStateHashHook)(uint8_t kind);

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
