// The frames of the sprite-drawing benchmarks: 64 x 64 discs in the
// player's colours with a transparent notch, or rings, 17 direction columns.
#pragma once
#include "tools/GrpWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Draws 17 square frames pixel by pixel and returns them encoded together as one run-length GRP
// file in memory.
inline std::vector<uint8_t> DiscFrames(bool ring) {
    std::vector<tools::GrpFrameSource> frames;
    for (uint32_t f = 0; f < 17; ++f) {
        tools::GrpFrameSource frame;
        frame.width = 64;
        frame.height = 64;
        frame.pixels.resize(64 * 64);
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                // Doubled coordinates keep the centre, between pixels 31 and 32, in whole numbers:
                // x = 0 gives -63 and x = 63 gives 63.
                const int32_t d = (2 * x - 63) * (2 * x - 63) + (2 * y - 63) * (2 * y - 63);
                // The disc's gaps are one-pixel columns 11 apart that move left by one each frame;
                // the ring ignores f, so its frames are all alike.
                const bool inside =
                    ring ? d <= 63 * 63 && d >= 50 * 50 : d <= 63 * 63 && (x + int32_t(f)) % 11 != 0;
                // Diagonal stripes of indices 8 to 15, or 48 to 55 below row 40.
                frame.pixels[size_t(y) * 64 + size_t(x)] =
                    inside ? uint8_t(8 + (x + y) % 8 + (y > 40 ? 40 : 0)) : 0;
            }
        }
        frames.push_back(std::move(frame));
    }
    std::vector<uint8_t> file;
    std::string error;
    tools::WriteGrp(64, 64, frames, tools::GrpFormat::RunLength, file, error);
    return file;
}
