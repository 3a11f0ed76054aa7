// Our GRV archive writer. The image is laid out as: the prefix (padded to the
// base), the header, every file's data in the order added (the signature file
// last), the hash table, the block table.
#include "tools/GrvBuilder.h"

#include "host/HostFile.h"
#include "kavel/core/Implode.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KComp.h"
#include "kavel/core/KFileFormat.h"

#include <algorithm>

#include <utility>

namespace {

// Builds a complete archive image in memory and can reserve room in it for a signature. AddFile
// and AddDeletedEntry only queue items. Build then lets CheckLayout settle the base and the
// hash-table size, AppendFile store each item, and AppendTables add the tables and the header.
// Files kept in sectors go through BuildSectoredData and CompressSector; others are copied and, if
// asked, enciphered in place. Positions are read from the growing image, so the order of these
// steps matters, and the signer runs last, on the finished image.
bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Implode takes precedence over the codec mask. With `sectored` alone the file still gets the
// compress flag, and so a sector table, though its sectors stay plain. Key adjustment is set here
// only together with encryption.
uint32_t BlockFlagsOf(const GrvFileOptions& options) {
    uint32_t flags = (options.exists ? KFILE_BLOCK_EXISTS : 0) | options.extraFlags;
    if (options.implode)
        flags |= KFILE_BLOCK_IMPLODE;
    else if (options.compressionMask != 0 || options.sectored)
        flags |= KFILE_BLOCK_COMPRESS;
    if (options.encrypt)
        flags |= KFILE_BLOCK_ENCRYPTED;
    if (options.encrypt && options.adjustKey)
        flags |= KFILE_BLOCK_KEY_ADJUST;
    return flags;
}

// Compresses one sector. Leaves `out` empty when the sector is to be stored
// plain (no codec asked, or the codec could not make it smaller).
bool CompressSector(const uint8_t* data, uint32_t length, const GrvFileOptions& options,
                    std::vector<uint8_t>& out, std::string& error) {
    // The caller reuses one buffer for all sectors, so the last sector's result must not remain.
    out.clear();
    if (length == 0)
        return true;
    if (options.implode) {
        // Room for the plain length: output that fills it did not shrink.
        std::vector<uint8_t> work(kImplodeWorkSize);
        out.resize(length);
        ImplodeMemoryStream stream{data, length, 0, out.data(), length, 0};
        const uint32_t mode = options.codecType == KCOMP_TYPE_TEXT ? IMPLODE_ASCII : IMPLODE_BINARY;
        if (Implode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &stream, mode,
                    ImplodeDictionaryFor(length)) != IMPLODE_OK) {
            error = "implode failed";
            return false;
        }
        // The stream had room for the plain length only, so a full buffer counts as no gain and
        // the size becomes 0, which tells the caller to store the sector plain.
        out.resize(stream.outputPosition < length ? stream.outputPosition : 0);
        return true;
    }
    if (options.compressionMask == 0)
        return true;
    out.resize(length);
    // Passed in as the room available and read back as the packed length.
    uint32_t size = length;
    if (KCompCompress(out.data(), &size, data, length, options.compressionMask, options.codecType,
                      options.level) == 0) {
        error = "the codec mask is not usable";
        return false;
    }
    out.resize(size);
    // Equal length is no gain either, so the sector is stored plain.
    if (size >= length)
        out.clear();
    return true;
}

// Enciphers the sectors of a file stored without sectors: sector i with
// key + i over its plain length.
void EncipherPlainSectors(uint8_t* data, uint32_t size, uint32_t sectorSize, uint32_t key) {
    const uint32_t count = KFileSectorCount(size, sectorSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t start = uint64_t(i) * sectorSize;
        KFileEncryptBlock(data + start, KFileSectorPlainLength(size, sectorSize, i), key + i);
    }
}

