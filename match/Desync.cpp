// The sync ring and the sync command. Every machine records one record per
// network turn, so a slot number names the same turn everywhere.
#include "match/Desync.h"
#include "match/CommandStream.h"
#include "match/MatchStart.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/UnitCounts.h"
#include "objects/UnitStateHash.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <array>

// Takes a fingerprint of the game once per network turn, keeps it in a ring of 16 records and
// tests other players' fingerprints against it. The copy functions hold the minimap and view
// values until RecordSyncState advances the slot and the kind, hashes the state and stores
// everything as one record. SendSyncCommand packs the latest record into seven bytes;
// CheckSyncCommand finds the local record by the slot in a received command. All machines must
// call ResetSync and RecordSyncState at the same turns, or equal slots stand for different turns.
uint8_t SyncSlot = 0;
uint32_t (*SyncStateHashHook)(uint8_t kind) = nullptr;
uint32_t TileHashRow = 0;

namespace {

constexpr uint32_t kMaxSyncKinds = 28;
constexpr uint32_t kViewRows = 14;
constexpr uint32_t kCreepTileFlag = 0x40000000;

std::array<SyncRecord, kSyncRingSize> SyncHistory{};
std::array<uint8_t, kMaxSyncKinds> SyncKinds{};
uint8_t SyncKindCount = 0;
uint8_t SyncKindIndex = 0;
// These copies wait for the next RecordSyncState, so they must be refreshed before it runs;
// otherwise the record repeats the previous values.
uint8_t MinimapParityCopy = 0;
uint8_t MinimapDotsCopy = 0;
std::array<uint8_t, 256> RowVisibilityCopy{};
uint8_t ViewHashCopy = 0;
uint32_t ViewRowCopy = 0;

uint32_t Rol3(uint32_t value) {
    return value << 3 | value >> 29;
}

uint32_t Rol1(uint32_t value) {
    return value << 1 | value >> 31;
}

uint8_t CurrentKind() {
    return SyncKinds[SyncKindIndex % kMaxSyncKinds];
}

uint32_t ResourcesHash() {
    uint32_t h = 0;
    for (int32_t i = int32_t(kPlayerCount) - 1; i >= 0; --i) {
        h ^= uint32_t(PlayerMinerals[size_t(i)]);
        h = Rol3(uint32_t(PlayerGas[size_t(i)]) ^ Rol3(h));
    }
    h = GameRandomSeed ^ Rol3(h);
    h = FrameCount ^ Rol3(h);
    return Rol3(h);
}

// One row of tile flags without the creep-tile bit; the row advances.
uint32_t TileRowHash() {
    uint32_t t = 0;
    if (MapTileHeight == 0 || MapTileWidth == 0)
        return t;
    if (TileHashRow >= MapTileHeight)
        TileHashRow = 0;
    for (uint32_t x = 0; x < MapTileWidth; ++x)
        t = Rol3(t ^ (TileFlags[MapTileIndex(x, TileHashRow)] & ~kCreepTileFlag));
    // A map 128 rows high is covered once in 128 records. The row is shared state: machines at
    // different rows would get different hashes from equal maps.
    if (++TileHashRow >= MapTileHeight)
        TileHashRow = 0;
    return t;
}

// The state hash of the record: GameRandom stays as it was.
uint32_t RecordHash(uint8_t kind) {
    const uint32_t enabled = GameRandomEnabled;
    SetGameRandomEnabled(0);
    const uint32_t h = SyncStateHashHook ? SyncStateHashHook(kind) : SyncStateHash(kind);
    SetGameRandomEnabled(enabled);
    const uint32_t t = TileRowHash();
    const uint32_t highVision = LocalVisionMask << 8;
    // The mask is doubled into two bytes and shifted so that the local player's own bit lands on
    // bits 8 and 16. Player 2 with mask 0x04 gets 0x0404 << 6 and player 5 with mask 0x20 gets
    // 0x2020 << 3, both 0x10100, so players with only their own vision add the same value. The
    // modulo keeps the shift below 32 for ids above 8.
    const uint32_t v = t ^ h ^ ((highVision ^ LocalVisionMask) << ((8u - LocalPlayerId) % 32u));
    // The record keeps 16 bits, so the upper half is folded in before it is cut off.
    return v ^ (v >> 16);
}

} // namespace

uint32_t SyncStateHash(uint8_t kind) {
    switch (kind) {
        case 1:
            return ActiveUnitsHash();
        case 2:
            return ResourcesHash();
        default:
            return SyncSlot;
    }
}

