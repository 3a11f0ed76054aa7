// Without SDL2 there is no audio output: only the silent device exists.
#include "host/HostSoundBackend.h"

namespace host {

std::unique_ptr<SoundOutput> CreateSdlSoundOutput(SoundMixFunction) {
    return nullptr;
}

} // namespace host
