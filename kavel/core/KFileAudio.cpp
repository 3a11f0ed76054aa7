// Audio streams: the stream records, their start (WAVE header and sound
// buffer), the pump that the read worker runs on every pass, the fill of each
// block read, and the volume, position and stop calls. Everything runs under
// the file lock; the staging buffer that blocks are read into is touched only
// by the worker.
#include "kavel/core/KFileAudio.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFileWorker.h"
#include "kavel/core/KImmortal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

enum class StreamState : int32_t { New = 0, PreFilling = 1, Playing = 2, Draining = 3 };

constexpr uint32_t kMinRing = 2 * kFileStreamBlock;
constexpr uint32_t kDeadlineSlack = 131072;
constexpr uint32_t kPreFillFirstDelay = 1500;
constexpr uint32_t kPreFillStepDelay = 500;
constexpr uint32_t kStopPollMs = 10;
constexpr uint16_t kWavePcm = 1;

struct AUDIOSTREAM {
    HKFILE file = nullptr;
    uint32_t writeCursor = 0;
    uint32_t bytesPerSecond = 0;
    bool loop = false;
    StreamState state = StreamState::New;
    uint32_t silenceWritten = 0;
    uint32_t firstPosition = 0;
    uint32_t endPosition = 0;
    uint32_t filePosition = 0;
    uint64_t dataQueued = 0; // every data byte queued so far, over all passes of a loop
    int32_t volume = kFileStreamNoValue;
    int32_t pan = kFileStreamNoValue;
    host::SoundBuffer* buffer = nullptr;
    uint32_t ringSize = 0;
    uint8_t silenceByte = 0;
    int32_t references = 1; // the stream list, plus one per queued block
};

struct PendingBlock {
    AUDIOSTREAM* stream;
    uint32_t ringOffset;
    uint32_t blockEnd; // file position after the block
};

struct StreamModule {
    std::vector<AUDIOSTREAM*> streams; // in order of starting
    // Every live record: listed ones and stopped ones whose blocks are queued.
    std::vector<std::unique_ptr<AUDIOSTREAM>> records;
    host::SoundDevice* device = nullptr;
    std::vector<uint8_t> staging;
    std::unordered_map<REQUEST*, PendingBlock> pending;
    bool stopping = false;
    bool hooked = false;
    uint64_t blocksFilled = 0;
};

// Immortal: the worker may run a pass while the process exits.
StreamModule& Module() {
    static KImmortal<StreamModule> module;
    return module.Get();
}

// The owner of every stream block: one owner's blocks are read in the order
// they were queued, and a stop can cancel them together.
uintptr_t StreamOwner() {
    static const char token = 0;
    return reinterpret_cast<uintptr_t>(&token);
}

uint32_t Fail(uint32_t error) {
    KErrSetLastError(error);
    return 0;
}

void Destroy(AUDIOSTREAM* s) {
    if (s->buffer)
        host::SoundReleaseBuffer(s->buffer);
    KFileReleaseFile(s->file);
    auto& records = Module().records;
    records.erase(std::find_if(records.begin(), records.end(), [s](const auto& r) { return r.get() == s; }));
}

void Release(AUDIOSTREAM* s) {
    if (--s->references == 0)
        Destroy(s);
}

// Leaves the list; the buffer goes at once, so the sound stops now even while
// blocks of the stream are still queued (they are then read and dropped).
void Remove(AUDIOSTREAM* s) {
    if (s->buffer) {
        host::SoundReleaseBuffer(s->buffer);
        s->buffer = nullptr;
    }
    Release(s);
}

void StopStreamsOf(HKFILE file) {
    auto& list = Module().streams;
    std::vector<AUDIOSTREAM*> ending;
    for (AUDIOSTREAM* s : list)
        if (s->file == file)
            ending.push_back(s);
    list.erase(std::remove_if(list.begin(), list.end(), [file](AUDIOSTREAM* s) { return s->file == file; }),
               list.end());
    for (AUDIOSTREAM* s : ending)
        Remove(s);
}

AUDIOSTREAM* StreamOf(HKFILE file) {
    for (AUDIOSTREAM* s : Module().streams)
        if (s->file == file)
            return s;
    return nullptr;
}

