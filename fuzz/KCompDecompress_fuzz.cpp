// Sector decompression of arbitrary bytes: whatever the mask byte and the
// codec streams hold, every codec must stay inside the input and the output
// capacity. Input: two bytes choosing the capacity (and in-place use), then
// the stored sector.
// FUZZ_SECONDS=60
#include "kavel/core/KComp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20))
        return 0;
    const uint32_t extra = (data[0] | data[1] << 8) & 0x7FFF;
    const bool inPlace = data[1] & 0x80;
    const uint32_t storedLength = uint32_t(size - 2);
    const uint32_t capacity = storedLength + extra;
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    uint32_t outputSize = capacity;
    uint32_t result;
    if (inPlace) {
        std::memcpy(output.get(), data + 2, storedLength);
        result = KCompDecompress(output.get(), &outputSize, output.get(), storedLength);
    } else {
        std::unique_ptr<uint8_t[]> stored(new uint8_t[storedLength]);
        std::memcpy(stored.get(), data + 2, storedLength);
        result = KCompDecompress(output.get(), &outputSize, stored.get(), storedLength);
    }
    Check(result == 0 || outputSize <= capacity);
    if (extra == 0)
        Check(result == 1 && outputSize == capacity);
    return 0;
}
