// Transparency records and masks. Records are built in two steps: the runs
// of every row are worked out, then one block of exactly the needed size
// holds the opaque pixels (padded to a multiple of 4) and the runs. Masks
// built from other masks grow their block in steps of 4096 bytes, starting
// from the spare block that the last deleted record left behind.
#include "kavel/graphics/KTrans.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns 8-bit pictures into per-row runs of opaque and transparent pixels, then draws, tests,
// inverts, combines and clips those runs. Create works out the runs and links the finished record
// into the list starting at gFirst; later operations walk a record with a RunReader, and those
// that derive a new mask send pairs to a RunWriter, whose Finish links the result. Deleting a
// record parks its buffer in gSpare, where the next combination or dirty-cell intersection picks
// it up. The dirty-cell functions share gGrid and return 0 until KTransSetDirtyGrid has succeeded.
constexpr uint32_t kMaxRun = 252;
constexpr uint32_t kBlockStep = 4096;
constexpr const char* kBlockTag = "KTrans";

// Cell sizes are powers of two, so a pixel position becomes a cell index by a shift. rowTable
// holds the index of each cell row's first cell; while it is null, no grid is set.
struct Grid {
    uint32_t cellWidth = 0, cellHeight = 0;
    uint32_t widthShift = 0, heightShift = 0;
    uint32_t columns = 0, rows = 0;
    uint32_t* rowTable = nullptr;
};

TRANS* gFirst = nullptr;
TRANS* gLast = nullptr;
// Holds at most one buffer, owned by this file until BeginSpare hands it to a writer. It comes
// from a deleted record, so it never overlaps the data of a live one.
uint8_t* gSpare = nullptr;
uint32_t gSpareCapacity = 0;
Grid gGrid;

// Sets the error and returns 0, so a caller can reject bad arguments with a single return
// statement.
uint32_t Fail() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

// Appends at the tail and overwrites both links, so whatever the record held in them before does
// not matter.
void Link(TRANS* record) {
    record->prev = gLast;
    record->next = nullptr;
    (gLast ? gLast->next : gFirst) = record;
    gLast = record;
}

// The record must be in the list: where it has no neighbour on one side, the matching list end is
// moved instead. Its own links stay as they were.
void Unlink(TRANS* record) {
    (record->prev ? record->prev->next : gFirst) = record->next;
    (record->next ? record->next->prev : gLast) = record->prev;
}

// Compares addresses and never reads through the pointer in question, so a pointer to an already
// freed record can be asked about. The cost grows with the number of live records.
bool IsLive(const TRANS* record) {
    for (const TRANS* r = gFirst; r; r = r->next)
        if (r == record)
            return true;
    return false;
}

TRANS* NewRecord() {
    return static_cast<TRANS*>(KMemAlloc(sizeof(TRANS), "TRANS", -2, KMEM_ZERO));
}

// Reads the runs of a record row by row; never reads past the bytes used.
class RunReader {
  public:
    // Starts at runOffset to step over any stored pixels, and ends at the used bytes, not at the
    // capacity. The reader keeps a pointer into the record's buffer, so the buffer must outlive
    // it.
    explicit RunReader(const TRANS& record)
        : data_(record.buffer), pos_(record.runOffset), end_(record.used) {}
    // The next pair of the current row; false at the row's (0, 0) or the data's end.
    bool Next(uint32_t& opaque, uint32_t& transparent) {
        if (pos_ + 2 > end_)
            return false;
        opaque = data_[pos_];
        transparent = data_[pos_ + 1];
        // The position moves past the (0, 0) pair as well, so after a false result the next call
        // already reads the following row. Callers rely on this to go from row to row without
        // seeking.
        pos_ += 2;
        return opaque || transparent;
    }
    void SkipRow() {
        uint32_t o, t;
        while (Next(o, t)) {
        }
    }
    // Positions are offsets from the start of the buffer, not from runOffset, so they can index
    // record->buffer directly.
    uint32_t Position() const { return pos_; }
    void Seek(uint32_t position) { pos_ = position; }

  private:
    const uint8_t* data_;
    uint32_t pos_;
    uint32_t end_;
};

