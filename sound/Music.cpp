// The music stream, its fades and ducking, the volume settings and the
// streamed sounds, over the library's audio streams.
#include "sound/Music.h"

#include "host/HostThread.h"
#include "host/HostWindow.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFileAudio.h"
#include "shell/gamedata.h"
#include "shell/options.h"
#include "shell/window.h"
#include "sound/PositionalSound.h"
#include "sound/SoundChannels.h"
#include "sound/SoundLog.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <vector>

// Runs a single music stream from a fixed track table and keeps a list of one-shot streamed
// sounds. The volume settings enter through ApplySoundVolumes, which turns them into
// MusicAttenuation and starts or closes the stream. PlayMusicTrack leads to StartMusicStream,
// which opens and starts the file, and for some tracks a timer then raises the level from silence.
// ContinueMusic has to be called regularly for chained tracks to move on, as has
// ReapFinishedStreams for ended one-shot files to be closed.
const MusicTrackRow MusicTracks[kMusicTrackCount] = {
    {nullptr, 0, 0, 0},
    {"music\\kril1.wav", 2, 0, 2},
    {"music\\kril2.wav", 2, 0, 3},
    {"music\\kril3.wav", 2, 0, 1},
    {"music\\orvani1.wav", 2, 0, 5},
    {"music\\orvani2.wav", 2, 0, 6},
    {"music\\orvani3.wav", 2, 0, 4},
    {"music\\elthari1.wav", 2, 0, 8},
    {"music\\elthari2.wav", 2, 0, 9},
    {"music\\elthari3.wav", 2, 0, 7},
    {"music\\rrdyroom.wav", 1, 1, 0},
    {"music\\ordyroom.wav", 1, 1, 0},
    {"music\\erdyroom.wav", 1, 1, 0},
    {"music\\rdefeat.wav", 1, 1, 0},
    {"music\\odefeat.wav", 1, 0, 0},
    {"music\\edefeat.wav", 1, 0, 0},
    {"music\\rvict.wav", 1, 1, 0},
    {"music\\ovict.wav", 1, 1, 0},
    {"music\\evict.wav", 1, 0, 0},
    {"music\\rvict.wav", 1, 1, 0},
    {"music\\ovict.wav", 1, 1, 0},
    {"music\\evict.wav", 1, 0, 0},
    {"music\\title.wav", 1, 0, 0},
    {"music\\orvani2.wav", 1, 0, 0},
    {"music\\RadioFreeKril.wav", 2, 0, 1},
};

HKFILE MusicStream = nullptr;
uint32_t MusicTrack = 0;
int32_t MusicAttenuation = kSilence;
int32_t MusicFadeLevel = kSilence;
// MusicStream can be open while this is 0: at music volume 0 StartMusicStream opens the file but
// does not start it.
uint8_t MusicPlaying = 0;
uint8_t MusicDucked = 0;
// Tells that ApplySoundVolumes has seen a music volume above 0, not that a track plays. While it
// is 0, the next such call starts MusicTrack.
uint8_t MusicEnabled = 0;
uint32_t RememberedMusicVolume = 25;