uint32_t FreeSpace(const AUDIOSTREAM& s) {
    uint32_t play = 0;
    host::SoundGetCursors(s.buffer, &play, nullptr);
    return (play + s.ringSize - s.writeCursor) % s.ringSize;
}

void QueueBlock(AUDIOSTREAM& s, uint32_t ringOffset, uint32_t count, uint32_t delayMs) {
    StreamModule& m = Module();
    REQUEST* const r = KFileQueueRequest(s.file, s.filePosition, m.staging.data(), StreamOwner(), count,
                                         delayMs, 0, nullptr, 1, 0, nullptr);
    if (!r)
        return;
    ++s.references;
    m.pending[r] = {&s, ringOffset, s.filePosition + count};
    s.filePosition += count;
    s.dataQueued += count;
}

void PreFill(AUDIOSTREAM& s) {
    const uint32_t length = std::min(s.ringSize, s.endPosition - s.filePosition);
    for (uint32_t k = 0; k * kFileStreamBlock < length; ++k) {
        const uint32_t count = std::min(kFileStreamBlock, length - k * kFileStreamBlock);
        QueueBlock(s, k * kFileStreamBlock, count, kPreFillFirstDelay + k * kPreFillStepDelay);
    }
    s.writeCursor = length % s.ringSize;
    s.state = StreamState::PreFilling;
    if (length == 0) { // nothing to read: play the silent ring and drain
        host::SoundPlay(s.buffer, true);
        s.state = StreamState::Draining;
    }
}

void WriteSilence(AUDIOSTREAM& s, uint32_t offset, uint32_t count) {
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (count == 0 ||
        host::SoundLock(s.buffer, offset, count, &part1, &bytes1, &part2, &bytes2) != host::kSoundOk)
        return;
    std::memset(part1, s.silenceByte, bytes1);
    if (part2)
        std::memset(part2, s.silenceByte, bytes2);
    host::SoundUnlock(s.buffer, part1, bytes1, part2, bytes2);
}

// Silence into all the room behind the play cursor: no read follows to wake
// the worker again soon, and the ring must not replay old sound meanwhile.
void Drain(AUDIOSTREAM& s) {
    while (FreeSpace(s) >= kFileStreamBlock) {
        const uint32_t count = std::min(kFileStreamBlock, s.ringSize - s.writeCursor);
        WriteSilence(s, s.writeCursor, count);
        s.silenceWritten += count;
        s.writeCursor = (s.writeCursor + count) % s.ringSize;
    }
}

void Refill(AUDIOSTREAM& s) {
    if (s.filePosition >= s.endPosition) {
        if (!s.loop || s.firstPosition == s.endPosition) {
            s.state = StreamState::Draining;
            Drain(s);
            return;
        }
        s.filePosition = s.firstPosition;
    }
    if (FreeSpace(s) < kFileStreamBlock)
        return;
    const uint32_t count =
        std::min({kFileStreamBlock, s.ringSize - s.writeCursor, s.endPosition - s.filePosition});
    const uint32_t at = s.writeCursor;
    QueueBlock(s, at, count, KFileStreamBlockDeadline(s.ringSize, s.bytesPerSecond));
    s.writeCursor = (at + (s.loop ? count : kFileStreamBlock)) % s.ringSize;
}

void Pump() {
    StreamModule& m = Module();
    if (m.stopping)
        return;
    for (AUDIOSTREAM* s : m.streams) {
        switch (s->state) {
            case StreamState::New:
                PreFill(*s);
                break;
            case StreamState::PreFilling:
                break; // the fill of the last pre-fill block starts playing
            case StreamState::Playing:
                Refill(*s);
                break;
            case StreamState::Draining:
                Drain(*s);
                break;
        }
    }
}

