// Cloak drawing routines.
#include "draw/CloakDraw.h"

#include "objects/CImage.h"
#include "objects/SpriteCloak.h"
#include "shell/gds/vidblit.h"

namespace {

const uint8_t* Trans50() {
    return RemapTableList[kRemapTrans50].table;
}

int8_t Level(const CImage& image) {
    return int8_t(CloakLevel(image));
}

template <bool Flipped>
void Distorted(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (!frame.data)
        return;
    if constexpr (Flipped) {
        DrawRleFrameWarpTableFlipped(x, y, frame, clip);
        DrawRleFrameThresholdFlipped(x, y, frame, clip, Level(image));
    } else {
        DrawRleFrameWarpTable(x, y, frame, clip);
        DrawRleFrameThreshold(x, y, frame, clip, Level(image));
    }
}

template <bool Flipped, bool WithLevel>
void HalfSeen(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    const uint8_t* table = Trans50();
    if (!frame.data || !table)
        return;
    if constexpr (Flipped)
        DrawRleFrameBlendedFlipped(x, y, frame, clip, table);
    else
        DrawRleFrameBlended(x, y, frame, clip, table);
    if constexpr (WithLevel) {
        if constexpr (Flipped)
            DrawRleFrameThresholdFlipped(x, y, frame, clip, Level(image));
        else
            DrawRleFrameThreshold(x, y, frame, clip, Level(image));
    }
}

} // namespace

void InstallCloakDrawing() {
    SetImageDrawRoutines(kDrawCloaking, Distorted<false>, Distorted<true>);
    SetImageDrawRoutines(kDrawDecloaking, Distorted<false>, Distorted<true>);
    SetImageDrawRoutines(kDrawDetectedCloaking, HalfSeen<false, true>, HalfSeen<true, true>);
    SetImageDrawRoutines(kDrawDetectedCloaked, HalfSeen<false, false>, HalfSeen<true, false>);
    SetImageDrawRoutines(kDrawDetectedDecloaking, HalfSeen<false, true>, HalfSeen<true, true>);
}
