// UTF-8 and UTF-16 conversions over mixed text (ASCII, Latin, Hangul, emoji),
// each against a plain unchecked converter in the same run.
#include "kavel/core/KUnicode.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace {

// One sentence of 39 bytes repeated 400 times, 15,600 bytes in all. It has sequences of one, two,
// three and four bytes, so every branch of the plain converters runs.
const std::string& SampleUtf8() {
    static const std::string text = [] {
        std::string out;
        // The literal is split after \x9F because a hex escape takes every hex digit that follows:
        // joined up, the "e" would become part of the escape.
        for (int i = 0; i < 400; ++i)
            out += "Player joined: Gr\xC3\xBC\xC3\x9F"
                   "e \xEA\xB0\x80\xEB\x82\x98 \xF0\x9F\x98\x80 ok; ";
        return out;
    }();
    return text;
}

const std::vector<uint16_t>& SampleUtf16() {
    static const std::vector<uint16_t> units = [] {
        // UTF-16 never needs more units than UTF-8 has bytes: one to three bytes give one unit,
        // four give two. The extra element is for the terminator.
        std::vector<uint16_t> out(SampleUtf8().size() + 1);
        KUniConvertUtf8ToUtf16(out.data(), int32_t(out.size()), SampleUtf8().c_str(), KUNI_TO_TERMINATOR,
                               nullptr, nullptr);
        return out;
    }();
    return units;
}

// The reference: decodes well-formed UTF-8 without any check.
int32_t PlainUtf8ToUtf16(uint16_t* out, const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    int32_t n = 0;
    while (*p) {
        // The lead byte is tested from the highest range down, so one comparison per length is
        // enough. Continuation bytes are read without a length test, so the text must be well
        // formed and end in zero.
        uint32_t c = *p++;
        if (c >= 0xF0) {
            // For F0 9F 98 80 the parts are 0, 0x1F000, 0x600 and 0, which make 0x1F600.
            c = ((c & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else if (c >= 0xE0) {
            c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0) {
            c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        }
        if (c >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits
            // 0xDE00. The low half needs no subtraction, as 0x10000 has no bits there.
            out[n++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = uint16_t(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = uint16_t(c);
        }
    }
    // The returned count includes this terminator.
    out[n++] = 0;
    return n;
}

// The caller's buffer must hold the whole result, up to three bytes per unit plus the terminator,
// since no size is passed.
int32_t PlainUtf16ToUtf8(char* out, const uint16_t* units) {
    int32_t n = 0;
    for (; *units; ++units) {
        uint32_t c = *units;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step below skips the low half, and the loop's own step then leaves the pair.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[1] - 0xDC00);
            ++units;
        }
        if (c < 0x80) {
            out[n++] = char(c);
        } else if (c < 0x800) {
            out[n++] = char(0xC0 | (c >> 6));
            out[n++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // 0xAC00 becomes EA B0 80: the top four bits, then two groups of six.
            out[n++] = char(0xE0 | (c >> 12));
            out[n++] = char(0x80 | ((c >> 6) & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        } else {
            out[n++] = char(0xF0 | (c >> 18));
            out[n++] = char(0x80 | ((c >> 12) & 0x3F));
            out[n++] = char(0x80 | ((c >> 6) & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        }
    }
    out[n++] = 0;
    return n;
}

// Returns the time of all 300 runs together, not of one; the count cancels out when two results
// are divided.
template <typename Body>
double Seconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int repeat = 0; repeat < 300; ++repeat)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    // Allocated before the loop, which keeps the allocation out of the measured time.
    std::vector<uint16_t> out(SampleUtf8().size() + 1);
    for (auto _ : state) {
        KUniConvertUtf8ToUtf16(out.data(), int32_t(out.size()), SampleUtf8().c_str(), KUNI_TO_TERMINATOR,
                               nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SampleUtf8().size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Utf16ToUtf8(benchmark::State& state) {
    // Converting the sample back yields its original UTF-8 length, so this size with one more byte
    // for the terminator is enough.
    std::vector<char> out(SampleUtf8().size() + 1);
    for (auto _ : state) {
        KUniConvertUtf16ToUtf8(out.data(), int32_t(out.size()), SampleUtf16().data(), KUNI_TO_TERMINATOR,
                               nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    // Counted in UTF-8 bytes here too, so both directions report on the same scale.
    state.SetBytesProcessed(int64_t(state.iterations() * SampleUtf8().size()));
}
BENCHMARK(BM_Utf16ToUtf8);

// Ratios of our time to the plain converter's (above 1: ours is slower; it
// checks the whole text and every bound).
void BM_Utf8ToUtf16Ratio(benchmark::State& state) {
    std::vector<uint16_t> out(SampleUtf8().size() + 1);
    const char* text = SampleUtf8().c_str();
    double ratio = 0;
    for (auto _ : state) {
        const double ours = Seconds([&] {
            KUniConvertUtf8ToUtf16(out.data(), int32_t(out.size()), text, KUNI_TO_TERMINATOR, nullptr,
                                   nullptr);
            benchmark::ClobberMemory();
        });
        const double reference = Seconds([&] {
            PlainUtf8ToUtf16(out.data(), text);
            benchmark::ClobberMemory();
        });
        // Overwritten each time, so the counter shows the last iteration's ratio.
        ratio = ours / reference;
    }
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_Utf8ToUtf16Ratio)->Iterations(3);

void BM_Utf16ToUtf8Ratio(benchmark::State& state) {
    std::vector<char> out(SampleUtf8().size() + 1);
    // Fetching the units here builds both samples before either side is timed.
    const uint16_t* units = SampleUtf16().data();
    double ratio = 0;
    for (auto _ : state) {
        const double ours = Seconds([&] {
            KUniConvertUtf16ToUtf8(out.data(), int32_t(out.size()), units, KUNI_TO_TERMINATOR, nullptr,
                                   nullptr);
            benchmark::ClobberMemory();
        });
        const double reference = Seconds([&] {
            PlainUtf16ToUtf8(out.data(), units);
            benchmark::ClobberMemory();
        });
        ratio = ours / reference;
    }
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_Utf16ToUtf8Ratio)->Iterations(3);

} // namespace
