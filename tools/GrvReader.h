// A reader of GRV archive images held in memory, for our tools and tests:
// finds the header, checks it, decodes the tables, looks names up and reads
// files sector by sector through the archive format module, the same steps
// the library's file layer takes against the disk.
#pragma once
#include "kavel/core/KFileFormat.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Results besides 0 (success): the format's error codes and these.
constexpr uint32_t GRV_ERROR_SHORT_READ = 38;         // data missing, or a damaged sector offset table
constexpr uint32_t GRV_ERROR_BAD_SECTOR = 0x85100083; // a sector the codecs could not decode

struct GrvArchive {
    std::span<const uint8_t> image;
    uint64_t base = 0;
    ARCHIVEHEADER header;
    uint32_t sectorSize = 0;
    KFileHeaderFault fault = KFileHeaderFault::None; // why the header was refused
    std::vector<HASHENTRY> hashes;
    std::vector<BLOCKENTRY> blocks; // offsets raised by the base
};

// Finds the header at 0, 512, 1024, ..., checks it against the image's size
// and decodes both tables. The image must outlive the archive. Returns 0 or
// KFILE_ERROR_BAD_ARCHIVE (archive.fault tells why, when a header was found).
uint32_t GrvOpenArchive(std::span<const uint8_t> image, GrvArchive& archive);

// The hash entry of a name with the locale and platform fall-back, or null.
const HASHENTRY* GrvFindFile(const GrvArchive& archive, const char* name, uint16_t locale, uint8_t platform);

// Reads a whole block with the given file key. Returns 0, KFILE_ERROR_BAD_BLOCK
// (no such block, or it holds no file), GRV_ERROR_SHORT_READ (out then holds
// the bytes of the sectors that were complete) or GRV_ERROR_BAD_SECTOR.
uint32_t GrvReadBlock(const GrvArchive& archive, uint32_t blockIndex, uint32_t fileKey,
                      std::vector<uint8_t>& out);

// Looks a name up and reads its file. KFILE_ERROR_NOT_FOUND for a name that
// is not there; otherwise as GrvReadBlock.
uint32_t GrvExtractFile(const GrvArchive& archive, const char* name, uint16_t locale, uint8_t platform,
                        std::vector<uint8_t>& out);

// One used hash slot, for listings.
struct GrvListEntry {
    uint32_t slot = 0;
    HASHENTRY hash;
    bool deleted = false;
    BLOCKENTRY block; // zero for deleted slots and bad block indices
    bool blockValid = false;
};

std::vector<GrvListEntry> GrvListArchive(const GrvArchive& archive);

// Human-readable text of a result code.
std::string GrvErrorText(uint32_t code);
