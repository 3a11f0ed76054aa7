/*
 * Builds archives in memory, opens the images with the reader and compares the extracted bytes and
 * error codes with what went in. Input comes from seeded generators, so a test gets its expected
 * data by making the same call again. For the damage tests, helpers alter the header, block table
 * or sector offsets of a finished image. Opening decodes the hash and block tables into the
 * archive object, so a change to either needs a new open, while file data is fetched from the
 * image on extraction. An image must therefore outlive its archive and stay unmoved.
 */
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KComp.h"
#include "kavel/core/KFileFormat.h"

#include "host/HostFile.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Bytes that do not repeat in a short cycle, so a misplaced sector shows.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // Seed 0 starts at 1: a state of 0 would stay 0 through the shifts and give nothing but zero
    // bytes. The bytes also serve as noise that the codecs cannot shrink, which the tests of
    // plainly stored sectors need.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

std::vector<uint8_t> BuildImage(GrvBuilder& builder) {
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT and not ASSERT, since ASSERT returns without a value and so needs a void function.
    // After a failed build the test runs on with whatever the image holds.
    EXPECT_TRUE(builder.Build(image, error)) << error;
    return image;
}

uint32_t Extract(const GrvArchive& archive, const char* name, std::vector<uint8_t>& out, uint16_t locale = 0,
                 uint8_t platform = 0) {
    return GrvExtractFile(archive, name, locale, platform, out);
}

// Rewrites the header of a built image.
void PatchHeader(std::vector<uint8_t>& image, uint64_t base,
                 const std::function<void(ARCHIVEHEADER&)>& change) {
    // The header is parsed, changed and written back over the same bytes, so base must be the
    // place where the archive begins in the image. A failed ASSERT leaves this helper but not the
    // test that called it.
    ARCHIVEHEADER header;
    ASSERT_TRUE(KFileParseHeaderCandidate(image.data() + base, KFILE_HEADER_SIZE, header));
    change(header);
    KByteWriter writer(image.data() + base, KFILE_HEADER_SIZE);
    ASSERT_TRUE(KFileWriteArchiveHeader(writer, header));
}

// Rewrites one entry of the block table of a built image.
void PatchBlock(std::vector<uint8_t>& image, uint32_t index, const std::function<void(BLOCKENTRY&)>& change) {
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    // The change is made on a deciphered copy, and the whole table is then encoded again in place.
    // Offsets in the copy count from the start of the image, on disk from the base, so the encoder
    // is given the base.
    std::vector<BLOCKENTRY> blocks = archive.blocks;
    change(blocks[index]);
    const uint64_t at = archive.base + archive.header.blockTableOffset;
    ASSERT_TRUE(KFileEncodeBlockTable(blocks.data(), uint32_t(blocks.size()), archive.base, image.data() + at,
                                      blocks.size() * KFILE_BLOCK_ENTRY_SIZE));
}

// The plain sector offset table of block `index` (not enciphered).
std::vector<uint32_t> SectorTable(const std::vector<uint8_t>& image, uint32_t index) {
    GrvArchive archive;
    EXPECT_EQ(GrvOpenArchive(image, archive), 0u);
    const BLOCKENTRY& block = archive.blocks[index];
    const uint32_t count = KFileSectorCount(block.fileSize, archive.sectorSize);
    // One value per sector and one for the end of the last: 3 * 4096 bytes give 3 sectors and 4
    // values, an empty file gives the single value 4. The table stands at the start of the block's
    // data, so a file stored without sectors would have its own bytes read as offsets here.
    std::vector<uint32_t> offsets(count + 1);
    for (uint32_t i = 0; i <= count; ++i)
        offsets[i] = KLoadLE32(image.data() + block.offset + i * 4);
    return offsets;
}

void WriteSectorTable(std::vector<uint8_t>& image, uint64_t blockOffset,
                      const std::vector<uint32_t>& offsets) {
    for (size_t i = 0; i < offsets.size(); ++i)
        KStoreLE32(image.data() + blockOffset + i * 4, offsets[i]);
}

} // namespace

