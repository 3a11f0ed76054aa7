// The saved form of the computer player's pools. Each pool is written whole
// (its records, then its free-list head) with every link turned into a
// 1-based index (0 for none); loading checks the whole block before it
// replaces the live pool. This module holds the script-thread pool's two
// blocks; the later pools add theirs beside them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// The head every AI record of a unit begins with: its two list links and
// its kind (orders/GenericOrders.h names the kinds: 1 guard, 2 worker,
// 3 building, 4 military). A unit's `aiRecord` points at one.
struct AiUnitRecord {
    AiUnitRecord* next = nullptr;
    AiUnitRecord* prev = nullptr;
    uint8_t kind = 0;
};

constexpr uint32_t kAiThreadRecordBytes = 52;
constexpr uint32_t kAiThreadPoolBlockBytes = 100 * kAiThreadRecordBytes + 4; // 5204
constexpr uint32_t kAiThreadListBlockBytes = 8;
// Saves of version 0 hold code offsets from before the images grew by this.
constexpr uint32_t kAiVersion0CodeShift = 176;

// The thread pool block and the active list head block.
void WriteAiScriptThreadBlocks(std::vector<uint8_t>& pool, std::vector<uint8_t>& list);
// False with a message when the blocks are damaged; the live pool is then unchanged.
bool ReadAiScriptThreadBlocks(std::span<const uint8_t> pool, std::span<const uint8_t> list, uint16_t version,
                              std::string& error);

// The two blocks as compressed blocks of a saved game.
bool SaveAiScriptThreads(FILE* file);
bool LoadAiScriptThreads(FILE* file, uint16_t version);
