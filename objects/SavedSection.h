// The saved-game container as the object pools see it: plain writes and
// reads, and compressed blocks of an exact size. The match's saved-game code
// supplies both (tests supply memory-backed ones).
#pragma once
#include <cstdint>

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
