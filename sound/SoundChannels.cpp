// The effect player: device start and stop, the eight channels and the play calls.
#include "sound/SoundChannels.h"

#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFileAudio.h"
#include "kavel/core/KReg.h"
#include "shell/gds/vidinimo.h"
#include "shell/options.h"
#include "sound/Music.h"
#include "sound/SoundCache.h"
#include "sound/SoundLog.h"

#include <algorithm>

const std::array<int32_t, 100> AttenuationTable = {
    -4000, -3396, -3044, -2794, -2602, -2442, -2308, -2192, -2090, -2000, -1917, -1840, -1772, -1706, -1646,
    -1590, -1539, -1489, -1442, -1396, -1354, -1315, -1275, -1238, -1204, -1170, -1137, -1104, -1075, -1044,
    -1017, -988,  -961,  -937,  -910,  -887,  -862,  -840,  -816,  -794,  -774,  -752,  -733,  -713,  -692,
    -674,  -654,  -636,  -618,  -602,  -583,  -566,  -551,  -535,  -519,  -502,  -488,  -473,  -458,  -442,
    -429,  -415,  -401,  -386,  -374,  -359,  -346,  -333,  -322,  -308,  -297,  -285,  -273,  -260,  -248,
    -238,  -227,  -214,  -203,  -192,  -183,  -172,  -160,  -151,  -141,  -131,  -119,  -111,  -101,  -90,
    -80,   -72,   -63,   -52,   -43,   -35,   -26,   -20,   -20,   -20};

uint32_t RememberedSfxVolume = 50;
uint32_t SoundsDucked = 0;

namespace {

constexpr uint32_t kUiTickSound = 15;
constexpr uint32_t kRestartGapMs = 79; // a start within this time of the last is refused
constexpr uint32_t kDefaultCacheLimit = 0x400000;
// A smaller setting is raised to this, so a stored 0 still leaves 1 MiB.
constexpr uint32_t kLeastCacheLimit = 0x100000;
// Marks a volume that no setting has supplied; SetSoundDefaults replaces it.
constexpr uint32_t kUnsetVolume = 0xFFFFFFFF;

// Guards the channels, cache and tables in gState. It is not recursive, so functions ending in
// Locked expect it held and must not call those that take it.
std::mutex gLock;
std::condition_variable gBuilt;
// File-local; the cache and loader reach it through Sound().
SoundState gState;
// The interface tick, kept outside the cache (main thread only).
SfxBuffer* gUiTick = nullptr;

// The channel must hold a buffer. A duplicate belongs to the channel and is released; the cached
// buffer belongs to its record and is only let go. `rewind` is for one stopped partway, so that it
// is not left at the point where it was cut off.
void ReleaseChannelBuffer(SoundChannel& channel, bool rewind) {
    SoundOutput& out = *gState.output;
    if (channel.ownsBuffer)
        out.Release(channel.buffer);
    else if (rewind)
        out.Rewind(channel.buffer);
    channel.buffer = nullptr;
}

uint32_t CacheLimitFromSettings() {
    uint32_t value = 0;
    if (!KRegLoadValue(kOptionsKey, "Sound Memory Cache", 0, &value))
        return kDefaultCacheLimit;
    return std::max(value, kLeastCacheLimit);
}

// A sound of `flags` for a unit of `unitType` that may not start while
// another such sound plays: finished ones are let go on the way.
bool BlockedByPlayingTwin(uint32_t soundId, uint8_t flags, int32_t unitType) {
    // This rule goes first: a sound with both flags is compared by id alone, and the unit type is
    // not looked at.
    const bool oneInstance = flags & kSoundOneInstance;
    if (!oneInstance && !(unitType >= 0 && (flags & kSoundOnePerUnitType)))
        return false;
    for (SoundChannel& channel : gState.channels) {
        if (!channel.buffer)
            continue;
        // Under the unit rule the ids may differ: any two sounds with the flag exclude each other
        // when their unit type is the same.
        const bool twin = oneInstance
                              ? channel.soundId == soundId
                              : channel.unitType == unitType && (channel.flags & kSoundOnePerUnitType);
        if (!twin)
            continue;
        if (gState.output->Status(channel.buffer) == SfxStatus::Playing)
            return true;
        ReleaseChannelBuffer(channel, false);
    }
    return false;
}

// Scales 0..100 to the table's 0..99 and rounds down: 100 gives 99, and 50 gives 49, which is -602
// in the table.
uint32_t FullEffectsIndex() {
    return EffectsVolume() * 99 / 100;
}

} // namespace

