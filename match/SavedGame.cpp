// The saved-game file (see the header): its writer, the checked read of its
// head and the match start's read of its module sections.
#include "match/SavedGame.h"

#include "kavel/core/KByteStream.h"
#include "match/GameLoop.h"
#include "match/GameStateBlock.h"
#include "match/MatchStart.h"
#include "match/NetHousekeeping.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CBullet.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitTableSave.h"
#include "orders/Larvae.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderQueue.h"
#include "orders/PowerFields.h"
#include "pathing/Mask.h"
#include "pathing/PathData.h"
#include "pathing/PathSave.h"
#include "pathing/UnitPath.h"
#include "scenario/Creep.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/StartUnits.h"
#include "scenario/Triggers.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "state/CompressedBlock.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Writes a running match into a saved-game file and brings it back in two stages. The writer puts
// down a banner, the format word, the settings, the player slots, the state block, the local
// selection id and then the module sections, and the readers depend on that order.
// ReadSavedGameFile checks what comes before the sections and keeps it in gOpen and gLoadedSlots.
// OpenSavedGameForStart hands slots, map and options to the match start, and LoadGameState reopens
// the file at the remembered offset, reads the sections and then applies the state block.
constexpr uint32_t kFormatWord = uint32_t(kSaveFormatVersion) << 16 | kSaveFormatRevision;
constexpr uint8_t kBannerEnd = 0x1A;
constexpr uint32_t kBannerLimit = 64 * 1024; // far more than any banner
constexpr uint32_t kSlotBytes = 36;
constexpr uint32_t kTerrainMapTiles = 256 * 256;
constexpr uint32_t kSelectionBlockBytes = kSelectionIds * kSelectionSlots * 4;
constexpr uint32_t kMaxStringTableBytes = 0x10000 * 8; // 65535 offsets and their texts
constexpr uint32_t kMaxPathingBytes = 4 * 1024 * 1024;
constexpr uint32_t kSlotTypes = 8;
constexpr uint32_t kRaces = 8;
constexpr uint32_t kForces = 5;

// Offsets within the settings block and its game settings.
enum : uint32_t {
    kSetVersion = 0,
    kSetRevision = 2,
    kSetRandom = 4,
    kSetGame = kSaveGameRecordOffset,
    // The text widths used with these offsets follow from the next field: 28 - 4 = 24 for the
    // name, 77 - 52 = 25 for the host, 109 - 77 = 32 for the title. Moving one offset means
    // changing the sizes given to PutText, Terminated and SummarizeSavedGame.
    kGameName = kSetGame + 4,
    kGameSaveId = kSetGame + 28,
    kGameMapWidth = kSetGame + 32,
    kGameMapHeight = kSetGame + 34,
    kGamePlayers = kSetGame + 36,
    kGameMaxPlayers = kSetGame + 37,
    kGameSpeed = kSetGame + 38,
    kGameTileset = kSetGame + 48,
    kGameReplay = kSetGame + 50,
    kGameComputers = kSetGame + 51,
    kGameHost = kSetGame + 52,
    kGameMapTitle = kSetGame + 77,
    kGameOptions = kSetGame + 109,
};
// The option block's team count (0 for a game without teams).
constexpr uint32_t kOptionTeamCount = 16;

SavedGameHooks gHooks;
int32_t gFailWriteAt = -1;
int32_t gWritesDone = 0;

// Counts the save's writes; the one the tests chose fails.
bool WriteAllowed() {
    // Compares the count before this write, so an index of 0 fails the first one.
    return gWritesDone++ != gFailWriteAt;
}

// The head of a save that passed every check, held between ReadSavedGameFile and the start of the
// match, so LoadGameState need not read or check it again.
struct OpenSave {
    std::string path;
    SavedGameHeader header;
    std::vector<uint8_t> state; // the checked state record
};
std::unique_ptr<OpenSave> gOpen;

// ---- Writing ----

// Every part is attempted even after one failed; the save counts only when
// all of them were written.
struct SaveWriter {
    FILE* file = nullptr;
    bool ok = true;

