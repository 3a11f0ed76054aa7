// Writes seed inputs for a fuzz target into its corpus folder, one file each.
#pragma once
#include "host/HostFile.h"

#include <span>
#include <string>

// Returns 0 when every seed was written, 1 otherwise (a program's exit code).
inline int WriteSeeds(const char* folder, std::span<const std::string> seeds) {
    int index = 0;
    for (const std::string& seed : seeds) {
        const std::string path = std::string(folder) + "/seed" + std::to_string(index++);
        if (!host::WriteWholeFile(path, seed.data(), seed.size()))
            return 1;
    }
    return 0;
}