TEST(GrvBuilder, EveryStorageFormRoundTrips) {
    struct Case {
        const char* name;
        size_t size;
        GrvFileOptions options;
    };
    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvFileOptions cipher;
    cipher.encrypt = true;
    GrvFileOptions adjusted;
    adjusted.encrypt = true;
    adjusted.adjustKey = true;
    GrvFileOptions sectorsCipher = sectors;
    sectorsCipher.encrypt = true;
    sectorsCipher.adjustKey = true;
    // The sizes lie around the 4096-byte sector: one exactly full, one a single byte over, one
    // that ends in six bytes, which is a whole cipher word and two bytes more, and files with
    // nothing in them.
    const Case kCases[] = {
        {"plain\\small.txt", 100, {}},
        {"plain\\three.bin", 3 * 4096 + 17, {}},
        {"plain\\empty.bin", 0, {}},
        {"sectors\\one.bin", 4096, sectors},
        {"sectors\\many.bin", 5 * 4096 + 3, sectors},
        {"sectors\\empty.bin", 0, sectors},
        {"cipher\\a.bin", 2 * 4096 + 6, cipher},
        {"cipher\\b.bin", 4097, adjusted},
        {"cipher\\c.bin", 3 * 4096 + 1, sectorsCipher},
        {"cipher\\d.bin", 0, sectorsCipher},
    };
    GrvBuilder builder;
    uint32_t seed = 1;
    for (const Case& c : kCases)
        builder.AddFile(c.name, Pattern(c.size, seed++), c.options);
    const std::vector<uint8_t> image = BuildImage(builder);

    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    EXPECT_EQ(archive.base, 0u);
    EXPECT_EQ(archive.sectorSize, 4096u);
    // Both loops step the seed once per case, so this restart gives each file the pattern it was
    // built from. Data taken from a neighbour's block would not match.
    seed = 1;
    for (const Case& c : kCases) {
        std::vector<uint8_t> data;
        EXPECT_EQ(Extract(archive, c.name, data), 0u) << c.name;
        EXPECT_EQ(data, Pattern(c.size, seed++)) << c.name;
    }
}

TEST(GrvBuilder, SizeZeroFilesHaveNoSectors) {
    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvBuilder builder;
    builder.AddFile("zero.plain", {});
    builder.AddFile("zero.sectors", {}, sectors);
    const std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    // The plain form stores nothing for an empty file, yet its block still has a place in the
    // image. The sectored form stores its offset table, whose one value, 4, is the table's own
    // length.
    EXPECT_EQ(archive.blocks[0].storedSize, 0u);
    EXPECT_NE(archive.blocks[0].offset, 0u);
    EXPECT_EQ(archive.blocks[1].storedSize, 4u) << "one table value, no sector";
    EXPECT_EQ(SectorTable(image, 1), std::vector<uint32_t>{4});
    std::vector<uint8_t> data{1};
    EXPECT_EQ(Extract(archive, "zero.sectors", data), 0u);
    EXPECT_TRUE(data.empty());
}

TEST(GrvBuilder, AppendedArchiveIsFoundAtItsBaseAndCountsFromIt) {
    GrvArchiveOptions options;
    // 1000 bytes do not end on a multiple of 512, so the archive begins at the next one, 1024.
    options.prefix = Pattern(1000, 99);
    // A fake tag at 512 with too small a header size must not stop the search.
    std::memcpy(options.prefix.data() + 512, "GRV\x1A\x10\x00\x00\x00", 8);
    GrvFileOptions adjusted;
    adjusted.encrypt = true;
    adjusted.adjustKey = true;
    GrvBuilder builder(options);
    builder.AddFile("rez\\a.txt", Bytes("the first file"));
    builder.AddFile("rez\\b.bin", Pattern(9000, 5), adjusted);
    const std::vector<uint8_t> image = BuildImage(builder);
    EXPECT_EQ(0, memcmp(image.data(), options.prefix.data(), 1000)) << "the other file is kept";

    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    EXPECT_EQ(archive.base, 1024u);
    EXPECT_EQ(archive.blocks[0].offset, 1024u + 32) << "in memory offsets count from the disk file's start";
    // On disk they count from the base.
    std::vector<uint8_t> raw(image.begin() + ptrdiff_t(1024 + archive.header.blockTableOffset),
                             image.begin() + ptrdiff_t(1024 + archive.header.blockTableOffset + 32));
    // The two 16-byte entries are deciphered by hand, because the reader's copy already has the
    // base added. The first word is the first file's offset: 32 on disk, 1056 in memory.
    KFileDecryptBlock(raw.data(), 32, KFileBlockTableKey());
    EXPECT_EQ(KLoadLE32(raw.data()), 32u);
    EXPECT_EQ(archive.header.archiveSize, image.size() - 1024);

    std::vector<uint8_t> data;
    ASSERT_EQ(Extract(archive, "rez\\a.txt", data), 0u);
    EXPECT_EQ(data, Bytes("the first file"));
    ASSERT_EQ(Extract(archive, "REZ\\B.BIN", data), 0u) << "names are looked up without ASCII case";
    EXPECT_EQ(data, Pattern(9000, 5)) << "the adjusted key uses the offset from the base";
}

