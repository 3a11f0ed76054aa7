// Loading what images need when the program begins: the script file, the
// image type table, the circle colours and the shared frame and overlay files.
#include "objects/ImageGraphics.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

// Reads each column of file numbers as one batch of asynchronous reads, then turns the finished
// blocks into records in gBlocks and points the per-type tables at them. StartGrpRead starts or
// shares a read, ReadColumn waits for the batch, and AdoptBatch makes one record per distinct
// block; frame files then go through Relocate, while overlay files are used as read. The tables
// own nothing: their pointers lead into gBlocks, which FreeImageData empties. The damage spot
// counts are derived from the overlay tables, so they come last.
const uint8_t* IscriptFile = nullptr;
uint32_t IscriptFileSize = 0;
std::array<uint8_t, 24> SelectionCircleColours{};
std::array<const ImageGrp*, kImageTypeCount> ImageGrpTable{};
std::array<std::array<const OverlayFile*, kImageTypeCount>, kOverlayTableCount> OverlayTables{};
std::array<const OverlayFile*, kImageTypeCount> ShieldOverlayTable{};
std::array<uint8_t, kImageTypeCount> DamageSpotCount{};

namespace {

constexpr const char* kIscriptName = "scripts\\iscript.bin";
constexpr const char* kImagesTbl = "arr\\images.tbl";
constexpr const char* kSelectColoursName = "game\\tselect.pcx";
constexpr uint32_t kPathSize = 260;
constexpr uint32_t kDamageSpotEntries = 22;

// One shared block: a frame file with its relocated frame table, or an
// overlay file. Each is read, relocated and freed once.
struct SharedBlock {
    void* block = nullptr;
    uint32_t size = 0;
    ImageGrp grp;
    std::vector<FrameRef> frames;
    DecodedFrames decoded;
    OverlayFile overlay;
};
// Held by pointer so that a growing vector moves only the pointers: ImageGrpTable and the overlay
// tables keep addresses of members inside these records.
std::vector<std::unique_ptr<SharedBlock>> gBlocks;
size_t gDecodedBudget = kDefaultDecodedFrameBudget;

// What one loading call keeps per image type while its reads run.
struct ReadBatch {
    uint32_t count = 0;
    std::vector<KFILEOVERLAPPED> records;
    std::vector<std::unique_ptr<host::Event>> events;
    std::vector<HKFILE> handles;
    std::vector<uint32_t> sizes;
    std::vector<void*> blocks;
    std::vector<std::string> names;

