// The sound device: buffers, region locks, cursors on the silent device's
// clock, controls, the mixer, and the SDL backend with the dummy driver.
#include "host/HostSound.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The fake clock in milliseconds. It is shared by the fixture's tests and not reset between them,
// so tests move it forward and rely on differences only.
uint32_t g_now = 1000;

class HostSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::SetTickSource([] { return g_now; });
        device = host::SoundOpenDevice(host::SoundBackend::Silent);
        ASSERT_NE(device, nullptr);
    }
    // The device is closed while the fake clock is still installed; the real tick source returns
    // last.
    void TearDown() override {
        host::SoundCloseDevice(device);
        host::SetTickSource(nullptr);
    }
    host::SoundBuffer* Make(uint32_t bytes, uint32_t flags = host::kSoundCtrlVolume | host::kSoundCtrlPan,
                            uint16_t bits = 16, uint16_t channels = 1) {
        host::SoundBufferDesc desc{};
        desc.flags = flags;
        desc.bytes = bytes;
        // The byte rate and frame size follow from the other fields: 16-bit mono gives 22050 * 1 *
        // 16 / 8 = 44100 bytes a second and 2 bytes a frame.
        desc.format = {1, channels, 22050, 22050u * channels * bits / 8, uint16_t(channels * bits / 8), bits};
        host::SoundBuffer* b = nullptr;
        EXPECT_EQ(host::SoundCreateBuffer(device, desc, &b), host::kSoundOk);
        return b;
    }
    host::SoundDevice* device = nullptr;
};

} // namespace

TEST_F(HostSoundTest, RefusesFormatsItCannotPlay) {
    host::SoundBufferDesc desc{};
    desc.bytes = 100;
    // Three channels is what makes this format unplayable; the same rate and sample size are
    // accepted for one channel.
    desc.format = {1, 3, 22050, 0, 6, 16};
    host::SoundBuffer* b = nullptr;
    EXPECT_EQ(host::SoundCreateBuffer(device, desc, &b), host::kSoundBadFormat);
    desc.format = {1, 1, 22050, 44100, 2, 16};
    desc.bytes = 101; // not whole samples
    EXPECT_EQ(host::SoundCreateBuffer(device, desc, &b), host::kSoundInvalidParam);
    // A refused creation leaves the caller's pointer as it was.
    EXPECT_EQ(b, nullptr);
}

TEST_F(HostSoundTest, LockGivesTwoPartsAcrossTheEnd) {
    host::SoundBuffer* b = Make(1000);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The region runs from 900 to 1200 in a buffer of 1000, so 100 bytes lie before the end and
    // the other 200 start again at offset 0.
    ASSERT_EQ(host::SoundLock(b, 900, 300, &p1, &n1, &p2, &n2), host::kSoundOk);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    std::memset(p1, 7, n1);
    std::memset(p2, 9, n2);
    // The memset filled all 200 bytes of the second part, but only the 150 reported here reach the
    // buffer. That is why byte 150 still reads 0 below.
    EXPECT_EQ(host::SoundUnlock(b, p1, n1, p2, 150), host::kSoundOk); // 150 of the 200 written
    ASSERT_EQ(host::SoundLock(b, 0, 1000, &p1, &n1, &p2, &n2), host::kSoundOk);
    const auto* bytes = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[149], 9);
    EXPECT_EQ(bytes[150], 0);
    EXPECT_EQ(bytes[899], 0);
    EXPECT_EQ(bytes[900], 7);
    // Zero counts end the lock without changing the sound.
    EXPECT_EQ(host::SoundUnlock(b, p1, 0, p2, 0), host::kSoundOk);
    EXPECT_EQ(host::SoundUnlock(b, p1, 0, p2, 0), host::kSoundInvalidParam); // not locked now
    // An offset equal to the size is already outside, and a region may not be longer than the
    // buffer.
    EXPECT_EQ(host::SoundLock(b, 1000, 10, &p1, &n1, &p2, &n2), host::kSoundInvalidParam);
    EXPECT_EQ(host::SoundLock(b, 0, 1001, &p1, &n1, &p2, &n2), host::kSoundInvalidParam);
}

