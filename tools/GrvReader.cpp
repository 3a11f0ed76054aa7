// Reader of GRV archive images in memory: every byte taken from the image is
// bounds-checked, the header and sector offset tables are checked before they
// are used, and no allocation is sized by an unchecked field.
#include "tools/GrvReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The bytes [at, at + count) of the image, or null when they are not all there.
const uint8_t* ImageBytes(const GrvArchive& archive, uint64_t at, uint64_t count) {
    // Comparing count with size - at, after at is known not to pass size, avoids a sum that could
    // wrap for huge offsets. With a 1000-byte image, at 900 and count 100 pass, while count 101
    // gives null.
    const uint64_t size = archive.image.size();
    if (at > size || count > size - at)
        return nullptr;
    return archive.image.data() + at;
}

// Counts what is left of the image from at onward, so a truncated image shortens a read instead of
// failing it outright: 1000 bytes with at 900 leave 100, and at 1000 or beyond leaves 0.
uint64_t BytesAvailable(const GrvArchive& archive, uint64_t at) {
    const uint64_t size = archive.image.size();
    return at >= size ? 0 : size - at;
}

// Decodes one compressed sector; a codec that delivers fewer bytes than the
// sector's plain length counts as a failure here.
bool DecodeSector(uint32_t flags, const uint8_t* stored, uint32_t storedLength, uint8_t* out,
                  uint32_t plainLength) {
    uint32_t produced = 0;
    // The && matters: the produced length is only compared once the codec has reported success.
    return KFileDecodeSector(flags, stored, storedLength, out, plainLength, nullptr, &produced) &&
           produced == plainLength;
}

// Reads a block stored without a sector table. A truncated image still yields the bytes that are
// there, deciphered where needed, together with GRV_ERROR_SHORT_READ, so callers must check the
// result and not just look for data in out.
uint32_t ReadPlainBlock(const GrvArchive& archive, const BLOCKENTRY& block, uint32_t key,
                        std::vector<uint8_t>& out) {
    const uint64_t got = std::min<uint64_t>(block.fileSize, BytesAvailable(archive, block.offset));
    out.assign(archive.image.begin() + ptrdiff_t(block.offset),
               archive.image.begin() + ptrdiff_t(block.offset + got));
    // Even without a sector table the cipher runs in sector-sized pieces, piece i under key + i.
    // With 4096-byte sectors and 10000 bytes, the pieces are 4096, 4096 and 1808 bytes under key,
    // key + 1 and key + 2. The sector size must be the one GrvOpenArchive took from the header, or
    // the pieces and keys fall out of step.
    if (block.flags & KFILE_BLOCK_ENCRYPTED) {
        const uint32_t sectorSize = archive.sectorSize;
        for (uint32_t i = 0; uint64_t(i) * sectorSize < got; ++i) {
            const uint64_t start = uint64_t(i) * sectorSize;
            const uint64_t length = std::min<uint64_t>(sectorSize, got - start);
            KFileDecryptBlock(out.data() + start, uint32_t(length), key + i);
        }
    }
    return got == block.fileSize ? 0 : GRV_ERROR_SHORT_READ;
}