// The stored form of a file in sectors: the sector offset table, then each
// sector compressed or plain, each enciphered with key + i.
bool BuildSectoredData(const std::vector<uint8_t>& data, const GrvFileOptions& options, uint32_t flags,
                       uint32_t sectorSize, uint32_t key, std::vector<uint8_t>& stored, std::string& error) {
    const uint32_t size = uint32_t(data.size());
    const uint32_t count = KFileSectorCount(size, sectorSize);
    const uint64_t tableBytes = KFileSectorTableBytes(count);
    // One entry more than there are sectors: the last holds the end, so sector i occupies
    // offsets[i] up to offsets[i + 1].
    std::vector<uint32_t> offsets(count + 1);
    // Reserves the table in front of the sectors. Offsets count from the start of the stored data,
    // so the first sector's offset equals the table's size.
    stored.assign(size_t(tableBytes), 0);
    std::vector<uint8_t> packed;
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = uint32_t(stored.size());
        const uint8_t* plain = data.data() + uint64_t(i) * sectorSize;
        const uint32_t length = KFileSectorPlainLength(size, sectorSize, i);
        if (!CompressSector(plain, length, options, packed, error))
            return false;
        // Kept as an index because the insert may move the buffer; the pointer for enciphering is
        // taken afterwards.
        const size_t at = stored.size();
        if (!packed.empty() && packed.size() < length)
            stored.insert(stored.end(), packed.begin(), packed.end());
        else
            stored.insert(stored.end(), plain, plain + length);
        // Enciphering follows compression and covers the stored length, whereas
        // EncipherPlainSectors works on plain lengths.
        if (flags & KFILE_BLOCK_ENCRYPTED)
            KFileEncryptBlock(stored.data() + at, uint32_t(stored.size() - at), key + i);
    }
    // The size only grows, so this one test after the loop covers the offsets cast to 32 bits
    // above.
    if (stored.size() > UINT32_MAX) {
        error = "file too large";
        return false;
    }
    offsets[count] = uint32_t(stored.size());
    return KFileEncodeSectorTable(offsets.data(), count, flags, key, stored.data(), stored.size());
}

// The name itself is not stored, only two check hashes of it; a third hash, in PlaceHashEntry,
// picks the slot.
HASHENTRY HashEntryFor(const std::string& name, uint16_t locale, uint8_t platform, uint32_t blockIndex) {
    HASHENTRY entry;
    entry.checkA = KFileHashString(name.c_str(), KFILE_HASH_CHECK_A);
    entry.checkB = KFileHashString(name.c_str(), KFILE_HASH_CHECK_B);
    entry.locale = locale;
    entry.platform = platform;
    entry.blockIndex = blockIndex;
    return entry;
}

// Puts an entry into the first never-used slot from the name's starting slot.
bool PlaceHashEntry(std::vector<HASHENTRY>& table, const std::string& name, const HASHENTRY& entry) {
    // Masking with count - 1 needs a power of two, which CheckLayout ensures. The search wraps: in
    // a table of 8, slot 7 is followed by slot 0.
    const uint32_t count = uint32_t(table.size());
    uint32_t slot = KFileHashString(name.c_str(), KFILE_HASH_SLOT) & (count - 1);
    for (uint32_t tries = 0; tries < count; ++tries) {
        if (table[slot].blockIndex == KFILE_HASH_FREE) {
            table[slot] = entry;
            return true;
        }
        slot = (slot + 1) & (count - 1);
    }
    return false;
}

// blockIndex is left out on purpose, since two files given under one name would differ in it.
bool SameEntry(const HASHENTRY& a, const HASHENTRY& b) {
    return a.checkA == b.checkA && a.checkB == b.checkB && a.locale == b.locale && a.platform == b.platform;
}

} // namespace

// Doubles from 4 until there are two slots per entry or the cap is reached: 5 entries want 10 and
// get 16. The doubled number is held in 64 bits so that it cannot overflow.
uint32_t GrvDefaultHashTableCount(uint32_t entries) {
    const uint64_t wanted = uint64_t(entries) * 2;
    uint32_t count = 4;
    while (count < wanted && count < 0x10000000u)
        count <<= 1;
    return count;
}

GrvBuilder::GrvBuilder(GrvArchiveOptions options) : options_(std::move(options)) {}

void GrvBuilder::AddFile(std::string name, std::vector<uint8_t> data, const GrvFileOptions& options) {
    items_.push_back(Item{std::move(name), std::move(data), options, false});
}

// Such an entry takes a hash slot but gets no data and no block entry.
void GrvBuilder::AddDeletedEntry(std::string name, uint16_t locale, uint8_t platform) {
    GrvFileOptions options;
    options.locale = locale;
    options.platform = platform;
    items_.push_back(Item{std::move(name), {}, options, true});
}

// Build calls the signer only when signatureBytes is not 0.
void GrvBuilder::SetSigner(GrvSignFunction signer) {
    signer_ = std::move(signer);
}

