// Raster-operation blits over 8-bit buffers: the program text of a ternary
// code, the cache of compiled programs, and the plain, clipped and tiled blits.
// A code's text comes from its reverse-Polish description (bits 0-15) when
// that agrees with its truth table (bits 16-23); otherwise, and for made-up
// codes, it is built from the truth table itself, so the blit always does
// what bits 16-23 say.
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KBltCopy.h"

#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMinimumRowWidth = 640;
// The longest text either builder makes has 21 characters, such as "# A=C^S^1 D=C^S^1&D^A", so it
// fits with its closing zero.
constexpr uint32_t kProgramBufferSize = 64;

// The pattern lives in register C; A marks the saved intermediate result.
constexpr std::array<const char*, 8> kOperandStrings = {"SCDDDDDD", "SCDSCDSC", "SDCSDCSD", "DDDDDDDD",
                                                        "DDDDDDDD", "SASCADSS", "SASCACDS", "SASDACDS"};
// Indexed by a two-bit operator field: 0 is NOT, 1 XOR, 2 OR and 3 AND.
constexpr char kOperatorLetters[] = "~^|&";

uint8_t TruthOf(uint32_t code) {
    return uint8_t(code >> 16);
}

// Inverted pattern, blackness and whiteness are pattern copies.
uint32_t NormalisedCode(uint32_t code, uint32_t& pattern) {
    switch (code) {
        case KBLT_NOTPATCOPY:
            pattern = ~pattern;
            return KBLT_PATCOPY;
        case KBLT_WHITENESS:
            pattern = 0xFFFFFFFF;
            return KBLT_PATCOPY;
        case KBLT_BLACKNESS:
            pattern = 0;
            return KBLT_PATCOPY;
        default:
            return code;
    }
}

// The program text from the reverse-Polish bits of the code; false when they
// do not describe a program.
bool ProgramFromOperators(uint32_t code, std::string& out) {
    // Bits 2-4 pick the string and bits 0-1 skip up to three letters at its front. For 0x8800C6
    // they are 1 and 2, which leaves "DSCDSC".
    const std::string operands = kOperandStrings[(code >> 2) & 7] + (code & 3);
    std::string ops;
    for (uint32_t k = 0; k < 5; ++k)
        ops += kOperatorLetters[(code >> (6 + 2 * k)) & 3];
    if (code & 0x20)
        ops += '~';
    // Two NOTs at the end cancel out, which removes the operator fields left at zero. 0x8800C6
    // gives "&~~~~" with bit 5 clear and ends as "&".
    while (ops.size() > 1 && ops.compare(ops.size() - 2, 2, "~~") == 0)
        ops.resize(ops.size() - 2);

    // One operand to start with and one more for each two-sided operator. An A in the used part
    // takes up a place as well, so it lengthens that part; the loop tests the grown n and so finds
    // a second A too.
    size_t n = 1 + size_t(std::count_if(ops.begin(), ops.end(), [](char c) { return c != '~'; }));
    for (size_t pos = 0; pos < n && pos < operands.size(); ++pos)
        if (operands[pos] == 'A')
            ++n;
    if (n > operands.size())
        return false;

    out = "# D=";
    out += operands[n - 1];
    size_t i = n - 1;
    bool savedHandled = false;
    for (size_t k = 0; k < ops.size(); ++k) {
        const char op = ops[k];
        if (op == '~') {
            out += "^1";
            continue;
        }
        if (i < 1)
            return false;
        // Operands are read from right to left. The first A met closes the running statement: its
        // target becomes A, and a new D statement starts from the operand beyond the marker. A
        // later A is the saved value itself. 0xE81D74 uses "SASCADS" with "^^&^" and gives "#
        // A=S^D D=C^S&A^S".
        if (operands[i - 1] == 'A' && !savedHandled) {
            if (i < 2)
                return false;
            out[2] = 'A';
            out += " D=";
            out += operands[i - 2];
            i -= 2;
            savedHandled = true;
            --k; // the same operator again, now on the destination statement
            continue;
        }
        out += op;
        out += operands[i - 1];
        i -= 1;
    }
    return true;
}