    // The vectors get their full length here and must not grow during the reads, because each
    // pending read is given the address of its element in records.
    explicit ReadBatch(uint32_t n)
        : count(n), records(n), events(n), handles(n), sizes(n), blocks(n), names(n) {}
};

uint32_t TypeCount(bool expansionInstalled) {
    return expansionInstalled ? kImageTypeCount : kImageTypesWithoutExpansion;
}

// Checks a frame file and gives each frame a pointer into the block; false
// for a damaged file.
bool Relocate(SharedBlock& shared) {
    if (!GrpCheck(shared.block, shared.size, GrpKind::RunLength))
        return false;
    _GRPHEAD head{};
    GrpReadHeader(shared.block, shared.size, head);
    const uint16_t count = head.frameCount & kGrpCountMask;
    shared.frames.resize(count);
    for (uint32_t n = 0; n < count; ++n)
        shared.frames[n] = GrpFrameRef(shared.block, n);
    // The budget is shared by all records, and this one still counts as 0 bytes. With 64 MiB
    // allowed and 60 in use, 4 remain; if the budget was lowered below the use, 0 is passed, since
    // the unsigned subtraction would wrap to a huge number.
    const size_t used = DecodedFrameUsage().bytes;
    DecodeGrpFrames(shared.frames, gDecodedBudget > used ? gDecodedBudget - used : 0, shared.decoded);
    shared.grp = ImageGrp{count, head.width, head.height, shared.frames.data()};
    return true;
}

SharedBlock& Adopt(void* block, uint32_t size) {
    auto shared = std::make_unique<SharedBlock>();
    shared->block = block;
    shared->size = size;
    shared->overlay = OverlayFile{static_cast<const uint8_t*>(block), size};
    gBlocks.push_back(std::move(shared));
    return *gBlocks.back();
}

// Begins the read of entry i's file, or shares an earlier entry's block.
void StartGrpRead(const ImageColumn<uint32_t>& column, const void* strings, uint32_t i, ReadBatch& batch) {
    const uint32_t s = column[i];
    // Zero in the low 16 bits means that the type has no file, and its block stays null.
    if ((s & 0xFFFF) == 0)
        return;
    for (uint32_t j = i; j-- > 0;) {
        if (column[j] == s) {
            // Only the block pointer is shared: size, handle, event and name stay empty here, so
            // later steps must take them from the lowest entry that holds the block.
            batch.blocks[i] = batch.blocks[j];
            return;
        }
    }
    const char* name = StringTableEntry(strings, s);
    char path[kPathSize];
    std::snprintf(path, sizeof path, "unit\\%s", name ? name : "");
    batch.names[i] = path;
    HKFILE file = OpenDataFile(path);
    const uint32_t size = KFileGetFileSize(file, nullptr);
    if (size == 0xFFFFFFFFu)
        FileErrorFatal(file, KErrGetLastError());
    if (size == 0)
        FileErrorDialog(kGameDataBadLength, path);
    void* block = KMemAlloc(size, __FILE__, __LINE__, 0);
    batch.events[i] = std::make_unique<host::Event>(true, false);
    batch.records[i] = KFILEOVERLAPPED{0, 0, 0, 0, batch.events[i].get()};
    // The block may still be filling when this returns, so its bytes must not be read before
    // WaitAsyncReads in ReadColumn is done.
    ReadFileChecked(&batch.records[i], size, block, file);
    batch.handles[i] = file;
    batch.sizes[i] = size;
    batch.blocks[i] = block;
}

// Reads the files of one column; the blocks, one per distinct file.
ReadBatch ReadColumn(const ImageColumn<uint32_t>& column, const void* strings, uint32_t n) {
    ReadBatch batch(n);
    for (uint32_t i = 0; i < n; ++i) {
        StartGrpRead(column, strings, i, batch);
        RunGameDataIdle();
    }
    WaitAsyncReads(batch.records.data(), batch.sizes.data(), batch.handles.data(), n);
    return batch;
}

// The shared block record of each distinct block of a batch, in entry order.
std::vector<SharedBlock*> AdoptBatch(const ReadBatch& batch) {
    std::vector<SharedBlock*> shared(batch.count, nullptr);
    for (uint32_t i = 0; i < batch.count; ++i) {
        if (!batch.blocks[i])
            continue;
        // For blocks A, null, A the result is one record at entries 0 and 2 and null at 1. The
        // first holder is adopted because its size is the one StartGrpRead filled in.
        for (uint32_t j = 0; j < i && !shared[i]; ++j) {
            if (batch.blocks[j] == batch.blocks[i])
                shared[i] = shared[j];
        }
        if (!shared[i])
            shared[i] = &Adopt(batch.blocks[i], batch.sizes[i]);
    }
    return shared;
}

void LoadImageGrpTable(const void* strings, uint32_t n) {
    const ReadBatch batch = ReadColumn(ImageTypeGrpFile, strings, n);
    const std::vector<SharedBlock*> shared = AdoptBatch(batch);
    // Relocation from the last entry down; a block an entry below also holds
    // is relocated there, so each block once.
    for (uint32_t i = n; i-- > 0;) {
        if (!shared[i])
            continue;
        // For blocks A, B, A entry 2 is passed over, then B and A are relocated at entries 1 and
        // 0. The lowest holder is also the one with a file name for the error message. The
        // downward order decides which files draw on the decoding budget first.
        bool sharedBelow = false;
        for (uint32_t j = 0; j < i && !sharedBelow; ++j)
            sharedBelow = shared[j] == shared[i];
        if (!sharedBelow && !Relocate(*shared[i]))
            FatalError("%s: damaged frame file", batch.names[i].c_str());
    }
    for (uint32_t i = 0; i < n; ++i)
        ImageGrpTable[i] = shared[i] ? &shared[i]->grp : nullptr;
}

void LoadOverlayTable(std::array<const OverlayFile*, kImageTypeCount>& table,
                      const ImageColumn<uint32_t>& column, const void* strings, uint32_t n) {
    // Sharing is found within one column, so each call makes records of its own.
    const ReadBatch batch = ReadColumn(column, strings, n);
    const std::vector<SharedBlock*> shared = AdoptBatch(batch);
    for (uint32_t i = 0; i < n; ++i)
        table[i] = shared[i] ? &shared[i]->overlay : nullptr;
}

void* CopyToBlock(const std::vector<uint8_t>& file) {
    void* block = KMemAlloc(uint32_t(file.size()), __FILE__, __LINE__, 0);
    std::memcpy(block, file.data(), file.size());
    return block;
}

} // namespace

