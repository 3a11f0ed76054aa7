/*
 * Pins down the archive format's building blocks: cipher table, name hash, block cipher, keys,
 * header, hash and block tables, sector tables, the signature block's conditions and the name
 * cache. Fixed known answers guard the on-disk format, while round trips and tables of edge cases
 * guard the coding and the bounds checks. The lookup tests build hash tables in memory with
 * TableWith or TableOf and read results through BlockOf. The cache tests use that same direct
 * lookup as the reference that each cached answer must equal.
 */
#include "kavel/core/KFileFormat.h"

#include "kavel/core/KByteStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cipher table is one flat array of 256-entry sub-tables, so table 4, index 255 is element 4 *
// 256 + 255 = 1279.
uint32_t Entry(uint32_t table, uint32_t index) {
    return KFileGetCipherTable()[table * 256 + index];
}

// An entry for `name` as the archive builder makes it.
HASHENTRY EntryFor(const char* name, uint16_t locale, uint8_t platform, uint32_t block) {
    HASHENTRY e;
    e.checkA = KFileHashString(name, KFILE_HASH_CHECK_A);
    e.checkB = KFileHashString(name, KFILE_HASH_CHECK_B);
    e.locale = locale;
    e.platform = platform;
    e.blockIndex = block;
    return e;
}

// A table of `count` never-used slots with entries placed from the name's
// starting slot on, in the order given.
std::vector<HASHENTRY> TableWith(uint32_t count, const char* name, const std::vector<HASHENTRY>& run) {
    std::vector<HASHENTRY> table(count);
    uint32_t slot = KFileHashString(name, KFILE_HASH_SLOT) & (count - 1);
    for (const HASHENTRY& e : run) {
        table[slot] = e;
        slot = (slot + 1) & (count - 1);
    }
    return table;
}

uint32_t BlockOf(const std::vector<HASHENTRY>& table, const char* name, uint16_t locale, uint8_t platform) {
    const HASHENTRY* e = KFileFindHashEntry(table.data(), uint32_t(table.size()), name, locale, platform);
    // A failed search is reported as KFILE_HASH_FREE, so that tests can compare one number for
    // found and not found.
    return e == nullptr ? KFILE_HASH_FREE : e->blockIndex;
}

// A header that passes validation in a 4096-byte file at base 0. The 16 hash entries of 16 bytes
// take 1024 to 1279, the block table follows at 1280, and its 8 entries end at 1408. Sector shift
// 3 gives 512 << 3 = 4096 bytes. Tests change one field at a time from here.
ARCHIVEHEADER GoodHeader() {
    ARCHIVEHEADER h;
    h.tag = KFILE_ARCHIVE_TAG;
    h.headerSize = 32;
    h.archiveSize = 4096;
    h.sectorShift = 3;
    h.hashTableOffset = 1024;
    h.hashTableCount = 16;
    h.blockTableOffset = 1024 + 256;
    h.blockTableCount = 8;
    return h;
}

} // namespace

// Known answers of the archive format's tables, hash and cipher.
TEST(KFileCipherTable, KnownEntries) {
    EXPECT_EQ(KFileInitCipherTable(), 1u);
    struct Case {
        uint32_t table, index, value;
    };
    constexpr Case kCases[] = {
        {0, 0, 0x853410D5}, {1, 0x80, 0x28EDE93B}, {2, 0x41, 0x2A0886A3}, {4, 255, 0x6C5A81B8}};
    for (const Case& c : kCases)
        EXPECT_EQ(Entry(c.table, c.index), c.value) << c.table << "," << c.index;
}

TEST(KFileHashString, KnownAnswersForEveryHashType) {
    constexpr uint32_t kAb[5] = {0x583BC689, 0xAA80AA14, 0x9554C63E, 0xA1B2BB87, 0x96154858};
    for (uint32_t t = 0; t < 5; ++t)
        EXPECT_EQ(KFileHashString("Ab", t), kAb[t]) << "type " << t;
    EXPECT_EQ(KFileHashString("rez\\gluAll.tbl", 0), 0xC7033E33u);
    // With no characters to mix in, the hash is still its start value.
    EXPECT_EQ(KFileHashString("", KFILE_HASH_CHECK_A), kGrvHashStartR);
}

TEST(KFileHashString, IgnoresAsciiCaseButNotSlashKind) {
    for (uint32_t t = 0; t < 5; ++t) {
        EXPECT_EQ(KFileHashString("rez\\gluAll.tbl", t), KFileHashString("REZ\\GLUALL.TBL", t));
        // Backslash and slash are different characters to the hash, so a name must be asked for
        // with the separator it was stored under.
        EXPECT_NE(KFileHashString("rez\\gluAll.tbl", t), KFileHashString("rez/gluAll.tbl", t));
    }
    EXPECT_NE(KFileHashString("unit\\a.grp", KFILE_HASH_CHECK_A),
              KFileHashString("unit\\a.grp", KFILE_HASH_CHECK_B));
}