    void Raw(const void* data, uint32_t size) {
        // `&=` evaluates its right side even when ok is already false, which is what keeps the
        // later parts and their counts coming.
        ok &= WriteAllowed() && std::fwrite(data, 1, size, file) == size;
    }
    void U32(uint32_t value) {
        uint8_t bytes[4];
        KStoreLE32(bytes, value);
        Raw(bytes, 4);
    }
    void Block(const void* data, uint32_t size) {
        ok &= WriteAllowed() && WriteCompressedBlock(data, size, file) != 0;
    }
    void SizedBlock(const std::vector<uint8_t>& data) {
        U32(uint32_t(data.size()));
        Block(data.data(), uint32_t(data.size()));
    }
    // The caller's argument is evaluated first, so the module has already written by the time this
    // runs. It adds one count of its own, which lets a test fail a section as a whole.
    void Section(bool written) { ok &= WriteAllowed() && written; }
};

// The file handle travels as the context and each callback casts it back. The sink does not own
// the file, and its writes enter the same count as those of SaveWriter.
SaveSink SinkOf(FILE* file) {
    SaveSink sink;
    sink.context = file;
    sink.write = [](void* f, const void* data, uint32_t size) {
        return WriteAllowed() && std::fwrite(data, 1, size, static_cast<FILE*>(f)) == size;
    };
    sink.writeCompressedBlock = [](void* f, const void* data, uint32_t size) {
        return WriteAllowed() && WriteCompressedBlock(data, size, static_cast<FILE*>(f)) != 0;
    };
    return sink;
}

LoadSource SourceOf(FILE* file) {
    LoadSource source;
    source.context = file;
    source.read = [](void* f, void* data, uint32_t size) {
        return std::fread(data, 1, size, static_cast<FILE*>(f)) == size;
    };
    source.readCompressedBlock = [](void* f, void* data, uint32_t size) {
        return ReadCompressedBlock(data, size, static_cast<FILE*>(f)) == 1;
    };
    return source;
}

uint32_t HumanSlots() {
    uint32_t humans = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        humans += PlayerSlots[slot].type == kSlotHuman;
    return humans;
}

// The banner; empty when the game has no human player to save for (or a
// single-player game has more than one).
std::string Banner(const std::string& path) {
    const std::string stars(52, '*');
    std::string b = stars + "\r\n";
    b += std::string("** Korvantis ") + (VersionText[0] ? VersionText : "1.0") + "\r\n";
    b += MultiplayerGame ? "** Multi Player Save Format ver 105.3 \r\n"
                         : "** Single Player Save Format ver 105.3 \r\n";
    b += stars + "\r\n";
    b += "\r\n  Filename:  " + path + "\r\n";
    bool first = true;
    for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
        if (PlayerSlots[slot].type != kSlotHuman)
            continue;
        b += first ? "   Players:  " : std::string(13, ' ');
        b += std::string(PlayerSlots[slot].name, strnlen(PlayerSlots[slot].name, kPlayerNameBytes)) + "\r\n";
        first = false;
    }
    // The text is built before the player count is tested; an empty result makes
    // WriteSavedGameFile stop before it creates a file.
    const uint32_t humans = HumanSlots();
    if (MultiplayerGame ? humans == 0 : humans != 1)
        return {};
    b += " Game Type:  Custom\r\n";
    b += std::string(" KVM Title:  ") + CurrentMapTitle + "\r\n";
    b += std::string("  KVM Path:  ") + CurrentMapPath + "\r\n\r\n";
    // SkipBanner stops at the first 0x1A, so this byte has to follow all the text, and the format
    // word comes directly behind it.
    b += char(kBannerEnd);
    return b;
}

// Zeroes the field, then copies at most size - 1 characters, so a 24-byte field keeps 23 and stays
// terminated as SettingsValid demands. The zero fill also keeps old memory out of the file.
void PutText(uint8_t* at, const char* text, uint32_t size) {
    std::memset(at, 0, size);
    std::memcpy(at, text, strnlen(text, size - 1));
}

