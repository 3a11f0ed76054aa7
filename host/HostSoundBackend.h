// What a sound backend does for the device in HostSound.cpp: run an output
// stream that asks for mixed stereo 16-bit frames. Private to the host layer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace host {

// Fills `frames` interleaved stereo frames at `rate` samples per second.
using SoundMixFunction = std::function<void(int16_t* out, uint32_t frames, uint32_t rate)>;

class SoundOutput {
  public:
    virtual ~SoundOutput() = default; // stops the stream; no mix call runs after it
};

// The SDL2 audio output, or null when the build has no SDL2 or no device opens.
std::unique_ptr<SoundOutput> CreateSdlSoundOutput(SoundMixFunction mix);

} // namespace host
