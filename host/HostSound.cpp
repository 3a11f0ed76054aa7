// The sound device: secondary buffers in memory, their cursors and controls,
// and the mixer that the SDL output calls. The silent device computes its play
// cursors from the tick counter instead of mixing.
#include "host/HostSound.h"
#include "host/HostSoundBackend.h"
#include "host/HostThread.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

// One buffer's samples, controls and play state. The device owns it and callers hold a plain
// pointer. `desc` and the size of `bytes` are fixed at creation, so functions read them without
// the lock; the rest changes only under the device's mutex.
class SoundBuffer {
  public:
    SoundDevice* device = nullptr;
    SoundBufferDesc desc{};
    std::vector<uint8_t> bytes;
    // On the silent device this can be out of date until CatchUpWithClock runs, because nothing
    // else notices that a one-shot sound has ended.
    bool playing = false;
    bool looping = false;
    // Hundredths of a decibel, from kSoundVolumeMin up to 0, which is full level.
    int32_t volume = 0;
    // Also hundredths of a decibel: a positive value quietens the left side, a negative one the
    // right.
    int32_t pan = 0;
    uint32_t frequency = 0; // samples per second now
    // The play position in sample frames, 32.32 fixed point (the fraction
    // carries resampling steps between mixes).
    uint64_t position = 0;
    // The silent device: where and when the current run started.
    uint64_t runStartPosition = 0;
    uint32_t runStartTick = 0;
    // Regions handed out by SoundLock: copies that SoundUnlock writes back
    // under the device lock, so the mixer never reads a half-written byte.
    struct LockedRegion {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    // Several regions can be out at once; SoundUnlock tells them apart by the address of their
    // copied bytes.
    std::vector<std::unique_ptr<LockedRegion>> locked;
};

// Owns the buffers and, for the SDL backend, the output that calls SoundMix. The one mutex covers
// the buffer list and the changing state of every buffer in it, so a mix sees no buffer halfway
// through a change.
class SoundDevice {
  public:
    SoundBackend backend = SoundBackend::Silent;
    std::mutex mutex;
    // Held through pointers so that a SoundBuffer keeps its address when the list grows, as
    // callers keep that address.
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
    std::unique_ptr<SoundOutput> output;
};

namespace {

// How far the write cursor runs ahead of the play cursor while a buffer plays.
constexpr uint32_t kWriteLeadMs = 15;
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;

// The division relies on FormatIsPlayable having refused a zero blockAlign at creation.
uint32_t FrameCount(const SoundBuffer& b) {
    return uint32_t(b.bytes.size() / b.desc.format.blockAlign);
}

// The first position past the last frame, in the same 32.32 form as `position`.
uint64_t EndPosition(const SoundBuffer& b) {
    return uint64_t(FrameCount(b)) << 32;
}

// Moves the silent device's position on to the tick counter's now.
void CatchUpWithClock(SoundBuffer& b) {
    // With SDL the position belongs to MixBuffer, which moves it by the frames really mixed, so
    // the clock must not touch it.
    if (b.device->backend != SoundBackend::Silent || !b.playing)
        return;
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const uint32_t elapsed = GetTickCount() - b.runStartTick;
    const uint64_t advanced = (uint64_t(elapsed) * b.frequency << 32) / 1000;
    uint64_t position = b.runStartPosition + advanced;
    const uint64_t end = EndPosition(b);
    if (position >= end) {
        if (b.looping) {
            // `end` cannot be zero here, since SoundCreateBuffer refuses empty buffers.
            position %= end;
        } else {
            // A finished one-shot goes back to the start, as in MixBuffer, so the next SoundPlay
            // begins at frame 0.
            position = 0;
            b.playing = false;
        }
    }
    b.position = position;
}

// A new run starts where the buffer is now (after play, stop and rate changes).
void RebaseRun(SoundBuffer& b) {
    // Callers that keep the current position must run CatchUpWithClock first; otherwise the time
    // played since the last run start would be lost.
    b.runStartPosition = b.position;
    b.runStartTick = GetTickCount();
}

// Amplitude is 10^(dB/20), and the input is in hundredths, hence 2000: -600 gives 10^-0.3, about
// 0.5. The minimum gives true zero instead of a very small gain.
float GainOfAttenuation(int32_t hundredthsOfDecibel) {
    if (hundredthsOfDecibel <= kSoundVolumeMin)
        return 0.0f;
    return std::pow(10.0f, float(hundredthsOfDecibel) / 2000.0f);
}

// Gives the sample on the signed 16-bit scale whatever the stored format. Mono ignores `channel`,
// so both sides get the same sample.
int32_t SampleAt(const SoundBuffer& b, uint32_t frame, uint32_t channel) {
    const SoundFormat& f = b.desc.format;
    // For 16-bit stereo, frame 3 on the right side is at byte 3 * 4 + 1 * 2 = 14.
    const uint32_t at = frame * f.blockAlign + (f.channels == 2 ? channel : 0) * (f.bitsPerSample / 8);
    // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes 32512.
    if (f.bitsPerSample == 8)
        return (int32_t(b.bytes[at]) - 128) << 8;
    // The low byte comes first; the cast to int16_t restores the sign, so bytes FF FF read as -1.
    return int16_t(uint16_t(b.bytes[at] | b.bytes[at + 1] << 8));
}

// One run of frames at the buffer's own rate from a whole frame, none past
// its end: the samples lie side by side, so the loop has no position steps.
// Gains are 16.16 fixed point (at most 1.0): a sample times a gain fits 32 bits.
// GCC's -O2 vectorises only loops whose length is a known multiple of the
// vector (its very cheap cost model); this one is worth its epilogue.
#if defined(__GNUC__) && !defined(__clang__)
#define KORV_VECTORISE __attribute__((optimize("tree-vectorize", "vect-cost-model=cheap")))
#else
#define KORV_VECTORISE
#endif

// The format is a template argument so that the loop holds no format branches. There is no bounds
// check: the caller must keep `frame + count` within the buffer.
template <uint32_t Bits, uint32_t Channels>
KORV_VECTORISE void MixContiguous(const uint8_t* __restrict bytes, uint32_t frame,
                                  int32_t* __restrict accumulator, uint32_t count, int32_t left,
                                  int32_t right) {
    constexpr size_t kFrameBytes = Bits / 8 * Channels;
    const uint8_t* __restrict at = bytes + size_t(frame) * kFrameBytes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* sample = at + i * kFrameBytes;
        int32_t l = 0, r = 0;
        if constexpr (Bits == 8) {
            l = (int32_t(sample[0]) - 128) << 8;
            r = Channels == 2 ? (int32_t(sample[1]) - 128) << 8 : l;
        } else {
            l = int16_t(uint16_t(sample[0] | sample[1] << 8));
            r = Channels == 2 ? int16_t(uint16_t(sample[2] | sample[3] << 8)) : l;
        }
        // A gain of 65536 leaves the sample as it is and 32768 halves it: 1000 * 32768 >> 16 is
        // 500. The result is added because other buffers share the accumulator.
        accumulator[2 * i] += (l * left) >> 16;
        accumulator[2 * i + 1] += (r * right) >> 16;
    }
}

// A buffer's gains for one mix: float for the stepping path, 16.16 for the
// side-by-side one.
struct MixGains {
    float left, right;
    int32_t leftFixed, rightFixed;
};

// Pan never raises a side, it only lowers the opposite one: at volume 0 and pan 600 the right gain
// stays 1.0 and the left falls to about 0.5. Both gains thus stay within the 1.0 limit that the
// fixed-point path needs.
MixGains GainsOf(const SoundBuffer& b) {
    const float gain = GainOfAttenuation(b.volume);
    const float left = gain * (b.pan > 0 ? GainOfAttenuation(-b.pan) : 1.0f);
    const float right = gain * (b.pan < 0 ? GainOfAttenuation(b.pan) : 1.0f);
    return {left, right, int32_t(std::lround(left * 65536.0f)), int32_t(std::lround(right * 65536.0f))};
}

// Picks the MixContiguous instance for the format. Two tests are enough because FormatIsPlayable
// lets through only 8 or 16 bits and one or two channels.
void MixContiguousRun(const SoundBuffer& b, uint32_t frame, int32_t* accumulator, uint32_t count,
                      int32_t left, int32_t right) {
    const SoundFormat& f = b.desc.format;
    const uint8_t* bytes = b.bytes.data();
    if (f.bitsPerSample == 8)
        f.channels == 2 ? MixContiguous<8, 2>(bytes, frame, accumulator, count, left, right)
                        : MixContiguous<8, 1>(bytes, frame, accumulator, count, left, right);
    else
        f.channels == 2 ? MixContiguous<16, 2>(bytes, frame, accumulator, count, left, right)
                        : MixContiguous<16, 1>(bytes, frame, accumulator, count, left, right);
}

// Adds up to `frames` output frames of one buffer to the accumulator and moves its position on.
// Each turn of the loop first settles the buffer's end, then mixes either a whole run or a single
// frame.
void MixBuffer(SoundBuffer& b, const MixGains& gains, int32_t* accumulator, uint32_t frames, uint32_t rate) {
    const float left = gains.left, right = gains.right;
    // Source frames per output frame in 32.32: 22050 Hz into 44100 gives 0x80000000, one half, so
    // each source frame is used twice.
    const uint64_t step = (uint64_t(b.frequency) << 32) / rate;
    const uint64_t end = EndPosition(b);
    constexpr uint64_t kWholeFrame = uint64_t(1) << 32;
    uint32_t i = 0;
    while (i < frames) {
        if (b.position >= end) {
            if (!b.looping) {
                // The rest of the accumulator is left alone, so the ended buffer simply adds
                // nothing more.
                b.position = 0;
                b.playing = false;
                return;
            }
            // The remainder keeps the overshoot of a resampling step: in a 100-frame loop,
            // position 100.5 carries on at 0.5 and the pitch stays even across the seam.
            b.position %= end;
        }
        // At the buffer's own rate from a whole frame: a run to the buffer's end at once.
        if (step == kWholeFrame && (b.position & (kWholeFrame - 1)) == 0) {
            const uint32_t frame = uint32_t(b.position >> 32);
            // Stops at whichever comes first, the request or the buffer's end. With 1024 frames
            // wanted at frame 900 of a 1000-frame loop, this run takes 100, the check above wraps,
            // and the next takes 924.
            const uint32_t run = std::min(frames - i, FrameCount(b) - frame);
            MixContiguousRun(b, frame, accumulator + 2 * size_t(i), run, gains.leftFixed, gains.rightFixed);
            b.position += uint64_t(run) << 32;
            i += run;
            continue;
        }
        // Dropping the fraction picks the frame at or before the position; there is no
        // interpolation between frames.
        const uint32_t frame = uint32_t(b.position >> 32);
        accumulator[2 * i] += int32_t(float(SampleAt(b, frame, 0)) * left);
        accumulator[2 * i + 1] += int32_t(float(SampleAt(b, frame, 1)) * right);
        b.position += step;
        ++i;
    }
}

// The other functions lean on these checks: a non-zero blockAlign for their divisions, and the
// sample layouts that SampleAt and MixContiguousRun can read.
bool FormatIsPlayable(const SoundFormat& f) {
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond >= kMinFrequency &&
           f.samplesPerSecond <= kMaxFrequency;
}

} // namespace