namespace {

constexpr uint32_t kStreamRing = 0x40000;
constexpr uint32_t kFadeStepMs = 20;
constexpr int32_t kFadeInStart = -3396;
constexpr int32_t kFadeInStep = 400;
constexpr int32_t kFadeOutFloor = -4000;
constexpr int32_t kFadeOutStepGrowth = 5;
constexpr int32_t kDuckDepth = 750;
constexpr uint32_t kUnsetVolume = 0xFFFFFFFF;

std::vector<HKFILE> gStreamed;

void DefaultSleep(uint32_t ms) {
    host::Sleep(ms);
}

void DefaultFadeTimer(bool on) {
    if (!MainWindow)
        return;
    host::KillTimer(MainWindow, kMusicFadeTimer);
    if (on)
        host::SetTimer(MainWindow, kMusicFadeTimer, kFadeStepMs);
}

// Built on first use, so it can be called during static initialisation too. The reference lets
// SetMusicSleep replace the function in place.
std::function<void(uint32_t)>& SleepFn() {
    static std::function<void(uint32_t)> fn = DefaultSleep;
    return fn;
}

std::function<void(bool)>& FadeTimerFn() {
    static std::function<void(bool)> fn = DefaultFadeTimer;
    return fn;
}

// An unset volume counts as 0, which is music off.
uint32_t MusicVolumeNow() {
    return MusicVolume == kUnsetVolume ? 0 : std::min<uint32_t>(MusicVolume, 100);
}

void SetStreamLevel(int32_t level) {
    if (MusicStream)
        KFileSetAudioStreamVolume(MusicStream, level, kFileStreamNoValue);
}

// Needs an open stream. Clearing the handle is what lets the null tests elsewhere work;
// MusicPlaying is left to the caller.
void CloseStream() {
    KFileStopAudioStream(MusicStream);
    KFileCloseFile(MusicStream);
    MusicStream = nullptr;
}

// The caller checks the range and closes the old stream first, or its handle would be overwritten.
// On failure MusicStream keeps its value.
bool OpenTrack(uint32_t track) {
    const char* name = MusicTracks[track].fileName;
    HKFILE file = nullptr;
    if (!name || !KFileOpenFile(name, &file))
        return false;
    MusicStream = file;
    return true;
}

// A position that cannot be read counts as not ended, so the stream stays open.
bool StreamEnded(HKFILE file) {
    uint32_t played = 0, total = 0;
    return KFileGetAudioStreamPosition(file, &played, &total) && played >= total;
}

void CloseStreamed(HKFILE file) {
    KFileStopAudioStream(file);
    KFileCloseFile(file);
}

} // namespace

void SetMusicSleep(std::function<void(uint32_t)> sleep) {
    SleepFn() = sleep ? std::move(sleep) : std::function<void(uint32_t)>(DefaultSleep);
}

void SetMusicFadeTimer(std::function<void(bool)> timer) {
    FadeTimerFn() = timer ? std::move(timer) : std::function<void(bool)>(DefaultFadeTimer);
}

// Held at kSilence, so ducking a nearly silent stream cannot go below the lowest level.
int32_t MusicDuckedLevel() {
    if (!MusicDucked)
        return MusicAttenuation;
    return std::max(MusicAttenuation - kDuckDepth, kSilence);
}

// Does nothing while a track plays, even when another one is asked for; StartMusicStream is the
// way to replace a playing track.
void PlayMusicTrack(uint32_t track) {
    if (track >= kMusicTrackCount || (MusicStream && MusicPlaying))
        return;
    if (!MusicTracks[track].fadeIn) {
        StartMusicStream(track);
        return;
    }
    // StartMusicStream takes its starting level from MusicAttenuation, so silence is put there for
    // the call. The real value comes back at once, as the fade needs it as its target.
    const int32_t kept = MusicAttenuation;
    MusicAttenuation = kSilence;
    StartMusicStream(track);
    MusicAttenuation = kept;
    if (MusicVolumeNow() == 0)
        return;
    // The timer is started even if the stream failed; its first tick then finds MusicPlaying 0 and
    // switches it off.
    MusicFadeLevel = kFadeInStart;
    FadeTimerFn()(true);
}

