// The silent stand-in of the sound system: no device is ever opened.
#include "sound/sound.h"
#include "kavel/core/KErr.h"

namespace {
bool gStarted = false;
} // namespace

bool SoundInit(SoundInitError* error, void* /*window*/) {
    if (error)
        *error = SoundInitError{KERR_NOT_INITIALISED, __LINE__, "SoundInit"};
    gStarted = false;
    return false;
}

void SoundShutdown() {
    gStarted = false;
}

void FreeSoundNames(uint8_t /*fatal*/) {}
void PlayMusicTrack(uint32_t /*id*/) {}
void ContinueMusic() {}
void PlayUiTickSound() {}
void SoundPlay(uint32_t /*soundId*/) {}
void ReapFinishedStreams() {}

bool SoundStarted() {
    return gStarted;
}
