/*
 * Checks the compressed block format by writing blocks to temporary files and reading them back,
 * whole or damaged. A block is a CRC word and a chunk count, then a length word and the stored
 * bytes for each chunk of up to 8192 bytes. WriteBlock and ReadBlock turn the file interface into
 * byte vectors, so a test can look at single words with Word or alter bytes between writing and
 * reading. Compressible and Noise supply data that shrinks and data that does not.
 */
#include "kavel/core/Implode.h"
#include "state/CompressedBlock.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// unique_ptr skips the deleter for a null pointer, so fclose is not called when tmpfile fails.
// Closing also removes the temporary file.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The phrase has 16 characters, so i % 16 never reaches its terminating zero, and each 4096 bytes
// raise the letters by one: byte 0 is 'm', byte 4096 is 'n'.
std::vector<uint8_t> Compressible(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t("match heartbeat "[i % 16] + (i / 4096));
    return bytes;
}

std::vector<uint8_t> Noise(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the byte is taken from
        // bits 23 to 30.
        b = uint8_t(seed >> 23);
    }
    return bytes;
}

// Writes a block to a fresh temporary file and returns the file's bytes.
std::vector<uint8_t> WriteBlock(const std::vector<uint8_t>& data, uint32_t* stored = nullptr) {
    File file(std::tmpfile());
    const uint32_t result = WriteCompressedBlock(data.data(), uint32_t(data.size()), file.get());
    if (stored)
        *stored = result;
    // The position after writing is the block's length, so it must be taken before the rewind.
    std::vector<uint8_t> bytes(size_t(std::ftell(file.get())));
    std::rewind(file.get());
    if (!bytes.empty() && std::fread(bytes.data(), bytes.size(), 1, file.get()) != 1)
        bytes.clear();
    return bytes;
}

// Reads a block of `length` bytes from the given file bytes.
bool ReadBlock(const std::vector<uint8_t>& fileBytes, std::vector<uint8_t>& out, uint32_t length) {
    File file(std::tmpfile());
    if (!fileBytes.empty())
        std::fwrite(fileBytes.data(), fileBytes.size(), 1, file.get());
    std::rewind(file.get());
    out.assign(length, 0);
    return ReadCompressedBlock(out.data(), length, file.get()) == 1;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened first, as a shift by 24 in a signed int could reach the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

TEST(CompressedBlock, Crc32KnownAnswers) {
    // The register is returned without the usual final inversion: the common CRC of "abc" is
    // 0x352441C2, and this is its complement.
    EXPECT_EQ(Crc32Buffer("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(Crc32Buffer("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32Buffer("123456789", 9), 0x340BC6D9u); // NOT of the usual 0xCBF43926
}

// The register stepped one bit at a time: the plain form of the CRC.
uint32_t BitwiseCrc(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

TEST(CompressedBlock, Crc32MatchesTheBitwiseRegisterAtEveryLengthAndOffset) {
    const std::vector<uint8_t> noise = Noise(300, 11);
    // Offsets 0 to 8 cover each alignment within an eight-byte word, and steps of 7 bring the
    // length to each remainder modulo 8.
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t length = 0; length + offset <= noise.size(); length += 7)
            ASSERT_EQ(Crc32Buffer(noise.data() + offset, uint32_t(length)),
                      BitwiseCrc(noise.data() + offset, length))
                << offset << " " << length;
    }
}

TEST(CompressedBlock, RoundTripsEverySizeAndKind) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        // One for each started 8192 bytes: 20000 is 8192 + 8192 + 3616, so 3.
        uint32_t chunks;
    };
    const Case kCases[] = {
        {"one byte", {0x42}, 1},
        {"one chunk", Compressible(8192), 1},
        {"two chunks, the second of one byte", Compressible(8193), 2},
        {"three compressible chunks", Compressible(20000), 3},
        {"noise", Noise(20000, 7), 3},
    };
    for (const Case& c : kCases) {
        uint32_t stored = 0;
        const std::vector<uint8_t> file = WriteBlock(c.data, &stored);
        ASSERT_GE(file.size(), 12u) << c.name;
        EXPECT_EQ(Word(file, 0), Crc32Buffer(c.data.data(), uint32_t(c.data.size()))) << c.name;
        EXPECT_EQ(Word(file, 4), c.chunks) << c.name;
        EXPECT_EQ(file.size(), 8 + 4 * c.chunks + stored) << c.name;
        std::vector<uint8_t> back;
        EXPECT_TRUE(ReadBlock(file, back, uint32_t(c.data.size()))) << c.name;
        EXPECT_EQ(back, c.data) << c.name;
    }
}

