// Writes starting inputs for the encoding fuzzer: a destination size and a
// code-page choice, then text in UTF-8 (with cut and ill-formed sequences),
// UTF-16 with surrogates, and code page 949 bytes.
#include "fuzz/FuzzSeeds.h"
#include "kavel/core/KUnicode.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8Of(const std::vector<uint32_t>& codePoints) {
    std::string out;
    for (const uint32_t c : codePoints) {
        char buffer[8];
        out.append(buffer, KUniEncodeUtf8(c, buffer));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string seeds[] = {
        std::string("\x40\x00", 2) + Utf8Of({'K', 0xE9, 0x20AC, 0xAC00, 0x1F600, 'z'}) + std::string(1, '\0'),
        std::string("\x03\x00", 2) + Utf8Of({0x20AC, 0x1F600}),
        std::string("\x10\x01", 2) + "\xB0\xA1\xB3\xAA" + "abc" + "\xB0",
        std::string("\x20\x00", 2) + "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82",
        std::string("\x08\x00", 2) + std::string("\x3D\xD8\x00\xDE\x00\xD8\x41\x00\x00\x00", 10),
        std::string("\xFF\x01", 2) + Utf8Of({0xAC00, 0xD7A3, 0x3131, 0x4F3D}) + std::string(1, '\0'),
    };
    return WriteSeeds(argv[1], seeds);
}