TEST(GrvBuilder, SeveralLocalesOfOneName) {
    GrvFileOptions german, french, platform3;
    german.locale = 0x407;
    french.locale = 0x40C;
    platform3.platform = 3;
    GrvBuilder builder;
    builder.AddFile("rez\\stat_txt.tbl", Bytes("neutral"));
    builder.AddFile("rez\\stat_txt.tbl", Bytes("deutsch"), german);
    builder.AddFile("rez\\stat_txt.tbl", Bytes("francais"), french);
    builder.AddFile("rez\\only3.tbl", Bytes("platform 3"), platform3);
    const std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    struct Case {
        const char* name;
        uint16_t locale;
        uint8_t platform;
        const char* text;
    };
    // 0x411 has no entry and falls back to the neutral one. Platform 2 gets the 0x407 entry stored
    // under platform 0. The last case finds a neutral-locale entry through its matching platform,
    // though 0x407 was asked for.
    const Case kCases[] = {
        {"rez\\stat_txt.tbl", 0, 0, "neutral"},      {"rez\\stat_txt.tbl", 0x407, 0, "deutsch"},
        {"rez\\stat_txt.tbl", 0x40C, 0, "francais"}, {"rez\\stat_txt.tbl", 0x411, 0, "neutral"},
        {"rez\\stat_txt.tbl", 0x407, 2, "deutsch"},  {"rez\\only3.tbl", 0x407, 3, "platform 3"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> data;
        ASSERT_EQ(Extract(archive, c.name, data, c.locale, c.platform), 0u) << c.text;
        EXPECT_EQ(data, Bytes(c.text));
    }
    std::vector<uint8_t> data;
    EXPECT_EQ(Extract(archive, "rez\\only3.tbl", data, 0, 0), KFILE_ERROR_NOT_FOUND)
        << "a neutral-locale entry of another platform is never returned";
}

TEST(GrvBuilder, DeletedSlotDoesNotEndTheSearchButAnAbsentNameIsNotFound) {
    GrvArchiveOptions options;
    options.hashTableCount = 16;
    GrvBuilder builder(options);
    // The order matters: the deleted entry takes the slot the name hashes to and pushes the file
    // of the same name into the next. Added the other way round, the file would be found at once
    // and no deleted slot would be crossed.
    builder.AddDeletedEntry("maps\\old.chk");
    builder.AddFile("maps\\old.chk", Bytes("replaced"));
    std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    const uint32_t first = KFileHashString("maps\\old.chk", KFILE_HASH_SLOT) & 15;
    EXPECT_EQ(archive.hashes[first].blockIndex, KFILE_HASH_DELETED);
    // The next slot wraps from 15 to 0. Block index 0 shows that the deleted entry, though added
    // first, took up no block.
    EXPECT_EQ(archive.hashes[(first + 1) & 15].blockIndex, 0u);

    std::vector<uint8_t> data;
    EXPECT_EQ(Extract(archive, "maps\\old.chk", data), 0u);
    EXPECT_EQ(data, Bytes("replaced"));
    EXPECT_EQ(Extract(archive, "maps\\never.chk", data), KFILE_ERROR_NOT_FOUND);

    // Turning the deleted slot into a never-used one hides the file behind it.
    std::vector<HASHENTRY> hashes = archive.hashes;
    hashes[first].blockIndex = KFILE_HASH_FREE;
    ASSERT_TRUE(
        KFileEncodeHashTable(hashes.data(), 16, image.data() + archive.header.hashTableOffset, 16 * 16));
    // The archive keeps its own decoded hash table, so the edit counts only after a new open.
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    EXPECT_EQ(Extract(archive, "maps\\old.chk", data), KFILE_ERROR_NOT_FOUND);

    // The list still has the file that the name lookup cannot reach, since its hash slot and block
    // are intact.
    const auto list = GrvListArchive(archive);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].slot, (first + 1) & 15);
}

