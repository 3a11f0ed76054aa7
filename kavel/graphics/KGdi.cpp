// Fonts, text and rectangle fills on 8-bit (and 16-bit) pixel buffers. The
// target keeps the geometry set last and a table of row offsets; every fill
// and every glyph is clipped to it, so drawing never writes outside the
// buffer it was set for. Glyphs are drawn with ternary raster operations in
// which the glyph picture is the source (0x00 ink, 0xFF background) and the
// colour the pattern.
#include "kavel/graphics/KGdi.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDraw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Builds fonts from pictures that hold a grid of character cells, and draws their text and plain
// rectangles into buffers supplied by the caller. A font comes from raw pixels, an image file or a
// host font; the last two routes prepare a picture and end in KGdiCreateFont, which makes its own
// copy. Drawing needs a target set through KGdiSetTargetDimensions or KGdiSetTargetSurface, and
// text also needs a selected font. KGdiExtTextOut places the characters and sends each either to a
// direct pixel loop or to a general raster blit, then fills the background around them. The
// target, the selection and the list of fonts are shared by all calls, and no lock guards them
// here.
constexpr int32_t kBig = 0x7FFFFFFF;

struct Target {
    int32_t width = 640, height = 480;
    uint32_t bitsPerPixel = 8;
    int32_t pitch = 640;
    // Shift from pixels to bytes across a row: 1 for 16-bit targets, otherwise 0. Vertical
    // positions are never shifted.
    uint32_t byteShift = 0;
    std::vector<uint32_t> rows; // byte offset of each row; empty: no table
};

Target gTarget;
// Borrowed from gObjects, which owns the font. It is cleared before the font is deleted, so it
// does not outlive it.
HKGDIFONT gSelected = nullptr;
TKExplicitList<KGDIOBJ> gObjects;
// Scratch space for KGdiLoadFont. It grows to the largest image loaded so far and is given back in
// KGdiDestroy.
std::vector<uint8_t> gLoadBuffer;

bool IsObject(HKGDIOBJ object) {
    return object && object->tag == KGDI_TAG;
}
bool IsFont(HKGDIOBJ object) {
    return IsObject(object) && object->kind == KGDI_KIND_FONT;
}

uint32_t Refuse() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

// The 32-bit blit pattern of a colour value for the target.
uint32_t PatternOf(uint32_t colour) {
    // With this bit set the low byte is a palette index, repeated in all four bytes: 0x1000012
    // gives 0x12121212 on an 8-bit target.
    if (colour & 0x1000000)
        return gTarget.bitsPerPixel == 8 ? (colour & 0xFF) * 0x01010101u : 0;
    if (gTarget.bitsPerPixel != 16)
        return 0;
    // Each channel keeps its top five bits, with red lowest. Colour 0x0000FF becomes pixel 0x001F
    // and pattern 0x001F001F, two pixels side by side.
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    const uint32_t pixel = (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10);
    return pixel | (pixel << 16);
}

// Raster operation by (foreground mode, background mode); 0 on the diagonal,
// where the whole rectangle is filled instead.
constexpr std::array<std::array<uint32_t, 4>, 4> kTextRops = {{
    {0, 0xE20746, 0x220326, 0xEE0086},
    {0xB8074A, 0, 0x30032A, 0xFC008A},
    {0x8800C6, 0xC000CA, 0, 0xCC0020},
    {0xBB0226, 0xF3022A, 0x330008, 0},
}};
// Indexed by mode. The first two entries are not read: equal modes that leave the target return
// early, and the colour mode uses the caller's colour.
constexpr std::array<uint32_t, 4> kModeColours = {0, 0, 0x1000000, 0x10000FF};
// Indexed by background mode. Entry 0 is not read, because KGdiExtTextOut returns before the
// margins are filled when the background is left alone.
constexpr std::array<uint32_t, 4> kBackgroundRops = {0, KBLT_PATCOPY, KBLT_BLACKNESS, KBLT_WHITENESS};

