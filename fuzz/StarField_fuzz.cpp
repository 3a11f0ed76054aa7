// Feeds arbitrary bytes to the star file check: every file it accepts must
// draw each of its stars, at several offsets and with some cells dirty,
// without reading outside the input or writing outside the screen.
// FUZZ_SECONDS=20
#include "draw/StarField.h"
#include "shell/gds/image.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000)
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    if (!SetParallaxData(file.data(), uint32_t(file.size())))
        return 0;
    std::vector<uint8_t> screen(size_t(kScreenWidth) * kScreenHeight, 0);
    ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), screen.data()};
    std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(0));
    DirtyCells[0] = DirtyCells[kDirtyCellCount / 2] = 1;
    constexpr int32_t kMoves[][2] = {{0, 0}, {-700, 9}, {1300, -1000}, {8, 8}};
    for (const auto& move : kMoves) {
        JumpParallax(move[0], move[1]);
        DrawParallaxLayers();
        DrawParallaxLayersDirty();
        ScrollParallax(move[1], move[0]);
    }
    ScreenBitmap.bits = nullptr;
    FreeParallaxLayers();
    return 0;
}