std::mutex& SoundStateLock() {
    return gLock;
}

std::condition_variable& SoundStateBuilt() {
    return gBuilt;
}

SoundState& Sound() {
    return gState;
}

int32_t AttenuationAt(uint32_t index) {
    return AttenuationTable[std::min<uint32_t>(index, uint32_t(AttenuationTable.size() - 1))];
}

uint32_t EffectsVolume() {
    // The unset value is tested first, since the cap would otherwise turn it into full volume.
    return SfxVolume == kUnsetVolume ? 0 : std::min<uint32_t>(SfxVolume, 100);
}

int32_t SfxAttenuation() {
    // Off is kept apart from the quietest setting: volume 1 gives index 0 and -4000, while volume
    // 0 gives kSilence.
    if (!gState.output || EffectsVolume() == 0)
        return kSilence;
    return AttenuationAt(FullEffectsIndex());
}

void SoundLoadTablesFromShell() {
    SoundTables tables;
    for (uint32_t id = 0; id < kSoundIdCount; ++id) {
        // A missing name becomes an empty string, which BuildRecordLocked takes to mean that there
        // is no file to load.
        tables.fileNames[id] = SoundFileNames[id] ? SoundFileNames[id] : "";
        tables.priority[id] = SoundPriority[id];
        // The run-time bits start clear whatever the file holds.
        tables.flags[id] = uint8_t(SoundFlags[id] & ~(kSoundUsedRecently | kSoundLoadPending));
        tables.portraitTime[id] = SoundPortraitTime[id];
        tables.minVolume[id] = SoundMinVolume[id];
    }
    SoundSetTables(tables);
}

void SoundSetTables(const SoundTables& tables) {
    std::lock_guard guard(gLock);
    gState.tables = tables;
}

uint8_t SoundMinVolumeOf(uint32_t soundId) {
    if (soundId >= kSoundIdCount)
        return 0;
    std::lock_guard guard(gLock);
    return gState.tables.minVolume[soundId];
}

int16_t SoundPortraitTimeOf(uint32_t soundId) {
    if (soundId >= kSoundIdCount)
        return 0;
    std::lock_guard guard(gLock);
    return gState.tables.portraitTime[soundId];
}

bool SoundInit(SoundInitError* error, void* /*window*/) {
    // A second call succeeds and leaves the running device as it is.
    if (gState.output)
        return true;
    const host::SoundBackend backend = host::SoundBackendFromEnvironment();
    std::unique_ptr<SoundOutput> output = OpenHostSoundOutput(backend);
    // Only a failed SDL backend falls back to silence; if another backend cannot be opened, the
    // call fails and fills in `error`.
    if (!output && backend == host::SoundBackend::Sdl) {
        // No audio device: the game runs on the silent one, with its music
        // and sounds timed as if they played.
        SoundLog("sound: no SDL2 audio device; playing silently");
        output = OpenHostSoundOutput(host::SoundBackend::Silent);
    }
    if (!output) {
        if (error)
            *error = SoundInitError{KERR_NO_SOUND_DEVICE, __LINE__, "DirectSoundCreate"};
        return false;
    }
    return SoundInitWithOutput(std::move(output), error);
}

bool SoundInitWithOutput(std::unique_ptr<SoundOutput> output, SoundInitError* error) {
    if (gState.output)
        return true;
    if (error)
        *error = SoundInitError{0, 0, nullptr};
    {
        // Records and channels are emptied together with the change of device, because their
        // buffers are made by the output in use.
        std::lock_guard guard(gLock);
        gState.channels = {};
        gState.cache = {};
        gState.output = std::move(output);
        gState.cacheLimit = CacheLimitFromSettings();
        gState.cacheBytes = 0;
        gState.evictPosition = 0;
    }
    // An output without a stream device is accepted; file audio is then not given one.
    if (host::SoundDevice* device = gState.output->StreamDevice())
        KFileSetDirectSound(device);
    // The tables must be set before this, or the name is empty and there is no tick. The buffer
    // belongs to no cache record, so the sweep cannot free it.
    if (const std::string name = gState.tables.fileNames[kUiTickSound]; !name.empty())
        gUiTick = CreateSoundBufferFromFile(("sound\\" + name).c_str(), nullptr, nullptr);
    SetSoundDefaults();
    // Started last, when the output and cache it works on are in place.
    SoundStartLoader();
    return true;
}

