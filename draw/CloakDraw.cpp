// Cloak drawing routines.
#include "draw/CloakDraw.h"

#include "objects/CImage.h"
#include "objects/SpriteCloak.h"
#include "shell/gds/vidblit.h"

namespace {

// Fills the images' draw table for the cloak functions with template instances. Each call
// registers an unflipped and a flipped form, so the flip is a template argument and the level is
// read from the image at each draw. Frames without data draw nothing.
const uint8_t* Trans50() {
    return RemapTableList[kRemapTrans50].table;
}

int8_t Level(const CImage& image) {
    return int8_t(CloakLevel(image));
}

template <bool Flipped>
void Distorted(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (frame.data)
        DrawRleFrameWarpThenThreshold(x, y, frame, clip, Level(image), Flipped);
}

template <bool Flipped, bool WithLevel>
void HalfSeen(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (frame.data)
        DrawRleFrameBlendedThenThreshold(x, y, frame, clip, Trans50(), WithLevel, Level(image), Flipped);
}

} // namespace

// The two detected transitions share the instances with the level switched on; the detected
// cloaked state is settled, so it uses those with WithLevel false.
void InstallCloakDrawing() {
    SetImageDrawRoutines(kDrawCloaking, Distorted<false>, Distorted<true>);
    SetImageDrawRoutines(kDrawDecloaking, Distorted<false>, Distorted<true>);
    SetImageDrawRoutines(kDrawDetectedCloaking, HalfSeen<false, true>, HalfSeen<true, true>);
    SetImageDrawRoutines(kDrawDetectedCloaked, HalfSeen<false, false>, HalfSeen<true, false>);
    SetImageDrawRoutines(kDrawDetectedDecloaking, HalfSeen<false, true>, HalfSeen<true, true>);
}