void LoadImageData(bool expansionInstalled) {
    IscriptFile =
        static_cast<const uint8_t*>(LoadDataFile(kIscriptName, &IscriptFileSize, __FILE__, __LINE__));
    // The graphics need the columns of the image types, and the damage spots need the overlay
    // tables that LoadImageGraphics fills, so this order must stay.
    LoadImageTypes();
    if (!KBmpLoadImage(kSelectColoursName, nullptr, SelectionCircleColours.data(),
                       uint32_t(SelectionCircleColours.size()), nullptr, nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), kSelectColoursName);
    LoadImageGraphics(expansionInstalled);
    ComputeDamageSpotCounts();
}

void LoadImageGraphics(bool expansionInstalled) {
    uint32_t size = 0;
    void* strings = LoadDataFile(kImagesTbl, &size, __FILE__, __LINE__);
    if (!IsValidStringTable(strings, size))
        FileErrorDialog(KERR_INVALID_DATA, kImagesTbl);
    const uint32_t n = TypeCount(expansionInstalled);
    LoadImageGrpTable(strings, n);
    for (uint32_t table = 0; table < kOverlayTableCount; ++table)
        LoadOverlayTable(OverlayTables[table], ImageTypeOverlay[table], strings, n);
    LoadOverlayTable(ShieldOverlayTable, ImageTypeShieldOverlay, strings, n);
    KMEM_FREE(strings);
}

void ComputeDamageSpotCounts() {
    for (uint32_t type = 0; type < kImageTypeCount; ++type) {
        DamageSpotCount[type] = 0;
        const OverlayFile* file = OverlayTables[1][type];
        if (!file)
            continue;
        KByteReader r(file->bytes, file->size);
        uint32_t entries = 0;
        // The word at 8 is the entry offset of frame 0, so only that frame's spots count. A file
        // too short for it, or an offset that cannot be reached, leaves the count at 0.
        r.Seek(8);
        r.ReadU32(entries);
        if (!r.Ok() || !r.Seek(entries))
            continue;
        uint32_t spots = 0;
        for (uint32_t e = 0; e < kDamageSpotEntries; ++e) {
            uint8_t x = 0, y = 0;
            if (!r.ReadU8(x) || !r.ReadU8(y))
                break;
            // Only the pair (127, 127) is empty; (127, 0) still counts as a spot.
            spots += !(int8_t(x) == kOverlayEmpty && int8_t(y) == kOverlayEmpty);
        }
        // Five used entries give 10, and the largest result is 2 * 22 = 44, which fits the byte.
        DamageSpotCount[type] = uint8_t(2 * spots);
    }
}

void FreeImageData() {
    if (IscriptFile)
        KMEM_FREE(const_cast<uint8_t*>(IscriptFile));
    IscriptFile = nullptr;
    IscriptFileSize = 0;
    ImageGrpTable.fill(nullptr);
    for (auto& table : OverlayTables)
        table.fill(nullptr);
    ShieldOverlayTable.fill(nullptr);
    DamageSpotCount.fill(0);
    // A record has no destructor that frees its block, so the blocks are released by hand before
    // clear drops the records.
    for (const std::unique_ptr<SharedBlock>& shared : gBlocks)
        KMEM_FREE(shared->block);
    gBlocks.clear();
}

bool InstallImageGrp(uint16_t imageType, const std::vector<uint8_t>& file) {
    assert(imageType < kImageTypeCount);
    SharedBlock& shared = Adopt(CopyToBlock(file), uint32_t(file.size()));
    if (!Relocate(shared)) {
        // Adopt put the record last, so pop_back removes exactly this one; the table entry still
        // holds its former graphic.
        KMEM_FREE(shared.block);
        gBlocks.pop_back();
        return false;
    }
    ImageGrpTable[imageType] = &shared.grp;
    return true;
}

uint32_t LoadedGrpCount() {
    uint32_t count = 0;
    for (const std::unique_ptr<SharedBlock>& shared : gBlocks)
        count += shared->grp.frames != nullptr;
    return count;
}

DecodedFrameUse DecodedFrameUsage() {
    DecodedFrameUse use;
    for (const std::unique_ptr<SharedBlock>& shared : gBlocks) {
        use.bytes += shared->decoded.Bytes();
        use.decodedFrames += uint32_t(shared->decoded.frames.size());
        use.runLengthFrames += uint32_t(shared->frames.size() - shared->decoded.frames.size());
    }
    return use;
}

size_t SetDecodedFrameBudget(size_t bytes) {
    const size_t previous = gDecodedBudget;
    // Frames already decoded are kept even when they exceed the new budget; only later Relocate
    // calls see it.
    gDecodedBudget = bytes;
    return previous;
}