// Fills (left, top)-(right, bottom) in target pixels with the code, clipped
// to the target so that a rectangle reaching past it cannot overrun the
// buffer.
uint32_t FillTargetRect(void* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        uint32_t pattern, uint32_t code) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, gTarget.width);
    // The row table is a second limit: with no rows the rectangle is empty and nothing is drawn.
    // An empty rectangle counts as success.
    bottom = std::min(bottom, std::min(gTarget.height, int32_t(gTarget.rows.size())));
    if (right <= left || bottom <= top)
        return 1;
    // Rows wider than the pitch would run into the next row.
    const int32_t startByte = left << gTarget.byteShift;
    // On a 16-bit target with a pitch of 1216, a fill of columns 600 to 640 starts at byte 1200
    // and is cut from 80 bytes to 16.
    const int32_t widthBytes = std::min((right - left) << gTarget.byteShift, gTarget.pitch - startByte);
    if (widthBytes <= 0)
        return 1;
    auto* corner = static_cast<uint8_t*>(buffer) + gTarget.rows[size_t(top)] + startByte;
    // A fill has no source picture, hence the null pointer and the source pitch of 0.
    return KBltRop(corner, nullptr, widthBytes, bottom - top, gTarget.pitch, 0, pattern, code);
}

// Rounds up between powers of two: 16 gives 4, and so does 10.
uint32_t Log2(uint32_t power) {
    uint32_t shift = 0;
    while ((1u << shift) < power)
        ++shift;
    return shift;
}

// Where character c's cell lies. The cells are counted by division: a grid
// that is not a power of two wide would lose cells to a mask.
bool GlyphCell(const KGDIOBJ& font, uint8_t c, RECT& cell) {
    // At least one column, so that a picture narrower than a cell does not lead to a division by
    // zero. With a picture 130 wide and cells 12 wide there are 10 columns, and character 65 lies
    // in column 5 of row 6, its left edge at 60.
    const int32_t columns = std::max(1, font.pictureWidth / font.cellWidth);
    const int32_t column = c % columns, row = c / columns;
    cell = RECT{font.cellWidth * column, font.cellHeight * row, font.cellWidth * (column + 1),
                font.cellHeight * (row + 1)};
    // Characters beyond the picture have no glyph.
    return cell.bottom <= font.pictureRows;
}

// A glyph of a binary font on an 8-bit target: what each raster operation
// of the mode table does, pixel by pixel (ink and background take the
// value of their mode, mode 0 keeping the destination).
void DrawBinaryGlyph(uint8_t* buffer, int32_t x, int32_t y, const KGDIOBJ& font, const RECT& cell, uint32_t f,
                     uint32_t b, uint8_t colourIndex) {
    // Clipped on every side: nothing lands before column 0 or row 0.
    const int32_t firstColumn = std::max(0, -x), firstRow = std::max(0, -y);
    const int32_t width = std::min(cell.right - cell.left, gTarget.width - x);
    const int32_t height = std::min(cell.bottom - cell.top, gTarget.height - y);
    // Indexed by mode, so ink and background share one table. Entry 0 is only a filler, as the
    // loop leaves pixels of that mode unwritten.
    const uint8_t values[4] = {0, colourIndex, 0x00, 0xFF};
    const uint8_t inkValue = values[f], backValue = values[b];
    for (int32_t row = firstRow; row < height; ++row) {
        const uint8_t* s = font.glyphs + size_t(cell.top + row) * font.pictureWidth + cell.left;
        // Needs a row entry for each target line below `height`; the caller checks this before
        // choosing this path.
        uint8_t* d = buffer + gTarget.rows[size_t(y + row)] + x;
        for (int32_t column = firstColumn; column < width; ++column) {
            const uint32_t mode = s[column] == 0 ? f : b;
            if (mode != KGDI_MODE_LEAVE)
                d[column] = s[column] == 0 ? inkValue : backValue;
        }
    }
}

// A negative width would move the pen back, before the start of the target.
bool WidthsValid(const KGDICHARSIZE* widths) {
    // Reads 256 entries, one for each byte value, so the caller's table must be that long.
    return std::all_of(widths, widths + 256,
                       [](const KGDICHARSIZE& entry) { return entry.width >= 0 && entry.height >= 0; });
}

} // namespace