TEST(KFileHashString, HighBytesIndexTheirOwnSubTableAsUnsigned) {
    // A byte of 0x80 and above reads entry (t, byte) as unsigned.
    constexpr uint32_t k80[5] = {0x8497603A, 0x3519EDF6, 0xC39C909C, 0x674F1C6C, 0x03EBD528};
    constexpr uint32_t kFF[5] = {0x2C6A1396, 0x16CABCFD, 0x5FAAE0A1, 0x18E5C0BE, 0x71AE8575};
    for (uint32_t t = 0; t < 5; ++t) {
        EXPECT_EQ(KFileHashString("\x80", t), k80[t]) << "type " << t;
        EXPECT_EQ(KFileHashString("\xFF", t), kFF[t]) << "type " << t;
    }
    // No case folding outside ASCII: 0xE9 and 0xC9 stay different names.
    EXPECT_NE(KFileHashString("\xE9", KFILE_HASH_CHECK_A), KFileHashString("\xC9", KFILE_HASH_CHECK_A));
}

TEST(KFileBlockCipher, RoundTripsAndLeavesTheTailAlone) {
    // 23 bytes are five whole 32-bit words and a tail of 3. The cipher works on whole words only,
    // so bytes 20 to 22 must come through both directions untouched.
    std::vector<uint8_t> plain(23);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> data = plain;
    KFileEncryptBlock(data.data(), uint32_t(data.size()), 0xDEADBEEF);
    for (size_t word = 0; word < 5; ++word)
        EXPECT_NE(0, memcmp(&data[word * 4], &plain[word * 4], 4)) << "word " << word << " is enciphered";
    EXPECT_EQ(0, memcmp(&data[20], &plain[20], 3)) << "the 3-byte tail stays plain";
    KFileDecryptBlock(data.data(), uint32_t(data.size()), 0xDEADBEEF);
    EXPECT_EQ(data, plain);
}

TEST(KFileBlockCipher, KnownAnswer) {
    // A round trip would also pass if both directions were wrong in the same way; fixed output
    // words tie decryption to the format itself.
    uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    KFileDecryptBlock(bytes, 8, 0x01020304);
    EXPECT_EQ(KLoadLE32(bytes), 0x7AA81F6Eu);
    EXPECT_EQ(KLoadLE32(bytes + 4), 0xADEF9F5Bu);
}

TEST(KFileBlockCipher, BuffersShorterThanAWordAreUnchanged) {
    // Lengths 0 to 3 hold no whole word, so nothing may be written, not even at length 0.
    for (uint32_t length = 0; length < 4; ++length) {
        uint8_t bytes[3] = {1, 2, 3};
        KFileDecryptBlock(bytes, length, 0x12345678);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[1], 2);
        EXPECT_EQ(bytes[2], 3);
    }
}

TEST(KFileKeys, TableKeysHashTheFixedNames) {
    EXPECT_EQ(KFileHashTableKey(), 0xDA3E03C2u);
    EXPECT_EQ(KFileBlockTableKey(), 0xCA943547u);
}

TEST(KFileKeys, BaseNameIsAfterLastColonThenLastBackslash) {
    struct Case {
        const char* name;
        const char* base;
    };
    // The cuts come one after the other: "a:b\c.dat" becomes "b\c.dat" after the colon and "c.dat"
    // after the backslash. A forward slash does not separate, and a name ending in a backslash has
    // an empty base name.
    constexpr Case kCases[] = {{"rez\\gluAll.tbl", "gluAll.tbl"},
                               {"music\\title.wav", "title.wav"},
                               {"plain.txt", "plain.txt"},
                               {"a:b\\c.dat", "c.dat"},
                               {"x\\y:z.dat", "z.dat"},
                               {"dir/file.bin", "dir/file.bin"},
                               {"ends\\", ""}};
    for (const Case& c : kCases)
        EXPECT_STREQ(KFileBaseName(c.name), c.base) << c.name;
}

TEST(KFileKeys, FileKeyHashesTheBaseNameAndAdjustsByOffsetAndSize) {
    const uint32_t plain = KFileHashString("title.wav", KFILE_HASH_KEY);
    // Without the adjust flag the offset and size passed in have no effect. With it the offset is
    // added first and the size XORed in after; the other order would give a different key.
    EXPECT_EQ(KFileGetFileKey("music\\title.wav", 0x400, 999, 0), plain);
    EXPECT_EQ(KFileGetFileKey("music\\title.wav", 0x400, 999, KFILE_BLOCK_KEY_ADJUST),
              (plain + 0x400) ^ 999u);

    // The adjustment counts the offset from the archive's base, not from the
    // start of the disk file that the decoded block offset counts from.
    BLOCKENTRY block;
    // 1024 + 0x400 is the position in the disk file. Less the base of 1024 it is 0x400 again, so
    // the key must equal the one computed above.
    block.offset = 1024 + 0x400;
    block.fileSize = 999;
    block.flags = KFILE_BLOCK_EXISTS | KFILE_BLOCK_ENCRYPTED | KFILE_BLOCK_KEY_ADJUST;
    EXPECT_EQ(KFileGetBlockKey("music\\title.wav", block, 1024), (plain + 0x400) ^ 999u);
}

