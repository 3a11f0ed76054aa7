// The sync ring and the sync command. Every machine records one record per
// network turn, so a slot number names the same turn everywhere.
#include "match/Desync.h"
#include "match/CommandStream.h"
#include "match/MatchStart.h"
#include "match/TurnBuffer.h"

#include <array>

uint8_t SyncSlot = 0;
uint32_t (*SyncStateHashHook)(uint8_t kind) = nullptr;

namespace {

constexpr uint32_t kMaxSyncKinds = 28;

std::array<SyncRecord, kSyncRingSize> SyncHistory{};
std::array<uint8_t, kMaxSyncKinds> SyncKinds{};
uint8_t SyncKindCount = 0;
uint8_t SyncKindIndex = 0;
uint8_t MinimapParityCopy = 0;
uint8_t MinimapDotsCopy = 0;

uint8_t CurrentKind() {
    return SyncKinds[SyncKindIndex % kMaxSyncKinds];
}

} // namespace

void ResetSync() {
    SyncHistory = {};
    SyncKinds = {};
    SyncSlot = 0;
    SyncKindIndex = 0;
    SyncKindCount = 0;
    MinimapParityCopy = 0;
    MinimapDotsCopy = 0;
    if (MultiplayerGame) {
        SyncKinds[0] = 1;
        SyncKinds[1] = 2;
        SyncKindCount = 2;
    }
    RecordSyncState();
}

void RecordSyncState() {
    SyncSlot = uint8_t((SyncSlot + 1u) % kSyncRingSize);
    SyncKindIndex = uint8_t(SyncKindIndex + 1);
    if (SyncKindIndex == SyncKindCount || SyncKindIndex >= kMaxSyncKinds)
        SyncKindIndex = 0;
    const uint8_t kind = CurrentKind();
    const uint32_t h = SyncStateHashHook ? SyncStateHashHook(kind) : SyncSlot;
    SyncRecord& record = SyncHistory[SyncSlot];
    record = {};
    record.kind = kind;
    record.stateHash = uint16_t(h ^ (h >> 16));
    record.minimapParity = MinimapParityCopy;
    record.minimapDots = MinimapDotsCopy;
}

void CopyMinimapSyncValues(uint32_t visibilityXor, uint32_t dotCount) {
    MinimapParityCopy = uint8_t(visibilityXor);
    MinimapDotsCopy = uint8_t(dotCount);
}

void SendSyncCommand() {
    const SyncRecord& record = SyncHistory[SyncSlot];
    const uint8_t command[kSyncCommandLength] = {
        kCmdSync,
        uint8_t(SyncSlot << 4 | CurrentKind()),
        uint8_t(record.stateHash),
        uint8_t(record.stateHash >> 8),
        record.viewHash,
        uint8_t(record.viewRow),
        record.minimapDots,
    };
    QueueCommand(command, sizeof(command));
}

bool CheckSyncCommand(const uint8_t* command) {
    const SyncRecord& record = SyncHistory[command[1] >> 4];
    const uint16_t hash = CommandOperandU16(command, 2);
    return hash == record.stateHash && (command[1] & 0x0F) == record.kind;
}

const SyncRecord& SyncRecordAt(uint32_t slot) {
    return SyncHistory[slot % kSyncRingSize];
}
