// The effect player: opens the sound device, keeps eight playing channels
// with their priority, 80 ms, one-instance and one-per-unit-type rules, and
// offers the play calls the rest of the program uses. Sounds that are not
// cached yet go to the loader thread (SoundCache) and start once loaded.
// Music and streamed sounds are Music's.
#pragma once
#include "sound/SoundState.h"

#include <array>
#include <cstdint>
#include <memory>

// Volume percent to attenuation in hundredths of a decibel, quietest first.
// One table of 100 entries (index 0..99): effects index it with volume x 99
// / 100, music with volume - 1, so volume 100 is entry 99 for both.
extern const std::array<int32_t, 100> AttenuationTable;
constexpr int32_t kSilence = -10000;
// The attenuation of a volume index, the index held to the table.
int32_t AttenuationAt(uint32_t index);

// What SoundInit fills in when it fails: error code, source line and the name
// of the call that failed.
struct SoundInitError {
    uint32_t code;
    int32_t line;
    const char* call;
};

// Starts the device of the environment's backend (SDL2, or the silent one
// when SDL2 has no device) and the loader thread. `window` is the main window.
bool SoundInit(SoundInitError* error, void* window);
// The same on a given device (tests give a recording one).
bool SoundInitWithOutput(std::unique_ptr<SoundOutput> output, SoundInitError* error);
// Stops the loader thread, every sound and the music (at once, no fade) and
// releases the device; safe when sound never started.
void SoundShutdown();
// True once SoundInit succeeded and until SoundShutdown.
bool SoundStarted();
// The device's name, or "none".
const char* SoundDeviceInUse();

// The tables the effect player uses, taken from "arr\\sfxdata.dat" and
// "arr\\sfxdata.tbl" as the shell loaded them (sound ids 0..1143).
void SoundLoadTablesFromShell();
void SoundSetTables(const SoundTables& tables);
uint8_t SoundMinVolumeOf(uint32_t soundId);
int16_t SoundPortraitTimeOf(uint32_t soundId);

// Plays at the full effect volume, centred, for no unit.
void SoundPlay(uint32_t soundId);
// Plays at AttenuationTable[volume x SfxVolume / 100] (volume 0..99; more
// is held to the table). `unitType` -1: no unit.
uint32_t SoundPlayVolume(uint32_t soundId, uint32_t volume, int32_t pan, int32_t unitType);
// 1 when the sound started or was queued for loading, 0 when refused.
uint32_t SoundStart(uint32_t soundId, int32_t attenuation, int32_t pan, int32_t unitType);
void SoundStopAll();
void SoundStopAllAndMusic();
void SoundToggleMute();
void PlayUiTickSound();
void SetSoundDefaults();
// The volume to restore when effects are switched back on.
extern uint32_t RememberedSfxVolume;
// Effect volumes of positional sounds are divided by 5 while set.
extern uint32_t SoundsDucked;
// The effects volume 0..100 (the setting held to its range).
uint32_t EffectsVolume();
// The effects attenuation the volume gives, kSilence when effects are off.
int32_t SfxAttenuation();

// For the cache and the loader: the channel a sound of `priority` may take,
// or -1. Called with SoundStateLock held.
int32_t SoundPickChannelLocked(uint8_t priority);
// Starts a cached sound on a channel; 1 when started. Lock held.
uint32_t SoundStartChannelLocked(uint32_t soundId, int32_t attenuation, int32_t pan, int16_t unitType,
                                 uint8_t flags, uint8_t priority);

// Tests: the channels as they are now.
std::array<SoundChannel, kSoundChannelCount> SoundChannelsNow();
