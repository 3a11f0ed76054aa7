// The GRV archive format: hashes, cipher, keys, records, name lookup and the
// sector layout shared by the archive reader and the archive builder.
#include "kavel/core/KFileFormat.h"

#include "kavel/core/Implode.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KComp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using CipherTable = std::array<uint32_t, KFILE_CIPHER_TABLE_SIZE>;

// For each entry i, and within it each sub-table t, two successive draws of
// the generator give the entry's high and low halves.
constexpr CipherTable BuildCipherTable() {
    // Evaluated at compile time. The draws run across the sub-tables while the storage keeps each
    // sub-table together: the first two draws fill index 0, the next two index 256. Swapping the
    // two loops would give other values and make existing archives unreadable.
    CipherTable table{};
    uint32_t state = kGrvCipherSeed;
    auto draw = [&state] {
        // The product is formed in 64 bits, so it cannot wrap before the modulus is taken.
        state = uint32_t((uint64_t(state) * kGrvCipherMultiplier + kGrvCipherAddend) % kGrvCipherModulus);
        return state;
    };
    for (uint32_t i = 0; i < 256; ++i) {
        for (uint32_t t = 0; t < KFILE_HASH_TYPES; ++t) {
            // Two statements rather than one expression, because the order of the draws matters:
            // the high half takes the earlier one.
            const uint32_t high = draw() & 0xFFFF;
            const uint32_t low = draw() & 0xFFFF;
            table[t * 256 + i] = high << 16 | low;
        }
    }
    return table;
}

// As a compile-time constant the table is ready before any static initialiser runs, so code may
// hash names at any moment without a set-up call.
constexpr CipherTable kCipherTable = BuildCipherTable();

// Upper case of a byte as the C library's conversion does it in the "C"
// locale: only a-z change.
constexpr std::array<uint8_t, 256> BuildUpperTable() {
    std::array<uint8_t, 256> table{};
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = uint8_t(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return table;
}

constexpr std::array<uint8_t, 256> kUpper = BuildUpperTable();

// The next key depends on the key alone and not on the data, so enciphering and deciphering walk
// through the same sequence of keys.
constexpr uint32_t NextCipherKey(uint32_t key) {
    return ((~key << kGrvKeyShiftLeft) + kGrvKeyConstant) | (key >> kGrvKeyShiftRight);
}

// The r passed in must be the one already updated for this character. Sums wrap at 32 bits, which
// is part of the format.
constexpr uint32_t NextHashM(uint32_t m, uint32_t c, uint32_t r) {
    return m * kGrvHashMultiplier + c + r + kGrvHashAddend;
}

// Hashes of types 0, 1 and 2 in one pass over the name.
struct NameHashes {
    // Masked with the table count to give the first slot probed.
    uint32_t slot;
    // The table keeps no names, so an entry whose two check values both match is taken to be the
    // name.
    uint32_t checkA;
    uint32_t checkB;
};

#if defined(__GNUC__)

// The three hashes run side by side in the lanes of one vector (the fourth
// lane idles). Two tables indexed by the name's raw byte feed them: the three
// cipher entries of the byte's upper case next to each other, and the byte's
// upper case plus the hash's addend in every lane, so a character costs two
// loads and five vector operations.
using Lanes = uint32_t __attribute__((vector_size(16)));

// Each row is 16 bytes, so the alignment puts every row on a vector boundary.
struct alignas(16) LaneTable {
    uint32_t entries[256][4];
};

// The case folding happens here: the rows of 'a' and 'A' are equal, so the hashing loop can use
// the raw byte as its index.
constexpr LaneTable BuildEntryLanes() {
    LaneTable table{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t c = kUpper[b];
        table.entries[b][0] = kCipherTable[KFILE_HASH_SLOT * 256 + c];
        table.entries[b][1] = kCipherTable[KFILE_HASH_CHECK_A * 256 + c];
        table.entries[b][2] = kCipherTable[KFILE_HASH_CHECK_B * 256 + c];
    }
    return table;
}

// Since addition wraps, adding the character and the constant as one prepared sum gives the same m
// as NextHashM.
constexpr LaneTable BuildAddendLanes() {
    LaneTable table{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t lane = 0; lane < 4; ++lane)
            table.entries[b][lane] = kUpper[b] + kGrvHashAddend;
    }
    return table;
}

constexpr LaneTable kEntryLanes = BuildEntryLanes();
constexpr LaneTable kAddendLanes = BuildAddendLanes();

static_assert(kGrvHashMultiplier == 9, "the lane step multiplies by 9 as (m << 3) + m");

// Keeps the compiler from re-associating the sums around it. Each character
// costs the chain M -> R -> M; summing (m << 3) + (m + c) before the new R
// arrives keeps that chain at three single-cycle steps instead of four.
inline void PinLanes(Lanes& value) {
#if defined(__x86_64__) || defined(__i386__)
    // The empty assembly emits no instruction, but its in-out register operand makes the compiler
    // treat the value as changed here, so it cannot merge the sums on either side.
    __asm__("" : "+x"(value));
#elif defined(__aarch64__)
    __asm__("" : "+w"(value));
#else
    (void)value;
#endif
}