// The caller owns the result and ends it with SoundCloseDevice. Null means that the SDL output
// could not be made.
SoundDevice* SoundOpenDevice(SoundBackend backend) {
    auto device = std::make_unique<SoundDevice>();
    device->backend = backend;
    if (backend == SoundBackend::Sdl) {
        // The callback keeps a plain pointer, which stays valid after `release` below because the
        // device itself does not move.
        SoundDevice* const raw = device.get();
        device->output = CreateSdlSoundOutput(
            [raw](int16_t* out, uint32_t frames, uint32_t rate) { SoundMix(raw, out, frames, rate); });
        if (!device->output)
            return nullptr;
    }
    return device.release();
}

void SoundCloseDevice(SoundDevice* device) {
    if (!device)
        return;
    device->output.reset(); // no mix runs after this
    // This also frees every buffer still in the list, so SoundBuffer pointers from this device end
    // here.
    delete device;
}

const char* SoundDeviceName(const SoundDevice* device) {
    return device && device->backend == SoundBackend::Sdl ? "sdl" : "silent";
}

// Each buffer is brought up to date first, so one-shots that have run out on the silent device are
// not counted.
uint32_t SoundPlayingCount(SoundDevice* device) {
    std::lock_guard guard(device->mutex);
    uint32_t count = 0;
    for (auto& b : device->buffers) {
        CatchUpWithClock(*b);
        count += b->playing ? 1 : 0;
    }
    return count;
}

