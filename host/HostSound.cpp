// The sound device: secondary buffers in memory, their cursors and controls,
// and the mixer that the SDL output calls. The silent device computes its play
// cursors from the tick counter instead of mixing.
#include "host/HostSound.h"
#include "host/HostSoundBackend.h"
#include "host/HostThread.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

class SoundBuffer {
  public:
    SoundDevice* device = nullptr;
    SoundBufferDesc desc{};
    std::vector<uint8_t> bytes;
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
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
    std::vector<std::unique_ptr<LockedRegion>> locked;
};

class SoundDevice {
  public:
    SoundBackend backend = SoundBackend::Silent;
    std::mutex mutex;
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
    std::unique_ptr<SoundOutput> output;
};

namespace {

constexpr uint32_t kWriteLeadMs = 15;
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;

uint32_t FrameCount(const SoundBuffer& b) {
    return uint32_t(b.bytes.size() / b.desc.format.blockAlign);
}

uint64_t EndPosition(const SoundBuffer& b) {
    return uint64_t(FrameCount(b)) << 32;
}

// Moves the silent device's position on to the tick counter's now.
void CatchUpWithClock(SoundBuffer& b) {
    if (b.device->backend != SoundBackend::Silent || !b.playing)
        return;
    const uint32_t elapsed = GetTickCount() - b.runStartTick;
    const uint64_t advanced = (uint64_t(elapsed) * b.frequency << 32) / 1000;
    uint64_t position = b.runStartPosition + advanced;
    const uint64_t end = EndPosition(b);
    if (position >= end) {
        if (b.looping) {
            position %= end;
        } else {
            position = 0;
            b.playing = false;
        }
    }
    b.position = position;
}

// A new run starts where the buffer is now (after play, stop and rate changes).
void RebaseRun(SoundBuffer& b) {
    b.runStartPosition = b.position;
    b.runStartTick = GetTickCount();
}

float GainOfAttenuation(int32_t hundredthsOfDecibel) {
    if (hundredthsOfDecibel <= kSoundVolumeMin)
        return 0.0f;
    return std::pow(10.0f, float(hundredthsOfDecibel) / 2000.0f);
}

int32_t SampleAt(const SoundBuffer& b, uint32_t frame, uint32_t channel) {
    const SoundFormat& f = b.desc.format;
    const uint32_t at = frame * f.blockAlign + (f.channels == 2 ? channel : 0) * (f.bitsPerSample / 8);
    if (f.bitsPerSample == 8)
        return (int32_t(b.bytes[at]) - 128) << 8;
    return int16_t(uint16_t(b.bytes[at] | b.bytes[at + 1] << 8));
}

void MixBuffer(SoundBuffer& b, int32_t* accumulator, uint32_t frames, uint32_t rate) {
    const float gain = GainOfAttenuation(b.volume);
    const float left = gain * (b.pan > 0 ? GainOfAttenuation(-b.pan) : 1.0f);
    const float right = gain * (b.pan < 0 ? GainOfAttenuation(b.pan) : 1.0f);
    const uint64_t step = (uint64_t(b.frequency) << 32) / rate;
    const uint64_t end = EndPosition(b);
    for (uint32_t i = 0; i < frames; ++i) {
        if (b.position >= end) {
            if (!b.looping) {
                b.position = 0;
                b.playing = false;
                return;
            }
            b.position %= end;
        }
        const uint32_t frame = uint32_t(b.position >> 32);
        accumulator[2 * i] += int32_t(float(SampleAt(b, frame, 0)) * left);
        accumulator[2 * i + 1] += int32_t(float(SampleAt(b, frame, 1)) * right);
        b.position += step;
    }
}

bool FormatIsPlayable(const SoundFormat& f) {
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond >= kMinFrequency &&
           f.samplesPerSecond <= kMaxFrequency;
}

} // namespace

SoundDevice* SoundOpenDevice(SoundBackend backend) {
    auto device = std::make_unique<SoundDevice>();
    device->backend = backend;
    if (backend == SoundBackend::Sdl) {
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
    delete device;
}

const char* SoundDeviceName(const SoundDevice* device) {
    return device && device->backend == SoundBackend::Sdl ? "sdl" : "silent";
}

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
    if (desc.bytes == 0 || desc.bytes % desc.format.blockAlign != 0)
        return kSoundInvalidParam;
    auto b = std::make_unique<SoundBuffer>();
    b->device = device;
    b->desc = desc;
    const uint8_t silence = desc.format.bitsPerSample == 8 ? 0x80 : 0;
    b->bytes.assign(desc.bytes, silence);
    b->frequency = desc.format.samplesPerSecond;
    std::lock_guard guard(device->mutex);
    *buffer = b.get();
    device->buffers.push_back(std::move(b));
    return kSoundOk;
}

void SoundReleaseBuffer(SoundBuffer* buffer) {
    if (!buffer)
        return;
    SoundDevice* const device = buffer->device;
    std::lock_guard guard(device->mutex);
    auto& list = device->buffers;
    list.erase(
        std::remove_if(list.begin(), list.end(), [buffer](const auto& b) { return b.get() == buffer; }),
        list.end());
}

uint32_t SoundLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) {
    if (!buffer || !part1 || !bytes1)
        return kSoundInvalidParam;
    const uint32_t size = uint32_t(buffer->bytes.size());
    if (offset >= size || bytes > size || bytes == 0)
        return kSoundInvalidParam;
    const uint32_t first = std::min(bytes, size - offset);
    if (first < bytes && !part2)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
    auto region = std::make_unique<SoundBuffer::LockedRegion>();
    region->offset = offset;
    const auto from = buffer->bytes.begin();
    region->bytes.assign(from + offset, from + offset + first);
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
    const auto it = std::find_if(locked.begin(), locked.end(),
                                 [part1](const auto& r) { return r->bytes.data() == part1; });
    if (it == locked.end())
        return kSoundInvalidParam;
    // Only the counts given here were written: the rest stays as it is.
    const SoundBuffer::LockedRegion& r = **it;
    const uint32_t size = uint32_t(buffer->bytes.size());
    const uint32_t first = std::min({bytes1, uint32_t(r.bytes.size()), size - r.offset});
    std::memcpy(buffer->bytes.data() + r.offset, r.bytes.data(), first);
    if (part2 && bytes2) {
        const uint32_t second = std::min<uint32_t>(bytes2, uint32_t(r.bytes.size()) - first);
        std::memcpy(buffer->bytes.data(), static_cast<const uint8_t*>(part2), second);
    }
    locked.erase(it);
    return kSoundOk;
}

uint32_t SoundPlay(SoundBuffer* buffer, bool looping) {
    if (!buffer)
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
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
    buffer->position = uint64_t(play / buffer->desc.format.blockAlign) << 32;
    RebaseRun(*buffer);
    return kSoundOk;
}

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
    if (frequency != 0 && (frequency < kMinFrequency || frequency > kMaxFrequency))
        return kSoundInvalidParam;
    std::lock_guard guard(buffer->device->mutex);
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

void SoundMix(SoundDevice* device, int16_t* out, uint32_t frames, uint32_t rate) {
    KAVEL_ASSERT(device && out && rate > 0);
    std::vector<int32_t> accumulator(size_t(frames) * 2, 0);
    {
        std::lock_guard guard(device->mutex);
        for (auto& b : device->buffers)
            if (b->playing)
                MixBuffer(*b, accumulator.data(), frames, rate);
    }
    for (size_t i = 0; i < accumulator.size(); ++i)
        out[i] = int16_t(std::clamp(accumulator[i], -32768, 32767));
}

} // namespace host
