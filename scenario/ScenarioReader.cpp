// The scenario file reader: chunk walk, format versions, load phases.
#include "scenario/ScenarioReader.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "scenario/MapArchive.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioSections.h"
#include "scenario/Triggers.h"

#include <cstdio>
#include <cstring>

// Turns a map's scenario data into match state by splitting the buffer into tagged chunks and
// running handlers from a list chosen by the map's format version and by the phase.
// ReadScenarioHeader comes first: it fills the slots and the title and records CurrentMapPath,
// which the briefing load and the non-replay game load then need. Each phase checks the version
// again before its own list runs. Bytes come from the game's archives, the map's own archive or,
// in replay playback, from memory. Handlers deliver results through globals and, in the header
// phase, through the ScenarioInfo passed as context.
ScenarioMatchSettings ScenarioSettings;

char CurrentMapPath[kMapPathChars] = {};
char CurrentMapTitle[kMapTitleChars] = {};
// Set by ReadScenarioFile for maps outside a campaign. Whoever calls that function must close it,
// except the briefing load, which leaves it open; the next such read closes a leftover handle
// before opening another.
HKARCHIVE MapArchive = nullptr;
std::array<PlayerSlot, kPlayerSlotCount> MapPlayerSlots{};
// Holds 1 for a slot whose race was selectable before FinishMapSlots made it random, so that the
// choice is still known afterwards.
std::array<uint8_t, 8> MapRaceSelectable{};
bool ScenarioHeaderRead = false;
// Non-zero makes ReadScenarioFile look in the game's archives instead of opening the map as an
// archive.
uint16_t CampaignMission = 0;