std::array<uint8_t, kSaveSettingsBytes> SettingsBlock(uint32_t saveId) {
    std::array<uint8_t, kSaveSettingsBytes> s{};
    KByteWriter w(s.data(), s.size());
    w.WriteU16(kSaveFormatVersion);
    w.WriteU16(kSaveFormatRevision);
    w.WriteU32(GameRandomSeed);
    // Skips the name, which PutText fills in below. The writes then run on from +28 in the game
    // record: save id, width at +32, height at +34, the two player counts at +36 and +37, speed at
    // +38.
    w.Seek(kGameSaveId);
    w.WriteU32(saveId);
    w.WriteU16(MapTileWidth);
    w.WriteU16(MapTileHeight);
    w.WriteU8(NetPlayerCount);
    w.WriteU8(NetPlayerCount);
    w.WriteU8(GameSettingsSpeed);
    w.Seek(kGameTileset);
    w.WriteU16(TilesetIndex);
    w.WriteU8(ReplayPlayback ? 1 : 0);
    uint8_t computers = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        computers += PlayerSlots[slot].type == kSlotComputer;
    w.WriteU8(computers);
    KAVEL_ASSERT(w.Ok());
    const char* host = LocalPlayerName[0] ? LocalPlayerName : kDefaultPlayerName;
    PutText(s.data() + kGameName, host, 24);
    PutText(s.data() + kGameHost, host, 25);
    PutText(s.data() + kGameMapTitle, CurrentMapTitle, 32);
    std::memcpy(s.data() + kGameOptions, ScenarioSettings.gameOptions.data(), 32);
    return s;
}

// Writes each slot field by field, so struct padding stays out of the file: 4 + 4 + 1 + 1 + 1
// bytes and the name make the 36 that ReadSlots steps by.
std::array<uint8_t, kSaveSlotsBytes> SlotsBlock() {
    std::array<uint8_t, kSaveSlotsBytes> b{};
    KByteWriter w(b.data(), b.size());
    for (const PlayerSlot& slot : PlayerSlots) {
        w.WriteU32(slot.playerId);
        w.WriteU32(slot.networkPlayerId);
        w.WriteU8(slot.type);
        w.WriteU8(slot.race);
        w.WriteU8(slot.force);
        w.WriteBytes(slot.name, kPlayerNameBytes);
    }
    KAVEL_ASSERT(w.Ok() && w.Remaining() == 0);
    return b;
}

std::vector<uint8_t> U16Bytes(const uint16_t* values, size_t count) {
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(values[i]);
        out[2 * i + 1] = uint8_t(values[i] >> 8);
    }
    return out;
}

std::vector<uint8_t> SelectionBytes() {
    std::vector<uint8_t> out(kSelectionBlockBytes);
    KByteWriter w(out.data(), out.size());
    for (const SelectionSlots& slots : PlayerSelections)
        for (uint16_t id : slots)
            w.WriteU32(id);
    return out;
}

std::vector<uint8_t> PathingBytes() {
    if (!PathingData)
        return {};
    PathPoolImage pool;
    SavePathPool(pool);
    std::vector<uint8_t> out(PathingSaveSize());
    if (!SavePathingData(out.data(), uint32_t(out.size()), pool))
        return {};
    return out;
}

bool ScenarioBlockWrite(void* file, const void* data, uint32_t size) {
    return WriteAllowed() && WriteCompressedBlock(data, size, static_cast<FILE*>(file)) != 0;
}

bool ScenarioBlockRead(void* file, void* data, uint32_t size) {
    return ReadCompressedBlock(data, size, static_cast<FILE*>(file)) == 1;
}

