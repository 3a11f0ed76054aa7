// Sound and music as the rest of the game sees it. Until the sound system is
// built these calls keep the game silent: the start-up reports no sound
// device, and everything else does nothing.
#pragma once
#include <cstdint>

// What SoundInit fills in when it fails: error code, source line and the name
// of the call that failed.
struct SoundInitError {
    uint32_t code;
    int32_t line;
    const char* call;
};

// Starts the sound device and the loader thread; false (with `error` filled)
// when there is no sound. `window` is the main window, or null.
bool SoundInit(SoundInitError* error, void* window);
// Stops the loader thread and all sound; safe when sound never started.
void SoundShutdown();
// Exit callback: frees the loaded sound names.
void FreeSoundNames(uint8_t fatal);
// Starts a music track by id with a fade-in.
void PlayMusicTrack(uint32_t id);
// Starts the next music track when the current one has ended.
void ContinueMusic();
// Plays the interface tick sound once.
void PlayUiTickSound();
// Plays a sound id at the full sound-effects volume, centred.
void SoundPlay(uint32_t soundId);
// Closes the streamed sounds that have finished.
void ReapFinishedStreams();
// True once SoundInit succeeded and until SoundShutdown.
bool SoundStarted();

// Plays a sound at a map position when the local player sees it (the game
// passes 1 and 0 as the last two arguments).
void PlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t a, uint32_t b);

// Installs the sound module into the game at program start-up: the
// simulation's positional sounds (SoundHooks) and the main window's
// once-a-second step (finished streams closed, the next music track).
void InstallSoundHooks();

// A listener told of every positional sound the game asks for, whether or
// not a device plays it (tests record the sounds scripts play); null: none.
using SoundRecorder = void (*)(uint32_t soundId, int32_t x, int32_t y);
void SetSoundRecorder(SoundRecorder recorder);
