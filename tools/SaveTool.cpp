// Splitting, joining, listing and rewriting saved games (see the header).
#include "tools/SaveTool.h"

#include "kavel/core/KByteStream.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/UnitTableSave.h"
#include "scenario/RuleTables.h"
#include "state/CompressedBlock.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tools {
namespace {

constexpr uint32_t kSettingsBytes = 181;
constexpr uint32_t kSlotsBytes = 432;
constexpr uint32_t kStateBytes = 96000;
constexpr uint32_t kUnitSlots = 1700;
constexpr uint32_t kSpriteRowTables = 2 * kSpriteRowCount * 4;
constexpr uint32_t kFlingyEntryBytes = 2 + kFlingyRecordBytes;
constexpr long kUnitListIdBytes = 21 * 4; // the cloak head, the map lists' ends, the player lists' heads
// The computer players' section: the region count block, the blocks up to
// the banker (military pool, eight region arrays, guards, their heads,
// workers, buildings, towns, their heads), the banker's eight records (1,236
// bytes before revision 3: without the tracked unit and the area), then the
// threads and base locations.
constexpr uint32_t kAiBlocksBeforeBanker = 15;
constexpr uint32_t kAiBankerRecordBytes = 1256;
constexpr uint32_t kAiOldBankerRecordBytes = 1236;
// The state record's moved tables (present place, older place, older size).
struct MovedTable {
    uint32_t present, old, size;
};
constexpr MovedTable kResearching{65856, 57204, 36};
constexpr MovedTable kUpgrading{66288, 58344, 72};
constexpr MovedTable kSwitches{60240, 58892, 4};
constexpr MovedTable kLocations{60272, 58960, 64 * 20};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The bytes as a file the block reader and writer work on.
File MemoryFile(const std::vector<uint8_t>& bytes) {
    File file(std::tmpfile());
    if (file && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return nullptr;
    if (file)
        std::rewind(file.get());
    return file;
}

std::vector<uint8_t> FileBytes(FILE* file) {
    std::vector<uint8_t> out;
    std::rewind(file);
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    return out;
}

bool ReadU32(FILE* file, uint32_t& value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return false;
    value = KLoadLE32(b);
    return true;
}

bool ReadU16(FILE* file, uint16_t& value) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, file) != 2)
        return false;
    value = uint16_t(b[0] | b[1] << 8);
    return true;
}

void PutU32(FILE* file, uint32_t value) {
    uint8_t b[4];
    KStoreLE32(b, value);
    std::fwrite(b, 1, 4, file);
}

bool ReadBlock(FILE* file, uint32_t size, std::vector<uint8_t>& out) {
    out.assign(size, 0);
    return ReadCompressedBlock(out.data(), size, file) == 1;
}

// Copies the raw bytes from `from` to the file's current position.
void CopyRaw(FILE* file, long from, std::vector<uint8_t>& to) {
    const long end = std::ftell(file);
    std::fseek(file, from, SEEK_SET);
    const size_t start = to.size();
    to.resize(start + size_t(end - from));
    if (end > from && std::fread(to.data() + start, 1, size_t(end - from), file) != size_t(end - from))
        to.resize(start);
}

// Skips a pool section (a u16 count, then a block of count entries).
bool SkipPool(FILE* file, uint32_t entryBytes) {
    uint16_t count = 0;
    if (!ReadU16(file, count))
        return false;
    std::vector<uint8_t> block;
    return count == 0 || ReadBlock(file, uint32_t(count) * entryBytes, block);
}

// The sections before the unit table: images, sprites (with their row
// tables), the two thingy pools and the free flingy.
bool SkipObjectsBeforeUnits(FILE* file) {
    uint8_t rows[kSpriteRowTables];
    return SkipPool(file, 2 + kSavedImageBytes) && SkipPool(file, 2 + kSavedSpriteBytes) &&
           std::fread(rows, 1, sizeof rows, file) == sizeof rows && SkipPool(file, 2 + kSavedThingyBytes) &&
           SkipPool(file, 2 + kSavedThingyBytes) && SkipPool(file, kFlingyEntryBytes);
}

