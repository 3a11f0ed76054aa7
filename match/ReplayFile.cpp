// Writing and loading replays, and the header's copies of the match set-up.
#include "match/ReplayFile.h"

#include "host/HostAssert.h"
#include "host/HostPath.h"
#include "kavel/core/KByteStream.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/ReplayCommandLog.h"
#include "match/SavedGameFolders.h"
#include "match/TurnPipeline.h"
#include "objects/PlayerColours.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Turns the set-up of a match, its command log and its scenario bytes into one file of compressed
// blocks, and reads such a file back for playback. Saving goes from SaveReplay through
// WriteReplayFile to WriteReplayBody, loading from LoadReplay to ReadReplayBody, and both ends
// meet in the shared ReplayHeaderRecord. FillReplayHeaderForRecording has to fill that record
// before a save, which adds only the expansion flag, the mission and the replay flag itself. After
// a load, RestoreReplaySettings copies the checked header into the match's globals. The functions
// that take a replay name build their paths through ReplayPath and treat an empty path as a
// refusal.
ReplayHeader ReplayHeaderRecord;
std::vector<uint8_t> ReplayScenarioData;

namespace {

constexpr uint16_t kMaxMapTiles = 256;
constexpr uint16_t kTilesets = 8;
constexpr uint8_t kMaxSlotType = 12;
constexpr uint8_t kMaxRace = 7;
constexpr uint8_t kForces = 4;
constexpr const char* kReplayFolder = "maps\\replays\\";

// The whole array goes out, the bytes after the terminator included, so a text takes the same N
// bytes whatever its length and the fields behind it keep their offsets.
template <size_t N>
void WriteText(KByteWriter& w, const char (&text)[N]) {
    w.WriteBytes(text, N);
}
template <size_t N>
void ReadText(KByteReader& r, char (&text)[N]) {
    r.ReadBytes(text, N);
    text[N - 1] = 0;
}

// The order and widths here are the file format, and ReadSettings must mirror them. The fields add
// up to 141 bytes: 42 up to the game sub-type, 10 from the template value to the computer count,
// then texts of 25 and 32 and the 32 options.
void WriteSettings(KByteWriter& w, const ReplayGameSettings& s) {
    w.WriteU32(s.gameId);
    WriteText(w, s.gameName);
    w.WriteU32(s.saveId);
    w.WriteU16(s.mapWidth);
    w.WriteU16(s.mapHeight);
    for (uint8_t b : {s.players, s.maxPlayers, s.speed, s.league, s.gameType, s.gameSubType})
        w.WriteU8(b);
    w.WriteU16(s.templateValue);
    w.WriteU32(s.reserved);
    w.WriteU16(s.tileset);
    w.WriteU8(s.replayFlag);
    w.WriteU8(s.computers);
    WriteText(w, s.hostName);
    WriteText(w, s.mapTitle);
    w.WriteBytes(s.options.data(), s.options.size());
}

void ReadSettings(KByteReader& r, ReplayGameSettings& s) {
    r.ReadU32(s.gameId);
    ReadText(r, s.gameName);
    r.ReadU32(s.saveId);
    r.ReadU16(s.mapWidth);
    r.ReadU16(s.mapHeight);
    for (uint8_t* b : {&s.players, &s.maxPlayers, &s.speed, &s.league, &s.gameType, &s.gameSubType})
        r.ReadU8(*b);
    r.ReadU16(s.templateValue);
    r.ReadU32(s.reserved);
    r.ReadU16(s.tileset);
    r.ReadU8(s.replayFlag);
    r.ReadU8(s.computers);
    ReadText(r, s.hostName);
    ReadText(r, s.mapTitle);
    r.ReadBytes(s.options.data(), s.options.size());
}

void WriteSlot(KByteWriter& w, const PlayerSlot& slot) {
    w.WriteU32(slot.playerId);
    w.WriteU32(slot.networkPlayerId);
    w.WriteU8(slot.type);
    w.WriteU8(slot.race);
    w.WriteU8(slot.force);
    WriteText(w, slot.name);
}

void ReadSlot(KByteReader& r, PlayerSlot& slot) {
    r.ReadU32(slot.playerId);
    r.ReadU32(slot.networkPlayerId);
    r.ReadU8(slot.type);
    r.ReadU8(slot.race);
    r.ReadU8(slot.force);
    ReadText(r, slot.name);
}

bool SettingsCanStart(const ReplayGameSettings& s) {
    return s.mapWidth > 0 && s.mapWidth <= kMaxMapTiles && s.mapHeight > 0 && s.mapHeight <= kMaxMapTiles &&
           s.tileset < kTilesets && s.speed < kGameSpeedCount;
}

// The limits on type and race are inclusive (0..12 and 0..7), those on force, player id and colour
// exclusive, so a force of 4 is refused. One bad slot or colour fails the whole header.
bool SlotsCanStart(const ReplayHeader& h) {
    for (uint32_t i = 0; i < kPlayerSlotCount; ++i) {
        const PlayerSlot& slot = h.slots[i];
        if (slot.type > kMaxSlotType || slot.race > kMaxRace || slot.force >= kForces ||
            slot.playerId >= kPlayerSlotCount)
            return false;
    }
    for (uint32_t colour : h.colours) {
        if (colour >= kPlayerCount)
            return false;
    }
    return true;
}

bool WriteU32Block(uint32_t value, FILE* file) {
    uint8_t bytes[4];
    KStoreLE32(bytes, value);
    return WriteCompressedBlock(bytes, 4, file) != 0;
}

bool ReadU32Block(uint32_t& value, FILE* file) {
    uint8_t bytes[4];
    if (!ReadCompressedBlock(bytes, 4, file))
        return false;
    value = KLoadLE32(bytes);
    return true;
}

// Writes the blocks in the one order ReadReplayBody accepts. On false the file may already hold
// some of them; WriteReplayFile then deletes it.
bool WriteReplayBody(FILE* file, const ReplayHeader& h, ReplayRecorder* log,
                     const std::vector<uint8_t>& scenario) {
    const auto header = SerializeReplayHeader(h);
    if (!WriteU32Block(kReplayMagic, file) ||
        WriteCompressedBlock(header.data(), kReplayHeaderBytes, file) == 0)
        return false;
    if (!log) {
        if (!WriteU32Block(0, file))
            return false;
    } else if (!WriteReplayCommands(file, *log)) {
        return false;
    }
    // The same bounds as on the reading side, so that no file is finished whose scenario the
    // loader would refuse.
    if (scenario.empty() || scenario.size() > kReplayScenarioMaxBytes)
        return false;
    return WriteU32Block(uint32_t(scenario.size()), file) &&
           WriteCompressedBlock(scenario.data(), uint32_t(scenario.size()), file) != 0;
}

// Header and scenario stay in locals until the last block has been read, so a failed load leaves
// ReplayHeaderRecord, CampaignMission and ReplayScenarioData as they were.
bool ReadReplayBody(FILE* file, uint8_t* expansion) {
    uint32_t magic = 0;
    if (!ReadU32Block(magic, file) || magic != kReplayMagic)
        return false;
    uint8_t headerBytes[kReplayHeaderBytes];
    ReplayHeader header;
    if (!ReadCompressedBlock(headerBytes, kReplayHeaderBytes, file) ||
        !ParseReplayHeader(headerBytes, header))
        return false;
    if (header.expansion) {
        // Reported before the installation check, so a caller that gets false can still tell that
        // the replay needs the expansion.
        if (expansion)
            *expansion = 1;
        if (!ExpansionInstalled)
            return false;
    }
    StartEmptyReplayLog();
    if (!ReadReplayCommands(file))
        return false;
    uint32_t length = 0;
    // The length comes from the file, so it is bounded before the vector is allocated: at most 16
    // MiB, and zero is refused.
    if (!ReadU32Block(length, file) || length == 0 || length > kReplayScenarioMaxBytes)
        return false;
    std::vector<uint8_t> scenario(length);
    if (!ReadCompressedBlock(scenario.data(), length, file))
        return false;
    ReplayHeaderRecord = header;
    CampaignMission = header.campaignMission;
    ReplayScenarioData = std::move(scenario);
    return true;
}

} // namespace

