// Fonts and text drawing.
#include "shell/gds/font.h"

#include "host/HostLocale.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Loads bitmap fonts from checked files and draws text with them into DrawTarget, using one global
// text state. FontSelect comes first: it sets the current font and resets colours, clip, spacing
// and format, which callers may then change. FontDrawText clips to the target, measures once with
// drawing switched off when the format needs the text's height or line count, then runs
// FontDrawLines. That asks FontWrapText for each line's end, aligns the line and passes it to
// FontDrawLine, which obeys the control bytes. TextPenX and TextPenY carry the position between
// these steps, so wrapping a line also moves the pen.
_FONT* FontSmall = nullptr;
_FONT* FontNormal = nullptr;
_FONT* FontLarge = nullptr;
_FONT* FontHuge = nullptr;
_FONT* CurrentFont = nullptr;
uint8_t TextColours[kTextColourSets][kTextColourSetSize] = {};
const uint8_t* CurrentColours = TextColours[0];
const uint8_t* PreviousColours = TextColours[0];
// 0x11 is kTextLeft plus kTextNoVertical, the same value FontSelect sets.
uint8_t TextFormat = 0x11;
TextRect TextClip = {0, 0, 0x7FFF, 0x7FFF};
TextRect TextPixelClip = {0, 0, 0x7FFF, 0x7FFF};
int32_t TextPenX = 0;
int32_t TextPenY = 0;
TextRect TextBounds = {};
uint8_t LineSpacing = 3;
uint8_t CharSpacing = 1;
// 0 until a font is selected; NextTabStop then leaves the position alone instead of dividing by
// zero.
uint8_t TabWidth = 0;
uint8_t FontMaxWidth = 0;
uint8_t FontHeight = 0;
// 0 means no caret. Otherwise this byte is taken as the caret only when it directly follows
// kTextCaretMark, and it is drawn without moving the pen.
uint8_t CaretChar = 0;
uint8_t WordWrap = 1;
// While nonzero, the line drawing still moves the pen and the bounds but writes no pixels and
// leaves the colour set alone.
uint8_t TextMeasuring = 0;
// 0 switches double-byte handling off. Otherwise it is the width of one byte of a pair, so a whole
// character measures twice this.
int32_t DbcsCharWidth = 0;

