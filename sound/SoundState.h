// The state the effect player, the sound cache and its loader thread share:
// the eight channels, the cache records, the per-sound tables with their
// run-time flag bits and the cache's byte count.
//
// One lock, SoundStateLock, guards all of it (the channels included, which
// the loader fills while the main thread picks and stops them). Lock order:
// SoundStateLock first, then a device's own lock inside a SoundOutput call;
// the device never calls back into sound. Files are read and buffers built
// without the lock; the music state belongs to the main thread alone.
#pragma once
#include "sound/SoundOutput.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

constexpr uint32_t kSoundIdCount = 1144;
constexpr uint32_t kSoundChannelCount = 8;

// SoundFlags bits.
enum : uint8_t {
    kSoundResident = 0x01,
    kSoundOnePerUnitType = 0x02,
    kSoundUsedRecently = 0x04,
    kSoundLoadPending = 0x08, // on a channel: reserved for a sound the loader loads
    kSoundOneInstance = 0x10,
    kSoundNeverInterrupted = 0x20,
};

struct SoundChannel {
    SfxBuffer* buffer = nullptr;
    int16_t unitType = -1;
    uint8_t flags = 0;
    uint8_t priority = 0;
    uint8_t ownsBuffer = 0;
    uint32_t soundId = 0;
    int32_t attenuation = 0;
    int32_t pan = 0;
};

struct SoundCacheRecord {
    uint32_t size = 0;
    // The negated tick of the last start: now + startStamp is the time since it.
    int32_t startStamp = 0;
    uint32_t durationMs = 0;
    SfxBuffer* buffer = nullptr;
    // A thread is reading and building this sound's buffer; nobody else
    // builds it meanwhile (they wait for SoundStateBuilt instead).
    bool building = false;
};

// The per-sound tables of "arr\\sfxdata.dat" and "arr\\sfxdata.tbl".
struct SoundTables {
    std::array<std::string, kSoundIdCount> fileNames; // empty: no file
    std::array<uint8_t, kSoundIdCount> priority{};
    std::array<uint8_t, kSoundIdCount> flags{};
    std::array<int16_t, kSoundIdCount> portraitTime{};
    std::array<uint8_t, kSoundIdCount> minVolume{};
};

struct SoundState {
    std::unique_ptr<SoundOutput> output; // null: sound off
    SoundTables tables;
    std::array<SoundChannel, kSoundChannelCount> channels;
    std::array<SoundCacheRecord, kSoundIdCount> cache;
    uint32_t cacheLimit = 0x400000;
    uint32_t cacheBytes = 0; // bytes of cached sounds without the resident flag
    uint32_t evictPosition = 0;
};

std::mutex& SoundStateLock();
// Signalled under the lock whenever a record's `building` ends.
std::condition_variable& SoundStateBuilt();
// Everything in it is read and written with SoundStateLock held.
SoundState& Sound();