uint32_t KGdiDrawCharacter(void* buffer, int32_t x, int32_t y, const uint8_t* picture, const RECT* source,
                           int32_t pictureWidth, int32_t pictureRows, uint32_t colour, uint32_t code) {
    if (!buffer || !picture || gTarget.pitch == 0)
        return Refuse();
    // A plain source copy uses no pattern, so the colour is ignored for it.
    const uint32_t pattern = (code != KBLT_SRCCOPY && colour != 0) ? PatternOf(colour) : 0;
    const uint32_t shift = gTarget.byteShift;
    // Shifted down first so that shifting back up cannot overflow: for 16-bit targets 0x3FFFFFFF
    // becomes 0x7FFFFFFE.
    const int32_t big = kBig >> shift;
    // Practically unbounded to the right and downwards; the target and picture sizes passed along
    // set the real limits. Horizontal values are in bytes, vertical ones in rows.
    RECT destination{x << shift, y, big << shift, big};
    SIZE destinationSize{gTarget.width << shift, gTarget.height};
    SIZE sourceSize{pictureWidth << shift, pictureRows};
    RECT sourceRect{};
    if (source)
        sourceRect = RECT{source->left << shift, source->top, source->right << shift, source->bottom};
    return KBltRopClipped(buffer, &destination, &destinationSize, gTarget.pitch, picture,
                          source ? &sourceRect : nullptr, &sourceSize, pictureWidth << shift, pattern, code);
}

uint32_t KGdiCreateFont(const void* pixels, int32_t pictureWidth, int32_t pictureHeight,
                        uint32_t bitsPerPixel, int32_t cellWidth, int32_t cellHeight,
                        const KGDICHARSIZE* widths, HKGDIFONT* out) {
    // Cleared before the checks, so a refused call leaves a null handle behind and not an old one.
    if (out)
        *out = nullptr;
    if (!pixels || pictureWidth <= 0 || pictureHeight <= 0 || cellWidth <= 0 || cellHeight <= 0 || !widths ||
        !out || !WidthsValid(widths))
        return Refuse();
    // Worked out in 64 bits so that large dimensions are caught by the limit below and do not
    // wrap. Depths under 8 bits are counted as 8.
    const uint64_t bytes = uint64_t(pictureWidth) * uint64_t(pictureHeight) * std::max(bitsPerPixel, 8u) / 8;
    if (bytes > 0x7FFFFFFF)
        return Refuse();
    KGDIOBJ* font = gObjects.NewNode(0, TKLIST_BEFORE, 0);
    font->tag = KGDI_TAG;
    font->kind = KGDI_KIND_FONT;
    font->glyphs = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(bytes), 0));
    // The font owns this copy, so callers may reuse or release their pixels at once; both
    // KGdiLoadFont and KGdiImportFont depend on that.
    std::memcpy(font->glyphs, pixels, size_t(bytes));
    font->cellWidth = cellWidth;
    font->cellHeight = cellHeight;
    font->pictureWidth = pictureWidth;
    font->pictureRows = pictureHeight;
    std::copy(widths, widths + 256, font->widths);
    // Decides whether the direct loop may draw this font. A single byte other than 0x00 or 0xFF,
    // such as a grey edge, sends all its text through the raster blit on every target.
    font->binaryGlyphs = bitsPerPixel == 8 && std::all_of(font->glyphs, font->glyphs + bytes,
                                                          [](uint8_t b) { return b == 0x00 || b == 0xFF; });
    const uint32_t columns = uint32_t(pictureWidth / cellWidth);
    if (columns >= 2) {
        const uint32_t shift = Log2(columns);
        font->columnShift = shift;
        font->columnMask = (1u << shift) - 1;
    }
    *out = font;
    return 1;
}

uint32_t KGdiDeleteObject(HKGDIOBJ object) {
    if (!IsFont(object))
        return 0;
    // Deselected before it is freed; text calls then return 0 until another font is selected.
    if (gSelected == object)
        gSelected = nullptr;
    KMEM_FREE(object->glyphs);
    gObjects.DeleteNode(object);
    return 1;
}

uint32_t KGdiSelectObject(HKGDIOBJ object) {
    if (!IsFont(object))
        return 0;
    // Stores the handle without taking ownership; deleting the font later clears the selection.
    gSelected = object;
    return 1;
}

// Compares addresses along the list and never reads through the handle, so it can also be asked
// about a font that has been deleted.
bool KGdiIsObject(HKGDIOBJ object) {
    for (KGDIOBJ* o = gObjects.First(); o; o = gObjects.Next(o))
        if (o == object)
            return true;
    return false;
}

HKGDIFONT KGdiGetSelectedFont() {
    return gSelected;
}