namespace {

constexpr uint32_t kKoreanCodePage = 949;
// Lead bytes that the line drawing leaves to the font.
constexpr uint8_t kDbcsLeadsDrawnAsGlyphs[] = {153, 169};

DbcsGlyphRenderer gDbcsRenderer = nullptr;
// FontNormal is a different size in each set, so the double-byte width and point size depend on
// this as well as on the font pointer.
FontSetKind gFontSetKind = FontSetKind::Menus;

const uint8_t* Bytes(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}
const char* Chars(const uint8_t* text) {
    return reinterpret_cast<const char*>(text);
}

bool Korean() {
    return host::AnsiCodePage() == kKoreanCodePage;
}

// Walks a glyph's pixel codes: false when a code runs past the file or a
// pixel would land outside the box.
bool GlyphFits(const uint8_t* codes, const uint8_t* end, uint32_t boxWidth, uint32_t boxHeight) {
    const uint32_t total = boxWidth * boxHeight;
    uint32_t position = 0;
    while (position < total) {
        if (codes >= end)
            return false;
        const uint8_t code = *codes++;
        position += code >> 3;
        // Index 0 with a skip is a pure skip and may run past the box, as it writes nothing; index
        // 0 without a skip writes one pixel.
        const bool writes = (code & 7) != 0 || (code >> 3) == 0;
        if (writes) {
            if (position >= total)
                return false;
            ++position;
        }
    }
    return true;
}

bool Refuse(const char** why, const char* text) {
    if (why)
        *why = text;
    return false;
}

bool CheckFont(const uint8_t* file, uint32_t size, _FONT& font, const char** why) {
    KByteReader reader(file, size);
    uint8_t header[4];
    reader.ReadBytes(header, 4);
    reader.ReadU8(font.first);
    reader.ReadU8(font.last);
    reader.ReadU8(font.maxWidth);
    reader.ReadU8(font.height);
    if (!reader.Ok())
        return Refuse(why, "shorter than its header");
    if (font.first > font.last)
        return Refuse(why, "first character after the last");
    // FontDrawLines moves down by LineSpacing + FontHeight; with both 0 the pen would never reach
    // the clip's bottom.
    if (font.height == 0)
        return Refuse(why, "line height 0");
    // The counter is wider than a byte because last may be 255, and a uint8_t would wrap to 0 and
    // never pass it.
    for (uint32_t code = font.first; code <= font.last; ++code) {
        uint32_t offset = 0;
        if (!reader.ReadU32(offset))
            return Refuse(why, "glyph table past the end of the file");
        // Added in 64 bits: an offset of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits and pass the
        // test.
        if (uint64_t(offset) + kGlyphHeaderSize > size)
            return Refuse(why, "glyph outside the file");
        const uint8_t* glyph = file + offset;
        if (!GlyphFits(glyph + kGlyphHeaderSize, file + size, glyph[0], glyph[1]))
            return Refuse(why, "glyph pixel codes outside the file or the box");
        // Points into the file block, so the block has to live as long as the font.
        font.glyphs[code] = glyph;
    }
    return true;
}

// A colour control code: the set each code selects, -1 for none.
constexpr int8_t kColourSetOfCode[32] = {
    -1, -1, 0,  1,  2,  3,  4,  5,  8,  -1, -1, -1, -1, -1, 9,  10,
    11, 12, -1, -1, -1, 13, 14, 15, 16, 17, -1, 18, 19, 20, 21, 23,
};

// Code 1 has -1 in the table because it selects no fixed set, so it is tested on its own.
bool IsColourCode(uint8_t byte) {
    return byte == kTextPreviousColour || (byte < 32 && kColourSetOfCode[byte] >= 0);
}

// The pen moves by box width, x offset and spacing: a box 6 wide at offset 1 with CharSpacing 1
// advances 8.
int32_t Advance(const uint8_t* glyph) {
    return glyph[0] + glyph[2] + CharSpacing;
}

// Stops are counted from the clip's left edge, and a position already on a stop moves to the next
// one. With left 10 and TabWidth 20, x = 35 gives 10 + (25 / 20 + 1) * 20 = 50, and x = 30 gives
// 50 too.
int32_t NextTabStop(int32_t x) {
    if (TabWidth == 0)
        return x;
    const int32_t from = TextClip.left;
    return from + ((x - from) / TabWidth + 1) * TabWidth;
}

// Colour codes and 13 are absent on purpose of the wrap: a colour change inside a word gives no
// place to break the line.
bool EndsWord(uint8_t byte) {
    switch (byte) {
        case kTextEnd:
        case kTextSpace:
        case 26:
        case kTextPageBreak:
        case kTextTab:
        case kTextNewLine:
        case kTextAlignRight:
        case kTextCentreRest:
            return true;
        default:
            return false;
    }
}

// False for every byte while DbcsCharWidth is 0. The two excluded leads fall through to the glyph
// branch of FontDrawLine, which then treats them as single bytes.
bool IsDbcsDrawnLead(uint8_t byte) {
    if (!DbcsCharWidth || !IsDbcsLeadByte(byte))
        return false;
    return std::find(std::begin(kDbcsLeadsDrawnAsGlyphs), std::end(kDbcsLeadsDrawnAsGlyphs), byte) ==
           std::end(kDbcsLeadsDrawnAsGlyphs);
}

// True when `at` lies between the two bytes of a double-byte character of
// the text that begins at `start`.
bool SplitsDbcs(const uint8_t* start, const uint8_t* at) {
    const uint8_t* p = start;
    while (p < at) {
        if (*p >= 0xA0 && IsDbcsLeadByte(*p) && p[1])
            p += 2;
        else
            ++p;
    }
    return p > at;
}

bool IsCaret(const uint8_t* start, const uint8_t* p) {
    return CaretChar && *p == CaretChar && p > start && p[-1] == kTextCaretMark;
}

// Writes one text pixel when it lies inside the text's clip (which lies
// inside the target).
inline void PutTextPixel(int32_t x, int32_t y, uint8_t colour) {
    if (x < TextClip.left || x > TextClip.right || y < TextClip.top || y > TextClip.bottom)
        return;
    if (x < TextPixelClip.left || x > TextPixelClip.right || y < TextPixelClip.top ||
        y > TextPixelClip.bottom)
        return;
    DrawTarget->bits[size_t(y) * DrawTarget->width + x] = colour;
}

// Draws a glyph box whose top-left lies at (x, y), clipped to the text's clip.
void DrawGlyph(int32_t x, int32_t y, const uint8_t* glyph) {
    const int32_t width = glyph[0];
    const int32_t total = width * glyph[1];
    const uint8_t* codes = glyph + kGlyphHeaderSize;
    // Both clips are inclusive, hence the - 1. When the whole box lies in both, the pixels are
    // written directly without a test for each one.
    const bool inside = x >= TextClip.left && y >= TextClip.top && x + width - 1 <= TextClip.right &&
                        y + glyph[1] - 1 <= TextClip.bottom && x >= TextPixelClip.left &&
                        y >= TextPixelClip.top && x + width - 1 <= TextPixelClip.right &&
                        y + glyph[1] - 1 <= TextPixelClip.bottom;
    int32_t position = 0;
    while (position < total) {
        const uint8_t code = *codes++;
        position += code >> 3;
        const uint8_t index = code & 7;
        if (index == 0 && (code >> 3) != 0)
            continue;
        if (position >= total)
            break;
        const int32_t px = x + position % width;
        const int32_t py = y + position / width;
        if (inside)
            DrawTarget->bits[size_t(py) * DrawTarget->width + px] = CurrentColours[index];
        else
            PutTextPixel(px, py, CurrentColours[index]);
        ++position;
    }
}

int32_t DbcsPointSize() {
    if (CurrentFont == FontSmall)
        return 9;
    if (CurrentFont == FontNormal)
        return gFontSetKind == FontSetKind::Menus ? 10 : 9;
    return 11;
}

// Draws a double-byte character at the pen through the renderer; returns
// its width. Without a renderer nothing is drawn and the character takes its
// measured width.
int32_t DrawDbcsGlyph(int32_t x, int32_t y, uint8_t lead, uint8_t trail) {
    // Twice DbcsCharWidth matches FontCharWidth, which counts that width for each byte of the
    // pair, so drawn and wrapped lines agree.
    if (!gDbcsRenderer)
        return 2 * DbcsCharWidth;
    DbcsGlyphBitmap bitmap{};
    // Called while measuring too, because the advance comes from the renderer.
    const int32_t advance = gDbcsRenderer(lead, trail, DbcsPointSize(), bitmap);
    if (TextMeasuring)
        return advance;
    // The bitmap holds 32 by 32 bytes, so a larger reported size is cut before it is used as a
    // loop limit.
    const int32_t width = std::clamp(bitmap.width, 0, 32);
    const int32_t height = std::clamp(bitmap.height, 0, 32);
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            if (!bitmap.bits[i * 32 + j])
                continue;
            // Each set pixel is drawn in colour 0 and again in colour 1 one step up and left.
            // Where the two meet, colour 1 stays on top, because the pixel to the lower right that
            // writes it comes later in the loop.
            PutTextPixel(x + j, y + i + 3, CurrentColours[0]);
            PutTextPixel(x + j - 1, y + i + 2, CurrentColours[1]);
        }
    }
    return advance;
}

