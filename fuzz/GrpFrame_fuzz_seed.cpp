// Writes seed frame files, made by our frame writer, into a folder.
#include "fuzz/FuzzSeeds.h"
#include "tools/GrpWriter.h"

#include <cstdio>
#include <string>
#include <vector>

// Builds one frame for each of four sizes and writes it in both the run-length and the plain
// format, giving eight seeds.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GrpFrame_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    for (uint32_t side : {1u, 7u, 40u, 300u}) {
        tools::GrpFrameSource f;
        f.width = side;
        // The widest frame is only 3 rows high: 900 pixels instead of 90000.
        f.height = side > 255 ? 3 : side;
        // Pixels 0 to 4 are zero, 5 to 14 vary, 15 to 19 are zero again, so runs and literals
        // alternate.
        for (uint32_t i = 0; i < f.width * f.height; ++i)
            f.pixels.push_back(uint8_t((i / 5) % 3 ? i * 7 : 0));
        for (tools::GrpFormat format : {tools::GrpFormat::RunLength, tools::GrpFormat::Plain}) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!tools::WriteGrp(64, 64, {f, f}, format, bytes, error))
                return 1;
            seeds.emplace_back(bytes.begin(), bytes.end());
        }
    }
    return WriteSeeds(argv[1], seeds);
}
