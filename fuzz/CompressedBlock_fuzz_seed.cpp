// Writes starting inputs for the compressed block fuzzer: blocks of our own
// writer (compressible, noise, several chunks) behind their length.
#include "fuzz/FuzzSeeds.h"
#include "state/CompressedBlock.h"
#include "tools/SampleData.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The prefix holds length - 1, low byte first, because the target computes 1 + prefix % 20000:
// 9000 is stored as 8999, bytes 0x27 0x23. Lengths from 1 to 20000 come back unchanged.
std::string Block(const std::vector<uint8_t>& data) {
    const uint32_t length = uint32_t(data.size());
    std::string seed = {char(length - 1), char((length - 1) >> 8)};
    FILE* file = std::tmpfile();
    if (!file || !WriteCompressedBlock(data.data(), length, file))
        return seed;
    // The position after writing gives the compressed size, so it is taken before the rewind.
    const long size = std::ftell(file);
    std::rewind(file);
    std::string bytes(size_t(size), '\0');
    // Reading one item of the full size makes a short read return 0, which leaves the prefix
    // alone.
    if (std::fread(bytes.data(), bytes.size(), 1, file) != 1)
        bytes.clear();
    std::fclose(file);
    return seed + bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::vector<std::string> seeds = {
        Block(tools::SampleText(9000, 1)),
        Block(tools::SampleRandom(300, 2)),
        Block(tools::SampleBinary(17000, 3)),
        Block(std::vector<uint8_t>(1, 7)),
    };
    return WriteSeeds(argv[1], seeds);
}