// The archive's base and hash-table size from the options; false with a
// message when they do not make an archive.
bool GrvBuilder::CheckLayout(uint64_t& base, uint32_t& hashCount, std::string& error) const {
    const uint64_t prefixEnd = options_.prefix.size();
    base = options_.base;
    // Base 0 means the first multiple of the step at or after the prefix: with a step of 512, a
    // 700-byte prefix gives 1024 and an empty one gives 0.
    if (base == 0)
        base = (prefixEnd + KFILE_HEADER_STEP - 1) / KFILE_HEADER_STEP * KFILE_HEADER_STEP;
    if (base % KFILE_HEADER_STEP != 0 || base < prefixEnd) {
        error = "the base must be a multiple of 512 after the prefix";
        return false;
    }
    // The signature file is not queued in items_, so its entry is counted here.
    const uint32_t entries = uint32_t(items_.size()) + (options_.signatureBytes != 0 ? 1 : 0);
    hashCount = options_.hashTableCount != 0 ? options_.hashTableCount : GrvDefaultHashTableCount(entries);
    if (!IsPowerOfTwo(hashCount)) {
        error = "the hash-table size must be a power of two";
        return false;
    }
    if (entries > hashCount) {
        error = "more entries than hash-table slots";
        return false;
    }
    // The image is built in memory: refuse one larger than the limit before
    // anything is allocated. Stored data is never longer than its plain
    // bytes and its sector table.
    uint64_t bytes = base + KFILE_HEADER_SIZE + uint64_t(hashCount) * KFILE_HASH_ENTRY_SIZE +
                     uint64_t(entries) * KFILE_BLOCK_ENTRY_SIZE + KFILE_SIGNATURE_HEADER_SIZE +
                     options_.signatureBytes;
    // Counting 512-byte sectors errs on the high side when sectors are larger, as more sectors
    // need a longer table. Build has already refused files whose size does not fit the 32-bit
    // cast.
    for (const Item& item : items_)
        bytes += item.data.size() + KFileSectorTableBytes(KFileSectorCount(uint32_t(item.data.size()), 512));
    if (bytes > kGrvMaxImageBytes) {
        error = "the archive would take " + std::to_string(bytes) + " bytes, more than the " +
                std::to_string(kGrvMaxImageBytes) + " this writer builds";
        return false;
    }
    return true;
}

// Places the item's hash entry and appends its stored data and block entry.
bool GrvBuilder::AppendFile(const Item& item, uint64_t base, uint32_t sectorSize, std::vector<uint8_t>& image,
                            Tables& tables, std::string& error) {
    if (item.data.size() > UINT32_MAX) {
        error = "file too large: " + item.name;
        return false;
    }
    // The block entry is appended further down, so the present count is the index it will get.
    const uint32_t blockIndex = item.deleted ? KFILE_HASH_DELETED : uint32_t(tables.blocks.size());
    const HASHENTRY entry = HashEntryFor(item.name, item.options.locale, item.options.platform, blockIndex);
    if (!item.deleted) {
        // Only live files are compared, so a deleted entry may share a name with one. The search
        // is linear, and the time for adding files grows with the square of their number.
        for (const HASHENTRY& other : tables.placed) {
            if (SameEntry(other, entry)) {
                error = "name given twice for one locale and platform: " + item.name;
                return false;
            }
        }
        tables.placed.push_back(entry);
    }
    // CheckLayout has refused more entries than slots, so the result is not tested.
    PlaceHashEntry(tables.hashes, item.name, entry);
    if (item.deleted)
        return true;

    BLOCKENTRY block;
    block.offset = image.size();
    // A claimed size replaces the real one in the block entry and in the key below; the stored
    // data still comes from the real bytes.
    block.fileSize = item.options.claimedSize ? item.options.claimedSize : uint32_t(item.data.size());
    block.flags = BlockFlagsOf(item.options);
    const uint64_t fromBase = block.offset - base;
    if (fromBase > UINT32_MAX) {
        error = "archive too large";
        return false;
    }
    // The key is computed from the offset and the recorded size, so both must be settled before
    // anything is enciphered. The offset counts from the base, not from the start of the image.
    const uint32_t key = KFileGetFileKey(item.name.c_str(), uint32_t(fromBase), block.fileSize, block.flags);
    std::vector<uint8_t> stored;
    if (block.flags & KFILE_BLOCK_COMPRESSED) {
        if (!BuildSectoredData(item.data, item.options, block.flags, sectorSize, key, stored, error))
            return false;
    } else {
        stored = item.data;
        if (block.flags & KFILE_BLOCK_ENCRYPTED)
            EncipherPlainSectors(stored.data(), uint32_t(stored.size()), sectorSize, key);
    }
    block.storedSize = uint32_t(stored.size());
    // Gets one offset per stored file in archive order, the signature file included; deleted
    // entries add none.
    dataOffsets_.push_back(block.offset);
    image.insert(image.end(), stored.begin(), stored.end());
    tables.blocks.push_back(block);
    // Notes where the reserved bytes lie, so that the signer can find them.
    if (options_.signatureBytes != 0 && item.name == kGrvSignatureName) {
        signatureSlot_.offset = block.offset;
        signatureSlot_.size = block.fileSize;
    }
    return true;
}