TEST(KFileHeader, RoundTripsFieldByField) {
    ARCHIVEHEADER h = GoodHeader();
    // The unused fields get values of their own so that a writer or parser that drops or shifts
    // them does not go unnoticed.
    h.unused12 = 0xABCD;
    h.unused15 = 0x5A;
    uint8_t bytes[32] = {};
    KByteWriter writer(bytes, sizeof bytes);
    ASSERT_TRUE(KFileWriteArchiveHeader(writer, h));
    EXPECT_EQ(writer.Position(), 32u);
    // The tag is stored least significant byte first, which puts the letters in reading order on
    // disk.
    EXPECT_EQ(0, memcmp(bytes, "GRV\x1A", 4));
    EXPECT_EQ(bytes[14], 3) << "the sector shift is byte 14";

    ARCHIVEHEADER back;
    ASSERT_TRUE(KFileParseHeaderCandidate(bytes, sizeof bytes, back));
    EXPECT_EQ(back.unused12, 0xABCD);
    EXPECT_EQ(back.hashTableCount, 16u);
    EXPECT_EQ(back.blockTableOffset, 1024u + 256);
    EXPECT_EQ(KFileSectorSize(back), 4096u);
}

TEST(KFileHeader, CandidateNeedsTagAndHeaderSizeOfAtLeast32) {
    ARCHIVEHEADER h = GoodHeader();
    uint8_t bytes[32] = {};
    ARCHIVEHEADER out;
    // Rewrites the shared 32 bytes from a changed header, so each check below parses what was
    // encoded last.
    auto encode = [&bytes](const ARCHIVEHEADER& header) {
        KByteWriter writer(bytes, sizeof bytes);
        KFileWriteArchiveHeader(writer, header);
    };
    encode(h);
    EXPECT_TRUE(KFileParseHeaderCandidate(bytes, 32, out));
    EXPECT_FALSE(KFileParseHeaderCandidate(bytes, 31, out)) << "a short read is no header";
    // Here the buffer is long enough and only the size stated inside the header is one too small,
    // unlike the short read above.
    h.headerSize = 31;
    encode(h);
    EXPECT_FALSE(KFileParseHeaderCandidate(bytes, 32, out));
    h = GoodHeader();
    // This differs from the real tag by one in the lowest byte alone, so the first letter is wrong
    // and the other three bytes match.
    h.tag = 0x1A565248;
    encode(h);
    EXPECT_FALSE(KFileParseHeaderCandidate(bytes, 32, out));
}