struct LineBounds {
    int32_t left, top, right, bottom;
};

// Draws the bytes from `text` up to `end` at the pen; returns where it
// stopped (at a 0 or 12, else `end`).
const uint8_t* FontDrawLine(const uint8_t* text, const uint8_t* end, LineBounds& bounds) {
    const uint8_t* p = text;
    int32_t caretX = -1;
    const uint8_t* caretGlyph = nullptr;
    while (p < end) {
        const uint8_t c = *p;
        if (c == kTextEnd || c == kTextPageBreak)
            return p;
        if (IsCaret(text, p)) {
            // Only remembered here, with the pen left where it is, so the characters after the
            // caret do not shift.
            caretGlyph = FontGlyph(c);
            caretX = TextPenX;
            ++p;
            continue;
        }
        if (IsColourCode(c)) {
            // Once set 3 is current, colour codes in the text are skipped, including the return to
            // the previous set, so the rest of the text keeps set 3.
            if (!TextMeasuring && CurrentColours != TextColours[3])
                FontSetColours(c);
            ++p;
            continue;
        }
        if (c == kTextNewLine || c == 13 || c == 26) {
            ++p;
            continue;
        }
        if (c == kTextTab) {
            TextPenX = NextTabStop(TextPenX);
            ++p;
            continue;
        }
        if (c == kTextSpace) {
            TextPenX += FontMaxWidth / 2;
            ++p;
            continue;
        }
        if (c == kTextAlignRight || c == kTextCentreRest) {
            const int32_t pen = TextPenX;
            // Used for its side effect: it moves TextPenX to the end of the rest of the line, and
            // what is left up to the clip's edge is the free room. With pen 100, right 319 and a
            // rest 50 wide, TextPenX becomes 150 and room 169; right alignment restarts at 269 and
            // centring at 184.
            FontWrapText(Chars(p + 1));
            const int32_t room = TextClip.right - TextPenX;
            TextPenX = pen + (c == kTextAlignRight ? room : room / 2);
            ++p;
            continue;
        }
        if (IsDbcsDrawnLead(c)) {
            // A lead byte just before the end of the text stands alone: the
            // terminator still ends the text.
            if (p + 1 >= end || p[1] == kTextEnd) {
                ++p;
                continue;
            }
            TextPenX += DrawDbcsGlyph(TextPenX, TextPenY, c, p[1]);
            p += 2;
            continue;
        }
        // What is left are glyph bytes: 11, 20 and 33..255.
        const uint8_t* glyph = FontGlyph(c);
        if (!glyph)
            return end; // outside the font's range: the line ends here
        if (!TextMeasuring)
            DrawGlyph(TextPenX + glyph[2], TextPenY + glyph[3], glyph);
        bounds.bottom = std::max(bounds.bottom, TextPenY + glyph[3] + glyph[1] - 1);
        TextPenX += Advance(glyph);
        ++p;
    }
    // Drawn after the rest of the line, so it lies over its neighbours, in the colour set current
    // at the line's end.
    if (caretGlyph && !TextMeasuring)
        DrawGlyph(caretX + caretGlyph[2], TextPenY + caretGlyph[3], caretGlyph);
    return p;
}

