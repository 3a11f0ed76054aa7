// Text and filled rectangles on the library's pixel buffers, without the
// system's drawing layer. A font is a picture of 256 glyph cells in a grid
// (0x00 where a glyph is inked, 0xFF elsewhere) with a width table; text is
// drawn glyph by glyph through the raster-operation blits. The module keeps
// one drawing target (the geometry of the buffer drawn on) and one selected
// font. Colours with bit 24 set are palette indices in their low byte
// (0x1000000 is index 0, 0x10000FF index 255); others are RGB values.
#pragma once
#include "host/HostFont.h"
#include "kavel/core/KList.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>

// One character's entry of a font's width table.
struct KGDICHARSIZE {
    int32_t width, height;
};

// A drawing object; every object the module creates is a font.
struct KGDIOBJ {
    TKLink link;
    uint16_t tag;  // KGDI_TAG, else the object is refused
    uint16_t kind; // KGDI_KIND_FONT
    uint8_t* glyphs;
    int32_t cellWidth, cellHeight;
    int32_t pictureWidth; // also the picture's pitch
    int32_t pictureRows;
    uint32_t columnMask;  // (columns rounded up to a power of two) - 1
    uint32_t columnShift; // log2 of that power of two
    KGDICHARSIZE widths[256];
    // Every glyph byte is 0x00 or 0xFF (an 8-bit picture): the raster
    // operations then reduce to choosing each pixel by ink or background.
    bool binaryGlyphs;
};
using HKGDIOBJ = KGDIOBJ*;
using HKGDIFONT = KGDIOBJ*;

enum : uint16_t { KGDI_TAG = 20301, KGDI_KIND_FONT = 0 };

// Foreground and background modes of KGdiExtTextOut.
enum : uint32_t {
    KGDI_MODE_LEAVE = 0,
    KGDI_MODE_COLOUR = 1,
    KGDI_MODE_BLACK = 2, // palette index 0, all bits clear
    KGDI_MODE_WHITE = 3, // palette index 255, all bits set
};

// Draws one rectangle of a glyph picture (whole picture for a null source
// rectangle) at (x, y) with the raster operation, clipped to the target;
// 0 and 87 for a null buffer or picture or a target pitch of 0.
uint32_t KGdiDrawCharacter(void* buffer, int32_t x, int32_t y, const uint8_t* picture, const RECT* source,
                           int32_t pictureWidth, int32_t pictureRows, uint32_t colour, uint32_t code);
// Builds a font from a glyph picture (copied) and a 256-entry width table;
// out is set to null first. 0 and 87 when any argument but the bits per
// pixel is null or 0.
uint32_t KGdiCreateFont(const void* pixels, int32_t pictureWidth, int32_t pictureHeight,
                        uint32_t bitsPerPixel, int32_t cellWidth, int32_t cellHeight,
                        const KGDICHARSIZE* widths, HKGDIFONT* out);
// Deselects (when selected), frees and forgets a font; 0 for anything else.
uint32_t KGdiDeleteObject(HKGDIOBJ object);
// Draws text with the selected font at (x, y) inside the rectangle; the
// modes say what happens to inked and to background pixels. Length -1 means
// zero-terminated. 0 and 87 for a null buffer, rectangle or text; 0 without a
// row table or a selected font.
uint32_t KGdiExtTextOut(void* buffer, int32_t x, int32_t y, const RECT* rect, uint32_t colour,
                        uint32_t foreground, uint32_t background, const char* text, int32_t length);
// Renders a scalable font into a 16 x 16 glyph grid; out is set to null first.
// 0 and 87 for a null out or font 0; 0 for a font that is not scalable.
uint32_t KGdiImportFont(host::FontHandle font, HKGDIFONT* out);
// Loads a glyph picture file with the given cells; without a table every
// character is default width square; out is set to null first. 0 and 87 for an empty name, a cell size
// of 0, a null out or neither default width nor table; 0 when loading fails.
uint32_t KGdiLoadFont(const char* fileName, int32_t cellWidth, int32_t cellHeight, int32_t defaultWidth,
                      const KGDICHARSIZE* widths, HKGDIFONT* out);
// Fills the rectangle (right and bottom exclusive), clipped to the target.
// Without a target nothing is drawn and the colour is returned. A null buffer
// gives 0 and 87.
uint32_t KGdiRectangle(void* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t colour);
// Makes the font the selected one; 0 for anything that is not a font.
uint32_t KGdiSelectObject(HKGDIOBJ object);
// The selected font, or null.
HKGDIFONT KGdiGetSelectedFont();
// Whether the handle is one of the module's live objects (the handle is
// compared, never read).
bool KGdiIsObject(HKGDIOBJ object);
// Makes the display's geometry (KDrawGetScreenSize) with this pitch the
// target; a pitch that is not positive gives 0 and 87.
uint32_t KGdiSetTargetSurface(int32_t pitch);
// Text in the colour on a left-alone background (index 0 and index 255 as
// black and white modes).
uint32_t KGdiTextOut(void* buffer, int32_t x, int32_t y, uint32_t colour, const char* text, int32_t length);
// Sets the target's geometry; 1.
uint32_t KGdiSetTargetDimensions(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t pitch);
// The sum of the characters' widths and the largest of their heights; size
// set to 0 first. 0 and 87 for a null size or text; 0 without a font.
uint32_t KGdiGetTextExtent(const char* text, int32_t length, SIZE* size);
// At shutdown: reports and frees every object left, frees the buffers; 1.
uint32_t KGdiDestroy();
