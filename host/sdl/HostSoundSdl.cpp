// The SDL2 audio output: a device stream of signed 16-bit stereo frames whose
// callback asks the host's mixer for every block.
#include "host/HostSoundBackend.h"

#include <SDL.h>

namespace host {
namespace {

// Opens the default playback device and lets SDL's audio thread pull sound through the mix
// function it was given. The factory hands the object out only once the device is open and
// running; the callback then works on that object until the destructor closes the device.
constexpr int kOutputRate = 22050;
constexpr Uint16 kOutputFrames = 1024;

class SdlSoundOutput final : public SoundOutput {
  public:
    explicit SdlSoundOutput(SoundMixFunction mix) : mix_(std::move(mix)) {}
    ~SdlSoundOutput() override {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_); // waits for a running callback
        // Undoes only an initialisation that Start made itself.
        if (startedSubsystem_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Start() {
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
            startedSubsystem_ = true;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = kOutputRate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = kOutputFrames;
        wanted.callback = &SdlSoundOutput::Callback;
        wanted.userdata = this;
        SDL_AudioSpec got{};
        // Allowing no changes makes SDL convert for the hardware, so the callback can count on
        // 16-bit stereo.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
        if (device_ == 0)
            return false;
        rate_ = uint32_t(got.freq);
        // The device opens paused, so rate_ is already set when the first callback reads it.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

  private:
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlSoundOutput*>(user);
        // Two channels of two bytes make four bytes a frame: 4096 bytes are 1024 frames.
        const uint32_t frames = uint32_t(length) / 4;
        self->mix_(reinterpret_cast<int16_t*>(stream), frames, self->rate_);
    }

    SoundMixFunction mix_;
    SDL_AudioDeviceID device_ = 0;
    uint32_t rate_ = kOutputRate;
    bool startedSubsystem_ = false;
};

} // namespace

std::unique_ptr<SoundOutput> CreateSdlSoundOutput(SoundMixFunction mix) {
    auto output = std::make_unique<SdlSoundOutput>(std::move(mix));
    if (!output->Start())
        return nullptr;
    return output;
}

} // namespace host