// Evaluates a program text of this module on the truth-table inputs (pattern
// 0xF0, source 0xCC, destination 0xAA); false when the text is not one.
bool TruthOfProgram(const std::string& text, uint8_t& truth) {
    if (text.compare(0, 2, "# ") != 0)
        return false;
    // The three input bytes hold all eight combinations of the bits, one per position, so one pass
    // of byte logic yields the whole table: "# D=S&D" gives 0xCC & 0xAA = 0x88.
    int d = 0xAA;
    int a = -1;
    size_t pos = 2;
    while (pos < text.size()) {
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string statement = text.substr(pos, end - pos);
        pos = end + 1;
        if (statement.size() < 3 || statement[1] != '=')
            return false;
        int value = 0;
        auto operand = [&](char c, int& out) {
            switch (c) {
                case 'C':
                    out = 0xF0;
                    return true;
                case 'S':
                    out = 0xCC;
                    return true;
                case 'D':
                    out = d;
                    return true;
                case 'A':
                    out = a;
                    return a >= 0;
                case '0':
                    out = 0x00;
                    return true;
                case '1':
                    out = 0xFF;
                    return true;
                default:
                    return false;
            }
        };
        if (!operand(statement[2], value))
            return false;
        // Operators apply strictly from left to right, without C's precedence, and D keeps its old
        // value until the statement is done.
        for (size_t k = 3; k < statement.size(); k += 2) {
            if (k + 1 >= statement.size())
                return false;
            int next = 0;
            if (!operand(statement[k + 1], next))
                return false;
            switch (statement[k]) {
                case '&':
                    value &= next;
                    break;
                case '|':
                    value |= next;
                    break;
                case '^':
                    value ^= next;
                    break;
                default:
                    return false;
            }
        }
        if (statement[0] == 'D')
            d = value;
        else if (statement[0] == 'A')
            a = value;
        else
            return false;
    }
    truth = uint8_t(d);
    return true;
}

// A function of pattern and source (bit 2p + s) as a left-to-right expression.
const char* PairExpression(uint32_t f) {
    // Index 8 has just the bit for p = 1 and s = 1, hence "C&S". Left-to-right order matters here:
    // "C|S^1" means NOT (C OR S).
    constexpr std::array<const char*, 16> kExpressions = {
        "0",   "C|S^1", "C^1&S", "C^1",   "S^1&C", "S^1",   "C^S", "C&S^1",
        "C&S", "C^S^1", "S",     "C^1|S", "C",     "S^1|C", "C|S", "1",
    };
    return kExpressions[f & 15];
}

// The program of a truth table: with f0 and f1 the functions of pattern and
// source where the destination bit is 0 and 1, the result is
// f0 ^ (d & (f0 ^ f1)).
std::string ProgramFromTruth(uint8_t truth) {
    uint32_t f0 = 0, f1 = 0;
    for (uint32_t ps = 0; ps < 4; ++ps) {
        // Truth bits 2ps and 2ps + 1 are the results for destination 0 and 1. For 0xE2 this gives
        // f0 = 8 and f1 = 13.
        f0 |= ((truth >> (2 * ps)) & 1u) << ps;
        f1 |= ((truth >> (2 * ps + 1)) & 1u) << ps;
    }
    const uint32_t g = f0 ^ f1;
    const std::string zero = PairExpression(f0);
    const std::string both = PairExpression(g);
    // Equal functions mean the destination has no say. This and the next cases need no saved
    // value; the ones for D and D^1 come before the tests on f0 alone, which would match them too.
    if (g == 0)
        return "# D=" + zero;
    if (g == 15 && f0 == 0)
        return "# D=D";
    if (g == 15 && f0 == 15)
        return "# D=D^1";
    if (f0 == 0)
        return "# D=" + both + "&D";
    if (f0 == 15)
        return "# D=" + both + "&D^1";
    if (g == 15)
        return "# D=" + zero + "^D";
    // A left-to-right text cannot hold the expression f0 in brackets on the right, so it is saved
    // in A first. 0xE2 has g = 5 and becomes "# A=C&S D=S^1&D^A".
    return "# A=" + zero + " D=" + both + "&D^A";
}

// Evaluates the operator text before using it. 0xEE00C6 has the low bits of 0x8800C6, which
// describe 0x88 and not 0xEE, so it gets "# A=S D=S^1&D^A" from its truth table.
std::string ProgramOf(uint32_t code) {
    std::string text;
    uint8_t truth = 0;
    if (ProgramFromOperators(code, text) && TruthOfProgram(text, truth) && truth == TruthOf(code))
        return text;
    return ProgramFromTruth(TruthOf(code));
}

// One cache entry per truth table. A hit reads it without the lock, so a
// stream, once published, stays alive until KBltDestroy: a wider one replaces
// it in the entry and the old one is retired, not freed.
struct CacheEntry {
    std::atomic<HKCODESTREAM> stream{nullptr};
    std::atomic<uint32_t> width{0};
    std::atomic<bool> readsSource{false};
};