uint32_t SoundCreateBuffer(SoundDevice* device, const SoundBufferDesc& desc, SoundBuffer** buffer) {
    if (!device || !buffer)
        return kSoundInvalidParam;
    *buffer = nullptr;
    if (!FormatIsPlayable(desc.format))
        return kSoundBadFormat;
    // Only whole frames are accepted, and at least one, which keeps the end position above zero
    // for the wrap-around divisions.
    if (desc.bytes == 0 || desc.bytes % desc.format.blockAlign != 0)
        return kSoundInvalidParam;
    auto b = std::make_unique<SoundBuffer>();
    b->device = device;
    b->desc = desc;
    // Unsigned 8-bit samples are silent at their midpoint, not at zero.
    const uint8_t silence = desc.format.bitsPerSample == 8 ? 0x80 : 0;
    b->bytes.assign(desc.bytes, silence);
    b->frequency = desc.format.samplesPerSecond;
    // The buffer is filled before the lock is taken, so a large allocation does not hold up the
    // mixer.
    std::lock_guard guard(device->mutex);
    *buffer = b.get();
    device->buffers.push_back(std::move(b));
    return kSoundOk;
}

SoundFormat SoundGetFormat(const SoundBuffer* buffer) {
    return buffer->desc.format;
}

uint32_t SoundBufferBytes(const SoundBuffer* buffer) {
    return uint32_t(buffer->bytes.size());
}

