// Rectangle regions: areas kept as lists of float rectangles, each with a
// caller's parameter, combined in six modes and read back as disjoint
// rectangles. Regions are known by 32-bit handles and may be used from any
// thread.
#pragma once
#include "kavel/graphics/KRect.h"

#include <cstdint>

enum KRgnMode : uint32_t {
    KRGN_AND = 1,        // keep what lies in both
    KRGN_OR = 2,         // add the rectangle, without cutting
    KRGN_XOR = 3,        // keep what lies in exactly one
    KRGN_DIFF = 4,       // remove the rectangle's area
    KRGN_CUT = 5,        // cut along the rectangle's edges, area unchanged
    KRGN_PARAM_ONLY = 6, // a source that carries its parameter, no area
};

uint32_t KRgnCreate(uint32_t* handle, uint32_t reserved);
uint32_t KRgnDelete(uint32_t handle);
uint32_t KRgnClear(uint32_t handle);
uint32_t KRgnDuplicate(uint32_t source, uint32_t* handle, uint32_t reserved);
uint32_t KRgnCombineRectf(uint32_t handle, const RECTF* rect, uint32_t param, uint32_t mode);
uint32_t KRgnCombineRect(uint32_t handle, const RECT* rect, uint32_t param, uint32_t mode);
uint32_t KRgnAddRect(const RECT* rect, const uint32_t* handle, uint32_t param);
uint32_t KRgnGetRectsf(uint32_t handle, uint32_t* count, RECTF* rects);
uint32_t KRgnGetRects(uint32_t handle, uint32_t* count, RECT* rects);

// The two regions of a playing video: created together, deleted in reverse.
uint32_t KRgnCreateVideoRegions(uint32_t* first, uint32_t* second);
void KRgnDeleteVideoRegions(uint32_t* first, uint32_t* second);

// Library start-up and teardown of the region table.
void KRgnInitialize();
uint32_t KRgnDestroy();
