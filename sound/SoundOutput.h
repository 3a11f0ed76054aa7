// The sound device as the effect player sees it: static buffers holding a
// whole sound, played once with a volume and pan, asked whether they still
// play, duplicated for a sound that plays twice. One implementation runs on
// the host's sound device (SDL2 or the silent clock-driven one); tests give
// their own recording device. Every call may come from the main thread or
// the loader thread: implementations are thread-safe.
#pragma once
#include "host/HostSound.h"

#include <cstdint>
#include <memory>

// A buffer of the device; its layout is the implementation's own.
struct SfxBuffer;

enum class SfxStatus : int8_t { Failed = -1, Stopped = 0, Playing = 1 };

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // A static buffer with volume and pan control holding `bytes` of PCM data
    // in `format`; null when the device refuses it.
    virtual SfxBuffer* CreateBuffer(const host::SoundFormat& format, const uint8_t* data, uint32_t bytes) = 0;
    // A second buffer with the same sound, for a sound that plays twice.
    virtual SfxBuffer* Duplicate(SfxBuffer* buffer) = 0;
    virtual void Release(SfxBuffer* buffer) = 0;
    virtual SfxStatus Status(SfxBuffer* buffer) = 0;
    // Sets the attenuation (hundredths of a decibel) and pan and plays once
    // from the play position; false when the device refuses.
    virtual bool Play(SfxBuffer* buffer, int32_t attenuation, int32_t pan) = 0;
    virtual void Stop(SfxBuffer* buffer) = 0;
    // The play position back to the first byte.
    virtual void Rewind(SfxBuffer* buffer) = 0;
    // The device that the library's audio streams (music, streamed sounds)
    // make their buffers on; null when streams cannot play.
    virtual host::SoundDevice* StreamDevice() = 0;
    // "sdl", "silent" or a test device's name.
    virtual const char* Name() const = 0;
};

// The output over a host device of the backend; null when it does not open.
std::unique_ptr<SoundOutput> OpenHostSoundOutput(host::SoundBackend backend);
