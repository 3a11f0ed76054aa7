// Audio streams over the silent sound device, whose play cursor moves only
// when the test's clock does: the pre-fill, refills behind the play cursor,
// looping, silence after the end, volume and pan, position, the stops, the
// refusal of damaged WAVE files, and the same stream over SDL's dummy driver.
#include "host/HostSound.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileAudio.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrvBuilder.h"
#include "tools/WaveWriter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

std::atomic<uint32_t> g_now{5000};

// Sound bytes that say where they are: byte i is a hash of i, never the
// silence value twice in a row.
std::vector<uint8_t> PatternData(uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = uint8_t((i * 131u + (i >> 8) * 7u) | 1u);
    return data;
}

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        host::Sleep(5);
    }
    return condition();
}

class KFileAudioTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        host::SetTickSource([] { return g_now.load(); });
        device = host::SoundOpenDevice(host::SoundBackend::Silent);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        KFileStopAllAudioStreams();
        for (HKFILE f : files)
            KFileCloseFile(f);
        if (archive)
            KFileCloseArchive(archive);
        KFileDestroy();
        host::SoundCloseDevice(device);
        host::SetTickSource(nullptr);
        host::SetReadFaultHook({});
    }

    // Writes the archive "music.grv" with the given files and opens it.
    void OpenArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& content) {
        GrvBuilder builder;
        for (const auto& [name, bytes] : content)
            builder.AddFile(name, bytes);
        std::string error;
        ASSERT_TRUE(builder.WriteToFile(home.File("music.grv"), error)) << error;
        ASSERT_EQ(KFileOpenArchive("music.grv", 1, 0, &archive), 1u);
    }
    HKFILE Open(const char* name) {
        HKFILE f = nullptr;
        EXPECT_EQ(KFileOpenFileEx(archive, name, 0, &f), 1u) << name;
        files.push_back(f);
        return f;
    }
    // The ring's bytes from `offset`.
    std::vector<uint8_t> Ring(HKFILE f, uint32_t offset, uint32_t count) {
        host::SoundBuffer* b = KFileGetAudioStreamBuffer(f);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_EQ(host::SoundLock(b, offset, count, &p1, &n1, &p2, &n2), host::kSoundOk);
        std::vector<uint8_t> out(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
        if (p2)
            out.insert(out.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
        host::SoundUnlock(b, p1, 0, p2, 0); // read only
        return out;
    }
    bool Playing(HKFILE f) { return host::SoundIsPlaying(KFileGetAudioStreamBuffer(f)); }

    host::SoundDevice* device = nullptr;
    HKARCHIVE archive = nullptr;
    std::vector<HKFILE> files;
    const tools::WaveFormatSpec mono8{1, 22050, 8};
};

} // namespace

TEST(KFileAudioSizes, RingsAndDeadlines) {
    struct Ring {
        uint32_t asked, ring;
    };
    constexpr Ring kRings[] = {{100000, 114688}, {20000, 32768}, {1, 32768}, {262144, 262144}};
    for (const Ring& r : kRings)
        EXPECT_EQ(KFileStreamRingSize(r.asked), r.ring) << r.asked;
    struct Deadline {
        uint32_t ring, rate, ms;
    };
    // Rings up to 128 KiB have no slack: their blocks are due at once.
    constexpr Deadline kDeadlines[] = {
        {262144, 44100, 2972}, {131072, 44100, 0}, {65536, 22050, 0}, {32768, 176400, 0}, {1048576, 0, 0}};
    for (const Deadline& d : kDeadlines)
        EXPECT_EQ(KFileStreamBlockDeadline(d.ring, d.rate), d.ms) << d.ring;
}

