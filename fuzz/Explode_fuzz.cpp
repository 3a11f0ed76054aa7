// Explode of arbitrary bytes: any stream must end (with a result code) without
// reading or writing outside the buffers; bytes come in through the read
// callback in pieces whose size the input's length chooses.
// FUZZ_SECONDS=60
#include "kavel/core/Implode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
    uint32_t piece;
    uint64_t written;
};

uint32_t Read(uint8_t* buffer, uint32_t* size, void* context) {
    auto* source = static_cast<Source*>(context);
    size_t count = source->size - source->position;
    if (count > *size)
        count = *size;
    if (count > source->piece)
        count = source->piece;
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return uint32_t(count);
}

void Write(const uint8_t* buffer, uint32_t* size, void* context) {
    auto* source = static_cast<Source*>(context);
    // Touch every byte handed over, so a bad pointer or length shows.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < *size; ++i)
        sum ^= buffer[i];
    source->written += *size + (sum & 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t pieces[] = {0xFFFFFFFF, 1, 3, 64, 2047};
    Source source{data, size, 0, pieces[size % 5], 0};
    std::unique_ptr<uint8_t[]> work(new uint8_t[kExplodeWorkSize]);
    const uint32_t result = Explode(Read, Write, work.get(), &source);
    if (result > IMPLODE_ABORT)
        std::abort();
    return 0;
}
