// The sound cache, its loader thread, the sweep and the WAVE reader.
#include "sound/SoundCache.h"

#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KFile.h"
#include "sound/SoundChannels.h"
#include "sound/SoundLog.h"

#include <cstring>
#include <thread>

namespace {

// After a load a sound may start at once: now + stamp is 81, past the 80 ms gap.
constexpr int32_t kLoadedStampBias = 81;

// Waited on with SoundStateLock, which also guards the three flags below.
std::condition_variable gLoaderWake;
// Remembers a request made while the loader is at work, when a notify alone would reach nobody.
bool gLoaderSignalled = false;
bool gLoaderRun = false;
// Stays true while a pass has let go of the lock to read a file, so SoundLoaderIdle can tell that
// work is still under way.
bool gLoaderBusy = false;
std::thread gLoader;
// The caller's own list, not a copy: it must stay valid until a null call to SoundPreloadList has
// walked it.
const uint16_t* gPreloaded = nullptr;

// Copies the library's block into a vector so that the block can be unloaded at once. A failed
// load and a file of no bytes both come back empty, which CreateSoundBufferFromFile treats as
// missing.
std::vector<uint8_t> ReadWithLibrary(const char* name) {
    void* block = nullptr;
    uint32_t size = 0;
    if (!KFileLoadFile(name, &block, &size, 0, nullptr))
        return {};
    const auto* bytes = static_cast<const uint8_t*>(block);
    std::vector<uint8_t> copy(bytes, bytes + size);
    KFileUnloadFile(block);
    return copy;
}

SoundFileReader& Reader() {
    static SoundFileReader reader = ReadWithLibrary;
    return reader;
}

void StampLoaded(SoundCacheRecord& record) {
    record.startStamp = kLoadedStampBias - int32_t(host::GetTickCount());
}

// The record's buffer, built on this thread unless another thread is
// building it, in which case this waits for that build. The lock is let go
// while the file is read and the buffer made.
SfxBuffer* BuildRecordLocked(uint32_t soundId, std::unique_lock<std::mutex>& lock) {
    SoundState& s = Sound();
    SoundCacheRecord& record = s.cache[soundId];
    // If the awaited build failed, the waiter finds no buffer below and goes on to try the file
    // itself.
    SoundStateBuilt().wait(lock, [&record] { return !record.building; });
    if (record.buffer)
        return record.buffer;
    const std::string& fileName = s.tables.fileNames[soundId];
    if (fileName.empty())
        return nullptr;
    // A copy made under the lock, since SoundSetTables may replace the names while the file is
    // being read.
    const std::string path = "sound\\" + fileName;
    // Set before the lock goes, so that other callers for this sound wait and the sweep passes the
    // record over.
    record.building = true;
    lock.unlock();
    uint32_t size = 0;
    host::SoundFormat format{};
    SfxBuffer* const buffer = CreateSoundBufferFromFile(path.c_str(), &size, &format);
    lock.lock();
    record.building = false;
    record.buffer = buffer;
    record.size = buffer ? size : 0;
    record.durationMs = buffer ? SoundDurationMs(size, format) : 0;
    // Only non-resident sounds count toward the limit. SoundCacheReleaseLocked makes the same test
    // before it takes the bytes off again, so the two must stay alike.
    if (buffer && !(s.tables.flags[soundId] & kSoundResident))
        s.cacheBytes += size;
    SoundStateBuilt().notify_all();
    return buffer;
}

// Starts the channels still reserved for a sound the loader finished;
// a reservation that SoundStopAll took back is not started.
void StartReservedChannelsLocked(uint32_t soundId) {
    SoundState& s = Sound();
    SoundCacheRecord& record = s.cache[soundId];
    for (SoundChannel& channel : s.channels) {
        if (!(channel.flags & kSoundLoadPending) || channel.soundId != soundId)
            continue;
        // Cleared before the buffer is tested, so that a sound that failed to load or play leaves
        // its channel free.
        channel.flags &= uint8_t(~kSoundLoadPending);
        if (!record.buffer || !s.output->Play(record.buffer, channel.attenuation, channel.pan))
            continue;
        channel.buffer = record.buffer;
        channel.ownsBuffer = 0;
        // The table still holds the pending bit here. Copied into the channel, it would keep
        // SoundPickChannelLocked from taking that channel again.
        channel.flags = uint8_t(s.tables.flags[soundId] & ~kSoundLoadPending);
        channel.priority = s.tables.priority[soundId];
    }
    // Cleared after a failed load too; otherwise the same id would be found again and
    // LoaderPassLocked would never end.
    s.tables.flags[soundId] &= uint8_t(~kSoundLoadPending);
}

// The pending bits in the table are the queue itself, so the lowest id is loaded first, whatever
// the order of the requests.
int32_t NextPendingSoundLocked() {
    const SoundState& s = Sound();
    for (uint32_t id = 0; id < kSoundIdCount; ++id)
        if (s.tables.flags[id] & kSoundLoadPending)
            return int32_t(id);
    return -1;
}

void LoaderPassLocked(std::unique_lock<std::mutex>& lock) {
    // The search begins again at id 0 after each build, because the lock was free meanwhile and
    // lower ids may have been queued.
    for (int32_t id = NextPendingSoundLocked(); id >= 0; id = NextPendingSoundLocked()) {
        StampLoaded(Sound().cache[size_t(id)]);
        BuildRecordLocked(uint32_t(id), lock);
        StartReservedChannelsLocked(uint32_t(id));
    }
}

void LoaderBody() {
    std::unique_lock lock(SoundStateLock());
    for (;;) {
        gLoaderWake.wait(lock, [] { return gLoaderSignalled || !gLoaderRun; });
        if (!gLoaderRun)
            return;
        // Taken back before the pass, not after it: a sound queued during a build sets it again
        // and so gets another pass.
        gLoaderSignalled = false;
        gLoaderBusy = true;
        // gLoaderRun is not tested inside the pass, so a stop takes effect only once the pending
        // sounds have been dealt with.
        LoaderPassLocked(lock);
        gLoaderBusy = false;
    }
}

// One pass of the sweep from `start` round all ids; true when enough was freed.
bool SweepPassLocked(uint32_t start, int64_t& needed, uint32_t& freed) {
    SoundState& s = Sound();
    for (uint32_t n = 0; n < kSoundIdCount; ++n) {
        const uint32_t id = (start + n) % kSoundIdCount;
        // Kept in the shared state so that the next sweep resumes where this one ended instead of
        // wearing down the low ids first.
        s.evictPosition = id;
        SoundCacheRecord& record = s.cache[id];
        uint8_t& flags = s.tables.flags[id];
        if (!record.buffer || record.building || (flags & (kSoundResident | kSoundLoadPending)))
            continue;
        // The second chance: a sound used since the last visit loses its mark and stays, and goes
        // on a later visit if nothing has marked it again.
        if (flags & kSoundUsedRecently) {
            flags &= uint8_t(~kSoundUsedRecently);
            continue;
        }
        if (s.output->Status(record.buffer) != SfxStatus::Stopped)
            continue;
        const uint32_t size = record.size;
        SoundCacheReleaseLocked(id);
        freed += size;
        needed -= size;
        if (needed <= 0)
            return true;
    }
    return false;
}

uint32_t EvictLocked(uint32_t bytesNeeded) {
    // Signed and wider than the sizes, because the last sound freed may exceed what is left: 100
    // needed less 300 freed gives -200, which ends the sweep.
    int64_t needed = bytesNeeded;
    uint32_t freed = 0;
    // The first pass clears the used marks it meets, so a second one can free sounds that the
    // first had to spare. It goes on with the remainder in `needed`.
    if (!SweepPassLocked(Sound().evictPosition, needed, freed))
        SweepPassLocked(0, needed, freed);
    return freed;
}

void EvictExcessLocked() {
    SoundState& s = Sound();
    if (s.cacheBytes > s.cacheLimit)
        EvictLocked(s.cacheBytes - s.cacheLimit);
}

bool CodeIs(const uint8_t* at, const char* code) {
    return std::memcmp(at, code, 4) == 0;
}

} // namespace

