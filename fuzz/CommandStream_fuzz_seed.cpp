// Writes starting turns for the command runner fuzzer: a flags byte, then
// typical match turns.
#include "fuzz/FuzzSeeds.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::vector<std::string> seeds = {
        std::string("\x00\x05", 2),
        std::string("\x00\x37\x10\x01\x00\x00\x00\x00\x09\x02\x01\x00\x02\x00", 14),
        std::string("\x01\x14\x01\x00\x02\x00\x00\x00\xE4\x00\x00\x10", 12),
        std::string("\x02\x06\x01\x02\x03\x04name\x00\x0F\x06", 12),
        std::string("\x00\x15\x10\x00\x20\x00\x01\x00\x07\x00\x0A\x00\x5C\x03hello", 19),
    };
    return WriteSeeds(argv[1], seeds);
}