// Returns 0 when nothing was started. Asking for the track already open starts it again on the
// same handle, and track 0 closes the current one without opening another.
uint32_t StartMusicStream(uint32_t track) {
    if (track >= kMusicTrackCount || !SoundStarted())
        return 0;
    if (!MusicStream) {
        // Recorded before the open and the volume test, so ApplySoundVolumes knows which track to
        // start once the volume rises above 0.
        MusicTrack = track;
        if (track == 0 || !OpenTrack(track))
            return 0;
    } else if (MusicTrack != track) {
        MusicTrack = track;
        CloseStream();
        MusicPlaying = 0;
        if (track == 0 || !OpenTrack(track))
            return 0;
    }
    // A newly started track is not ducked, so MusicDuckedLevel() below gives MusicAttenuation
    // itself. SoundsDucked keeps its value.
    MusicDucked = 0;
    if (MusicVolumeNow() == 0)
        return 0;
    // Kind 1 loops inside the library. Kind 2 must run to its end, since ContinueMusic waits for
    // that to chain to the next track.
    const uint32_t flags = MusicTracks[track].kind == 1 ? uint32_t(KFILE_STREAM_LOOP) : 0u;
    const uint32_t started = KFileStartAudioStream(MusicStream, kStreamRing, flags, 0, MusicDuckedLevel(), 0);
    if (started) {
        MusicPlaying = 1;
        return started;
    }
    SoundLog("sound: music track %u (\"%s\") cannot stream", track, MusicTracks[track].fileName);
    CloseStream();
    MusicPlaying = 0;
    return 0;
}

void FadeInTimerProc() {
    if (!MusicPlaying) {
        FadeTimerFn()(false);
        return;
    }
    // The target is read anew on each tick, so a volume change or ducking during the fade is
    // followed. With a target of -1000 the fifth tick gives -1396 and the sixth -996, which is
    // past the target and becomes -1000 exactly.
    MusicFadeLevel += kFadeInStep;
    if (MusicFadeLevel < MusicDuckedLevel()) {
        SetStreamLevel(MusicFadeLevel);
        return;
    }
    MusicFadeLevel = MusicDuckedLevel();
    SetStreamLevel(MusicFadeLevel);
    FadeTimerFn()(false);
}

bool OnMusicWindowTimer(uintptr_t id) {
    if (id != kMusicFadeTimer)
        return false;
    FadeInTimerProc();
    return true;
}

void StopMusicWithFade() {
    if (!MusicStream)
        return;
    if (MusicPlaying) {
        // Cleared before the loop, so a fade-in tick that comes from here on stops its timer
        // instead of raising the level.
        MusicPlaying = 0;
        int32_t level = MusicDuckedLevel();
        // The steps grow by 5, so the fall starts gently and speeds up. From level 0 there are 39
        // steps (5 to 195, together 3900); the 40th, of 200, would pass -4000 and ends the loop. A
        // lower starting level makes the fade shorter.
        for (int32_t step = kFadeOutStepGrowth; level - step >= kFadeOutFloor; step += kFadeOutStepGrowth) {
            level -= step;
            SetStreamLevel(level);
            SleepFn()(kFadeStepMs);
        }
        SetStreamLevel(kSilence);
    }
    CloseStream();
    MusicPlaying = 0;
}

void CloseMusicAtOnce() {
    FadeTimerFn()(false);
    if (MusicStream)
        CloseStream();
    MusicPlaying = 0;
    MusicEnabled = 0;
}

// Moves a chained track on once it has ended: 1 leads to 2, 2 to 3 and 3 back to 1. The next track
// starts without a fade-in, as PlayMusicTrack is not used.
void ContinueMusic() {
    if (!MusicPlaying || !MusicStream || MusicTrack >= kMusicTrackCount || MusicTracks[MusicTrack].kind != 2)
        return;
    if (StreamEnded(MusicStream))
        StartMusicStream(MusicTracks[MusicTrack].next);
}

void SwitchMusicSet() {
    const bool toFirst = MusicTrack == 24;
    // Network messages 66 and 65 name the set, when the table has them.
    const char* text = NetworkStringTable ? StringTableEntry(NetworkStringTable, toFirst ? 66 : 65) : nullptr;
    if (text && SoundStatusText)
        SoundStatusText(text);
    // Track 24 goes to track 1, and any other track goes to 24.
    StartMusicStream(toFirst ? 1 : 24);
}

