// Writes starting inputs for the string fuzzer: command lines with quotes,
// numbers in each base, and long tokens.
#include "fuzz/FuzzSeeds.h"
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string seeds[] = {
        std::string("\x00\x10", 2) + " one \"two three\"four",
        std::string("\x01\x04", 2) + "abcdefgh ij \"\" \"unclosed",
        std::string("\x02\x20", 2) + "0x10 010 12abc -42 4294967296",
        std::string("\x03\x00", 2) + "a,b;;c,,\"d e\"f",
        std::string("\x04\x08", 2) + "\"a\"\"b\"c\"",
    };
    return WriteSeeds(argv[1], seeds);
}