// The fields are stored one after another without struct padding: 20 bytes before the settings,
// 141 of settings, 12 slots of 36, 8 colours of 4 and 8 race bytes make 633.
std::array<uint8_t, kReplayHeaderBytes> SerializeReplayHeader(const ReplayHeader& h) {
    std::array<uint8_t, kReplayHeaderBytes> bytes{};
    KByteWriter w(bytes.data(), bytes.size());
    w.WriteU8(h.expansion);
    w.WriteU32(h.endFrame);
    w.WriteU16(h.campaignMission);
    w.WriteBytes(h.startParameters.data(), h.startParameters.size());
    KAVEL_ASSERT(w.Position() == kReplayHeaderSettingsOffset);
    WriteSettings(w, h.settings);
    for (const PlayerSlot& slot : h.slots)
        WriteSlot(w, slot);
    for (uint32_t colour : h.colours)
        w.WriteU32(colour);
    w.WriteBytes(h.raceSelectable.data(), h.raceSelectable.size());
    KAVEL_ASSERT(w.Ok() && w.Position() == kReplayHeaderBytes);
    return bytes;
}

// `bytes` must hold the full 633 bytes. The reads are not tested one by one: Ok and the final
// position are checked together at the end, and `out` is assigned only after every test passed.
bool ParseReplayHeader(const uint8_t* bytes, ReplayHeader& out) {
    KByteReader r(bytes, kReplayHeaderBytes);
    ReplayHeader h;
    r.ReadU8(h.expansion);
    r.ReadU32(h.endFrame);
    r.ReadU16(h.campaignMission);
    r.ReadBytes(h.startParameters.data(), h.startParameters.size());
    ReadSettings(r, h.settings);
    for (PlayerSlot& slot : h.slots)
        ReadSlot(r, slot);
    for (uint32_t& colour : h.colours)
        r.ReadU32(colour);
    r.ReadBytes(h.raceSelectable.data(), h.raceSelectable.size());
    if (!r.Ok() || r.Position() != kReplayHeaderBytes || h.settings.replayFlag == 0 ||
        !SettingsCanStart(h.settings) || !SlotsCanStart(h))
        return false;
    out = h;
    return true;
}

