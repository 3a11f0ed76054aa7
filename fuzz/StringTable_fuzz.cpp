// Feeds arbitrary bytes to the string table check: whatever it accepts must
// be readable entry by entry without leaving the input.
// FUZZ_SECONDS=30
#include "shell/gamedata.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF)
        return 0;
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<uint8_t> table(data, data + size);
    if (!IsValidStringTable(table.data(), uint32_t(table.size())))
        return 0;
    const uint32_t count = uint32_t(table[0] | table[1] << 8);
    for (uint32_t index = 0; index <= count + 1; ++index)
        if (const char* text = StringTableEntry(table.data(), index))
            (void)std::strlen(text);
    return 0;
}