// The order below is the format: ReadSections takes the parts in the same sequence, and nothing
// written here tags a section so that a reader could find its place again.
void WriteSections(SaveWriter& out) {
    const SaveSink sink = SinkOf(out.file);
    out.Section(SaveImages(sink));
    out.Section(SaveSprites(sink));
    out.Section(SaveThingies(sink));
    out.Section(SaveFlingies(sink));
    out.Section(SaveUnitTable(sink));
    out.Section(SaveBullets(sink));
    out.Section(SaveOrderNodes(sink));
    std::vector<uint8_t> covered = U16Bytes(CreepOriginalTileMap.data(), CreepOriginalTileMap.size());
    out.SizedBlock(covered);
    uint32_t edgeBytes = 0;
    const uint8_t* edges = GetCreepByteMap(edgeBytes);
    out.SizedBlock(edges ? std::vector<uint8_t>(edges, edges + edgeBytes) : std::vector<uint8_t>{});
    out.Section(SaveCreepLists(out.file) != 0);
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid during Block. Each of the two maps takes 65536 x 2 = 131072 bytes.
    out.Block(U16Bytes(MapTiles.data(), kTerrainMapTiles).data(), kTerrainMapTiles * 2);
    out.Block(U16Bytes(MegaTileMap.data(), kTerrainMapTiles).data(), kTerrainMapTiles * 2);
    std::vector<uint8_t> flags(kTerrainMapTiles * 4);
    for (uint32_t i = 0; i < kTerrainMapTiles; ++i)
        KStoreLE32(flags.data() + 4 * i, TileFlags[i]);
    out.Block(flags.data(), uint32_t(flags.size()));
    out.Section(SaveTriggerState(out.file) != 0);
    out.SizedBlock(ScenarioStringTableBytes());
    out.Block(SelectionBytes().data(), kSelectionBlockBytes);
    out.SizedBlock(PathingBytes());
    // Without the hook nothing is written, not even a mark, so a load needs the hook present
    // exactly when the save had it.
    if (gHooks.saveComputerPlayers)
        out.Section(gHooks.saveComputerPlayers(out.file));
    out.Section(SaveScenarioSettings(out.file, ScenarioBlockWrite) != 0);
    out.U32(uint32_t(ViewX));
    out.U32(uint32_t(ViewY));
}

// The unit table's references to the floors above it.
void InstallUnitSaveReferences() {
    // Starts from the hooks in use, so the ones not set here survive. Unit records hold order
    // nodes and paths as numbers in the file, which is why both the writer and LoadGameState call
    // this before the unit table is touched.
    UnitSaveHooks hooks = UnitSaveHooksInUse();
    hooks.orderNodeToSaved = OrderNodeToIndex;
    hooks.orderNodeFromSaved = OrderNodeFromIndex;
    hooks.pathToSaved = PathSaveNumber;
    hooks.pathFromSaved = PathFromSaveNumber;
    hooks.recordAcceptable = [](const CUnit& unit) { return LarvaSideIsValid(&unit); };
    SetUnitSaveHooks(hooks);
}

// ---- Reading ----

uint16_t U16At(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Leaves the file just behind the 0x1A, where the format word starts. The limit ends the search
// early in a large file that is no saved game.
bool SkipBanner(FILE* file) {
    for (uint32_t i = 0; i < kBannerLimit; ++i) {
        const int c = std::fgetc(file);
        if (c == EOF)
            return false;
        if (c == kBannerEnd)
            return true;
    }
    return false;
}

bool ReadU32(FILE* file, uint32_t& value) {
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4)
        return false;
    value = KLoadLE32(bytes);
    return true;
}

// Reads the banner, the format word and the settings; 0, 1 or 2 as the
// header read reports.
uint32_t ReadSettings(FILE* file, std::array<uint8_t, kSaveSettingsBytes>& settings) {
    uint32_t format = 0;
    if (!SkipBanner(file) || !ReadU32(file, format))
        return kSaveHeaderFailed;
    // The version is compared before the settings are read, since the block of another version
    // need not have this size. The revision in the low half does not matter here;
    // ReadSavedGameFile deals with it.
    if (format >> 16 != kSaveFormatVersion)
        return kSaveHeaderOtherVersion;
    if (ReadCompressedBlock(settings.data(), kSaveSettingsBytes, file) != 1)
        return kSaveHeaderFailed;
    return U16At(settings.data() + kSetVersion) == kSaveFormatVersion ? kSaveHeaderRead
                                                                      : kSaveHeaderOtherVersion;
}

