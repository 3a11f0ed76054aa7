// Map archives: opening a map for the scenario reader, the league condition
// a map carries (accepted only when the whole map passes the signature
// check), the verification section of the header phase, and the lookup of
// files that the map's own strings name (sounds, the next scenario), which
// never leaves the map's archive.
//
// The public key (QUELMARNKEY.pem) and the verification block
// (QUELMARNVCOD.bin) are files of the program folder.
#pragma once
#include "kavel/core/KFile.h"
#include "scenario/ScenarioReader.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr char kVerificationBlockFile[] = "QUELMARNVCOD.bin";
// The verification block: 256 u32 seeds, then 16 operation bytes.
constexpr uint32_t kVerificationSeedCount = 256;
constexpr uint32_t kVerificationOpCount = 16;
constexpr uint32_t kVerificationBlockBytes = kVerificationSeedCount * 4 + kVerificationOpCount;
constexpr uint32_t kMapSlotBlockBytes = kPlayerSlotCount * kPlayerSlotBytes; // 432

struct LeagueCondition {
    char fileName[20];
    uint32_t id;
};
constexpr uint32_t kLeagueConditionCount = 9;
extern const std::array<LeagueCondition, kLeagueConditionCount> LeagueConditionTable;

// Returns 0 to stop the enumeration.
using LeagueConditionCallback = uint32_t (*)(const char* fileName, uint32_t conditionId, void* context);

struct LeagueProbe {
    HKARCHIVE archive = nullptr;
    uint32_t found = 0;
};

// Opens a map archive (priority 0) and finds its league condition; with
// `keepOpen` the handle goes to `archive`, else the archive is closed. 1 when
// the archive opened.
uint32_t OpenMapArchive(const char* mapPath, uint32_t* leagueCondition, bool keepOpen, HKARCHIVE* archive);
// Closes and clears MapArchive.
void CloseMapArchive();
// Calls back for conditions 6 down to 1, each id's entries from the last to
// the first, until a call returns 0. Without a callback: last error 87.
void EnumLeagueConditions(LeagueConditionCallback callback, void* context);
// 1 (go on) when the probe's archive lacks the file; 0 after recording the id
// when it holds it (condition 5 also needs "League_%d.cnd" of the current
// league).
uint32_t ProbeLeagueCondition(const char* fileName, uint32_t conditionId, void* context);
// 1 when the map file could be opened, with `result` 1 when its signature
// verifies under the program's public key; 0 (result 0) when it could not.
uint32_t VerifyMapSignature(const char* mapPath, uint32_t* result);

// The VCOD handler: accepted only when the section is the program's
// verification block in size and hashes the map's slot block alike.
uint32_t ReadVcodSection(const ScenarioChunk& chunk, uint32_t size, void* context);
// The 32-bit hash of a slot block under a verification block.
uint32_t VerificationHash(const uint8_t* block, const uint8_t* slotBlock);
// The map's 12 slots as their 432-byte block.
std::array<uint8_t, kMapSlotBlockBytes> MapSlotBlock();
// Replaces the verification block read from the program folder (fuzzing and
// tests); an empty block goes back to the file.
void SetVerificationBlock(std::vector<uint8_t> block);

// True for a file name a map may name: relative, no drive or network prefix,
// no "." or ".." component, shorter than 260 characters.
bool IsSafeMapFileName(const char* name);
// Reads a file that the map's strings name from the open map archive only.
// False for an unsafe name, no open map or a missing file.
bool LoadMapFile(const char* name, std::vector<uint8_t>& out);