// Reads a block that begins with a table of sector offsets, measured from the start of the block.
// The steps depend on each other: the table must fit, be present, decode and validate before any
// offset in it is followed.
uint32_t ReadSectoredBlock(const GrvArchive& archive, const BLOCKENTRY& block, uint32_t key,
                           std::vector<uint8_t>& out) {
    out.clear();
    const uint32_t sectorSize = archive.sectorSize;
    const uint32_t count = KFileSectorCount(block.fileSize, sectorSize);
    // The sector count comes from the file size the block claims, so it must pass this test before
    // it sizes the buffers below.
    if (!KFileSectorTableFits(block, sectorSize))
        return GRV_ERROR_SHORT_READ;
    const uint64_t tableBytes = KFileSectorTableBytes(count);
    const uint8_t* tableAt = ImageBytes(archive, block.offset, tableBytes);
    if (tableAt == nullptr)
        return GRV_ERROR_SHORT_READ;
    std::vector<uint8_t> raw(tableAt, tableAt + tableBytes);
    // One offset more than there are sectors, because each sector ends where the next one starts:
    // 10000 bytes in 4096-byte sectors make 3 sectors and 4 offsets.
    std::vector<uint32_t> offsets(size_t(count) + 1);
    // Decoding must come first, as validation looks at the decoded offsets and compares them with
    // the block's stored size. A failure of either counts as missing data, and out is still empty.
    if (!KFileDecodeSectorTable(raw.data(), raw.size(), count, block.flags, key, offsets.data()) ||
        !KFileValidateSectorTable(offsets.data(), count, block.storedSize))
        return GRV_ERROR_SHORT_READ;

    // The output grows sector by sector: its size is only believed as far as
    // the sectors that are really there.
    std::vector<uint8_t> sector;
    for (uint32_t i = 0; i < count; ++i) {
        const KFileSectorSpan span = KFileGetSectorSpan(offsets.data(), i, block.fileSize, sectorSize);
        // A valid table can still point past the end of a truncated image, so each sector is
        // looked up again. Sectors already finished stay in out when this one is missing.
        const uint8_t* at = ImageBytes(archive, block.offset + span.offset, span.fetchLength);
        if (at == nullptr)
            return GRV_ERROR_SHORT_READ;
        // Deciphering works in place and the image is read-only, so the sector is copied first.
        // The buffer is reused from one sector to the next.
        sector.assign(at, at + span.fetchLength);
        if (block.flags & KFILE_BLOCK_ENCRYPTED)
            KFileDecryptBlock(sector.data(), span.fetchLength, key + i);
        const size_t done = out.size();
        // Resizing may move the buffer, so the write position is kept as the index done and turned
        // into a pointer only afterwards.
        out.resize(done + span.plainLength);
        if (!span.compressed) {
            std::memcpy(out.data() + done, sector.data(), span.plainLength);
            continue;
        }
        if (!DecodeSector(block.flags, sector.data(), span.storedLength, out.data() + done,
                          span.plainLength)) {
            // Drops the space reserved for the failed sector, so out ends with the last sector
            // that decoded fully.
            out.resize(done);
            return GRV_ERROR_BAD_SECTOR;
        }
    }
    return 0;
}

} // namespace

uint32_t GrvOpenArchive(std::span<const uint8_t> image, GrvArchive& archive) {
    // Clears the results of an earlier open, so a failure cannot leave old tables or an old fault
    // behind.
    archive = GrvArchive{};
    archive.image = image;
    bool found = false;
    // Headers are looked for only at multiples of the step, and the first candidate that parses
    // ends the search. An archive placed after a 700-byte prefix is found at 1024, after tries at
    // 0 and 512.
    for (uint64_t at = 0; at + KFILE_HEADER_SIZE <= image.size(); at += KFILE_HEADER_STEP) {
        if (KFileParseHeaderCandidate(image.data() + at, KFILE_HEADER_SIZE, archive.header)) {
            archive.base = at;
            found = true;
            break;
        }
    }
    if (!found)
        return KFILE_ERROR_BAD_ARCHIVE;
    // A header refused here fails the open; the search does not resume at a later position. The
    // fault stays in the archive for the caller to report.
    archive.fault = KFileValidateArchiveHeader(archive.header, archive.base, image.size());
    if (archive.fault != KFileHeaderFault::None)
        return KFILE_ERROR_BAD_ARCHIVE;
    archive.sectorSize = KFileSectorSize(archive.header);

    const ARCHIVEHEADER& h = archive.header;
    // Widened before multiplying, so a large entry count cannot wrap in 32 bits.
    const uint64_t hashBytes = uint64_t(h.hashTableCount) * KFILE_HASH_ENTRY_SIZE;
    const uint64_t blockBytes = uint64_t(h.blockTableCount) * KFILE_BLOCK_ENTRY_SIZE;
    // The validation above guarantees both tables lie inside the image.
    const uint8_t* hashAt = image.data() + archive.base + h.hashTableOffset;
    const uint8_t* blockAt = image.data() + archive.base + h.blockTableOffset;
    // The decoders get a writable copy, since the image itself must stay unchanged.
    std::vector<uint8_t> raw(hashAt, hashAt + hashBytes);
    archive.hashes.resize(h.hashTableCount);
    if (!KFileDecodeHashTable(raw.data(), raw.size(), h.hashTableCount, archive.hashes.data()))
        return KFILE_ERROR_BAD_ARCHIVE;
    raw.assign(blockAt, blockAt + blockBytes);
    archive.blocks.resize(h.blockTableCount);
    // Passing the base makes the block offsets relative to the image instead of the archive, so
    // the read functions use them without adding the base again.
    if (!KFileDecodeBlockTable(raw.data(), raw.size(), h.blockTableCount, archive.base,
                               archive.blocks.data()))
        return KFILE_ERROR_BAD_ARCHIVE;
    return 0;
}

