// Drawing target and rectangle fills on 8-bit surfaces. The target keeps the
// geometry set last; every fill is clipped to it, so a fill never writes
// outside the locked surface it was set for.
#include "kavel/graphics/KGdi.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KDraw.h"

#include <algorithm>

namespace {

constexpr uint32_t kErrInvalidParameter = 87;

struct Target {
    bool set = false;
    int32_t width = 0, height = 0, pitch = 0;
    uint32_t bytesPerPixel = 1;
};
Target gTarget;

} // namespace

uint32_t KGdiSetTargetSurface(int32_t pitch) {
    if (pitch <= 0) {
        KErrSetLastError(kErrInvalidParameter);
        return 0;
    }
    int32_t width = 0, height = 0;
    uint32_t bits = 0;
    KDrawGetScreenSize(&width, &height, &bits);
    gTarget.set = true;
    gTarget.width = width;
    gTarget.height = height;
    gTarget.pitch = pitch;
    gTarget.bytesPerPixel = std::max<uint32_t>(1, bits / 8);
    return 1;
}

uint32_t KGdiRectangle(void* buffer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t colour) {
    if (!buffer) {
        KErrSetLastError(kErrInvalidParameter);
        return 0;
    }
    if (!gTarget.set)
        return colour;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, gTarget.width);
    bottom = std::min(bottom, gTarget.height);
    if (right <= left || bottom <= top)
        return 1;
    // Rows wider than the pitch would run into the next row: clip to it too.
    const size_t rowBytes = std::min<size_t>(
        size_t(right - left) * gTarget.bytesPerPixel,
        size_t(gTarget.pitch) - std::min<size_t>(gTarget.pitch, size_t(left) * gTarget.bytesPerPixel));
    // A palette index lies in the low byte; other colour values are taken by
    // their low byte as well until colours are matched against the palette.
    const uint32_t pattern = (colour & 0xFF) * 0x01010101u;
    auto* corner =
        static_cast<uint8_t*>(buffer) + size_t(top) * gTarget.pitch + size_t(left) * gTarget.bytesPerPixel;
    return KBltRop(corner, nullptr, int32_t(rowBytes), bottom - top, gTarget.pitch, 0, pattern, KBLT_PATCOPY);
}

uint32_t KGdiDestroy() {
    gTarget = Target{};
    return 1;
}