bool Terminated(const uint8_t* text, uint32_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

bool SettingsValid(const std::array<uint8_t, kSaveSettingsBytes>& s, std::string& why) {
    const uint8_t* p = s.data();
    if (!Terminated(p + kGameName, 24) || !Terminated(p + kGameHost, 25) ||
        !Terminated(p + kGameMapTitle, 32)) {
        why = "a text of the settings is not terminated";
        return false;
    }
    if (p[kGameSpeed] >= kGameSpeedCount || U16At(p + kGameTileset) >= 8 || p[kGameComputers] > 8 ||
        p[kGameReplay] > 1 || p[kGameOptions + kOptionTeamCount] > kMaxTeams) {
        why = "a value of the settings is out of range";
        return false;
    }
    return true;
}

bool ReadSlots(FILE* file, std::array<PlayerSlot, kPlayerSlotCount>& slots, std::string& why) {
    std::array<uint8_t, kSaveSlotsBytes> b{};
    if (ReadCompressedBlock(b.data(), kSaveSlotsBytes, file) != 1) {
        why = "the player slots cannot be read";
        return false;
    }
    for (uint32_t i = 0; i < kPlayerSlotCount; ++i) {
        KByteReader r(b.data() + i * kSlotBytes, kSlotBytes);
        PlayerSlot& slot = slots[i];
        r.ReadU32(slot.playerId);
        r.ReadU32(slot.networkPlayerId);
        r.ReadU8(slot.type);
        r.ReadU8(slot.race);
        r.ReadU8(slot.force);
        r.ReadBytes(slot.name, kPlayerNameBytes);
        if (!r.Ok() || slot.type >= kSlotTypes || slot.race >= kRaces || slot.force >= kForces ||
            !Terminated(reinterpret_cast<const uint8_t*>(slot.name), kPlayerNameBytes)) {
            why = "a player slot is damaged";
            return false;
        }
    }
    return true;
}

std::array<PlayerSlot, kPlayerSlotCount> gLoadedSlots;

// `expected` fixes the exact size, or UINT32_MAX leaves it open up to `limit`. Both are tested
// before the buffer grows, since the size comes from the file. A size of 0 succeeds with an empty
// vector and reads no block.
bool ReadSizedBlock(FILE* file, std::vector<uint8_t>& out, uint32_t expected, uint32_t limit) {
    uint32_t size = 0;
    if (!ReadU32(file, size) || size > limit || (expected != UINT32_MAX && size != expected))
        return false;
    out.assign(size, 0);
    return size == 0 || ReadCompressedBlock(out.data(), size, file) == 1;
}

bool ReadObjectSections(FILE* file, uint32_t revision) {
    const LoadSource source = SourceOf(file);
    return LoadImages(source) && LoadSprites(source) && LoadThingies(source) && LoadFlingies(source) &&
           LoadUnitTable(source, revision) && LoadBullets(source, revision) && LoadOrderNodes(source);
}

// The live creep buffers give the required sizes, so they must already be set up for this map;
// blocks of another size are refused.
bool ReadCreep(FILE* file) {
    uint32_t coveredSize = 0, edgeSize = 0;
    GetCreepOriginalTiles(coveredSize);
    GetCreepByteMap(edgeSize);
    std::vector<uint8_t> covered, edges;
    if (!ReadSizedBlock(file, covered, coveredSize, coveredSize) ||
        !ReadSizedBlock(file, edges, edgeSize, edgeSize))
        return false;
    std::vector<uint8_t> coveredNative(covered.size());
    for (size_t i = 0; i + 1 < covered.size(); i += 2) {
        const uint16_t v = U16At(covered.data() + i);
        std::memcpy(coveredNative.data() + i, &v, 2);
    }
    return RestoreCreepMaps(edges.data(), uint32_t(edges.size()), coveredNative.data(),
                            uint32_t(coveredNative.size())) &&
           LoadCreepLists(file) != 0;
}

bool ReadTerrain(FILE* file) {
    std::vector<uint8_t> tiles(kTerrainMapTiles * 2), mega(kTerrainMapTiles * 2), flags(kTerrainMapTiles * 4);
    // All three blocks are read before the first global changes, so a short file leaves the
    // terrain maps as they were.
    if (ReadCompressedBlock(tiles.data(), uint32_t(tiles.size()), file) != 1 ||
        ReadCompressedBlock(mega.data(), uint32_t(mega.size()), file) != 1 ||
        ReadCompressedBlock(flags.data(), uint32_t(flags.size()), file) != 1)
        return false;
    for (uint32_t i = 0; i < kTerrainMapTiles; ++i) {
        MapTiles[i] = U16At(tiles.data() + 2 * i);
        MegaTileMap[i] = U16At(mega.data() + 2 * i);
        TileFlags[i] = KLoadLE32(flags.data() + 4 * i);
    }
    ForgetAppliedSight();
    return true;
}

bool ReadSelections(FILE* file) {
    std::vector<uint8_t> b(kSelectionBlockBytes);
    if (ReadCompressedBlock(b.data(), kSelectionBlockBytes, file) != 1)
        return false;
    for (uint32_t id = 0; id < kSelectionIds; ++id) {
        for (uint32_t slot = 0; slot < kSelectionSlots; ++slot) {
            const uint32_t v = KLoadLE32(b.data() + 4 * (id * kSelectionSlots + slot));
            // The index part may equal kUnitPoolSize but not pass it; the higher bits are let
            // through as long as the whole value fits 16 bits.
            if ((v & kUnitIndexMask) > kUnitPoolSize || v > 0xFFFF)
                return false;
            PlayerSelections[id][slot] = uint16_t(v);
        }
    }
    return true;
}

bool ReadPathing(FILE* file) {
    std::vector<uint8_t> block;
    // The block is read and its size checked before FreePathingData drops the present data. The
    // pool comes last, because LoadPathPool takes the image that LoadPathingData was given to
    // fill.
    if (!ReadSizedBlock(file, block, UINT32_MAX, kMaxPathingBytes) || block.empty())
        return false;
    FreePathingData();
    PathPoolImage pool;
    return LoadPathingData(block.data(), uint32_t(block.size()), pool) && LoadPathPool(pool);
}

bool ReadSections(FILE* file, uint32_t revision) {
    // A failure part way leaves the sections before it loaded; LoadGameState reports false in that
    // case and applies no state block.
    if (!ReadObjectSections(file, revision) || !ReadCreep(file) || !ReadTerrain(file))
        return false;
    if (!LoadTriggerState(file))
        return false;
    std::vector<uint8_t> strings;
    if (!ReadSizedBlock(file, strings, UINT32_MAX, kMaxStringTableBytes) ||
        !SetScenarioStringTable(std::move(strings)))
        return false;
    if (!ReadSelections(file) || !ReadPathing(file))
        return false;
    if (gHooks.loadComputerPlayers && !gHooks.loadComputerPlayers(file, revision))
        return false;
    uint32_t viewX = 0, viewY = 0;
    if (!LoadScenarioSettings(file, revision, ScenarioBlockRead) || !ReadU32(file, viewX) ||
        !ReadU32(file, viewY))
        return false;
    // The bound is inclusive at 32 per tile: on a map 64 tiles wide viewX may be 0..2048. A
    // position saved as negative reads as a huge unsigned value and is refused, and both are
    // checked before either is stored.
    if (viewX > uint32_t(MapTileWidth) * 32 || viewY > uint32_t(MapTileHeight) * 32)
        return false;
    ViewX = int32_t(viewX);
    ViewY = int32_t(viewY);
    return true;
}

} // namespace

