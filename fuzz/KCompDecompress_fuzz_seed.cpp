// Writes starting inputs for the sector decompression fuzzer: sectors made by
// our compressor with every codec mask, behind the two capacity bytes.
#include "kavel/core/KComp.h"
#include "tools/SampleData.h"

#include <cstdio>
#include <string>
#include <vector>

// Compresses five sample buffers with seven codec masks and two type values, and writes each
// result to its own file, sector0 to sector69, in the folder given as the first argument. Each
// file starts with two bytes from which the fuzz target works out its output capacity. The first
// failed compression or file opening ends the run with status 1, leaving the files already
// written.
int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::vector<uint8_t> inputs[] = {tools::SampleText(3000, 1), tools::SampleBinary(2048, 2),
                                           tools::SampleSound(1500, 1, 3), tools::SampleSound(1000, 2, 4),
                                           tools::SampleText(700, 5)};
    const uint32_t masks[] = {KCOMP_HUFFMAN,
                              KCOMP_IMPLODE,
                              KCOMP_HUFFMAN | KCOMP_IMPLODE,
                              KCOMP_ADPCM_MONO | KCOMP_HUFFMAN,
                              KCOMP_ADPCM_STEREO | KCOMP_HUFFMAN,
                              KCOMP_ADPCM_MONO,
                              KCOMP_ADPCM_STEREO | KCOMP_HUFFMAN | KCOMP_IMPLODE};
    int index = 0;
    for (const std::vector<uint8_t>& input : inputs) {
        for (const uint32_t mask : masks) {
            for (const uint32_t type : {0u, 2u}) {
                std::vector<uint8_t> stored(input.size());
                // Goes in as the room available and comes back as the compressed length, so only
                // that many bytes of stored are copied below.
                uint32_t size = uint32_t(stored.size());
                if (!KCompCompress(stored.data(), &size, input.data(), uint32_t(input.size()), mask, type, 0))
                    return 1;
                // The fuzz target adds this to the stored length, which gives back the input's
                // size: 3000 bytes packed into 1200 give 1800, stored as 08 07. The 0x7F keeps the
                // top bit clear, since the target reads that bit as a request to decompress in
                // place.
                const uint32_t extra = uint32_t(input.size()) - size;
                std::vector<uint8_t> seed = {uint8_t(extra), uint8_t((extra >> 8) & 0x7F)};
                seed.insert(seed.end(), stored.begin(), stored.begin() + size);
                const std::string path = std::string(argv[1]) + "/sector" + std::to_string(index++);
                std::FILE* file = std::fopen(path.c_str(), "wb");
                if (!file)
                    return 1;
                std::fwrite(seed.data(), 1, seed.size(), file);
                std::fclose(file);
            }
        }
    }
    return 0;
}