// Must give exactly what KFileHashString gives for the three types, and what the scalar version
// below gives. The lanes start equal and drift apart only through their cipher entries. An empty
// name returns the start value in all three.
NameHashes HashName(const char* name) {
    Lanes r = {kGrvHashStartR, kGrvHashStartR, kGrvHashStartR, kGrvHashStartR};
    Lanes m = {kGrvHashStartM, kGrvHashStartM, kGrvHashStartM, kGrvHashStartM};
    // The bytes are read as unsigned, since a signed char of 0x80 or above would index before the
    // table.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) {
        Lanes entry, addend;
        std::memcpy(&entry, kEntryLanes.entries[*p], sizeof entry);
        std::memcpy(&addend, kAddendLanes.entries[*p], sizeof addend);
        r = (r + m) ^ entry;
        Lanes mc = m + addend;
        PinLanes(mc);
        // With m = 2 and a prepared sum of 5 this is 16 + (2 + 5) = 23, the same as 2 * 9 + 5. The
        // new r is added last, when it is ready.
        Lanes next = (m << 3) + mc;
        PinLanes(next);
        m = next + r;
    }
    return {r[0], r[1], r[2]};
}

#else

// Scalar form for other compilers. For each hash r is updated from the old m first, and m then
// takes in the new r; the order must stay.
NameHashes HashName(const char* name) {
    const uint32_t* slotTable = kCipherTable.data() + KFILE_HASH_SLOT * 256;
    const uint32_t* aTable = kCipherTable.data() + KFILE_HASH_CHECK_A * 256;
    const uint32_t* bTable = kCipherTable.data() + KFILE_HASH_CHECK_B * 256;
    uint32_t r0 = kGrvHashStartR, m0 = kGrvHashStartM;
    uint32_t r1 = kGrvHashStartR, m1 = kGrvHashStartM;
    uint32_t r2 = kGrvHashStartR, m2 = kGrvHashStartM;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) {
        const uint32_t c = kUpper[*p];
        r0 = (r0 + m0) ^ slotTable[c];
        r1 = (r1 + m1) ^ aTable[c];
        r2 = (r2 + m2) ^ bTable[c];
        m0 = NextHashM(m0, c, r0);
        m1 = NextHashM(m1, c, r1);
        m2 = NextHashM(m2, c, r2);
    }
    return {r0, r1, r2};
}

#endif

// A deleted entry never matches, whatever check values it holds, but it does not end the search
// either; a free entry does that in KFileFindHashEntry.
bool EntryWanted(const HASHENTRY& entry, const NameHashes& hashes) {
    return entry.blockIndex != KFILE_HASH_DELETED && entry.checkA == hashes.checkA &&
           entry.checkB == hashes.checkB;
}

} // namespace

// Nothing is left to set up, so calling this repeatedly, or not at all, makes no difference.
uint32_t KFileInitCipherTable() {
    return 1;
}

const uint32_t* KFileGetCipherTable() {
    return kCipherTable.data();
}

// The types differ only in the sub-table they draw from. A type out of range is hashed as type 0,
// and a null name gives the start value, the same as an empty name.
uint32_t KFileHashString(const char* name, uint32_t hashType) {
    if (hashType >= KFILE_HASH_TYPES)
        hashType = 0;
    const uint32_t* table = kCipherTable.data() + hashType * 256;
    uint32_t r = kGrvHashStartR;
    uint32_t m = kGrvHashStartM;
    if (name == nullptr)
        return r;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) {
        const uint32_t c = kUpper[*p];
        r = (r + m) ^ table[c];
        m = NextHashM(m, c, r);
    }
    return r;
}

namespace {

// The block cipher, one loop for both directions: the running value m
// advances by the plain word, which deciphering yields and enciphering reads.
template <bool kEncipher>
void RunBlockCipher(void* data, uint32_t length, uint32_t key) {
    // Works in place on whole 32-bit words. Null data is left alone, whatever the length.
    if (data == nullptr)
        return;
    const uint32_t* table = kCipherTable.data() + KFILE_HASH_CIPHER * 256;
    uint8_t* p = static_cast<uint8_t*>(data);
    uint32_t m = kGrvCipherStartM;
    // Bytes after the last whole word stay as they are: a length of 10 covers two words and leaves
    // the last two bytes unenciphered.
    for (uint32_t words = length / 4; words != 0; --words, p += 4) {
        m += table[key & 0xFF];
        const uint32_t stored = KLoadLE32(p);
        const uint32_t coded = stored ^ (key + m);
        KStoreLE32(p, coded);
        key = NextCipherKey(key);
        // Both directions must feed the plain word: enciphering finds it in the buffer,
        // deciphering has just produced it. As m carries every earlier word, a block can be
        // deciphered only from its beginning.
        m = m * kGrvHashMultiplier + (kEncipher ? stored : coded) + kGrvHashAddend;
    }
}

} // namespace

void KFileDecryptBlock(void* data, uint32_t length, uint32_t key) {
    RunBlockCipher<false>(data, length, key);
}

void KFileEncryptBlock(void* data, uint32_t length, uint32_t key) {
    RunBlockCipher<true>(data, length, key);
}

// The key comes from a fixed name, so it is the same for every archive. The block table key below
// is made the same way.
uint32_t KFileHashTableKey() {
    return KFileHashString(kGrvHashTableName, KFILE_HASH_KEY);
}