namespace {

constexpr uint8_t kRaceSelectable = 5;
constexpr uint8_t kRaceRandom = 6;

uint32_t AcceptAnything(const ScenarioChunk&, uint32_t, void*) {
    return 1;
}

// The size is tested before the copy because ReadChunkData copies chunk.size bytes without knowing
// the room at the destination. The value is little-endian: bytes 0x3B 0x00 give 59. The context
// must be a ScenarioInfo; with several VER chunks the last one counts.
uint32_t ReadVersion(const ScenarioChunk& chunk, uint32_t size, void* context) {
    uint8_t bytes[2];
    if (size != sizeof(bytes) || !ReadChunkData(chunk, bytes))
        return 0;
    static_cast<ScenarioInfo*>(context)->version = uint16_t(bytes[0] | bytes[1] << 8);
    return 1;
}

// TYPE may be missing, but a scenario without VER fails before any format is looked up.
constexpr TSECTIONDEF kVersionList[] = {
    {ScenarioTag("TYPE"), AcceptAnything, 0},
    {ScenarioTag("VER "), ReadVersion, 1},
};

// Handlers run in row order, not in the order of the chunks in the file, so moving a row changes
// which section is applied first. This holds for all the lists below.
constexpr TSECTIONDEF kHeaderList[] = {
    {ScenarioTag("VER "), ReadVersion, 1},     {ScenarioTag("DIM "), ReadDimSection, 1},
    {ScenarioTag("ERA "), ReadEraSection, 1},  {ScenarioTag("OWNR"), ReadOwnrSection, 1},
    {ScenarioTag("SIDE"), ReadSideSection, 1}, {ScenarioTag("STR "), ReadStrSection, 1},
    {ScenarioTag("SPRP"), ReadSprpSection, 1}, {ScenarioTag("FORC"), ReadForcSection, 1},
    {ScenarioTag("VCOD"), ReadVcodSection, 1},
};

constexpr TSECTIONDEF kBriefingList[] = {
    {ScenarioTag("STR "), ReadStrSection, 1},
    {ScenarioTag("MBRF"), ReadMbrfSection, 1},
};

// Chosen in place of the full game list when the game type replaces the map's rules; the map's
// triggers, locations and unit, upgrade and tech rules are then not read.
constexpr TSECTIONDEF kTerrainList[] = {
    {ScenarioTag("STR "), ReadStrSection, 1},
    {ScenarioTag("MTXM"), ReadMtxmSection, 1},
    {ScenarioTag("THG2"), ReadThg2Section, 1},
    {ScenarioTag("UNIT"), ReadUnitSection, 1},
};

constexpr TSECTIONDEF kTerrainList205[] = {
    {ScenarioTag("STR "), ReadStrSection, 1},  {ScenarioTag("MTXM"), ReadMtxmSection, 1},
    {ScenarioTag("THG2"), ReadThg2Section, 1}, {ScenarioTag("UNIT"), ReadUnitSection, 1},
    {ScenarioTag("COLR"), ReadColrSection, 1},
};

// The full game lists of formats 59 and 63 differ only in their locations.
constexpr std::array<TSECTIONDEF, 19> GameListWithLocations(SectionHandler readLocations) {
    // The rows with a lowercase x are optional here, so a map without them still loads. Where
    // present, they run after the required rule sections.
    return {{
        {ScenarioTag("STR "), ReadStrSection, 1},  {ScenarioTag("MTXM"), ReadMtxmSection, 1},
        {ScenarioTag("THG2"), ReadThg2Section, 1}, {ScenarioTag("MASK"), ReadMaskSection, 1},
        {ScenarioTag("UNIS"), ReadUnisSection, 1}, {ScenarioTag("UPGS"), ReadUpgsSection, 1},
        {ScenarioTag("TECS"), ReadTecsSection, 1}, {ScenarioTag("PUNI"), ReadPuniSection, 1},
        {ScenarioTag("UPGR"), ReadUpgrSection, 1}, {ScenarioTag("PTEC"), ReadPtecSection, 1},
        {ScenarioTag("UNIx"), ReadUnixSection, 0}, {ScenarioTag("UPGx"), ReadUpgxSection, 0},
        {ScenarioTag("TECx"), ReadTecxSection, 0}, {ScenarioTag("PUPx"), ReadPupxSection, 0},
        {ScenarioTag("PTEx"), ReadPtexSection, 0}, {ScenarioTag("UNIT"), ReadUnitSection, 1},
        {ScenarioTag("UPRP"), ReadUprpSection, 1}, {ScenarioTag("MRGN"), readLocations, 1},
        {ScenarioTag("TRIG"), ReadTrigSection, 1},
    }};
}

constexpr std::array<TSECTIONDEF, 19> kGameList59 = GameListWithLocations(ReadMrgn64Section);
constexpr std::array<TSECTIONDEF, 19> kGameList63 = GameListWithLocations(ReadMrgn255Section);

// Here the x sections are required, and UNIS, UPGS, TECS, UPGR and PTEC have no rows, so such
// chunks are skipped even if the map carries them. PUNI is still read.
constexpr TSECTIONDEF kGameList205[] = {
    {ScenarioTag("STR "), ReadStrSection, 1},     {ScenarioTag("MTXM"), ReadMtxmSection, 1},
    {ScenarioTag("THG2"), ReadThg2Section, 1},    {ScenarioTag("MASK"), ReadMaskSection, 1},
    {ScenarioTag("UNIx"), ReadUnixSection, 1},    {ScenarioTag("UPGx"), ReadUpgxSection, 1},
    {ScenarioTag("TECx"), ReadTecxSection, 1},    {ScenarioTag("PUNI"), ReadPuniSection, 1},
    {ScenarioTag("PUPx"), ReadPupxSection, 1},    {ScenarioTag("PTEx"), ReadPtexSection, 1},
    {ScenarioTag("UNIT"), ReadUnitSection, 1},    {ScenarioTag("UPRP"), ReadUprpSection, 1},
    {ScenarioTag("MRGN"), ReadMrgn255Section, 1}, {ScenarioTag("TRIG"), ReadTrigSection, 1},
    {ScenarioTag("COLR"), ReadColrSection, 1},
};

// Only points at the rows; the tables it is built from are constants that last for the whole
// program.
struct SectionList {
    const TSECTIONDEF* rows;
    uint32_t count;
};

template <size_t N>
constexpr SectionList ListOf(const TSECTIONDEF (&rows)[N]) {
    return {rows, uint32_t(N)};
}

template <size_t N>
constexpr SectionList ListOf(const std::array<TSECTIONDEF, N>& rows) {
    return {rows.data(), uint32_t(N)};
}

// One record per format: the header, briefing, terrain-only and full game
// lists, and whether the format needs the expansion.
struct TFORMATVERSION {
    uint16_t version;
    SectionList header, briefing, terrainOnly, game;
    bool needsExpansion;
};

// CheckScenarioVersion hands out positions in this table, and RunFormatList uses them as its
// index.
constexpr TFORMATVERSION kFormats[kFormatCount] = {
    {kVersion59, ListOf(kHeaderList), ListOf(kBriefingList), ListOf(kTerrainList), ListOf(kGameList59),
     false},
    {kVersion63, ListOf(kHeaderList), ListOf(kBriefingList), ListOf(kTerrainList), ListOf(kGameList63),
     false},
    {kVersion205, ListOf(kHeaderList), ListOf(kBriefingList), ListOf(kTerrainList205), ListOf(kGameList205),
     true},
};

// Lists the chunks of a buffer in file order. False when a chunk's data runs
// past the end of the buffer or there are more chunks than any map has: the
// walk only moves forward, so it cannot loop or leave the buffer.
bool ListChunks(const uint8_t* buffer, uint32_t size, std::vector<ScenarioChunk>& chunks) {
    const uint8_t* end = buffer + size;
    // Kept in 64 bits so that a huge chunk size cannot wrap: data starting at 8 with size
    // 0xFFFFFFFF gives 0x100000007, which fails the check against the buffer size.
    uint64_t position = 0;
    // Trailing bytes too few for a chunk head end the walk without an error, and an empty buffer
    // gives an empty list.
    while (position + kChunkHeadBytes <= size) {
        if (chunks.size() == kMaxScenarioChunks)
            return false;
        KByteReader head(buffer + position, kChunkHeadBytes);
        ScenarioChunk chunk;
        head.ReadU32(chunk.tag);
        head.ReadU32(chunk.size);
        const uint64_t dataStart = position + kChunkHeadBytes;
        chunk.data = buffer + dataStart;
        chunk.end = end;
        chunks.push_back(chunk);
        const uint64_t next = dataStart + chunk.size;
        // A chunk that ends exactly at the end of the buffer is accepted. On failure the bad chunk
        // is already in the list, so the caller must discard the result.
        if (next > size)
            return false;
        position = next;
    }
    return true;
}

const SectionList& GameListOf(const TFORMATVERSION& format) {
    return GameTypeReplacesMapRules() ? format.terrainOnly : format.game;
}

bool RunList(const SectionList& list, const uint8_t* buffer, uint32_t size, void* context) {
    return ParseChunks(list.count, size, list.rows, buffer, context) != 0;
}

// Checks the format and runs the list that `pick` chooses over the buffer.
template <typename Pick>
bool RunFormatList(const uint8_t* buffer, uint32_t size, ScenarioInfo* info, void* context, Pick pick) {
    // The buffer is walked twice, once for the version and once for the chosen list, so no section
    // handler of that list runs for an unknown format. A null info is allowed; the version then
    // goes into a local record.
    uint32_t index = 0;
    if (!CheckScenarioVersion(info, buffer, &index, size))
        return false;
    return RunList(pick(kFormats[index]), buffer, size, context);
}

// Reads the scenario of a map into `out`: from the game's archives for a
// campaign mission, else from the map's own archive, which stays open in
// MapArchive. The league condition of the map goes into `league`.
bool ReadScenarioFile(const char* mapPath, std::vector<uint8_t>& out, uint32_t* league) {
    if (league)
        *league = 0;
    void* data = nullptr;
    uint32_t size = 0;
    if (CampaignMission != 0) {
        char name[kMapPathChars];
        const int length = std::snprintf(name, sizeof(name), "%s\\%s", mapPath, kScenarioFileName);
        // snprintf returns the length it needed, so a value at or above the buffer size means the
        // name was cut and would point at a different file.
        if (length < 0 || uint32_t(length) >= sizeof(name) || !KFileLoadFile(name, &data, &size, 0, nullptr))
            return false;
    } else {
        uint32_t condition = 0;
        CloseMapArchive(); // a map left open by the briefing room
        if (!OpenMapArchive(mapPath, &condition, true, &MapArchive))
            return false;
        if (league)
            *league = condition;
        // Only the map's own archive: a downloaded map cannot name the game's files.
        if (!KFileLoadFileEx(MapArchive, kScenarioFileName, &data, &size, 0, 0, nullptr)) {
            CloseMapArchive();
            return false;
        }
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied so that the loader's memory can be released here and the caller's
    // vector stands on its own. Every failure returns before this point and leaves `out`
    // untouched.
    out.assign(bytes, bytes + size);
    KFileUnloadFile(data);
    return true;
}

// The slots after the header phase: ids set, selectable races made random,
// slots 8..11 emptied.
void FinishMapSlots() {
    // The test reads the old value and then decrements, so the body runs from the last slot down
    // to 0 and the unsigned counter ends the loop before it could wrap inside it.
    for (uint32_t slot = kPlayerSlotCount; slot-- > 0;) {
        PlayerSlot& s = MapPlayerSlots[slot];
        s.playerId = slot;
        s.networkPlayerId = 0xFFFFFFFF;
        // Runs before the emptying below: a selectable race in slot 9 first becomes random and
        // then 0, and is not marked, since MapRaceSelectable covers slots 0..7 only.
        if (s.race == kRaceSelectable) {
            s.race = kRaceRandom;
            if (slot < MapRaceSelectable.size())
                MapRaceSelectable[slot] = 1;
        }
        if (slot >= 8) {
            s.type = 0;
            s.race = 0;
            s.force = 0;
        }
    }
}

// Cuts the text to fit, always terminates it, and turns null into an empty string. The "%s" format
// keeps percent signs in a map title as plain text.
void CopyText(char* to, uint32_t capacity, const char* from) {
    std::snprintf(to, capacity, "%s", from ? from : "");
}

} // namespace

bool GameTypeReplacesMapRules() {
    const auto& o = ScenarioSettings.gameOptions;
    return o[8] != 0 || o[12] != 0 || o[18] != 0;
}

// Checks the whole chunk structure, then the required tags, and only then runs handlers, so a
// malformed buffer or a missing section changes nothing. A null buffer counts as having no chunks
// and fails as soon as a row is required. Tags without a row are ignored.
uint32_t ParseChunks(uint32_t rowCount, uint32_t bufferSize, const TSECTIONDEF* list, const uint8_t* buffer,
                     void* context) {
    std::vector<ScenarioChunk> chunks;
    if (buffer && !ListChunks(buffer, bufferSize, chunks)) {
        KErrSetLastError(KERR_HANDLE_EOF);
        return 0;
    }
    const auto hasTag = [&](uint32_t tag) {
        for (const ScenarioChunk& c : chunks)
            if (c.tag == tag)
                return true;
        return false;
    };
    for (uint32_t row = 0; row < rowCount; ++row)
        if (list[row].required && !hasTag(list[row].tag))
            return 0;
    for (uint32_t row = 0; row < rowCount; ++row) {
        if (!list[row].handler)
            continue;
        // A tag that occurs several times reaches its handler once per chunk, in file order. The
        // first handler to return 0 stops the run, and what earlier handlers stored stays.
        for (const ScenarioChunk& c : chunks)
            if (c.tag == list[row].tag && !list[row].handler(c, c.size, context))
                return 0;
    }
    return 1;
}

// The destination must have room for chunk.size bytes; handlers have to check the size first. An
// empty chunk succeeds without touching the destination.
uint32_t ReadChunkData(const ScenarioChunk& chunk, void* destination) {
    // Compared as distances, so that no size can wrap the comparison.
    if (chunk.data > chunk.end || uint64_t(chunk.size) > uint64_t(chunk.end - chunk.data))
        return 0;
    if (chunk.size)
        std::memcpy(destination, chunk.data, chunk.size);
    return 1;
}

uint32_t CheckScenarioVersion(ScenarioInfo* info, const uint8_t* buffer, uint32_t* formatIndex,
                              uint32_t size) {
    if (!formatIndex || !buffer) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    *formatIndex = 0;
    // Stands in when the caller passes no info, so the version always has somewhere to go.
    ScenarioInfo own;
    ScenarioInfo* target = info ? info : &own;
    if (!ParseChunks(uint32_t(std::size(kVersionList)), size, kVersionList, buffer, target))
        return 0;
    for (uint32_t i = kFormatCount; i-- > 0;) {
        if (kFormats[i].version != target->version)
            continue;
        // A format that needs the expansion is refused outright in a base game. As *formatIndex is
        // 0 on failure too, only the return value tells success from the first format.
        if (kFormats[i].needsExpansion && !ScenarioSettings.expansionGame)
            return 0;
        *formatIndex = i;
        return 1;
    }
    return 0;
}

// In the header phase the context is also the info that receives the version. In the game phase
// handlers get a null context, which works for ReadVersion only because no game list contains it.
uint32_t RunScenarioPhase(const uint8_t* buffer, uint32_t size, uint32_t phase, void* context) {
    if (phase == kPhaseHeader) {
        auto* info = static_cast<ScenarioInfo*>(context);
        return RunFormatList(buffer, size, info, context, [](const TFORMATVERSION& f) { return f.header; });
    }
    if (phase == kPhaseGame)
        return RunFormatList(buffer, size, nullptr, nullptr, GameListOf);
    return 0;
}

uint32_t RunBriefingPhase(const uint8_t* buffer, uint32_t size) {
    return RunFormatList(buffer, size, nullptr, nullptr, [](const TFORMATVERSION& f) { return f.briefing; });
}

uint32_t ReadScenarioHeaderFile(const char* mapPath, ScenarioInfo* info) {
    if (!mapPath || !*mapPath || !info) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<uint8_t> data;
    uint32_t league = 0;
    if (!ReadScenarioFile(mapPath, data, &league))
        return 0;
    // Stored before the phase so that it is already in place while the header handlers run.
    info->leagueCondition = league;
    const uint32_t ok = RunScenarioPhase(data.data(), uint32_t(data.size()), kPhaseHeader, info);
    // The phase may have replaced the info's version; the league stays.
    info->leagueCondition = league;
    CloseMapArchive();
    return ok;
}

// Resets the slots and the info, runs the header phase, then publishes the result. CurrentMapPath
// is cleared first and filled only on success, so after a failed read the briefing load, and the
// game load outside a replay, return 0 instead of using the previous map.
uint32_t ReadScenarioHeader(const char* mapPath, ScenarioInfo* info, bool keepCampaign) {
    if (!info) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    CurrentMapPath[0] = 0;
    // Must happen before the file is read, because the mission number decides where
    // ReadScenarioFile looks.
    if (!keepCampaign)
        CampaignMission = 0;
    MapPlayerSlots.fill(PlayerSlot{});
    MapRaceSelectable.fill(0);
    *info = ScenarioInfo{};
    if (ScenarioSettings.replayPlayback) {
        const std::vector<uint8_t>& data = ScenarioSettings.replayMapData;
        if (!RunScenarioPhase(data.data(), uint32_t(data.size()), kPhaseHeader, info))
            return 0;
    } else if (!mapPath || !*mapPath || !ReadScenarioHeaderFile(mapPath, info)) {
        return 0;
    }
    FinishMapSlots();
    // Copied only after FinishMapSlots, so the match slots receive the random races and the
    // emptied upper slots rather than the raw map values.
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        const PlayerSlot& from = MapPlayerSlots[slot];
        PlayerSlot& to = PlayerSlots[slot];
        to.playerId = from.playerId;
        to.networkPlayerId = from.networkPlayerId;
        to.type = from.type;
        to.race = from.race;
        to.force = from.force;
    }
    ApplyScenarioForces(*info);
    CopyText(CurrentMapPath, sizeof(CurrentMapPath), mapPath);
    if (!keepCampaign)
        CampaignMission = 0;
    ScenarioHeaderRead = true;
    CopyText(CurrentMapTitle, sizeof(CurrentMapTitle), GetScenarioString(info->nameId));
    return 1;
}