// A recognised KORVANTIS_SOUND wins. Any other value is ignored, and then a headless
// KORVANTIS_VIDEO selects silence; SDL is the default.
SoundBackend SoundBackendFromEnvironment() {
    const char* sound = std::getenv("KORVANTIS_SOUND");
    if (sound && std::strcmp(sound, "silent") == 0)
        return SoundBackend::Silent;
    if (sound && std::strcmp(sound, "sdl") == 0)
        return SoundBackend::Sdl;
    const char* video = std::getenv("KORVANTIS_VIDEO");
    return video && std::strcmp(video, "headless") == 0 ? SoundBackend::Silent : SoundBackend::Sdl;
}

void SoundReleaseBuffer(SoundBuffer* buffer) {
    if (!buffer)
        return;
    // Read before the erase, which destroys the buffer along with any regions still locked. The
    // lock makes sure that no mix is using it at that moment.
    SoundDevice* const device = buffer->device;
    std::lock_guard guard(device->mutex);
    auto& list = device->buffers;
    list.erase(
        std::remove_if(list.begin(), list.end(), [buffer](const auto& b) { return b.get() == buffer; }),
        list.end());
}

// Hands out a copy of a region that may wrap past the buffer's end. Nothing reaches the buffer
// until SoundUnlock.
uint32_t SoundLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) {
    if (!buffer || !part1 || !bytes1)
        return kSoundInvalidParam;
    const uint32_t size = uint32_t(buffer->bytes.size());
    if (offset >= size || bytes > size || bytes == 0)
        return kSoundInvalidParam;
    // In a 1000-byte buffer, 300 bytes from offset 900 give 100 in part one and 200 from the
    // buffer's start in part two.
    const uint32_t first = std::min(bytes, size - offset);
    // A wrapped region needs somewhere to report its second part, so the call fails instead of
    // quietly giving less.
    if (first < bytes && !part2)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    auto region = std::make_unique<SoundBuffer::LockedRegion>();
    region->offset = offset;
    const auto from = buffer->bytes.begin();
    region->bytes.assign(from + offset, from + offset + first);
    // Both parts share one vector, the wrapped bytes right behind the first. It is not resized
    // after this, so the pointers hold until the unlock.
    region->bytes.insert(region->bytes.end(), from, from + (bytes - first));
    *part1 = region->bytes.data();
    *bytes1 = first;
    if (part2)
        *part2 = first < bytes ? region->bytes.data() + first : nullptr;
    if (bytes2)
        *bytes2 = bytes - first;
    buffer->locked.push_back(std::move(region));
    return kSoundOk;
}

