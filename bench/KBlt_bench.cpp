// Raster operations and blit programs over a 640 x 480 screen against the
// plain loops they stand for. Each benchmark times both in the same run on the
// same buffers (so both see the same address layout: copies between buffers
// that nearly agree modulo 4 KB are several times slower on some processors)
// and reports ratio = reference time / our time (1.0: as fast as the reference).
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KCode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Each benchmark fills its buffers from fixed seeds, wraps the blit call and an equivalent plain
// loop in two lambdas, and hands both to one timing helper that runs them back to back in every
// iteration. Buffer filling and program compiling stay outside the lambdas, so they are never
// timed. Both lambdas write the same destination, so each starts from the bytes the other left
// there.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr size_t kBytes = size_t(kWidth) * kHeight;

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    // A fixed seed makes the bytes the same in every run, which keeps timings comparable; the cast
    // below keeps the low 8 bits of each 32-bit draw.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// The middle clock reading ends one measurement and starts the other, so nothing runs untimed
// between the two calls. ClobberMemory makes the compiler treat the written buffers as read;
// without it, stores that nobody looks at could be dropped.
template <typename Ours, typename Reference>
void Compare(benchmark::State& state, Ours&& ours, Reference&& reference) {
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, referenceNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        reference();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        referenceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // The sums are nanoseconds over all iterations, so dividing by n and 1000 gives microseconds
    // per call. With 20 us for ours and 15 us for the reference the ratio is 0.75.
    const double n = double(state.iterations());
    state.counters["ours_us"] = oursNs / n / 1000.0;
    state.counters["reference_us"] = referenceNs / n / 1000.0;
    state.counters["ratio"] = oursNs > 0 ? referenceNs / oursNs : 0.0;
}

void BM_RopCopyAgainstMemcpyRows(benchmark::State& state) {
    const std::vector<uint8_t> src = RandomBytes(kBytes, 1);
    std::vector<uint8_t> dst(kBytes);
    Compare(
        state, [&] { KBltRop(dst.data(), src.data(), kWidth, kHeight, kWidth, kWidth, 0, KBLT_SRCCOPY); },
        [&] {
            for (int32_t row = 0; row < kHeight; ++row)
                std::memcpy(dst.data() + size_t(row) * kWidth, src.data() + size_t(row) * kWidth, kWidth);
        });
}
BENCHMARK(BM_RopCopyAgainstMemcpyRows);

void BM_RopPatternFillAgainstMemset(benchmark::State& state) {
    std::vector<uint8_t> dst(kBytes);
    // All four pattern bytes are equal, so the fill matches a memset of 0x37 whatever byte of the
    // pattern a row starts on. A pattern copy takes nothing from a source, hence the null pointer.
    Compare(
        state, [&] { KBltRop(dst.data(), nullptr, kWidth, kHeight, kWidth, 0, 0x37373737, KBLT_PATCOPY); },
        [&] { std::memset(dst.data(), 0x37, kBytes); });
}
BENCHMARK(BM_RopPatternFillAgainstMemset);

void BM_BlendProgramAgainstLookupLoop(benchmark::State& state) {
    // 65536 entries are one for each pair of destination and source byte: destination 2 and source
    // 5 read entry 256 * 2 + 5 = 517.
    const std::vector<uint8_t> table = RandomBytes(65536, 2);
    const std::vector<uint8_t> src = RandomBytes(kBytes, 3);
    std::vector<uint8_t> dst = RandomBytes(kBytes, 4);
    HKCODESTREAM stream = nullptr;
    KCodeCompile("4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW",
                 "4 W=0 A=S B=D W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C",
                 nullptr, 160, KCODE_BYTE_AND_WORD, &stream);
    Compare(
        state,
        [&] {
            CODEPARAMS p{};
            p.size = KCODE_PARAMS_SIZE;
            p.units = kWidth;
            p.rows = kHeight;
            p.dest = dst.data();
            p.source = src.data();
            p.table = table.data();
            KCodeExecute(stream, &p);
        },
        [&] {
            const uint8_t* t = table.data();
            const uint8_t* s = src.data();
            uint8_t* d = dst.data();
            for (int32_t row = 0; row < kHeight; ++row, s += kWidth, d += kWidth)
                for (int32_t x = 0; x < kWidth; ++x)
                    d[x] = t[256 * d[x] + s[x]];
        });
    // The stream is compiled once and used by every timed call, so it can only be deleted after
    // Compare returns.
    KCodeDelete(stream);
}
BENCHMARK(BM_BlendProgramAgainstLookupLoop);

// A ternary code that goes through a compiled program: the pattern where the
// source is 0, the destination where it is 1.
void BM_RopMaskedPatternAgainstLoop(benchmark::State& state) {
    const std::vector<uint8_t> src = RandomBytes(kBytes, 5);
    std::vector<uint8_t> dst = RandomBytes(kBytes, 6);
    const uint8_t pattern = 0x5C;
    Compare(
        state,
        [&] {
            // Starting one byte in and stopping one byte early leaves the first and last byte of
            // each row untouched, and puts the destination at a different alignment from the
            // source.
            KBltRop(dst.data() + 1, src.data(), kWidth - 2, kHeight, kWidth, kWidth, 0x5C5C5C5C, 0xB8074A);
        },
        [&] {
            for (int32_t row = 0; row < kHeight; ++row) {
                const uint8_t* s = src.data() + size_t(row) * kWidth;
                uint8_t* d = dst.data() + 1 + size_t(row) * kWidth;
                // Where a source bit is 0 the two XORs leave the pattern bit, where it is 1 they
                // cancel and leave the destination bit. With pattern 0x5C, destination 0xA3 and
                // source 0x0F: 0xFF & 0x0F = 0x0F, then ^ 0x5C = 0x53.
                for (int32_t x = 0; x < kWidth - 2; ++x)
                    d[x] = uint8_t(((pattern ^ d[x]) & s[x]) ^ pattern);
            }
        });
}
BENCHMARK(BM_RopMaskedPatternAgainstLoop);

} // namespace