void ResetSync() {
    SyncHistory = {};
    SyncKinds = {};
    SyncSlot = 0;
    SyncKindIndex = 0;
    SyncKindCount = 0;
    MinimapParityCopy = 0;
    MinimapDotsCopy = 0;
    RowVisibilityCopy = {};
    ViewHashCopy = 0;
    ViewRowCopy = 0;
    TileHashRow = 0;
    if (MultiplayerGame) {
        SyncKinds[0] = 1;
        SyncKinds[1] = 2;
        SyncKindCount = 2;
    }
    // Slot and kind index advance before use, so the first record goes into slot 1, with kind 2 in
    // multiplayer.
    RecordSyncState();
}

void RecordSyncState() {
    SyncSlot = uint8_t((SyncSlot + 1u) % kSyncRingSize);
    SyncKindIndex = uint8_t(SyncKindIndex + 1);
    // With two kinds the index runs 1, 0, 1, 0. With a count of 0 the equality never holds after
    // the increment, and the bound of 28 does the wrapping.
    if (SyncKindIndex == SyncKindCount || SyncKindIndex >= kMaxSyncKinds)
        SyncKindIndex = 0;
    const uint8_t kind = CurrentKind();
    const uint32_t h = RecordHash(kind);
    SyncRecord& record = SyncHistory[SyncSlot];
    record = {};
    record.kind = kind;
    record.rowVisibility = RowVisibilityCopy;
    record.stateHash = uint16_t(h);
    record.minimapParity = MinimapParityCopy;
    record.viewHash = ViewHashCopy;
    record.minimapDots = MinimapDotsCopy;
    record.viewRow = ViewRowCopy;
}

void CopyMinimapSyncValues(uint32_t visibilityXor, uint32_t dotCount) {
    MinimapParityCopy = uint8_t(visibilityXor);
    MinimapDotsCopy = uint8_t(dotCount);
}

void CopyViewSyncValues(const std::array<uint8_t, 256>& rowVisibility, uint8_t viewHash, uint32_t viewRow) {
    RowVisibilityCopy = rowVisibility;
    ViewHashCopy = viewHash;
    ViewRowCopy = viewRow;
}

uint8_t FoldViewRows(const std::array<uint8_t, 256>& rows, uint32_t firstRow, uint8_t player) {
    const uint32_t first = firstRow & 0xFF;
    // A first row of 250 folds only rows 250 to 255, which keeps the index inside the table.
    const uint32_t last = first + kViewRows - 1 > 255 ? 255 : first + kViewRows - 1;
    const uint8_t bit = uint8_t(1u << (player & 7));
    uint32_t b = 0;
    for (uint32_t row = first; row <= last; ++row)
        b = Rol1(b ^ (rows[row] & bit));
    b ^= b >> 16;
    return uint8_t((b >> 8) ^ b);
}

void BuildSyncCommand(uint8_t (&out)[kSyncCommandLength]) {
    const SyncRecord& record = SyncHistory[SyncSlot];
    out[0] = kCmdSync;
    // Slot 5 with kind 2 travels as 0x52. The kind index has not moved since the record was made,
    // so this is the record's own kind.
    out[1] = uint8_t(SyncSlot << 4 | CurrentKind());
    out[2] = uint8_t(record.stateHash);
    out[3] = uint8_t(record.stateHash >> 8);
    out[4] = record.viewHash;
    out[5] = uint8_t(record.viewRow);
    out[6] = record.minimapDots;
}

void SendSyncCommand() {
    uint8_t command[kSyncCommandLength];
    BuildSyncCommand(command);
    QueueCommand(command, sizeof(command));
}

bool CheckSyncCommand(const uint8_t* command) {
    // The high half is 0 to 15, so any received byte indexes the ring. A command checked 16 or
    // more records late meets a newer turn's record.
    const SyncRecord& record = SyncHistory[command[1] >> 4];
    const uint8_t player = ActivePlayerId < 8 ? ActivePlayerId : 0;
    // The parity of the sender's dot count must equal the sender's bit in the local visibility
    // XOR.
    if ((command[6] & 1) != ((record.minimapParity >> player) & 1))
        return false;
    if (FoldViewRows(record.rowVisibility, command[5], player) != command[4])
        return false;
    return CommandOperandU16(command, 2) == record.stateHash && (command[1] & 0x0F) == record.kind;
}

const SyncRecord& SyncRecordAt(uint32_t slot) {
    return SyncHistory[slot % kSyncRingSize];
}