TEST(KFileHeader, ValidationRefusesEveryUnsafeHeader) {
    // `change` turns a good header into the case's header. `base` is where the archive starts in
    // the disk file and `fileSize` is the length of that whole file, not of the archive.
    struct Case {
        const char* what;
        void (*change)(ARCHIVEHEADER&);
        uint64_t base;
        uint64_t fileSize;
        KFileHeaderFault fault;
    };
    // The limits are hit exactly. Shift 15 gives 512 << 15 = 16 MiB, and shift 23 gives 2^32,
    // which is 0 in 32 bits. 0x10000000 entries of 16 bytes are also 2^32, and are reported as an
    // overflow before any position is looked at. A hash table at 3841 ends at 4097, one byte past
    // the file. With 200 blocks the block table ends at 1280 + 3200 = 4480. In the last case it
    // ends at 1024 + 1408 = 2432, past 2324, though 1408 alone would have fitted.
    const Case kCases[] = {
        {"good", [](ARCHIVEHEADER&) {}, 0, 4096, KFileHeaderFault::None},
        {"good at base 1024", [](ARCHIVEHEADER&) {}, 1024, 1024 + 4096, KFileHeaderFault::None},
        {"largest sector size (16 MiB)", [](ARCHIVEHEADER& h) { h.sectorShift = 15; }, 0, 4096,
         KFileHeaderFault::None},
        {"shift taken mod 32", [](ARCHIVEHEADER& h) { h.sectorShift = 32 + 3; }, 0, 4096,
         KFileHeaderFault::None},
        {"sector size above 16 MiB", [](ARCHIVEHEADER& h) { h.sectorShift = 16; }, 0, 4096,
         KFileHeaderFault::SectorSize},
        {"sector size wraps to 0", [](ARCHIVEHEADER& h) { h.sectorShift = 23; }, 0, 4096,
         KFileHeaderFault::SectorSize},
        {"hash count 0", [](ARCHIVEHEADER& h) { h.hashTableCount = 0; }, 0, 4096,
         KFileHeaderFault::HashCount},
        {"hash count not a power of two", [](ARCHIVEHEADER& h) { h.hashTableCount = 12; }, 0, 4096,
         KFileHeaderFault::HashCount},
        {"hash bytes overflow 32 bits", [](ARCHIVEHEADER& h) { h.hashTableCount = 0x10000000; }, 0, 4096,
         KFileHeaderFault::TableSizeOverflow},
        {"block bytes overflow 32 bits", [](ARCHIVEHEADER& h) { h.blockTableCount = 0x10000000; }, 0, 4096,
         KFileHeaderFault::TableSizeOverflow},
        {"hash table past the file", [](ARCHIVEHEADER& h) { h.hashTableOffset = 4096 - 255; }, 0, 4096,
         KFileHeaderFault::HashTablePastEnd},
        {"hash offset near 4 GiB", [](ARCHIVEHEADER& h) { h.hashTableOffset = 0xFFFFFFF0; }, 0, 4096,
         KFileHeaderFault::HashTablePastEnd},
        {"block table past the file", [](ARCHIVEHEADER& h) { h.blockTableCount = 200; }, 0, 4096,
         KFileHeaderFault::BlockTablePastEnd},
        {"tables counted from the base", [](ARCHIVEHEADER&) {}, 1024, 2324,
         KFileHeaderFault::BlockTablePastEnd},
    };
    for (const Case& c : kCases) {
        ARCHIVEHEADER h = GoodHeader();
        c.change(h);
        EXPECT_EQ(KFileValidateArchiveHeader(h, c.base, c.fileSize), c.fault) << c.what;
    }
}

TEST(KFileTables, EntriesAreEncipheredAndRoundTrip) {
    // Four slots cover the forms an entry can take: never used, filled, deleted, and never used
    // but with its unused byte set. At 16 bytes each they fill the 64-byte buffer exactly.
    std::vector<HASHENTRY> hashes(4);
    hashes[1] = EntryFor("a.txt", 0x409, 2, 0);
    hashes[2].blockIndex = KFILE_HASH_DELETED;
    hashes[3].unused11 = 0x77;
    std::vector<uint8_t> raw(64);
    ASSERT_TRUE(KFileEncodeHashTable(hashes.data(), 4, raw.data(), raw.size()));
    // Slot 0 is never used: plain it would end in FF FF FF FF.
    EXPECT_NE(KLoadLE32(&raw[12]), KFILE_HASH_FREE);
    std::vector<HASHENTRY> back(4);
    ASSERT_TRUE(KFileDecodeHashTable(raw.data(), raw.size(), 4, back.data()));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].checkA, hashes[i].checkA);
        EXPECT_EQ(back[i].checkB, hashes[i].checkB);
        EXPECT_EQ(back[i].locale, hashes[i].locale);
        EXPECT_EQ(back[i].platform, hashes[i].platform);
        EXPECT_EQ(back[i].unused11, hashes[i].unused11);
        EXPECT_EQ(back[i].blockIndex, hashes[i].blockIndex);
    }
    // One byte short of 4 * 16 = 64 must be refused as a whole rather than decoded in part.
    EXPECT_FALSE(KFileDecodeHashTable(raw.data(), 63, 4, back.data())) << "the buffer must hold the table";
}

TEST(KFileTables, BlockOffsetsAreRaisedByTheBaseExceptZero) {
    std::vector<BLOCKENTRY> blocks(2);
    blocks[0].offset = 1024 + 32;
    blocks[0].storedSize = 10;
    blocks[0].fileSize = 12;
    blocks[0].flags = KFILE_BLOCK_EXISTS;
    // Offset 0 means that there is no data. It is exempt from the base in both directions: raised
    // by 1024 it would come back as a place in the file.
    blocks[1].offset = 0;
    std::vector<uint8_t> raw(32);
    ASSERT_TRUE(KFileEncodeBlockTable(blocks.data(), 2, 1024, raw.data(), raw.size()));
    // On disk the offset counts from the base.
    std::vector<uint8_t> plain = raw;
    // Decrypting by hand shows the stored values without relying on the decoder: 1056 in memory is
    // 1056 - 1024 = 32 on disk.
    KFileDecryptBlock(plain.data(), 32, KFileBlockTableKey());
    EXPECT_EQ(KLoadLE32(&plain[0]), 32u);
    EXPECT_EQ(KLoadLE32(&plain[4]), 10u);

    std::vector<BLOCKENTRY> back(2);
    ASSERT_TRUE(KFileDecodeBlockTable(raw.data(), raw.size(), 2, 1024, back.data()));
    EXPECT_EQ(back[0].offset, 1024u + 32);
    EXPECT_EQ(back[0].fileSize, 12u);
    EXPECT_EQ(back[1].offset, 0u) << "no data stays no data";

    // 100 - 1024 would wrap to a huge unsigned offset, so the encoder fails instead.
    blocks[0].offset = 100;
    EXPECT_FALSE(KFileEncodeBlockTable(blocks.data(), 2, 1024, raw.data(), raw.size()))
        << "an offset below the base cannot be written";
}

