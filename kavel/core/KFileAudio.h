// Audio streams over files: a RIFF WAVE file in an archive played through a
// looping ring-shaped sound buffer that the read worker refills block by
// block behind the play cursor, so that long music is never held in memory.
//
// Functions return 0 on failure and leave the reason in KErrGetLastError.
#pragma once
#include "host/HostSound.h"
#include "kavel/core/KFile.h"

#include <cstdint>

// Start flags of KFileStartAudioStream.
enum : uint32_t {
    KFILE_STREAM_FREQUENCY = 0x20, // the buffer gets frequency control
    KFILE_STREAM_PAN = 0x40,       // the buffer gets pan control
    KFILE_STREAM_LOOP = 0x40000,   // start again from the first byte after the last
};

// A volume or pan argument that means "not given".
constexpr int32_t kFileStreamNoValue = 0x7FFFFFFF;
constexpr uint32_t kFileStreamBlock = 16384;

// The sound device streams make their buffers on; 87 for none.
uint32_t KFileSetDirectSound(host::SoundDevice* device);
// Starts streaming the archived WAVE file from `startOffset` bytes into its
// sound data. Volume (hundredths of a decibel) and pan equal to 0 or
// kFileStreamNoValue are not applied. A second stream of the file stops the
// first. 87 for a ring size of 0, KERR_NO_SOUND_DEVICE, KERR_FILE_NOT_ARCHIVED,
// KERR_INVALID_DATA for a file that is not a PCM WAVE file or is damaged,
// KERR_HANDLE_EOF for headers cut short; the device's code when it refuses.
uint32_t KFileStartAudioStream(HKFILE file, uint32_t ringSize, uint32_t flags, uint32_t startOffset,
                               int32_t volume, int32_t pan);
// The same from the start, volume and pan not applied.
uint32_t KFileStartAudioStreamDefault(HKFILE file, uint32_t ringSize, uint32_t flags);
// Stores and applies each value that is given and differs from the stored
// one. KERR_NO_AUDIO_STREAM when the file has no stream.
uint32_t KFileSetAudioStreamVolume(HKFILE file, int32_t volume, int32_t pan);
uint32_t KFileGetAudioStreamVolume(HKFILE file, int32_t* volume, int32_t* pan);
// Bytes of sound played so far and the sound's length (from the start
// offset). A looping stream reports its place within the sound.
uint32_t KFileGetAudioStreamPosition(HKFILE file, uint32_t* played, uint32_t* total);
// Ends the file's streams; 1.
uint32_t KFileStopAudioStream(HKFILE file);
// Ends every stream and forgets the device. Waits up to
// kFileStreamStopWaitMs for blocks being read, then cuts the rest; 1.
uint32_t KFileStopAllAudioStreams();
constexpr uint32_t kFileStreamStopWaitMs = 1000;

// Milliseconds until a refill block of a ring is due: the time the ring
// takes to play less 131,072 bytes of slack, 0 for rings up to that size.
uint32_t KFileStreamBlockDeadline(uint32_t ringSize, uint32_t bytesPerSecond);
// The sound buffer of the file's stream, or null: for tests and tools that
// look at the ring.
host::SoundBuffer* KFileGetAudioStreamBuffer(HKFILE file);
// How many stream blocks have been filled into rings since the start: for
// benchmarks and tests that wait for the worker.
uint64_t KFileAudioBlocksFilled();
// The ring a requested size becomes: whole blocks, at least two.
uint32_t KFileStreamRingSize(uint32_t requested);
