// Transparency records: an 8-bit picture with a colour key as runs of opaque
// and transparent pixels per row, with or without the opaque pixels. Records
// with pixels are colour-keyed sprites; records without (masks) say which
// pixels of a rectangle belong to an area. Masks combine, invert and meet a
// grid of dirty screen cells.
//
// Run data: per row, byte pairs (opaque count, transparent count), each 0 to
// 252; the pair (0, 0) ends the row.
#pragma once
#include "kavel/graphics/KRect.h"

#include <cstdint>

struct TRANS {
    TRANS* prev; // list of all records, newest last
    TRANS* next;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t used;
    uint32_t runOffset; // where the runs begin in the buffer; 0 for a mask
    uint32_t width;
    uint32_t height;
    int32_t left, top, right, bottom; // bounds of the opaque pixels
};
using HKTRANS = TRANS*;

enum : uint32_t { KTRANS_KEY_FLAG = 0x1000000 };

// Combination modes of KTransCombine.
enum KTransMode : uint32_t {
    KTRANS_OR = 0,
    KTRANS_AND = 1,
    KTRANS_OR_NOT = 2,
    KTRANS_AND_NOT = 3,
};

// Every function returns 1 on success and 0 on failure; missing arguments
// set error 87, and an out record is set to null first.

// A record of the picture's opaque runs (pixels other than the key, when the
// key flag is set) and their pixels, over an area (right and bottom
// exclusive) or the whole pitch by height picture; 8 bits per pixel only.
uint32_t KTransCreate(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                      const RECT* area, uint32_t key, HKTRANS* out);
// As KTransCreate, the area's right and bottom inclusive.
uint32_t KTransCreateRect(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                          const RECT* inclusiveArea, uint32_t key, HKTRANS* out);
// As KTransCreate and KTransCreateRect, keeping the runs only (a mask).
uint32_t KTransCreateMask(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                          const RECT* area, uint32_t key, HKTRANS* out);
uint32_t KTransCreateMaskRect(const uint8_t* pixels, uint32_t pitch, uint32_t height, uint32_t bitsPerPixel,
                              const RECT* inclusiveArea, uint32_t key, HKTRANS* out);
// Loads an 8-bit picture file (through KBmpLoadImage) and makes a record of it.
uint32_t KTransLoadImage(const char* name, const RECT* area, uint32_t key, HKTRANS* out);
uint32_t KTransLoadImageRect(const char* name, const RECT* inclusiveArea, uint32_t key, HKTRANS* out);
// Draws the record's opaque pixels with their top left at (x, y).
uint32_t KTransBlt(uint8_t* destination, int32_t x, int32_t y, uint32_t pitch, const TRANS* record);
// Copies the source's pixels where the mask is opaque.
uint32_t KTransBltUsingMask(uint8_t* destination, const uint8_t* source, uint32_t destinationPitch,
                            uint32_t sourcePitch, const TRANS* record);
// 1 when (x, y) lies in an opaque run; 0 outside the record or in a transparent run.
uint32_t KTransIsPixelOpaque(const TRANS* record, int32_t x, int32_t y);
// A new record with a copy of the record's data.
uint32_t KTransDuplicate(const TRANS* record, HKTRANS* out);
// Deletes a record.
uint32_t KTransDelete(HKTRANS record);

// A new mask whose opaque and transparent runs are swapped.
uint32_t KTransInvert(const TRANS* record, HKTRANS* out);
// A new mask of two masks combined (KTransMode), b placed at the offset from a.
uint32_t KTransCombine(const TRANS* a, const TRANS* b, int32_t xOffset, int32_t yOffset, uint32_t mode,
                       HKTRANS* out);
// The geometry of the dirty-cell grid: screen size and cell size.
uint32_t KTransSetDirtyGrid(uint32_t screenWidth, uint32_t screenHeight, uint32_t cellWidth,
                            uint32_t cellHeight);
// Sets `flag` in every grid cell the record's opaque pixels at (x, y) touch.
uint32_t KTransMarkDirtyCells(uint8_t* grid, uint8_t flag, int32_t x, int32_t y, const TRANS* record,
                              uint32_t reserved);
// A new mask of the record's opaque pixels that lie in cells with a flag of the mask.
uint32_t KTransIntersectDirtyCells(const TRANS* record, const uint8_t* grid, uint8_t flagMask, HKTRANS* out);

// Library teardown: reports and deletes records still alive, frees the grid
// geometry and the spare buffer.
uint32_t KTransDestroy();