// Skips one compressed block: its check, its chunk count and each chunk.
bool SkipBlock(FILE* file) {
    uint32_t crc = 0, chunks = 0;
    if (!ReadU32(file, crc) || !ReadU32(file, chunks) || chunks > 4096)
        return false;
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t length = 0;
        if (!ReadU32(file, length) || std::fseek(file, long(length), SEEK_CUR) != 0)
            return false;
    }
    return true;
}

bool SkipSizedBlock(FILE* file) {
    uint32_t size = 0;
    return ReadU32(file, size) && (size == 0 || SkipBlock(file));
}

bool SkipBlocks(FILE* file, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!SkipBlock(file))
            return false;
    return true;
}

// The trigger state: a raw u16 count, then the lists' block and the unit
// property slots' block.
bool SkipTriggerState(FILE* file) {
    uint16_t count = 0;
    return ReadU16(file, count) && SkipBlocks(file, 2);
}

// Rewrites the sections of a current save as an older revision keeps them,
// block by block into `out`; the parts that did not change are copied.
class OldSectionWriter {
  public:
    OldSectionWriter(FILE* in, std::vector<uint8_t>& out) : in_(in), out_(out) {}

    // Copies what lies between the last rewritten part and here.
    void CopyUpToHere() { CopyRaw(in_, copiedTo_, out_); }
    void Rewritten(const std::vector<uint8_t>& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        copiedTo_ = std::ftell(in_);
    }
    FILE* In() const { return in_; }

  private:
    FILE* in_;
    std::vector<uint8_t>& out_;
    long copiedTo_ = 0;
};

// Writes blocks through a temporary file and returns its bytes.
std::vector<uint8_t> EncodeBlocks(const std::vector<std::vector<uint8_t>>& blocks, const uint8_t* head,
                                  uint32_t headBytes) {
    File file(std::tmpfile());
    if (!file)
        return {};
    if (headBytes)
        std::fwrite(head, 1, headBytes, file.get());
    for (const std::vector<uint8_t>& block : blocks)
        WriteCompressedBlock(block.data(), uint32_t(block.size()), file.get());
    return FileBytes(file.get());
}

bool RewriteUnits(OldSectionWriter& w) {
    std::vector<uint8_t> used, entries;
    uint32_t count = 0;
    w.CopyUpToHere();
    if (!ReadBlock(w.In(), kUnitSlots, used) || !ReadU32(w.In(), count) ||
        (count && !ReadBlock(w.In(), count * kUnitEntrySaveBytes, entries)))
        return false;
    std::vector<uint8_t> narrow(size_t(count) * kOldUnitEntrySaveBytes);
    for (uint32_t i = 0; i < count; ++i)
        NarrowUnitEntry(entries.data() + size_t(i) * kUnitEntrySaveBytes,
                        narrow.data() + size_t(i) * kOldUnitEntrySaveBytes);
    uint8_t countBytes[4];
    KStoreLE32(countBytes, count);
    std::vector<uint8_t> bytes = EncodeBlocks({used}, nullptr, 0);
    bytes.insert(bytes.end(), countBytes, countBytes + 4);
    if (count) {
        const std::vector<uint8_t> block = EncodeBlocks({narrow}, nullptr, 0);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    w.Rewritten(bytes);
    // The list heads and tails that follow stay as they are.
    return std::fseek(w.In(), kUnitListIdBytes, SEEK_CUR) == 0;
}

// Bullet records lose their last four bytes.
bool RewriteBullets(OldSectionWriter& w) {
    constexpr uint32_t kEntry = 2 + 112, kOldEntry = 2 + 108;
    w.CopyUpToHere();
    uint16_t count = 0;
    std::vector<uint8_t> entries;
    if (!ReadU16(w.In(), count) || (count && !ReadBlock(w.In(), count * kEntry, entries)))
        return false;
    std::vector<uint8_t> narrow(size_t(count) * kOldEntry);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(narrow.data() + i * kOldEntry, entries.data() + i * kEntry, kOldEntry);
    const uint8_t head[2] = {uint8_t(count), uint8_t(count >> 8)};
    w.Rewritten(count ? EncodeBlocks({narrow}, head, 2) : std::vector<uint8_t>(head, head + 2));
    return true;
}

// The rule columns of revision 2 and older hold fewer entries.
bool RewriteScenarioSettings(OldSectionWriter& w) {
    const std::vector<uint32_t> full = ScenarioSettingsBlockBytes(kFirstCurrentUnitRevision);
    const std::vector<uint32_t> shortSizes = ScenarioSettingsBlockBytes(2);
    w.CopyUpToHere();
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < full.size(); ++i) {
        std::vector<uint8_t> block;
        if (!ReadBlock(w.In(), full[i], block))
            return false;
        block.resize(shortSizes[i]);
        blocks.push_back(std::move(block));
    }
    w.Rewritten(EncodeBlocks(blocks, nullptr, 0));
    return true;
}