TEST_F(KFileAudioTest, StartIsRefusedCleanly) {
    const std::vector<uint8_t> good = tools::WriteWave(mono8, PatternData(1000));
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> shortFmt = good;
    shortFmt[16] = 12; // "fmt " length 12
    std::vector<uint8_t> dataTooLong = good;
    dataTooLong[40] = 0xFF; // data length beyond the file
    dataTooLong[41] = 0xFF;
    std::vector<uint8_t> noRate = good;
    std::memset(noRate.data() + 24, 0, 8); // samples and bytes per second 0
    std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
    std::vector<uint8_t> chunkPastEnd = tools::WriteWave(mono8, PatternData(10), {{"LIST", {1, 2, 3, 4}}});
    chunkPastEnd[16] = 0xF0; // the LIST chunk claims more than the file
    OpenArchive({{"good.wav", good},
                 {"notriff.wav", notRiff},
                 {"shortfmt.wav", shortFmt},
                 {"toolong.wav", dataTooLong},
                 {"norate.wav", noRate},
                 {"cut.wav", cut},
                 {"pastend.wav", chunkPastEnd}});
    HKFILE f = Open("good.wav");
    EXPECT_EQ(KFileStartAudioStreamDefault(f, 65536, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NO_SOUND_DEVICE));
    EXPECT_EQ(KFileSetDirectSound(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    EXPECT_EQ(KFileStartAudioStreamDefault(f, 0, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    struct Case {
        const char* name;
        uint32_t error;
    };
    const Case kCases[] = {{"notriff.wav", KERR_INVALID_DATA}, {"shortfmt.wav", KERR_INVALID_DATA},
                           {"toolong.wav", KERR_INVALID_DATA}, {"norate.wav", KERR_INVALID_DATA},
                           {"cut.wav", KERR_HANDLE_EOF},       {"pastend.wav", KERR_HANDLE_EOF}};
    for (const Case& c : kCases) {
        EXPECT_EQ(KFileStartAudioStreamDefault(Open(c.name), 65536, 0), 0u) << c.name;
        EXPECT_EQ(KErrGetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    // A loose file cannot be streamed; a file without a stream has no volume.
    home.Write("loose.wav", std::string(good.begin(), good.end()));
    HKFILE loose = nullptr;
    ASSERT_EQ(KFileOpenFileEx(nullptr, "loose.wav", KFILE_SEARCH_DISK, &loose), 1u);
    files.push_back(loose);
    EXPECT_EQ(KFileStartAudioStreamDefault(loose, 65536, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_FILE_NOT_ARCHIVED));
    EXPECT_EQ(KFileSetAudioStreamVolume(f, -100, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NO_AUDIO_STREAM));
    EXPECT_EQ(KFileGetAudioStreamPosition(f, nullptr, nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NO_AUDIO_STREAM));
}

// A stop of every stream while a start reads its header without the lock
// (the order is forced from inside that read): the start fails and keeps no
// buffer of the device that was let go.
TEST_F(KFileAudioTest, AStopOfAllStreamsDuringAStartLeavesNoStream) {
    OpenArchive({{"song.wav", tools::WriteWave(mono8, PatternData(40000))}});
    HKFILE f = Open("song.wav");
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    static std::atomic<bool> stopped{false};
    stopped = false;
    host::SetReadFaultHook([](host::FileHandle, uint64_t, size_t) {
        if (!stopped.exchange(true))
            KFileStopAllAudioStreams();
        return 0u;
    });
    EXPECT_EQ(KFileStartAudioStreamDefault(f, 65536, 0), 0u);
    host::SetReadFaultHook({});
    EXPECT_TRUE(stopped);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NO_SOUND_DEVICE));
    EXPECT_EQ(KFileGetAudioStreamBuffer(f), nullptr);
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    // A device given again streams as before.
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    EXPECT_EQ(KFileStartAudioStreamDefault(f, 65536, 0), 1u);
    EXPECT_NE(KFileGetAudioStreamBuffer(f), nullptr);
}

TEST_F(KFileAudioTest, ShortSoundIsPreFilledPaddedAndDrains) {
    const std::vector<uint8_t> data = PatternData(50000);
    OpenArchive({{"short.wav", tools::WriteWave(mono8, data, {{"LIST", {9, 9, 9, 9}}})}});
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    HKFILE f = Open("short.wav");
    ASSERT_EQ(KFileStartAudioStreamDefault(f, 262144, 0), 1u);
    ASSERT_TRUE(WaitFor([&] { return Playing(f); }));
    EXPECT_EQ(Ring(f, 0, 50000), data);
    // The last block's span is padded to 65,536 with silence.
    EXPECT_EQ(Ring(f, 50000, 15536), std::vector<uint8_t>(15536, 0x80));
    uint32_t played = 1, total = 0;
    ASSERT_EQ(KFileGetAudioStreamPosition(f, &played, &total), 1u);
    EXPECT_EQ(played, 0u);
    EXPECT_EQ(total, 50000u);
    g_now += 1000; // 22,050 bytes played
    ASSERT_EQ(KFileGetAudioStreamPosition(f, &played, &total), 1u);
    EXPECT_EQ(played, 22050u);
    // The pass after the data ran out has filled the ring ahead with silence
    // (a pass runs at least every quarter second).
    host::Sleep(300);
    g_now += 2000; // past the data: everything played, silence follows
    EXPECT_TRUE(WaitFor([&] { return KFileGetAudioStreamPosition(f, &played, nullptr) && played == 50000; }))
        << played;
    // Draining: the pump writes silence into the room behind the play
    // cursor, which has wrapped past the ring's start (14 s played).
    g_now += 11000;
    host::SoundBuffer* b = KFileGetAudioStreamBuffer(f);
    ASSERT_TRUE(WaitFor([&] { return Ring(f, 0, 16384) == std::vector<uint8_t>(16384, 0x80); }));
    EXPECT_TRUE(host::SoundIsPlaying(b));
    // Stopping silences it at once and forgets the stream.
    EXPECT_EQ(KFileStopAudioStream(f), 1u);
    EXPECT_EQ(KFileGetAudioStreamBuffer(f), nullptr);
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
}

TEST_F(KFileAudioTest, LoopingStreamRefillsInOrderAndWraps) {
    const std::vector<uint8_t> data = PatternData(40000);
    OpenArchive({{"loop.wav", tools::WriteWave(mono8, data)}});
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    HKFILE f = Open("loop.wav");
    ASSERT_EQ(KFileStartAudioStreamDefault(f, 32768, KFILE_STREAM_LOOP), 1u);
    ASSERT_TRUE(WaitFor([&] { return Playing(f); }));
    EXPECT_EQ(Ring(f, 0, 32768), std::vector<uint8_t>(data.begin(), data.begin() + 32768));
    // 20,000 bytes played: the first half is free, the data's tail goes there.
    g_now += 20000 * 1000 / 22050 + 1;
    const std::vector<uint8_t> tail(data.begin() + 32768, data.end());
    ASSERT_TRUE(WaitFor([&] { return Ring(f, 0, 7232) == tail; }));
    // Then from the data's start again, behind the tail.
    g_now += 10000 * 1000 / 22050 + 1;
    const std::vector<uint8_t> head(data.begin(), data.begin() + 16384);
    ASSERT_TRUE(WaitFor([&] { return Ring(f, 7232, 16384) == head; }));
    EXPECT_TRUE(Playing(f));
    uint32_t played = 0, total = 0;
    ASSERT_EQ(KFileGetAudioStreamPosition(f, &played, &total), 1u);
    EXPECT_EQ(total, 40000u);
    EXPECT_LT(played, 40000u);
}

TEST_F(KFileAudioTest, VolumePanOffsetAndRestart) {
    const std::vector<uint8_t> data = PatternData(30000);
    OpenArchive({{"a.wav", tools::WriteWave(mono8, data)}});
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    HKFILE f = Open("a.wav");
    // Volume 0 is "not given" at the start: the device's value is reported.
    ASSERT_EQ(KFileStartAudioStream(f, 65536, KFILE_STREAM_PAN, 0, 0, 2500), 1u);
    int32_t volume = 1, pan = 0, deviceValue = 1;
    ASSERT_EQ(KFileGetAudioStreamVolume(f, &volume, &pan), 1u);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 2500);
    ASSERT_EQ(KFileSetAudioStreamVolume(f, -1500, kFileStreamNoValue), 1u);
    host::SoundGetVolume(KFileGetAudioStreamBuffer(f), &deviceValue);
    EXPECT_EQ(deviceValue, -1500);
    host::SoundGetPan(KFileGetAudioStreamBuffer(f), &deviceValue);
    EXPECT_EQ(deviceValue, 2500);
    ASSERT_EQ(KFileSetAudioStreamVolume(f, 0, -700), 1u); // 0 is applied here
    host::SoundGetVolume(KFileGetAudioStreamBuffer(f), &deviceValue);
    EXPECT_EQ(deviceValue, 0);
    host::SoundGetPan(KFileGetAudioStreamBuffer(f), &deviceValue);
    EXPECT_EQ(deviceValue, -700);
    // A second start on the file replaces the first stream (its volume, pan
    // and offset are the new ones).
    ASSERT_EQ(KFileStartAudioStream(f, 65536, 0, 40000, kFileStreamNoValue, kFileStreamNoValue), 1u);
    ASSERT_EQ(KFileGetAudioStreamVolume(f, &volume, &pan), 1u);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0); // no pan control on this one
    uint32_t total = 1;
    ASSERT_EQ(KFileGetAudioStreamPosition(f, nullptr, &total), 1u);
    EXPECT_EQ(total, 0u); // the offset lies past the data
    ASSERT_EQ(KFileStartAudioStream(f, 65536, 0, 1000, kFileStreamNoValue, kFileStreamNoValue), 1u);
    ASSERT_TRUE(WaitFor([&] { return Playing(f); }));
    EXPECT_EQ(Ring(f, 0, 29000), std::vector<uint8_t>(data.begin() + 1000, data.end()));
}

TEST_F(KFileAudioTest, StopAllIsBoundedWhenTheWorkerNeverIdles) {
    const std::vector<uint8_t> data = PatternData(100000);
    OpenArchive({{"a.wav", tools::WriteWave(mono8, data)}});
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    HKFILE f = Open("a.wav");
    // The worker's first disk read hangs until released. The events live as
    // long as the process: the worker may still be inside the hook, leaving
    // its wait, when the test is over.
    static host::Event release(true, false), blocked(true, false);
    static std::atomic<bool> hooked;
    release.Reset();
    blocked.Reset();
    hooked = true;
    host::SetMainThread();
    host::SetReadFaultHook([](host::FileHandle, uint64_t, size_t) {
        if (!host::IsMainThread() && hooked.exchange(false)) {
            blocked.Set();
            release.Wait(10000);
        }
        return 0u;
    });
    // However the test ends, the worker's read is let go.
    struct Release {
        ~Release() {
            hooked = false;
            release.Set();
        }
    } letGo;
    ASSERT_EQ(KFileStartAudioStreamDefault(f, 65536, 0), 1u);
    ASSERT_TRUE(blocked.Wait(5000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KFileStopAllAudioStreams(), 1u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kFileStreamStopWaitMs - 50));
    // The upper bound allows for a machine busy with other tests.
    EXPECT_LT(waited, std::chrono::milliseconds(kFileStreamStopWaitMs + 5000));
    // Cut: the stream is gone and silent although its block is still being read.
    EXPECT_EQ(KFileGetAudioStreamBuffer(f), nullptr);
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    hooked = false;
    release.Set();
    // The device is forgotten: a new stream needs it again.
    EXPECT_EQ(KFileStartAudioStreamDefault(f, 65536, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_NO_SOUND_DEVICE));
}

TEST(KFileAudioSdl, TheStreamPlaysOverTheDummyDriver) {
    const int32_t code = host::RunInChildProcess([] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        testsupport::TestHome home;
        const tools::WaveFormatSpec format{2, 22050, 16};
        GrvBuilder builder;
        builder.AddFile("music\\title.wav",
                        tools::WriteWave(format, tools::MakeToneData(format, 44100, 440)));
        std::string error;
        if (!builder.WriteToFile(home.File("m.grv"), error))
            return 2;
        host::SoundDevice* device = host::SoundOpenDevice(host::SoundBackend::Sdl);
        HKARCHIVE archive = nullptr;
        HKFILE f = nullptr;
        if (!device || !KFileOpenArchive("m.grv", 1, 0, &archive) ||
            !KFileOpenFileEx(archive, "music\\title.wav", 0, &f))
            return 3;
        KFileSetDirectSound(device);
        if (!KFileStartAudioStreamDefault(f, 65536, KFILE_STREAM_LOOP))
            return 4;
        uint32_t played = 0;
        for (int i = 0; i < 300 && played == 0; ++i) {
            host::Sleep(10);
            KFileGetAudioStreamPosition(f, &played, nullptr);
        }
        KFileStopAllAudioStreams();
        KFileCloseFile(f);
        KFileCloseArchive(archive);
        KFileDestroy();
        host::SoundCloseDevice(device);
        return played > 0 ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(KFileAudioTest, TitleMusicStreamsFromTheSyntheticInstall) {
    std::string error;
    ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
    tools::DatakitInstall install;
    ASSERT_TRUE(tools::BuildDatakit(install, error));
    const std::vector<uint8_t>* wave = install.Find("music\\title.wav");
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(KFileOpenArchive("Korvdat.grv", 2000, 0, &archive), 1u);
    ASSERT_EQ(KFileSetDirectSound(device), 1u);
    HKFILE f = Open("music\\title.wav");
    ASSERT_EQ(KFileStartAudioStreamDefault(f, 65536, KFILE_STREAM_LOOP), 1u);
    ASSERT_TRUE(WaitFor([&] { return Playing(f); }));
    EXPECT_EQ(Ring(f, 0, 65536), std::vector<uint8_t>(wave->begin() + 44, wave->begin() + 44 + 65536));
    uint32_t total = 0;
    ASSERT_EQ(KFileGetAudioStreamPosition(f, nullptr, &total), 1u);
    EXPECT_EQ(total, 3u * 22050 * 4);
}
