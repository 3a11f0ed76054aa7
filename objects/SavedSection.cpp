// The count that heads every saved pool section.
#include "objects/SavedSection.h"

// Stores a pool's record count as two bytes, low byte first on any machine, and rejects a loaded
// count above the capacity: 300 is written as 44, 1.
bool WriteSectionCount(const SaveSink& file, uint16_t count) {
    const uint8_t bytes[2] = {uint8_t(count), uint8_t(count >> 8)};
    return file.write(file.context, bytes, sizeof bytes);
}

bool ReadSectionCount(const LoadSource& file, uint32_t capacity, uint32_t& count) {
    uint8_t bytes[2] = {};
    if (!file.read(file.context, bytes, sizeof bytes))
        return false;
    count = uint32_t(bytes[0] | bytes[1] << 8);
    // `count` is already overwritten when this fails, so test the result first.
    return count <= capacity;
}