SavedGameHooks SetSavedGameHooks(const SavedGameHooks& hooks) {
    const SavedGameHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const SavedGameHooks& SavedGameHooksInUse() {
    return gHooks;
}

// The index counts from the start of the next save, as WriteSavedGameFile resets the count; -1
// turns the failure off. The previous index is returned so that it can be restored.
int32_t SetSavedGameWriteFailure(int32_t index) {
    const int32_t previous = gFailWriteAt;
    gFailWriteAt = index;
    return previous;
}

namespace {

bool WriteSavedGameFile(const std::string& path, uint32_t saveId, std::string& why) {
    gWritesDone = 0;
    const std::string banner = Banner(path);
    if (banner.empty()) {
        why = "a saved game needs exactly one human player (single player) or at least one (multiplayer)";
        return false;
    }
    // Writing beside the target and renaming at the end leaves an existing save untouched when a
    // write fails. The banner above already names the final path.
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        why = "cannot create " + temporary;
        return false;
    }
    InstallUnitSaveReferences();
    SaveWriter out{file};
    out.Raw(banner.data(), uint32_t(banner.size()));
    out.U32(kFormatWord);
    const auto settings = SettingsBlock(saveId);
    out.Block(settings.data(), kSaveSettingsBytes);
    const auto slots = SlotsBlock();
    out.Block(slots.data(), kSaveSlotsBytes);
    std::vector<uint8_t> state(kGameStateBlockBytes);
    WriteGameStateBlock(state.data());
    out.Block(state.data(), kGameStateBlockBytes);
    out.U32(LocalSelectionId);
    WriteSections(out);
    // Closed before the rename, and its result counts because buffered data may fail only now. On
    // failure the temporary file is removed.
    const bool closed = std::fclose(file) == 0;
    if (!out.ok || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        why = "writing " + path + " failed";
        return false;
    }
    return true;
}

} // namespace

