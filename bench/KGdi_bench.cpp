// Text drawing through the raster-operation blits against a plain loop that
// tests each glyph pixel and writes the colour (the obvious way to do it).
#include "bench/BenchRatio.h"
#include "kavel/graphics/KGdi.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480, kCell = 16;
const char kLine[] = "The quick brown fox jumps over the lazy dog, 0123456789";

struct Fixture {
    // 256x256 pixels, one byte each, sixteen 16x16 cells to a row; 0 is ink and 0xFF is blank.
    std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(kCell * 16) * kCell * 16, 0xFF);
    std::vector<uint8_t> screen = std::vector<uint8_t>(size_t(kWidth) * kHeight, 7);
    KGDICHARSIZE widths[256];
    HKGDIFONT font = nullptr;
    Fixture() {
        // With a 64-bit size_t the product never wraps, and the multiplier is 1 modulo 5, so the
        // test equals i % 5 < 2: two bytes in five become ink, the same on every run.
        for (size_t i = 0; i < picture.size(); ++i)
            if ((i * 2654435761u) % 5 < 2)
                picture[i] = 0;
        for (KGDICHARSIZE& w : widths)
            w = KGDICHARSIZE{10, kCell};
        KGdiCreateFont(picture.data(), kCell * 16, kCell * 16, 8, kCell, kCell, widths, &font);
        // KGdiExtTextOut is passed neither font nor target size, so both are set before it draws.
        KGdiSelectObject(font);
        KGdiSetTargetDimensions(kWidth, kHeight, 8, kWidth);
    }
    ~Fixture() { KGdiDeleteObject(font); }
};

void BM_TextOut(benchmark::State& state) {
    Fixture f;
    const RECT everywhere{0, 0, kWidth, kHeight};
    auto ours = [&] {
        KGdiExtTextOut(f.screen.data(), 4, 40, &everywhere, 0x1000033, KGDI_MODE_COLOUR, KGDI_MODE_LEAVE,
                       kLine, -1);
    };
    // Starts at the same 4, 40 and steps by the width in the font's table. The 55 characters end
    // at x = 559, so the right-edge test cuts nothing here.
    auto reference = [&] {
        int32_t pen = 4;
        for (const char* p = kLine; *p; ++p) {
            const uint8_t c = uint8_t(*p);
            // 'T' is 84: row 5, column 4, so its cell starts at 5 * 4096 + 64 = 20544.
            const uint8_t* cell = f.picture.data() + size_t(c / 16) * kCell * kCell * 16 + (c % 16) * kCell;
            for (int32_t y = 0; y < kCell; ++y)
                for (int32_t x = 0; x < kCell && pen + x < kWidth; ++x)
                    if (cell[size_t(y) * kCell * 16 + x] == 0)
                        f.screen[size_t(40 + y) * kWidth + pen + x] = 0x33;
            pen += 10;
        }
        benchmark::DoNotOptimize(f.screen.data());
    };
    ReportTimeRatio(state, ours, reference);
}
BENCHMARK(BM_TextOut);

} // namespace
