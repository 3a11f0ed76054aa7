// The cost of one stream block: the pump queueing it, the worker reading it
// from an archive and the fill copying it into the ring, per 16 KiB block,
// against a plain synchronous read of the same 16 KiB from the same file.
#include "host/HostPath.h"
#include "host/HostSound.h"
#include "host/HostThread.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileAudio.h"
#include "kavel/core/KFileWorker.h"
#include "tools/GrvBuilder.h"
#include "tools/WaveWriter.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// A looping stream plays from an archive into a silent sound device while the benchmark, not the
// system, moves the clock. Each iteration moves that clock on by half a ring, wakes the read
// worker and times the refill, then times plain reads of a second file in the same archive. The
// fixture must have filled the ring once before the first iteration, as the refill is counted from
// the blocks filled so far.
constexpr uint32_t kRing = 262144;
constexpr uint32_t kBlocksPerRing = kRing / kFileStreamBlock;
constexpr uint32_t kRate = 44100 * 4; // bytes per second of 16-bit stereo
// Milliseconds, as the tick source reports them. Time stands still unless the benchmark adds to
// it; being atomic, it can be read on other threads meanwhile.
std::atomic<uint32_t> gNow{1000};

using Clock = std::chrono::steady_clock;

struct Fixture {
    std::string folder;
    host::SoundDevice* device = nullptr;
    HKARCHIVE archive = nullptr;
    HKFILE music = nullptr;
    HKFILE plain = nullptr;
    bool ok = false;

    Fixture() {
        folder = (std::filesystem::temp_directory_path() / "korvantis-bench-kfileaudio").string() + "/";
        std::filesystem::create_directories(folder);
        // The variable has to be set before ResetFolders, and both come before the archive is
        // opened by its bare name.
        setenv("KORVANTIS_HOME", folder.c_str(), 1);
        host::ResetFolders();
        host::SetTickSource([] { return gNow.load(); });
        const tools::WaveFormatSpec format{2, 44100, 16};
        const std::vector<uint8_t> wave =
            tools::WriteWave(format, tools::MakeToneData(format, 44100 * 20, 440));
        GrvBuilder builder;
        builder.AddFile("music\\bench.wav", wave);
        builder.AddFile("music\\plain.wav", wave);
        std::string error;
        device = host::SoundOpenDevice(host::SoundBackend::Silent);
        // The chain stops at the first failure and its order matters: the archive must be on disk
        // before it is opened, and the device set before the stream starts.
        ok = builder.WriteToFile(folder + "bench.grv", error) && device &&
             KFileOpenArchive("bench.grv", 1, 0, &archive) &&
             KFileOpenFileEx(archive, "music\\bench.wav", 0, &music) &&
             KFileOpenFileEx(archive, "music\\plain.wav", 0, &plain) && KFileSetDirectSound(device) &&
             KFileStartAudioStreamDefault(music, kRing, KFILE_STREAM_LOOP);
        // The pre-fill.
        ok = ok && WaitForBlocks(kBlocksPerRing);
    }
    ~Fixture() {
        // Streams stop before the device they play on is closed, and the file layer shuts down
        // before its folder is deleted. The error_code overload keeps a failed delete from
        // throwing out of a destructor.
        KFileStopAllAudioStreams();
        KFileDestroy();
        host::SoundCloseDevice(device);
        host::SetTickSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The counter runs on over the whole program, so targets are built from an earlier reading of
    // it. The five-second limit keeps a stalled stream from hanging the run, and the final
    // comparison tells success from timeout.
    static bool WaitForBlocks(uint64_t target) {
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (KFileAudioBlocksFilled() < target && Clock::now() < limit)
            std::this_thread::yield();
        return KFileAudioBlocksFilled() >= target;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Plays half a ring's time on the clock (room for seven blocks at least)
// and times the worker refilling it.
double StreamSecondsPerBlock() {
    // Read before the clock moves, so that no block of this refill is missed.
    const uint64_t before = KFileAudioBlocksFilled();
    const auto start = Clock::now();
    // Half the ring is 131,072 bytes, at 176,400 bytes per second 743 ms rounded down; the added 1
    // makes it 744, just over half.
    gNow += uint32_t(uint64_t(kRing / 2) * 1000 / kRate) + 1;
    KFileWakeReadWorker();
    Fixture::WaitForBlocks(before + kBlocksPerRing / 2 - 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Divides by the blocks really filled, since more than the number waited for may have arrived
    // by now.
    return seconds / double(KFileAudioBlocksFilled() - before);
}

double ReadSecondsPerBlock(HKFILE file) {
    std::vector<uint8_t> block(kFileStreamBlock);
    const auto start = Clock::now();
    // Skips 44 bytes, the length of a plain PCM wave header, so the reads cover samples. One
    // ring's worth stays far inside the 20 seconds of sound, so no read comes up short at the end.
    KFileSetFilePointer(file, 44, nullptr, KFILE_BEGIN);
    for (uint32_t i = 0; i < kBlocksPerRing; ++i) {
        uint32_t read = 0;
        KFileReadFile(file, block.data(), kFileStreamBlock, &read, nullptr);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kBlocksPerRing;
}

void BM_StreamBlock(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("the stream did not start");
        return;
    }
    double stream = 0, read = 0;
    for (auto _ : state) {
        stream += StreamSecondsPerBlock();
        // This handle is separate from the streaming one, so moving its file pointer does not
        // disturb the stream.
        read += ReadSecondsPerBlock(f.plain);
    }
    const double n = double(state.iterations());
    state.counters["us_per_block"] = stream / n * 1e6;
    state.counters["read_us_per_block"] = read / n * 1e6;
    // Our time is on top here, so a larger value means a stream block costs more than a plain
    // read.
    state.counters["ratio"] = stream / read;
}
// 40 rounds of 744 ms make about 29.8 s of stream time, more than the 20 s of sound, so the run
// also passes the loop point.
BENCHMARK(BM_StreamBlock)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