uint32_t KFileBlockTableKey() {
    return KFileHashString(kGrvBlockTableName, KFILE_HASH_KEY);
}

// Returns a pointer into the name itself, so it lives no longer than the name. "C:\data\a.txt"
// gives "a.txt", a name ending in a backslash gives the empty string, and a forward slash does not
// separate.
const char* KFileBaseName(const char* name) {
    if (name == nullptr)
        return "";
    const char* afterColon = name;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == ':')
            afterColon = p + 1;
    }
    const char* base = afterColon;
    // Starts after the last colon, so a backslash before that colon has no say.
    for (const char* p = afterColon; *p != 0; ++p) {
        if (*p == '\\')
            base = p + 1;
    }
    return base;
}

// Folders do not enter the key, so a file keeps it when its folder name changes. With the adjust
// flag the key is also tied to place and size: a hash of 100, offset 20 and size 7 give 120 ^ 7 =
// 127, so moving such a file means enciphering it again.
uint32_t KFileGetFileKey(const char* name, uint32_t offsetFromBase, uint32_t fileSize, uint32_t flags) {
    uint32_t key = KFileHashString(KFileBaseName(name), KFILE_HASH_KEY);
    if (flags & KFILE_BLOCK_KEY_ADJUST)
        key = (key + offsetFromBase) ^ fileSize;
    return key;
}

uint32_t KFileGetBlockKey(const char* name, const BLOCKENTRY& block, uint64_t base) {
    // Block entries in memory hold absolute offsets, while the key uses the offset from the
    // archive's base: with base 512, offset 544 counts as 32. Offset 0 means no place and must not
    // have the base subtracted, which would wrap.
    const uint64_t fromBase = block.offset == 0 ? 0 : block.offset - base;
    return KFileGetFileKey(name, uint32_t(fromBase), block.fileSize, block.flags);
}

bool KFileReadArchiveHeader(KByteReader& reader, ARCHIVEHEADER& header) {
    // Filled as a local first, so the caller's header is unchanged when the bytes run out. The
    // order of the reads is the layout on disk, 32 bytes in all, and KFileWriteArchiveHeader must
    // keep the same order.
    ARCHIVEHEADER h;
    reader.ReadU32(h.tag);
    reader.ReadU32(h.headerSize);
    reader.ReadU32(h.archiveSize);
    reader.ReadU16(h.unused12);
    reader.ReadU8(h.sectorShift);
    reader.ReadU8(h.unused15);
    reader.ReadU32(h.hashTableOffset);
    reader.ReadU32(h.blockTableOffset);
    reader.ReadU32(h.hashTableCount);
    reader.ReadU32(h.blockTableCount);
    if (!reader.Ok())
        return false;
    header = h;
    return true;
}

bool KFileWriteArchiveHeader(KByteWriter& writer, const ARCHIVEHEADER& header) {
    writer.WriteU32(header.tag);
    writer.WriteU32(header.headerSize);
    writer.WriteU32(header.archiveSize);
    writer.WriteU16(header.unused12);
    writer.WriteU8(header.sectorShift);
    writer.WriteU8(header.unused15);
    writer.WriteU32(header.hashTableOffset);
    writer.WriteU32(header.blockTableOffset);
    writer.WriteU32(header.hashTableCount);
    writer.WriteU32(header.blockTableCount);
    return writer.Ok();
}

// Decides only whether these bytes look like a header, by tag and header size. Counts, offsets and
// sector size still have to pass KFileValidateArchiveHeader before they are used.
bool KFileParseHeaderCandidate(const void* bytes, size_t size, ARCHIVEHEADER& header) {
    if (bytes == nullptr || size < KFILE_HEADER_SIZE)
        return false;
    KByteReader reader(bytes, KFILE_HEADER_SIZE);
    ARCHIVEHEADER h;
    if (!KFileReadArchiveHeader(reader, h))
        return false;
    // A longer header size is accepted; the fields beyond the known ones are not read.
    if (h.tag != KFILE_ARCHIVE_TAG || h.headerSize < KFILE_HEADER_SIZE)
        return false;
    header = h;
    return true;
}

uint32_t KFileSectorSize(const ARCHIVEHEADER& header) {
    // The mask keeps the shift defined, as shifting a 32-bit value by 32 or more is not: a shift
    // of 35 acts as 3, eight times the minimum. A large shift can push the bit out and give 0,
    // which validation refuses.
    return uint32_t(KFILE_MIN_SECTOR_SIZE) << (header.sectorShift & 31);
}

