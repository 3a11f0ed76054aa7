// Sector compression speed against zlib on the same bytes in the same run:
// explode, Huffman and ADPCM decoding against inflate, implode against
// deflate at level 6 (speed and size). Each benchmark times ours and the
// reference side by side and reports ratio = our throughput / zlib's.
#include "kavel/core/Implode.h"
#include "kavel/core/KCompAdpcm.h"
#include "kavel/core/KCompHuffman.h"
#include "tools/SampleData.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Sample data is cut into sectors, each sector is compressed separately by our codec and by zlib,
// and the decoding benchmarks then time both decoders over their stored sectors. The implode
// benchmark times the compressors themselves. Thin wrappers give every codec the same shape, an
// output buffer and an input range in and a byte count out, so that one sector cutter and one
// timing helper serve them all. Compression for the decoding benchmarks happens before the clock
// starts.
constexpr uint32_t kCorpusSize = 1 << 20;

// Text-like and binary-like halves, as archives hold.
const Bytes& Corpus(int kind) {
    // Both corpora are built on the first call, whichever kind is asked for, and then live until
    // the program ends, so the references handed out stay valid.
    static const Bytes text = tools::SampleText(kCorpusSize, 1);
    static const Bytes binary = tools::SampleBinary(kCorpusSize, 2);
    return kind == 0 ? text : binary;
}

const Bytes& Sound() {
    static const Bytes sound = tools::SampleSound(kCorpusSize / 2, 2, 3);
    return sound;
}

// --- the kit calls over memory

uint32_t ImplodeInto(Bytes& output, const uint8_t* input, uint32_t length, uint32_t mode) {
    // The work area is kept between calls so that allocating it is not part of the timing. It is
    // shared by all callers, which rules out running this from two threads at once.
    static Bytes work(kImplodeWorkSize);
    ImplodeMemoryStream pipe{input, length, 0, output.data(), uint32_t(output.size()), 0};
    Implode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &pipe, mode, 4096);
    // The output vector keeps its size; only this many bytes at its front belong to the result,
    // and the next call overwrites them.
    return pipe.outputPosition;
}

uint32_t ExplodeInto(Bytes& output, const uint8_t* input, uint32_t length) {
    static Bytes work(kExplodeWorkSize);
    ImplodeMemoryStream pipe{input, length, 0, output.data(), uint32_t(output.size()), 0};
    Explode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &pipe);
    return pipe.outputPosition;
}

// --- zlib, raw deflate streams (no checksum on either side)

uint32_t DeflateInto(Bytes& output, const uint8_t* input, uint32_t length) {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream with a 32 KB window and no header or trailer.
    // The inflating side has to pass the same -15 to read it.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<uint8_t*>(input);
    z.avail_in = length;
    z.next_out = output.data();
    z.avail_out = uint32_t(output.size());
    // Z_FINISH completes the stream in one call only if the output has room for all of it, so
    // callers pass a buffer larger than the input.
    deflate(&z, Z_FINISH);
    const uint32_t produced = uint32_t(z.total_out);
    deflateEnd(&z);
    return produced;
}

// Keeps one zlib state for many sectors, so the timed reference pays for a reset per sector and
// not for allocating and freeing the state each time.
class Inflater {
  public:
    Inflater() { inflateInit2(&z_, -15); }
    ~Inflater() { inflateEnd(&z_); }
    uint32_t Run(Bytes& output, const uint8_t* input, uint32_t length) {
        // The reset also sets total_out back to zero; without it the return value would add up
        // over the sectors instead of giving the size of this one.
        inflateReset(&z_);
        z_.next_in = const_cast<uint8_t*>(input);
        z_.avail_in = length;
        z_.next_out = output.data();
        z_.avail_out = uint32_t(output.size());
        inflate(&z_, Z_FINISH);
        return uint32_t(z_.total_out);
    }

  private:
    // Zeroed before the constructor body runs: inflateInit2 reads the allocator pointers, and null
    // ones select zlib's default allocator.
    z_stream z_{};
};

// Plain data cut into sectors of `sectorSize`, each compressed on its own.
struct Sectors {
    std::vector<Bytes> stored;
    uint64_t plainBytes = 0;
};

