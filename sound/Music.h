// Music and streamed sounds: one music stream over a table of 25 tracks that
// repeat or chain to a next track, a fade-in on a 20 ms timer of the main
// window and a short fade-out, lowering while a scenario mutes unit speech,
// the music and effect volume settings, and one-shot streamed sounds.
// Everything here runs on the main thread.
#pragma once
#include "kavel/core/KFile.h"

#include <cstdint>
#include <functional>

constexpr uint32_t kMusicTrackCount = 25;
constexpr uint32_t kTitleMusic = 22;

struct MusicTrackRow {
    const char* fileName; // null: none
    uint8_t kind;         // 1: looped by the stream; 2: chained to `next` when it ends
    uint8_t fadeIn;
    uint8_t next;
};
extern const MusicTrackRow MusicTracks[kMusicTrackCount];

extern HKFILE MusicStream;
extern uint32_t MusicTrack;
extern int32_t MusicAttenuation;
extern int32_t MusicFadeLevel;
extern uint8_t MusicPlaying;
extern uint8_t MusicDucked;
extern uint8_t MusicEnabled;
// The music volume to restore when the player switches music back on.
extern uint32_t RememberedMusicVolume;

void PlayMusicTrack(uint32_t track);
uint32_t StartMusicStream(uint32_t track);
// Fades out over about 0.8 s (sleeping between steps) and closes the stream.
void StopMusicWithFade();
// Shutdown: closes the stream at once.
void CloseMusicAtOnce();
void ContinueMusic();
void SwitchMusicSet();
void DuckMusic();
// The unmute action: effects and music back to their volumes.
void UnduckMusic();
// Applies MusicVolume and SfxVolume (each held to 0..100) after they change.
void ApplySoundVolumes();
// The music toggle key: off (remembering the volume) or back on.
void ToggleMusic();
// One fade-in step; the main window's music timer calls it.
void FadeInTimerProc();
// The music timer's id on the main window, and the window timer hook.
constexpr uintptr_t kMusicFadeTimer = 3;
bool OnMusicWindowTimer(uintptr_t id);
// The level the stream plays at: MusicAttenuation, less 750 while ducked.
int32_t MusicDuckedLevel();

// Streamed sounds: the file handle, 0 when not played.
HKFILE PlayStreamedSound(const char* name);
// The same, looked up in the open archives only, never as a loose file (names from maps).
HKFILE PlayArchivedSound(const char* name);
void ReapFinishedStreams();
void StopAllStreamedSounds();
uint32_t StreamedSoundCount();
// Music is read from the archives; no file of them lies on a remote drive here.
bool IsFileOnRemoteDrive(HKFILE file);

// Tests: how the fade-out waits between steps and how the fade-in timer is
// started and stopped (default: host::Sleep and the main window's timer).
void SetMusicSleep(std::function<void(uint32_t ms)> sleep);
void SetMusicFadeTimer(std::function<void(bool on)> timer);