host::Lock gBltLock;
std::array<CacheEntry, 256> gCache;
std::vector<HKCODESTREAM> gRetired;
HKCODESTREAM gCopyStream = nullptr;
HKCODESTREAM gStoreStream = nullptr;

CacheEntry* RopEntry(uint32_t width, uint32_t code) {
    CacheEntry& entry = gCache[TruthOf(code)];
    if (entry.stream.load(std::memory_order_acquire) && entry.width.load(std::memory_order_acquire) >= width)
        return &entry;
    host::LockGuard guard(gBltLock);
    // Another thread may have compiled the stream while this one waited for the lock; without a
    // second look it would be compiled twice.
    if (entry.stream.load(std::memory_order_acquire) && entry.width.load(std::memory_order_acquire) >= width)
        return &entry;
    char text[kProgramBufferSize];
    KStrCopy(text, ProgramOf(code).c_str(), sizeof(text));
    // Rounding up lets one compilation serve narrow requests: width 100 compiles for 640, a later
    // 500 is a hit, and 1000 compiles again and retires the first stream.
    const uint32_t rowWidth = std::max(width, kMinimumRowWidth);
    HKCODESTREAM stream = nullptr;
    // A failure here leaves the entry as it was, so a narrower stream already in it goes on
    // serving the widths it covers.
    if (!KCodeCompile(text, text, nullptr, rowWidth / 4, KCODE_BYTE_AND_WORD, &stream))
        return nullptr;
    if (HKCODESTREAM old = entry.stream.load(std::memory_order_acquire))
        gRetired.push_back(old);
    // Stored before the stream, so a reader that sees the new stream also sees its flag.
    entry.readsSource.store(std::strchr(text, 'S') != nullptr, std::memory_order_release);
    entry.stream.store(stream, std::memory_order_release);
    // Stored last: with the width first, a reader could pair it with the old, narrower stream. In
    // this order a reader in between sees the old width and at worst takes the lock.
    entry.width.store(rowWidth, std::memory_order_release);
    return &entry;
}

bool PatternIsOneByte(uint32_t pattern) {
    return pattern == (pattern & 0xFF) * 0x01010101u;
}

void FillRows(uint8_t* d, int32_t width, int32_t height, int32_t pitch, uint32_t pattern) {
    if (PatternIsOneByte(pattern) && width == pitch) {
        std::memset(d, int(pattern & 0xFF), size_t(width) * size_t(height));
        return;
    }
    const uint64_t wide = uint64_t(pattern) | (uint64_t(pattern) << 32);
    for (int32_t row = 0; row < height; ++row, d += pitch) {
        if (PatternIsOneByte(pattern)) {
            std::memset(d, int(pattern & 0xFF), size_t(width));
            continue;
        }
        int32_t i = 0;
        for (; i + 8 <= width; i += 8)
            std::memcpy(d + i, &wide, 8);
        // KBltRop sends only widths that are multiples of 4, so 0 or 4 bytes remain here. Width 20
        // takes two steps of eight and this last one.
        if (i < width)
            std::memcpy(d + i, &pattern, 4);
    }
}

void CopyRows(uint8_t* d, const uint8_t* s, int32_t width, int32_t height, int32_t destPitch,
              int32_t sourcePitch) {
    if (width == destPitch && width == sourcePitch) {
        KBltCopyBytes(d, s, size_t(width) * size_t(height));
        return;
    }
    for (int32_t row = 0; row < height; ++row, d += destPitch, s += sourcePitch)
        KBltCopyBytes(d, s, size_t(width));
}

uint32_t Refuse() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

// A rectangle's limits and origin for clipping. The width and height are
// 32-bit differences, as the rectangles are 32-bit values.
struct Clip {
    // Without a rectangle or size a side is unbounded, so the minimum taken in KBltRopClipped is
    // the other side's limit.
    int64_t width = INT64_MAX;
    int64_t height = INT64_MAX;
    int64_t x = 0;
    int64_t y = 0;
};

Clip ClipOf(const RECT* rect, const SIZE* size) {
    Clip clip;
    if (rect) {
        if (rect->right <= 0 || rect->bottom <= 0) {
            // Ends before the first column or row: nothing of it is on the surface.
            clip.width = clip.height = 0;
            return clip;
        }
        // Unsigned subtraction wraps where a signed one could overflow. Left -5 and right 10 give
        // 15, and the width stays 15 because the origin is raised to 0 separately.
        clip.width = int32_t(uint32_t(rect->right) - uint32_t(rect->left));
        clip.height = int32_t(uint32_t(rect->bottom) - uint32_t(rect->top));
        clip.x = std::max(rect->left, 0);
        clip.y = std::max(rect->top, 0);
    }
    if (size) {
        // The surface limit counts from the raised origin: x 20 and width 40 on a surface 50 wide
        // leave 30. An origin beyond the edge leaves 0.
        clip.width = std::min(clip.width, std::max<int64_t>(int64_t(size->cx) - clip.x, 0));
        clip.height = std::min(clip.height, std::max<int64_t>(int64_t(size->cy) - clip.y, 0));
    }
    return clip;
}

