// The frame files the object-section fuzz target and its seeds share: image
// types 0..3, each two frames of one colour, growing in size.
#pragma once
#include "objects/ImageGraphics.h"
#include "tools/GrpWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

inline void InstallFuzzGraphics() {
    for (uint16_t type = 0; type < 4; ++type) {
        tools::GrpFrameSource frame;
        frame.width = 8u + type * 8u;
        frame.height = 8u + type * 4u;
        frame.pixels.assign(frame.width * frame.height, uint8_t(type + 1));
        std::vector<uint8_t> file;
        std::string error;
        if (!tools::WriteGrp(uint16_t(frame.width), uint16_t(frame.height), {frame, frame},
                             tools::GrpFormat::RunLength, file, error) ||
            !InstallImageGrp(type, file))
            std::abort();
    }
}