TEST_F(HostSoundTest, TheSilentPlayCursorFollowsTheClock) {
    host::SoundBuffer* looped = Make(44100); // one second of 16-bit mono
    host::SoundBuffer* once = Make(44100);
    ASSERT_EQ(host::SoundPlay(looped, true), host::kSoundOk);
    ASSERT_EQ(host::SoundPlay(once, false), host::kSoundOk);
    uint32_t play = 0, write = 0;
    // Half a second at 44100 bytes a second puts the cursor at 22050.
    g_now += 500;
    host::SoundGetCursors(looped, &play, &write);
    EXPECT_EQ(play, 22050u);
    EXPECT_GT(write, play);
    // 1200 ms is 52920 bytes; less one lap of 44100 leaves 8820 for the looping buffer.
    g_now += 700; // 1.2 s: the loop wrapped, the other ended
    host::SoundGetCursors(looped, &play, nullptr);
    EXPECT_EQ(play, 8820u);
    EXPECT_TRUE(host::SoundIsPlaying(looped));
    EXPECT_FALSE(host::SoundIsPlaying(once));
    // A buffer that played to its end has its cursor back at the start, unlike one that was
    // stopped.
    host::SoundGetCursors(once, &play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(host::SoundPlayingCount(device), 1u);
    // Stopping keeps the cursor; a stopped cursor does not move.
    host::SoundStop(looped);
    g_now += 300;
    host::SoundGetCursors(looped, &play, &write);
    EXPECT_EQ(play, 8820u);
    EXPECT_EQ(write, play);
}

TEST_F(HostSoundTest, ControlsNeedTheirFlagsAndAreClamped) {
    // Only the volume flag is given, so the pan and frequency controls must be refused.
    host::SoundBuffer* b = Make(100, host::kSoundCtrlVolume);
    EXPECT_EQ(host::SoundSetPan(b, 100), host::kSoundControlUnavailable);
    EXPECT_EQ(host::SoundSetFrequency(b, 11025), host::kSoundControlUnavailable);
    // Out-of-range volumes are accepted and held at the limit, -10000, rather than refused.
    ASSERT_EQ(host::SoundSetVolume(b, -20000), host::kSoundOk);
    int32_t volume = 0;
    host::SoundGetVolume(b, &volume);
    EXPECT_EQ(volume, -10000);
    host::SoundBuffer* f = Make(44100, host::kSoundCtrlFrequency);
    // At 44100 samples a second the buffer is consumed at 88200 bytes a second, so 250 ms covers
    // 22050 bytes.
    ASSERT_EQ(host::SoundSetFrequency(f, 44100), host::kSoundOk);
    host::SoundPlay(f, true);
    g_now += 250;
    uint32_t play = 0;
    host::SoundGetCursors(f, &play, nullptr);
    EXPECT_EQ(play, 22050u); // twice the speed
}

TEST_F(HostSoundTest, TheMixerFollowsVolumeAndPan) {
    host::SoundBuffer* b = Make(400);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(host::SoundLock(b, 0, 400, &p1, &n1, &p2, &n2), host::kSoundOk);
    auto* samples = static_cast<int16_t*>(p1);
    // A constant level makes the result independent of the cursor, which moves on with each mix in
    // the loop below.
    for (int i = 0; i < 200; ++i)
        samples[i] = 10000;
    host::SoundUnlock(b, p1, n1, p2, n2);
    host::SoundPlay(b, true);
    struct Case {
        int32_t volume, pan, left, right;
    };
    // -600 is half the amplitude (6 dB); a pan attenuates the other side.
    const Case kCases[] = {{0, 0, 10000, 10000},
                           {-600, 0, 5011, 5011},
                           {0, 600, 5011, 10000},
                           {0, -10000, 10000, 0},
                           {-10000, 0, 0, 0}};
    for (const Case& c : kCases) {
        host::SoundSetVolume(b, c.volume);
        host::SoundSetPan(b, c.pan);
        // Four frames of interleaved stereo: even entries are left, odd ones right.
        int16_t out[8] = {};
        host::SoundMix(device, out, 4, 22050);
        EXPECT_NEAR(out[0], c.left, 2) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], c.right, 2) << c.volume << " " << c.pan;
    }
}