// The computer players' section when the save has one (its first block is
// the 4-byte region count): the banker records lose their last 20 bytes.
// Revision 0 also held code offsets of older script images; such a save is
// not made.
bool RewriteComputerPlayers(OldSectionWriter& w, uint16_t revision, bool& refused) {
    FILE* in = w.In();
    const long at = std::ftell(in);
    std::vector<uint8_t> count;
    if (!ReadBlock(in, 4, count))
        return std::fseek(in, at, SEEK_SET) == 0; // no section: the scenario's rules follow
    if (revision == 0) {
        refused = true;
        return false;
    }
    std::vector<uint8_t> banker;
    if (!SkipBlocks(in, kAiBlocksBeforeBanker))
        return false;
    w.CopyUpToHere();
    if (!ReadBlock(in, 8 * kAiBankerRecordBytes, banker))
        return false;
    std::vector<uint8_t> old;
    for (uint32_t p = 0; p < 8; ++p)
        old.insert(old.end(), banker.begin() + p * kAiBankerRecordBytes,
                   banker.begin() + p * kAiBankerRecordBytes + kAiOldBankerRecordBytes);
    w.Rewritten(EncodeBlocks({old}, nullptr, 0));
    return SkipBlocks(in, 3);
}

// The whole run of sections, in the order the game writes them.
bool RewriteSectionsAsOld(std::vector<uint8_t>& sections, uint16_t revision, std::string& error) {
    File file = MemoryFile(sections);
    std::vector<uint8_t> out;
    if (!file) {
        error = "no temporary file";
        return false;
    }
    OldSectionWriter w(file.get(), out);
    FILE* in = file.get();
    uint8_t ends[8];
    bool refused = false;
    const bool ok = SkipObjectsBeforeUnits(in) && RewriteUnits(w) && RewriteBullets(w) && SkipBlock(in) &&
                    std::fread(ends, 1, 8, in) == 8 && SkipSizedBlock(in) && SkipSizedBlock(in) &&
                    SkipBlocks(in, 4) && SkipBlocks(in, 3) && SkipTriggerState(in) && SkipSizedBlock(in) &&
                    SkipBlock(in) && SkipSizedBlock(in) && RewriteComputerPlayers(w, revision, refused) &&
                    RewriteScenarioSettings(w);
    if (refused) {
        error = "a save with the computer players' section is rewritten as revision 1 or 2 only";
        return false;
    }
    if (!ok) {
        error = "a section of the saved game cannot be read";
        return false;
    }
    const long rest = std::ftell(in);
    out.insert(out.end(), sections.begin() + rest, sections.end());
    sections = std::move(out);
    return true;
}

void MoveBack(std::vector<uint8_t>& state, const MovedTable& table) {
    std::memcpy(state.data() + table.old, state.data() + table.present, table.size);
}

std::string Check(bool ok) {
    return ok ? "ok" : "DAMAGED";
}

} // namespace

void NarrowUnitEntry(const uint8_t* in, uint8_t* out) {
    std::memcpy(out, in, 4);
    std::memcpy(out + 4, in + 4, 292);
    std::memcpy(out + 4 + 292, in + 4 + 308, 28);
}

