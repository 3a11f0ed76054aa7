// Blend tables and effect blits. The inner loops are two compiled blit
// programs: T[source + 256 x destination] and T[destination + 256 x source].
#include "shell/gds/effects.h"

#include "kavel/core/KMem.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KCode.h"
#include "kavel/graphics/KDraw.h"
#include "shell/appexi.h"
#include "shell/gds/font.h"

#include <algorithm>
#include <array>
#include <cstring>

// Blends 8-bit palette pixels through lookup tables indexed by a source and a destination colour.
// EffectsInit allocates the tables and compiles the two programs, EffectsSetPalette fills the
// blend tables for a palette, and EffectsFree releases everything, so drawing belongs in between.
// BlitEffect clips a copy or locks the surface, then RunMode picks the table and program that
// RunProgram executes. Percentages first become levels from 0 to 7 through LevelTable. The key row
// and the blended text colours are cached until the palette, level or colour changes.
int32_t LevelTable[101] = {};
// Indexed by BlendTableIndexOfLevel, not by level. An entry stays null when the record given to
// EffectsInit lists no level for it, and a blend at such a level draws nothing.
uint8_t* BlendTables[kBlendTableCount] = {};
uint8_t* TransparentTable = nullptr;
uint8_t* KeyBlendTable = nullptr;
ExcludedColourList ExcludedColours = {};
int32_t KeyColour = 1;
int32_t KeyColourAlt = 1;
uint8_t KeyLevel = 0;
uint8_t KeyLevelAlt = 0;
// Set when the blend tables change, because the key row is copied out of them; PrepareKeyTable
// clears it.
uint8_t KeyTableStale = 1;
uint16_t ImageEffectPercent = 0;
uint16_t ComboEffectPercent = 0;
uint16_t DialogEffectPercent = 0;
// Nonzero makes BlitEffect draw into the locked surface instead of DrawTarget; EffectsInit resets
// it.
uint32_t DirectToSurface = 0;
uint8_t BlendedTextColours[8] = {};