TEST(GrvBuilder, EncipheredTailOfOneToThreeBytesStaysPlain) {
    for (const uint32_t tail : {1u, 2u, 3u}) {
        GrvFileOptions cipher;
        cipher.encrypt = true;
        // The second sector holds two whole words and then the tail. The cipher works on four-byte
        // words, so with tail 3 the file has 4107 bytes, of which the last 3 stay as they are.
        const std::vector<uint8_t> plain = Pattern(4096 + 8 + tail, tail);
        GrvBuilder builder;
        builder.AddFile("sound\\tail.wav", plain, cipher);
        const std::vector<uint8_t> image = BuildImage(builder);
        GrvArchive archive;
        ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
        // This form has no offset table in front, so a byte has the same index in the stored data
        // as in the plain data.
        const uint8_t* stored = image.data() + archive.blocks[0].offset;
        const size_t size = plain.size();
        EXPECT_NE(0, memcmp(stored + 4096, plain.data() + 4096, 8)) << "whole words are enciphered";
        EXPECT_EQ(0, memcmp(stored + size - tail, plain.data() + size - tail, tail)) << "tail " << tail;
        std::vector<uint8_t> data;
        ASSERT_EQ(Extract(archive, "sound\\tail.wav", data), 0u);
        EXPECT_EQ(data, plain);
    }
}

TEST(GrvBuilder, SectorsThatDoNotShrinkAreStoredPlainIncludingTheLast) {
    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvBuilder builder;
    builder.AddFile("arr\\units.dat", Pattern(2 * 4096 + 100, 3), sectors);
    const std::vector<uint8_t> image = BuildImage(builder);
    const std::vector<uint32_t> offsets = SectorTable(image, 0);
    // Three sectors need four values: 16, 4112, 8208 and 8308. The first is the length of the
    // table itself, and the last counts the table in, so it equals the block's stored size.
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_EQ(offsets[0], 16u);
    EXPECT_EQ(offsets[1] - offsets[0], 4096u);
    EXPECT_EQ(offsets[3] - offsets[2], 100u) << "the last sector's stored length is its plain length";
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    EXPECT_EQ(archive.blocks[0].storedSize, offsets[3]);
    std::vector<uint8_t> data;
    ASSERT_EQ(Extract(archive, "arr\\units.dat", data), 0u);
    EXPECT_EQ(data, Pattern(2 * 4096 + 100, 3));
}

TEST(GrvBuilder, NamesWithHighBytesAreDistinctAndFound) {
    GrvBuilder builder;
    // 0xE9 and 0xC9 differ by 0x20, as ASCII letters of two cases do. Folding must stop at ASCII:
    // if it joined these bytes, the two files would be one name in one locale, which Build
    // refuses.
    builder.AddFile("rez\\\xE9t\xE9.txt", Bytes("lower"));
    builder.AddFile("rez\\\xC9T\xC9.txt", Bytes("upper"));
    const std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    std::vector<uint8_t> data;
    ASSERT_EQ(Extract(archive, "REZ\\\xE9T\xE9.TXT", data), 0u);
    EXPECT_EQ(data, Bytes("lower"));
    ASSERT_EQ(Extract(archive, "rez\\\xC9t\xC9.txt", data), 0u);
    EXPECT_EQ(data, Bytes("upper"));
}

TEST(GrvBuilder, SignatureSlotIsReservedPlainAndHandedToTheSigner) {
    GrvArchiveOptions options;
    // 64 is the length of the signature alone. The slot is 72 bytes, as 8 bytes stand before the
    // signature, and that is why the signer writes at offset + 8.
    options.signatureBytes = 64;
    options.prefix = Pattern(600, 1);
    GrvBuilder builder(options);
    builder.AddFile("a.txt", Bytes("signed data"));
    GrvSignatureSlot seen;
    // The signer runs inside Build and writes straight into the image. The slot's offset counts
    // from the start of the image, base included.
    builder.SetSigner([&seen](std::vector<uint8_t>& image, const GrvSignatureSlot& slot, std::string&) {
        seen = slot;
        image[slot.offset + 8] = 0x5A; // first signature byte
        return true;
    });
    const std::vector<uint8_t> image = BuildImage(builder);
    EXPECT_EQ(seen.base, 1024u);
    EXPECT_EQ(seen.size, 72u);
    EXPECT_EQ(seen.archiveSize, image.size() - 1024);

    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    const HASHENTRY* entry = GrvFindFile(archive, kGrvSignatureName, 0, 0);
    ASSERT_NE(entry, nullptr);
    const BLOCKENTRY& block = archive.blocks[entry->blockIndex];
    EXPECT_TRUE(KFileSignatureBlockUsable(block));
    EXPECT_EQ(block.offset, seen.offset);
    std::vector<uint8_t> data;
    ASSERT_EQ(Extract(archive, kGrvSignatureName, data), 0u);
    ASSERT_EQ(data.size(), 72u);
    EXPECT_EQ(KLoadLE32(data.data()), 0u) << "kind 0";
    EXPECT_EQ(data[8], 0x5A);
}