TEST(KFileFindHashEntry, LocaleAndPlatformFallBack) {
    const char* name = "rez\\gluAll.tbl";
    // All four entries share one name and differ in locale and platform, so the search has to go
    // on past usable entries to find a better one. For 0x407/5 it passes 10 and 11, both usable,
    // skips 12 for its platform, and ends with 13.
    const auto table = TableWith(16, name,
                                 {EntryFor(name, 0, 0, 10), EntryFor(name, 0x407, 0, 11),
                                  EntryFor(name, 0x407, 3, 12), EntryFor(name, 0, 5, 13)});
    struct Case {
        uint16_t locale;
        uint8_t platform;
        uint32_t block;
    };
    constexpr Case kCases[] = {
        {0x407, 0, 11}, // localized one, platform 0, beats the neutral one
        {0x407, 3, 12}, // exact locale and platform
        {0x409, 0, 10}, // a locale without an entry falls back to neutral
        {0x407, 5, 13}, // locale 0 with the wanted platform comes later and wins
        {0x407, 7, 11}, // no platform-7 entry: the localized neutral-platform one
        {0, 0, 10},     // neutral asked, neutral exact
        {0, 5, 13},     // neutral locale, exact platform
    };
    for (const Case& c : kCases)
        EXPECT_EQ(BlockOf(table, name, c.locale, c.platform), c.block) << c.locale << "/" << int(c.platform);
}

TEST(KFileFindHashEntry, NeutralLocaleWithAnotherPlatformIsNeverReturned) {
    const char* name = "arr\\units.dat";
    // The one entry is for platform 2. Its neutral locale stands in for 0x409, but platform 2
    // stands in for no other, so only a query for platform 2 finds it.
    const auto table = TableWith(8, name, {EntryFor(name, 0, 2, 1)});
    EXPECT_EQ(BlockOf(table, name, 0, 0), KFILE_HASH_FREE);
    EXPECT_EQ(BlockOf(table, name, 0x409, 1), KFILE_HASH_FREE);
    EXPECT_EQ(BlockOf(table, name, 0x409, 2), 1u);
}

TEST(KFileFindHashEntry, DeletedSlotsAreSkippedNeverUsedOnesEndTheSearch) {
    const char* name = "sound\\a.wav";
    // The deleted entry carries the wanted name, locale and platform, so only its block index
    // tells the search to pass over it. The next slot belongs to another name, and the match lies
    // behind both.
    HASHENTRY deleted = EntryFor(name, 0, 0, KFILE_HASH_DELETED);
    HASHENTRY other = EntryFor("other\\name", 0, 0, 3);
    const auto pastDeleted = TableWith(8, name, {deleted, other, EntryFor(name, 0, 0, 4)});
    EXPECT_EQ(BlockOf(pastDeleted, name, 0, 0), 4u);

    // A default HASHENTRY is a never-used slot. The match behind it cannot be reached, which is
    // why a removed entry must be marked deleted and not reset to free.
    const auto pastFree = TableWith(8, name, {other, HASHENTRY{}, EntryFor(name, 0, 0, 4)});
    EXPECT_EQ(BlockOf(pastFree, name, 0, 0), KFILE_HASH_FREE);
}

TEST(KFileFindHashEntry, WrapsAroundAndStopsOnAFullTable) {
    const char* name = "wrap.txt";
    const uint32_t count = 4;
    std::vector<HASHENTRY> full(count, EntryFor("filler", 0, 0, 9));
    const uint32_t first = KFileHashString(name, KFILE_HASH_SLOT) & (count - 1);
    // The search starts at `first`, so the slot before it is the last of the four to be looked at,
    // and reaching it takes the step from the end of the table to its start.
    full[(first + count - 1) % count] = EntryFor(name, 0, 0, 2); // the slot just before the first
    EXPECT_EQ(BlockOf(full, name, 0, 0), 2u);
    EXPECT_EQ(BlockOf(full, "absent", 0, 0), KFILE_HASH_FREE) << "a full table ends after one round";
    // A count of 0 has to be caught before the slot mask is formed, since count - 1 would wrap to
    // 0xFFFFFFFF and lead outside the table.
    EXPECT_EQ(KFileFindHashEntry(full.data(), 0, name, 0, 0), nullptr);
}