uint32_t KGdiExtTextOut(void* buffer, int32_t x, int32_t y, const RECT* rect, uint32_t colour,
                        uint32_t foreground, uint32_t background, const char* text, int32_t length) {
    if (!buffer || !rect || !text)
        return Refuse();
    // Without a row table or a selected font nothing is drawn and no error is set.
    if (gTarget.rows.empty() || !gSelected)
        return 0;
    if (length == -1)
        length = int32_t(std::strlen(text));
    const RECT& r = *rect;
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    // Clipped to the target but never to the left of the rectangle's own edge, so one lying wholly
    // outside ends up empty.
    const int32_t right = std::max(r.left, std::min(r.right, gTarget.width));
    const int32_t bottom = std::max(r.top, std::min(r.bottom, gTarget.height));
    const int32_t penY = std::max(top, std::min(y, gTarget.height));
    // The text cannot start before the rectangle: with a left edge of 10, an x of 5 starts at 10.
    const int32_t startX = std::max(left, std::min(x, gTarget.width));
    if (foreground > 3 || background > 3)
        return 0;
    // Ink and background would look the same, so no glyph is needed. This path returns the clipped
    // right edge, where the others return 1.
    if (foreground == background) {
        if (foreground == KGDI_MODE_LEAVE)
            return 1;
        KGdiRectangle(buffer, left, top, right, bottom,
                      foreground == KGDI_MODE_COLOUR ? colour : kModeColours[foreground]);
        return uint32_t(right);
    }
    const uint32_t code = kTextRops[foreground][background];
    const KGDIOBJ& font = *gSelected;
    // The direct loop writes one byte per pixel and looks up rows by line number, so it needs an
    // 8-bit target with a complete row table as well as a binary font.
    const bool fast = font.binaryGlyphs && gTarget.bitsPerPixel == 8 && gTarget.byteShift == 0 &&
                      int32_t(gTarget.rows.size()) >= gTarget.height;
    int32_t penX = startX;
    for (int32_t i = 0; i < length; ++i) {
        // Unsigned, so that characters from 0x80 up index the upper half of the width table and
        // not a negative entry.
        const uint8_t c = static_cast<uint8_t>(text[i]);
        RECT cell{};
        if (GlyphCell(font, c, cell)) {
            // Trims the cell at the rectangle's edge: with the pen at 95, a right edge of 100 and
            // cells 8 wide, 5 columns are drawn. Past the edge the width turns negative and the
            // test below skips the glyph.
            cell.right = cell.left + std::min(font.cellWidth, right - penX);
            cell.bottom = cell.top + std::min(font.cellHeight, bottom - penY);
            if (cell.right > cell.left && cell.bottom > cell.top) {
                if (fast)
                    DrawBinaryGlyph(static_cast<uint8_t*>(buffer), penX, penY, font, cell, foreground,
                                    background, uint8_t(PatternOf(colour)));
                else
                    KGdiDrawCharacter(buffer, penX, penY, font.glyphs, &cell, font.pictureWidth,
                                      font.pictureRows, colour, code);
            }
        }
        // Advances by the character's own width, not the cell's, and does so for characters
        // without a glyph too.
        penX = std::max(startX, penX + font.widths[c].width);
    }
    penX = std::min(penX, gTarget.width - 1);
    if (background == KGDI_MODE_LEAVE)
        return 1;
    const uint32_t pattern = background == KGDI_MODE_COLOUR ? PatternOf(colour) : 0;
    const uint32_t fill = kBackgroundRops[background];
    // The rest of the background is filled as four strips around the text line. For a rectangle
    // (0,0)-(100,50) with text from (10,20) to x = 60 in cells 12 high, they are (0,20)-(10,32),
    // (60,20)-(100,32), (0,0)-(100,20) and (0,32)-(100,50). The unclipped rectangle can be used
    // because FillTargetRect clips each strip.
    const int32_t textBottom = penY + std::min(r.bottom - penY, font.cellHeight);
    if (r.left < startX)
        FillTargetRect(buffer, r.left, penY, startX, textBottom, pattern, fill);
    if (penX < r.right)
        FillTargetRect(buffer, penX, penY, r.right, textBottom, pattern, fill);
    if (r.top < penY)
        FillTargetRect(buffer, r.left, r.top, r.right, penY, pattern, fill);
    if (penY + font.cellHeight < r.bottom)
        FillTargetRect(buffer, r.left, penY + font.cellHeight, r.right, r.bottom, pattern, fill);
    return 1;
}