template <typename Compressor>
Sectors MakeSectors(const Bytes& plain, uint32_t sectorSize, Compressor compress) {
    Sectors sectors;
    // Data that does not compress can grow, so a 4096-byte sector gets 2 * 4096 + 1024 = 9216
    // bytes of room.
    Bytes buffer(sectorSize * 2 + 1024);
    for (uint32_t at = 0; at < plain.size(); at += sectorSize) {
        // The last sector takes what is left: 10,000 bytes in sectors of 4096 give lengths 4096,
        // 4096 and 1808.
        const uint32_t length = std::min<uint32_t>(sectorSize, uint32_t(plain.size()) - at);
        const uint32_t produced = compress(buffer, plain.data() + at, length);
        sectors.stored.emplace_back(buffer.begin(), buffer.begin() + produced);
        sectors.plainBytes += length;
    }
    return sectors;
}

// Times `ours` and `reference` in turn in every iteration and reports both
// throughputs (plain megabytes per second) and their ratio.
template <typename Ours, typename Reference>
void SideBySide(benchmark::State& state, uint64_t plainBytes, Ours ours, Reference reference) {
    double oursSeconds = 0;
    double referenceSeconds = 0;
    // Summing the returned byte counts and handing the sum to DoNotOptimize after the loop keeps
    // the compiler from discarding the calls as unused.
    uint64_t check = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        check += ours();
        const auto t1 = Clock::now();
        check += reference();
        const auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        referenceSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(check);
    const double megabytes = double(plainBytes) * double(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = megabytes / oursSeconds;
    state.counters["zlib_MBps"] = megabytes / referenceSeconds;
    // Both sides handle the same plain bytes, so the throughput ratio reduces to the times swapped
    // over: 2 s for ours against 4 s for zlib gives 2.0.
    state.counters["ratio"] = referenceSeconds / oursSeconds;
}

// Ends the whole program when the sizes differ, so no speed is reported for a decoder that
// returned the wrong number of bytes. It compares counts, not contents.
void CheckEqual(uint64_t a, uint64_t b, const char* what) {
    if (a != b) {
        std::fprintf(stderr, "%s: %llu bytes, expected %llu\n", what, (unsigned long long)a,
                     (unsigned long long)b);
        std::abort();
    }
}

// Range arguments: corpus kind (0 text, 1 binary) and sector size (0: the
// whole megabyte as one stream).
void BM_ExplodeVsInflate(benchmark::State& state) {
    const Bytes& plain = Corpus(int(state.range(0)));
    const uint32_t sectorSize = state.range(1) ? uint32_t(state.range(1)) : kCorpusSize;
    const uint32_t mode = state.range(0) == 0 ? IMPLODE_ASCII : IMPLODE_BINARY;
    // The lambda only adds the mode, chosen to suit the corpus; DeflateInto already has the
    // signature MakeSectors calls.
    const Sectors imploded = MakeSectors(plain, sectorSize, [&](Bytes& out, const uint8_t* in, uint32_t n) {
        return ImplodeInto(out, in, n, mode);
    });
    const Sectors deflated = MakeSectors(plain, sectorSize, DeflateInto);
    // One plain sector fits exactly. Both decoders write into this buffer, each sector over the
    // one before.
    Bytes output(sectorSize);
    Inflater inflater;
    // An untimed pass decodes every sector once and checks the total before any measuring starts.
    uint64_t total = 0;
    for (const Bytes& s : imploded.stored)
        total += ExplodeInto(output, s.data(), uint32_t(s.size()));
    CheckEqual(total, plain.size(), "explode");
    SideBySide(
        state, plain.size(),
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : imploded.stored)
                n += ExplodeInto(output, s.data(), uint32_t(s.size()));
            return n;
        },
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : deflated.stored)
                n += inflater.Run(output, s.data(), uint32_t(s.size()));
            return n;
        });
}
BENCHMARK(BM_ExplodeVsInflate)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Unit(benchmark::kMillisecond);