const HASHENTRY* GrvFindFile(const GrvArchive& archive, const char* name, uint16_t locale, uint8_t platform) {
    return KFileFindHashEntry(archive.hashes.data(), uint32_t(archive.hashes.size()), name, locale, platform);
}

uint32_t GrvReadBlock(const GrvArchive& archive, uint32_t blockIndex, uint32_t fileKey,
                      std::vector<uint8_t>& out) {
    // Cleared before the checks, so a refused block never leaves the previous file's bytes in out.
    out.clear();
    if (blockIndex >= archive.blocks.size())
        return KFILE_ERROR_BAD_BLOCK;
    const BLOCKENTRY& block = archive.blocks[blockIndex];
    if ((block.flags & KFILE_BLOCK_EXISTS) == 0)
        return KFILE_ERROR_BAD_BLOCK;
    if (block.flags & KFILE_BLOCK_COMPRESSED)
        return ReadSectoredBlock(archive, block, fileKey, out);
    return ReadPlainBlock(archive, block, fileKey, out);
}

uint32_t GrvExtractFile(const GrvArchive& archive, const char* name, uint16_t locale, uint8_t platform,
                        std::vector<uint8_t>& out) {
    out.clear();
    const HASHENTRY* entry = GrvFindFile(archive, name, locale, platform);
    if (entry == nullptr)
        return KFILE_ERROR_NOT_FOUND;
    // The index comes from the archive's own hash table and may exceed the block table. It is
    // tested here because the key is computed from the block entry before GrvReadBlock makes its
    // own check.
    if (entry->blockIndex >= archive.blocks.size())
        return KFILE_ERROR_BAD_BLOCK;
    const uint32_t key = KFileGetBlockKey(name, archive.blocks[entry->blockIndex], archive.base);
    return GrvReadBlock(archive, entry->blockIndex, key, out);
}

// Walks the slots in table order, leaving out free ones but keeping deleted ones. With 4 blocks
// and slots holding free, block 0, deleted and block 9, the list has slots 1, 2 and 3, and only
// slot 1 has blockValid set.
std::vector<GrvListEntry> GrvListArchive(const GrvArchive& archive) {
    std::vector<GrvListEntry> list;
    for (uint32_t slot = 0; slot < archive.hashes.size(); ++slot) {
        const HASHENTRY& hash = archive.hashes[slot];
        if (hash.blockIndex == KFILE_HASH_FREE)
            continue;
        GrvListEntry entry;
        entry.slot = slot;
        entry.hash = hash;
        entry.deleted = hash.blockIndex == KFILE_HASH_DELETED;
        // blockValid means only that the index is in range; a block without the exists flag is
        // listed as valid too, and reading it gives KFILE_ERROR_BAD_BLOCK.
        if (!entry.deleted && hash.blockIndex < archive.blocks.size()) {
            entry.block = archive.blocks[hash.blockIndex];
            entry.blockValid = true;
        }
        list.push_back(entry);
    }
    return list;
}

std::string GrvErrorText(uint32_t code) {
    switch (code) {
        case 0:
            return "success";
        case KFILE_ERROR_NOT_FOUND:
            return "file not found in the archive";
        case KFILE_ERROR_BAD_BLOCK:
            return "the entry holds no readable file";
        case KFILE_ERROR_BAD_ARCHIVE:
            return "the archive cannot be opened";
        case GRV_ERROR_SHORT_READ:
            return "the file's data is missing or damaged";
        case GRV_ERROR_BAD_SECTOR:
            return "a sector cannot be decoded";
        default: {
            // The text takes 16 characters and a terminator, so 32 bytes are enough for any code.
            char text[32];
            std::snprintf(text, sizeof text, "error 0x%08X", unsigned(code));
            return text;
        }
    }
}