bool SplitSavedGame(const std::vector<uint8_t>& bytes, SavedGameParts& parts, std::string& error) {
    File file = MemoryFile(bytes);
    if (!file) {
        error = "no temporary file";
        return false;
    }
    parts = SavedGameParts{};
    int c = 0;
    while ((c = std::fgetc(file.get())) != EOF) {
        parts.banner += char(c);
        if (c == 0x1A)
            break;
    }
    if (c != 0x1A) {
        error = "the banner has no end byte";
        return false;
    }
    if (!ReadU32(file.get(), parts.format) || !ReadBlock(file.get(), kSettingsBytes, parts.settings) ||
        !ReadBlock(file.get(), kSlotsBytes, parts.slots) ||
        !ReadBlock(file.get(), kStateBytes, parts.state) || !ReadU32(file.get(), parts.selectionPlayer)) {
        error = "the head of the saved game is damaged";
        return false;
    }
    const long at = std::ftell(file.get());
    parts.sections.assign(bytes.begin() + at, bytes.end());
    return true;
}

std::vector<uint8_t> JoinSavedGame(const SavedGameParts& parts) {
    File file(std::tmpfile());
    if (!file)
        return {};
    std::fwrite(parts.banner.data(), 1, parts.banner.size(), file.get());
    PutU32(file.get(), parts.format);
    for (const std::vector<uint8_t>* block : {&parts.settings, &parts.slots, &parts.state})
        WriteCompressedBlock(block->data(), uint32_t(block->size()), file.get());
    PutU32(file.get(), parts.selectionPlayer);
    if (!parts.sections.empty())
        std::fwrite(parts.sections.data(), 1, parts.sections.size(), file.get());
    return FileBytes(file.get());
}

std::string DescribeSavedGame(const std::vector<uint8_t>& bytes) {
    SavedGameParts parts;
    std::string error;
    if (!SplitSavedGame(bytes, parts, error))
        return "head: DAMAGED (" + error + ")\n";
    std::string text;
    text += "banner: " + std::to_string(parts.banner.size()) + " bytes, " + Check(true) + "\n";
    text += "format: version " + std::to_string(parts.format >> 16) + ", " +
            Check(parts.format >> 16 == 105) + "\n";
    const uint16_t revision = uint16_t(parts.settings[2] | parts.settings[3] << 8);
    text += "settings: 181 bytes, revision " + std::to_string(revision) + ", CRC ok\n";
    text += "slots: 432 bytes, CRC ok\n";
    text += "match state: 96000 bytes, CRC ok\n";
    text += "selection player: " + std::to_string(parts.selectionPlayer) + ", " +
            Check(parts.selectionPlayer < 8) + "\n";
    File file = MemoryFile(parts.sections);
    const bool objects = file && SkipObjectsBeforeUnits(file.get());
    text += "images, sprites, thingies, flingies: " + Check(objects) + "\n";
    if (objects) {
        std::vector<uint8_t> used, entries;
        uint32_t count = 0;
        const bool units =
            ReadBlock(file.get(), kUnitSlots, used) && ReadU32(file.get(), count) &&
            (count == 0 ||
             ReadBlock(file.get(), count * (revision < 3 ? kOldUnitEntrySaveBytes : kUnitEntrySaveBytes),
                       entries));
        text += "units: " + std::to_string(count) + " in use, " + Check(units) + "\n";
    }
    text += "module sections: " + std::to_string(parts.sections.size()) + " bytes\n";
    return text;
}

bool RewriteSavedGameRevision(SavedGameParts& parts, uint16_t revision, std::string& error) {
    if (revision > 2 || parts.settings.size() != kSettingsBytes || parts.state.size() != kStateBytes) {
        error = "only a current save is rewritten, and only as revision 0, 1 or 2";
        return false;
    }
    parts.settings[2] = uint8_t(revision);
    parts.settings[3] = 0;
    MoveBack(parts.state, kResearching);
    MoveBack(parts.state, kUpgrading);
    if (revision <= 1) {
        MoveBack(parts.state, kSwitches);
        MoveBack(parts.state, kLocations);
    }
    return RewriteSectionsAsOld(parts.sections, revision, error);
}

} // namespace tools