KFileHeaderFault KFileValidateArchiveHeader(const ARCHIVEHEADER& header, uint64_t base,
                                            uint64_t diskFileSize) {
    const uint32_t sectorSize = KFileSectorSize(header);
    if (sectorSize == 0 || sectorSize > KFILE_MAX_SECTOR_SIZE)
        return KFileHeaderFault::SectorSize;
    const uint32_t hashCount = header.hashTableCount;
    // Lookups mask the hash with count - 1, which reaches every slot only for a power of two. 16 &
    // 15 is 0 and passes; 12 & 11 is 8 and is refused.
    if (hashCount == 0 || (hashCount & (hashCount - 1)) != 0)
        return KFileHeaderFault::HashCount;
    // The reader allocates each table in one block whose size is a u32.
    const uint64_t hashBytes = uint64_t(hashCount) * KFILE_HASH_ENTRY_SIZE;
    const uint64_t blockBytes = uint64_t(header.blockTableCount) * KFILE_BLOCK_ENTRY_SIZE;
    if (hashBytes > UINT32_MAX || blockBytes > UINT32_MAX)
        return KFileHeaderFault::TableSizeOverflow;
    // All sums below stay far from 2^64: each term is below 2^33 or the base,
    // which lies inside the disk file.
    if (base > diskFileSize || base + header.hashTableOffset + hashBytes > diskFileSize)
        return KFileHeaderFault::HashTablePastEnd;
    // A table may end exactly at the end of the disk file. An empty block table passes as long as
    // its offset lies within the file.
    if (base + header.blockTableOffset + blockBytes > diskFileSize)
        return KFileHeaderFault::BlockTablePastEnd;
    return KFileHeaderFault::None;
}

bool KFileReadHashEntry(KByteReader& reader, HASHENTRY& entry) {
    // One entry takes 16 bytes on disk. The caller's entry is replaced only after a complete read.
    HASHENTRY e;
    reader.ReadU32(e.checkA);
    reader.ReadU32(e.checkB);
    reader.ReadU16(e.locale);
    reader.ReadU8(e.platform);
    reader.ReadU8(e.unused11);
    reader.ReadU32(e.blockIndex);
    if (!reader.Ok())
        return false;
    entry = e;
    return true;
}

bool KFileWriteHashEntry(KByteWriter& writer, const HASHENTRY& entry) {
    writer.WriteU32(entry.checkA);
    writer.WriteU32(entry.checkB);
    writer.WriteU16(entry.locale);
    writer.WriteU8(entry.platform);
    writer.WriteU8(entry.unused11);
    writer.WriteU32(entry.blockIndex);
    return writer.Ok();
}

bool KFileReadBlockEntry(KByteReader& reader, uint64_t base, BLOCKENTRY& entry) {
    uint32_t offset = 0;
    BLOCKENTRY e;
    reader.ReadU32(offset);
    reader.ReadU32(e.storedSize);
    reader.ReadU32(e.fileSize);
    reader.ReadU32(e.flags);
    if (!reader.Ok())
        return false;
    // On disk the offset counts from the archive's base in 32 bits, in memory from the start of
    // the disk file in 64. With base 1024 a stored 32 becomes 1056, while 0 stays 0 as the mark
    // for no place.
    e.offset = offset == 0 ? 0 : offset + base;
    entry = e;
    return true;
}

bool KFileWriteBlockEntry(KByteWriter& writer, uint64_t base, const BLOCKENTRY& entry) {
    uint64_t fromBase = 0;
    if (entry.offset != 0) {
        // An offset equal to the base would be stored as 0 and read back as no place, so it is
        // refused along with anything before the base or too far for 32 bits. Nothing has been
        // written at this point.
        if (entry.offset <= base || entry.offset - base > UINT32_MAX)
            return false;
        fromBase = entry.offset - base;
    }
    writer.WriteU32(uint32_t(fromBase));
    writer.WriteU32(entry.storedSize);
    writer.WriteU32(entry.fileSize);
    writer.WriteU32(entry.flags);
    return writer.Ok();
}

