// Dialog skins and the plain rectangle routines.
#include "shell/dlg/skin.h"

#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "shell/appexi.h"
#include "shell/gds/grp.h"

#include <algorithm>
#include <array>
#include <cstring>

// Loads frame files as skins, keeps one of them current, and draws clipped rectangles into
// DrawTarget. A loaded file is checked, listed and measured before DlgSetSkin copies its pointer
// and sizes into the globals SkinGrp and SkinMetrics. The skins in SkinList own the frame files;
// SkinGrp only points at one, so freeing the skins also resets both globals. The rectangle
// routines do not depend on the skins: they work on DrawTarget and DrawColour, with FillRow and
// FillColumn doing the clipping.
TKExplicitList<_DLGGRP> SkinList;
const void* SkinGrp = nullptr;
int16_t SkinMetrics[kSkinMetricCount] = {};

namespace {

enum class Measure : uint8_t { Width, Height, Size };

// One row of the table below: the frame to look at and which of its sides to keep. The row's index
// is the SkinMetric it fills, so the two orders must change together.
struct MetricSource {
    uint8_t frame;
    Measure measure;
};

// In the order of SkinMetric.
constexpr std::array<MetricSource, kSkinMetricCount> kMetricSources = {{
    {10, Measure::Size},   {15, Measure::Size},   {22, Measure::Width},  {16, Measure::Width},
    {22, Measure::Height}, {16, Measure::Height}, {29, Measure::Height}, {32, Measure::Width},
    {28, Measure::Width},  {28, Measure::Height}, {53, Measure::Width},  {53, Measure::Height},
    {35, Measure::Width},  {35, Measure::Height}, {47, Measure::Width},  {47, Measure::Height},
    {50, Measure::Width},  {77, Measure::Width},  {77, Measure::Height}, {59, Measure::Width},
    {59, Measure::Height}, {71, Measure::Width},  {71, Measure::Height}, {74, Measure::Width},
    {92, Measure::Width},  {99, Measure::Width},  {99, Measure::Height}, {97, Measure::Width},
    {103, Measure::Width}, {133, Measure::Width},
}};

void MeasureSkin(_DLGGRP& skin) {
    for (uint32_t i = 0; i < kSkinMetricCount; ++i) {
        _GDSBITMAP frame{};
        // A frame past the file's count measures as frame 0.
        GrpGetFrame(kMetricSources[i].frame, &frame, skin.grp, nullptr, nullptr, nullptr, nullptr);
        const int16_t w = int16_t(frame.width), h = int16_t(frame.height);
        switch (kMetricSources[i].measure) {
            case Measure::Width:
                skin.metrics[i] = w;
                break;
            case Measure::Height:
                skin.metrics[i] = h;
                break;
            case Measure::Size:
                skin.metrics[i] = std::max(w, h);
                break;
        }
    }
}

// The part of a span [from, from + length) inside [0, limit).
bool ClipSpan(int32_t& from, int32_t& length, int32_t limit) {
    // With a limit of 5, from -3 and length 10 become 0 and 7, then the length is cut to 5. A from
    // of 8 gives a length of -3 at most, and so false.
    if (from < 0) {
        length += from;
        from = 0;
    }
    length = std::min(length, limit - from);
    return length > 0;
}

void FillRow(int32_t left, int32_t y, int32_t width) {
    if (y < 0 || y >= DrawTarget->height || !ClipSpan(left, width, DrawTarget->width))
        return;
    // Rows lie exactly width bytes apart, one byte per pixel, so row y begins at y * width.
    std::memset(DrawTarget->bits + size_t(y) * DrawTarget->width + left, DrawColour, size_t(width));
}

void FillColumn(int32_t x, int32_t top, int32_t height) {
    if (x < 0 || x >= DrawTarget->width || !ClipSpan(top, height, DrawTarget->height))
        return;
    uint8_t* p = DrawTarget->bits + size_t(top) * DrawTarget->width + x;
    for (int32_t i = 0; i < height; ++i, p += DrawTarget->width)
        *p = DrawColour;
}

bool HaveTarget() {
    return DrawTarget && DrawTarget->bits;
}

} // namespace

_DLGGRP* DlgLoadSkin(int32_t line, const char* sourceFile, const char* grpName, SkinFileLoader load) {
    uint32_t size = 0;
    void* grp = load(grpName, &size, sourceFile, line);
    const char* why = nullptr;
    // Checked before the list or a global is touched and before MeasureSkin reads frames from it.
    // The reason may stay null, hence the fallback text.
    if (!GrpCheck(grp, size, GrpKind::Plain, &why))
        FatalError("%s: %s", grpName, why ? why : "damaged frame file");
    _DLGGRP* skin = SkinList.NewNode(0, 0, 0);
    SkinList.PushBack(skin);
    KStrCopy(skin->name, grpName, sizeof(skin->name));
    skin->grp = grp;
    skin->size = size;
    MeasureSkin(*skin);
    // Must follow MeasureSkin, because DlgSetSkin copies the metrics instead of pointing at them.
    DlgSetSkin(skin);
    return skin;
}

void DlgSetSkin(const _DLGGRP* skin) {
    if (!skin)
        return;
    SkinGrp = skin->grp;
    std::copy(std::begin(skin->metrics), std::end(skin->metrics), SkinMetrics);
}

void DlgFreeSkins() {
    for (_DLGGRP* skin = SkinList.First(); skin; skin = SkinList.Next(skin)) {
        if (skin->grp)
            KMEM_FREE(skin->grp);
        skin->grp = nullptr;
    }
    SkinList.Clear();
    SkinGrp = nullptr;
    std::fill(std::begin(SkinMetrics), std::end(SkinMetrics), int16_t(0));
}

void DrawFrameRect(int32_t top, int32_t left, int32_t width, int32_t height) {
    if (!HaveTarget())
        return;
    FillRow(left, top, width);
    FillRow(left, top + height - 1, width);
    FillColumn(left, top, height);
    FillColumn(left + width - 1, top, height);
}

void DrawFilledRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Clipping the rows first keeps the loop to rows on the target. FillRow clips the columns
    // itself, on its own copies of left and width.
    if (!HaveTarget() || !ClipSpan(top, height, DrawTarget->height))
        return;
    for (int32_t row = 0; row < height; ++row)
        FillRow(left, top + row, width);
}