uint32_t KGdiImportFont(host::FontHandle font, HKGDIFONT* out) {
    if (out)
        *out = nullptr;
    if (!out || font == 0)
        return Refuse();
    host::FontMetrics metrics{};
    // Only TrueType fonts are accepted; others return 0 without an error being set.
    if (!host::GetFontMetrics(font, metrics) || !(metrics.pitchAndFamily & host::kTmpfTrueType))
        return 0;
    // Cells are as large as the largest character plus a pixel, the width a
    // multiple of 4.
    int32_t sampleWidth = 0, cellHeight = 0, cellWidth = 0;
    host::MeasureText(font, "W_y,|'", sampleWidth, cellHeight);
    KGDICHARSIZE widths[256] = {};
    for (int32_t c = 0; c < 256; ++c) {
        // Measured one character at a time. These sizes become the pen advances, while the extra
        // pixel goes only into the cell size.
        host::MeasureText(font, std::string(1, char(c)), widths[c].width, widths[c].height);
        cellWidth = std::max(cellWidth, widths[c].width + 1);
        cellHeight = std::max(cellHeight, widths[c].height + 1);
    }
    if (cellWidth == 0 || cellHeight == 0)
        return 0;
    // Rounds up: 13 becomes 16, and 16 stays 16.
    cellWidth = (cellWidth + 3) & ~3;
    const int32_t pictureWidth = cellWidth * 16, pictureHeight = cellHeight * 16;
    // Starts as all background, so characters that cannot be rendered keep a blank cell.
    std::vector<uint8_t> picture(size_t(pictureWidth) * pictureHeight, 0xFF);
    host::GlyphImage glyph;
    for (int32_t c = 0; c < 256; ++c) {
        if (!host::RenderGlyph(font, uint8_t(c), glyph))
            continue;
        // Each glyph is drawn one pixel in from its cell's corner, clipped to the cell.
        const int32_t cellLeft = (c % 16) * cellWidth, cellTop = (c / 16) * cellHeight;
        for (int32_t gy = 0; gy < glyph.height; ++gy)
            for (int32_t gx = 0; gx < glyph.width; ++gx) {
                const int32_t px = 1 + glyph.left + gx, py = 1 + glyph.top + gy;
                if (px < 0 || py < 0 || px >= cellWidth || py >= cellHeight)
                    continue;
                // Any coverage becomes full ink. The picture then holds only 0x00 and 0xFF, which
                // qualifies the font for the direct loop.
                if (glyph.coverage[size_t(gy) * glyph.width + gx])
                    picture[size_t(cellTop + py) * pictureWidth + cellLeft + px] = 0x00;
            }
    }
    return KGdiCreateFont(picture.data(), pictureWidth, pictureHeight, 8, cellWidth, cellHeight, widths, out);
}

uint32_t KGdiLoadFont(const char* fileName, int32_t cellWidth, int32_t cellHeight, int32_t defaultWidth,
                      const KGDICHARSIZE* widths, HKGDIFONT* out) {
    if (out)
        *out = nullptr;
    if (!fileName || !*fileName || cellWidth == 0 || cellHeight == 0 || !out ||
        (defaultWidth == 0 && !widths) || (!widths && defaultWidth < 0))
        return Refuse();
    uint32_t width = 0, height = 0, bits = 0;
    // The first call passes no buffer and only asks for the size and depth; the second reads the
    // pixels.
    if (!KBmpLoadImage(fileName, nullptr, nullptr, 0, &width, &height, &bits))
        return 0;
    const uint64_t needed = uint64_t(width) * height * std::max(bits, 8u) / 8;
    if (needed == 0 || needed > 0x7FFFFFFF)
        return Refuse();
    // Only ever enlarged, so a small image after a large one reuses the space.
    if (gLoadBuffer.size() < needed)
        gLoadBuffer.resize(size_t(needed));
    if (!KBmpLoadImage(fileName, nullptr, gLoadBuffer.data(), uint32_t(gLoadBuffer.size()), &width, &height,
                       &bits))
        return 0;
    // Declared outside the block below because `widths` may point at it until KGdiCreateFont has
    // copied the entries.
    KGDICHARSIZE square[256];
    if (!widths) {
        // Without a table each character gets the default width as both its width and its height.
        std::fill(std::begin(square), std::end(square), KGDICHARSIZE{defaultWidth, defaultWidth});
        widths = square;
    }
    return KGdiCreateFont(gLoadBuffer.data(), int32_t(width), int32_t(height), bits, cellWidth, cellHeight,
                          widths, out);
}