uint32_t SoundUnlock(SoundBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!buffer)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    auto& locked = buffer->locked;
    // `part1` is the key to the region, so it must be the pointer SoundLock gave; an unknown one
    // changes nothing.
    const auto it = std::find_if(locked.begin(), locked.end(),
                                 [part1](const auto& r) { return r->bytes.data() == part1; });
    if (it == locked.end())
        return kSoundInvalidParam;
    // Only the counts given here were written: the rest stays as it is.
    const SoundBuffer::LockedRegion& r = **it;
    const uint32_t size = uint32_t(buffer->bytes.size());
    // The space up to the buffer's end also limits the count, since the copy of a wrapped region
    // is longer than its first part.
    const uint32_t first = std::min({bytes1, uint32_t(r.bytes.size()), size - r.offset});
    std::memcpy(buffer->bytes.data() + r.offset, r.bytes.data(), first);
    if (part2 && bytes2) {
        const uint32_t second = std::min<uint32_t>(bytes2, uint32_t(r.bytes.size()) - first);
        std::memcpy(buffer->bytes.data(), static_cast<const uint8_t*>(part2), second);
    }
    // Frees the copy, so both part pointers are dead from here on.
    locked.erase(it);
    return kSoundOk;
}

// Playing a buffer that already plays does not restart it: it goes on from its present position
// with the new looping choice.
uint32_t SoundPlay(SoundBuffer* buffer, bool looping) {
    if (!buffer)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    // Must come before `looping` changes, so that the time already played is judged by the old
    // setting.
    CatchUpWithClock(*buffer);
    buffer->looping = looping;
    buffer->playing = true;
    RebaseRun(*buffer);
    return kSoundOk;
}

uint32_t SoundStop(SoundBuffer* buffer) {
    if (!buffer)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    // Must come before `playing` is cleared, because CatchUpWithClock skips stopped buffers. The
    // position is kept, so a later SoundPlay resumes from it.
    CatchUpWithClock(*buffer);
    buffer->playing = false;
    return kSoundOk;
}

bool SoundIsPlaying(SoundBuffer* buffer) {
    if (!buffer)
        return false;
    std::lock_guard guard(buffer->device->mutex);
    CatchUpWithClock(*buffer);
    return buffer->playing;
}

// Reports both cursors as byte offsets. On a stopped buffer they are equal.
uint32_t SoundGetCursors(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
    if (!buffer)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    CatchUpWithClock(*buffer);
    const uint32_t align = buffer->desc.format.blockAlign;
    const uint32_t size = uint32_t(buffer->bytes.size());
    const uint32_t playAt = uint32_t(buffer->position >> 32) * align;
    uint32_t lead = 0;
    if (buffer->playing)
        lead = std::min(size - align, uint32_t(uint64_t(buffer->frequency) * kWriteLeadMs / 1000) * align);
    if (play)
        *play = playAt;
    if (write)
        *write = (playAt + lead) % size;
    return kSoundOk;
}

uint32_t SoundSetPlayCursor(SoundBuffer* buffer, uint32_t play) {
    if (!buffer || play >= buffer->bytes.size())
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    // Rounds down to a whole frame: byte 7 with a blockAlign of 4 becomes frame 1.
    buffer->position = uint64_t(play / buffer->desc.format.blockAlign) << 32;
    RebaseRun(*buffer);
    return kSoundOk;
}

// Out-of-range levels are clamped, not refused. SoundMix works out gains once per call, so a
// change is heard from its next call.
uint32_t SoundSetVolume(SoundBuffer* buffer, int32_t volume) {
    if (!buffer)
        return kSoundInvalidParam;
    if (!(buffer->desc.flags & kSoundCtrlVolume))
        return kSoundControlUnavailable;
    std::lock_guard guard(buffer->device->mutex);
    buffer->volume = std::clamp(volume, kSoundVolumeMin, 0);
    return kSoundOk;
}

