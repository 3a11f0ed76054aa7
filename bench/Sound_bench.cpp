// The mixer with eight channels playing, one second of output per run,
// against the same samples summed in a plain loop (at full volume and
// centred, so both give the same answer, which is checked); and the sound
// cache's sweep over all 1,144 slots against a plain pass over as many
// records making the same tests.
#include "host/HostSound.h"
#include "host/HostThread.h"
#include "shell/options.h"
#include "sound/SoundCache.h"
#include "sound/SoundChannels.h"
#include "tools/WaveWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kChannels = 8;

struct MixFixture {
    host::SoundDevice* device = host::SoundOpenDevice(host::SoundBackend::Silent);
    std::vector<std::vector<int16_t>> sounds;
    std::vector<host::SoundBuffer*> buffers;

    MixFixture() {
        const host::SoundFormat format{1, 1, kRate, kRate * 2, 2, 16};
        for (uint32_t c = 0; c < kChannels; ++c) {
            std::vector<int16_t> samples(kRate);
            for (uint32_t i = 0; i < kRate; ++i)
                samples[i] = int16_t(((i * (c + 3) * 97) % 8000) - 4000);
            host::SoundBuffer* b = nullptr;
            host::SoundCreateBuffer(device, {host::kSoundCtrlVolume | host::kSoundCtrlPan, kRate * 2, format},
                                    &b);
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t n1 = 0, n2 = 0;
            host::SoundLock(b, 0, kRate * 2, &p1, &n1, &p2, &n2);
            std::memcpy(p1, samples.data(), n1);
            host::SoundUnlock(b, p1, n1, nullptr, 0);
            host::SoundPlay(b, true);
            sounds.push_back(std::move(samples));
            buffers.push_back(b);
        }
    }
    ~MixFixture() { host::SoundCloseDevice(device); }
};

// The reference: every channel's sample added to both sides, then clamped.
void SumPlainly(const std::vector<std::vector<int16_t>>& sounds, int16_t* out, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        int32_t sum = 0;
        for (const std::vector<int16_t>& s : sounds)
            sum += s[i];
        const int16_t v = int16_t(std::clamp(sum, -32768, 32767));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
}

void BM_MixEightChannelsOneSecond(benchmark::State& state) {
    MixFixture f;
    std::vector<int16_t> mixed(kRate * 2), summed(kRate * 2);
    for (host::SoundBuffer* b : f.buffers)
        host::SoundSetPlayCursor(b, 0);
    host::SoundMix(f.device, mixed.data(), kRate, kRate);
    SumPlainly(f.sounds, summed.data(), kRate);
    if (mixed != summed) {
        state.SkipWithError("the mixer and the plain sum differ");
        return;
    }
    // The quickest of many runs of each, taken in turns: the machine's other
    // work slows single runs at random.
    const auto seconds = [](auto body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double ours = 1e9, reference = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            ours = std::min(ours, seconds([&] { host::SoundMix(f.device, mixed.data(), kRate, kRate); }));
            reference = std::min(reference, seconds([&] {
                                     SumPlainly(f.sounds, summed.data(), kRate);
                                     benchmark::DoNotOptimize(summed.data());
                                 }));
        }
    }
    state.counters["ratio"] = ours / reference;
    state.counters["mix_ms"] = ours * 1e3;
    state.counters["plain_sum_ms"] = reference * 1e3;
    state.counters["frames_per_run"] = kRate;
}
BENCHMARK(BM_MixEightChannelsOneSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// A device that keeps nothing: the sweep's cost is its own.
class NullOutput final : public SoundOutput {
  public:
    SfxBuffer* CreateBuffer(const host::SoundFormat&, const uint8_t*, uint32_t) override {
        return reinterpret_cast<SfxBuffer*>(&token_);
    }
    SfxBuffer* Duplicate(SfxBuffer* b) override { return b; }
    void Release(SfxBuffer*) override {}
    SfxStatus Status(SfxBuffer*) override { return SfxStatus::Stopped; }
    bool Play(SfxBuffer*, int32_t, int32_t) override { return true; }
    void Stop(SfxBuffer*) override {}
    void Rewind(SfxBuffer*) override {}
    host::SoundDevice* StreamDevice() override { return nullptr; }
    const char* Name() const override { return "null"; }

  private:
    int token_ = 0;
};

struct PlainRecord {
    uint32_t size;
    bool cached;
    uint8_t flags;
};

// The reference: one pass over as many records with the sweep's tests.
uint32_t PlainPass(std::vector<PlainRecord>& records) {
    uint32_t freed = 0;
    for (PlainRecord& r : records) {
        if (!r.cached || (r.flags & 0x09))
            continue;
        if (r.flags & 0x04) {
            r.flags &= ~0x04;
            continue;
        }
        r.cached = false;
        freed += r.size;
    }
    return freed;
}

void BM_CacheSweepOf1144Slots(benchmark::State& state) {
    SfxVolume = 100;
    MusicVolume = 0;
    SoundTables tables;
    for (uint32_t id = 1; id < kSoundIdCount; ++id)
        tables.fileNames[id] = "b.wav";
    SoundSetTables(tables);
    const std::vector<uint8_t> wave = tools::WriteWave({1, 22050, 8}, std::vector<uint8_t>(100, 0x80));
    SetSoundFileReader([&wave](const char*) { return wave; });
    SoundInitWithOutput(std::make_unique<NullOutput>(), nullptr);
    std::vector<PlainRecord> plain(kSoundIdCount - 1, PlainRecord{100, true, 0x04}); // id 0 has no file
    // The quickest of the runs of each: the machine's other work slows single runs.
    double sweepSeconds = 1e9, plainSeconds = 1e9;
    uint32_t sweeps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t id = 1; id < kSoundIdCount; ++id)
            SoundCacheLoad(id); // each used recently: the sweep needs both passes
        for (PlainRecord& r : plain)
            r = PlainRecord{100, true, 0x04};
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const uint32_t freed = SoundEvictCache(0xFFFFFFFF);
        const auto middle = std::chrono::steady_clock::now();
        uint32_t plainFreed = PlainPass(plain);
        plainFreed += PlainPass(plain);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainFreed);
        if (freed != (kSoundIdCount - 1) * 100 || plainFreed != freed) {
            state.SkipWithError(("the sweep did not free every idle sound: " + std::to_string(freed) + " " +
                                 std::to_string(plainFreed))
                                    .c_str());
            break;
        }
        sweepSeconds = std::min(sweepSeconds, std::chrono::duration<double>(middle - start).count());
        plainSeconds = std::min(plainSeconds, std::chrono::duration<double>(end - middle).count());
        ++sweeps;
    }
    SoundShutdown();
    SetSoundFileReader(nullptr);
    if (sweeps) {
        state.counters["sweep_us"] = sweepSeconds * 1e6;
        state.counters["ratio"] = sweepSeconds / plainSeconds;
    }
}
BENCHMARK(BM_CacheSweepOf1144Slots)->Iterations(200);

} // namespace