// Lays out and draws lines from the pen until the text ends, a page break
// or the clip's bottom; returns where it stopped and counts the lines.
const uint8_t* FontDrawLines(const uint8_t* text, LineBounds& bounds, int32_t& lines) {
    bounds = {0x7FFF, TextPenY, 0, TextPenY};
    lines = 1;
    const uint8_t* p = text;
    for (;;) {
        // The first line starts at the caller's x, later ones at the clip's left edge.
        const int32_t from = TextPenX;
        const uint8_t* end = Bytes(FontWrapText(Chars(p)));
        // FontWrapText has moved the pen to the end of the content, so the difference is the
        // line's width, trailing spaces included.
        const int32_t width = TextPenX - from;
        int32_t pen = from;
        // From 0 with right 319 and width 100, centring gives 159 - 50 = 109 and right alignment
        // 319 - 100 = 219.
        if (TextFormat & kTextCentre)
            pen = from + (TextClip.right - from) / 2 - width / 2;
        else if (TextFormat & kTextRight)
            pen = TextClip.left + TextClip.right - (from + width);
        TextPenX = pen;
        bounds.left = std::min(bounds.left, pen);
        bounds.right = std::max(bounds.right, pen + width);
        p = FontDrawLine(p, end, bounds);
        TextPenX = TextClip.left;
        TextPenY += LineSpacing + FontHeight;
        bounds.bottom += LineSpacing - 1;
        ++lines;
        // The wrap's end lies behind a page break, but FontDrawLine stops on the break itself, so
        // it is still visible here. Returning p + 1 lets a caller continue with the next page.
        const bool pageBreak = *p == kTextPageBreak;
        if (pageBreak || *p == kTextEnd || TextClip.bottom < TextPenY + FontHeight) {
            // Takes back the spacing and the count added after the last line. Two lines of height
            // 14 with spacing 3 leave the pen 31 below the start, which FontDrawText uses as the
            // text's height.
            TextPenY -= LineSpacing;
            bounds.bottom -= LineSpacing - 1;
            --lines;
            return pageBreak ? p + 1 : p;
        }
    }
}