// A stream block has been read into the staging buffer (or dropped): copy it
// into the ring, pad a short block of a stream that does not loop.
void FillBlock(REQUEST* request, uint32_t bytesRead) {
    StreamModule& m = Module();
    const auto it = m.pending.find(request);
    if (it == m.pending.end())
        return;
    const PendingBlock block = it->second;
    m.pending.erase(it);
    AUDIOSTREAM& s = *block.stream;
    if (s.buffer) {
        const uint32_t span = std::min(kFileStreamBlock, s.ringSize - block.ringOffset);
        const uint32_t copied = std::min(bytesRead, span);
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        if (copied && host::SoundLock(s.buffer, block.ringOffset, copied, &part1, &bytes1, &part2, &bytes2) ==
                          host::kSoundOk) {
            std::memcpy(part1, m.staging.data(), bytes1);
            host::SoundUnlock(s.buffer, part1, bytes1, part2, bytes2);
        }
        if (!s.loop && copied < span)
            WriteSilence(s, block.ringOffset + copied, span - copied);
        const bool endsPreFill = block.ringOffset + span == s.ringSize || block.blockEnd == s.endPosition;
        if (s.state == StreamState::PreFilling && endsPreFill) {
            host::SoundPlay(s.buffer, true);
            s.state = StreamState::Playing;
        }
    }
    ++m.blocksFilled;
    Release(&s);
}

struct WaveFormat {
    host::SoundFormat format;
    uint32_t dataLength;
    uint32_t dataPosition;
};

bool ReadExactly(HKFILE file, void* buffer, uint32_t count) {
    uint32_t read = 0;
    return KFileReadFile(file, buffer, count, &read, nullptr) && read == count;
}

// From the current position: the chunk `code`'s length and the position of
// its first byte. A chunk that runs past the end of the file stops the search.
uint32_t KFileFindChunk(HKFILE file, const char* code, uint32_t* length, uint32_t* position) {
    const uint32_t fileSize = KFileGetFileSize(file, nullptr);
    uint32_t at = KFileSetFilePointer(file, 0, nullptr, KFILE_CURRENT);
    while (true) {
        uint8_t header[8];
        if (!ReadExactly(file, header, sizeof header))
            return Fail(KERR_HANDLE_EOF);
        KByteReader reader(header, sizeof header);
        uint32_t size = 0;
        reader.Skip(4);
        reader.ReadU32(size);
        at += 8;
        if (std::memcmp(header, code, 4) == 0) {
            *length = size;
            *position = at;
            return 1;
        }
        if (uint64_t(at) + size >= fileSize)
            return Fail(KERR_HANDLE_EOF);
        at += size;
        KFileSetFilePointer(file, int32_t(at), nullptr, KFILE_BEGIN);
    }
}

bool FormatIsStreamable(const host::SoundFormat& f) {
    return f.formatTag == kWavePcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond != 0 &&
           f.averageBytesPerSecond == f.samplesPerSecond * f.blockAlign;
}

// The RIFF header, the "fmt " chunk and where the "data" chunk lies, checked
// against each other and the file's size.
uint32_t ReadWaveHeader(HKFILE file, WaveFormat& wave) {
    if (KFileSetFilePointer(file, 0, nullptr, KFILE_BEGIN) == 0xFFFFFFFF)
        return Fail(KERR_HANDLE_EOF);
    uint8_t riff[12];
    if (!ReadExactly(file, riff, sizeof riff))
        return Fail(KERR_HANDLE_EOF);
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Fail(KERR_INVALID_DATA);
    uint32_t length = 0, position = 0;
    if (!KFileFindChunk(file, "fmt ", &length, &position))
        return 0;
    if (length < 16)
        return Fail(KERR_INVALID_DATA);
    uint8_t fmt[16];
    if (!ReadExactly(file, fmt, sizeof fmt))
        return Fail(KERR_HANDLE_EOF);
    KByteReader reader(fmt, sizeof fmt);
    host::SoundFormat& f = wave.format;
    reader.ReadU16(f.formatTag);
    reader.ReadU16(f.channels);
    reader.ReadU32(f.samplesPerSecond);
    reader.ReadU32(f.averageBytesPerSecond);
    reader.ReadU16(f.blockAlign);
    reader.ReadU16(f.bitsPerSample);
    if (!reader.Ok() || !FormatIsStreamable(f))
        return Fail(KERR_INVALID_DATA);
    const uint32_t fileSize = KFileGetFileSize(file, nullptr);
    if (uint64_t(position) + length > fileSize)
        return Fail(KERR_INVALID_DATA);
    KFileSetFilePointer(file, int32_t(position + length), nullptr, KFILE_BEGIN);
    if (!KFileFindChunk(file, "data", &wave.dataLength, &wave.dataPosition))
        return 0;
    if (uint64_t(wave.dataPosition) + wave.dataLength > fileSize)
        return Fail(KERR_INVALID_DATA);
    return 1;
}