// Collects runs for a new block.
class RunWriter {
  public:
    // A mask built from other masks: begins with the spare block (or 4096 bytes).
    void BeginSpare() {
        // The writer takes over the spare block and clears the globals, so that no later delete or
        // teardown frees a block now in use. Old bytes in it do no harm because used_ starts at 0.
        if (gSpare) {
            block_ = gSpare;
            capacity_ = gSpareCapacity;
            gSpare = nullptr;
            gSpareCapacity = 0;
        } else {
            block_ = static_cast<uint8_t*>(KMemAlloc(kBlockStep, kBlockTag, __LINE__, 0));
            capacity_ = kBlockStep;
        }
        stepped_ = true;
    }
    // A block of an exact size.
    void BeginExact(uint32_t capacity) {
        // The minimum of 2 keeps the request above zero bytes for a record without rows.
        capacity_ = std::max<uint32_t>(capacity, 2);
        block_ = static_cast<uint8_t*>(KMemAlloc(capacity_, kBlockTag, __LINE__, 0));
        stepped_ = false;
    }
    // Before a row: room for the longest row a width can need.
    void ReserveRow(uint32_t width) { Reserve(used_ + 2 * width + 2); }
    // Each count is cut to one byte, so callers must pass at most 252. Passing (0, 0) ends the
    // row.
    void Pair(uint32_t opaque, uint32_t transparent) {
        Reserve(used_ + 2);
        block_[used_++] = uint8_t(opaque);
        block_[used_++] = uint8_t(transparent);
    }
    void EndRow() { Pair(0, 0); }
    // Writes a run of `count` pixels of one kind, split into pairs of at most 252.
    void Transparent(uint32_t count) {
        // The comparison is strict so that a full run leaves no empty pair behind: 252 gives (0,
        // 252), and 300 gives (0, 252), (0, 48). With >=, 252 would be followed by (0, 0), which
        // ends the row.
        while (count > kMaxRun) {
            Pair(0, kMaxRun);
            count -= kMaxRun;
        }
        Pair(0, count);
    }
    // The bytes must not lie in this writer's own block, because Reserve may free that block
    // before the copy is made.
    void CopyBytes(const uint8_t* bytes, uint32_t count) {
        Reserve(used_ + count);
        std::memcpy(block_ + used_, bytes, count);
        used_ += count;
    }
    uint32_t Used() const { return used_; }
    const uint8_t* Data() const { return block_; }

    // Hands the block over to a new linked record, which frees the writer from owning it; the
    // writer must not be used afterwards. A runOffset of 0 says that the buffer starts with runs
    // and has no pixels.
    TRANS* Finish(const TRANS& shape) {
        TRANS* record = NewRecord();
        record->buffer = block_;
        record->capacity = capacity_;
        record->used = used_;
        record->runOffset = 0;
        record->width = shape.width;
        record->height = shape.height;
        record->left = shape.left;
        record->top = shape.top;
        record->right = shape.right;
        record->bottom = shape.bottom;
        Link(record);
        return record;
    }

  private:
    // Stepped blocks grow by whole steps: with a capacity of 4096 and 4100 bytes needed, the new
    // capacity is 8192. Other blocks grow to just what is needed. Growing moves the block, so
    // pointers taken from Data() become invalid.
    void Reserve(uint32_t needed) {
        if (needed <= capacity_)
            return;
        uint32_t grown = capacity_;
        if (stepped_)
            grown += (needed - capacity_ + kBlockStep - 1) / kBlockStep * kBlockStep;
        else
            grown = needed;
        auto* fresh = static_cast<uint8_t*>(KMemAlloc(grown, kBlockTag, __LINE__, 0));
        std::memcpy(fresh, block_, used_);
        KMemFree(block_, kBlockTag, __LINE__, 0);
        block_ = fresh;
        capacity_ = grown;
    }

    uint8_t* block_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    bool stepped_ = false;
};

// The runs of one row of pixels against a key, as the records store them.
void RowRuns(const uint8_t* row, uint32_t width, uint8_t key, std::vector<uint8_t>& runs) {
    // One pair is gathered at a time, opaque count first. A row that starts transparent therefore
    // gets an opaque count of 0: key, key, 7, 7, key is stored as (0, 2), (2, 1), (0, 0).
    uint32_t opaque = 0, transparent = 0;
    bool opaquePhase = true;
    for (uint32_t x = 0; x < width; ++x) {
        const bool isOpaque = row[x] != key;
        if (opaquePhase && !isOpaque)
            opaquePhase = false;
        else if (!opaquePhase && isOpaque) {
            runs.push_back(uint8_t(opaque));
            runs.push_back(uint8_t(transparent));
            opaque = transparent = 0;
            opaquePhase = true;
        }
        (isOpaque ? opaque : transparent)++;
        // A full count closes the pair at once and the next pixel starts a new one. A row of 300
        // opaque pixels becomes (252, 0), (48, 0), (0, 0).
        if (opaque == kMaxRun || transparent == kMaxRun) {
            runs.push_back(uint8_t(opaque));
            runs.push_back(uint8_t(transparent));
            opaque = transparent = 0;
            opaquePhase = true;
        }
    }
    // A pair left empty by a full run just written is not stored: a (0, 0)
    // here would end the row early and shift every row after it.
    if (opaque || transparent) {
        runs.push_back(uint8_t(opaque));
        runs.push_back(uint8_t(transparent));
    }
    runs.push_back(0);
    runs.push_back(0);
}