TEST(GrvBuilder, RefusesBadRequests) {
    std::string error;
    std::vector<uint8_t> image;
    {
        GrvBuilder builder;
        builder.AddFile("same.txt", Bytes("1"));
        builder.AddFile("SAME.TXT", Bytes("2"));
        EXPECT_FALSE(builder.Build(image, error)) << "one name twice in one locale";
    }
    {
        GrvArchiveOptions options;
        // 2 is a valid table size, so the refusal comes from the three files alone.
        options.hashTableCount = 2;
        GrvBuilder builder(options);
        for (const char* name : {"a", "b", "c"})
            builder.AddFile(name, Bytes(name));
        EXPECT_FALSE(builder.Build(image, error)) << "more entries than slots";
    }
    {
        GrvArchiveOptions options;
        options.hashTableCount = 12;
        GrvBuilder builder(options);
        EXPECT_FALSE(builder.Build(image, error)) << "not a power of two";
    }
    {
        GrvArchiveOptions options;
        options.prefix.resize(600);
        // The prefix covers bytes 0 to 599, so an archive at 512 would overwrite its last 88
        // bytes.
        options.base = 512;
        GrvBuilder builder(options);
        EXPECT_FALSE(builder.Build(image, error)) << "base inside the prefix";
    }
}

// Options that would make an image of gigabytes are refused before anything
// is allocated, with a message.
TEST(GrvBuilder, RefusesImagesLargerThanItsLimitBeforeAllocating) {
    struct Case {
        const char* what;
        uint32_t hashTableCount;
        uint32_t base;
        uint32_t signatureBytes;
    };
    // Each value keeps to the other rules, so the size limit must be what refuses it: 2^31 is a
    // power of two, and at 16 bytes an entry makes 32 GiB; 0xFFFFFE00 is a multiple of 512;
    // 0xFFFFFFF0 still fits in 32 bits after the 8 bytes before the signature are added.
    constexpr Case kCases[] = {
        {"hash table of 2^31 entries", 0x80000000u, 0, 0},
        {"base near 4 GiB", 0, 0xFFFFFE00u, 0},
        {"signature of 4 GiB", 0, 0, 0xFFFFFFF0u},
    };
    for (const Case& c : kCases) {
        GrvArchiveOptions options;
        options.hashTableCount = c.hashTableCount;
        options.base = c.base;
        options.signatureBytes = c.signatureBytes;
        GrvBuilder builder(options);
        builder.AddFile("a.txt", Bytes("a"));
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(builder.Build(image, error)) << c.what;
        EXPECT_NE(error.find("more than"), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(image.empty()) << c.what;
    }
}

#ifdef KORV_TOOLS_DIR
TEST(GrvTool, HugeOptionsEndWithAMessageAndExitCodeOne) {
    testsupport::TestHome home;
    home.Write("a.txt", "a");
    const std::string tool = std::string(KORV_TOOLS_DIR) + "/grvtool";
    // The three values of the test above, in decimal.
    for (const char* option : {"--hash-size 2147483648", "--base 4294966784", "--signature 4294967280"}) {
        const std::string command = tool + " create " + home.File("out.grv") + " " + option + " " +
                                    home.File("a.txt") + " 2>" + home.File("err.txt");
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 1) << option;
        EXPECT_NE(home.Read("err.txt").find("grvtool: the archive would take"), std::string::npos) << option;
    }
}
#endif