// Character-mode wrap: every byte measured on its own.
const uint8_t* WrapByCharacter(const uint8_t* start, int32_t& x) {
    const uint8_t* p = start;
    while (*p) {
        const uint8_t c = *p;
        if (c == kTextNewLine || c == kTextPageBreak)
            return p + 1;
        int32_t width = 0;
        if (c == kTextTab)
            width = NextTabStop(x) - x;
        else if (!IsColourCode(c) && !IsCaret(start, p))
            width = FontCharWidth(c);
        if (x + width > TextClip.right + 1) {
            // Steps back to the lead byte so that both bytes of the character go to the next line.
            if (DbcsCharWidth && SplitsDbcs(start, p))
                --p;
            return p;
        }
        x += width;
        ++p;
    }
    return p;
}

} // namespace

// Owns the file block from the call on: it is kept in the font on success and freed on failure, so
// the caller must not use it again after a null result.
_FONT* FontFromFile(uint8_t* file, uint32_t size, const char** why) {
    if (!file)
        return nullptr;
    _FONT* font = static_cast<_FONT*>(KMemAlloc(sizeof(_FONT), __FILE__, __LINE__, KMEM_ZERO));
    if (!CheckFont(file, size, *font, why)) {
        KMEM_FREE(font);
        KMEM_FREE(file);
        return nullptr;
    }
    font->file = file;
    font->size = size;
    return font;
}

_FONT* FontLoad(const char* name, GameFileLoader loader) {
    // Long enough for the folder, the longest name, the extension and the terminator: 5 + 260 + 4
    // + 1 = 270 of 276 bytes. The precision in the format cuts longer names.
    char path[kFontNameMax + 16];
    std::snprintf(path, sizeof(path), "font\\%.*s.fnt", int(kFontNameMax), name ? name : "");
    uint32_t size = 0;
    uint8_t* file = static_cast<uint8_t*>(loader(path, nullptr, &size));
    const char* why = nullptr;
    _FONT* font = FontFromFile(file, size, &why);
    if (!font)
        FatalError("%s: damaged font file (%s)", path, why ? why : "not read");
    return font;
}

void FontFree(_FONT* font) {
    if (!font)
        return;
    // Keeps FontGlyph and FontDrawText from using freed memory; both test CurrentFont for null.
    if (CurrentFont == font)
        CurrentFont = nullptr;
    KMEM_FREE(font->file);
    KMEM_FREE(font);
}

// Frees the old set first, which clears CurrentFont if it was one of these fonts, so a font must
// be selected again before drawing.
void LoadFontSet(FontSetKind kind, GameFileLoader loader) {
    static constexpr const char* kMenuFonts[4] = {"font10", "font14", "font16", "font16x"};
    static constexpr const char* kMatchFonts[4] = {"font8", "font10", "font16", "font16x"};
    FreeFontSet();
    const char* const* names = kind == FontSetKind::Menus ? kMenuFonts : kMatchFonts;
    gFontSetKind = kind;
    FontSmall = FontLoad(names[0], loader);
    FontNormal = FontLoad(names[1], loader);
    FontLarge = FontLoad(names[2], loader);
    FontHuge = FontLoad(names[3], loader);
}

FontSetKind LoadedFontSetKind() {
    return gFontSetKind;
}

// Clears each pointer after freeing, so a second call finds only nulls and does nothing.
void FreeFontSet() {
    for (_FONT** font : {&FontSmall, &FontNormal, &FontLarge, &FontHuge}) {
        FontFree(*font);
        *font = nullptr;
    }
}

void FreeFontSetAtExit(uint8_t /*fatal*/) {
    FreeFontSet();
}

// Sets not covered by count, or all of them when pixels is null, become 0. CurrentColours points
// into this array, so the change applies without selecting the colours again.
void SetTextColours(const uint8_t* pixels, uint32_t count) {
    std::memset(TextColours, 0, sizeof(TextColours));
    if (pixels)
        std::memcpy(TextColours, pixels, std::min<size_t>(count, sizeof(TextColours)));
}

