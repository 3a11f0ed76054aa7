// The WAVE reader: chunks of odd size are followed by their pad byte, any
// chunk order before the data is read, and every cut or damaged file is
// refused rather than read past its end.
#include "sound/SoundCache.h"
#include "tools/WaveWriter.h"

#include <gtest/gtest.h>

namespace {

const tools::WaveFormatSpec kMono16{1, 22050, 16};

// Each byte is 7 more than the one before, modulo 256, so data read from one byte too early or too
// late cannot compare equal.
std::vector<uint8_t> Data(uint32_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(i * 7 + 1);
    return data;
}

// A chunk list written by hand: code, size field, bytes, pad byte when odd.
void AppendChunk(std::vector<uint8_t>& out, const char* code, const std::vector<uint8_t>& bytes, bool pad) {
    out.insert(out.end(), code, code + 4);
    // The size field holds the length without the pad byte: 17 bytes give a field of 17 but take
    // up 18.
    const uint32_t n = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (pad && (n & 1))
        out.push_back(0);
}

TEST(WaveTest, OddChunksBeforeTheFormatAndTheDataAreSkippedWithTheirPadByte) {
    struct Case {
        std::vector<uint32_t> oddSizes;
    };
    // The even 2 between 7 and 9 must be skipped without a pad byte.
    const Case kCases[] = {{{1}}, {{3, 5}}, {{7, 2, 9}}};
    for (const Case& c : kCases) {
        std::vector<tools::WaveChunk> before;
        for (const uint32_t n : c.oddSizes)
            before.push_back({"LIST", std::vector<uint8_t>(n, 0xAB)});
        const std::vector<uint8_t> data = Data(300);
        std::vector<uint8_t> file = tools::WriteWave(kMono16, data, before);
        // ParseWave takes the file's length in size and leaves the length of the data there, here
        // 300.
        uint32_t size = uint32_t(file.size());
        host::SoundFormat format{};
        const uint8_t* at = ParseWave(file.data(), size, format, nullptr);
        ASSERT_NE(at, nullptr) << c.oddSizes.size();
        EXPECT_EQ(size, 300u);
        EXPECT_EQ(std::vector<uint8_t>(at, at + size), data);
        EXPECT_EQ(format.samplesPerSecond, 22050u);
        EXPECT_EQ(format.blockAlign, 2u);
    }
}

TEST(WaveTest, AnOddSizedFormatChunkIsFollowedByItsPad) {
    // Format 1, one channel, 0x5622 = 22050 samples and 0xAC44 = 44100 bytes a second, 2 bytes a
    // block, 16 bits, and one more byte to make the length odd.
    std::vector<uint8_t> fmt = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0}; // 17 bytes
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    AppendChunk(body, "fmt ", fmt, true);
    AppendChunk(body, "data", Data(4), true);
    // The RIFF size stays 0 and the file must still be accepted, so the reader may not rely on it.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    file.insert(file.end(), body.begin(), body.end());
    uint32_t size = uint32_t(file.size());
    host::SoundFormat format{};
    ASSERT_NE(ParseWave(file.data(), size, format, nullptr), nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(format.bitsPerSample, 16u);
}

TEST(WaveTest, CutOrDamagedFilesAreRefused) {
    const std::vector<uint8_t> good = tools::WriteWave(kMono16, Data(200));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // One byte short of the 12 that hold "RIFF", the size and "WAVE".
    cases.push_back({"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'X';
    cases.push_back({"not WAVE", notWave});
    cases.push_back({"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // 12 bytes of header, 8 of chunk head and 16 of format make 36, so the file ends just where
    // the data chunk would start.
    cases.push_back({"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)});
    std::vector<uint8_t> shortFmt = good;
    shortFmt[16] = 12; // "fmt " of 12 bytes
    cases.push_back({"short format", shortFmt});
    std::vector<uint8_t> hugeChunk = good;
    // Added to offset 20 in 32 bits, this size would wrap round to 19 and seem to lie inside the
    // file.
    hugeChunk[16] = 0xFF, hugeChunk[17] = 0xFF, hugeChunk[18] = 0xFF, hugeChunk[19] = 0xFF;
    cases.push_back({"format past the end", hugeChunk});
    for (Case& c : cases) {
        uint32_t size = uint32_t(c.file.size());
        host::SoundFormat format{};
        const char* why = nullptr;
        EXPECT_EQ(ParseWave(c.file.data(), size, format, &why), nullptr) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
}

TEST(WaveTest, DurationsAreComputedWithoutOverflow) {
    const host::SoundFormat cd{1, 2, 44100, 176400, 4, 16};
    EXPECT_EQ(SoundDurationMs(176400, cd), 1000u);
    EXPECT_EQ(SoundDurationMs(0xFFFFFFF0u, cd), 24347887u); // 4 GiB x 1000 needs 64 bits
    // A format of zeros has 0 bytes a second, which must give 0 rather than a division by zero.
    EXPECT_EQ(SoundDurationMs(100, host::SoundFormat{}), 0u);
}

} // namespace