bool WriteSavedGame(const std::string& path, uint32_t saveId, std::string& why) {
    // Taken off before the sections are written and shown again afterwards through the hook, on
    // failure too, so a failed save does not cost the player the circles.
    RemoveAllCircles();
    const bool written = WriteSavedGameFile(path, saveId, why);
    if (gHooks.showSelectionCircles)
        gHooks.showSelectionCircles();
    return written;
}

SavedGameSummary SummarizeSavedGame(const std::array<uint8_t, kSaveSettingsBytes>& settings) {
    const uint8_t* p = settings.data();
    // Works on settings that ReadSavedGameHeader has not put through SettingsValid, so the text
    // length is bounded by the field and needs no terminator.
    const auto text = [p](uint32_t at, size_t size) {
        const char* from = reinterpret_cast<const char*>(p + at);
        return std::string(from, strnlen(from, size));
    };
    SavedGameSummary out;
    out.playersInGame = p[kGamePlayers];
    out.maxPlayers = p[kGameMaxPlayers];
    out.mapWidth = U16At(p + kGameMapWidth);
    out.mapHeight = U16At(p + kGameMapHeight);
    out.tileset = U16At(p + kGameTileset);
    out.gameName = text(kGameName, 24);
    out.mapTitle = text(kGameMapTitle, 32);
    return out;
}

uint32_t ReadSavedGameHeader(const std::string& path, std::array<uint8_t, kSaveSettingsBytes>& settings) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return kSaveHeaderFailed;
    const uint32_t result = ReadSettings(file, settings);
    const bool closed = std::fclose(file) == 0;
    return result == kSaveHeaderRead && !closed ? kSaveHeaderFailed : result;
}

// gOpen and gLoadedSlots are replaced only on success, so a refused file leaves the save opened
// before in place. `header` may be partly filled on failure.
bool ReadSavedGameFile(const std::string& path, SavedGameHeader& header, std::string& why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> state(kGameStateBlockBytes);
    std::array<PlayerSlot, kPlayerSlotCount> slots{};
    bool ok = false;
    const uint32_t read = ReadSettings(file, header.settings);
    if (read == kSaveHeaderOtherVersion)
        why = "the saved game is of another format version";
    else if (read != kSaveHeaderRead)
        why = "the banner or the settings cannot be read";
    else if (SettingsValid(header.settings, why) && ReadSlots(file, slots, why)) {
        if (ReadCompressedBlock(state.data(), kGameStateBlockBytes, file) != 1 ||
            !ReadU32(file, header.selectionPlayer) || header.selectionPlayer >= kSelectionIds) {
            why = "the match state cannot be read";
        } else {
            // A newer revision of the same version is read as the newest one known here. The state
            // block is converted before it is checked, so the check sees one layout.
            header.revision = U16At(header.settings.data() + kSetRevision);
            if (header.revision > kSaveFormatRevision)
                header.revision = kSaveFormatRevision;
            ConvertGameStateRevision(state.data(), header.revision);
            ok = CheckGameStateBlock(state.data(), why);
            // A single-player game is an expansion game whenever the expansion
            // is there; a multiplayer one is what its game was created as.
            const bool expansionNow =
                MultiplayerGame ? ScenarioSettings.expansionGame : ExpansionInstalled != 0;
            const bool expansionSaved = state[kStateExpansion] != 0;
            // The saved flag must match the present game. The second condition adds the case of a
            // multiplayer expansion game on a machine without the expansion, where the flags
            // agree. Testing `ok` first keeps the reason CheckGameStateBlock gave.
            if (ok && (expansionSaved != expansionNow || (expansionSaved && !ExpansionInstalled))) {
                why = "the saved game is of the other game";
                ok = false;
            }
        }
    }
    // Taken after the selection id, so on success it is where the module sections begin;
    // LoadGameState seeks to it.
    header.sectionsOffset = std::ftell(file);
    std::fclose(file);
    if (!ok)
        return false;
    header.randomSeed = KLoadLE32(header.settings.data() + kSetRandom);
    header.saveId = KLoadLE32(header.settings.data() + kGameSaveId);
    gOpen = std::make_unique<OpenSave>();
    gOpen->path = path;
    gOpen->header = header;
    gOpen->state = std::move(state);
    gLoadedSlots = slots;
    return true;
}