void FontSelect(_FONT* font) {
    // A null font ends here and leaves the other text state as it was.
    CurrentFont = font;
    if (!font)
        return;
    CurrentColours = TextColours[0];
    PreviousColours = TextColours[0];
    FontMaxWidth = font->maxWidth;
    FontHeight = font->height;
    // Twice the widest glyph, kept within its byte.
    TabWidth = uint8_t(std::min(2 * font->maxWidth, 255));
    LineSpacing = 3;
    TextFormat = kTextLeft | kTextNoVertical;
    CharSpacing = 1;
    TextClip = {0, 0, 0x7FFF, 0x7FFF};
    TextPixelClip = {0, 0, 0x7FFF, 0x7FFF};
    DbcsCharWidth = 0;
    // The menu set's FontNormal is larger than the match set's, so it gets 7 a byte; the two large
    // fonts get 8 and the rest 6.
    if (Korean()) {
        if (font == FontLarge || font == FontHuge)
            DbcsCharWidth = 8;
        else if (font == FontNormal && gFontSetKind == FontSetKind::Menus)
            DbcsCharWidth = 7;
        else
            DbcsCharWidth = 6;
    }
}

int32_t ColourSetOfCode(uint8_t code) {
    return code < 32 ? kColourSetOfCode[code] : -1;
}

// Remembers one step only. After sets A, B and C, code 1 returns to B, and a second code 1 stays
// at B because PreviousColours is not changed by it.
void FontSetColours(uint8_t code) {
    if (code == kTextPreviousColour) {
        CurrentColours = PreviousColours;
        return;
    }
    PreviousColours = CurrentColours;
    const int32_t set = ColourSetOfCode(code);
    if (set >= 0)
        CurrentColours = TextColours[set];
}

const uint8_t* FontGlyph(uint8_t byte) {
    if (!CurrentFont || byte < CurrentFont->first || byte > CurrentFont->last)
        return nullptr;
    return CurrentFont->glyphs[byte];
}

// The pen is not known here, so a tab counts as a full TabWidth, while the wrapping and drawing
// move to the next tab stop.
int32_t FontCharWidth(uint8_t byte) {
    if (byte == kTextTab)
        return TabWidth;
    if (byte == kTextSpace)
        return FontMaxWidth / 2;
    if (byte < 32 && byte != 11)
        return 0;
    if (DbcsCharWidth && byte >= 160)
        return DbcsCharWidth;
    const uint8_t* glyph = FontGlyph(byte);
    return glyph ? Advance(glyph) : 0;
}

int32_t FontTextWidth(const char* text) {
    int32_t widest = 0;
    int32_t line = 0;
    for (const uint8_t* p = Bytes(text); p && *p; ++p) {
        if (*p == kTextNewLine) {
            line = 0;
            continue;
        }
        line += FontCharWidth(*p);
        widest = std::max(widest, line);
    }
    return widest;
}

// The limit applies to each line, since a newline resets the width but still counts as a byte.
// With DbcsCharWidth 7 and width 21, two double-byte characters first give 3 bytes, which would
// split the second, so the result is 2.
int32_t FontFitText(const char* text, int32_t width) {
    const uint8_t* begin = Bytes(text);
    int32_t line = 0;
    int32_t count = 0;
    for (const uint8_t* p = begin; p && *p; ++p) {
        if (*p == kTextNewLine) {
            line = 0;
            ++count;
            continue;
        }
        line += FontCharWidth(*p);
        if (line > width)
            break;
        ++count;
    }
    // One less when the count would end between the two bytes of a character.
    if (DbcsCharWidth && count > 0 && SplitsDbcs(begin, begin + count))
        --count;
    return count;
}

// In word mode a word is taken whole or left for the next line. Spaces are taken even beyond the
// right edge, so they stay at the end of this line and do not begin the next.
const char* FontWrapText(const char* text) {
    const uint8_t* p = Bytes(text);
    int32_t x = TextPenX;
    if (!WordWrap) {
        p = WrapByCharacter(p, x);
        TextPenX = x;
        return Chars(p);
    }
    while (*p) {
        const uint8_t c = *p;
        if (IsColourCode(c) || c == 13 || c == kTextAlignRight || c == kTextCentreRest || c == 26) {
            ++p;
            continue;
        }
        if (c == kTextSpace) {
            x += FontMaxWidth / 2;
            ++p;
            continue;
        }
        if (c == kTextTab) {
            x = NextTabStop(x);
            ++p;
            continue;
        }
        if (c == kTextNewLine || c == kTextPageBreak) {
            ++p;
            break;
        }
        if (x > TextClip.right)
            break;
        const uint8_t* q = p;
        int32_t width = 0;
        while (!EndsWord(*q))
            width += FontCharWidth(*q++);
        // The right edge is inclusive: from x = 60 with right 99, a word 40 wide fills columns 60
        // to 99 and fits, while 41 breaks the line.
        if (x + width > TextClip.right + 1)
            break;
        x += width;
        p = q;
    }
    TextPenX = x;
    return Chars(p);
}

