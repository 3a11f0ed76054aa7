// Feeds arbitrary bytes to the frame file check: every file it accepts must
// draw each of its frames, normal and mirrored, cut to a small target,
// without reading outside the input or writing outside the target.
// FUZZ_SECONDS=20
#include "shell/gds/blit.h"
#include "shell/gds/grp.h"
#include "shell/gds/vidblit.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000)
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> pixels(48 * 40);
    _GDSBITMAP target{48, 40, pixels.data()};
    DrawTarget = &target;
    if (GrpCheck(file.data(), uint32_t(file.size()), GrpKind::RunLength)) {
        const uint32_t count = uint32_t(file[0] | (file[1] << 8)) & kGrpCountMask;
        for (uint32_t n = 0; n < count && n < 64; ++n) {
            const FrameRef f = GrpFrameRef(file.data(), n);
            const FrameClip whole{0, 0, f.width, f.height};
            DrawRleFrame(int32_t(n % 7) - 3, int32_t(n % 5) - 2, f, whole);
            DrawRleFrameFlipped(20, 10, f, whole);
            DrawRleFrameWarp(30, 30, f, whole);
        }
    }
    if (GrpCheck(file.data(), uint32_t(file.size()), GrpKind::Plain)) {
        _GDSBITMAP frame{};
        if (GrpGetFrame(0, &frame, file.data(), nullptr, nullptr, nullptr, nullptr))
            BlitBitmapTransparent(frame, -2, -2);
    }
    DrawTarget = nullptr;
    return 0;
}
