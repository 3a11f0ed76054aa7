// Little-endian numbers appended to a growing byte vector, for our writers
// of files whose size is not known in advance.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace tools