void SoundShutdown() {
    if (!gState.output)
        return;
    // The loader goes first because its builds use the output. It is stopped without gLock held,
    // which it needs in order to finish.
    SoundStopLoader();
    if (gUiTick)
        gState.output->Release(gUiTick);
    gUiTick = nullptr;
    // Called before the lock is taken below, because it takes the same lock itself.
    SoundStopAll();
    CloseMusicAtOnce();
    KFileStopAllAudioStreams();
    {
        std::lock_guard guard(gLock);
        // Releasing the cache also clears the channels that played cached buffers, so what the
        // next loop finds and releases are the duplicates.
        for (uint32_t id = 0; id < kSoundIdCount; ++id)
            SoundCacheReleaseLocked(id);
        for (SoundChannel& channel : gState.channels)
            if (channel.buffer && channel.ownsBuffer)
                gState.output->Release(channel.buffer);
        gState.channels = {};
        // A load that the loader never reached would otherwise leave its pending bit set, and
        // SoundStart would refuse that sound after a restart.
        for (uint8_t& flags : gState.tables.flags)
            flags &= uint8_t(~(kSoundUsedRecently | kSoundLoadPending));
    }
    gState.output.reset();
}

bool SoundStarted() {
    return gState.output != nullptr;
}

const char* SoundDeviceInUse() {
    return gState.output ? gState.output->Name() : "none";
}

void SoundPlay(uint32_t soundId) {
    if (!gState.output || EffectsVolume() == 0)
        return;
    SoundStart(soundId, AttenuationAt(FullEffectsIndex()), 0, -1);
}

uint32_t SoundPlayVolume(uint32_t soundId, uint32_t volume, int32_t pan, int32_t unitType) {
    if (!gState.output || EffectsVolume() == 0)
        return 0;
    // 64 bits: a caller's volume is not bounded by the type.
    const uint64_t index = uint64_t(volume) * EffectsVolume() / 100;
    // Volume 80 with effects at 50 gives index 40, which is -774. The cap at 99 comes before the
    // cast, so that a large index is not cut to a small one.
    return SoundStart(soundId, AttenuationAt(uint32_t(std::min<uint64_t>(index, 99))), pan, unitType);
}

uint32_t SoundStart(uint32_t soundId, int32_t attenuation, int32_t pan, int32_t unitType) {
    if (!gState.output || EffectsVolume() == 0 || soundId >= kSoundIdCount)
        return 0;
    std::lock_guard guard(gLock);
    uint8_t& flags = gState.tables.flags[soundId];
    // Tested before the cache, so the rule holds for sounds that still need loading as well.
    if (BlockedByPlayingTwin(soundId, flags, unitType))
        return 0;
    // One load at a time for each sound: repeated requests are dropped, not queued behind the
    // first.
    if (flags & kSoundLoadPending)
        return 0;
    const int16_t type = int16_t(unitType >= 0 ? unitType : -1);
    // A cached sound starts here on the caller's thread; otherwise a channel is reserved and the
    // loader starts it later.
    if (gState.cache[soundId].buffer) {
        flags |= kSoundUsedRecently;
        return SoundStartChannelLocked(soundId, attenuation, pan, type, flags,
                                       gState.tables.priority[soundId]);
    }
    SoundQueueLoadLocked(soundId, attenuation, pan, type);
    return 1;
}

// The record must hold a buffer. The caller passes flags without the pending bit, since they are
// stored in the channel as they are.
uint32_t SoundStartChannelLocked(uint32_t soundId, int32_t attenuation, int32_t pan, int16_t unitType,
                                 uint8_t flags, uint8_t priority) {
    SoundCacheRecord& record = gState.cache[soundId];
    const uint32_t now = host::GetTickCount();
    // The stamp is the negated time of the last start, so the sum is the time since then. After a
    // start at 1000, a call at 1079 gives 79 and is refused, and one at 1080 passes. Unsigned
    // wrapping keeps this right when the tick counter rolls over.
    if (now + uint32_t(record.startStamp) <= kRestartGapMs)
        return 0;
    const int32_t index = SoundPickChannelLocked(priority);
    if (index < 0)
        return 0;
    SoundOutput& out = *gState.output;
    const SfxStatus status = out.Status(record.buffer);
    if (status == SfxStatus::Failed)
        return 0;
    SfxBuffer* buffer = record.buffer;
    uint8_t owns = 0;
    // One buffer plays once at a time, so an overlapping start gets a duplicate, which the channel
    // owns and must release.
    if (status == SfxStatus::Playing) {
        buffer = out.Duplicate(record.buffer);
        if (!buffer)
            return 0;
        owns = 1;
    }
    if (!out.Play(buffer, attenuation, pan)) {
        if (owns)
            out.Release(buffer);
        return 0;
    }
    // Written only after a successful start, so a refused or failed one does not hold up the next
    // try.
    record.startStamp = -int32_t(now);
    SoundChannel& channel = gState.channels[size_t(index)];
    channel = SoundChannel{buffer, unitType, flags, priority, owns, soundId, attenuation, pan};
    return 1;
}