TEST(KFileSectors, CountsAndPlainLengths) {
    struct Case {
        uint32_t size;
        uint32_t count;
        uint32_t lastLength;
    };
    // 10000 bytes fill two sectors of 4096 and leave 10000 - 8192 = 1808 for the third. An exact
    // multiple such as 4096 does not gain an empty last sector.
    constexpr Case kCases[] = {{0, 0, 0}, {1, 1, 1}, {4096, 1, 4096}, {4097, 2, 1}, {10000, 3, 1808}};
    for (const Case& c : kCases) {
        EXPECT_EQ(KFileSectorCount(c.size, 4096), c.count) << c.size;
        if (c.count != 0) {
            EXPECT_EQ(KFileSectorPlainLength(c.size, 4096, c.count - 1), c.lastLength) << c.size;
            // One past the last sector has length 0, so an index out of range does not underflow.
            EXPECT_EQ(KFileSectorPlainLength(c.size, 4096, c.count), 0u) << c.size;
        }
    }
    // Rounding up by adding 511 in 32 bits would wrap to 510 and give 0 sectors; the true count is
    // 2^32 / 512 = 0x800000.
    EXPECT_EQ(KFileSectorCount(0xFFFFFFFF, 512), 0x800000u) << "no 32-bit wrap";
    EXPECT_EQ(KFileSectorTableBytes(0), 4u) << "a size-0 file's table holds one value";
}

TEST(KFileSectors, TableMustFitTheStoredSize) {
    BLOCKENTRY block;
    // The table has one offset more than there are sectors, the last one marking the end: (3 + 1)
    // * 4 = 16 bytes. A stored size of exactly 16 passes, because this check covers the table
    // alone and not the sector data.
    block.fileSize = 10000; // 3 sectors of 4096: a table of 16 bytes
    block.storedSize = 16;
    EXPECT_TRUE(KFileSectorTableFits(block, 4096));
    block.storedSize = 15;
    EXPECT_FALSE(KFileSectorTableFits(block, 4096));
    block.fileSize = 0xFFFFFFFF; // 8 Mi sectors of 512: a 32 MiB table in a 100-byte block
    block.storedSize = 100;
    EXPECT_FALSE(KFileSectorTableFits(block, 512));
}

TEST(KFileSectors, OffsetTablesMustNotDecreaseNorPassTheStoredSize) {
    struct Case {
        std::vector<uint32_t> offsets;
        uint32_t stored;
        bool valid;
    };
    // The offsets must neither fall nor go past the stored size. The fifth row never falls, so
    // only the comparison with 300 catches it; a check of the differences alone would let it
    // through.
    const Case kCases[] = {
        {{16, 100, 200, 300}, 300, true},
        {{16, 100, 100, 300}, 300, true}, // an empty sector is in order
        {{16, 100, 90, 300}, 300, false},
        {{16, 100, 200, 301}, 300, false},
        {{16, 100, 0xFFFFFFF0, 0xFFFFFFFF}, 300, false},
        {{4}, 4, true}, // size-0 file
    };
    for (const Case& c : kCases) {
        // The validator takes the number of sectors, one less than the number of offsets. For {4}
        // that is 0, and the single offset is still checked.
        const uint32_t n = uint32_t(c.offsets.size() - 1);
        EXPECT_EQ(KFileValidateSectorTable(c.offsets.data(), n, c.stored), c.valid);
    }
}

TEST(KFileSectors, SpansTellCompressedFromPlainAndBoundTheRead) {
    // 10001 bytes in 4096-byte sectors: plain lengths 4096, 4096, 1809.
    const uint32_t offsets[] = {16, 1016, 1016 + 5000, 1016 + 5000 + 1811};
    const KFileSectorSpan compressed = KFileGetSectorSpan(offsets, 0, 10001, 4096);
    EXPECT_TRUE(compressed.compressed);
    EXPECT_EQ(compressed.offset, 16u);
    EXPECT_EQ(compressed.fetchLength, 1000u);
    const KFileSectorSpan oversized = KFileGetSectorSpan(offsets, 1, 10001, 4096);
    EXPECT_FALSE(oversized.compressed);
    EXPECT_EQ(oversized.storedLength, 5000u);
    EXPECT_EQ(oversized.fetchLength, 4096u) << "never more than the plain length needs";
    const KFileSectorSpan last = KFileGetSectorSpan(offsets, 2, 10001, 4096);
    EXPECT_FALSE(last.compressed);
    EXPECT_EQ(last.plainLength, 1809u);
    // 1809 rounded up to a whole word is 1812, but only 1811 bytes are stored, and the read must
    // not run into what follows.
    EXPECT_EQ(last.fetchLength, 1811u) << "up to the whole word holding the plain tail";

    const uint32_t exact[] = {8, 8 + 1809};
    const KFileSectorSpan plainLast = KFileGetSectorSpan(exact, 0, 1809, 4096);
    EXPECT_FALSE(plainLast.compressed) << "a last sector as long as its plain length is plain";
    EXPECT_EQ(plainLast.fetchLength, 1809u);
}