void InstallHooks(StreamModule& m) {
    if (m.staging.empty())
        m.staging.assign(kFileStreamBlock, 0);
    if (!m.hooked) {
        KFileSetWorkerHooks(Pump, FillBlock);
        m.hooked = true;
    }
}

bool Given(int32_t value) {
    return value != kFileStreamNoValue && value != 0;
}

} // namespace

uint32_t KFileStreamBlockDeadline(uint32_t ringSize, uint32_t bytesPerSecond) {
    if (ringSize <= kDeadlineSlack || bytesPerSecond == 0)
        return 0;
    return uint32_t(
        std::min<uint64_t>(uint64_t(ringSize - kDeadlineSlack) * 1000 / bytesPerSecond, kFileNoDeadline));
}

uint32_t KFileStreamRingSize(uint32_t requested) {
    const uint64_t rounded =
        (uint64_t(requested) + kFileStreamBlock - 1) / kFileStreamBlock * kFileStreamBlock;
    return uint32_t(std::clamp<uint64_t>(rounded, kMinRing, 0x7FFFC000));
}

uint32_t KFileSetDirectSound(host::SoundDevice* device) {
    if (!device)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    Module().device = device;
    return 1;
}

uint32_t KFileStartAudioStream(HKFILE file, uint32_t ringSize, uint32_t flags, uint32_t startOffset,
                               int32_t volume, int32_t pan) {
    if (ringSize == 0 || !file)
        return Fail(KERR_INVALID_PARAMETER);
    host::SoundDevice* device = nullptr;
    {
        host::LockGuard guard(KFileLockRef());
        StreamModule& m = Module();
        if (!m.device)
            return Fail(KERR_NO_SOUND_DEVICE);
        device = m.device;
        StopStreamsOf(file);
        HKARCHIVE archive = nullptr;
        if (!KFileGetFileArchive(file, &archive) || !archive)
            return Fail(KERR_FILE_NOT_ARCHIVED);
        InstallHooks(m);
    }
    const uint32_t ring = KFileStreamRingSize(ringSize);
    // The header is read without holding the lock: a read through the worker
    // waits for it, and the worker takes the lock for its pass.
    WaveFormat wave{};
    if (!ReadWaveHeader(file, wave))
        return 0;
    host::SoundBufferDesc desc{};
    desc.flags = uint32_t(host::kSoundCtrlVolume) |
                 (flags & KFILE_STREAM_FREQUENCY ? uint32_t(host::kSoundCtrlFrequency) : 0u) |
                 (flags & KFILE_STREAM_PAN ? uint32_t(host::kSoundCtrlPan) : 0u);
    desc.bytes = ring;
    desc.format = wave.format;
    host::SoundBuffer* buffer = nullptr;
    if (const uint32_t refused = host::SoundCreateBuffer(device, desc, &buffer))
        return Fail(refused);
    if (Given(volume))
        host::SoundSetVolume(buffer, volume);
    if (Given(pan))
        host::SoundSetPan(buffer, pan);

    auto record = std::make_unique<AUDIOSTREAM>();
    AUDIOSTREAM* const s = record.get();
    s->file = file;
    s->bytesPerSecond = wave.format.averageBytesPerSecond;
    s->loop = (flags & KFILE_STREAM_LOOP) != 0;
    s->firstPosition = wave.dataPosition + std::min(startOffset, wave.dataLength);
    s->endPosition = wave.dataPosition + wave.dataLength;
    s->filePosition = s->firstPosition;
    s->volume = Given(volume) ? volume : kFileStreamNoValue;
    s->pan = Given(pan) ? pan : kFileStreamNoValue;
    s->buffer = buffer;
    s->ringSize = ring;
    s->silenceByte = wave.format.bitsPerSample == 8 ? 0x80 : 0;
    host::LockGuard guard(KFileLockRef());
    // While the lock was free a stop of every stream may have let the device
    // go (or another took its place): the buffer belongs to a device that is
    // no longer the streams', and no stream may keep it.
    if (Module().device != device || Module().stopping) {
        host::SoundReleaseBuffer(buffer);
        return Fail(KERR_NO_SOUND_DEVICE);
    }
    StopStreamsOf(file); // another thread may have started one meanwhile
    KFileAddFileRef(file);
    Module().records.push_back(std::move(record));
    Module().streams.push_back(s);
    KFileStartReadWorker();
    KFileWakeReadWorker();
    return 1;
}