uint32_t KGdiRectangle(void* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t colour) {
    if (!buffer)
        return Refuse();
    // Until dimensions are set, the colour is handed back and nothing is drawn.
    if (gTarget.rows.empty())
        return colour;
    return FillTargetRect(buffer, left, top, right, bottom, PatternOf(colour), KBLT_PATCOPY);
}

uint32_t KGdiSetTargetSurface(int32_t pitch) {
    if (pitch <= 0)
        return Refuse();
    int32_t width = 0, height = 0;
    uint32_t bits = 0;
    // Size and depth come from the current screen; only the pitch is the caller's. After a change
    // of screen mode this has to be called again.
    KDrawGetScreenSize(&width, &height, &bits);
    return KGdiSetTargetDimensions(width, height, bits, pitch);
}

uint32_t KGdiTextOut(void* buffer, int32_t x, int32_t y, uint32_t colour, const char* text, int32_t length) {
    // Covers everything, so KGdiExtTextOut narrows it down to the target.
    const RECT everywhere{0, 0, kBig, kBig};
    // Black and white have modes of their own that need no pattern. The background is left alone,
    // so only the ink is written.
    const uint32_t foreground = colour == 0           ? KGDI_MODE_BLACK
                                : colour == 0x10000FF ? KGDI_MODE_WHITE
                                                      : KGDI_MODE_COLOUR;
    return KGdiExtTextOut(buffer, x, y, &everywhere, colour, foreground, KGDI_MODE_LEAVE, text, length);
}

uint32_t KGdiSetTargetDimensions(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t pitch) {
    gTarget.width = width;
    gTarget.height = height;
    gTarget.bitsPerPixel = bitsPerPixel;
    gTarget.byteShift = bitsPerPixel == 16 ? 1 : 0;
    // Row offsets depend only on pitch and height, so the table is kept when both match. Width and
    // depth are stored above this test because they may change without it.
    if (pitch == gTarget.pitch && size_t(std::max(height, 0)) == gTarget.rows.size() && !gTarget.rows.empty())
        return 1;
    gTarget.pitch = pitch;
    gTarget.rows.resize(size_t(std::max(height, 0)));
    // With a pitch of 640, row 2 starts at byte 1280. A negative height gives an empty table,
    // which turns text and fills off.
    for (size_t i = 0; i < gTarget.rows.size(); ++i)
        gTarget.rows[i] = uint32_t(i * size_t(std::max(pitch, 0)));
    return 1;
}

uint32_t KGdiGetTextExtent(const char* text, int32_t length, SIZE* size) {
    // Zeroed first because the loop adds to it, and so that a failed call reports an empty extent.
    if (size)
        *size = SIZE{0, 0};
    if (!size || !text)
        return Refuse();
    if (!gSelected)
        return 0;
    if (length == -1)
        length = int32_t(std::strlen(text));
    for (int32_t i = 0; i < length; ++i) {
        const KGDICHARSIZE& entry = gSelected->widths[static_cast<uint8_t>(text[i])];
        // Widths add up and the tallest character sets the height: entries of 7x12, 9x14 and 4x12
        // give 20x14.
        size->cx += entry.width;
        size->cy = std::max(size->cy, entry.height);
    }
    return 1;
}

uint32_t KGdiDestroy() {
    while (KGDIOBJ* object = gObjects.First()) {
        // A font still in the list here was not deleted by its owner, so it is reported before it
        // is freed.
        KErrReportHandleLeakUntyped(object->kind == KGDI_KIND_FONT ? "HKGDIFONT" : "HKGDIOBJ");
        if (gSelected == object)
            gSelected = nullptr;
        KMEM_FREE(object->glyphs);
        gObjects.DeleteNode(object);
    }
    gSelected = nullptr;
    // Swapping with an empty vector releases the memory, which clearing alone would not have to
    // do.
    std::vector<uint8_t>().swap(gLoadBuffer);
    // Back to the defaults with no row table, so text and fills do nothing until a target is set
    // again.
    gTarget = Target{};
    return 1;
}
