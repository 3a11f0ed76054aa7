// Player profiles ("characters"): a small file per player name and kind
// (single player ".spc", multiplayer ".mpc", by the multiplayer flag at the
// time of the call) in "characters\\" of the program's folder, holding the
// name, its creation time and how far the player got in each campaign. The
// file is one compressed block of the 112-byte record; the older 52-byte
// record (without the expansion's progress) is still read, never written.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t kProfileMagic = 0x00112233;
constexpr uint32_t kProfileRecordBytes = 112;
constexpr uint32_t kProfileOldRecordBytes = 52;
constexpr uint32_t kProfileNameBytes = 25;

struct PlayerProfile {
    uint32_t magic = 0;
    uint8_t multiplayer = 0;
    uint32_t created = 0; // seconds since 1970 (UTC)
    char name[kProfileNameBytes] = {};
    std::array<uint32_t, 3> progress{};          // base game, by race: 0 Kril, 1 Orvani, 2 Elthari
    std::array<uint32_t, 3> expansionProgress{}; // the expansion's
};

// The record's bytes as the file holds them, and back (false for a short buffer).
void EncodeProfile(const PlayerProfile& profile, uint8_t (&out)[kProfileRecordBytes]);
bool DecodeProfile(const uint8_t* bytes, uint32_t size, PlayerProfile& out);

// "characters\\" + name + ".spc" or ".mpc" (a game path below the program's
// folder); empty when the name may not name a file.
std::string ProfileGamePath(const char* name);
// 1 when a valid profile of the current kind with that name was read; else
// 0 and the record holds fresh defaults for the name. A stored name that
// differs from the file's only in case takes the file's.
uint32_t LoadPlayerProfile(PlayerProfile& profile, const char* name);
// Nonzero when the name may name a file and a fresh profile was written.
uint32_t CreateProfile(PlayerProfile& profile, const char* name);
// Writes the record to the file of its own name; nonzero on success.
uint32_t SaveProfile(const PlayerProfile& profile);
// Calls `visit` with every valid profile of the current kind (names of at
// most 24 characters), each name once.
void EnumerateProfiles(const std::function<void(const PlayerProfile&)>& visit);
// Deletes the profile file of the current kind; true when it is gone.
bool DeleteProfileFile(const char* name);

// The local player's name is the default one (network string 72, the name
// used when none was chosen), compared ignoring case.
bool LocalNameIsDefault();

// Tests: a fixed creation time (0 takes the clock).
void SetProfileClockForTesting(uint32_t seconds);