// A write that fails leaves an existing output file as it was.
TEST(GrvBuilder, FailedWriteKeepsTheExistingFile) {
    testsupport::TestHome home;
    home.Write("out.grv", "the archive written before");
    GrvBuilder builder;
    builder.AddFile("a.txt", Pattern(20000, 3));
    host::SetWriteFaultHook([](host::FileHandle, size_t) { return uint32_t(ENOSPC); });
    std::string error;
    // EXPECT lets the test go on to remove the hook even when this fails. The hook stays set until
    // it is replaced and would break later writes.
    EXPECT_FALSE(builder.WriteToFile(home.File("out.grv"), error));
    host::SetWriteFaultHook({});
    EXPECT_EQ(home.Read("out.grv"), "the archive written before");
    EXPECT_TRUE(builder.WriteToFile(home.File("out.grv"), error)) << error;
    // The builder can be used again: a later Build gives an image as long as the file just
    // written.
    EXPECT_EQ(home.Read("out.grv").size(), BuildImage(builder).size());
}

TEST(GrvReader, BlockWithoutTheFileFlagOrOutsideTheTableIsRefused) {
    GrvFileOptions missing;
    // The name keeps its hash entry and block, but the block lacks the flag that marks a file.
    // Lookup succeeds and the block check fails, hence BAD_BLOCK and not NOT_FOUND.
    missing.exists = false;
    GrvBuilder builder;
    builder.AddFile("gone.txt", Bytes("x"), missing);
    std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    std::vector<uint8_t> data;
    EXPECT_EQ(Extract(archive, "gone.txt", data), KFILE_ERROR_BAD_BLOCK);
    EXPECT_EQ(GrvReadBlock(archive, 1, 0, data), KFILE_ERROR_BAD_BLOCK);
}

TEST(GrvReader, RefusesEveryUnsafeHeader) {
    GrvArchiveOptions options;
    options.prefix.resize(1024, 0xEE);
    GrvBuilder builder(options);
    builder.AddFile("a.txt", Bytes("data"));
    const std::vector<uint8_t> good = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(good, archive), 0u);
    const uint64_t size = good.size() - 1024;
    struct Case {
        const char* what;
        std::function<void(ARCHIVEHEADER&)> change;
        KFileHeaderFault fault;
    };
    // Each change breaks one rule of a good header. At 16 bytes an entry, 0x80000000 hash entries,
    // a power of two and so a valid count, need 2^35 bytes; 0x10000001 block entries need 2^32 +
    // 16, which would look like 16 in 32 bits. A hash table offset of size - 8 leaves room for
    // half an entry. The offset 0xFFFFFFF8 plus one entry would wrap round to 8 and seem to lie
    // inside.
    const Case kCases[] = {
        {"sector size above 16 MiB", [](ARCHIVEHEADER& h) { h.sectorShift = 16; },
         KFileHeaderFault::SectorSize},
        {"sector size of 0", [](ARCHIVEHEADER& h) { h.sectorShift = 31; }, KFileHeaderFault::SectorSize},
        {"hash count 0", [](ARCHIVEHEADER& h) { h.hashTableCount = 0; }, KFileHeaderFault::HashCount},
        {"hash count 3", [](ARCHIVEHEADER& h) { h.hashTableCount = 3; }, KFileHeaderFault::HashCount},
        {"hash bytes overflow", [](ARCHIVEHEADER& h) { h.hashTableCount = 0x80000000; },
         KFileHeaderFault::TableSizeOverflow},
        {"block bytes overflow", [](ARCHIVEHEADER& h) { h.blockTableCount = 0x10000001; },
         KFileHeaderFault::TableSizeOverflow},
        {"hash table past the end", [size](ARCHIVEHEADER& h) { h.hashTableOffset = uint32_t(size) - 8; },
         KFileHeaderFault::HashTablePastEnd},
        {"block table past the end", [](ARCHIVEHEADER& h) { h.blockTableCount += 1; },
         KFileHeaderFault::BlockTablePastEnd},
        {"block table offset wraps", [](ARCHIVEHEADER& h) { h.blockTableOffset = 0xFFFFFFF8; },
         KFileHeaderFault::BlockTablePastEnd},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> image = good;
        PatchHeader(image, 1024, c.change);
        EXPECT_EQ(GrvOpenArchive(image, archive), KFILE_ERROR_BAD_ARCHIVE) << c.what;
        EXPECT_EQ(archive.fault, c.fault) << c.what;
    }

    std::vector<uint8_t> noHeader(good.begin(), good.begin() + 1024);
    EXPECT_EQ(GrvOpenArchive(noHeader, archive), KFILE_ERROR_BAD_ARCHIVE);
    // The archive object was last used for a refused header, so None also shows that opening
    // clears the old fault.
    EXPECT_EQ(archive.fault, KFileHeaderFault::None) << "no header found at all";
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 1024 + 31);
    EXPECT_EQ(GrvOpenArchive(truncated, archive), KFILE_ERROR_BAD_ARCHIVE) << "a short header read";
}