uint32_t SoundGetVolume(SoundBuffer* buffer, int32_t* volume) {
    if (!buffer || !volume)
        return kSoundInvalidParam;
    // Even reading needs the control to have been asked for when the buffer was made.
    if (!(buffer->desc.flags & kSoundCtrlVolume))
        return kSoundControlUnavailable;
    std::lock_guard guard(buffer->device->mutex);
    *volume = buffer->volume;
    return kSoundOk;
}

uint32_t SoundSetPan(SoundBuffer* buffer, int32_t pan) {
    if (!buffer)
        return kSoundInvalidParam;
    if (!(buffer->desc.flags & kSoundCtrlPan))
        return kSoundControlUnavailable;
    std::lock_guard guard(buffer->device->mutex);
    buffer->pan = std::clamp(pan, kSoundPanLeft, kSoundPanRight);
    return kSoundOk;
}

uint32_t SoundGetPan(SoundBuffer* buffer, int32_t* pan) {
    if (!buffer || !pan)
        return kSoundInvalidParam;
    if (!(buffer->desc.flags & kSoundCtrlPan))
        return kSoundControlUnavailable;
    std::lock_guard guard(buffer->device->mutex);
    *pan = buffer->pan;
    return kSoundOk;
}

uint32_t SoundSetFrequency(SoundBuffer* buffer, uint32_t frequency) {
    if (!buffer)
        return kSoundInvalidParam;
    if (!(buffer->desc.flags & kSoundCtrlFrequency))
        return kSoundControlUnavailable;
    // Unlike volume and pan, a rate out of range is refused; 0 asks for the format's own rate.
    if (frequency != 0 && (frequency < kMinFrequency || frequency > kMaxFrequency))
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    // Settles the time played so far at the old rate; without it the new rate would be applied to
    // the whole run.
    CatchUpWithClock(*buffer);
    buffer->frequency = frequency == 0 ? buffer->desc.format.samplesPerSecond : frequency;
    RebaseRun(*buffer);
    return kSoundOk;
}

uint32_t SoundGetFrequency(SoundBuffer* buffer, uint32_t* frequency) {
    if (!buffer || !frequency)
        return kSoundInvalidParam;
    if (!(buffer->desc.flags & kSoundCtrlFrequency))
        return kSoundControlUnavailable;
    std::lock_guard guard(buffer->device->mutex);
    *frequency = buffer->frequency;
    return kSoundOk;
}

// Writes `frames` interleaved stereo frames. Buffers are summed in 32 bits and limited once at the
// end, and the device stays locked throughout.
void SoundMix(SoundDevice* device, int16_t* out, uint32_t frames, uint32_t rate) {
    assert(device && out && rate > 0);
    // Mixed a block at a time, so that the sums stay in the cache while
    // every buffer adds to them.
    constexpr uint32_t kMixBlock = 1024;
    int32_t accumulator[2 * kMixBlock];
    std::lock_guard guard(device->mutex);
    // Kept between calls so that its memory is reused. The pointers in it are good only while the
    // lock is held, so each call starts by clearing it.
    thread_local std::vector<std::pair<SoundBuffer*, MixGains>> playing;
    playing.clear();
    for (auto& b : device->buffers)
        if (b->playing)
            playing.emplace_back(b.get(), GainsOf(*b));
    for (uint32_t done = 0; done < frames; done += kMixBlock) {
        // 2500 frames are mixed as 1024, 1024 and 452.
        const uint32_t count = std::min(kMixBlock, frames - done);
        std::fill_n(accumulator, 2 * count, 0);
        // `playing` is tested again because a one-shot can end in an earlier block; its position
        // is then 0, and mixing it again would replay its start.
        for (const auto& [b, gains] : playing)
            if (b->playing)
                MixBuffer(*b, gains, accumulator, count, rate);
        int16_t* const to = out + 2 * size_t(done);
        // Limiting only the finished sum keeps loud buffers that cancel out exact: 30000 + 10000 -
        // 20000 stays 20000, while 40000 becomes 32767.
        for (uint32_t i = 0; i < 2 * count; ++i)
            to[i] = int16_t(std::clamp(accumulator[i], -32768, 32767));
    }
}

} // namespace host
