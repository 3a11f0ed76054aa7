// Writes seed sections of the free flingy (count and record) for the fuzz target.
#include "fuzz/FuzzSeeds.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A record in its saved layout: a moving flingy of type 1 at (x, y) heading
// for (tx, ty) at the given speed.
std::string Section(int16_t x, int16_t y, int16_t tx, int16_t ty, int32_t speed) {
    std::vector<uint8_t> b(2 + 2 + 76, 0);
    b[0] = 1;
    const auto put16 = [&b](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    const size_t r = 4; // after the count and the record's index
    put32(r + 12, 1);   // sprite
    put16(r + 16, uint16_t(tx));
    put16(r + 18, uint16_t(ty));
    put16(r + 24, uint16_t(tx));
    put16(r + 26, uint16_t(ty));
    b[r + 32] = 0x03; // moving, unsettled
    b[r + 34] = 20;   // turn rate
    put16(r + 36, 1);
    put16(r + 40, uint16_t(x));
    put16(r + 42, uint16_t(y));
    put32(r + 44, uint32_t(x) << 8);
    put32(r + 48, uint32_t(y) << 8);
    put32(r + 52, uint32_t(speed) * 2);
    put32(r + 56, uint32_t(speed));
    put32(r + 60, uint32_t(speed));
    put16(r + 72, 64);
    return std::string(b.begin(), b.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: FlingySection_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::string seeds[] = {std::string("\0\0", 2), Section(100, 100, 400, 300, 1280),
                                 Section(8000, 10, 5, 8000, 60000), Section(-5, 3, 3, -5, 0x7FFFFFFF)};
    return WriteSeeds(argv[1], seeds);
}
