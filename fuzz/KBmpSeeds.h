// Shared body of the picture seed programs: writes pictures made by our own
// writers (PCX, BMP, TGA of every depth) into the corpus folder given.
#include "host/HostFile.h"
#include "kavel/graphics/KBmpFormats.h"

#include <cstdio>
#include <string>
#include <vector>

// Writes twenty small pictures: four sizes, each as PCX, BMP and TGA at 8, 24 and 32 bits. One
// pixel buffer and one palette serve all five writers of a size, and the running number n keeps
// file names distinct across sizes.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<PALETTEENTRY> palette(256);
    // The products wrap at 256: entry 100 becomes 100, 44, 188.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0};
    const uint32_t sizes[][2] = {{1, 1}, {5, 3}, {17, 9}, {64, 2}};
    int n = 0;
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        // Four bytes per pixel cover the deepest format; the shallower ones use only the front.
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 31) % 7 == 0 ? 200 : i % 5);
        std::vector<std::vector<uint8_t>> files(5);
        kbmp::WritePcx(files[0], palette.data(), pixels.data(), w, h);
        kbmp::WriteBmp(files[1], palette.data(), pixels.data(), w, h);
        // The last argument follows the depth: one, three or four bytes for each pixel of a row.
        kbmp::WriteTga(files[2], palette.data(), pixels.data(), w, h, 8, w);
        kbmp::WriteTga(files[3], nullptr, pixels.data(), w, h, 24, w * 3);
        kbmp::WriteTga(files[4], nullptr, pixels.data(), w, h, 32, w * 4);
        for (const auto& file : files) {
            const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
            host::WriteWholeFile(path, file.data(), file.size());
        }
    }
    return 0;
}
