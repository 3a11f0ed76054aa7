// Picture decoding against memcpy of the decoded bytes (the floor any decoder
// is measured against), and PCX encoding, on a 640x480 8-bit picture with
// the runs of a typical menu background.
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KBmpFormats.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A generated picture is written to memory in one file format, then decoded over and over beside a
// memcpy of equal length; the encoding benchmark repeats the writing step instead. The picture and
// palette come from functions that return the same data on every call, so the file and the memcpy
// source hold the same pixels without being shared.
constexpr uint32_t kWidth = 640, kHeight = 480;

std::vector<uint8_t> Picture() {
    std::mt19937 rng(1);
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (size_t i = 0; i < pixels.size();) {
        // Runs are 1 to 12 pixels long and take no notice of row ends, so one may continue on the
        // next row. The second condition of the inner loop cuts the last run at the end of the
        // buffer.
        const size_t run = 1 + rng() % 12;
        const uint8_t value = uint8_t(rng());
        for (size_t k = 0; k < run && i < pixels.size(); ++k)
            pixels[i++] = value;
    }
    return pixels;
}

std::vector<PALETTEENTRY> Palette() {
    std::vector<PALETTEENTRY> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return palette;
}

// Times decoding `file` and copying the same number of bytes, side by side;
// the ratio is memcpy time / decode time (1.0 would be as fast as memcpy).
void DecodeAgainstMemcpy(benchmark::State& state, const std::vector<uint8_t>& file) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t> source = Picture();
    // Both buffers are allocated before the loop and hold one byte per pixel, 307,200 in all, so
    // neither side pays for allocation while timed.
    std::vector<uint8_t> out(source.size()), copy(source.size());
    Clock::duration decode{}, memcpyTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        KBmpDecodeImage(KBMP_FORMAT_AUTO, file.data(), uint32_t(file.size()), nullptr, out.data(),
                        uint32_t(out.size()), nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), source.data(), source.size());
        // Nothing reads the copy, so without this the compiler could remove the memcpy and the
        // floor would come out near zero.
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = Clock::now();
        decode += t1 - t0;
        memcpyTime += t2 - t1;
    }
    // The library's own iteration time spans the decode and the memcpy together; only the ratio,
    // taken from the separate clock sums, sets one against the other.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["ratio_vs_memcpy"] =
        std::chrono::duration<double>(memcpyTime).count() / std::chrono::duration<double>(decode).count();
}

void BM_PcxDecode(benchmark::State& state) {
    std::vector<uint8_t> file;
    // The palette and picture are temporaries that live until the end of this statement, so their
    // pointers are good for this call only.
    kbmp::WritePcx(file, Palette().data(), Picture().data(), kWidth, kHeight);
    DecodeAgainstMemcpy(state, file);
}
BENCHMARK(BM_PcxDecode);

void BM_BmpDecode(benchmark::State& state) {
    std::vector<uint8_t> file;
    kbmp::WriteBmp(file, Palette().data(), Picture().data(), kWidth, kHeight);
    DecodeAgainstMemcpy(state, file);
}
BENCHMARK(BM_BmpDecode);

void BM_TgaDecode(benchmark::State& state) {
    std::vector<uint8_t> file;
    kbmp::WriteTga(file, Palette().data(), Picture().data(), kWidth, kHeight, 8, kWidth);
    DecodeAgainstMemcpy(state, file);
}
BENCHMARK(BM_TgaDecode);

void BM_PcxEncode(benchmark::State& state) {
    const std::vector<uint8_t> pixels = Picture();
    const std::vector<PALETTEENTRY> palette = Palette();
    std::vector<uint8_t> file;
    for (auto _ : state) {
        // Each iteration starts from an empty file, but clear keeps the capacity, so later rounds
        // need not grow the vector again.
        file.clear();
        kbmp::WritePcx(file, palette.data(), pixels.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PcxEncode);

} // namespace
