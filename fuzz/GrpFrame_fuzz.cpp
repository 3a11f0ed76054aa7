// Feeds arbitrary bytes to the frame file check: every file it accepts must
// draw each of its frames, normal and mirrored, cut to a small target,
// without reading outside the input or writing outside the target; its
// frames' decoded forms must draw the same pixels as their codes.
// FUZZ_SECONDS=20
#include "shell/gds/blit.h"
#include "shell/gds/grp.h"
#include "shell/gds/vidblit.h"

#include <cstdlib>
#include <vector>

namespace {

// Frame n drawn normal and mirrored from its codes and from its decoded form
// into two cleared targets, which must match.
void CompareDecoded(const FrameRef& codes, const FrameRef& decoded, uint32_t n) {
    std::vector<uint8_t> a(48 * 40, 0), b(48 * 40, 0);
    _GDSBITMAP ta{48, 40, a.data()}, tb{48, 40, b.data()};
    const FrameClip whole{0, 0, codes.width, codes.height};
    const int32_t x = int32_t(n % 9) - 4, y = int32_t(n % 5) - 2;
    DrawTarget = &ta;
    DrawRleFrame(x, y, codes, whole);
    DrawRleFrameFlipped(x + 7, y + 3, codes, whole);
    DrawTarget = &tb;
    DrawRleFrame(x, y, decoded, whole);
    DrawRleFrameFlipped(x + 7, y + 3, decoded, whole);
    if (a != b)
        std::abort();
}

} // namespace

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
        std::vector<FrameRef> frames;
        for (uint32_t n = 0; n < count && n < 64; ++n)
            frames.push_back(GrpFrameRef(file.data(), n));
        DecodedFrames store;
        DecodeGrpFrames(frames, size_t(1) << 20, store);
        for (uint32_t n = 0; n < frames.size(); ++n) {
            if (frames[n].decoded) {
                FrameRef codes = frames[n];
                codes.decoded = nullptr;
                CompareDecoded(codes, frames[n], n);
            }
        }
        DrawTarget = &target;
    }
    if (GrpCheck(file.data(), uint32_t(file.size()), GrpKind::Plain)) {
        _GDSBITMAP frame{};
        if (GrpGetFrame(0, &frame, file.data(), nullptr, nullptr, nullptr, nullptr))
            BlitBitmapTransparent(frame, -2, -2);
    }
    DrawTarget = nullptr;
    return 0;
}
