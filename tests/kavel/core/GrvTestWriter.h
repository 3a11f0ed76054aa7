// The file layer's tests describe archives as a list of files with their block
// flags; this turns such a list into an image through our archive writer
// (tools/GrvBuilder), so the tests and the tools share one writer.
#pragma once
#include "tools/GrvBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grvtest {

struct File {
    std::string name;
    std::string data;
    uint32_t flags = KFILE_BLOCK_EXISTS;
    uint16_t locale = 0;
    uint8_t platform = 0;
    uint32_t claimedSize = 0; // nonzero: the block claims this file size
    uint8_t mask = 0;         // codec mask for the sectors of a sectored file
};

struct Layout {
    uint8_t sectorShift = 3; // 4,096-byte sectors
    uint32_t hashCount = 64;
    uint32_t prefix = 0; // bytes of other data before the archive (a multiple of 512)
};

struct Written {
    std::string bytes;
    std::vector<uint64_t> dataOffsets; // of each file, in the disk file
    uint64_t base = 0;
};

inline void Put32(std::string& out, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(uint8_t(v >> (8 * i)));
}

// The writer's options for a file of these block flags. Every flag the
// options do not produce goes through as an extra flag.
inline GrvFileOptions OptionsFor(const File& f) {
    GrvFileOptions options;
    options.locale = f.locale;
    options.platform = f.platform;
    options.exists = (f.flags & KFILE_BLOCK_EXISTS) != 0;
    options.implode = (f.flags & KFILE_BLOCK_IMPLODE) != 0;
    options.sectored = !options.implode && (f.flags & KFILE_BLOCK_COMPRESS) != 0;
    options.compressionMask = options.sectored ? f.mask : 0;
    options.encrypt = (f.flags & KFILE_BLOCK_ENCRYPTED) != 0;
    options.adjustKey = options.encrypt && (f.flags & KFILE_BLOCK_KEY_ADJUST) != 0;
    options.extraFlags = f.flags;
    options.claimedSize = f.claimedSize;
    return options;
}

inline Written Write(const std::vector<File>& files, const Layout& layout = {}) {
    GrvArchiveOptions options;
    options.sectorShift = layout.sectorShift;
    options.hashTableCount = layout.hashCount;
    options.prefix.assign(layout.prefix, uint8_t('x'));
    GrvBuilder builder(options);
    for (const File& f : files)
        builder.AddFile(f.name, std::vector<uint8_t>(f.data.begin(), f.data.end()), OptionsFor(f));
    std::vector<uint8_t> image;
    std::string error;
    Written w;
    if (!builder.Build(image, error))
        return w;
    w.bytes.assign(image.begin(), image.end());
    w.dataOffsets = builder.DataOffsets();
    w.base = layout.prefix;
    return w;
}

// Deterministic bytes for file contents.
inline std::string Pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return s;
}

} // namespace grvtest