// Huffman decoding of text (table 0, adaptive; table 2, text) and of ADPCM
// output (table 7) against inflate of the same plain bytes, in 4 KB sectors.
void BM_HuffmanDecodeVsInflate(benchmark::State& state) {
    const uint32_t type = uint32_t(state.range(0));
    constexpr uint32_t kSector = 4096;
    // A copy, not a reference, because the ADPCM case below replaces the contents.
    Bytes plain = Corpus(0);
    if (type >= 6) {
        // The bytes an ADPCM stage hands to Huffman.
        Bytes adpcm(Sound().size());
        // The first resize gives the coder as much room as the sound itself takes, this one trims
        // the vector to the bytes produced. Table 7 passes 7 - 2 = 5 as the last argument, the
        // same value the ADPCM benchmark uses.
        adpcm.resize(KCompAdpcmCompress(adpcm.data(), uint32_t(adpcm.size()), Sound().data(),
                                        uint32_t(Sound().size()), 2, type - 2));
        // From here on the ADPCM bytes count as the plain data for both codecs, so the throughputs
        // are in ADPCM bytes and not in bytes of sound.
        plain = adpcm;
    }
    const Sectors coded = MakeSectors(plain, kSector, [&](Bytes& out, const uint8_t* in, uint32_t n) {
        return KCompHuffmanCompress(out.data(), uint32_t(out.size()), in, n, type);
    });
    const Sectors deflated = MakeSectors(plain, kSector, DeflateInto);
    Bytes output(kSector);
    Inflater inflater;
    uint64_t total = 0;
    for (const Bytes& s : coded.stored)
        total += KCompHuffmanDecompress(output.data(), kSector, s.data(), uint32_t(s.size()));
    CheckEqual(total, plain.size(), "huffman");
    SideBySide(
        state, plain.size(),
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : coded.stored)
                n += KCompHuffmanDecompress(output.data(), kSector, s.data(), uint32_t(s.size()));
            return n;
        },
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : deflated.stored)
                n += inflater.Run(output, s.data(), uint32_t(s.size()));
            return n;
        });
}
BENCHMARK(BM_HuffmanDecodeVsInflate)->Arg(0)->Arg(2)->Arg(7)->Unit(benchmark::kMillisecond);

// ADPCM decoding of stereo sound against inflate of the same samples, in
// 4 KB sectors of plain sound.
void BM_AdpcmDecodeVsInflate(benchmark::State& state) {
    constexpr uint32_t kSector = 4096;
    const Bytes& plain = Sound();
    // ADPCM is lossy while deflate is not: the two sides start from the same samples, but only
    // inflate gives them back bit for bit.
    const Sectors coded = MakeSectors(plain, kSector, [](Bytes& out, const uint8_t* in, uint32_t n) {
        return KCompAdpcmCompress(out.data(), uint32_t(out.size()), in, n, 2, 5);
    });
    const Sectors deflated = MakeSectors(plain, kSector, DeflateInto);
    Bytes output(kSector);
    Inflater inflater;
    SideBySide(
        state, plain.size(),
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : coded.stored)
                n += KCompAdpcmDecompress(output.data(), kSector, s.data(), uint32_t(s.size()), 2);
            return n;
        },
        [&] {
            uint64_t n = 0;
            for (const Bytes& s : deflated.stored)
                n += inflater.Run(output, s.data(), uint32_t(s.size()));
            return n;
        });
}
BENCHMARK(BM_AdpcmDecodeVsInflate)->Unit(benchmark::kMillisecond);

// Implode against deflate level 6: speed, and compressed size as
// size_ratio = our bytes / zlib's bytes (below 1 is smaller).
void BM_ImplodeVsDeflate(benchmark::State& state) {
    const Bytes& plain = Corpus(int(state.range(0)));
    const uint32_t sectorSize = state.range(1) ? uint32_t(state.range(1)) : kCorpusSize;
    const uint32_t mode = state.range(0) == 0 ? IMPLODE_ASCII : IMPLODE_BINARY;
    Bytes output(sectorSize * 2 + 1024);
    uint64_t oursBytes = 0;
    uint64_t zlibBytes = 0;
    SideBySide(
        state, plain.size(),
        [&] {
            // Set back to zero in every iteration, so after the loop the counters hold the size of
            // one pass however many iterations ran.
            oursBytes = 0;
            // Each call gets a full sector with no shortening at the end, so the sector size must
            // divide the corpus size: 1,048,576 / 4096 = 256 sectors, or one sector of the whole
            // corpus.
            for (uint32_t at = 0; at < plain.size(); at += sectorSize)
                oursBytes += ImplodeInto(output, plain.data() + at, sectorSize, mode);
            return oursBytes;
        },
        [&] {
            zlibBytes = 0;
            for (uint32_t at = 0; at < plain.size(); at += sectorSize)
                zlibBytes += DeflateInto(output, plain.data() + at, sectorSize);
            return zlibBytes;
        });
    state.counters["ours_bytes"] = double(oursBytes);
    state.counters["zlib_bytes"] = double(zlibBytes);
    state.counters["size_ratio"] = double(oursBytes) / double(zlibBytes);
}
BENCHMARK(BM_ImplodeVsDeflate)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Unit(benchmark::kMillisecond);

} // namespace
