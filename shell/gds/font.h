// The game's bitmap fonts and text drawing: ".fnt" files, the text state
// (font, colour set, clip rectangle, pen, format), measuring, line breaking
// by words or characters, alignment, the control bytes inside a text, and
// FontDrawText, which draws into a rectangle of DrawTarget and says where it
// stopped. Under the Korean code page, double-byte characters go to a glyph
// renderer (none yet: they take their width and draw nothing).
//
// File layout (little-endian): 4 bytes unread, u8 first code, u8 last code,
// u8 maximum glyph width, u8 line height, then a u32 per code from first to
// last: the offset of its glyph. A glyph: u8 box width, u8 box height, u8 x
// offset, u8 y offset from the pen, then pixel codes (skip << 3) | index that
// fill the box row by row: skip positions are passed, then an index other
// than 0 writes CurrentColours[index]; a code of 0 writes colour [0].
#pragma once
#include "shell/gamedata.h"
#include "shell/gds/image.h"

#include <cstdint>

constexpr uint32_t kFontHeaderSize = 8;
constexpr uint32_t kGlyphHeaderSize = 4;
constexpr uint32_t kTextColourSets = 24;
constexpr uint32_t kTextColourSetSize = 8;
constexpr uint32_t kFontNameMax = 260;

struct _FONT {
    uint8_t first, last;
    uint8_t maxWidth, height;
    const uint8_t* glyphs[256]; // by character code; null outside first..last
    uint8_t* file;
    uint32_t size;
};

// Text format bits.
enum : uint8_t {
    kTextLeft = 0x01,
    kTextCentre = 0x02,
    kTextRight = 0x04,
    kTextCentreOneLine = 0x08,
    kTextNoVertical = 0x10,
    kTextVCentre = 0x20,
    kTextBottom = 0x40,
};

// Control bytes inside a text.
enum : uint8_t {
    kTextEnd = 0,
    kTextPreviousColour = 1,
    kTextTab = 9,
    kTextNewLine = 10,
    kTextPageBreak = 12,
    kTextAlignRight = 18,
    kTextCentreRest = 19,
    kTextSpace = 32,
    kTextCaretMark = 4,
};

struct TextRect {
    int16_t left, top, right, bottom;
};

extern _FONT* FontSmall;
extern _FONT* FontNormal;
extern _FONT* FontLarge;
extern _FONT* FontHuge;
extern _FONT* CurrentFont;
extern uint8_t TextColours[kTextColourSets][kTextColourSetSize];
extern const uint8_t* CurrentColours;
extern const uint8_t* PreviousColours;
extern uint8_t TextFormat;
extern TextRect TextClip;
// The pixels a text may change, besides TextClip: a draw that repaints part
// of a text's box lays the text out in the whole box (TextClip) and writes
// only the part being repainted. Reset with TextClip by FontSelect.
extern TextRect TextPixelClip;
extern int32_t TextPenX;
extern int32_t TextPenY;
extern TextRect TextBounds;
extern uint8_t LineSpacing;
extern uint8_t CharSpacing;
extern uint8_t TabWidth;
extern uint8_t FontMaxWidth;
extern uint8_t FontHeight;
extern uint8_t CaretChar;
extern uint8_t WordWrap;
extern uint8_t TextMeasuring;
extern int32_t DbcsCharWidth;

// Checks a font file whole (table, every glyph and its pixel codes inside the
// file and its box) and makes a font of it, taking the block; null (and the
// block freed) when it is damaged. `why` says what failed.
_FONT* FontFromFile(uint8_t* file, uint32_t size, const char** why = nullptr);
// Loads "font\<name>.fnt" through the loader; a damaged file is fatal.
_FONT* FontLoad(const char* name, GameFileLoader loader);
void FontFree(_FONT* font);

// The two font sets: menus font10, font14, font16, font16x; matches font8,
// font10, font16, font16x (small, normal, large, huge).
enum class FontSetKind : uint8_t { Menus, Match };
void LoadFontSet(FontSetKind kind, GameFileLoader loader);
void FreeFontSet();
// The kind of the font set loaded last (menus before any is loaded).
FontSetKind LoadedFontSetKind();
void FreeFontSetAtExit(uint8_t fatal);

// Sets the 24 colour sets from the first 192 pixel bytes of a font-colour picture.
void SetTextColours(const uint8_t* pixels, uint32_t count);

// Selects a font (or none) and resets the text state to its defaults.
void FontSelect(_FONT* font);
// Colour control code: 1 back to the previous set, others select their set.
void FontSetColours(uint8_t code);
// The colour set a control code selects, or -1.
int32_t ColourSetOfCode(uint8_t code);
// The width a byte takes in the current font.
int32_t FontCharWidth(uint8_t byte);
// The glyph of a byte, or null outside the font's range.
const uint8_t* FontGlyph(uint8_t byte);
// The widest line of a text.
int32_t FontTextWidth(const char* text);
// How many bytes from the beginning fit within `width`.
int32_t FontFitText(const char* text, int32_t width);
// The end of the line that fits from TextPenX to the clip's right edge;
// TextPenX moves to the end of the line's content.
const char* FontWrapText(const char* text);
// Draws a text with its top-left at (x, y) inside TextClip: null when it was
// drawn whole, else the first byte not drawn. Sets TextBounds.
const char* FontDrawText(const char* text, int32_t x, int32_t y);

// The double-byte glyph renderer: draws a monochrome glyph of the character
// for the point size into `bits` (row-major, `width` bytes a row, nonzero
// set) and writes its size; returns the width the pen advances by, or 0
// when it cannot draw it.
struct DbcsGlyphBitmap {
    int32_t width, height;
    uint8_t bits[32 * 32];
};
using DbcsGlyphRenderer = int32_t (*)(uint8_t lead, uint8_t trail, int32_t points, DbcsGlyphBitmap& out);
void SetDbcsGlyphRenderer(DbcsGlyphRenderer renderer);
// True when the byte is a lead byte of the Korean code page.
bool IsDbcsLeadByte(uint8_t byte);
