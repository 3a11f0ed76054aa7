// What the game's simulation and interface ask of sound, through a small
// table that the sound layer installs at program start-up: the simulation
// sits below sound and never includes its headers. Unset entries do nothing.
#pragma once
#include <cstdint>

struct CUnit;

struct SoundHooks {
    // A sound at a map position the local player sees (the scripts pass 1, 0).
    void (*playSoundAtPos)(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum) = nullptr;
    // A sound at a unit (or unplaced without one); 1 when it started or was queued.
    uint32_t (*playSoundAtUnit)(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum) = nullptr;
    // The music and effects toggle keys.
    void (*toggleMusic)() = nullptr;
    void (*toggleEffects)() = nullptr;
    // Unit speech when the local player selects or orders a unit.
    void (*unitSelectSpeech)(CUnit* unit) = nullptr;
    void (*unitAckSpeech)(CUnit* unit) = nullptr;
    // A unit just made is ready (its type's ready sound, the local player's only).
    void (*unitReadySound)(CUnit* unit) = nullptr;
    // A building finished growing (its race's notice, the local player's only).
    void (*unitFinishedNotice)(CUnit* unit) = nullptr;
    // A sound and a stat_txt string for the local player only.
    void (*localSoundAndText)(uint8_t player, uint32_t stringIndex, uint32_t soundId) = nullptr;
    // A unit of the local player was hit.
    void (*underAttackAlert)(CUnit* unit) = nullptr;
    // The scenario's mute and unmute of unit speech.
    void (*duckMusic)() = nullptr;
    void (*unduckMusic)() = nullptr;
    // A match: its start fades the music out, sets up the speech state and
    // preloads the local race's sounds; its screen plays the match's track;
    // its end stops every sound and the music and lets the race's sounds go.
    void (*stopMusicWithFade)() = nullptr;
    void (*initMatchSounds)(uint8_t localRace) = nullptr;
    void (*playMusicTrack)(uint32_t track) = nullptr;
    void (*endMatchSounds)() = nullptr;
    // The option dialogs: the volumes after MusicVolume or SfxVolume changed,
    // and whether the sound layer runs (without it the volumes are disabled).
    void (*applySoundVolumes)() = nullptr;
    bool (*soundReady)() = nullptr;
    // The menu screens: an interface sound at the effects volume, centred and
    // for no unit (nothing while effects are off), and whether a music track
    // plays now.
    void (*playInterfaceSound)(uint32_t soundId) = nullptr;
    bool (*musicPlaying)() = nullptr;
};

// Installs a table; returns the one it replaces (a test puts its own in for
// a scope with KScopedHooks<SoundHooks>).
SoundHooks SetSoundHooks(const SoundHooks& hooks);
const SoundHooks& SoundHooksInUse();

// The calls through the table.
void GamePlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum);
uint32_t GamePlaySoundAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum);