TEST(GrvReader, DamagedSectorOffsetTablesGiveNoBytes) {
    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvBuilder builder;
    builder.AddFile("f.bin", Pattern(3 * 4096, 7), sectors);
    const std::vector<uint8_t> good = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(good, archive), 0u);
    const uint64_t at = archive.blocks[0].offset;
    const std::vector<uint32_t> offsets = SectorTable(good, 0); // 16, 4112, 8208, 12304

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Offsets must not decrease and the last must not pass the stored size, here 12304. In the
    // first case bad[2] becomes 4111, below the 4112 before it; in the second bad[3] becomes
    // 12305. A stored size of 15 cannot hold the 16-byte table. A file size of 0xFFFFFFFF means
    // 1048576 sectors and a table of 4194308 bytes.
    const Case kCases[] = {
        {"decreasing values",
         [&](std::vector<uint8_t>& image) {
             std::vector<uint32_t> bad = offsets;
             bad[2] = bad[1] - 1;
             WriteSectorTable(image, at, bad);
         }},
        {"last value past the stored size",
         [&](std::vector<uint8_t>& image) {
             std::vector<uint32_t> bad = offsets;
             bad[3] += 1;
             WriteSectorTable(image, at, bad);
         }},
        {"huge last value",
         [&](std::vector<uint8_t>& image) {
             std::vector<uint32_t> bad = offsets;
             bad[3] = 0xFFFFFFFF;
             WriteSectorTable(image, at, bad);
         }},
        {"stored size smaller than the table",
         [&](std::vector<uint8_t>& image) {
             PatchBlock(image, 0, [](BLOCKENTRY& b) { b.storedSize = 15; });
         }},
        {"file size whose table cannot fit",
         [&](std::vector<uint8_t>& image) {
             PatchBlock(image, 0, [](BLOCKENTRY& b) { b.fileSize = 0xFFFFFFFF; });
         }},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        // Opening still succeeds: sector tables are first looked at when a file is extracted.
        ASSERT_EQ(GrvOpenArchive(image, archive), 0u) << c.what;
        // Old contents must be gone after a failure, or a caller could take them for file data.
        std::vector<uint8_t> data{1, 2, 3};
        EXPECT_EQ(Extract(archive, "f.bin", data), GRV_ERROR_SHORT_READ) << c.what;
        EXPECT_TRUE(data.empty()) << c.what;
    }
}

TEST(GrvReader, OversizedPlainSectorIsReadOnlyAsFarAsItsPlainLength) {
    // A one-sector file whose sector claims far more stored bytes than it has:
    // only the plain length is fetched, so the read neither allocates for nor
    // reaches the claimed end, which lies past the image.
    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvBuilder builder;
    builder.AddFile("big.bin", Pattern(1000, 4), sectors);
    std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    // The two values rise and the end agrees with the stored size set below, so the table passes
    // the checks of the test above. With the old stored size, the end would lie past it and the
    // read would fail as there.
    WriteSectorTable(image, archive.blocks[0].offset, {8, 0x7FFFFFF0});
    PatchBlock(image, 0, [](BLOCKENTRY& b) { b.storedSize = 0x7FFFFFF0; });
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    std::vector<uint8_t> data;
    ASSERT_EQ(Extract(archive, "big.bin", data), 0u);
    EXPECT_EQ(data, Pattern(1000, 4));
}

TEST(GrvReader, DataPastTheImageIsAShortRead) {
    GrvBuilder builder;
    builder.AddFile("cut.bin", Pattern(5000, 2));
    std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    // 100 of the 5000 bytes are left before the image ends. The reader hands these back along with
    // the error, where a damaged sector table gives nothing, so the return code has to be checked,
    // not the length of data.
    PatchBlock(image, 0, [&](BLOCKENTRY& b) { b.offset = image.size() - 100; });
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    std::vector<uint8_t> data;
    EXPECT_EQ(Extract(archive, "cut.bin", data), GRV_ERROR_SHORT_READ);
    EXPECT_EQ(data.size(), 100u) << "the bytes that are there";
}