void DuckMusic() {
    // Set before the early return, because StartMusicStream clears MusicDucked alone and the two
    // flags can differ.
    SoundsDucked = 1;
    if (MusicDucked)
        return;
    MusicDucked = 1;
    SetStreamLevel(MusicDuckedLevel());
}

void UnduckMusic() {
    SoundsDucked = 0;
    MusicDucked = 0;
    SetStreamLevel(MusicAttenuation);
}

void ApplySoundVolumes() {
    if (!SoundStarted())
        return;
    // The settings store may hold anything: both volumes are held to 0..100.
    if (SfxVolume != kUnsetVolume)
        SfxVolume = std::min<uint32_t>(SfxVolume, 100);
    if (MusicVolume != kUnsetVolume)
        MusicVolume = std::min<uint32_t>(MusicVolume, 100);
    const uint32_t volume = MusicVolumeNow();
    if (volume != 0) {
        // Volumes 1..100 become arguments 0..99; 0 cannot come here, so the subtraction does not
        // wrap.
        MusicAttenuation = AttenuationAt(volume - 1);
        SetStreamLevel(MusicDuckedLevel());
        if (!MusicEnabled) {
            MusicEnabled = 1;
            PlayMusicTrack(MusicTrack);
        }
        return;
    }
    // MusicTrack is kept, so raising the volume later brings the same track back.
    MusicAttenuation = kSilence;
    if (MusicStream) {
        SetStreamLevel(kSilence);
        CloseStream();
    }
    MusicPlaying = 0;
    MusicEnabled = 0;
}

void ToggleMusic() {
    if (MusicVolumeNow() != 0) {
        // Only a volume above 0 is remembered, so switching on again cannot restore silence from
        // here.
        RememberedMusicVolume = MusicVolumeNow();
        MusicVolume = 0;
    } else {
        MusicVolume = RememberedMusicVolume;
    }
    ApplySoundVolumes();
}

namespace {

// Once started, the file belongs to gStreamed, which closes it in ReapFinishedStreams or
// StopAllStreamedSounds. The returned handle is no longer valid after that, and the caller must
// not close it.
HKFILE StartStreamedSound(const char* name, bool archivesOnly) {
    if (!SoundStarted() || EffectsVolume() == 0 || !name)
        return nullptr;
    HKFILE file = nullptr;
    const uint32_t opened =
        archivesOnly ? KFileOpenFileEx(nullptr, name, 0, &file) : KFileOpenFile(name, &file);
    if (!opened) {
        SoundLog("sound: streamed sound \"%s\" cannot be opened (error %u); not played", name,
                 KErrGetLastError());
        return nullptr;
    }
    // Scales the percentage to the argument range the music uses: 100 gives 99, 50 gives 49 and 1
    // gives 0.
    const int32_t volume = AttenuationAt(EffectsVolume() * 99 / 100);
    if (!KFileStartAudioStream(file, kStreamRing, 0, 0, volume, 0)) {
        SoundLog("sound: streamed sound \"%s\" cannot stream (error %u); not played", name,
                 KErrGetLastError());
        KFileCloseFile(file);
        return nullptr;
    }
    gStreamed.push_back(file);
    return file;
}

} // namespace

HKFILE PlayStreamedSound(const char* name) {
    return StartStreamedSound(name, false);
}

HKFILE PlayArchivedSound(const char* name) {
    return StartStreamedSound(name, true);
}

void ReapFinishedStreams() {
    // The test itself closes the ended file and then has it removed, so no closed handle stays in
    // the list.
    std::erase_if(gStreamed, [](HKFILE file) {
        if (!StreamEnded(file))
            return false;
        CloseStreamed(file);
        return true;
    });
}

void StopAllStreamedSounds() {
    for (HKFILE file : gStreamed)
        CloseStreamed(file);
    gStreamed.clear();
}

uint32_t StreamedSoundCount() {
    return uint32_t(gStreamed.size());
}

bool IsFileOnRemoteDrive(HKFILE /*file*/) {
    return false;
}
