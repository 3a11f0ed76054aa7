// The saved form of the computer player's pools. Each pool is written whole
// (its records, then its free-list head) with every link turned into a
// 1-based index (0 for none); loading checks the whole block before it
// replaces the live pool. This module holds the script-thread pool's two
// blocks; the later pools add theirs beside them.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// The two links every pooled record begins with.
struct AiLinks {
    AiLinks* next = nullptr;
    AiLinks* prev = nullptr;
};

// The head of every AI record of a unit: its links and its kind
// (orders/GenericOrders.h names the kinds: 1 guard, 2 worker, 3 building,
// 4 military). A unit's `aiRecord` points at one.
struct AiUnitRecord : AiLinks {
    uint8_t kind = 0;
};

// Links a record first in a list, and takes it out of the list holding it
// (any record with `next` and `prev` of its own kind).
template <typename Record>
void AiLinkAtHead(Record& record, Record*& head) {
    record.prev = nullptr;
    record.next = head;
    if (head)
        head->prev = &record;
    head = &record;
}

template <typename Record>
void AiUnlink(Record& record, Record*& head) {
    if (record.prev)
        record.prev->next = record.next;
    else
        head = record.next;
    if (record.next)
        record.next->prev = record.prev;
    record.next = record.prev = nullptr;
}

// A fixed pool of records: the array, and the free list through it.
template <typename Record, uint32_t Count>
struct AiPool {
    std::array<Record, Count> records;
    AiLinks* freeHead = nullptr;

    static constexpr uint32_t kCount = Count;
    // The free list in array order, every payload 0.
    void Init() {
        for (uint32_t i = 0; i < Count; ++i) {
            records[i] = Record{};
            records[i].prev = i ? &records[i - 1] : nullptr;
            records[i].next = i + 1 < Count ? &records[i + 1] : nullptr;
        }
        freeHead = &records[0];
    }
    // The free head linked first in `list`; null when the pool is empty.
    Record* Take(AiLinks*& list) {
        Record* record = static_cast<Record*>(freeHead);
        if (!record)
            return nullptr;
        AiUnlink<AiLinks>(*record, freeHead);
        AiLinkAtHead<AiLinks>(*record, list);
        return record;
    }
    // Out of `list`, cleared and back at the head of the free list.
    void Free(Record& record, AiLinks*& list) {
        AiUnlink<AiLinks>(record, list);
        record = Record{};
        AiLinkAtHead<AiLinks>(record, freeHead);
    }
    // 1-based index, 0 for null or a record of another pool.
    uint32_t IndexOf(const AiLinks* record) const {
        const auto at = reinterpret_cast<uintptr_t>(record);
        const auto first = reinterpret_cast<uintptr_t>(records.data());
        if (!record || at < first || at >= first + sizeof(records))
            return 0;
        return uint32_t((at - first) / sizeof(Record)) + 1;
    }
    Record* At(uint32_t index) { return index && index <= Count ? &records[index - 1] : nullptr; }
};

constexpr uint32_t kAiThreadRecordBytes = 52;
constexpr uint32_t kAiThreadPoolBlockBytes = 100 * kAiThreadRecordBytes + 4; // 5204
constexpr uint32_t kAiThreadListBlockBytes = 8;
// Saves of version 0 hold code offsets from before the images grew by this.
constexpr uint32_t kAiVersion0CodeShift = 176;

// Every block of the computer player's part of a saved game, in its order:
// the captain (region count, military pool, the region arrays of players 7
// down to 0), the guards (pool, list heads), the towns (worker, building and
// town pools, list heads), the banker, the script threads (pool, active
// list) and the base locations.
using AiBlocks = std::vector<std::vector<uint8_t>>;
void WriteAiBlocks(AiBlocks& blocks);
// Checks every block whole before anything live changes; false with a
// message when one is damaged (the live records then stay as they were).
// `version` is the saved game's AI version (3 in current saves).
bool ReadAiBlocks(const AiBlocks& blocks, uint16_t version, std::string& error);
// The banker block's size in a save of the version.
uint32_t AiBankerBlockBytes(uint16_t version);

// The computer player's part of a saved game, all blocks as compressed
// blocks; loading fails (nothing live changed) on a short or damaged block.
bool SaveAi(FILE* file);
bool LoadAi(FILE* file, uint16_t version);

// A unit's `aiRecord` as saved: the record's kind shifted left by 16 OR its
// index plus one within the pool of its kind; 0 for none. Unpacking a kind
// outside 1..4 or an index outside its pool gives none.
uint32_t PackAiRecordRef(const AiUnitRecord* record);
AiUnitRecord* UnpackAiRecordRef(uint32_t saved);
// The saved game's computer-player section and the unit table's AI
// references, installed with the computer players at match start (and
// removed for a match without them).
void InstallAiSavedGame();
void RemoveAiSavedGame();

// The thread pool block and the active list head block.
void WriteAiScriptThreadBlocks(std::vector<uint8_t>& pool, std::vector<uint8_t>& list);
// False with a message when the blocks are damaged; the live pool is then unchanged.
bool ReadAiScriptThreadBlocks(std::span<const uint8_t> pool, std::span<const uint8_t> list, uint16_t version,
                              std::string& error);

// The two blocks as compressed blocks of a saved game.
bool SaveAiScriptThreads(FILE* file);
bool LoadAiScriptThreads(FILE* file, uint16_t version);