// Shared by the four public creators. Runs and opaque pixels are first gathered in vectors, so the
// final size is known before the one block is allocated. The output is set to null first and
// receives the record only at the very end.
uint32_t Create(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                const RECT* area, uint32_t keyFlags, bool mask, HKTRANS* out) {
    if (out)
        *out = nullptr;
    if (!pixels || !pitch || !height || !out)
        return Fail();
    // Another depth returns 0 without setting the error code, unlike a bad argument.
    if (bitsPerPixel != 8)
        return 0;
    // Without an area the pitch serves as the width, so any padding bytes at the row ends count as
    // pixels.
    RECT whole = {0, 0, int32_t(pitch), int32_t(height)};
    const RECT r = area ? *area : whole;
    // An area must lie inside the picture: nothing is read outside it.
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || uint32_t(r.right) > pitch ||
        uint32_t(r.bottom) > height)
        return Fail();
    // The low byte is the key only when the flag is set: 0x1000005 gives key 5, while a plain 5
    // gives key 0.
    const uint8_t key = (keyFlags & KTRANS_KEY_FLAG) ? uint8_t(keyFlags) : 0;
    const uint32_t width = uint32_t(r.right - r.left);
    const uint32_t rows = uint32_t(r.bottom - r.top);
    const uint8_t* first = pixels + size_t(r.left) + size_t(r.top) * pitch;

    std::vector<uint8_t> runs;
    std::vector<uint8_t> opaquePixels;
    // The bounds start inside out, so the first opaque pixel sets all four sides. They are
    // relative to the area's top left corner, not to the whole picture.
    int32_t left = int32_t(width), top = int32_t(rows), right = 0, bottom = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = first + size_t(y) * pitch;
        RowRuns(row, width, key, runs);
        if (mask)
            continue;
        for (uint32_t x = 0; x < width; ++x) {
            if (row[x] == key)
                continue;
            // Opaque pixels are packed without gaps or row breaks; only the runs tell KTransBlt
            // where each stretch belongs.
            opaquePixels.push_back(row[x]);
            left = std::min(left, int32_t(x));
            right = std::max(right, int32_t(x) + 1);
            top = std::min(top, int32_t(y));
            bottom = std::max(bottom, int32_t(y) + 1);
        }
    }
    // Without this, the inside-out start values would remain as bounds when no opaque pixel was
    // gathered.
    if (mask || opaquePixels.empty())
        left = top = right = bottom = 0;

    // Rounds the pixel bytes up to a multiple of 4 so the runs start aligned: 5 pixels put them at
    // offset 8.
    const uint32_t runOffset = mask ? 0 : (uint32_t(opaquePixels.size()) + 3) & ~3u;
    const uint32_t size = runOffset + uint32_t(runs.size());
    // An area without rows gives a size of 0, yet one byte is requested; capacity and used still
    // record 0.
    auto* block =
        static_cast<uint8_t*>(KMemAlloc(std::max<uint32_t>(size, 1), kBlockTag, __LINE__, KMEM_ZERO));
    if (!opaquePixels.empty())
        std::memcpy(block, opaquePixels.data(), opaquePixels.size());
    if (!runs.empty())
        std::memcpy(block + runOffset, runs.data(), runs.size());

    TRANS* record = NewRecord();
    record->buffer = block;
    record->capacity = size;
    record->used = size;
    record->runOffset = runOffset;
    record->width = width;
    record->height = rows;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
    Link(record);
    *out = record;
    return 1;
}

// Inclusive right and bottom become exclusive.
bool ToExclusive(const RECT* inclusive, RECT& exclusive) {
    // A null area gives false and leaves the result unset; callers then pass null on, which means
    // the whole picture.
    if (!inclusive)
        return false;
    exclusive = {inclusive->left, inclusive->top, inclusive->right + 1, inclusive->bottom + 1};
    return true;
}

// Offsets of each row's first pair.
std::vector<uint32_t> RowStarts(const TRANS& record) {
    // Rows differ in length, so finding one means walking all those before it. Doing this once
    // lets KTransCombine jump straight to any row of b.
    std::vector<uint32_t> starts;
    starts.reserve(record.height);
    RunReader reader(record);
    for (uint32_t y = 0; y < record.height; ++y) {
        starts.push_back(reader.Position());
        reader.SkipRow();
    }
    return starts;
}

