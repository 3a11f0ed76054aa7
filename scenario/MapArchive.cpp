// Map archive opening, league conditions, the signature and verification
// checks, and file lookup inside a map.
#include "scenario/MapArchive.h"

#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "scenario/FileSignature.h"

#include "host/HostAssert.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// Opens map archives and judges what a map carries: its league condition, its signature and its
// verification section. OpenMapArchive runs EnumLeagueConditions over this table with
// ProbeLeagueCondition, which records the first hit, and then demands a valid signature over the
// whole map file. ReadVcodSection hashes the map's slots under two blocks and compares the
// results. LoadMapFile reads from the global MapArchive, which has to be open by then;
// OpenMapArchive does not set it itself but hands the handle to the pointer its caller passes.
const std::array<LeagueCondition, kLeagueConditionCount> LeagueConditionTable = {{
    {"Quelmarn_2.cnd", 1},
    {"Quelmarn_1.cnd", 1},
    {"Gatherhall_3.cnd", 3},
    {"Ladder_1.cnd", 1},
    {"Ladder_2.cnd", 2},
    {"Ladder_4.cnd", 4},
    {"Ladder_3.cnd", 3},
    {"Ladder_6.cnd", 6},
    {"Ladder_5.cnd", 5},
}};

namespace {

constexpr uint32_t kLeagueNameChars = 32;
constexpr uint32_t kHighestCondition = 6;
constexpr uint32_t kLeagueNamedCondition = 5;

// SetVerificationBlock fills this vector, and BuiltInVerificationBlock prefers it to the file for
// as long as it is not empty.
std::vector<uint8_t>& BlockOverride() {
    static std::vector<uint8_t> block;
    return block;
}

// The program's verification block, or empty when the program has none.
std::vector<uint8_t> BuiltInVerificationBlock() {
    if (!BlockOverride().empty())
        return BlockOverride();
    const std::optional<std::string> path = host::FindBelow(host::ProgramDir(), kVerificationBlockFile);
    std::string bytes;
    // A file of another length counts as none, and ReadVcodSection then refuses every section.
    if (!path || !host::ReadWholeFile(*path, bytes) || bytes.size() != kVerificationBlockBytes)
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool HasFile(HKARCHIVE archive, const char* name) {
    HKFILE file = nullptr;
    if (!KFileOpenFileEx(archive, name, 0, &file))
        return false;
    KFileCloseFile(file);
    return true;
}

// The whole map file carries the maker's block signature for its name.
bool SignatureVerifies(HKARCHIVE archive, const char* mapPath) {
    char native[kMapPathChars * 4];
    std::string bytes;
    // The bytes come from the path the archive reports, while the name checked with them is the
    // file part of mapPath. The size limit keeps the cast to 32 bits below from cutting the
    // length.
    if (!KFileGetArchiveName(archive, native, sizeof native) || !host::ReadWholeFile(native, bytes) ||
        bytes.size() > 0xFFFFFFFFu)
        return false;
    return VerifySignedBlockWithProgramKey(
        KStrFilePart(mapPath), reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

uint32_t RotateLeft(uint32_t value, uint32_t count) {
    // Shifting a 32-bit value by 32 is undefined, so a count that masks to 0 returns the value as
    // it is.
    count &= 31;
    return count ? (value << count) | (value >> (32 - count)) : value;
}

} // namespace

uint32_t OpenMapArchive(const char* mapPath, uint32_t* leagueCondition, bool keepOpen, HKARCHIVE* archive) {
    // Both outputs are cleared first, so a caller sees 0 and null when the open fails.
    if (leagueCondition)
        *leagueCondition = 0;
    if (archive)
        *archive = nullptr;
    HKARCHIVE opened = nullptr;
    if (!mapPath || !*mapPath || !KFileOpenArchive(mapPath, 0, 0, &opened))
        return 0;
    LeagueProbe probe{opened, 0};
    // The probe needs the archive open. The signature test below reads the whole file, so it is
    // made only when a condition was found.
    EnumLeagueConditions(ProbeLeagueCondition, &probe);
    // A league condition counts only for a map signed as a whole.
    const uint32_t condition = probe.found != 0 && SignatureVerifies(opened, mapPath) ? probe.found : 0;
    if (leagueCondition)
        *leagueCondition = condition;
    // From here the caller owns the open handle and must close it. With keepOpen but no archive
    // pointer, the archive is closed below and the result is still 1.
    if (keepOpen && archive) {
        *archive = opened;
        return 1;
    }
    KFileCloseArchive(opened);
    return 1;
}

void CloseMapArchive() {
    if (MapArchive)
        KFileCloseArchive(MapArchive);
    // Clearing the handle makes a second call do nothing and lets LoadMapFile see that no map is
    // open.
    MapArchive = nullptr;
}

void EnumLeagueConditions(LeagueConditionCallback callback, void* context) {
    if (!callback) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return;
    }
    // Ids run downwards, so a callback that stops at its first hit ends with the highest condition
    // that passes.
    for (uint32_t id = kHighestCondition; id >= 1; --id) {
        // The test comes before the decrement, so the body sees i from 8 down to 0 without an
        // unsigned wrap. For id 1 the order is Ladder_1, Quelmarn_1, Quelmarn_2.
        for (uint32_t i = kLeagueConditionCount; i-- > 0;) {
            const LeagueCondition& entry = LeagueConditionTable[i];
            if (entry.id == id && !callback(entry.fileName, entry.id, context))
                return;
        }
    }
}

uint32_t ProbeLeagueCondition(const char* fileName, uint32_t conditionId, void* context) {
    auto* probe = static_cast<LeagueProbe*>(context);
    if (!fileName || !probe) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!HasFile(probe->archive, fileName))
        return 1;
    // Condition 5 holds only for the current league: with currentLeague 2 the map must also
    // contain League_2.cnd. Otherwise the search goes on with condition 4 and below.
    if (conditionId == kLeagueNamedCondition) {
        char leagueFile[kLeagueNameChars];
        std::snprintf(leagueFile, sizeof(leagueFile), "League_%d.cnd", int(ScenarioSettings.currentLeague));
        if (!HasFile(probe->archive, leagueFile))
            return 1;
    }
    probe->found = conditionId;
    return 0;
}

uint32_t VerifyMapSignature(const char* mapPath, uint32_t* result) {
    if (result)
        *result = 0;
    HKARCHIVE archive = nullptr;
    if (!mapPath || !*mapPath || !KFileOpenArchive(mapPath, 0, 0, &archive))
        return 0;
    // The return value tells whether the archive opened and result whether it verified, so a map
    // that opens but fails the check gives 1 with result 0.
    const bool verified = SignatureVerifies(archive, mapPath);
    KFileCloseArchive(archive);
    if (result)
        *result = verified ? 1 : 0;
    return 1;
}

// Sixteen rounds each mix all 108 words of the slot block into one running hash, and the round's
// operation byte, taken modulo 6, picks the mixing step. Each step builds on the hash so far, so
// the order of rounds and words is part of the result.
uint32_t VerificationHash(const uint8_t* block, const uint8_t* slotBlock) {
    KAVEL_ASSERT(block && slotBlock);
    // The operation bytes follow the 256 seeds, at byte 1024.
    const uint8_t* ops = block + kVerificationSeedCount * 4;
    uint32_t hash = 0;
    for (uint32_t k = 0; k < kVerificationOpCount; ++k) {
        for (uint32_t w = 0; w < kMapSlotBlockBytes / 4; ++w) {
            const uint32_t word = KLoadLE32(slotBlock + 4 * w);
            // Each round starts seven seeds further on: word 3 of round 2 uses seed 17.
            const uint32_t seed = KLoadLE32(block + 4 * ((w + 7 * k) % kVerificationSeedCount));
            switch (ops[k] % 6) {
                case 0:
                    hash ^= word ^ seed;
                    break;
                case 1:
                    hash += word + seed;
                    break;
                case 2:
                    hash -= word ^ seed;
                    break;
                case 3:
                    hash = RotateLeft(hash, seed) ^ word;
                    break;
                case 4:
                    // Rotating left by 32 - n is rotating right by n; for n of 0 RotateLeft masks
                    // the count of 32 to 0.
                    hash = RotateLeft(hash, 32 - (seed & 31)) + word;
                    break;
                default:
                    hash = (hash * 0x01000193u) ^ (word + seed);
                    break;
            }
        }
    }
    return hash;
}

std::array<uint8_t, kMapSlotBlockBytes> MapSlotBlock() {
    std::array<uint8_t, kMapSlotBlockBytes> bytes{};
    KByteWriter w(bytes.data(), bytes.size());
    // The fields are written one by one, so any padding inside PlayerSlot stays out of the block.
    // The 432 bytes give each of the 12 slots 36, of which 11 come before the name.
    for (const PlayerSlot& s : MapPlayerSlots) {
        w.WriteU32(s.playerId);
        w.WriteU32(s.networkPlayerId);
        w.WriteU8(s.type);
        w.WriteU8(s.race);
        w.WriteU8(s.force);
        w.WriteBytes(s.name, sizeof(s.name));
    }
    return bytes;
}

void SetVerificationBlock(std::vector<uint8_t> block) {
    BlockOverride() = std::move(block);
}

uint32_t ReadVcodSection(const ScenarioChunk& chunk, uint32_t size, void*) {
    const std::vector<uint8_t> builtIn = BuiltInVerificationBlock();
    if (builtIn.size() != kVerificationBlockBytes || size != kVerificationBlockBytes)
        return 0;
    std::vector<uint8_t> section(size);
    if (!ReadChunkData(chunk, section.data()))
        return 0;
    // The slots are taken as they stand at this moment, so the map's slot data must already be in
    // MapPlayerSlots.
    const std::array<uint8_t, kMapSlotBlockBytes> slots = MapSlotBlock();
    return VerificationHash(section.data(), slots.data()) == VerificationHash(builtIn.data(), slots.data());
}

bool IsSafeMapFileName(const char* name) {
    if (!name || !*name || std::strlen(name) >= kMapPathChars || host::IsRootedGameName(name))
        return false;
    std::string_view rest(name);
    while (!rest.empty()) {
        const size_t cut = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, cut);
        // An empty part comes from a leading or doubled separator: a//b splits into a, an empty
        // part and b. A colon is refused in every part, not just the first.
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
            return false;
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

bool LoadMapFile(const char* name, std::vector<uint8_t>& out) {
    // Clearing comes before the checks, so out is empty after a failure and never holds an earlier
    // file.
    out.clear();
    if (!MapArchive || !IsSafeMapFileName(name)) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return false;
    }
    void* data = nullptr;
    uint32_t size = 0;
    if (!KFileLoadFileEx(MapArchive, name, &data, &size, 0, 0, nullptr))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied because the loaded buffer is given back to the archive library right
    // after.
    out.assign(bytes, bytes + size);
    KFileUnloadFile(data);
    return true;
}