namespace {

// The byte and word forms of a program are compiled together into one handle, so they must change
// together.
constexpr const char* kBlendSDBytes = "4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW";
constexpr const char* kBlendSDWords =
    "4 W=0 A=S B=D W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C";
constexpr const char* kBlendDSBytes = "4 W=0 1 A=D B=S W1=A1 W2=B1 D=TW";
constexpr const char* kBlendDSWords =
    "4 W=0 A=D B=S W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C";
constexpr uint32_t kProgramLoops = 160;

HKCODESTREAM gBlendSD = nullptr; // T[source + 256 x destination]
HKCODESTREAM gBlendDS = nullptr; // T[destination + 256 x source]
PALETTEENTRY gTablePalette[kPaletteSize] = {};
bool gBuilt[kBlendTableCount] = {};
// -1 means no key row has been written, so PrepareKeyTable has nothing to put back.
int32_t gKeyBuiltColour = -1;
int32_t gKeyBuiltLevel = -1;
// 255 lies outside the levels 0 to 7, so the next blended text mixes its colours anew.
int32_t gBlendedTextLevel = 255;
int32_t gBlendedTextSet = -1;

// The cell grid of BuildBlendTable: 16 cells per channel and one empty
// cell of border on every side.
constexpr int32_t kGridSide = 18;
constexpr int32_t kGridCells = kGridSide * kGridSide * kGridSide;
// Ordered by closeness: 6 face, 12 edge, then 8 corner neighbours. The order matters because
// BuildBlendTable stops at the first good enough match.
constexpr int8_t kNeighbours[26][3] = {
    {-1, 0, 0},  {0, -1, 0}, {0, 0, -1}, {1, 0, 0},    {0, 1, 0},   {0, 0, 1},   {-1, 1, 0},
    {-1, 0, 1},  {1, -1, 0}, {0, -1, 1}, {1, 0, -1},   {0, 1, -1},  {-1, -1, 0}, {-1, 0, -1},
    {0, -1, -1}, {1, 1, 0},  {1, 0, 1},  {0, 1, 1},    {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1},
    {1, 1, -1},  {1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {1, 1, 1},
};
// A squared distance: 1024 is 32 steps in a single channel, or two cell widths.
constexpr int32_t kGoodEnoughDistance = 1024;

// The + 1 skips the border. Black falls in cell 343 and white in 5488, so even their corner
// neighbours, 343 cells away, are 0 and 5831, both inside kGridCells, and neighbour lookups need
// no bounds test.
int32_t CellOf(int32_t r, int32_t g, int32_t b) {
    return ((r / 16 + 1) * kGridSide + (g / 16 + 1)) * kGridSide + (b / 16 + 1);
}

// Lookups reach byte 255 * 256 + 255, so kBlendTableSize must be at least 65536.
uint8_t* AllocTable() {
    return static_cast<uint8_t*>(KMEM_ALLOC(kBlendTableSize, 0));
}

// Nulls the caller's pointer, so a repeated EffectsFree does nothing and EffectsInit allocates
// afresh.
void FreeTable(uint8_t*& table) {
    if (table)
        KMEM_FREE(table);
    table = nullptr;
}

// Row 0 the identity, every byte of row s the colour s: colour 0 is
// transparent, every other colour is copied.
void FillTransparentRows(uint8_t* table) {
    for (uint32_t d = 0; d < 256; ++d)
        table[d] = uint8_t(d);
    for (uint32_t s = 1; s < 256; ++s)
        std::memset(table + s * 256, int(s), 256);
}

void FillLevelTable() {
    // The division rounds down: 14 percent gives 0, 15 gives 1, 50 gives 3, 99 gives 6, and only
    // 100 gives 7.
    for (int32_t p = 0; p <= 100; ++p)
        LevelTable[p] = p * 7 / 100;
}

int32_t LevelOfPercent(uint32_t percent) {
    return LevelTable[std::min<uint32_t>(percent, 100)];
}

void RunProgram(HKCODESTREAM program, const uint8_t* table, uint8_t* dest, int32_t destStride,
                const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height) {
    if (!program || !table)
        return;
    CODEPARAMS params{};
    params.size = KCODE_PARAMS_SIZE;
    params.units = uint32_t(width);
    params.rows = uint32_t(height);
    params.destSkip = destStride - width;
    params.sourceSkip = sourceStride - width;
    params.dest = dest;
    params.source = source;
    params.table = table;
    KCodeExecute(program, &params);
}

// One effect copy of width x height pixels.
struct EffectCopy {
    uint8_t* dest;
    int32_t destStride;
    const uint8_t* source;
    int32_t sourceStride;
    int32_t width, height;
};

// Level 0 leaves the destination alone and the opaque level copies all but colour 0, so only the
// levels between them index BlendTables.
void BlendAtLevel(const EffectCopy& c, int32_t level) {
    if (level <= 0)
        return;
    if (level >= int32_t(kEffectLevelOpaque)) {
        RunProgram(gBlendDS, TransparentTable, c.dest, c.destStride, c.source, c.sourceStride, c.width,
                   c.height);
        return;
    }
    const uint8_t* table = BlendTables[BlendTableIndexOfLevel(uint32_t(level))];
    // In a table built with weight 1, 2 or 3 the row colour has the larger share. Low levels
    // therefore use the destination as the row and higher ones the source: with weight 1, level 1
    // takes 1/8 of the source and level 6 takes 7/8.
    HKCODESTREAM program = level <= 2 ? gBlendSD : gBlendDS;
    RunProgram(program, table, c.dest, c.destStride, c.source, c.sourceStride, c.width, c.height);
}

// Writes the key colour's row of KeyBlendTable for a level (after putting
// back the row of the colour it was last built for).
void PrepareKeyTable(int32_t key, int32_t level) {
    if (!KeyBlendTable)
        return;
    if (!KeyTableStale && key == gKeyBuiltColour && level == gKeyBuiltLevel)
        return;
    if (gKeyBuiltColour > 0) {
        // The old key colour is copied again, whatever level it was built for.
        std::memset(KeyBlendTable + size_t(gKeyBuiltColour) * 256, gKeyBuiltColour, 256);
    } else if (gKeyBuiltColour == 0) {
        // Colour 0 goes back to the identity row, which keeps the destination.
        for (uint32_t d = 0; d < 256; ++d)
            KeyBlendTable[d] = uint8_t(d);
    }
    uint8_t* row = KeyBlendTable + size_t(uint8_t(key)) * 256;
    // At level 0 pixels of the key colour write colour 0; they do not keep the destination.
    if (level <= 0) {
        std::memset(row, 0, 256);
    } else {
        const uint8_t* table = BlendTables[BlendTableIndexOfLevel(uint32_t(level))];
        // The key table is read with the source as row. A low level must therefore collect column
        // key of its blend table, while a higher level copies row key as it stands. Without a
        // blend table the key colour is simply copied.
        for (uint32_t d = 0; d < 256; ++d) {
            if (!table)
                row[d] = uint8_t(key);
            else if (level <= 2)
                row[d] = table[d * 256 + uint8_t(key)];
            else
                row[d] = table[uint32_t(uint8_t(key)) * 256 + d];
        }
    }
    gKeyBuiltColour = uint8_t(key);
    gKeyBuiltLevel = level;
    KeyTableStale = 0;
}

void KeyBlend(const EffectCopy& c, int32_t key, int32_t level) {
    if (level >= int32_t(kEffectLevelOpaque)) {
        RunProgram(gBlendDS, TransparentTable, c.dest, c.destStride, c.source, c.sourceStride, c.width,
                   c.height);
        return;
    }
    PrepareKeyTable(key, level);
    RunProgram(gBlendDS, KeyBlendTable, c.dest, c.destStride, c.source, c.sourceStride, c.width, c.height);
}

void RunMode(const EffectCopy& c, uint32_t mode, const uint8_t* percent) {
    switch (mode) {
        case kEffectOpaque:
            KBltRop(c.dest, c.source, c.width, c.height, c.destStride, c.sourceStride, 0, KBLT_SRCCOPY);
            return;
        case kEffectTransparent:
            RunProgram(gBlendDS, TransparentTable, c.dest, c.destStride, c.source, c.sourceStride, c.width,
                       c.height);
            return;
        case kEffectBlend:
            // Without a percent pointer the level is 0 and nothing is drawn.
            BlendAtLevel(c, percent ? LevelOfPercent(*percent) : 0);
            return;
        case kEffectKeyBlend:
            // Both key modes share KeyBlendTable, so alternating between different colours or
            // levels rewrites the key row at each switch.
            KeyBlend(c, KeyColour, KeyLevel);
            return;
        case kEffectKeyBlendAlt:
            KeyBlend(c, KeyColourAlt, KeyLevelAlt);
            return;
        default:
            return;
    }
}

bool IsExcluded(uint32_t index) {
    const int32_t count = std::clamp(ExcludedColours.count, 0, 256);
    return std::find(ExcludedColours.colours, ExcludedColours.colours + count, uint8_t(index)) !=
           ExcludedColours.colours + count;
}

} // namespace

// Valid for levels 1 to 6 only, so callers handle 0 and the opaque level first. Levels 1 and 6
// share table 0, 2 and 5 table 1, 3 and 4 table 2.
uint32_t BlendTableIndexOfLevel(uint32_t level) {
    return level <= 3 ? level - 1 : 6 - level;
}

// A record limits allocation to the tables its levels and flags ask for; without one all are
// allocated. LevelTable must be filled before percentages are converted, and tables allocated
// before EffectsSetPalette, which skips null ones when it has a record.
void EffectsInit(const EffectsRecord* record, const PALETTEENTRY* palette) {
    std::memset(gTablePalette, 0, sizeof(gTablePalette));
    // Anything but a real palette, so that the next EffectsSetPalette builds.
    gTablePalette[0].peFlags = 0xFF;
    FillLevelTable();
    if (record) {
        const int32_t levels = std::clamp(record->levelCount, 0, int32_t(kEffectsMaxLevels));
        for (int32_t i = 0; i < levels; ++i) {
            const int32_t level = LevelOfPercent(record->percentages[i]);
            if (level < 1 || level > 6)
                continue;
            uint8_t*& table = BlendTables[BlendTableIndexOfLevel(uint32_t(level))];
            if (!table)
                table = AllocTable();
        }
        if ((record->flags & kEffectsBuildKeyBlend) && !KeyBlendTable) {
            KeyBlendTable = AllocTable();
            FillTransparentRows(KeyBlendTable);
        }
        if ((record->flags & kEffectsBuildTransparent) && !TransparentTable) {
            TransparentTable = AllocTable();
            FillTransparentRows(TransparentTable);
        }
    } else {
        for (uint8_t*& table : BlendTables) {
            if (!table)
                table = AllocTable();
        }
        if (!KeyBlendTable)
            KeyBlendTable = AllocTable();
        FillTransparentRows(KeyBlendTable);
        if (!TransparentTable)
            TransparentTable = AllocTable();
        FillTransparentRows(TransparentTable);
    }
    gKeyBuiltColour = -1;
    gKeyBuiltLevel = -1;
    KeyTableStale = 1;
    DirectToSurface = 0;
    if (palette)
        EffectsSetPalette(palette, record);
    if (!gBlendSD &&
        !KCodeCompile(kBlendSDBytes, kBlendSDWords, nullptr, kProgramLoops, KCODE_BYTE_AND_WORD, &gBlendSD))
        FatalError("effects");
    if (!gBlendDS &&
        !KCodeCompile(kBlendDSBytes, kBlendDSWords, nullptr, kProgramLoops, KCODE_BYTE_AND_WORD, &gBlendDS))
        FatalError("effects");
}

void EffectsSetPalette(const PALETTEENTRY* palette, const EffectsRecord* record) {
    // An unchanged palette returns here even if the record differs, so a new exclusion or level
    // list needs a new palette or an EffectsInit first.
    if (!palette || std::memcmp(palette, gTablePalette, sizeof(gTablePalette)) == 0)
        return;
    std::memcpy(gTablePalette, palette, sizeof(gTablePalette));
    KeyTableStale = 1;
    gBlendedTextLevel = 255;
    if (record) {
        // Stored before any table is built, because BuildBlendTable reads it through IsExcluded.
        ExcludedColours.count = std::clamp(record->excludedCount, 0, 256);
        std::memcpy(ExcludedColours.colours, record->excluded, size_t(ExcludedColours.count));
        std::fill(std::begin(gBuilt), std::end(gBuilt), false);
        const int32_t levels = std::clamp(record->levelCount, 0, int32_t(kEffectsMaxLevels));
        for (int32_t i = 0; i < levels; ++i) {
            const int32_t level = LevelOfPercent(record->percentages[i]);
            if (level < 1 || level > 6)
                continue;
            const uint32_t index = BlendTableIndexOfLevel(uint32_t(level));
            // Levels such as 3 and 4 share a table; the first one listed builds it and later ones
            // are passed over.
            if (gBuilt[index] || !BlendTables[index])
                continue;
            BuildBlendTable(BlendTables[index], palette, uint32_t(level));
            gBuilt[index] = true;
        }
        return;
    }
    ExcludedColours.count = 0;
    for (uint32_t k = 0; k < kBlendTableCount; ++k) {
        if (!BlendTables[k])
            BlendTables[k] = AllocTable();
        // Weights count eighths of the column colour: 1/8 in table 0, 2/8 in table 1, 3/8 in table
        // 2.
        BuildBlendTable(BlendTables[k], palette, k + 1);
        gBuilt[k] = true;
    }
}

// Also resets the key and text caches. The stored palette stays, so EffectsInit must run before
// the same palette can be built again.
void EffectsFree() {
    if (gBlendSD)
        KCodeDelete(gBlendSD);
    if (gBlendDS)
        KCodeDelete(gBlendDS);
    gBlendSD = gBlendDS = nullptr;
    for (uint32_t k = 0; k < kBlendTableCount; ++k) {
        FreeTable(BlendTables[k]);
        gBuilt[k] = false;
    }
    FreeTable(KeyBlendTable);
    FreeTable(TransparentTable);
    gKeyBuiltColour = -1;
    gKeyBuiltLevel = -1;
    gBlendedTextLevel = 255;
    KeyTableStale = 1;
}

// Fills table[row * 256 + column] with a palette index close to the mix of both colours. Sorting
// the palette into a coarse RGB grid first leaves few candidates to compare for each mix. The cell
// heads are static, so two calls must not overlap.
void BuildBlendTable(uint8_t* table, const PALETTEENTRY* palette, uint32_t weight) {
    // Candidates by cell; each is put at the head of its cell's list, so the
    // lists run from the highest index to the lowest.
    static std::array<int16_t, kGridCells> head;
    std::array<int16_t, 256> next{};
    head.fill(-1);
    for (uint32_t i = 0; i < 256; ++i) {
        if (IsExcluded(i))
            continue;
        const PALETTEENTRY& c = palette[i];
        // In a run of equal neighbouring colours only the first can become a candidate.
        if (i > 0 && c.peRed == palette[i - 1].peRed && c.peGreen == palette[i - 1].peGreen &&
            c.peBlue == palette[i - 1].peBlue)
            continue;
        const int32_t cell = CellOf(c.peRed, c.peGreen, c.peBlue);
        next[i] = head[size_t(cell)];
        head[size_t(cell)] = int16_t(i);
    }
    const int32_t a = int32_t(weight);
    for (uint32_t i = 1; i < 256; ++i) {
        const PALETTEENTRY& ci = palette[i];
        uint8_t* row = table + i * 256;
        for (uint32_t j = 1; j < 256; ++j) {
            const PALETTEENTRY& cj = palette[j];
            // With weight 1, reds 80 and 160 give (80 * 7 + 160) / 8 = 90.
            const int32_t r = (ci.peRed * (8 - a) + cj.peRed * a) / 8;
            const int32_t g = (ci.peGreen * (8 - a) + cj.peGreen * a) / 8;
            const int32_t b = (ci.peBlue * (8 - a) + cj.peBlue * a) / 8;
            int32_t best = -1;
            int32_t bestDistance = 0x7FFFFFFF;
            const auto search = [&](int32_t cell) {
                for (int32_t k = head[size_t(cell)]; k >= 0; k = next[size_t(k)]) {
                    const int32_t dr = palette[k].peRed - r, dg = palette[k].peGreen - g,
                                  db = palette[k].peBlue - b;
                    const int32_t distance = dr * dr + dg * dg + db * db;
                    // Strictly less, so on a tie the candidate met first stays, which within a
                    // cell is the highest index.
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = k;
                    }
                }
            };
            const int32_t cell = CellOf(r, g, b);
            search(cell);
            // Neighbouring cells are tried only when the mix's own cell is empty, so the result
            // can be a near colour and not the nearest.
            if (head[size_t(cell)] < 0) {
                for (const auto& n : kNeighbours) {
                    search(cell + (n[0] * kGridSide + n[1]) * kGridSide + n[2]);
                    if (best >= 0 && bestDistance <= kGoodEnoughDistance)
                        break;
                }
            }
            // With no candidate in the cell or its neighbours, the row colour is used.
            row[j] = uint8_t(best >= 0 ? best : int32_t(i));
        }
    }
    // Written last, over the search results: a colour mixed with itself keeps its index, and
    // colour 0 on either side gives the other colour, so it acts as transparent.
    for (uint32_t i = 0; i < 256; ++i) {
        table[i * 256 + i] = uint8_t(i);
        table[i] = uint8_t(i);
        table[i * 256] = uint8_t(i);
    }
}

