// A compressed block of arbitrary bytes read back into a buffer of the length
// the input's first two bytes give: the reader must refuse or accept without
// reading or writing outside the buffer.
// FUZZ_SECONDS=20
#include "state/CompressedBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t length = 1 + ((data[0] | data[1] << 8) % 20000);
    std::vector<uint8_t> file(data + 2, data + size);
    FILE* stream = file.empty() ? std::tmpfile() : fmemopen(file.data(), file.size(), "rb");
    if (!stream)
        return 0;
    std::vector<uint8_t> buffer(length);
    ReadCompressedBlock(buffer.data(), length, stream);
    std::fclose(stream);
    return 0;
}