TEST(CompressedBlock, CompressibleChunksShrinkAndNoiseIsStoredRaw) {
    const std::vector<uint8_t> text = Compressible(16384);
    uint32_t stored = 0;
    WriteBlock(text, &stored);
    EXPECT_LT(stored, 16384u / 2);

    // 16385 bytes are two full chunks and one byte. The length words lie at 8, 12 + 8192 and 16 +
    // 16384, as each follows the bytes of the chunk before it.
    const std::vector<uint8_t> noise = Noise(16385, 3);
    const std::vector<uint8_t> file = WriteBlock(noise, &stored);
    EXPECT_EQ(stored, 16385u);
    EXPECT_EQ(file.size(), 8u + 4 * 3 + 16385);
    EXPECT_EQ(Word(file, 8), 8192u);         // chunk 0 raw
    EXPECT_EQ(Word(file, 12 + 8192), 8192u); // chunk 1 raw
    EXPECT_EQ(Word(file, 16 + 16384), 1u);   // chunk 2: the last byte
}

TEST(CompressedBlock, ZeroLengthIsRefusedWithoutTouchingTheFile) {
    File file(std::tmpfile());
    uint8_t byte = 0;
    EXPECT_EQ(WriteCompressedBlock(&byte, 0, file.get()), 0u);
    EXPECT_EQ(std::ftell(file.get()), 0);
    EXPECT_EQ(ReadCompressedBlock(&byte, 0, file.get()), 0u);
    EXPECT_EQ(std::ftell(file.get()), 0);
}

TEST(CompressedBlock, DamagedBlocksAreRefused) {
    const std::vector<uint8_t> data = Compressible(20000);
    const std::vector<uint8_t> good = WriteBlock(data);
    std::vector<uint8_t> out;
    // The undamaged block must read back first, or the refusals below would prove nothing.
    ASSERT_TRUE(ReadBlock(good, out, 20000));

    struct Case {
        const char* name;
        size_t at; // byte to change (or the new size when truncating)
        bool truncate;
    };
    const Case kCases[] = {
        {"crc", 0, false},
        {"chunk count", 4, false},
        {"first chunk length", 8, false},
        {"imploded data", 40, false},
        {"last byte", good.size() - 1, false},
        {"cut inside the header", 6, true},
        {"cut inside a chunk", good.size() - 10, true},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bad = good;
        if (c.truncate)
            bad.resize(c.at);
        else
            bad[c.at] ^= 0x5A;
        EXPECT_FALSE(ReadBlock(bad, out, 20000)) << c.name;
    }
    // Read back with another length: the chunks or the total no longer fit.
    EXPECT_FALSE(ReadBlock(good, out, 19999));
    EXPECT_FALSE(ReadBlock(good, out, 20001));
}

TEST(CompressedBlock, AlteredRawDataFailsOnTheCrcAfterFillingTheBuffer) {
    const std::vector<uint8_t> noise = Noise(100, 9);
    std::vector<uint8_t> file = WriteBlock(noise);
    // The CRC, the count and the length word take 12 bytes and the raw data follows, so this flips
    // byte 50 of the data.
    file[12 + 50] ^= 0xFF;
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadBlock(file, out, 100));
    // The buffer holds the altered data although the read failed, so a caller has to go by the
    // result.
    EXPECT_EQ(out[50], uint8_t(noise[50] ^ 0xFF));
    EXPECT_EQ(out[99], noise[99]);
}

TEST(CompressedBlock, AStoredLengthBeyondTheBufferIsRefused) {
    // CRC, one chunk claiming 5000 bytes for a buffer of 100.
    std::vector<uint8_t> file = {0, 0, 0, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0};
    // The claimed bytes are really in the file, so a short read cannot be what refuses it.
    file.resize(file.size() + 5000, 0xAA);
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadBlock(file, out, 100));
}

TEST(CompressedBlock, AChunkThatExplodesPastOneChunkIsRefused) {
    // One implode stream of 9000 bytes stored as the first chunk of a
    // 16384-byte block: it fits the buffer but not a chunk.
    const std::vector<uint8_t> plain(9000, 0x11);
    std::vector<uint8_t> imploded(9000);
    std::vector<uint8_t> work(kImplodeWorkSize);
    ImplodeMemoryStream stream{plain.data(), 9000, 0, imploded.data(), 9000, 0};
    ASSERT_EQ(Implode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &stream, IMPLODE_BINARY, 1024),
              uint32_t(IMPLODE_OK));
    imploded.resize(stream.outputPosition);
    const uint32_t length = uint32_t(imploded.size());
    std::vector<uint8_t> file(12 + imploded.size(), 0);
    // 16384 / 8192 = 2, so the count agrees with the length asked for.
    file[4] = 2; // two chunks
    file[8] = uint8_t(length);
    file[9] = uint8_t(length >> 8);
    std::copy(imploded.begin(), imploded.end(), file.begin() + 12);
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadBlock(file, out, 16384));
}

} // namespace