// B's side of a combination: its row as a stream of (opaque, transparent)
// pairs, transparent before its start column and after its end.
class CombineSource {
  public:
    CombineSource(const TRANS* b, const uint32_t* rowStart, int32_t xOffset) : reader_(*b) {
        if (!rowStart) {
            // With no row, the first Fill yields endless transparency.
            ended_ = true;
            return;
        }
        reader_.Seek(*rowStart);
        // A positive offset puts that many transparent pixels before B's first pair. A negative
        // one drops pixels from the front of B's row: with -5 and pairs (3, 4), (2, 0), the stream
        // starts with 2 transparent pixels.
        if (xOffset > 0) {
            transparent_ = uint32_t(xOffset);
            return;
        }
        // Negating in 64 bits keeps the smallest 32-bit offset from overflowing.
        for (uint32_t skip = uint32_t(-int64_t(xOffset)); skip > 0;) {
            if (!Fill())
                return;
            skip -= Take(skip);
        }
    }
    bool UsedUp() const { return opaque_ == 0 && transparent_ == 0; }
    // Takes B's next pair; past B's row, B is transparent for ever.
    bool Fill() {
        // Once the row has ended the reader is not asked again, since its next pair would belong
        // to B's following row.
        if (!ended_ && reader_.Next(opaque_, transparent_))
            return true;
        ended_ = true;
        opaque_ = 0;
        transparent_ = kUnbounded;
        return false;
    }
    uint32_t Opaque() const { return opaque_; }
    // Take uses up opaque pixels first, so the transparent ones may be offered only when no opaque
    // ones are left; otherwise opaque pixels would be counted as transparent.
    uint32_t TransparentIfOpaqueDone() const { return opaque_ ? 0 : transparent_; }
    uint32_t All() const {
        return uint32_t(std::min<uint64_t>(uint64_t(opaque_) + transparent_, kUnbounded));
    }
    // Consumes up to n pixels, opaque ones first; returns how many.
    uint32_t Take(uint32_t n) {
        const uint32_t fromOpaque = std::min(n, opaque_);
        opaque_ -= fromOpaque;
        const uint32_t fromTransparent = std::min(n - fromOpaque, transparent_);
        // The endless tail is never reduced, so it lasts for whatever remains of A's row.
        if (transparent_ != kUnbounded)
            transparent_ -= fromTransparent;
        return fromOpaque + fromTransparent;
    }

  private:
    static constexpr uint32_t kUnbounded = 0x7FFFFFFF;
    RunReader reader_;
    uint32_t opaque_ = 0;
    uint32_t transparent_ = 0;
    bool ended_ = false;
};

// Names which of B's next pixels may go into one half of an output pair.
enum class Pick { All, BOpaque, BTransparent, None };

// The two fields say which pixels of B make the result opaque and which make it transparent, for
// one kind of run in A.
struct Selection {
    Pick opaque;
    Pick transparent;
};

// Per mode: what an opaque run of A and a transparent run of A take from B.
constexpr Selection kWhenAOpaque[4] = {{Pick::All, Pick::None},
                                       {Pick::BOpaque, Pick::BTransparent},
                                       {Pick::All, Pick::None},
                                       {Pick::BTransparent, Pick::BOpaque}};
// Rows follow the KTransMode values. For AND, a transparent run of A selects nothing as opaque and
// everything as transparent, so it stays transparent whatever B holds.
constexpr Selection kWhenATransparent[4] = {{Pick::BOpaque, Pick::BTransparent},
                                            {Pick::None, Pick::All},
                                            {Pick::BTransparent, Pick::BOpaque},
                                            {Pick::None, Pick::All}};

uint32_t Picked(const CombineSource& b, Pick pick) {
    switch (pick) {
        case Pick::All:
            return b.All();
        case Pick::BOpaque:
            return b.Opaque();
        case Pick::BTransparent:
            return b.TransparentIfOpaqueDone();
        default:
            return 0;
    }
}

// Covers n pixels of one run of A, using the same number from B. In OR mode, a transparent run of
// 5 against B's (3, 4) writes (3, 2) and leaves 2 transparent pixels in B for the next run.
// Neighbouring pairs are not merged, so (3, 0), (4, 0) can appear; readers simply add them up. As
// n is a single count of A, no output count exceeds 252.
void CombineRun(CombineSource& b, uint32_t n, const Selection& selection, RunWriter& writer) {
    while (n > 0) {
        if (b.UsedUp())
            b.Fill();
        const uint32_t opaque = b.Take(std::min(n, Picked(b, selection.opaque)));
        n -= opaque;
        // Picked is asked again after the first Take: once B's opaque pixels are gone, its
        // transparent ones can fill the second half of the same pair.
        const uint32_t transparent = b.Take(std::min(n, Picked(b, selection.transparent)));
        n -= transparent;
        if (!opaque && !transparent)
            break; // nothing selectable; the tables always select something
        writer.Pair(opaque, transparent);
    }
}