const char* FontDrawText(const char* text, int32_t x, int32_t y) {
    if (!text)
        return nullptr;
    // Nothing can be drawn, so the whole text is returned as left over, or null when it is empty.
    if (!DrawTarget || !DrawTarget->bits || !CurrentFont)
        return *text ? text : nullptr;
    // Narrows the global clip to the target, and it stays so after the call. The pixel writes test
    // the clip rectangles and not the target's size, so this has to come before them.
    TextClip.left = std::max<int16_t>(TextClip.left, 0);
    TextClip.top = std::max<int16_t>(TextClip.top, 0);
    TextClip.right = int16_t(std::min<int32_t>(TextClip.right, DrawTarget->width - 1));
    TextClip.bottom = int16_t(std::min<int32_t>(TextClip.bottom, DrawTarget->height - 1));
    LineBounds bounds{x, y, x, y};
    const uint8_t* stop = Bytes(text);
    // At least one line must fit below y; otherwise nothing is drawn and stop still points to the
    // start of the text.
    if (x >= TextClip.left && y >= TextClip.top && x <= TextClip.right && y + FontHeight <= TextClip.bottom) {
        const uint8_t savedFormat = TextFormat;
        TextPenX = x;
        TextPenY = y;
        // These formats need the height or line count beforehand, so the text is laid out once
        // with TextMeasuring set.
        if (TextFormat & (kTextCentreOneLine | kTextVCentre | kTextBottom)) {
            const uint8_t measuring = TextMeasuring;
            TextMeasuring = 1;
            const uint8_t* const savedCurrent = CurrentColours;
            const uint8_t* const savedPrevious = PreviousColours;
            LineBounds measured{};
            int32_t lines = 0;
            FontDrawLines(Bytes(text), measured, lines);
            CurrentColours = savedCurrent;
            PreviousColours = savedPrevious;
            TextMeasuring = measuring;
            const int32_t height = TextPenY - y;
            // Vertical alignment needs kTextNoVertical cleared, which FontSelect sets. With y 20,
            // bottom 119 and height 31, centring gives 20 + 49 - 15 = 54.
            if (!(TextFormat & kTextNoVertical)) {
                if (TextFormat & kTextVCentre)
                    y = y + (TextClip.bottom - y) / 2 - height / 2;
                else
                    y = TextClip.bottom - height;
            }
            if (TextFormat & kTextCentreOneLine) {
                // A single line has its centre bit toggled, so it is centred if that bit was
                // clear. The change lasts for this draw, as savedFormat is put back below.
                TextFormat ^= lines == 1 ? kTextCentre : kTextLeft;
                TextFormat &= uint8_t(~kTextCentreOneLine);
            }
        }
        // The measuring pass moved the pen, so it is set again, with y now aligned.
        TextPenX = x;
        TextPenY = y;
        int32_t lines = 0;
        stop = FontDrawLines(Bytes(text), bounds, lines);
        TextFormat = savedFormat;
    }
    // The drawn area grows by 2 pixels on each side but stays within the clip.
    TextBounds.left = int16_t(std::max<int32_t>(bounds.left - 2, TextClip.left));
    TextBounds.top = int16_t(std::max<int32_t>(bounds.top - 2, TextClip.top));
    TextBounds.right = int16_t(std::min<int32_t>(bounds.right + 2, TextClip.right));
    TextBounds.bottom = int16_t(std::min<int32_t>(bounds.bottom + 2, TextClip.bottom));
    return *stop ? Chars(stop) : nullptr;
}

void SetDbcsGlyphRenderer(DbcsGlyphRenderer renderer) {
    gDbcsRenderer = renderer;
}

bool IsDbcsLeadByte(uint8_t byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