// The side-by-side mix of buffers at the output's rate against the plain
// formula (sample times the side's gain), for every sample format, across
// the buffer's end while looping, and beside a buffer that steps.
TEST_F(HostSoundTest, EveryFormatMixesAsThePlainFormulaGives) {
    struct Case {
        uint16_t bits, channels;
    };
    constexpr Case kCases[] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}};
    constexpr uint32_t kFrames = 300; // the buffer holds 100: three laps
    for (const Case& c : kCases) {
        const uint32_t frameBytes = c.bits / 8u * c.channels;
        host::SoundBuffer* b =
            Make(100 * frameBytes, host::kSoundCtrlVolume | host::kSoundCtrlPan, c.bits, c.channels);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(host::SoundLock(b, 0, 100 * frameBytes, &p1, &n1, &p2, &n2), host::kSoundOk);
        auto* bytes = static_cast<uint8_t*>(p1);
        std::vector<int32_t> model; // per frame: left, right as the mixer reads them
        for (uint32_t f = 0; f < 100; ++f)
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                // Gives varied samples from -30000 to 29999, with the second channel offset from
                // the first so that swapped sides would show.
                const int32_t v = int32_t((f * 331 + ch * 7919) % 60000) - 30000;
                if (c.bits == 8) {
                    // 8-bit samples are unsigned with silence at 128, and the mixer widens them by
                    // 256. For v = -30000, v >> 8 is -118, the byte is 10, and the model holds
                    // -30208.
                    bytes[f * frameBytes + ch] = uint8_t((v >> 8) + 128);
                    model.push_back((v >> 8) << 8);
                } else {
                    // 16-bit samples are stored low byte first.
                    bytes[f * frameBytes + 2 * ch] = uint8_t(v & 0xFF);
                    bytes[f * frameBytes + 2 * ch + 1] = uint8_t(uint16_t(v) >> 8);
                    model.push_back(v);
                }
            }
        host::SoundUnlock(b, p1, n1, p2, n2);
        host::SoundSetVolume(b, -600);
        host::SoundSetPan(b, 300);
        host::SoundPlay(b, true);
        std::vector<int16_t> out(2 * kFrames);
        host::SoundMix(device, out.data(), kFrames, 22050);
        // Volume and pan are hundredths of a decibel, so their gains multiply. A pan of 300 to the
        // right takes 3 dB off the left only: left is about 0.355 and right about 0.501.
        const double left = std::pow(10.0, -600 / 2000.0) * std::pow(10.0, -300 / 2000.0);
        const double right = std::pow(10.0, -600 / 2000.0);
        for (uint32_t i = 0; i < kFrames; ++i) {
            // Output frame 100 is the buffer's frame 0 again.
            const uint32_t f = i % 100;
            const int32_t l = model[f * c.channels];
            // For mono the index adds 0, so both sides come from the same sample.
            const int32_t r = model[f * c.channels + (c.channels - 1)];
            ASSERT_NEAR(out[2 * i], l * left, 1.5) << c.bits << "/" << c.channels << " frame " << i;
            ASSERT_NEAR(out[2 * i + 1], r * right, 1.5) << c.bits << "/" << c.channels << " frame " << i;
        }
        // Left playing, this buffer would add its sound to the next format's mix.
        host::SoundReleaseBuffer(b);
    }
}

TEST(HostSoundSdl, TheDummyDriverPlaysABuffer) {
    // SDL and the changed environment stay in the child process. The exit code tells which step
    // failed: 2 for opening, 3 for the buffer, 4 for a cursor that never moved.
    const int32_t code = host::RunInChildProcess([] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        host::SoundDevice* device = host::SoundOpenDevice(host::SoundBackend::Sdl);
        if (!device)
            return 2;
        host::SoundBufferDesc desc{};
        desc.flags = host::kSoundCtrlVolume;
        desc.bytes = 88200;
        desc.format = {1, 1, 22050, 44100, 2, 16};
        host::SoundBuffer* b = nullptr;
        if (host::SoundCreateBuffer(device, desc, &b) != host::kSoundOk)
            return 3;
        host::SoundPlay(b, false);
        uint32_t play = 0;
        // This cursor runs on real time, so the loop polls up to 200 times at 10 ms and stops at
        // the first movement.
        for (int i = 0; i < 200 && play == 0; ++i) {
            host::Sleep(10);
            host::SoundGetCursors(b, &play, nullptr);
        }
        const bool moved = play > 0;
        host::SoundCloseDevice(device);
        return moved ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}
