// The silent stand-in of the sound system: no device is ever opened.
#include "sound/sound.h"
#include "kavel/core/KErr.h"
#include "shell/window.h"
#include "state/SoundHooks.h"

namespace {
// Nothing sets this to true, so SoundStarted answers false throughout.
bool gStarted = false;
SoundRecorder gRecorder = nullptr;
} // namespace

// Fails on each call, which makes start-up carry on without sound. The error is filled in only
// when the caller passes one.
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

// The recorder hears of the request although no device plays it; the last two arguments do not
// reach it.
void PlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t /*a*/, uint32_t /*b*/) {
    if (gRecorder)
        gRecorder(soundId, x, y);
}

void SetSoundRecorder(SoundRecorder recorder) {
    gRecorder = recorder;
}

// Changes one entry of the simulation's table and keeps the rest, while everySecond is written
// straight into the shell's table.
void InstallSoundHooks() {
    SoundHooks hooks = SoundHooksInUse();
    hooks.playSoundAtPos = PlaySoundAtPos;
    SetSoundHooks(hooks);
    ShellWindowHooks.everySecond = [] {
        ReapFinishedStreams();
        ContinueMusic();
    };
}
