// Implode and explode: the compression kit's format (a greedy LZ77 with fixed
// prefix codes, 1-4 KB dictionaries, binary or ASCII literals), written and
// read through the kit's calling convention of read and write callbacks.
#pragma once
#include <cstdint>

// Literal modes of Implode (the stream's first byte).
enum : uint32_t {
    IMPLODE_BINARY = 0,
    IMPLODE_ASCII = 1,
};

// Results of Implode and Explode.
enum : uint32_t {
    IMPLODE_OK = 0,
    IMPLODE_BAD_DICTIONARY = 1,
    IMPLODE_BAD_MODE = 2,
    IMPLODE_BAD_DATA = 3,
    IMPLODE_ABORT = 4,
};

// Work buffers the caller provides; their contents need no initialisation.
constexpr uint32_t kImplodeWorkSize = 36312;
constexpr uint32_t kExplodeWorkSize = 12596;

// Read callback: fill up to *size bytes of `buffer`, return how many were
// given (0 ends the input). Write callback: take *size bytes of `buffer`.
using ImplodeReadFn = uint32_t (*)(uint8_t* buffer, uint32_t* size, void* context);
using ImplodeWriteFn = void (*)(const uint8_t* buffer, uint32_t* size, void* context);

// Compresses everything the read callback gives into one stream ended by the
// end code. `mode` is IMPLODE_BINARY or IMPLODE_ASCII, `dictionarySize` 1024,
// 2048 or 4096. `work` holds kImplodeWorkSize bytes.
uint32_t Implode(ImplodeReadFn read, ImplodeWriteFn write, void* work, void* context, uint32_t mode,
                 uint32_t dictionarySize);

// Decompresses one stream until its end code. On damaged or truncated data
// every byte decoded before the fault is still written, and the result is
// IMPLODE_BAD_DATA (or IMPLODE_BAD_MODE / IMPLODE_BAD_DICTIONARY for a bad
// header). `work` holds kExplodeWorkSize bytes.
uint32_t Explode(ImplodeReadFn read, ImplodeWriteFn write, void* work, void* context);

// The kit's calls over buffers in memory: pass an ImplodeMemoryStream as the
// context with these two callbacks. The smaller of what is asked and what is
// left is copied, so neither side can run past its buffer.
struct ImplodeMemoryStream {
    const uint8_t* input;
    uint32_t inputLength;
    uint32_t inputPosition;
    uint8_t* output;
    uint32_t outputCapacity;
    uint32_t outputPosition;
};
uint32_t ImplodeMemoryRead(uint8_t* buffer, uint32_t* size, void* context);
void ImplodeMemoryWrite(const uint8_t* buffer, uint32_t* size, void* context);

// The dictionary size used for a buffer of this length: 1024 below 1536
// bytes, 2048 below 3072, else 4096.
uint32_t ImplodeDictionaryFor(uint32_t length);