// The counterpart of the store in FillReplayHeaderForRecording: byte 0 holds a separate value, so
// the seed occupies bytes 1..4, low byte first.
uint32_t ReplaySessionSeed(const ReplayHeader& header) {
    return KLoadLE32(header.startParameters.data() + 1);
}

// Reads the match's globals, so map size, tileset, options, slots and colours must be in place
// before the call. The reset first clears what an earlier match or a loaded replay left, the end
// frame and the replay flag included.
void FillReplayHeaderForRecording() {
    ReplayHeader& h = ReplayHeaderRecord;
    h = {};
    h.startParameters[0] = 0x48;
    KStoreLE32(h.startParameters.data() + 1, SessionSeed);
    ReplayGameSettings& s = h.settings;
    s.mapWidth = MapTileWidth;
    s.mapHeight = MapTileHeight;
    s.tileset = TilesetIndex;
    s.speed = uint8_t(GameSpeed);
    s.gameType = ScenarioSettings.gameOptions[0];
    s.gameSubType = ScenarioSettings.gameOptions[1];
    // Two option bytes, low byte first: options 0x34 and 0x12 give 0x1234.
    s.templateValue = uint16_t(ScenarioSettings.gameOptions[2] | ScenarioSettings.gameOptions[3] << 8);
    s.league = ScenarioSettings.currentLeague;
    s.options = ScenarioSettings.gameOptions;
    std::snprintf(s.hostName, sizeof s.hostName, "%s", LocalPlayerName);
    std::snprintf(s.mapTitle, sizeof s.mapTitle, "%s", CurrentMapTitle);
    for (uint32_t i = 0; i < 8; ++i) {
        if (PlayerSlots[i].type == kSlotComputer)
            ++s.computers;
        else if (PlayerSlots[i].type == kSlotHuman)
            ++s.players;
        h.colours[i] = ColourSlot[i];
        h.raceSelectable[i] = MapRaceSelectable[i];
    }
    s.maxPlayers = s.players;
    h.slots = PlayerSlots;
}

void RestoreReplaySlots() {
    PlayerSlots = ReplayHeaderRecord.slots;
    for (uint32_t i = 0; i < 8; ++i)
        ColourSlot[i] = ReplayHeaderRecord.colours[i];
}

std::array<PlayerSlot, kPlayerSlotCount> LivePlayerSlots{};

void KeepLivePlayerSlots() {
    LivePlayerSlots = PlayerSlots;
}

void RestoreReplaySettings() {
    const ReplayGameSettings& s = ReplayHeaderRecord.settings;
    ScenarioSettings.gameOptions = s.options;
    GameSpeed = s.speed;
    RestoreReplaySlots();
}

bool IsValidReplayName(const std::string& name) {
    return IsValidFileName(name, kReplayNameLimit - 1);
}