void SetSoundFileReader(SoundFileReader reader) {
    // An empty function puts the library reader back, so the stored reader can be called without a
    // test.
    Reader() = reader ? std::move(reader) : SoundFileReader(ReadWithLibrary);
}

uint32_t SoundQueueLoadLocked(uint32_t soundId, int32_t attenuation, int32_t pan, int16_t unitType) {
    if (soundId >= kSoundIdCount)
        return 0;
    SoundState& s = Sound();
    // This may stop a playing sound of lower priority right away, although the new sound starts
    // only after its load.
    const int32_t index = SoundPickChannelLocked(s.tables.priority[soundId]);
    if (index < 0)
        return 0;
    SoundChannel& channel = s.channels[size_t(index)];
    channel = SoundChannel{};
    channel.attenuation = attenuation;
    channel.pan = pan;
    channel.unitType = unitType;
    channel.flags = kSoundLoadPending;
    channel.soundId = soundId;
    // The table's bit queues the load and makes SoundStart refuse the sound meanwhile; the
    // channel's bit holds the reservation. SoundStopAll clears only the channel's, so the load
    // still finishes.
    s.tables.flags[soundId] |= kSoundLoadPending | kSoundUsedRecently;
    gLoaderSignalled = true;
    gLoaderWake.notify_one();
    // The loader does not sweep after its builds, so bytes they put over the limit are freed here
    // or in SoundCacheLoad.
    EvictExcessLocked();
    return 1;
}