uint8_t CellByte(const uint8_t* grid, uint32_t cellRow, uint32_t x) {
    const uint32_t column = x >> gGrid.widthShift;
    if (cellRow >= gGrid.rows || column >= gGrid.columns)
        return 0; // outside the grid nothing is marked
    return grid[gGrid.rowTable[cellRow] + column];
}

// Writes one opaque run of the record split by marked and unmarked cells, as
// alternating opaque and transparent counts beginning with an opaque one.
// Complete pairs are written; a last opaque count without its partner is
// returned (0 when the last count written was a transparent one).
uint32_t SplitByCells(const uint8_t* grid, uint8_t mask, uint32_t cellRow, uint32_t x, uint32_t count,
                      RunWriter& writer, bool& pending) {
    std::vector<uint32_t> counts;
    // Starting as marked makes the first count an opaque one; if the first cell is unmarked, a
    // count of 0 is stored first. With 16-pixel cells, x = 10, count = 20 and only the second cell
    // marked, the counts are 0, 6, 14: (0, 6) is written and 14 is returned as pending.
    bool marked = true;
    uint32_t current = 0;
    for (uint32_t i = 0; i < count;) {
        // Moves cell by cell rather than pixel by pixel; the first stretch may start in the middle
        // of a cell.
        const uint32_t cellEnd = (((x + i) >> gGrid.widthShift) << gGrid.widthShift) + gGrid.cellWidth;
        const uint32_t stretch = std::min(count - i, cellEnd - (x + i));
        const bool isMarked = (CellByte(grid, cellRow, x + i) & mask) != 0;
        if (isMarked != marked) {
            counts.push_back(current);
            current = 0;
            marked = isMarked;
        }
        current += stretch;
        i += stretch;
    }
    counts.push_back(current);
    for (size_t i = 0; i + 1 < counts.size(); i += 2)
        writer.Pair(counts[i], counts[i + 1]);
    // An odd number of counts ends on an opaque one. The caller must pair it with the transparent
    // count that follows in the record.
    pending = counts.size() % 2 != 0;
    return pending ? counts.back() : 0;
}