// Copies the extent common to both rectangles, whose right and bottom are exclusive. Clipping
// follows the destination only, so the source rectangle must lie inside the pixels. The result is
// 0 except on the surface path, which returns what the unlock gives.
uint32_t BlitEffect(int32_t sourceStride, const RECT& source, const RECT& dest, const uint8_t* pixels,
                    uint32_t mode, const uint8_t* percent) {
    int32_t width = std::min(source.right - source.left, dest.right - dest.left);
    int32_t height = std::min(source.bottom - source.top, dest.bottom - dest.top);
    if (width <= 0 || height <= 0 || !pixels)
        return 0;
    int32_t sx = source.left, sy = source.top, dx = dest.left, dy = dest.top;
    if (DirectToSurface) {
        // The locked pointer is taken as this rectangle's first pixel, so dx and dy are not added
        // to it.
        const RECT locked{dx, dy, dx + width, dy + height};
        uint8_t* surface = nullptr;
        int32_t pitch = 0;
        if (!KDrawLockSurface(0, &locked, &surface, &pitch, 0))
            return 0;
        RunMode({surface, pitch, pixels + size_t(sy) * sourceStride + sx, sourceStride, width, height}, mode,
                percent);
        return KDrawUnlockSurface(0, surface, 1, &locked);
    }
    if (!DrawTarget || !DrawTarget->bits)
        return 0;
    // Only what lies inside the target is drawn.
    if (dx < 0) {
        // With dx -4 and width 10, the source starts 4 columns later and 6 columns remain.
        sx -= dx;
        width += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        height += dy;
        dy = 0;
    }
    width = std::min(width, int32_t(DrawTarget->width) - dx);
    height = std::min(height, int32_t(DrawTarget->height) - dy);
    if (width <= 0 || height <= 0)
        return 0;
    RunMode({DrawTarget->bits + size_t(dy) * DrawTarget->width + dx, DrawTarget->width,
             pixels + size_t(sy) * sourceStride + sx, sourceStride, width, height},
            mode, percent);
    return 0;
}