uint32_t LoadBriefingSections() {
    if (!CurrentMapPath[0])
        return 0;
    std::vector<uint8_t> data;
    if (!ReadScenarioFile(CurrentMapPath, data, nullptr))
        return 0;
    // Cleared only once the file has been read, so a failed read keeps the earlier triggers;
    // without it, repeated loads could mix old briefing triggers with new ones.
    BriefingTriggers.clear();
    // The briefing room keeps the map archive open and closes it itself.
    return RunBriefingPhase(data.data(), uint32_t(data.size()));
}

uint32_t LoadScenarioFromArchive(const char* mapPath) {
    if (!mapPath || !*mapPath) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<uint8_t> data;
    if (!ReadScenarioFile(mapPath, data, nullptr))
        return 0;
    const uint32_t ok = RunScenarioPhase(data.data(), uint32_t(data.size()), kPhaseGame, nullptr);
    CloseMapArchive();
    return ok;
}

// Placements are reset before anything can fail. A replay supplies its own map data, so it needs
// neither CurrentMapPath nor an archive.
uint32_t LoadScenarioGame() {
    ResetScenarioPlacements();
    if (ScenarioSettings.replayPlayback) {
        const std::vector<uint8_t>& data = ScenarioSettings.replayMapData;
        return RunScenarioPhase(data.data(), uint32_t(data.size()), kPhaseGame, nullptr);
    }
    if (!CurrentMapPath[0])
        return 0;
    return LoadScenarioFromArchive(CurrentMapPath);
}

// Delivers the raw scenario bytes without checking chunks or version. `out` is empty after any
// failure, and the archive is closed either way.
bool ReadScenarioData(const char* mapPath, std::vector<uint8_t>& out) {
    out.clear();
    if (!mapPath || !*mapPath) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return false;
    }
    const bool ok = ReadScenarioFile(mapPath, out, nullptr);
    CloseMapArchive();
    return ok;
}