namespace {

// Text that compresses well: words from a small vocabulary.
std::vector<uint8_t> Prose(size_t size, uint32_t seed) {
    const char* words[] = {"the ",     "orvani ", "kril ", "elthari ", "gather ",
                           "crystal ", "and ",    "gas ",  "\r\n"};
    std::vector<uint8_t> out;
    uint32_t x = seed + 1;
    while (out.size() < size) {
        // A linear congruential step; its low bits repeat after a few steps, so the word is picked
        // from the upper half. The 9 must match the number of words above.
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 9];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(size);
    return out;
}

} // namespace

TEST(GrvBuilder, CompressedFilesRoundTripAndShrink) {
    struct Case {
        const char* name;
        uint8_t mask;
        bool implode;
        bool encrypt;
    };
    // Imploding is reached in two ways: as bit 0x08 of the mask, or as a flag of the block with a
    // mask of 0. 0x09 joins it with the Huffman bit 0x01.
    const Case kCases[] = {
        {"huffman.txt", 0x01, false, false},       {"implode_in_mask.txt", 0x08, false, false},
        {"both.txt", 0x09, false, false},          {"implode_flag.txt", 0, true, false},
        {"huffman_cipher.txt", 0x01, false, true}, {"implode_flag_cipher.txt", 0, true, true},
    };
    const std::vector<uint8_t> text = Prose(3 * 4096 + 777, 1);
    GrvBuilder builder;
    for (const Case& c : kCases) {
        GrvFileOptions options;
        options.compressionMask = c.mask;
        options.implode = c.implode;
        options.codecType = KCOMP_TYPE_TEXT;
        options.encrypt = c.encrypt;
        options.adjustKey = c.encrypt;
        builder.AddFile(c.name, text, options);
    }
    const std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const BLOCKENTRY& block = archive.blocks[i];
        // The stored size includes the offset table. For 13065 bytes the limit is 13065 / 5 * 4 =
        // 10452, so more than a fifth must be saved.
        EXPECT_LT(block.storedSize, block.fileSize / 5 * 4) << kCases[i].name;
        EXPECT_EQ((block.flags & KFILE_BLOCK_IMPLODE) != 0, kCases[i].implode) << kCases[i].name;
        std::vector<uint8_t> data;
        ASSERT_EQ(Extract(archive, kCases[i].name, data), 0u) << kCases[i].name;
        EXPECT_EQ(data, text) << kCases[i].name;
    }
}

TEST(GrvBuilder, IncompressibleSectorsAreStoredPlainBesideCompressedOnes) {
    // Sector 0 is text, sector 1 noise, the short last sector noise too.
    std::vector<uint8_t> data = Prose(4096, 2);
    const std::vector<uint8_t> noise = Pattern(4096 + 300, 8);
    data.insert(data.end(), noise.begin(), noise.end());
    GrvFileOptions options;
    options.compressionMask = 0x08;
    GrvBuilder builder;
    builder.AddFile("mixed.bin", data, options);
    const std::vector<uint8_t> image = BuildImage(builder);
    const std::vector<uint32_t> offsets = SectorTable(image, 0);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_LT(offsets[1] - offsets[0], 4096u);
    // Exactly 4096: no mask byte is put before a sector kept plain. With one, noise would take
    // more room than its plain form.
    EXPECT_EQ(offsets[2] - offsets[1], 4096u);
    EXPECT_EQ(offsets[3] - offsets[2], 300u) << "a last sector that does not shrink keeps its plain length";
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    std::vector<uint8_t> back;
    ASSERT_EQ(Extract(archive, "mixed.bin", back), 0u);
    EXPECT_EQ(back, data);
}

TEST(GrvReader, UndecodableSectorIsReported) {
    GrvFileOptions options;
    options.compressionMask = 0x01;
    GrvBuilder builder;
    builder.AddFile("bad.txt", Prose(4096, 3), options);
    std::vector<uint8_t> image = BuildImage(builder);
    GrvArchive archive;
    ASSERT_EQ(GrvOpenArchive(image, archive), 0u);
    const std::vector<uint32_t> offsets = SectorTable(image, 0);
    image[archive.blocks[0].offset + offsets[0]] = 0x02; // a mask byte with an undefined codec
    std::vector<uint8_t> data;
    // No new open is needed after the edit: the sector is read from the image at extraction time,
    // and the tables decoded earlier still hold.
    EXPECT_EQ(Extract(archive, "bad.txt", data), GRV_ERROR_BAD_SECTOR);
    EXPECT_TRUE(data.empty());
}