uint32_t BlitWithEffect(const GdsRect& clip, const _GDSBITMAP& bitmap, int32_t sourceX, int32_t sourceY,
                        uint32_t controlFlags) {
    int32_t left = clip.left, top = clip.top;
    if (sourceX < 0) {
        // A negative source offset leaves a gap on the left: sourceX -10 with clip.left 100 starts
        // drawing at 110.
        left -= sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        top -= sourceY;
        sourceY = 0;
    }
    const RECT dest{left, top, std::min(clip.right + 1, left + int32_t(bitmap.width)),
                    std::min(clip.bottom + 1, top + int32_t(bitmap.height))};
    // Runs to the bitmap's far edges, and BlitEffect takes the smaller extent: a bitmap 64 wide
    // with sourceX 20 draws at most 44 columns.
    const RECT source{sourceX, sourceY, bitmap.width, bitmap.height};
    uint32_t mode = kEffectOpaque;
    // Key blend wins over transparent, and the alternate flag counts only together with it.
    if (controlFlags & kCtrlFlagKeyBlend)
        mode = (controlFlags & kCtrlFlagKeyBlendAlt) ? kEffectKeyBlendAlt : kEffectKeyBlend;
    else if (controlFlags & kCtrlFlagTransparent)
        mode = kEffectTransparent;
    return BlitEffect(bitmap.width, source, dest, bitmap.bits, mode, nullptr);
}