bool KFileDecodeHashTable(uint8_t* raw, size_t size, uint32_t count, HASHENTRY* out) {
    const uint64_t bytes = uint64_t(count) * KFILE_HASH_ENTRY_SIZE;
    // Checked before the bytes are touched, so a refusal here leaves them still enciphered.
    if (raw == nullptr || out == nullptr || bytes > size || bytes > UINT32_MAX)
        return false;
    // Deciphers the caller's buffer in place, so the same buffer must not be decoded a second
    // time.
    KFileDecryptBlock(raw, uint32_t(bytes), KFileHashTableKey());
    KByteReader reader(raw, size_t(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        if (!KFileReadHashEntry(reader, out[i]))
            return false;
    }
    return true;
}

bool KFileDecodeBlockTable(uint8_t* raw, size_t size, uint32_t count, uint64_t base, BLOCKENTRY* out) {
    const uint64_t bytes = uint64_t(count) * KFILE_BLOCK_ENTRY_SIZE;
    // An archive without files has an empty block table, so null pointers are accepted for a count
    // of 0; KFileDecryptBlock ignores null data.
    if ((raw == nullptr || out == nullptr) && count != 0)
        return false;
    if (bytes > size || bytes > UINT32_MAX)
        return false;
    KFileDecryptBlock(raw, uint32_t(bytes), KFileBlockTableKey());
    KByteReader reader(raw, size_t(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        if (!KFileReadBlockEntry(reader, base, out[i]))
            return false;
    }
    return true;
}

bool KFileEncodeHashTable(const HASHENTRY* entries, uint32_t count, uint8_t* out, size_t size) {
    const uint64_t bytes = uint64_t(count) * KFILE_HASH_ENTRY_SIZE;
    if (entries == nullptr || out == nullptr || bytes > size || bytes > UINT32_MAX)
        return false;
    KByteWriter writer(out, size_t(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        if (!KFileWriteHashEntry(writer, entries[i]))
            return false;
    }
    // Enciphering comes last, over the finished plain bytes in the output. After a failure in the
    // loop the output is partly written and still plain, so it must not be stored.
    KFileEncryptBlock(out, uint32_t(bytes), KFileHashTableKey());
    return true;
}

bool KFileEncodeBlockTable(const BLOCKENTRY* entries, uint32_t count, uint64_t base, uint8_t* out,
                           size_t size) {
    const uint64_t bytes = uint64_t(count) * KFILE_BLOCK_ENTRY_SIZE;
    if ((entries == nullptr || out == nullptr) && count != 0)
        return false;
    if (bytes > size || bytes > UINT32_MAX)
        return false;
    KByteWriter writer(out, size_t(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        // Fails for an entry whose offset cannot be expressed from this base, leaving the output
        // incomplete.
        if (!KFileWriteBlockEntry(writer, base, entries[i]))
            return false;
    }
    KFileEncryptBlock(out, uint32_t(bytes), KFileBlockTableKey());
    return true;
}

// Probes slot after slot from the hashed one. An entry with the exact locale and platform is
// returned at once; otherwise the result is the last fallback met on the way, or null when there
// is none. The pointer leads into the caller's table.
const HASHENTRY* KFileFindHashEntry(const HASHENTRY* table, uint32_t count, const char* name, uint16_t locale,
                                    uint8_t platform) {
    if (table == nullptr || count == 0 || name == nullptr)
        return nullptr;
    const NameHashes hashes = HashName(name);
    // The mask keeps every index inside the table even for a count that is
    // not a power of two (such headers are refused before a lookup anyway).
    const uint32_t mask = count - 1;
    // With 16 entries a hash of 43 starts at slot 43 & 15 = 11.
    const uint32_t first = hashes.slot & mask;
    const HASHENTRY* candidate = nullptr;
    uint32_t slot = first;
    do {
        const HASHENTRY& entry = table[slot];
        // A free slot ends the chain. An entry being removed must therefore be marked deleted, not
        // free, or names stored after it would no longer be found.
        if (entry.blockIndex == KFILE_HASH_FREE)
            break;
        if (EntryWanted(entry, hashes)) {
            if (entry.locale == locale) {
                if (entry.platform == platform)
                    return &entry;
                // Right locale but for any platform: kept while the search goes on for the exact
                // pair.
                if (entry.platform == 0)
                    candidate = &entry;
            } else if (entry.locale == 0 && (entry.platform == 0 || entry.platform == platform)) {
                // The neutral locale serves when the platform is neutral or the one asked for. It
                // replaces an earlier fallback.
                candidate = &entry;
            }
        }
        // Wraps at the end of the table. A table with no free slot is left after one full round,
        // when the first slot comes up again.
        slot = slot + 1 >= count ? 0 : slot + 1;
    } while (slot != first);
    return candidate;
}

namespace {

// Names longer than a record's length byte, and the empty name, are looked
// up directly.
constexpr uint32_t kCacheMaxName = 255;
// Eight slots of four bytes: a bucket is half a cache line, aligned so that
// it never straddles two. With one slot per table entry and the table at
// most half full, a bucket holds 1.2 names on average and almost never
// more than eight.
constexpr uint32_t kCacheBucketSlots = 8;
constexpr uint32_t kCacheBucketBytes = kCacheBucketSlots * 4;
// One slot per table entry, within these bounds.
constexpr uint32_t kCacheMinSlots = 64;
constexpr uint32_t kCacheMaxSlots = 1u << 16;
// A record's head: block index, locale, platform, length.
constexpr uint32_t kRecordHead = 8;
// Bytes of records kept per slot before the cache starts afresh.
constexpr uint32_t kCacheRecordBytesPerSlot = 48;
// Records start at multiples of 8 bytes, so a slot can name one by its unit number in the low 20
// bits and keep 12 bits for a tag.
constexpr uint32_t kRecordUnit = 8;
constexpr uint32_t kSlotUnitBits = 20;
constexpr uint32_t kSlotUnitMask = (1u << kSlotUnitBits) - 1;
// At the largest size 65,536 * 48 / 8 = 393,216 units, below the limit of 1,048,575.
static_assert(uint64_t(kCacheMaxSlots) * kCacheRecordBytesPerSlot / kRecordUnit <= kSlotUnitMask,
              "every record's unit fits a slot");

uint32_t SlotTag(uint64_t hash) {
    // The top 12 bits of the hash. The bucket is picked by the lowest bits, so the tag still tells
    // apart names that share a bucket.
    return uint32_t(hash >> 52) << kSlotUnitBits;
}
constexpr uint64_t kCacheHashKeyA = 0xA0761D6478BD642Fu;
constexpr uint64_t kCacheHashKeyB = 0xE7037ED1A0B428DBu;

uint64_t LoadWord(const void* p) {
    uint64_t word = 0;
    // A copy rather than a cast, since names and their tails can start at any address. The host's
    // byte order does no harm, as the words serve only for hashing and comparing in memory.
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The 128-bit product folded to 64 bits: one multiplication mixes two words.
uint64_t FoldedProduct(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

// A cheap hash of a name's bytes, sixteen at a time (the last pair of words
// may overlap the bytes before them), reading nothing past the name.
uint64_t NameCacheHash(const char* name, uint32_t length) {
    // The length goes into the seed, so names that load the same words but differ in length still
    // hash apart as a rule.
    uint64_t seed = kCacheHashKeyA ^ length;
    uint64_t a = 0, b = 0;
    if (length >= 8) {
        // The strict comparison leaves 1 to 16 bytes for the last pair. A length of 20 mixes bytes
        // 0 to 15 here and bytes 4 to 19 below; a length of 10 skips the loop and loads bytes 0 to
        // 7 and 2 to 9.
        for (uint32_t i = 0; i + 16 < length; i += 16)
            seed = FoldedProduct(LoadWord(name + i) ^ kCacheHashKeyB, LoadWord(name + i + 8) ^ seed);
        a = LoadWord(name + (length > 16 ? length - 16 : 0));
        b = LoadWord(name + length - 8);
    } else {
        // Under eight bytes a whole word would read past the name, so just its bytes are copied
        // and the rest stays zero.
        std::memcpy(&a, name, length);
    }
    return FoldedProduct(kCacheHashKeyB ^ length, FoldedProduct(a ^ kCacheHashKeyB, b ^ seed));
}

bool SameBytes(const uint8_t* kept, const char* name, uint32_t length) {
    if (length < 8)
        return std::memcmp(kept, name, length) == 0;
    // Twelve bytes are compared as 0 to 7 here and 4 to 11 below; the overlap avoids a loop over
    // the remainder.
    for (uint32_t i = 0; i + 8 < length; i += 8) {
        if (LoadWord(kept + i) != LoadWord(name + i))
            return false;
    }
    return LoadWord(kept + length - 8) == LoadWord(name + length - 8);
}

// Compares raw bytes, case included, so two spellings of one name get a record each, both holding
// the same block index. Locale and platform belong to the key because they can change the answer.
bool RecordHolds(const uint8_t* record, const char* name, uint32_t length, uint16_t locale,
                 uint8_t platform) {
    uint16_t keptLocale = 0;
    std::memcpy(&keptLocale, record + 4, sizeof keptLocale);
    return record[7] == length && record[6] == platform && keptLocale == locale &&
           SameBytes(record + kRecordHead, name, length);
}

uint32_t RecordBlock(const uint8_t* record) {
    uint32_t block = 0;
    std::memcpy(&block, record, sizeof block);
    return block;
}

uint32_t CacheSlotsFor(uint32_t count) {
    // Always a power of two, as the bucket mask needs: 10 entries get 64 slots, 1,000 get 1,024
    // and 100,000 get the limit of 65,536.
    uint32_t slots = kCacheMinSlots;
    while (slots < count && slots < kCacheMaxSlots)
        slots *= 2;
    return slots;
}

// A missing name becomes KFILE_HASH_FREE, a plain value that can be cached like any other answer.
uint32_t BlockOfEntry(const HASHENTRY* entry) {
    return entry != nullptr ? entry->blockIndex : KFILE_HASH_FREE;
}

} // namespace

// Looks in one bucket first and falls back to the full table search, whose answer it then
// remembers. Returns the block index, or KFILE_HASH_FREE for a name not found and for null
// arguments or an empty table.
uint32_t KFileNameCache::FindBlock(const HASHENTRY* table, uint32_t count, const char* name, uint16_t locale,
                                   uint8_t platform) {
    if (table == nullptr || count == 0 || name == nullptr)
        return KFILE_HASH_FREE;
    const size_t length = std::strlen(name);
    if (length == 0 || length > kCacheMaxName)
        return BlockOfEntry(KFileFindHashEntry(table, count, name, locale, platform));
    // A table is recognised by its address and count alone. One changed in place keeps giving its
    // old answers until Clear or Start runs.
    if (table != table_ || count != count_)
        Start(table, count);
    const uint64_t hash = NameCacheHash(name, uint32_t(length));
    const uint32_t tag = SlotTag(hash);
    const uint32_t* bucket = Bucket(hash);
    for (uint32_t i = 0; i < kCacheBucketSlots; ++i) {
        const uint32_t slot = bucket[i];
        // The tag rejects most other names without touching their records. Equal tags can still
        // belong to different names, so the record itself decides.
        if ((slot & ~kSlotUnitMask) == tag && (slot & kSlotUnitMask) != 0) {
            const uint8_t* record = records_.data() + size_t(slot & kSlotUnitMask) * kRecordUnit;
            if (RecordHolds(record, name, uint32_t(length), locale, platform))
                return RecordBlock(record);
        }
    }
    const uint32_t block = BlockOfEntry(KFileFindHashEntry(table, count, name, locale, platform));
    // Absent names are remembered too, so asking again for a file that does not exist is as quick
    // as for one that does.
    Remember(hash, name, uint32_t(length), locale, platform, block);
    return block;
}

void KFileNameCache::Clear() {
    // Slots and records must be emptied together, since a slot left behind would point into
    // records that are gone. The table and the sizes stay.
    std::fill(slots_.begin(), slots_.end(), 0);
    // Unit 0 stays unused, so that a slot of unit 0 is free.
    records_.assign(kRecordUnit, 0);
}

void KFileNameCache::Start(const HASHENTRY* table, uint32_t count) {
    table_ = table;
    count_ = count;
    const uint32_t slots = CacheSlotsFor(count);
    // 64 slots make 8 buckets and a mask of 7.
    bucketMask_ = slots / kCacheBucketSlots - 1;
    // A bucket's worth more, so that the first bucket can start aligned.
    slots_.assign(slots + kCacheBucketSlots, 0);
    const uintptr_t address = reinterpret_cast<uintptr_t>(slots_.data());
    // Skips to the next 32-byte boundary: an address 16 past one skips (32 - 16) / 4 = 4 slots.
    // The second remainder turns a skip of 32 into 0 when the address is already aligned.
    firstSlot_ = uint32_t((kCacheBucketBytes - address % kCacheBucketBytes) % kCacheBucketBytes / 4);
    // Reserves the whole budget that Remember keeps to, so adding records does not reallocate.
    records_.reserve(size_t(slots) * kCacheRecordBytesPerSlot);
    records_.assign(kRecordUnit, 0);
}

uint32_t* KFileNameCache::Bucket(uint64_t hash) {
    return slots_.data() + firstSlot_ + (hash & bucketMask_) * kCacheBucketSlots;
}

void KFileNameCache::Remember(uint64_t hash, const char* name, uint32_t length, uint16_t locale,
                              uint8_t platform, uint32_t block) {
    // The name is padded to whole units: a length of 5 takes 8 + 8 = 16 bytes, a length of 9 takes
    // 24.
    const size_t bytes = kRecordHead + ((length + kRecordUnit - 1) & ~(kRecordUnit - 1));
    const size_t budget = size_t(bucketMask_ + 1) * kCacheBucketSlots * kCacheRecordBytesPerSlot;
    // Everything is dropped at once rather than record by record. The smallest budget is 64 * 48 =
    // 3,072 bytes, so after clearing even the longest name, at 264 bytes, fits.
    if (records_.size() + bytes > budget)
        Clear();
    uint32_t* bucket = Bucket(hash);
    // A free slot, else the one the name's hash picks.
    uint32_t* slot = bucket + (uint32_t(hash >> 32) & (kCacheBucketSlots - 1));
    // When no slot is free an older name loses its slot; its record stays behind unreferenced
    // until the next clearing.
    for (uint32_t i = 0; i < kCacheBucketSlots; ++i) {
        if ((bucket[i] & kSlotUnitMask) == 0) {
            slot = bucket + i;
            break;
        }
    }
    *slot = SlotTag(hash) | uint32_t(records_.size() / kRecordUnit);
    // The slot already holds the unit where the records ended, so head, name and padding must be
    // appended right there, in this order. RecordHolds and RecordBlock read the same layout.
    uint8_t head[kRecordHead] = {};
    std::memcpy(head, &block, sizeof block);
    std::memcpy(head + 4, &locale, sizeof locale);
    head[6] = platform;
    head[7] = uint8_t(length);
    records_.insert(records_.end(), head, head + kRecordHead);
    records_.insert(records_.end(), name, name + length);
    // The padding keeps the size a multiple of 8, without which the next record's unit number
    // would point into this one.
    records_.resize(records_.size() + (bytes - kRecordHead - length), 0);
}

uint32_t KFileSectorCount(uint32_t fileSize, uint32_t sectorSize) {
    if (sectorSize == 0)
        return 0;
    // Rounds up in 64 bits, so sizes near the 32-bit limit do not wrap. 10,000 bytes in sectors of
    // 4,096 make 3; an empty file has none.
    return uint32_t((uint64_t(fileSize) + sectorSize - 1) / sectorSize);
}

uint32_t KFileSectorPlainLength(uint32_t fileSize, uint32_t sectorSize, uint32_t sector) {
    if (sectorSize == 0)
        return 0;
    const uint64_t start = uint64_t(sector) * sectorSize;
    if (start >= fileSize)
        return 0;
    const uint64_t left = fileSize - start;
    // The last sector can be short: sector 2 of 10,000 bytes starts at 8,192 and holds 1,808.
    return left < sectorSize ? uint32_t(left) : sectorSize;
}

uint64_t KFileSectorTableBytes(uint32_t sectorCount) {
    // One offset more than there are sectors, the last marking where the final sector ends: 3
    // sectors need 16 bytes.
    return (uint64_t(sectorCount) + 1) * 4;
}

bool KFileSectorTableFits(const BLOCKENTRY& block, uint32_t sectorSize) {
    if (sectorSize == 0)
        return false;
    // The table is part of the stored bytes, so a file size that would need a larger table than
    // the block stores is refused.
    return KFileSectorTableBytes(KFileSectorCount(block.fileSize, sectorSize)) <= block.storedSize;
}

bool KFileDecodeSectorTable(uint8_t* raw, size_t size, uint32_t sectorCount, uint32_t flags, uint32_t fileKey,
                            uint32_t* offsets) {
    const uint64_t bytes = KFileSectorTableBytes(sectorCount);
    if (raw == nullptr || offsets == nullptr || bytes > size || bytes > UINT32_MAX)
        return false;
    // The table has its own key, one below the file's; for a file key of 0 the subtraction wraps.
    // The raw bytes are deciphered in place.
    if (flags & KFILE_BLOCK_ENCRYPTED)
        KFileDecryptBlock(raw, uint32_t(bytes), fileKey - 1);
    KByteReader reader(raw, size_t(bytes));
    for (uint32_t i = 0; i <= sectorCount; ++i) {
        if (!reader.ReadU32(offsets[i]))
            return false;
    }
    return true;
}

bool KFileEncodeSectorTable(const uint32_t* offsets, uint32_t sectorCount, uint32_t flags, uint32_t fileKey,
                            uint8_t* out, size_t size) {
    const uint64_t bytes = KFileSectorTableBytes(sectorCount);
    if (offsets == nullptr || out == nullptr || bytes > size || bytes > UINT32_MAX)
        return false;
    KByteWriter writer(out, size_t(bytes));
    for (uint32_t i = 0; i <= sectorCount; ++i) {
        if (!writer.WriteU32(offsets[i]))
            return false;
    }
    // Enciphered once all offsets are written, with the same key as KFileDecodeSectorTable uses.
    if (flags & KFILE_BLOCK_ENCRYPTED)
        KFileEncryptBlock(out, uint32_t(bytes), fileKey - 1);
    return true;
}

bool KFileValidateSectorTable(const uint32_t* offsets, uint32_t sectorCount, uint32_t storedSize) {
    if (offsets == nullptr)
        return false;
    for (uint32_t i = 0; i < sectorCount; ++i) {
        // Equal neighbours pass and mean a sector with no stored bytes. As the offsets never fall,
        // checking the last against the stored size bounds them all.
        if (offsets[i + 1] < offsets[i])
            return false;
    }
    return offsets[sectorCount] <= storedSize;
}

// The sector must be below the sector count, since the offset after it is read as well.
KFileSectorSpan KFileGetSectorSpan(const uint32_t* offsets, uint32_t sector, uint32_t fileSize,
                                   uint32_t sectorSize) {
    KFileSectorSpan span;
    span.offset = offsets[sector];
    // A falling pair gives length 0 instead of a huge wrapped one.
    span.storedLength = offsets[sector + 1] >= offsets[sector] ? offsets[sector + 1] - offsets[sector] : 0;
    span.plainLength = KFileSectorPlainLength(fileSize, sectorSize, sector);
    // No flag marks a single sector as compressed, only its length does: 1,500 stored bytes for
    // 4,096 plain ones are compressed, 4,096 for 4,096 are not.
    span.compressed = span.storedLength < span.plainLength;
    if (span.compressed) {
        span.fetchLength = span.storedLength;
    } else {
        // A plain sector stored longer than it is: the cipher runs over the
        // stored bytes, so a partial last word of the plain bytes is
        // enciphered when the stored bytes go on past it.
        const uint64_t wholeWords = (uint64_t(span.plainLength) + 3) & ~uint64_t(3);
        // With 1,810 plain and 1,815 stored bytes, 1,812 are fetched to complete the last cipher
        // word; with 1,811 stored, all 1,811 are.
        span.fetchLength = uint32_t(wholeWords < span.storedLength ? wholeWords : span.storedLength);
    }
    return span;
}

bool KFileSignatureBlockUsable(const BLOCKENTRY& block) {
    // Any encoding flag rules the block out, as do a missing place and a size below the minimum.
    return (block.flags & KFILE_BLOCK_ENCODED) == 0 && block.fileSize >= KFILE_SIGNATURE_MIN_SIZE &&
           block.offset != 0;
}

// Expects stored bytes that are already deciphered. Implode wins when both method flags are set;
// with neither, the call fails and the output is zeroed. On success fewer bytes than plainLength
// may have been produced, which the caller can tell from produced.
bool KFileDecodeSector(uint32_t flags, const uint8_t* stored, uint32_t storedLength, uint8_t* out,
                       uint32_t plainLength, void* explodeWork, uint32_t* produced) {
    uint32_t got = 0;
    bool ok = false;
    if (stored != nullptr && out != nullptr) {
        if (flags & KFILE_BLOCK_IMPLODE) {
            // Declared outside the inner block so that the fallback work area lives until Explode
            // returns. A caller with many sectors saves the allocation by passing its own.
            std::vector<uint8_t> temporary;
            if (explodeWork == nullptr) {
                temporary.resize(kExplodeWorkSize);
                explodeWork = temporary.data();
            }
            ImplodeMemoryStream stream{stored, storedLength, 0, out, plainLength, 0};
            ok = Explode(ImplodeMemoryRead, ImplodeMemoryWrite, explodeWork, &stream) == IMPLODE_OK;
            // Taken even when Explode fails, so the bytes written before the failure are kept and
            // counted.
            got = stream.outputPosition;
        } else if (flags & KFILE_BLOCK_COMPRESS) {
            // Goes in as the room in the output and comes back as the bytes produced.
            uint32_t size = plainLength;
            ok = KCompDecompress(out, &size, stored, storedLength) != 0;
            got = ok && size <= plainLength ? size : 0;
        }
    }
    // Clears what was not produced, so no leftovers from the buffer's earlier use pass for file
    // data, after a failure as well.
    if (out != nullptr && got < plainLength)
        std::memset(out + got, 0, plainLength - got);
    if (produced != nullptr)
        *produced = got;
    return ok;
}
