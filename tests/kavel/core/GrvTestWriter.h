// A small archive writer for the file layer's tests: plain, enciphered and
// sectored files (sectors stored as they are), locales and platforms, an
// archive placed after other bytes, and hooks to damage what it wrote.
#pragma once
#include "kavel/core/KByteStream.h"
#include "kavel/core/KComp.h"
#include "kavel/core/KFileFormat.h"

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

// A sector as the file's flags store it: compressed when that makes it
// smaller (implode sectors without the mask byte), else as it is.
inline std::string StoreSector(const std::string& plain, uint32_t flags, uint8_t mask) {
    const bool implode = (flags & KFILE_BLOCK_IMPLODE) != 0;
    const uint32_t codecs = implode ? KCOMP_IMPLODE : mask;
    if (codecs == 0 || plain.empty())
        return plain;
    std::string out(plain.size(), '\0');
    uint32_t size = uint32_t(out.size());
    if (!KCompCompress(out.data(), &size, plain.data(), uint32_t(plain.size()), codecs, 0, 0) ||
        size >= plain.size() || (implode && uint8_t(out[0]) != KCOMP_IMPLODE))
        return plain;
    return implode ? out.substr(1, size - 1) : out.substr(0, size);
}

struct Layout {
    uint8_t sectorShift = 3; // 4,096-byte sectors
    uint32_t hashCount = 64;
    uint32_t prefix = 0; // bytes of other data before the archive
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

inline Written Write(const std::vector<File>& files, const Layout& layout = {}) {
    Written w;
    w.base = layout.prefix;
    std::string& out = w.bytes;
    out.assign(layout.prefix, 'x');
    out.append(KFILE_HEADER_SIZE, '\0');
    const uint32_t S = 512u << layout.sectorShift;
    std::vector<BLOCKENTRY> blocks;
    std::vector<HASHENTRY> hashes(layout.hashCount);
    for (const File& f : files) {
        const uint64_t fromBase = out.size() - w.base;
        const uint32_t size = uint32_t(f.data.size());
        const uint32_t key = KFileGetFileKey(f.name.c_str(), uint32_t(fromBase), size, f.flags);
        std::string stored;
        if (f.flags & KFILE_BLOCK_COMPRESSED) {
            const uint32_t n = KFileSectorCount(size, S);
            std::vector<uint32_t> offsets(n + 1);
            std::string sectors;
            for (uint32_t i = 0; i < n; ++i) {
                offsets[i] = uint32_t((n + 1) * 4 + sectors.size());
                std::string sector = StoreSector(f.data.substr(size_t(i) * S, S), f.flags, f.mask);
                if (f.flags & KFILE_BLOCK_ENCRYPTED)
                    KFileEncryptBlock(sector.data(), uint32_t(sector.size()), key + i);
                sectors += sector;
            }
            offsets[n] = uint32_t((n + 1) * 4 + sectors.size());
            std::string table((n + 1) * 4, '\0');
            KFileEncodeSectorTable(offsets.data(), n, f.flags, key, reinterpret_cast<uint8_t*>(table.data()),
                                   table.size());
            stored = table + sectors;
        } else {
            stored = f.data;
            if (f.flags & KFILE_BLOCK_ENCRYPTED)
                for (uint32_t at = 0; at < size; at += S) {
                    const uint32_t n = std::min(S, size - at);
                    KFileEncryptBlock(stored.data() + at, n, key + at / S);
                }
        }
        w.dataOffsets.push_back(out.size());
        out += stored;
        BLOCKENTRY block;
        block.offset = fromBase + w.base;
        block.storedSize = uint32_t(stored.size());
        block.fileSize = f.claimedSize ? f.claimedSize : size;
        block.flags = f.flags;
        uint32_t slot = KFileHashString(f.name.c_str(), KFILE_HASH_SLOT) & (layout.hashCount - 1);
        while (hashes[slot].blockIndex != KFILE_HASH_FREE)
            slot = (slot + 1) & (layout.hashCount - 1);
        hashes[slot].checkA = KFileHashString(f.name.c_str(), KFILE_HASH_CHECK_A);
        hashes[slot].checkB = KFileHashString(f.name.c_str(), KFILE_HASH_CHECK_B);
        hashes[slot].locale = f.locale;
        hashes[slot].platform = f.platform;
        hashes[slot].blockIndex = uint32_t(blocks.size());
        blocks.push_back(block);
    }
    ARCHIVEHEADER h;
    h.tag = KFILE_ARCHIVE_TAG;
    h.headerSize = KFILE_HEADER_SIZE;
    h.sectorShift = layout.sectorShift;
    h.hashTableOffset = uint32_t(out.size() - w.base);
    h.hashTableCount = layout.hashCount;
    std::string table(size_t(layout.hashCount) * 16, '\0');
    KFileEncodeHashTable(hashes.data(), layout.hashCount, reinterpret_cast<uint8_t*>(table.data()),
                         table.size());
    out += table;
    h.blockTableOffset = uint32_t(out.size() - w.base);
    h.blockTableCount = uint32_t(blocks.size());
    table.assign(blocks.size() * 16, '\0');
    KFileEncodeBlockTable(blocks.data(), uint32_t(blocks.size()), w.base,
                          reinterpret_cast<uint8_t*>(table.data()), table.size());
    out += table;
    h.archiveSize = uint32_t(out.size() - w.base);
    uint8_t header[KFILE_HEADER_SIZE];
    KByteWriter writer(header, sizeof(header));
    KFileWriteArchiveHeader(writer, h);
    out.replace(w.base, KFILE_HEADER_SIZE, reinterpret_cast<const char*>(header), KFILE_HEADER_SIZE);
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