void SoundStartLoader() {
    std::lock_guard guard(SoundStateLock());
    if (gLoaderRun)
        return;
    gLoaderRun = true;
    gLoaderSignalled = false;
    gLoader = std::thread([] { host::RunThreadBody(LoaderBody); });
}

void SoundStopLoader() {
    {
        std::lock_guard guard(SoundStateLock());
        gLoaderRun = false;
        gLoaderWake.notify_all();
    }
    // Joined with the lock released, since the loader must take it again to leave its wait. A
    // thread cannot join itself, so a call on the loader detaches instead.
    if (gLoader.joinable() && gLoader.get_id() != std::this_thread::get_id())
        gLoader.join();
    else if (gLoader.joinable())
        gLoader.detach();
}

SfxBuffer* SoundCacheLoad(uint32_t soundId) {
    SoundState& s = Sound();
    if (!s.output || EffectsVolume() == 0 || soundId >= kSoundIdCount)
        return nullptr;
    std::unique_lock lock(SoundStateLock());
    SoundCacheRecord& record = s.cache[soundId];
    StampLoaded(record);
    SfxBuffer* const buffer = BuildRecordLocked(soundId, lock);
    if (!buffer)
        return nullptr;
    s.tables.flags[soundId] |= kSoundUsedRecently;
    EvictExcessLocked();
    // Read again rather than returning `buffer`: the sweep may clear this sound's used mark in its
    // first pass and free it in the second, and the result is then null.
    return record.buffer;
}

void SoundCacheRelease(uint32_t soundId) {
    if (soundId >= kSoundIdCount || !Sound().output)
        return;
    std::lock_guard guard(SoundStateLock());
    SoundCacheReleaseLocked(soundId);
}

void SoundCacheReleaseLocked(uint32_t soundId) {
    SoundState& s = Sound();
    SoundCacheRecord& record = s.cache[soundId];
    if (!record.buffer)
        return;
    // Channels playing the cached buffer itself must forget it before it is released. Those with a
    // duplicate hold another pointer and keep it.
    for (SoundChannel& channel : s.channels)
        if (channel.buffer == record.buffer)
            channel.buffer = nullptr;
    s.output->Release(record.buffer);
    record.buffer = nullptr;
    // Held at zero, as the unsigned count would otherwise wrap to a huge value and set off
    // needless sweeps.
    if (!(s.tables.flags[soundId] & kSoundResident))
        s.cacheBytes -= std::min(s.cacheBytes, record.size);
}

uint32_t SoundEvictCache(uint32_t bytesNeeded) {
    if (!Sound().output)
        return 0;
    std::lock_guard guard(SoundStateLock());
    return EvictLocked(bytesNeeded);
}

void SoundPreloadList(const uint16_t* list) {
    SoundState& s = Sound();
    if (!s.output)
        return;
    if (list) {
        gPreloaded = list;
        // Zero ends the list, so sound 0 cannot be preloaded this way.
        for (const uint16_t* id = list; *id; ++id) {
            if (*id >= kSoundIdCount || EffectsVolume() == 0)
                continue;
            bool resident = false;
            {
                // Held for the flag test only: SoundCacheLoad takes the same lock, and a
                // std::mutex must not be locked twice by one thread.
                std::lock_guard guard(SoundStateLock());
                resident = s.tables.flags[*id] & kSoundResident;
            }
            if (resident)
                SoundCacheLoad(*id);
        }
        return;
    }
    const uint16_t* const given = gPreloaded;
    gPreloaded = nullptr;
    if (!given)
        return;
    // Releases each listed sound that is cached, resident or not, whichever call loaded it.
    for (const uint16_t* id = given; *id; ++id)
        SoundCacheRelease(*id);
}

const uint8_t* FindRiffChunk(const uint8_t* chunks, uint32_t& left, const char* code, uint32_t& chunkSize) {
    KByteReader reader(chunks, left);
    // A chunk header is a four-byte code and a four-byte size; with fewer than 8 bytes left there
    // is none to read.
    while (reader.Remaining() >= 8) {
        const uint8_t* const header = reader.Current();
        uint32_t size = 0;
        reader.Skip(4);
        reader.ReadU32(size);
        if (CodeIs(header, code)) {
            // The size found is handed on untested, so the caller must compare `chunkSize` with
            // `left` before reading the data, as ParseWave does. When nothing is found, `left`
            // keeps its old value.
            left = uint32_t(reader.Remaining());
            chunkSize = size;
            return reader.Current();
        }
        // A chunk of odd size is followed by a pad byte (the last one may lack it).
        const uint64_t padded = uint64_t(size) + (size & 1);
        if (size > reader.Remaining())
            return nullptr;
        // With size 5 and only 5 bytes remaining, the padded 6 is cut to 5 and the loop ends
        // normally.
        reader.Skip(size_t(std::min<uint64_t>(padded, reader.Remaining())));
    }
    return nullptr;
}

