// Shared body of the picture fuzz targets: each target decodes its input as
// one format (KBMP_FUZZ_FORMAT, a KBmpDecodeImage format code), first for
// the size and then into a buffer of exactly that size, and once more into a
// buffer that is too small.
#include "kavel/graphics/KBmp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    uint32_t width = 0, height = 0, bits = 0;
    PALETTEENTRY palette[256];
    if (!KBmpDecodeImage(KBMP_FUZZ_FORMAT, data, uint32_t(size), palette, nullptr, 0, &width, &height, &bits))
        return 0;
    // Depths past 32 bits (a PCX of many planes) decode like the ones below
    // them but would have every input allocate megabytes: they are left out
    // before allocating, so that the time goes into the decoders.
    const uint64_t bytes = uint64_t(width) * height * ((bits + 7) / 8);
    if (bits > 32 || bytes == 0 || bytes > (16u << 20))
        return 0;
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
    KBmpDecodeImage(KBMP_FUZZ_FORMAT, data, uint32_t(size), palette, pixels.data(), uint32_t(bytes), nullptr,
                    nullptr, nullptr);
    std::vector<uint8_t> small(static_cast<size_t>(bytes / 2 + 1));
    KBmpDecodeImage(KBMP_FUZZ_FORMAT, data, uint32_t(size), nullptr, small.data(), uint32_t(small.size()),
                    nullptr, nullptr, nullptr);
    return 0;
}
