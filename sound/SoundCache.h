// The sound cache: one slot per sound id holding the sound's whole buffer,
// filled by a loader thread so that playing never waits for a file, the
// resident sounds of the local race preloaded at match start, and the
// other sounds kept under a byte limit by a clock sweep with a second
// chance. The WAVE reader is here too.
#pragma once
#include "sound/SoundState.h"

#include <cstdint>
#include <functional>
#include <vector>

// Reserves a channel for a sound that is not cached and wakes the loader; 1
// when a channel was reserved. SoundStateLock held.
uint32_t SoundQueueLoadLocked(uint32_t soundId, int32_t attenuation, int32_t pan, int16_t unitType);
void SoundStartLoader();
// Stops the loader thread and waits for it (unless called on it).
void SoundStopLoader();

// The cached buffer, loaded on the calling thread when missing; when the
// loader is building it, waits for that build instead of making a second.
SfxBuffer* SoundCacheLoad(uint32_t soundId);
void SoundCacheRelease(uint32_t soundId);
void SoundCacheReleaseLocked(uint32_t soundId);
// Frees idle non-resident sounds until `bytesNeeded` are freed; the bytes freed.
uint32_t SoundEvictCache(uint32_t bytesNeeded);
// Preloads the resident sounds of a zero-ended id list, or (null) releases
// the list given last.
void SoundPreloadList(const uint16_t* list);

// The sound data of a RIFF WAVE file and its format; null for anything else
// (the reason in `why`). `size` in: the file's bytes, out: the data's.
const uint8_t* ParseWave(const uint8_t* file, uint32_t& size, host::SoundFormat& format, const char** why);
// The data of the chunk `code` in a chunk list; null when it is not there or
// does not fit. `left` in: bytes of the list, out: bytes from the data on.
const uint8_t* FindRiffChunk(const uint8_t* chunks, uint32_t& left, const char* code, uint32_t& chunkSize);
// A buffer of the sound file, or null (logged when the file is damaged).
SfxBuffer* CreateSoundBufferFromFile(const char* name, uint32_t* size, host::SoundFormat* format);
// Playing time of `bytes` of sound in `format`, in milliseconds.
uint32_t SoundDurationMs(uint32_t bytes, const host::SoundFormat& format);

// How sound files are read: whole, by their backslash name; empty when
// missing. Tests give their own (to hold a load while they act).
using SoundFileReader = std::function<std::vector<uint8_t>(const char* name)>;
void SetSoundFileReader(SoundFileReader reader);

// Tests and benchmarks: a copy of a record, the byte count and limit.
SoundCacheRecord SoundCacheRecordNow(uint32_t soundId);
uint32_t SoundCacheBytesNow();
void SoundSetCacheLimit(uint32_t limit);
// True while the loader has nothing queued and builds nothing.
bool SoundLoaderIdle();