const uint8_t* ParseWave(const uint8_t* file, uint32_t& size, host::SoundFormat& format, const char** why) {
    const auto fail = [why](const char* reason) -> const uint8_t* {
        if (why)
            *why = reason;
        return nullptr;
    };
    // The length test comes first because the codes are read from bytes 0 to 3 and 8 to 11.
    if (size < 12 || !CodeIs(file, "RIFF") || !CodeIs(file + 8, "WAVE"))
        return fail("no RIFF WAVE header");
    uint32_t left = size - 12;
    uint32_t chunkSize = 0;
    const uint8_t* const fmt = FindRiffChunk(file + 12, left, "fmt ", chunkSize);
    // The six fields read below take 2+2+4+4+2+2 = 16 bytes, hence the least size. Longer chunks
    // are accepted and their extra bytes skipped.
    if (!fmt || chunkSize < 16 || chunkSize > left)
        return fail("no whole \"fmt \" chunk");
    KByteReader reader(fmt, chunkSize);
    reader.ReadU16(format.formatTag);
    reader.ReadU16(format.channels);
    reader.ReadU32(format.samplesPerSecond);
    reader.ReadU32(format.averageBytesPerSecond);
    reader.ReadU16(format.blockAlign);
    reader.ReadU16(format.bitsPerSample);
    const uint32_t skipped = std::min<uint32_t>(chunkSize + (chunkSize & 1), left);
    left -= skipped;
    // The search goes on behind the format, so a data chunk placed before it is not found. For a
    // 1044-byte file with a 16-byte format, `left` runs 1032, 1024, 1008 and, after the data
    // header, 1000.
    const uint8_t* const data = FindRiffChunk(fmt + skipped, left, "data", chunkSize);
    if (!data || chunkSize > left)
        return fail("no whole \"data\" chunk (cut short?)");
    size = chunkSize;
    return data;
}

uint32_t SoundDurationMs(uint32_t bytes, const host::SoundFormat& format) {
    if (bytes == 0 || format.averageBytesPerSecond == 0)
        return 0;
    // Multiplied in 64 bits, since 32 would overflow above 4294967 bytes. 22050 bytes at 44100 a
    // second give 500 ms; fractions are dropped.
    return uint32_t(uint64_t(bytes) * 1000 / format.averageBytesPerSecond);
}

// Touches neither the cache records nor the byte count, so the caller owns the buffer and must
// release it. BuildRecordLocked calls it with the lock released, as reading may take long.
SfxBuffer* CreateSoundBufferFromFile(const char* name, uint32_t* size, host::SoundFormat* format) {
    SoundOutput* const output = Sound().output.get();
    if (!output)
        return nullptr;
    const std::vector<uint8_t> file = Reader()(name);
    if (file.empty()) {
        SoundLog("sound: \"%s\" is missing; not played", name);
        return nullptr;
    }
    uint32_t dataSize = uint32_t(file.size());
    host::SoundFormat parsed{};
    const char* why = "";
    // Points into `file`, which must therefore live until CreateBuffer has returned.
    const uint8_t* const data = ParseWave(file.data(), dataSize, parsed, &why);
    if (!data || dataSize == 0) {
        SoundLog("sound: \"%s\" refused: %s", name, data ? "no sound data" : why);
        return nullptr;
    }
    SfxBuffer* const buffer = output->CreateBuffer(parsed, data, dataSize);
    if (!buffer) {
        SoundLog("sound: \"%s\" refused: the device cannot play its format", name);
        return nullptr;
    }
    if (size)
        *size = dataSize;
    if (format)
        *format = parsed;
    return buffer;
}

SoundCacheRecord SoundCacheRecordNow(uint32_t soundId) {
    std::lock_guard guard(SoundStateLock());
    return Sound().cache.at(soundId);
}

uint32_t SoundCacheBytesNow() {
    std::lock_guard guard(SoundStateLock());
    return Sound().cacheBytes;
}

void SoundSetCacheLimit(uint32_t limit) {
    std::lock_guard guard(SoundStateLock());
    // Only stores the limit; a lower one frees nothing until the next queued or direct load
    // sweeps.
    Sound().cacheLimit = limit;
}

bool SoundLoaderIdle() {
    std::lock_guard guard(SoundStateLock());
    // All three are needed: a build under way, a wake-up not yet taken, and a pending bit can each
    // be the only sign of work left.
    return !gLoaderBusy && !gLoaderSignalled && NextPendingSoundLocked() < 0;
}
