// Dialog skins: the frame files buttons, scroll bars, sliders, list rows and
// combo boxes are drawn from, one per look, with the frame sizes the layout
// code needs measured once at load; and the toolkit's two plain rectangle
// routines in DrawColour.
#pragma once
#include "kavel/core/KList.h"
#include "shell/gds/image.h"

#include <cstdint>

constexpr uint32_t kSkinNameSize = 260;
constexpr uint32_t kSkinMetricCount = 30;

// The measures of a skin, by what they are taken from (w = width, h =
// height, size = the larger of the two).
enum class SkinMetric : uint8_t {
    OptionSize,        // frame 10 size
    CheckSize,         // frame 15 size
    HArrowWidth,       // frame 22 w
    VArrowWidth,       // frame 16 w
    HArrowHeight,      // frame 22 h
    VArrowHeight,      // frame 16 h
    VTrackHeight,      // frame 29 h
    HTrackWidth,       // frame 32 w
    ThumbWidth,        // frame 28 w
    ThumbHeight,       // frame 28 h
    TallRowWidth,      // frame 53 w
    TallRowHeight,     // frame 53 h
    TallComboWidth,    // frame 35 w
    TallComboHeight,   // frame 35 h
    ClosedBoxWidth,    // frame 47 w
    ClosedBoxHeight,   // frame 47 h
    TallArrowWidth,    // frame 50 w
    RowWidth,          // frame 77 w
    RowHeight,         // frame 77 h
    ComboWidth,        // frame 59 w
    ComboHeight,       // frame 59 h
    ComboEndWidth,     // frame 71 w
    ComboEndHeight,    // frame 71 h
    ArrowWidth,        // frame 74 w
    SliderTrackWidth,  // frame 92 w
    SliderThumbWidth,  // frame 99 w
    SliderThumbHeight, // frame 99 h
    SliderTickWidth,   // frame 97 w
    SkinButtonWidth,   // frame 103 w
    ProgressWidth,     // frame 133 w
    Count,
};
static_assert(uint32_t(SkinMetric::Count) == kSkinMetricCount);

struct _DLGGRP {
    TKLink link;
    char name[kSkinNameSize];
    void* grp; // the whole frame file as loaded
    uint32_t size;
    int16_t metrics[kSkinMetricCount];
};

extern TKExplicitList<_DLGGRP> SkinList;
// The frame file of the current skin, or null.
extern const void* SkinGrp;
extern int16_t SkinMetrics[kSkinMetricCount];

inline int16_t SkinMetricOf(SkinMetric m) {
    return SkinMetrics[uint32_t(m)];
}

// Reads a whole file (LoadDataFile); fatal on failure.
using SkinFileLoader = void* (*)(const char* name, uint32_t* size, const char* sourceFile, int32_t line);

// Loads a frame file of plain frames as a skin, measures it, appends it to
// SkinList and makes it current. A damaged frame file is a fatal error.
_DLGGRP* DlgLoadSkin(int32_t line, const char* sourceFile, const char* grpName, SkinFileLoader load);
// Makes a loaded skin current; null changes nothing.
void DlgSetSkin(const _DLGGRP* skin);
// Frees every skin's frame file and empties SkinList; no skin is current.
void DlgFreeSkins();

// The outline of a rectangle in DrawColour on DrawTarget: rows top and
// top + height - 1 over width pixels from left, columns left and
// left + width - 1 over height pixels from top. Pixels outside the target
// are left out.
void DrawFrameRect(int32_t top, int32_t left, int32_t width, int32_t height);
// Fills height rows of width pixels from (left, top) in DrawColour, within DrawTarget.
void DrawFilledRect(int32_t left, int32_t top, int32_t width, int32_t height);
