// A recording sound device for the effect player's tests: buffers are
// records that play until the test ends them (or their length passes on the
// test's clock), every start is logged with its sound bytes, volume and pan,
// and the stream device is the host's silent one. The fixture starts sound
// on it with tables of the test's choosing and a file reader over WAVE
// files made by our writer.
#pragma once
#include "host/HostThread.h"
#include "shell/options.h"
#include "sound/Music.h"
#include "sound/SoundCache.h"
#include "sound/SoundChannels.h"
#include "sound/SoundLog.h"
#include "tools/WaveWriter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace soundtest {

inline std::atomic<uint32_t>& Now() {
    static std::atomic<uint32_t> now{100000};
    return now;
}

struct FakeBuffer {
    std::vector<uint8_t> bytes;
    uint32_t durationMs = 0;
    bool playing = false;
    uint32_t startedAt = 0;
    bool duplicate = false;
};

struct Start {
    uint8_t firstByte; // which sound (each test sound's bytes start with its id)
    int32_t attenuation;
    int32_t pan;
    bool duplicate;
};

class FakeOutput final : public SoundOutput {
  public:
    FakeOutput() : device_(host::SoundOpenDevice(host::SoundBackend::Silent)) {}
    ~FakeOutput() override { host::SoundCloseDevice(device_); }

    SfxBuffer* CreateBuffer(const host::SoundFormat& format, const uint8_t* data, uint32_t bytes) override {
        std::lock_guard guard(mutex_);
        auto b = std::make_unique<FakeBuffer>();
        b->bytes.assign(data, data + bytes);
        b->durationMs = uint32_t(uint64_t(bytes) * 1000 / format.averageBytesPerSecond);
        return Keep(std::move(b));
    }
    SfxBuffer* Duplicate(SfxBuffer* buffer) override {
        std::lock_guard guard(mutex_);
        auto b = std::make_unique<FakeBuffer>(*Of(buffer));
        b->playing = false;
        b->duplicate = true;
        return Keep(std::move(b));
    }
    void Release(SfxBuffer* buffer) override {
        std::lock_guard guard(mutex_);
        ASSERT_EQ(buffers_.erase(Of(buffer)), 1u) << "a buffer released twice or never made";
        ++released;
    }
    SfxStatus Status(SfxBuffer* buffer) override {
        std::lock_guard guard(mutex_);
        FakeBuffer* b = Of(buffer);
        if (b->playing && Now() - b->startedAt >= b->durationMs)
            b->playing = false;
        return b->playing ? SfxStatus::Playing : SfxStatus::Stopped;
    }
    bool Play(SfxBuffer* buffer, int32_t attenuation, int32_t pan) override {
        std::lock_guard guard(mutex_);
        FakeBuffer* b = Of(buffer);
        b->playing = true;
        b->startedAt = Now();
        starts.push_back({b->bytes.empty() ? uint8_t(0) : b->bytes[0], attenuation, pan, b->duplicate});
        return true;
    }
    void Stop(SfxBuffer* buffer) override {
        std::lock_guard guard(mutex_);
        Of(buffer)->playing = false;
        ++stops;
    }
    void Rewind(SfxBuffer*) override {}
    host::SoundDevice* StreamDevice() override { return device_; }
    const char* Name() const override { return "recording"; }

    std::vector<Start> Starts() {
        std::lock_guard guard(mutex_);
        return starts;
    }
    size_t Live() {
        std::lock_guard guard(mutex_);
        return buffers_.size();
    }

    std::vector<Start> starts;
    uint32_t stops = 0;
    uint32_t released = 0;

  private:
    FakeBuffer* Of(SfxBuffer* buffer) {
        FakeBuffer* b = reinterpret_cast<FakeBuffer*>(buffer);
        EXPECT_TRUE(buffers_.count(b)) << "an unknown buffer";
        return b;
    }
    SfxBuffer* Keep(std::unique_ptr<FakeBuffer> b) {
        FakeBuffer* raw = b.get();
        buffers_[raw] = std::move(b);
        return reinterpret_cast<SfxBuffer*>(raw);
    }
    std::mutex mutex_;
    std::map<FakeBuffer*, std::unique_ptr<FakeBuffer>> buffers_;
    host::SoundDevice* device_;
};

// A mono 8-bit WAVE of `ms` milliseconds at 1000 bytes a second whose bytes
// all hold `marker` (so a start tells which sound it was).
inline std::vector<uint8_t> MarkedWave(uint8_t marker, uint32_t ms) {
    const tools::WaveFormatSpec format{1, 1000, 8};
    return tools::WriteWave(format, std::vector<uint8_t>(std::max<uint32_t>(ms, 1), marker));
}

class SoundFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        host::SetTickSource([] { return Now().load(); });
        SfxVolume = 100;
        MusicVolume = 0;
        for (uint32_t id = 1; id < kSoundIdCount; ++id) {
            tables.fileNames[id] = "s" + std::to_string(id) + ".wav";
            tables.priority[id] = 50;
        }
        SetSoundFileReader([this](const char* name) { return Read(name); });
    }
    void TearDown() override {
        SoundShutdown();
        SetSoundFileReader(nullptr);
        host::SetTickSource(nullptr);
        SfxVolume = 0xFFFFFFFF;
        MusicVolume = 0xFFFFFFFF;
    }
    // Starts sound with the tables as set; every sound id's file is a marked
    // wave of 100 ms unless `files` says otherwise.
    void Start() {
        SoundSetTables(tables);
        auto fake = std::make_unique<FakeOutput>();
        out = fake.get();
        ASSERT_TRUE(SoundInitWithOutput(std::move(fake), nullptr));
        baseline = out->Live(); // the interface tick, kept outside the cache
        SfxVolume = 100;
    }
    std::vector<uint8_t> Read(const char* name) {
        std::lock_guard guard(filesLock);
        const std::string n = name;
        if (const auto it = files.find(n); it != files.end())
            return it->second;
        const uint32_t id = uint32_t(std::stoul(n.substr(n.find('s', 6) + 1)));
        return MarkedWave(uint8_t(id), 100);
    }
    // Waits for the loader to finish what is queued.
    void Settle() {
        for (int i = 0; i < 2000 && !SoundLoaderIdle(); ++i)
            host::Sleep(1);
        ASSERT_TRUE(SoundLoaderIdle());
    }
    // Plays a sound, letting it load first when it is not cached.
    uint32_t PlayCached(uint32_t id, int32_t attenuation = 0, int32_t unitType = -1) {
        SoundCacheLoad(id);
        return SoundStart(id, attenuation, 0, unitType);
    }
    static void Advance(uint32_t ms) { Now() += ms; }

    SoundTables tables;
    FakeOutput* out = nullptr;
    size_t baseline = 0;
    std::mutex filesLock;
    std::map<std::string, std::vector<uint8_t>> files;
};

} // namespace soundtest