// Fades text colour set k towards set 2 as the percentage rises: level 0 gives set k, the opaque
// level set 2. The eight colours are mixed again only when the level or set differs from the
// cached one.
const char* FontDrawTextBlended(uint32_t percent, const char* text, int32_t x, int32_t y, uint32_t k) {
    const int32_t level = LevelOfPercent(percent);
    k = std::min(k, kTextColourSets - 1);
    if (level != gBlendedTextLevel || int32_t(k) != gBlendedTextSet) {
        for (uint32_t n = 0; n < 8; ++n) {
            const uint8_t s = TextColours[k][n];
            const uint8_t o = TextColours[2][n];
            uint8_t value = s;
            if (level >= int32_t(kEffectLevelOpaque)) {
                value = o;
            } else if (level > 0) {
                const uint8_t* table = BlendTables[BlendTableIndexOfLevel(uint32_t(level))];
                // Uses the same row and column swap as BlendAtLevel; without a table the colour of
                // set k stays.
                if (table)
                    value = level <= 2 ? table[size_t(s) * 256 + o] : table[size_t(o) * 256 + s];
            }
            BlendedTextColours[n] = value;
        }
        gBlendedTextLevel = level;
        gBlendedTextSet = int32_t(k);
    }
    // Both pointers are put back after drawing, so BlendedTextColours does not stay current for
    // later text.
    const uint8_t* const current = CurrentColours;
    const uint8_t* const previous = PreviousColours;
    CurrentColours = BlendedTextColours;
    const char* rest = FontDrawText(text, x, y);
    CurrentColours = current;
    PreviousColours = previous;
    return rest;
}