// Appends the hash and block tables and writes the header in front of the files.
bool GrvBuilder::AppendTables(const Tables& tables, uint64_t base, std::vector<uint8_t>& image,
                              std::string& error) {
    const uint32_t hashCount = uint32_t(tables.hashes.size());
    const uint32_t blockCount = uint32_t(tables.blocks.size());
    ARCHIVEHEADER header;
    header.tag = KFILE_ARCHIVE_TAG;
    header.headerSize = KFILE_HEADER_SIZE;
    header.sectorShift = options_.sectorShift;
    header.hashTableCount = hashCount;
    header.blockTableCount = blockCount;
    const uint64_t hashAt = image.size();
    const uint64_t blockAt = hashAt + uint64_t(hashCount) * KFILE_HASH_ENTRY_SIZE;
    const uint64_t end = blockAt + uint64_t(blockCount) * KFILE_BLOCK_ENTRY_SIZE;
    // Both table offsets lie before the end, so this one test covers the three 32-bit casts below.
    if (end - base > UINT32_MAX) {
        error = "archive too large";
        return false;
    }
    header.hashTableOffset = uint32_t(hashAt - base);
    header.blockTableOffset = uint32_t(blockAt - base);
    header.archiveSize = uint32_t(end - base);
    // May move the image, so pointers into it are taken only after this.
    image.resize(size_t(end));
    if (!KFileEncodeHashTable(tables.hashes.data(), hashCount, image.data() + hashAt,
                              size_t(blockAt - hashAt)) ||
        !KFileEncodeBlockTable(tables.blocks.data(), blockCount, base, image.data() + blockAt,
                               size_t(end - blockAt))) {
        error = "table encoding failed";
        return false;
    }
    // The header comes last because its offsets and sizes are known only now; Build reserved its
    // room before the first file.
    KByteWriter writer(image.data() + base, KFILE_HEADER_SIZE);
    KFileWriteArchiveHeader(writer, header);
    signatureSlot_.base = base;
    signatureSlot_.archiveSize = header.archiveSize;
    return true;
}

bool GrvBuilder::Build(std::vector<uint8_t>& image, std::string& error) {
    // Must come before CheckLayout, which casts these sizes to 32 bits.
    for (const Item& item : items_) {
        if (item.data.size() > UINT32_MAX) {
            error = "file too large: " + item.name;
            return false;
        }
    }
    // The mask keeps the shift count below 32, as C++ requires. A large shift can push out every
    // set bit, hence the test for zero.
    const uint32_t sectorSize = uint32_t(KFILE_MIN_SECTOR_SIZE) << (options_.sectorShift & 31);
    if (sectorSize == 0 || sectorSize > KFILE_MAX_SECTOR_SIZE) {
        error = "sector shift out of range";
        return false;
    }
    uint64_t base = 0;
    uint32_t hashCount = 0;
    if (!CheckLayout(base, hashCount, error))
        return false;
    // Works on a copy so that the signature file does not join the queue, and a second Build does
    // not add it twice.
    std::vector<Item> items = items_;
    if (options_.signatureBytes != 0)
        items.push_back(Item{kGrvSignatureName,
                             std::vector<uint8_t>(KFILE_SIGNATURE_HEADER_SIZE + options_.signatureBytes),
                             GrvFileOptions{}, false});

    // CheckLayout guarantees that the base is not below the prefix size, so the copy fits; the gap
    // between them stays zero.
    image.assign(size_t(base), 0);
    std::copy(options_.prefix.begin(), options_.prefix.end(), image.begin());
    // Room for the header must exist before the first file, or the recorded offsets would be
    // wrong.
    image.resize(size_t(base) + KFILE_HEADER_SIZE, 0);
    Tables tables;
    // PlaceHashEntry relies on new entries having KFILE_HASH_FREE as their blockIndex.
    tables.hashes.resize(hashCount);
    // Drops what an earlier Build left, as both members outlive the call.
    signatureSlot_ = GrvSignatureSlot{};
    dataOffsets_.clear();
    for (const Item& item : items)
        if (!AppendFile(item, base, sectorSize, image, tables, error))
            return false;
    if (!AppendTables(tables, base, image, error))
        return false;
    // AppendTables has filled in part of the slot even without a signature, so it is cleared
    // again.
    if (options_.signatureBytes == 0) {
        signatureSlot_ = GrvSignatureSlot{};
        return true;
    }
    // Without a signer the build succeeds and the signature file keeps its zero bytes; a signer
    // that returns false fails the build.
    return !signer_ || signer_(image, signatureSlot_, error);
}

// The file is written only after the whole image is built, so a failed build does not touch the
// disk.
bool GrvBuilder::WriteToFile(const std::string& nativePath, std::string& error) {
    std::vector<uint8_t> image;
    if (!Build(image, error))
        return false;
    if (!host::WriteWholeFile(nativePath, image.data(), image.size())) {
        error = "cannot write " + nativePath;
        return false;
    }
    return true;
}