int32_t SoundPickChannelLocked(uint8_t priority) {
    SoundOutput& out = *gState.output;
    int32_t free = -1;
    // Runs through all channels without stopping at the first free one, so that each finished
    // buffer is let go. The free channel with the highest number is returned.
    for (uint32_t i = 0; i < kSoundChannelCount; ++i) {
        SoundChannel& channel = gState.channels[i];
        if (channel.flags & kSoundLoadPending)
            continue;
        if (channel.buffer && out.Status(channel.buffer) == SfxStatus::Playing)
            continue;
        if (channel.buffer)
            ReleaseChannelBuffer(channel, false);
        free = int32_t(i);
    }
    if (free >= 0)
        return free;
    int32_t taken = -1;
    for (uint32_t i = 0; i < kSoundChannelCount; ++i) {
        const SoundChannel& channel = gState.channels[i];
        if (!channel.buffer || (channel.flags & (kSoundLoadPending | kSoundNeverInterrupted)))
            continue;
        // Only a strictly lower priority gives way, the lowest first. For a sound of 7 against 9,
        // 5 and 5, the first 5 is taken; against 7 and 9, none is.
        if (channel.priority < priority && (taken < 0 || channel.priority < gState.channels[taken].priority))
            taken = int32_t(i);
    }
    if (taken < 0)
        return -1;
    SoundChannel& channel = gState.channels[size_t(taken)];
    out.Stop(channel.buffer);
    // Rewound because it was stopped partway and the cached buffer will be played again.
    ReleaseChannelBuffer(channel, true);
    return taken;
}

void SoundStopAll() {
    // Placed before the device test, so streamed sounds are stopped even when no output is open.
    StopAllStreamedSounds();
    if (!gState.output)
        return;
    std::lock_guard guard(gLock);
    for (SoundChannel& channel : gState.channels) {
        if (channel.flags & kSoundLoadPending) {
            // Cancels the start: the loader tests this bit under the same lock.
            channel.flags &= uint8_t(~kSoundLoadPending);
            continue;
        }
        if (channel.buffer && gState.output->Status(channel.buffer) == SfxStatus::Playing) {
            gState.output->Stop(channel.buffer);
            ReleaseChannelBuffer(channel, true);
        }
    }
}

void SoundStopAllAndMusic() {
    SoundStopAll();
    StopMusicWithFade();
}

void SoundToggleMute() {
    if (!gState.output)
        return;
    if (EffectsVolume() != 0) {
        RememberedSfxVolume = EffectsVolume();
        // Set to zero before the stop, so that new starts are already refused while the channels
        // are cleared.
        SfxVolume = 0;
        SoundStopAll();
        return;
    }
    // Stopped sounds do not resume; only later starts are heard.
    SfxVolume = RememberedSfxVolume;
}

void PlayUiTickSound() {
    if (!gState.output || EffectsVolume() == 0 || !gUiTick)
        return;
    // Uses no channel and no restart gap: the tick never displaces another sound, and a call while
    // it still plays does nothing.
    if (gState.output->Status(gUiTick) != SfxStatus::Playing)
        gState.output->Play(gUiTick, AttenuationAt(FullEffectsIndex()), 0);
}

void SetSoundDefaults() {
    RememberedSfxVolume = 50;
    // Only an unset volume gets the default; a stored 0 stays off, and the first toggle then
    // brings it to 50.
    if (SfxVolume == kUnsetVolume)
        SfxVolume = 50;
    RememberedMusicVolume = 25;
    if (MusicVolume == kUnsetVolume)
        MusicVolume = 25;
    ApplySoundVolumes();
}

std::array<SoundChannel, kSoundChannelCount> SoundChannelsNow() {
    std::lock_guard guard(gLock);
    // A copy taken under the lock. Its buffer pointers may be released afterwards, so they are for
    // comparing, not for playing.
    return gState.channels;
}
