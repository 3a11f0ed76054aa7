// The file layer against plain positioned reads of the same bytes from the
// page cache: every file of a 64 MiB archive of stored files read by name;
// the same files in implode and Huffman sectors; and how long a small urgent
// read waits behind a 32 MiB read in the read worker.
#include "kavel/core/KComp.h"
#include "kavel/core/KFile.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"
#include "tools/SampleData.h"

#include "host/HostFile.h"
#include "host/HostPath.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFileCount = 256;
constexpr uint32_t kFileSize = 256 * 1024; // 256 files of 256 KiB: 64 MiB
constexpr uint32_t kBigRead = 32u << 20;
constexpr uint32_t kSmallRead = 4096;
constexpr uint32_t kChunk = 128 * 1024;

using Clock = std::chrono::steady_clock;

std::string FileName(uint32_t i) {
    return "data\\file" + std::to_string(i) + ".bin";
}

struct Range {
    uint64_t offset;
    uint32_t size;
};

// The archives, built once into a private folder that serves as the program folder.
struct Fixture {
    std::string folder;
    std::vector<Range> storedRanges;
    bool ok = false;

    Fixture() {
        folder = (std::filesystem::temp_directory_path() / "korvantis-bench-kfile").string() + "/";
        std::filesystem::create_directories(folder);
        setenv("KORVANTIS_HOME", folder.c_str(), 1);
        host::ResetFolders();
        ok = Build("stored.grv", GrvFileOptions{}, true) && Build("implode.grv", Implode(), false) &&
             Build("huffman.grv", Huffman(), false) && BuildBig();
    }
    ~Fixture() {
        KFileDestroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static GrvFileOptions Implode() {
        GrvFileOptions o;
        o.implode = true;
        return o;
    }
    static GrvFileOptions Huffman() {
        GrvFileOptions o;
        o.compressionMask = KCOMP_HUFFMAN;
        return o;
    }

    bool Build(const char* name, const GrvFileOptions& options, bool keepRanges) {
        GrvBuilder builder;
        for (uint32_t i = 0; i < kFileCount; ++i)
            builder.AddFile(FileName(i), tools::SampleText(kFileSize, i + 1), options);
        std::vector<uint8_t> image;
        std::string error;
        if (!builder.Build(image, error) || !host::WriteWholeFile(folder + name, image.data(), image.size()))
            return false;
        if (!keepRanges)
            return true;
        GrvArchive archive;
        if (GrvOpenArchive(image, archive) != 0)
            return false;
        for (uint32_t i = 0; i < kFileCount; ++i) {
            const HASHENTRY* entry = GrvFindFile(archive, FileName(i).c_str(), 0, 0);
            if (!entry)
                return false;
            const BLOCKENTRY& block = archive.blocks[entry->blockIndex];
            storedRanges.push_back({block.offset, block.fileSize});
        }
        return true;
    }

    bool BuildBig() {
        GrvBuilder builder;
        builder.AddFile("big.bin", tools::SampleRandom(kBigRead, 7));
        builder.AddFile("small.bin", tools::SampleRandom(kSmallRead, 8));
        std::string error;
        return builder.WriteToFile(folder + "worker.grv", error);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

struct Timing {
    double storedKFile = 0, storedPread = 0, latency = 0, chunk = 0;
    double medianWaitInChunks = 0; // the middle of the rounds' waits, each in that round's chunk time
};
Timing gTiming;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

HKARCHIVE OpenOnly(const char* name, uint32_t flags = 0) {
    KFileDestroy();
    HKARCHIVE archive = nullptr;
    KFileOpenArchive(name, 1000, flags, &archive);
    return archive;
}

// Reads every file by name; returns the bytes read.
uint64_t ReadAllByName(std::vector<uint8_t>& buffer) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < kFileCount; ++i) {
        HKFILE file = nullptr;
        if (!KFileOpenFile(FileName(i).c_str(), &file))
            return 0;
        const uint32_t size = KFileGetFileSize(file, nullptr);
        uint32_t read = 0;
        KFileReadFile(file, buffer.data(), size, &read, nullptr);
        total += read;
        KFileCloseFile(file);
    }
    return total;
}

void ReadArchive(benchmark::State& state, const char* name, double* seconds) {
    if (!Data().ok || !OpenOnly(name)) {
        state.SkipWithError("no archive");
        return;
    }
    std::vector<uint8_t> buffer(kFileSize);
    uint64_t bytes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        bytes += ReadAllByName(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    if (seconds)
        *seconds = Seconds(Clock::now() - start) / double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_KFileReadStored(benchmark::State& state) {
    ReadArchive(state, "stored.grv", &gTiming.storedKFile);
}
BENCHMARK(BM_KFileReadStored)->Unit(benchmark::kMillisecond);

void BM_PreadStored(benchmark::State& state) {
    if (!Data().ok) {
        state.SkipWithError("no archive");
        return;
    }
    const host::FileHandle disk = host::FileOpen(Data().folder + "stored.grv", host::kOpenRead);
    std::vector<uint8_t> buffer(kFileSize);
    uint64_t bytes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        for (const Range& r : Data().storedRanges)
            bytes += uint64_t(host::FileReadAt(disk, r.offset, buffer.data(), r.size));
        benchmark::DoNotOptimize(buffer.data());
    }
    gTiming.storedPread = Seconds(Clock::now() - start) / double(state.iterations());
    host::FileClose(disk);
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_PreadStored)->Unit(benchmark::kMillisecond);

void BM_KFileReadImplodeSectors(benchmark::State& state) {
    ReadArchive(state, "implode.grv", nullptr);
}
BENCHMARK(BM_KFileReadImplodeSectors)->Unit(benchmark::kMillisecond);

void BM_KFileReadHuffmanSectors(benchmark::State& state) {
    ReadArchive(state, "huffman.grv", nullptr);
}
BENCHMARK(BM_KFileReadHuffmanSectors)->Unit(benchmark::kMillisecond);

// A small urgent read queued while a 32 MiB overlapped read is under way in
// the worker: the wait it sees, against the time of one 128 KiB chunk.
void BM_WorkerUrgentLatency(benchmark::State& state) {
    if (!Data().ok || !OpenOnly("worker.grv", KFILE_ARCHIVE_THROUGH_WORKER)) {
        state.SkipWithError("no archive");
        return;
    }
    HKFILE big = nullptr, small = nullptr;
    KFileOpenFile("big.bin", &big);
    KFileOpenFile("small.bin", &small);
    std::vector<uint8_t> bigBuffer(kBigRead), smallBuffer(kSmallRead);
    double latency = 0, chunks = 0;
    std::vector<double> waitsInChunks;
    for (auto _ : state) {
        host::Event done(true, false);
        KFILEOVERLAPPED overlapped{};
        overlapped.event = &done;
        const auto bigStart = Clock::now();
        KFileReadFile(big, bigBuffer.data(), kBigRead, nullptr, &overlapped);
        // Let the worker get into the big read before the urgent one comes.
        while (overlapped.transferred < 2 * kChunk && !done.IsSet())
            std::this_thread::yield();
        const auto smallStart = Clock::now();
        KFileSetFilePointer(small, 0, nullptr, KFILE_BEGIN);
        KFileReadFile(small, smallBuffer.data(), kSmallRead, nullptr, nullptr);
        const double wait = Seconds(Clock::now() - smallStart);
        latency += wait;
        done.Wait();
        const double chunk = Seconds(Clock::now() - bigStart) / (kBigRead / kChunk);
        chunks += chunk;
        waitsInChunks.push_back(wait / chunk);
    }
    // On a loaded machine one round whose thread lost its processor for a
    // while outweighs all the others in the mean; the median shows the wait
    // the worker's order gives.
    std::sort(waitsInChunks.begin(), waitsInChunks.end());
    gTiming.medianWaitInChunks = waitsInChunks.empty() ? 0 : waitsInChunks[waitsInChunks.size() / 2];
    gTiming.latency = latency / double(state.iterations());
    gTiming.chunk = chunks / double(state.iterations());
    state.counters["latency_us"] = gTiming.latency * 1e6;
    state.counters["chunk_us"] = gTiming.chunk * 1e6;
    KFileCloseFile(big);
    KFileCloseFile(small);
}
BENCHMARK(BM_WorkerUrgentLatency)->Unit(benchmark::kMillisecond)->Iterations(20);

// The ratios of the runs above: KFile's speed as a share of pread's (goal at
// least 0.8) and the urgent read's wait in chunk times (goal below 2; the
// median of the rounds, and the mean of all of them).
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(gTiming);
    if (gTiming.storedKFile > 0)
        state.counters["stored_vs_pread"] = gTiming.storedPread / gTiming.storedKFile;
    if (gTiming.chunk > 0)
        state.counters["urgent_wait_in_chunks_mean"] = gTiming.latency / gTiming.chunk;
    state.counters["urgent_wait_in_chunks_median"] = gTiming.medianWaitInChunks;
}
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