// The records take their place in the library's teardown order.
[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::TransparencyRecords, {nullptr, nullptr, KTransDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KTransCreate(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                      const RECT* area, uint32_t key, HKTRANS* out) {
    return Create(pixels, pitch, height, bitsPerPixel, area, key, false, out);
}

uint32_t KTransCreateRect(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                          const RECT* inclusiveArea, uint32_t key, HKTRANS* out) {
    RECT area;
    const bool hasArea = ToExclusive(inclusiveArea, area);
    return Create(pixels, pitch, height, bitsPerPixel, hasArea ? &area : nullptr, key, false, out);
}

uint32_t KTransCreateMask(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                          const RECT* area, uint32_t key, HKTRANS* out) {
    return Create(pixels, pitch, height, bitsPerPixel, area, key, true, out);
}

uint32_t KTransCreateMaskRect(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                              const RECT* inclusiveArea, uint32_t key, HKTRANS* out) {
    RECT area;
    const bool hasArea = ToExclusive(inclusiveArea, area);
    return Create(pixels, pitch, height, bitsPerPixel, hasArea ? &area : nullptr, key, true, out);
}

uint32_t KTransLoadImage(const char* name, const RECT* area, uint32_t key, HKTRANS* out) {
    if (out)
        *out = nullptr;
    if (!name || !*name || !out)
        return Fail();
    uint32_t width = 0, height = 0, bits = 0;
    // The first call passes no buffer and just fetches the size and depth; the second one, below,
    // reads the pixels.
    if (!KBmpLoadImage(name, nullptr, nullptr, 0, &width, &height, &bits) || width == 0 || height == 0)
        return 0;
    // Only palette pictures make records; a deeper picture would be read
    // into a buffer of one byte per pixel and misread.
    if (bits != 8)
        return 0;
    // The rows are packed without padding, which is why the width is passed as the pitch below.
    std::vector<uint8_t> pixels(size_t(width) * height);
    if (!KBmpLoadImage(name, nullptr, pixels.data(), uint32_t(pixels.size()), nullptr, nullptr, nullptr))
        return 0;
    return KTransCreate(pixels.data(), width, height, 8, area, key, out);
}

uint32_t KTransLoadImageRect(const char* name, const RECT* inclusiveArea, uint32_t key, HKTRANS* out) {
    RECT area;
    const bool hasArea = ToExclusive(inclusiveArea, area);
    return KTransLoadImage(name, hasArea ? &area : nullptr, key, out);
}

// Needs a record that stores its pixels. Nothing is clipped: the whole record must fit in the
// destination at (x, y).
uint32_t KTransBlt(uint8_t* destination, int32_t x, int32_t y, uint32_t pitch, const TRANS* record) {
    if (!destination || !record)
        return 1;
    RunReader reader(*record);
    const uint8_t* pixels = record->buffer;
    for (uint32_t row = 0; row < record->height; ++row) {
        // The row offset is worked out in signed 64 bits, so a negative y gives a negative offset
        // instead of wrapping.
        uint8_t* d = destination + (int64_t(y) + row) * int64_t(pitch) + x;
        uint32_t opaque, transparent;
        while (reader.Next(opaque, transparent)) {
            std::memcpy(d, pixels, opaque);
            // The source moves on by the opaque count alone because the stored pixels are packed,
            // while the destination also steps over the transparent ones.
            pixels += opaque;
            d += opaque + transparent;
        }
    }
    return 1;
}

uint32_t KTransBltUsingMask(uint8_t* destination, const uint8_t* source, uint32_t destinationPitch,
                            uint32_t sourcePitch, const TRANS* record) {
    if (!destination || !source || !record)
        return 1;
    RunReader reader(*record);
    for (uint32_t row = 0; row < record->height; ++row) {
        uint8_t* d = destination + size_t(row) * destinationPitch;
        // A source pitch of 0 means rows packed at the record's width.
        const uint8_t* s = source + size_t(row) * (sourcePitch ? sourcePitch : record->width);
        uint32_t opaque, transparent;
        while (reader.Next(opaque, transparent)) {
            std::memcpy(d, s, opaque);
            d += opaque + transparent;
            // Unlike in KTransBlt, the source is a full picture, so it moves in step with the
            // destination.
            s += opaque + transparent;
        }
    }
    return 1;
}

uint32_t KTransIsPixelOpaque(const TRANS* record, int32_t x, int32_t y) {
    if (!record)
        return Fail();
    if (x < 0 || y < 0 || uint32_t(x) >= record->width || uint32_t(y) >= record->height)
        return 0;
    RunReader reader(*record);
    for (int32_t row = 0; row < y; ++row)
        reader.SkipRow();
    // Walks the row and subtracts each count until x falls inside one. With pairs (3, 4), (2, 0)
    // and x = 8, the rest goes 8, 5, 1, and 1 < 2 means opaque.
    uint32_t rest = uint32_t(x);
    uint32_t opaque, transparent;
    while (reader.Next(opaque, transparent)) {
        if (rest < opaque)
            return 1;
        rest -= opaque;
        if (rest < transparent)
            return 0;
        rest -= transparent;
    }
    return 0;
}

uint32_t KTransDuplicate(const TRANS* record, HKTRANS* out) {
    if (out)
        *out = nullptr;
    if (!record || !out)
        return Fail();
    auto* block =
        static_cast<uint8_t*>(KMemAlloc(std::max<uint32_t>(record->capacity, 1), kBlockTag, __LINE__, 0));
    std::memcpy(block, record->buffer, record->used);
    TRANS* copy = NewRecord();
    *copy = *record;
    // The assignment above also copied the source's buffer pointer and list links. Both must be
    // replaced, or two records would own one buffer.
    copy->buffer = block;
    Link(copy);
    *out = copy;
    return 1;
}

uint32_t KTransDelete(HKTRANS record) {
    // An unknown or already deleted record is refused before any of its fields are read.
    if (!record || !IsLive(record))
        return Fail();
    // The newest buffer replaces the older spare, whatever their sizes.
    if (gSpare)
        KMemFree(gSpare, kBlockTag, __LINE__, 0);
    gSpare = record->buffer;
    gSpareCapacity = record->capacity;
    Unlink(record);
    KMemFree(record, "TRANS", -2, 0);
    return 1;
}

uint32_t KTransInvert(const TRANS* record, HKTRANS* out) {
    if (out)
        *out = nullptr;
    if (!record || !out)
        return Fail();
    RunWriter writer;
    // A row can gain at most one pair, for a transparent count left over at its end, so 2 extra
    // bytes per row are enough.
    writer.BeginExact(record->used - record->runOffset + 2 * record->height);
    RunReader reader(*record);
    for (uint32_t y = 0; y < record->height; ++y) {
        uint32_t opaque, transparent, carried = 0;
        while (reader.Next(opaque, transparent)) {
            // Each transparent count is carried over to become the opaque half of the next pair:
            // (0, 5), (3, 2) turns into (5, 3), (2, 0). The test drops the empty pair that a
            // leading opaque count of 0 would give, since it would end the row.
            if (carried || opaque)
                writer.Pair(carried, opaque);
            carried = transparent;
        }
        if (carried)
            writer.Pair(carried, 0);
        writer.EndRow();
    }
    *out = writer.Finish(*record);
    return 1;
}

uint32_t KTransCombine(const TRANS* a, const TRANS* b, int32_t xOffset, int32_t yOffset, uint32_t mode,
                       HKTRANS* out) {
    if (out)
        *out = nullptr;
    // The mode indexes the four-entry selection tables, so a larger value must stop here.
    if (!a || !b || !out || mode > KTRANS_AND_NOT)
        return Fail();
    const std::vector<uint32_t> bRows = RowStarts(*b);
    RunWriter writer;
    writer.BeginSpare();
    RunReader reader(*a);
    for (uint32_t y = 0; y < a->height; ++y) {
        writer.ReserveRow(a->width);
        // Row y of a meets row y - yOffset of b: with an offset of 2, row 5 of a meets row 3. The
        // result keeps a's size.
        const int64_t bRow = int64_t(y) - yOffset;
        uint32_t opaque, transparent;
        if (bRow < 0 || bRow >= int64_t(b->height)) {
            if (mode == KTRANS_OR || mode == KTRANS_AND_NOT) {
                while (reader.Next(opaque, transparent))
                    writer.Pair(opaque, transparent);
            } else {
                // The row must be passed over even though its runs are not used, so that the
                // reader stands at the next one.
                reader.SkipRow();
                writer.Transparent(a->width);
            }
            writer.EndRow();
            continue;
        }
        CombineSource source(b, &bRows[size_t(bRow)], xOffset);
        while (reader.Next(opaque, transparent)) {
            CombineRun(source, opaque, kWhenAOpaque[mode], writer);
            CombineRun(source, transparent, kWhenATransparent[mode], writer);
        }
        writer.EndRow();
    }
    *out = writer.Finish(*a);
    return 1;
}

uint32_t KTransSetDirtyGrid(uint32_t screenWidth, uint32_t screenHeight, uint32_t cellWidth,
                            uint32_t cellHeight) {
    if (gGrid.rowTable)
        KMemFree(gGrid.rowTable, kBlockTag, __LINE__, 0);
    // The old geometry is dropped before the new sizes are checked, so a failed call leaves no
    // grid at all.
    gGrid = Grid{};
    const auto shiftOf = [](uint32_t size, uint32_t& shift) {
        shift = 0;
        // Finds the smallest power of two not below the size, then accepts only an exact match: 16
        // gives shift 4, while 12 also reaches 16 and is refused. A size of 0 is refused too.
        while (shift < 31 && (1u << shift) < size)
            ++shift;
        return (1u << shift) == size;
    };
    if (!shiftOf(cellWidth, gGrid.widthShift) || !shiftOf(cellHeight, gGrid.heightShift))
        return 0;
    gGrid.cellWidth = cellWidth;
    gGrid.cellHeight = cellHeight;
    // Rounds up so that a partly covered last cell counts: with 16-pixel cells, a width of 640
    // gives 40 columns and 650 gives 41.
    gGrid.columns = (screenWidth + cellWidth - 1) >> gGrid.widthShift;
    gGrid.rows = (screenHeight + cellHeight - 1) >> gGrid.heightShift;
    gGrid.rowTable = static_cast<uint32_t*>(
        KMemAlloc(std::max<uint32_t>(gGrid.rows, 1) * uint32_t(sizeof(uint32_t)), kBlockTag, __LINE__, 0));
    for (uint32_t k = 0; k < gGrid.rows; ++k)
        gGrid.rowTable[k] = k * gGrid.columns;
    return 1;
}

// Marks the rectangle around the opaque pixels, not the runs themselves, so cells under
// transparent parts inside it are marked too. Existing flags in a cell are kept.
uint32_t KTransMarkDirtyCells(uint8_t* grid, uint8_t flag, int32_t x, int32_t y, const TRANS* record,
                              uint32_t reserved) {
    if (!grid || !flag || !record)
        return Fail();
    if (!gGrid.rowTable || record->width < 1 || record->height < 1 || reserved)
        return 0;
    // Every cell the bounds touch is marked, the partly covered ones at the
    // right and bottom too; cells outside the grid are left alone.
    const int64_t left = std::max<int64_t>(int64_t(x) + record->left, 0);
    const int64_t top = std::max<int64_t>(int64_t(y) + record->top, 0);
    const int64_t right = int64_t(x) + record->right;
    const int64_t bottom = int64_t(y) + record->bottom;
    if (right <= left || bottom <= top)
        return 1;
    // With 16-pixel cells, a span from 10 to 30 gives first column 0 and end column (30 + 15) >> 4
    // = 2, so columns 0 and 1 are marked.
    const int64_t firstColumn = left >> gGrid.widthShift;
    const int64_t endColumn =
        std::min<int64_t>((right + gGrid.cellWidth - 1) >> gGrid.widthShift, gGrid.columns);
    const int64_t firstRow = top >> gGrid.heightShift;
    const int64_t endRow =
        std::min<int64_t>((bottom + gGrid.cellHeight - 1) >> gGrid.heightShift, gGrid.rows);
    for (int64_t row = firstRow; row < endRow; ++row)
        for (int64_t column = firstColumn; column < endColumn; ++column)
            grid[gGrid.rowTable[row] + column] |= flag;
    return 1;
}

// Takes the record's top left pixel as the grid's origin; there is no offset. Pixels beyond the
// grid become transparent.
uint32_t KTransIntersectDirtyCells(const TRANS* record, const uint8_t* grid, uint8_t flagMask, HKTRANS* out) {
    if (out)
        *out = nullptr;
    if (!record || !grid || !flagMask || !out)
        return Fail();
    if (!gGrid.rowTable)
        return 0;
    RunWriter writer;
    writer.BeginSpare();
    RunReader reader(*record);
    uint32_t previousIn = 0, previousInLength = 0, previousOut = 0, previousOutLength = 0;
    for (uint32_t r = 0; r < record->height; ++r) {
        writer.ReserveRow(record->width);
        const uint32_t inStart = reader.Position();
        reader.SkipRow();
        const uint32_t inLength = reader.Position() - inStart;
        const uint32_t outStart = writer.Used();
        // Cell marks can change only where a new cell row begins. Within one cell row, a row with
        // the same run bytes as the one before must give the same output, so that output is copied
        // instead of being worked out again.
        const bool sameCellRow = r > 0 && (r & (gGrid.cellHeight - 1)) != 0;
        if (sameCellRow && inLength == previousInLength &&
            std::memcmp(record->buffer + inStart, record->buffer + previousIn, inLength) == 0) {
            // CopyBytes may move the writer's block and free the old one, so the earlier row is
            // first copied out of it. Its bytes include the end pair, so EndRow is not called
            // here.
            std::vector<uint8_t> copy(writer.Data() + previousOut,
                                      writer.Data() + previousOut + previousOutLength);
            writer.CopyBytes(copy.data(), uint32_t(copy.size()));
        } else {
            reader.Seek(inStart);
            const uint32_t cellRow = r >> gGrid.heightShift;
            uint32_t x = 0, opaque, transparent;
            while (reader.Next(opaque, transparent)) {
                bool pending = false;
                const uint32_t lastOpaque =
                    opaque ? SplitByCells(grid, flagMask, cellRow, x, opaque, writer, pending) : 0;
                // Completes the split run with the transparent count that follows it. When the
                // split already ended on a transparent count and none follows, nothing is written,
                // because (0, 0) would end the row here.
                if (opaque == 0 || (!pending && transparent))
                    writer.Pair(0, transparent);
                else if (pending)
                    writer.Pair(lastOpaque, transparent); // t is the last opaque count's partner
                x += opaque + transparent;
            }
            writer.EndRow();
            // The reader already stands here after the loop; the seek ties it to the measured row
            // length.
            reader.Seek(inStart + inLength);
        }
        previousIn = inStart;
        previousInLength = inLength;
        previousOut = outStart;
        previousOutLength = writer.Used() - outStart;
    }
    *out = writer.Finish(*record);
    return 1;
}

uint32_t KTransDestroy() {
    while (gFirst) {
        KErrReportHandleLeakUntyped("HKTRANS");
        // The delete unlinks the first record, which is what moves the loop forward. It also
        // leaves that record's buffer as the spare, so the spare must be freed after this loop.
        KTransDelete(gFirst);
    }
    if (gGrid.rowTable)
        KMemFree(gGrid.rowTable, kBlockTag, __LINE__, 0);
    gGrid = Grid{};
    if (gSpare)
        KMemFree(gSpare, kBlockTag, __LINE__, 0);
    gSpare = nullptr;
    gSpareCapacity = 0;
    return 1;
}
