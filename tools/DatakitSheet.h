// The contact sheet of the synthetic install: every picture, every frame of
// every frame file, every tileset's tile groups and the movies' key frames,
// drawn into one PNG for review (`datakit --sheet OUT.png`).
#pragma once
#include "tools/Datakit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SheetImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb; // width x height x 3
};

// The sheet of `install`; false with a message when a file cannot be read.
bool RenderDatakitSheet(const DatakitInstall& install, SheetImage& sheet, std::string& error);
// Builds the install and writes its sheet to `path`.
bool WriteDatakitSheet(const std::string& path, std::string& error);

} // namespace tools