int64_t PositiveModulo(int64_t value, int64_t modulus) {
    // The remainder takes the sign of the value: -3 % 8 is -3 and becomes 5. The modulus must be
    // positive.
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

const uint8_t* At(const void* base, int64_t x, int64_t y, int32_t pitch) {
    return static_cast<const uint8_t*>(base) + y * pitch + x;
}

// The cache comes up at library attach and goes down with the library.
[[maybe_unused]] const bool kRegistered = [] {
    // The lambda drops the result of KBltInitialize. Blits do not depend on it, as RopEntry uses
    // neither default stream.
    KCoreRegisterModule(KCoreModule::RasterOps,
                        {nullptr, [](bool) { KBltInitialize(); }, KBltDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KBltInitialize() {
    host::LockGuard guard(gBltLock);
    if (gCopyStream && gStoreStream)
        return 1;
    // Both streams are tried even when the first fails, and an existing one is skipped, so a later
    // call compiles just what is missing.
    uint32_t ok = 1;
    if (!gCopyStream && !KCodeCompile(nullptr, "4 D=S", nullptr, 160, 0, &gCopyStream))
        ok = 0;
    if (!gStoreStream && !KCodeCompile(nullptr, "4 D=A", nullptr, 160, 0, &gStoreStream))
        ok = 0;
    if (!ok)
        KErrSetLastError(KERR_INVALID_PARAMETER);
    return ok;
}

// The lock does not hold off a blit that got its stream from a cache hit, so blitting must have
// stopped before this call. A blit made afterwards compiles its program anew.
uint32_t KBltDestroy() {
    host::LockGuard guard(gBltLock);
    if (gCopyStream)
        KCodeDelete(gCopyStream);
    if (gStoreStream)
        KCodeDelete(gStoreStream);
    gCopyStream = gStoreStream = nullptr;
    for (CacheEntry& entry : gCache) {
        if (HKCODESTREAM stream = entry.stream.exchange(nullptr))
            KCodeDelete(stream);
        entry.width = 0;
        entry.readsSource = false;
    }
    for (HKCODESTREAM stream : gRetired)
        KCodeDelete(stream);
    gRetired.clear();
    gRetired.shrink_to_fit();
    return 1;
}

uint32_t KBltCompileRop(uint32_t code, char* buffer, uint32_t size, uint32_t normalise) {
    if (code == 0 || !buffer || size == 0)
        return Refuse();
    uint32_t pattern = 0;
    if (normalise)
        code = NormalisedCode(code, pattern);
    const std::string text = ProgramOf(code);
    KStrCopy(buffer, text.c_str(), size);
    // "# D=S&D" has 7 characters, so size 8 returns 1 and size 7 returns 0.
    return text.size() + 1 <= size ? 1 : 0;
}

HKCODESTREAM KBltGetRopStream(uint32_t width, uint32_t code) {
    CacheEntry* entry = RopEntry(width, code);
    // This second load may find a wider stream published in the meantime, which covers the
    // requested width as well.
    return entry ? entry->stream.load(std::memory_order_acquire) : nullptr;
}

uint32_t KBltGetRopStreamWidth(uint32_t code) {
    const CacheEntry& entry = gCache[TruthOf(code)];
    return entry.stream.load(std::memory_order_acquire) ? entry.width.load(std::memory_order_acquire) : 0;
}

uint32_t KBltRop(void* dest, const void* source, int32_t width, int32_t height, int32_t destPitch,
                 int32_t sourcePitch, uint32_t pattern, uint32_t code) {
    if (width <= 0 || height <= 0)
        return 1;
    if (!dest)
        return Refuse();
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(source);
    // FillRows writes units of 4 bytes, so the start address and the width must both be multiples
    // of 4. Other pattern copies run the program.
    if (code == KBLT_PATCOPY && (reinterpret_cast<uintptr_t>(d) & 3) == 0 && (width & 3) == 0) {
        FillRows(d, width, height, destPitch, pattern);
        return 1;
    }
    if (code == KBLT_SRCCOPY) {
        if (!s)
            return Refuse();
        CopyRows(d, s, width, height, destPitch, sourcePitch);
        return 1;
    }
    code = NormalisedCode(code, pattern);
    CacheEntry* entry = RopEntry(uint32_t(width), code);
    if (!entry)
        return 0;
    // A missing source can be judged only now, since the entry tells whether the program reads S.
    if (!s && entry->readsSource.load(std::memory_order_acquire))
        return Refuse();
    CODEPARAMS p{};
    p.size = KCODE_PARAMS_SIZE;
    p.units = uint32_t(width);
    p.rows = uint32_t(height);
    // The skip leads from the end of one row to the start of the next: pitch 640 and width 100
    // give 540.
    p.destSkip = destPitch - width;
    p.sourceSkip = sourcePitch - width;
    p.dest = d;
    p.source = s;
    p.c = pattern;
    return KCodeExecute(entry->stream.load(std::memory_order_acquire), &p);
}

uint32_t KBltRopClipped(void* dest, const RECT* destRect, const SIZE* destSize, int32_t destPitch,
                        const void* source, const RECT* sourceRect, const SIZE* sourceSize,
                        int32_t sourcePitch, uint32_t pattern, uint32_t code) {
    const Clip to = ClipOf(destRect, destSize);
    const Clip from = source ? ClipOf(sourceRect, sourceSize) : Clip{};
    const int64_t width = std::min(to.width, from.width);
    const int64_t height = std::min(to.height, from.height);
    if (width <= 0 || height <= 0)
        return 1;
    // With no rectangle and no size on either side nothing bounds the blit.
    if (!dest || width > INT32_MAX || height > INT32_MAX)
        return Refuse();
    const int32_t w = int32_t(width);
    const int32_t h = int32_t(height);
    auto* d = const_cast<uint8_t*>(At(dest, to.x, to.y, destPitch));
    const uint8_t* s = source ? At(source, from.x, from.y, sourcePitch) : nullptr;
    return KBltRop(d, s, w, h, destPitch, sourcePitch, pattern, code);
}

// No surface sizes come in, so the caller must keep the right and bottom of the destination, and
// the whole tile rectangle, inside their buffers.
uint32_t KBltRopTiled(void* dest, const RECT* destRect, int32_t destPitch, const void* source,
                      const RECT* tileRect, int32_t sourcePitch, int32_t offsetX, int32_t offsetY,
                      uint32_t pattern, uint32_t code) {
    if (!destRect || !tileRect)
        return Refuse();
    int64_t left = destRect->left, top = destRect->top;
    const int64_t right = destRect->right, bottom = destRect->bottom;
    if (top >= bottom || left >= right)
        return 1;
    const int64_t tileWidth = int64_t(tileRect->right) - tileRect->left;
    const int64_t tileHeight = int64_t(tileRect->bottom) - tileRect->top;
    if (tileWidth <= 0 || tileHeight <= 0)
        return Refuse();
    // Columns and rows before the buffer are clipped; the tiling keeps its
    // phase, as if they had been drawn.
    int64_t phaseX = offsetX, phaseY = offsetY;
    if (left < 0) {
        // Left -10 with offset 3 gives phase 13, so in a tile 8 wide column 0 shows tile column 5,
        // just as if drawing had begun at -10.
        phaseX -= left;
        left = 0;
    }
    if (top < 0) {
        phaseY -= top;
        top = 0;
    }
    if (left >= right || top >= bottom)
        return 1;

    int64_t tileRow = tileRect->top + PositiveModulo(phaseY, tileHeight);
    for (int64_t y = top; y < bottom;) {
        const int64_t band = std::min(tileRect->bottom - tileRow, bottom - y);
        int64_t tileColumn = tileRect->left + PositiveModulo(phaseX, tileWidth);
        for (int64_t x = left; x < right;) {
            // A block ends at the tile's edge or the rectangle's. Phase 5 in a tile 8 wide over 20
            // columns gives blocks of 3, 8, 8 and 1. As x is never negative, the block fits 32
            // bits.
            const int64_t block = std::min(tileRect->right - tileColumn, right - x);
            auto* d = const_cast<uint8_t*>(At(dest, x, y, destPitch));
            const uint8_t* s = source ? At(source, tileColumn, tileRow, sourcePitch) : nullptr;
            // The first block that fails ends the blit; blocks drawn before it stay.
            if (!KBltRop(d, s, int32_t(block), int32_t(band), destPitch, sourcePitch, pattern, code))
                return 0;
            x += block;
            tileColumn = tileRect->left;
        }
        y += band;
        tileRow = tileRect->top;
    }
    return 1;
}
