// The sound layer's place in the program's start-up.
#include "sound/SoundInstall.h"

#include "host/HostThread.h"
#include "objects/SoundHooks.h"
#include "orders/RightClick.h"
#include "scenario/Triggers.h"
#include "shell/dlg/button.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/title.h"
#include "shell/gds/vidinimo.h"
#include "shell/window.h"
#include "sound/Music.h"
#include "sound/PositionalSound.h"
#include "sound/SoundChannels.h"
#include "state/MatchHooks.h"

#include <cstdint>

namespace {

constexpr uint32_t kPressedSound = 166;
constexpr uint32_t kAnimatedSound = 165;
constexpr uint32_t kPressedGapMs = 200;

// Tells "no press sound yet" apart from a stored tick of 0, so a first press within 200 ms of tick
// 0 is still heard.
bool gPressedPlayed = false;
uint32_t gPressedAt = 0;

// The tables are loaded before SoundInit runs. Its error details stay in this local; the caller
// gets only the bool.
bool StartSound(host::WindowHandle window) {
    SoundLoadTablesFromShell();
    SoundInitError error = {};
    return SoundInit(&error, reinterpret_cast<void*>(uintptr_t(window)));
}

void EverySecond() {
    ReapFinishedStreams();
    ContinueMusic();
}

uint8_t MinVolumeOf(uint16_t sound) {
    return SoundMinVolumeOf(sound);
}

bool EffectsDucked() {
    return SoundsDucked != 0;
}

// The last two arguments are fixed at 0 and -1, so users of the right-click table choose only the
// sound and its volume.
void PlayUnplaced(uint16_t sound, uint32_t volume) {
    SoundPlayVolume(sound, volume, 0, -1);
}

// Playback stops first, so the race's sounds are not still playing when InitGameSounds lets them
// go. The leading 0 is the counterpart of the 1 that the match start passes.
void EndMatchSounds() {
    SoundStopAllAndMusic();
    InitGameSounds(0, 0);
}

} // namespace

void MenuUiSound(uint32_t code) {
    if (code == 0) {
        const uint32_t now = host::GetTickCount();
        // The unsigned difference stays right when the tick count wraps: a press at 0xFFFFFFF0 and
        // one at 0x20 are 48 ms apart, so the second is dropped. A dropped press leaves gPressedAt
        // alone, so presses at 0, 150 and 250 ms sound at 0 and 250.
        if (gPressedPlayed && now - gPressedAt < kPressedGapMs)
            return;
        gPressedPlayed = true;
        gPressedAt = now;
        SoundPlay(kPressedSound);
        return;
    }
    if (code == 1)
        SoundPlay(kAnimatedSound);
}

// Only stores function pointers: the device starts later, when the video code calls soundInit.
// Tables shared with other subsystems are copied, changed in a few entries and set back whole,
// which keeps the entries others filled in.
void InstallSound() {
    VideoStartHooks videoHooks = ShellVideoHooksInUse();
    videoHooks.soundInit = StartSound;
    videoHooks.soundShutdown = SoundShutdown;
    SetShellVideoHooks(videoHooks);
    TitleScreenHooks titleHooks = TitleHooksInUse();
    titleHooks.playMusicTrack = PlayMusicTrack;
    SetTitleHooks(titleHooks);
    UiSoundHook = MenuUiSound;
    ScrollTickSoundHook = PlayUiTickSound;
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.everySecond = EverySecond;
    windowHooks.windowTimer = OnMusicWindowTimer;
    SetShellWindowHooks(windowHooks);

    // Built from scratch, not from the table in use, so an entry not assigned below falls back to
    // its default and replaces whatever was installed before.
    SoundHooks hooks;
    hooks.playSoundAtPos = PlaySoundAtPos;
    hooks.playSoundAtUnit = PlaySoundAtUnit;
    hooks.toggleMusic = ToggleMusic;
    hooks.toggleEffects = SoundToggleMute;
    hooks.unitSelectSpeech = PlayUnitSelectSpeech;
    hooks.unitAckSpeech = PlayUnitAckSpeech;
    hooks.unitReadySound = PlayUnitReadySound;
    hooks.unitFinishedNotice = PlayUnitFinishedNotice;
    hooks.localSoundAndText = PlayLocalSoundAndText;
    hooks.underAttackAlert = PlayUnderAttackAlert;
    hooks.duckMusic = DuckMusic;
    hooks.unduckMusic = UnduckMusic;
    // The match's end stops every sound and the music and lets the race's
    // sounds go (its start preloads them, InitGameSounds, once it knows the
    // local race).
    hooks.stopMusicWithFade = StopMusicWithFade;
    hooks.initMatchSounds = [](uint8_t localRace) { InitGameSounds(1, localRace); };
    hooks.playMusicTrack = PlayMusicTrack;
    hooks.endMatchSounds = EndMatchSounds;
    hooks.applySoundVolumes = ApplySoundVolumes;
    hooks.soundReady = SoundStarted;
    hooks.playInterfaceSound = SoundPlay;
    // Both must hold: an existing stream alone does not count as music playing.
    hooks.musicPlaying = [] { return MusicStream && MusicPlaying; };
    SetSoundHooks(hooks);

    RightClickHooks rightClick = RightClickHooksInUse();
    rightClick.soundMinVolume = MinVolumeOf;
    rightClick.soundsDucked = EffectsDucked;
    rightClick.soundPlayVolume = PlayUnplaced;
    SetRightClickHooks(rightClick);

    // The trigger actions' sounds: names from maps, streamed from the archives.
    TriggerHooks triggers = TriggerHooksInUse();
    // Passes on just the name and drops any result, to fit a hook that returns nothing.
    triggers.playStreamedSound = [](const char* name) { PlayArchivedSound(name); };
    triggers.stopStreamedSounds = StopAllStreamedSounds;
    SetTriggerHooks(triggers);
}
