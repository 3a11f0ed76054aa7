// The effect player's device over the host's sound buffers.
#include "sound/SoundOutput.h"

#include <vector>

namespace {

// An SfxBuffer here is really a host::SoundBuffer under another pointer type. The cast holds only
// for buffers this output made, not for those of another SoundOutput.
host::SoundBuffer* HostOf(SfxBuffer* buffer) {
    return reinterpret_cast<host::SoundBuffer*>(buffer);
}

SfxBuffer* SfxOf(host::SoundBuffer* buffer) {
    return reinterpret_cast<SfxBuffer*>(buffer);
}

// Copies `bytes` into the whole of a fresh buffer.
bool FillBuffer(host::SoundBuffer* buffer, const uint8_t* data, uint32_t bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    // A lock from offset 0 over the whole length does not wrap round the buffer's end, so only the
    // first part is filled and the second is ignored.
    if (host::SoundLock(buffer, 0, bytes, &part1, &bytes1, &part2, &bytes2) != host::kSoundOk)
        return false;
    std::copy(data, data + bytes1, static_cast<uint8_t*>(part1));
    return host::SoundUnlock(buffer, part1, bytes1, nullptr, 0) == host::kSoundOk;
}

// Owns the host device from construction and closes it on destruction. The buffers it hands out
// are not tracked, so each one stays the caller's to give back through Release.
class HostSoundOutput final : public SoundOutput {
  public:
    explicit HostSoundOutput(host::SoundDevice* device) : device_(device) {}
    ~HostSoundOutput() override { host::SoundCloseDevice(device_); }

    SfxBuffer* CreateBuffer(const host::SoundFormat& format, const uint8_t* data, uint32_t bytes) override {
        // Play sets both volume and pan, so every buffer must be created with both controls.
        const host::SoundBufferDesc desc{host::kSoundCtrlVolume | host::kSoundCtrlPan, bytes, format};
        host::SoundBuffer* buffer = nullptr;
        if (host::SoundCreateBuffer(device_, desc, &buffer) != host::kSoundOk)
            return nullptr;
        // A buffer that could not be filled is released here, since the caller sees only null and
        // could not free it.
        if (!FillBuffer(buffer, data, bytes)) {
            host::SoundReleaseBuffer(buffer);
            return nullptr;
        }
        return SfxOf(buffer);
    }

    // Makes an independent buffer by reading the sound's bytes back and creating a new one in the
    // same format. The copy has its own play position, volume and pan, is released separately and
    // takes the full size again.
    SfxBuffer* Duplicate(SfxBuffer* buffer) override {
        host::SoundBuffer* const from = HostOf(buffer);
        const std::vector<uint8_t> bytes = ReadAll(from);
        // Empty means the source has no bytes or its lock was refused.
        if (bytes.empty())
            return nullptr;
        return CreateBuffer(host::SoundGetFormat(from), bytes.data(), uint32_t(bytes.size()));
    }

    void Release(SfxBuffer* buffer) override { host::SoundReleaseBuffer(HostOf(buffer)); }

    // Reports just Playing or Stopped; Failed does not come from this implementation.
    SfxStatus Status(SfxBuffer* buffer) override {
        return host::SoundIsPlaying(HostOf(buffer)) ? SfxStatus::Playing : SfxStatus::Stopped;
    }

    // Volume and pan are set before the start so the first samples already use them, and a refusal
    // of either keeps the sound from starting. The position is not reset: a sound stopped midway
    // needs Rewind first to be heard from its beginning.
    bool Play(SfxBuffer* buffer, int32_t attenuation, int32_t pan) override {
        host::SoundBuffer* const b = HostOf(buffer);
        return host::SoundSetVolume(b, attenuation) == host::kSoundOk &&
               host::SoundSetPan(b, pan) == host::kSoundOk && host::SoundPlay(b, false) == host::kSoundOk;
    }

    void Stop(SfxBuffer* buffer) override { host::SoundStop(HostOf(buffer)); }
    void Rewind(SfxBuffer* buffer) override { host::SoundSetPlayCursor(HostOf(buffer), 0); }
    // Lends the device to the streams; ownership stays here, so the pointer is good only while
    // this output lives.
    host::SoundDevice* StreamDevice() override { return device_; }
    const char* Name() const override { return host::SoundDeviceName(device_); }

  private:
    // The whole buffer's bytes, read through a lock that writes nothing back.
    static std::vector<uint8_t> ReadAll(host::SoundBuffer* buffer);

    host::SoundDevice* device_;
};

std::vector<uint8_t> HostSoundOutput::ReadAll(host::SoundBuffer* buffer) {
    const uint32_t size = host::SoundBufferBytes(buffer);
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (size == 0 || host::SoundLock(buffer, 0, size, &part1, &bytes1, &part2, &bytes2) != host::kSoundOk)
        return {};
    const auto* from = static_cast<const uint8_t*>(part1);
    // The bytes are copied out before the unlock, because the locked pointer is valid only until
    // then.
    std::vector<uint8_t> bytes(from, from + bytes1);
    host::SoundUnlock(buffer, part1, 0, nullptr, 0);
    return bytes;
}

} // namespace

// On success the returned object takes over the device and closes it when destroyed.
std::unique_ptr<SoundOutput> OpenHostSoundOutput(host::SoundBackend backend) {
    host::SoundDevice* const device = host::SoundOpenDevice(backend);
    if (!device)
        return nullptr;
    return std::make_unique<HostSoundOutput>(device);
}
