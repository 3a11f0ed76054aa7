// Writes seed inputs for the pathing block fuzzer: each unedited block, and
// a few edits of the kinds the fuzzer takes (a map entry, a split record, a
// region's neighbour count, a contour length, bytes inserted and erased).
#include "fuzz/FuzzSeeds.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One edit: kind, 24-bit offset, count, then the bytes of a write or insert.
std::string Edit(uint8_t kind, uint32_t at, const std::string& bytes, uint8_t count = 0) {
    std::string edit = {char(kind), char(at & 0xFF), char(at >> 8 & 0xFF), char(at >> 16 & 0xFF),
                        char(bytes.empty() ? count : bytes.size())};
    return edit + bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: PathSave_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::vector<std::string> seeds = {
        std::string(1, '\0'),
        std::string(1, '\1'),
        std::string(1, '\1') + Edit(0, 20 + 2 * 300, std::string("\x05\x00", 2)),
        std::string(1, '\1') + Edit(0, 131092 + 6, std::string("\x0F\x00\x02\x00", 4)),
        std::string(1, '\0') + Edit(0, 281092 + 64 + 7, std::string("\x03", 1)),
        std::string(1, '\1') + Edit(0, 621096 + 4 * 4 + 2, std::string("\x02\x00", 2)) +
            Edit(1, 621096 + 56, std::string(16, '\0')),
        std::string(1, '\1') + Edit(2, 621096 + 56, "", 8),
    };
    return WriteSeeds(argv[1], seeds);
}