// Valid only after ReadSavedGameFile succeeded for the same path. From the state block just the
// map part is applied here; LoadGameState applies the block once the sections are in.
void OpenSavedGameForStart([[maybe_unused]] const std::string& path, const SavedGameHeader& header) {
    KAVEL_ASSERT(gOpen && gOpen->path == path && gOpen->header.sectionsOffset == header.sectionsOffset);
    PlayerSlots = gLoadedSlots;
    ApplyGameStateMap(gOpen->state.data());
    std::memcpy(ScenarioSettings.gameOptions.data(), header.settings.data() + kGameOptions, 32);
    GameSettingsSpeed = header.settings[kGameSpeed];
    OpenSaveFile = true;
}

void ResumeSavedGameSession() {
    if (!gOpen)
        return;
    PlayerSlots = gLoadedSlots;
    std::memcpy(ScenarioSettings.gameOptions.data(), gOpen->header.settings.data() + kGameOptions, 32);
    // The first human among slots 0..7 becomes the local player with network id 0: with a computer
    // in slot 0 and a human in slot 1, LocalPlayerId turns 1. Without a human slot the ids stay as
    // they are.
    for (uint8_t slot = 0; slot < 8; ++slot) {
        if (PlayerSlots[slot].type != kSlotHuman)
            continue;
        LocalPlayerId = slot;
        ScenarioSettings.localPlayerId = slot;
        PlayerSlots[slot].networkPlayerId = 0;
        break;
    }
}

bool OpenSavedGameStartInfo(OpeningInformation& out) {
    if (!gOpen)
        return false;
    out = ReadOpeningInfo(gOpen->state.data());
    return true;
}

void CloseSavedGame() {
    gOpen.reset();
    OpenSaveFile = false;
}

bool LoadGameState() {
    if (!gOpen)
        return false;
    InstallUnitSaveReferences();
    FILE* file = std::fopen(gOpen->path.c_str(), "rb");
    // Each && guards the next step: no seek without a file, no sections after a failed seek. The
    // head is not read again, as gOpen holds it.
    bool ok = file && std::fseek(file, gOpen->header.sectionsOffset, SEEK_SET) == 0 &&
              ReadSections(file, gOpen->header.revision);
    if (file)
        std::fclose(file);
    // Runs after all sections because the unit records name order nodes and paths by number, and
    // those are read after the unit table.
    ok = ok && FinishUnitTableLoad();
    if (ok)
        ReinitProvidersAfterLoad();
    if (ok) {
        ApplyGameState(gOpen->state.data());
        // Set after the sections and the providers, so a draw that changed the seed during the
        // load cannot shift the restored sequence.
        GameRandomSeed = gOpen->header.randomSeed;
        LocalSelectionId = gOpen->header.selectionPlayer;
        SetGameLoadedFromSave();
    } else {
        FreeScenarioStrings();
        ClearGameLoadedFromSave();
    }
    // The match start closes the saved game once its last step ran: the
    // steps after this one skip what the save brought.
    gOpen.reset();
    // On success the flag stays set after gOpen is gone, and CloseSavedGame clears it; a failed
    // load drops it here.
    if (!ok)
        OpenSaveFile = false;
    return ok;
}