TEST(KFileSectors, OffsetTableIsEncipheredWithKeyMinusOne) {
    // Two sectors have three offsets, hence the 12-byte buffers.
    const uint32_t offsets[] = {16, 30, 41};
    const uint32_t key = 0x600DF00D;
    uint8_t raw[12];
    ASSERT_TRUE(KFileEncodeSectorTable(offsets, 2, KFILE_BLOCK_ENCRYPTED, key, raw, sizeof raw));
    uint8_t plain[12];
    memcpy(plain, raw, sizeof raw);
    KFileDecryptBlock(plain, sizeof plain, key - 1);
    EXPECT_EQ(KLoadLE32(plain), 16u);
    EXPECT_EQ(KLoadLE32(plain + 8), 41u);
    uint32_t back[3] = {};
    ASSERT_TRUE(KFileDecodeSectorTable(raw, sizeof raw, 2, KFILE_BLOCK_ENCRYPTED, key, back));
    EXPECT_EQ(back[1], 30u);
    // Flags 0 leaves the cipher out of it, so the refusal can only come from the 11 bytes being
    // one short of the table.
    EXPECT_FALSE(KFileDecodeSectorTable(raw, 11, 2, 0, key, back));
}

TEST(KFileSignature, UsableOnlyPlainLongEnoughAndPlaced) {
    BLOCKENTRY block;
    block.offset = 64;
    // 9 bytes is the smallest size accepted: the 8 header bytes and at least one byte of
    // signature. The variants below each break one condition of this block.
    block.fileSize = 9;
    block.flags = KFILE_BLOCK_EXISTS;
    EXPECT_TRUE(KFileSignatureBlockUsable(block));
    BLOCKENTRY shortOne = block;
    shortOne.fileSize = 8;
    EXPECT_FALSE(KFileSignatureBlockUsable(shortOne));
    BLOCKENTRY atZero = block;
    atZero.offset = 0;
    EXPECT_FALSE(KFileSignatureBlockUsable(atZero));
    // Each flag is tried alone, since any one of them means that the signature bytes do not lie
    // plain at the block's offset.
    for (const uint32_t flag : {KFILE_BLOCK_IMPLODE, KFILE_BLOCK_COMPRESS, KFILE_BLOCK_ENCRYPTED}) {
        BLOCKENTRY encoded = block;
        encoded.flags |= flag;
        EXPECT_FALSE(KFileSignatureBlockUsable(encoded)) << flag;
    }
}

namespace {

// A table of `count` slots holding the entries in turn, each from its name's
// starting slot on, as the archive builder places them.
std::vector<HASHENTRY> TableOf(uint32_t count,
                               const std::vector<std::pair<std::string, HASHENTRY>>& entries) {
    std::vector<HASHENTRY> table(count);
    for (const auto& [name, entry] : entries) {
        uint32_t slot = KFileHashString(name.c_str(), KFILE_HASH_SLOT) & (count - 1);
        // A deleted entry does not count as free here, so it keeps its slot and later entries go
        // behind it. Entries of the same name keep the order given. The table needs a free slot
        // for every entry, or this loop would not end.
        while (table[slot].blockIndex != KFILE_HASH_FREE)
            slot = (slot + 1) & (count - 1);
        table[slot] = entry;
    }
    return table;
}

struct Query {
    std::string name;
    uint16_t locale;
    uint8_t platform;
};

// Every query answered through the cache, `rounds` times over, must give the
// block of the entry the table's own lookup gives.
void ExpectCacheAgrees(KFileNameCache& cache, const std::vector<HASHENTRY>& table,
                       const std::vector<Query>& queries, int rounds) {
    const uint32_t count = uint32_t(table.size());
    // The first round meets names that are new to the cache; later rounds repeat them and can be
    // answered from what it kept. A single round would leave those answers untested.
    for (int round = 0; round < rounds; ++round) {
        for (const Query& q : queries) {
            ASSERT_EQ(cache.FindBlock(table.data(), count, q.name.c_str(), q.locale, q.platform),
                      BlockOf(table, q.name.c_str(), q.locale, q.platform))
                << q.name.substr(0, 40) << " " << q.locale << "/" << int(q.platform) << " round " << round;
        }
    }
}

} // namespace

