// The saved form of the pathing block: the block with its pointers turned
// into counts and indices, the contour header and lists when present, and the
// path pool's records, byte-exact in the saved game.
#pragma once
#include <array>
#include <cstdint>

struct TPATHDATA;

constexpr uint32_t kPathSaveTag = 14;
constexpr uint32_t kPathSaveTagWithContours = 0x1000E;
constexpr uint32_t kPathBlockSaveBytes = 621088;
constexpr uint32_t kContourHeaderSaveBytes = 56;
constexpr uint32_t kPathPoolRecords = 1024;
constexpr uint32_t kPathPoolSaveBytes = kPathPoolRecords * 128;

// The path pool as the saved game holds it: the free list's head as a 1-based
// record index (0: the free list is empty) and the 1024 records of 128 bytes.
// The path pool module converts its records to and from this form.
struct PathPoolImage {
    uint32_t freeHead = 0;
    std::array<uint8_t, kPathPoolSaveBytes> records{};
};

// Exact size of the save block of the current PathingData.
uint32_t PathingSaveSize();
// Writes the save block of PathingData (which must exist) into buffer;
// returns 1, or 0 when size is not PathingSaveSize().
uint32_t SavePathingData(uint8_t* buffer, uint32_t size, const PathPoolImage& pool);
// Reads a save block into a new block (with its contours) and sets
// PathingData; pool receives the path pool. Returns 1; 0 with nothing changed
// when the tag is not one of a pathing block, the size is not the block's, or
// a count or index in it does not fit the block. The caller has freed any
// previous block.
uint32_t LoadPathingData(const uint8_t* buffer, uint32_t size, PathPoolImage& pool);
// As LoadPathingData, but reads into `block`, one the caller keeps (made by
// AllocPathingData and never PathingData while it loads), so that loading
// again costs no new pages: a load that succeeds writes every field of it and
// points PathingData at it; one refused leaves its contents undefined and
// PathingData as it was. Let go of it with DetachPathingData.
uint32_t LoadPathingDataInto(TPATHDATA& block, const uint8_t* buffer, uint32_t size, PathPoolImage& pool);
