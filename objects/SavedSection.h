// The saved-game container as the object pools see it: plain writes and
// reads, and compressed blocks of an exact size. The match's saved-game code
// supplies both (tests supply memory-backed ones).
#pragma once
#include "kavel/core/KByteStream.h"

#include <cstdint>
#include <vector>

struct SaveSink {
    void* context = nullptr;
    bool (*write)(void* context, const void* data, uint32_t size) = nullptr;
    bool (*writeCompressedBlock)(void* context, const void* data, uint32_t size) = nullptr;
};

struct LoadSource {
    void* context = nullptr;
    bool (*read)(void* context, void* data, uint32_t size) = nullptr;
    // Reads one compressed block that must decode to exactly `size` bytes.
    bool (*readCompressedBlock)(void* context, void* data, uint32_t size) = nullptr;
};

// A pool's saved section is a u16 count of the records in use, then, when
// there are any, one compressed block of (u16 pool index, record) pairs.
bool WriteSectionCount(const SaveSink& file, uint16_t count);
// Reads a section's count; false for a failed read or a count over `capacity`.
bool ReadSectionCount(const LoadSource& file, uint32_t capacity, uint32_t& count);

// Writes a pool's section: the count, then the block of the records in
// `used` (each `recordBytes` long, written by `writeRecord`) with their
// indices in `pool`.
template <class Record, class WriteRecord>
bool WritePoolSection(const SaveSink& file, const Record* pool, const std::vector<const Record*>& used,
                      uint32_t recordBytes, WriteRecord writeRecord) {
    const uint16_t count = uint16_t(used.size());
    if (!WriteSectionCount(file, count))
        return false;
    if (count == 0)
        return true;
    std::vector<uint8_t> block(size_t(count) * (2 + recordBytes));
    KByteWriter w(block.data(), block.size());
    for (const Record* record : used) {
        w.WriteU16(uint16_t(record - pool));
        writeRecord(w, *record);
    }
    return w.Ok() && w.Remaining() == 0 &&
           file.writeCompressedBlock(file.context, block.data(), uint32_t(block.size()));
}