uint32_t KFileStartAudioStreamDefault(HKFILE file, uint32_t ringSize, uint32_t flags) {
    return KFileStartAudioStream(file, ringSize, flags, 0, kFileStreamNoValue, kFileStreamNoValue);
}

uint32_t KFileSetAudioStreamVolume(HKFILE file, int32_t volume, int32_t pan) {
    host::LockGuard guard(KFileLockRef());
    AUDIOSTREAM* s = StreamOf(file);
    if (!s)
        return Fail(KERR_NO_AUDIO_STREAM);
    if (volume != kFileStreamNoValue && volume != s->volume) {
        s->volume = volume;
        host::SoundSetVolume(s->buffer, volume);
    }
    if (pan != kFileStreamNoValue && pan != s->pan) {
        s->pan = pan;
        host::SoundSetPan(s->buffer, pan);
    }
    return 1;
}

uint32_t KFileGetAudioStreamVolume(HKFILE file, int32_t* volume, int32_t* pan) {
    host::LockGuard guard(KFileLockRef());
    AUDIOSTREAM* s = StreamOf(file);
    if (!s)
        return Fail(KERR_NO_AUDIO_STREAM);
    if (s->volume == kFileStreamNoValue && host::SoundGetVolume(s->buffer, &s->volume) != host::kSoundOk)
        s->volume = 0;
    if (s->pan == kFileStreamNoValue && host::SoundGetPan(s->buffer, &s->pan) != host::kSoundOk)
        s->pan = 0;
    if (volume)
        *volume = s->volume;
    if (pan)
        *pan = s->pan;
    return 1;
}

uint32_t KFileGetAudioStreamPosition(HKFILE file, uint32_t* played, uint32_t* total) {
    host::LockGuard guard(KFileLockRef());
    const AUDIOSTREAM* s = StreamOf(file);
    if (!s)
        return Fail(KERR_NO_AUDIO_STREAM);
    const uint32_t length = s->endPosition - s->firstPosition;
    uint64_t bytes = 0;
    if (s->state == StreamState::Playing || s->state == StreamState::Draining) {
        // The ring's lap of the play cursor follows from the bytes put in.
        const uint64_t queued = s->dataQueued + s->silenceWritten;
        uint32_t cursor = 0;
        host::SoundGetCursors(s->buffer, &cursor, nullptr);
        uint64_t lap = cursor + uint64_t(s->ringSize) * (queued / s->ringSize);
        if (lap >= queued)
            lap = lap >= s->ringSize ? lap - s->ringSize : 0;
        bytes = s->loop && length ? lap % length : std::min<uint64_t>(lap, length);
    }
    if (played)
        *played = uint32_t(bytes);
    if (total)
        *total = length;
    return 1;
}

uint32_t KFileStopAudioStream(HKFILE file) {
    host::LockGuard guard(KFileLockRef());
    StopStreamsOf(file);
    return 1;
}

uint32_t KFileStopAllAudioStreams() {
    StreamModule& m = Module();
    {
        host::LockGuard guard(KFileLockRef());
        m.stopping = true;
    }
    // Blocks being read finish into their rings; the wait is bounded, since
    // a worker kept busy by other readers might never be idle.
    for (uint32_t waited = 0; waited < kFileStreamStopWaitMs; waited += kStopPollMs) {
        {
            host::LockGuard guard(KFileLockRef());
            if (m.pending.empty() || !KFileReadWorkerRunning())
                break;
        }
        host::Sleep(kStopPollMs);
    }
    host::LockGuard guard(KFileLockRef());
    KFileCancelRequests(StreamOwner());
    const std::vector<AUDIOSTREAM*> streams = std::move(m.streams);
    m.streams.clear();
    for (AUDIOSTREAM* s : streams)
        Remove(s);
    m.stopping = false;
    m.device = nullptr;
    return 1;
}

host::SoundBuffer* KFileGetAudioStreamBuffer(HKFILE file) {
    host::LockGuard guard(KFileLockRef());
    const AUDIOSTREAM* s = StreamOf(file);
    return s ? s->buffer : nullptr;
}

uint64_t KFileAudioBlocksFilled() {
    host::LockGuard guard(KFileLockRef());
    return Module().blocksFilled;
}
