// The stat text reader. Numbers are read as strtoul reads them, each after
// the space that ends the previous part.
#include "glue/ServiceCallbacks.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t ReadNumber(const char* space) {
    return uint32_t(std::strtoul(space + 1, nullptr, 10));
}

// Four bytes as a little-endian u32; the text's end stops the read.
uint32_t ReadCode(const char* p) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < 4 && p[i]; ++i)
        code |= uint32_t(uint8_t(p[i])) << (8 * i);
    return code;
}

} // namespace

uint32_t ParseStatText(const char* text, uint32_t* field1, uint32_t* field2, uint32_t* field3,
                       uint32_t* field4Set, uint32_t* field5, uint32_t* iconCode) {
    if (!text)
        return 0;
    const char* space = std::strchr(text, ' ');
    uint32_t* const numbers[] = {field1, field2, field3, field4Set, field5};
    for (uint32_t i = 0; i < 5; ++i) {
        if (!space)
            return 0;
        const uint32_t value = ReadNumber(space);
        if (numbers[i])
            *numbers[i] = i == 3 ? uint32_t(value != 0) : value;
        space = std::strchr(space + 1, ' ');
    }
    // Fields 6, 7 and 8 are skipped: three more spaces.
    for (uint32_t i = 0; i < 3; ++i) {
        if (!space)
            return 0;
        space = std::strchr(space + 1, ' ');
    }
    if (!space)
        return 0;
    if (iconCode)
        *iconCode = ReadCode(space + 1);
    return 1;
}

uint32_t StatTextProduct(const char* text) {
    return text ? ReadCode(text) : 0;
}
