// Cheat codes: a typed text is reduced to a 64-bit digest (the published
// IDEA block cipher chained over the lower-cased text) and compared with the
// stored digests, so the code words never appear in the program. A flag code
// toggles one bit of CheatFlags; the new word reaches the simulation only as
// a cheat command (0x12), in single-player games, so that a replay repeats it.
#pragma once
#include <array>
#include <cstdint>

// IDEA: the 52 encryption subkeys of a 128-bit key (eight 16-bit words, the
// first word the most significant), and one block of four 16-bit words.
using IdeaSubkeys = std::array<uint16_t, 52>;
IdeaSubkeys IdeaEncryptionSubkeys(const std::array<uint16_t, 8>& key);
std::array<uint16_t, 4> IdeaEncryptBlock(const IdeaSubkeys& subkeys, const std::array<uint16_t, 4>& block);

// The digest of a text (at most its first 255 characters, lower-cased) under
// the cheat key; 0 for an empty text.
uint64_t DigestCheatText(const char* text);

// Bits of kind "once", cleared again after they acted.
enum : uint32_t {
    kCheatAddResources = 0x10,
    kCheatAddMinerals = 0x40000,
    kCheatAddGas = 0x80000,
    kCheatRaiseUpgrades = 0x8,
    kCheatWarpAllowed = 0x200,
    kCheatSkipCampaignScreens = 0x20000000,
};

// 1 when the text was a cheat code (`word` then holds the toggled word),
// else 0; always 0 in a multiplayer game.
uint32_t CheckCheatCode(uint32_t& word, const char* text);
// Takes a new cheat word over and carries out its bits of kind once; nothing
// in a multiplayer game.
void ApplyCheatFlags(uint32_t word);
// What the cheats ask of the interface and the sound above the match; unset
// entries do nothing (an unset mission resolution knows no mission).
struct CheatHooks {
    // The status text line, shown for `ms` milliseconds.
    void (*showStatusText)(const char* text, uint32_t ms) = nullptr;
    void (*switchMusicSet)() = nullptr;
    // The whole map view is drawn again.
    void (*redrawMapView)() = nullptr;
    // The campaign tables' mission id of a warp text's rest (a number counted
    // from `firstMission`, perhaps a letter) for the race and campaign; 63
    // when the tables know no such mission.
    uint32_t (*resolveCampaignMission)(uint32_t race, uint32_t expansion, uint32_t firstMission,
                                       const char* rest) = nullptr;
};
CheatHooks SetCheatHooks(const CheatHooks& hooks);

// A campaign warp a code asked for, for the campaign flow.
struct CampaignWarp {
    bool pending = false;
    uint32_t mission = 0;
    uint32_t race = 0;
    uint32_t expansion = 0;
};
// The warp waiting for the campaign flow (true once per warp).
bool TakeCampaignWarp(CampaignWarp& warp);

// The cheat command's part: the player command executor (0x12) hands the
// word to ApplyCheatFlags. Installed at match start.
void InstallCheatCommand();
