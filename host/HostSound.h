// The sound device in place of DirectSound: secondary buffers of PCM bytes
// that are created, locked and unlocked by regions, played once or looped,
// stopped, and asked for their play and write cursors, with volume (hundredths
// of a decibel, 0 full to -10000 silent), pan (-10000 left to 10000 right) and
// playback frequency.
//
// Two backends: SDL2 audio, whose callback mixes every playing buffer, and a
// silent one whose play cursors advance with the tick counter (GetTickCount,
// so a test's tick source moves them) and which never makes a sound.
#pragma once
#include <cstdint>

namespace host {

class SoundDevice;
class SoundBuffer;

enum : uint32_t {
    kSoundOk = 0,
    kSoundInvalidParam = 0x80070057,
    kSoundOutOfMemory = 0x8007000E,
    kSoundControlUnavailable = 0x8878001E,
    kSoundBadFormat = 0x88780064,
};

// Capability flags of a buffer.
enum : uint32_t {
    kSoundCtrlFrequency = 0x20,
    kSoundCtrlPan = 0x40,
    kSoundCtrlVolume = 0x80,
};

constexpr int32_t kSoundVolumeMin = -10000;
constexpr int32_t kSoundPanLeft = -10000;
constexpr int32_t kSoundPanRight = 10000;

// A PCM format (the plain part of a WAVE "fmt " chunk).
struct SoundFormat {
    uint16_t formatTag; // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};

struct SoundBufferDesc {
    uint32_t flags; // kSoundCtrl*
    uint32_t bytes;
    SoundFormat format;
};

enum class SoundBackend { Silent, Sdl };
// The backend the program uses: KORVANTIS_SOUND ("sdl" or "silent"); unset,
// SDL2 unless KORVANTIS_VIDEO is "headless".
SoundBackend SoundBackendFromEnvironment();

// Opens a device of the backend; null when it cannot start (SDL2 missing or
// no audio device). Close it with SoundCloseDevice, which releases every
// buffer it still has.
SoundDevice* SoundOpenDevice(SoundBackend backend);
void SoundCloseDevice(SoundDevice* device);
// "silent" or "sdl".
const char* SoundDeviceName(const SoundDevice* device);
// How many of the device's buffers are playing now.
uint32_t SoundPlayingCount(SoundDevice* device);

// Makes a buffer of PCM bytes (8- or 16-bit, 1 or 2 channels), silent at
// first; kSoundInvalidParam or kSoundBadFormat otherwise.
uint32_t SoundCreateBuffer(SoundDevice* device, const SoundBufferDesc& desc, SoundBuffer** buffer);
// Stops and frees the buffer.
void SoundReleaseBuffer(SoundBuffer* buffer);
// The buffer's format and its size in bytes.
SoundFormat SoundGetFormat(const SoundBuffer* buffer);
uint32_t SoundBufferBytes(const SoundBuffer* buffer);

// Gives the region of `bytes` from `offset` as one or two parts (the second
// when it wraps past the end; null and 0 otherwise), holding the region's
// present bytes. kSoundInvalidParam for an offset past the end or more bytes
// than the buffer holds. Several regions may be locked at once.
uint32_t SoundLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2);
// Writes back the first `bytes1` and `bytes2` bytes of the two parts (0 and
// 0 for a region only read) and ends the lock.
uint32_t SoundUnlock(SoundBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);

// Plays from the play cursor, looping or to the end once (the cursor then
// goes back to 0).
uint32_t SoundPlay(SoundBuffer* buffer, bool looping);
// Stops and keeps the play cursor where it is.
uint32_t SoundStop(SoundBuffer* buffer);
bool SoundIsPlaying(SoundBuffer* buffer);
// The play cursor and the write cursor (the first byte that is safe to
// write, a little ahead of the play cursor while playing).
uint32_t SoundGetCursors(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
uint32_t SoundSetPlayCursor(SoundBuffer* buffer, uint32_t play);

// Each needs its capability flag, else kSoundControlUnavailable; values are
// clamped to their range.
uint32_t SoundSetVolume(SoundBuffer* buffer, int32_t volume);
uint32_t SoundGetVolume(SoundBuffer* buffer, int32_t* volume);
uint32_t SoundSetPan(SoundBuffer* buffer, int32_t pan);
uint32_t SoundGetPan(SoundBuffer* buffer, int32_t* pan);
// Samples per second, 100 to 200,000; 0 restores the format's rate.
uint32_t SoundSetFrequency(SoundBuffer* buffer, uint32_t frequency);
uint32_t SoundGetFrequency(SoundBuffer* buffer, uint32_t* frequency);

// Mixes what the device's playing buffers give for `frames` stereo 16-bit
// frames at `rate` into `out` and advances them: the SDL callback's work,
// callable on any device so that tests can check the mix.
void SoundMix(SoundDevice* device, int16_t* out, uint32_t frames, uint32_t rate);

} // namespace host