bool IsValidFileName(const std::string& name, size_t maxLength) {
    if (name.empty() || name.size() > maxLength || name == "." || name == "..")
        return false;
    // Reading the bytes as unsigned keeps those from 128 up out of the control-byte test, so
    // accented or UTF-8 names pass; the length limit counts bytes, not letters.
    for (unsigned char c : name) {
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            return false;
    }
    return true;
}

std::string ReplayPath(const std::string& name) {
    if (!IsValidReplayName(name))
        return {};
    return host::ResolveForWrite(std::string(kReplayFolder) + name + ".rep", true);
}

int32_t SaveReplay(const std::string& name, bool replace) {
    const std::string path = ReplayPath(name);
    if (path.empty())
        return 0;
    // A delete can fail because the file has gone in the meantime, hence the second look: -1 is
    // returned only while the old file is still there.
    if (replace && host::IsFile(path) && !host::DeleteFileAt(path) && host::IsFile(path))
        return -1;
    ReplayHeaderRecord.expansion = ExpansionInstalled && ScenarioSettings.expansionGame ? 1 : 0;
    ReplayHeaderRecord.campaignMission = CampaignMission;
    ReplayHeaderRecord.settings.replayFlag = 1;
    std::vector<uint8_t> scenario;
    if (!ReadScenarioData(CurrentMapPath, scenario))
        return 0;
    return WriteReplayFile(path, ReplayHeaderRecord, CurrentReplayRecorder(), scenario) ? 1 : 0;
}

bool WriteReplayFile(const std::string& path, const ReplayHeader& header, ReplayRecorder* log,
                     const std::vector<uint8_t>& scenario) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = WriteReplayBody(file, header, log, scenario);
    // fclose comes first in the test so that it runs whatever `ok` says, and its result counts
    // because buffered bytes may reach the disk only then. The file is closed before it is
    // deleted.
    if (std::fclose(file) != 0 || !ok) {
        host::DeleteFileAt(path);
        return false;
    }
    return true;
}

bool LoadReplay(const std::string& path, uint8_t* expansion) {
    if (expansion)
        *expansion = 0;
    std::string native = path;
    // A leading slash marks a native path, which is opened as given; other names are looked up by
    // ResolveForRead. An empty path skips the lookup and fails at fopen.
    if (!path.empty() && path[0] != '/') {
        const auto found = host::ResolveForRead(path);
        if (!found)
            return false;
        native = *found;
    }
    FILE* file = std::fopen(native.c_str(), "rb");
    if (!file)
        return false;
    const bool ok = ReadReplayBody(file, expansion);
    std::fclose(file);
    return ok;
}

void FreeReplayScenarioData() {
    ReplayScenarioData.clear();
    ReplayScenarioData.shrink_to_fit();
}

bool CopyLastReplay(const std::string& name) {
    const std::string from = ReplayPath(kLastReplayName);
    const std::string to = ReplayPath(name);
    return !from.empty() && !to.empty() && CopyFileInPieces(from, to);
}

bool CopyFileInPieces(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    // When the target cannot be opened the loop is skipped, but control still reaches the fclose
    // of the source.
    bool ok = out != nullptr;
    uint8_t piece[16384];
    while (ok) {
        const size_t n = std::fread(piece, 1, sizeof piece, in);
        if (n == 0)
            break;
        ok = std::fwrite(piece, 1, n, out) == n;
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (out && std::fclose(out) != 0)
        ok = false;
    return ok;
}

std::vector<std::string> ListReplayNames() {
    std::vector<std::string> names;
    std::vector<std::string> folders{host::UserDir() + host::ToSlashes(kReplayFolder)};
    const std::string program = host::ProgramDir() + host::ToSlashes(kReplayFolder);
    if (program != folders.front())
        folders.push_back(program);
    for (const std::string& folder : folders)
        FindFilesRecursive(folder, ".rep", false, [&names](const std::string& path) {
            const std::string file = std::filesystem::path(path).filename().string();
            const std::string name = file.substr(0, file.size() - 4);
            // The user folder is searched first, and a name found again in the program folder is
            // not listed twice.
            if (IsValidReplayName(name) && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            return true;
        });
    return names;
}

bool DeleteReplay(const std::string& name) {
    const std::string path = ReplayPath(name);
    return !path.empty() && host::IsFile(path) && host::DeleteFileAt(path);
}

bool ReplayExists(const std::string& name) {
    const std::string path = ReplayPath(name);
    return !path.empty() && host::IsFile(path);
}