TEST(KFileNameCache, AnswersAsTheTableDoesForEveryLocalePlatformAndSpelling) {
    const char* localized = "rez\\gluAll.tbl";
    // The same locale and platform mix as in the fallback test, plus a deleted entry ahead of a
    // live one of the same name. With the 20 unit files added below, 27 of the 64 slots are taken.
    std::vector<std::pair<std::string, HASHENTRY>> entries = {
        {localized, EntryFor(localized, 0, 0, 10)},
        {localized, EntryFor(localized, 0x407, 0, 11)},
        {localized, EntryFor(localized, 0x407, 3, 12)},
        {localized, EntryFor(localized, 0, 5, 13)},
        {"arr\\units.dat", EntryFor("arr\\units.dat", 0, 2, 1)},
        {"sound\\a.wav", EntryFor("sound\\a.wav", 0, 0, KFILE_HASH_DELETED)},
        {"sound\\a.wav", EntryFor("sound\\a.wav", 0, 0, 4)},
    };
    for (uint32_t i = 0; i < 20; ++i) {
        const std::string name = "unit\\file" + std::to_string(i) + ".grp";
        entries.push_back({name, EntryFor(name.c_str(), 0, 0, 20 + i)});
    }
    const std::vector<HASHENTRY> table = TableOf(64, entries);
    std::vector<Query> queries;
    // Every name is asked for under every locale and platform, so an answer kept for one
    // combination and given for another shows up. The upper-case spelling must find the same
    // blocks as the lower-case one.
    for (uint16_t locale : {0, 0x407, 0x409})
        for (uint8_t platform : {0, 2, 3, 5, 7})
            for (const char* name :
                 {localized, "REZ\\GLUALL.TBL", "arr\\units.dat", "sound\\a.wav", "absent.txt"})
                queries.push_back({name, locale, platform});
    for (uint32_t i = 0; i < 24; ++i) // four of them are not in the table
        queries.push_back({"unit\\file" + std::to_string(i) + ".grp", 0, 0});
    queries.push_back({"", 0, 0});
    queries.push_back({std::string(300, 'x'), 0, 0}); // longer than the cache keeps
    KFileNameCache cache;
    ExpectCacheAgrees(cache, table, queries, 3);
}

TEST(KFileNameCache, FarMoreNamesThanSlotsStillGetTheTablesAnswers) {
    // 64 slots and 2 KiB of names: 3,000 names fill buckets and the name
    // budget many times over.
    std::vector<std::pair<std::string, HASHENTRY>> entries;
    // The stored names are m0, m75 and so on up to m2925, so of the 3,000 queries 40 succeed and
    // 2,960 miss. Misses must stay correct under crowding just as hits do.
    for (uint32_t i = 0; i < 40; ++i) {
        const std::string name = "maps\\m" + std::to_string(i * 75) + ".chk";
        entries.push_back({name, EntryFor(name.c_str(), 0, 0, i)});
    }
    const std::vector<HASHENTRY> table = TableOf(64, entries);
    std::vector<Query> queries;
    for (uint32_t i = 0; i < 3000; ++i)
        queries.push_back({"maps\\m" + std::to_string(i) + ".chk", 0, 0});
    KFileNameCache cache;
    ExpectCacheAgrees(cache, table, queries, 2);
}

TEST(KFileNameCache, AnotherTableOrAClearStartsAfresh) {
    const char* name = "title.wav";
    const std::vector<HASHENTRY> first = TableOf(16, {{name, EntryFor(name, 0, 0, 1)}});
    std::vector<HASHENTRY> second = TableOf(16, {{name, EntryFor(name, 0, 0, 2)}});
    KFileNameCache cache;
    EXPECT_EQ(cache.FindBlock(first.data(), 16, name, 0, 0), 1u);
    // The repeated query may be answered from the cache, and leaves it holding block 1 for this
    // name when the second table comes.
    EXPECT_EQ(cache.FindBlock(first.data(), 16, name, 0, 0), 1u);
    EXPECT_EQ(cache.FindBlock(second.data(), 16, name, 0, 0), 2u);
    // With 8 slots the start is the hash & 7 instead of & 15, and only the first half of the table
    // is seen. Whether the name is found depends on its hash, so the expected value is looked up
    // rather than written out.
    const HASHENTRY* atEight = KFileFindHashEntry(second.data(), 8, name, 0, 0);
    EXPECT_EQ(cache.FindBlock(second.data(), 8, name, 0, 0), atEight ? atEight->blockIndex : KFILE_HASH_FREE)
        << "the same table at another size";
    // The vector keeps its storage and size, so the table looks the same by address and count and
    // the cache cannot notice the change by itself. Without the Clear an old answer could be
    // given.
    second.assign(16, HASHENTRY{}); // emptied in place: the owner clears the cache
    cache.Clear();
    EXPECT_EQ(cache.FindBlock(second.data(), 16, name, 0, 0), KFILE_HASH_FREE);
}
