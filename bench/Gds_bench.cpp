// The graphics layer's fast paths against plain references in the same run:
// run-length frames (64x64 and 256x256; normal, mirrored, clipped) against a
// per-pixel loop and against memcpy of as many bytes; building a blend table
// against a search of every candidate per pair (same table checked); the
// presentation of a fully dirty screen against memcpy of 640x480.
// ratio = our time / the reference's (below 1: ours is faster); speedup is
// its inverse.
#include "bench/BenchRatio.h"
#include "bench/BenchScreen.h"
#include "shell/gds/effects.h"
#include "shell/gds/grp.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"
#include "tests/shell/gds/GdsReference.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A sprite-like frame: an ellipse of shaded bands with a speckled edge and
// transparent corners. A frame is at most 255 rows high, so the large one is
// 256 x 255.
std::vector<uint8_t> SpriteGrp(uint32_t side) {
    std::mt19937 random(side);
    tools::GrpFrameSource f;
    f.width = side;
    f.height = std::min(side, 255u);
    f.pixels.resize(size_t(side) * f.height);
    const double r = side / 2.0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const double dx = (x - r) / r, dy = (y - r) / r, d = dx * dx + dy * dy;
            uint8_t v = 0;
            if (d < 0.8)
                v = uint8_t(40 + (y * 8 / side) * 4);
            else if (d < 1.0)
                v = uint8_t(1 + random() % 255);
            f.pixels[size_t(y) * side + x] = v;
        }
    std::vector<uint8_t> out;
    std::string error;
    if (!tools::WriteGrp(uint16_t(side), uint16_t(f.height), {f}, tools::GrpFormat::RunLength, out, error))
        std::fprintf(stderr, "%s\n", error.c_str()), std::abort();
    return out;
}

// The plain way: every pixel of every run visited, tested against the clip
// window and for transparency, and written through the remap table.
void ReferenceDraw(uint8_t* target, int32_t stride, int32_t x, int32_t y, const FrameRef& f,
                   const FrameClip& c, bool mirrored) {
    for (int32_t i = 0; i < c.height; ++i) {
        const int32_t row = c.top + i;
        const uint8_t* code = f.data + (f.data[2 * row] | (f.data[2 * row + 1] << 8));
        uint8_t* line = target + size_t(y + i) * stride + x;
        int32_t column = 0;
        while (column < f.width) {
            const uint8_t b = *code++;
            int32_t n = b & 0x3F;
            const uint8_t* literal = nullptr;
            int32_t colour = -1;
            if (b & 0x80)
                n = b & 0x7F;
            else if (b & 0x40)
                colour = *code++;
            else
                literal = code, code += n;
            for (int32_t k = 0; k < n; ++k, ++column) {
                const int32_t shown = mirrored ? f.width - 1 - column : column;
                if (shown < c.left || shown >= c.left + c.width)
                    continue;
                if (colour >= 0)
                    line[shown - c.left] = ColourRemapTable[colour];
                else if (literal)
                    line[shown - c.left] = ColourRemapTable[literal[k]];
            }
        }
    }
}

enum Variant { kNormal, kMirrored, kClipped };

void BM_RleFrame(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0));
    const Variant variant = Variant(state.range(1));
    const std::vector<uint8_t> grp = SpriteGrp(side);
    const FrameRef frame = GrpFrameRef(grp.data(), 0);
    std::vector<uint8_t> screen(640 * 480, 0);
    _GDSBITMAP target{640, 480, screen.data()};
    DrawTarget = &target;
    FrameClip clip{0, 0, frame.width, frame.height};
    if (variant == kClipped)
        clip = {frame.width / 4, frame.height / 8, frame.width / 2, frame.height * 3 / 4};
    const bool mirrored = variant == kMirrored;
    ReportTimeRatio(
        state,
        [&] {
            if (mirrored)
                DrawRleFrameFlipped(100, 100, frame, clip);
            else
                DrawRleFrame(100, 100, frame, clip);
            benchmark::ClobberMemory();
        },
        [&] {
            ReferenceDraw(screen.data(), 640, 100, 100, frame, clip, mirrored);
            benchmark::ClobberMemory();
        },
        side > 100 ? 200 : 2000);
    state.counters["speedup"] = 1.0 / state.counters["ratio"];
    state.SetLabel(variant == kNormal ? "normal" : variant == kMirrored ? "mirrored" : "clipped");
}
BENCHMARK(BM_RleFrame)->ArgsProduct({{64, 256}, {kNormal, kMirrored, kClipped}})->Iterations(3);

void BM_RleFrameAgainstMemcpy(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0));
    const std::vector<uint8_t> grp = SpriteGrp(side);
    const FrameRef frame = GrpFrameRef(grp.data(), 0);
    std::vector<uint8_t> screen(640 * 480, 0), source(size_t(frame.width) * frame.height, 7);
    _GDSBITMAP target{640, 480, screen.data()};
    DrawTarget = &target;
    ReportTimeRatio(
        state,
        [&] {
            DrawRleFrame(100, 100, frame, {0, 0, frame.width, frame.height});
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(screen.data(), source.data(), source.size());
            benchmark::ClobberMemory();
        },
        side > 100 ? 200 : 2000);
}
BENCHMARK(BM_RleFrameAgainstMemcpy)->Arg(64)->Arg(256)->Iterations(3);

std::vector<PALETTEENTRY> BenchPalette() {
    std::mt19937 random(12);
    std::vector<PALETTEENTRY> palette(256);
    for (PALETTEENTRY& e : palette)
        e = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
    return palette;
}

void BM_BlendTable(benchmark::State& state) {
    const std::vector<PALETTEENTRY> palette = BenchPalette();
    std::vector<uint8_t> ours(65536), reference;
    ReportTimeRatio(
        state, [&] { BuildBlendTable(ours.data(), palette.data(), 3); },
        [&] { reference = gdsref::BlendTableByScan(palette.data(), 3, 1); }, 2);
    state.counters["speedup"] = 1.0 / state.counters["ratio"];
    state.counters["same"] = ours == reference ? 1 : 0;
    if (ours != reference)
        state.SkipWithError("the tables differ");
}
BENCHMARK(BM_BlendTable)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PresentFullDirtyScreen(benchmark::State& state) {
    BenchScreen display("GdsBench", 3);
    std::vector<uint8_t>& screen = display.pixels;
    std::vector<uint8_t> copy(640 * 480);
    // The in-match path: the console's panel over the bottom rows.
    std::vector<uint8_t> panel(640 * 480, 0);
    std::memset(panel.data() + 400 * 640, 1, 80 * 640);
    const _GDSBITMAP panelBitmap{640, 480, panel.data()};
    AddBltMask(&panelBitmap, 0, 0);
    ReportTimeRatio(
        state,
        [&] {
            MarkScreenDirty(0, 0, 639, 479);
            if (PresentScreen())
                DrawScreenLayers();
        },
        [&] {
            std::memcpy(copy.data(), screen.data(), copy.size());
            benchmark::ClobberMemory();
        },
        200);
}
BENCHMARK(BM_PresentFullDirtyScreen)->Iterations(2);

} // namespace
