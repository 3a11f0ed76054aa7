// ADPCM codec: the stream layout, step-index controls, channel order, the
// capacity rules and damaged input.
#include "kavel/core/KCompAdpcm.h"

#include "tools/SampleData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Samples(std::initializer_list<int32_t> values) {
    Bytes bytes;
    for (const int32_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(uint32_t(v) >> 8));
    }
    return bytes;
}

int32_t SampleAt(const Bytes& bytes, size_t i) {
    return int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
}

Bytes Encode(const Bytes& input, uint32_t channels, uint32_t shift) {
    Bytes output(input.size() + 64);
    const uint32_t length = KCompAdpcmCompress(output.data(), uint32_t(output.size()), input.data(),
                                               uint32_t(input.size()), channels, shift);
    EXPECT_LT(length, output.size());
    output.resize(length);
    return output;
}

// Decodes from and into blocks of exact size, so that overruns are caught.
Bytes Decode(const Bytes& stream, uint32_t channels, uint32_t capacity) {
    std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), input.get());
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    const uint32_t length =
        KCompAdpcmDecompress(output.get(), capacity, input.get(), uint32_t(stream.size()), channels);
    EXPECT_LE(length, capacity);
    return Bytes(output.get(), output.get() + length);
}

TEST(KCompAdpcm, SilenceIsRepeatsThenSmallDataBytes) {
    const Bytes silence(2 * 400, 0);
    const Bytes stream = Encode(silence, 1, 5);
    ASSERT_EQ(stream.size(), 2u + 2 + 399);
    EXPECT_EQ(stream[0], 0);
    EXPECT_EQ(stream[1], 4);
    EXPECT_EQ(stream[2], 0);
    EXPECT_EQ(stream[3], 0);
    // The step index falls by one with each repeat until the step is too
    // small to matter; from there on only sign and zero magnitude remain.
    size_t i = 4;
    while (i < stream.size() && stream[i] == 0x80)
        ++i;
    EXPECT_GT(i, 4u + 20);
    for (; i < stream.size(); ++i)
        EXPECT_EQ(stream[i] & ~0x40, 0) << i;
    const Bytes plain = Decode(stream, 1, uint32_t(silence.size()));
    ASSERT_EQ(plain.size(), silence.size());
    for (size_t s = 0; s < 400; ++s)
        EXPECT_LE(std::abs(SampleAt(plain, s)), 1) << s;
}

TEST(KCompAdpcm, JumpRaisesTheStepBeforeTheDataByte) {
    Bytes input = Samples({0, 0, 30000, 30000});
    for (int i = 0; i < 20; ++i)
        input.insert(input.end(), {0x30, 0x75});
    const Bytes stream = Encode(input, 1, 5);
    // 0 (first), 0x80 for the second 0, then raises for the jump.
    ASSERT_GT(stream.size(), 7u);
    EXPECT_EQ(stream[4], 0x80);
    size_t raises = 0;
    while (stream[5 + raises] == 0x81)
        ++raises;
    EXPECT_GE(raises, 1u);
    EXPECT_LT(stream[5 + raises], 0x40); // a positive data byte follows
    const Bytes plain = Decode(stream, 1, uint32_t(input.size()));
    EXPECT_GT(SampleAt(plain, 2), 15000);
}

TEST(KCompAdpcm, RaiseForChannelOneIsFollowedByItsDataByte) {
    // Frames of (channel 0, channel 1): channel 0 stays silent, channel 1
    // jumps in the third frame.
    const Bytes input = Samples({0, 0, 0, 0, 0, 28000, 0, 28000, 0, 28000, 0, 28000, 0, 28000, 0, 28000});
    const Bytes stream = Encode(input, 2, 5);
    // Header and first samples, then the second frame and channel 0's byte
    // of the third, all repeats.
    ASSERT_GT(stream.size(), 12u);
    EXPECT_EQ(stream[6], 0x80);
    EXPECT_EQ(stream[7], 0x80);
    EXPECT_EQ(stream[8], 0x80);
    size_t at = 9;
    while (stream[at] == 0x81)
        ++at;
    EXPECT_GT(at, 9u);
    EXPECT_LT(stream[at], 0x40);     // channel 1's data byte
    EXPECT_EQ(stream[at + 1], 0x80); // then channel 0 again
    const Bytes plain = Decode(stream, 2, uint32_t(input.size()));
    ASSERT_EQ(plain.size(), input.size());
    EXPECT_EQ(SampleAt(plain, 4), 0);
    EXPECT_GT(SampleAt(plain, 5), 14000);
    EXPECT_EQ(SampleAt(plain, 6), 0);
}

TEST(KCompAdpcm, SmallCapacitiesStopBeforeTheirEnd) {
    const Bytes stream = Encode(Samples({1000, -1000, 1200, -1200, 1300, -1300}), 2, 5);
    EXPECT_EQ(Decode(stream, 2, 3), Samples({1000}));
    EXPECT_EQ(Decode(stream, 2, 5).size(), 4u);
    EXPECT_TRUE(Decode(stream, 2, 1).empty());
    EXPECT_TRUE(Decode({0, 4}, 1, 100).empty());
    EXPECT_TRUE(Decode({0, 4, 7}, 1, 100).empty());
}

TEST(KCompAdpcm, SoundSurvivesWithEveryShift) {
    for (const uint32_t channels : {1u, 2u}) {
        const Bytes sound = tools::SampleSound(4000, channels, 3);
        double previousError = 1e30;
        for (const uint32_t shift : {4u, 5u, 6u}) {
            const Bytes stream = Encode(sound, channels, shift);
            EXPECT_LT(stream.size(), sound.size() * 6 / 10);
            EXPECT_EQ(stream[1], shift - 1);
            const Bytes plain = Decode(stream, channels, uint32_t(sound.size()));
            ASSERT_EQ(plain.size(), sound.size());
            double signal = 0, error = 0;
            for (size_t i = 0; i < sound.size() / 2; ++i) {
                const double s = SampleAt(sound, i);
                const double d = SampleAt(plain, i) - s;
                signal += s * s;
                error += d * d;
            }
            EXPECT_GT(signal / error, 30.0) << channels << " " << shift;
            // More magnitude bits, less error.
            EXPECT_LT(error, previousError);
            previousError = error;
        }
    }
}

TEST(KCompAdpcm, CompressorReportsWhatDoesNotFit) {
    EXPECT_EQ(KCompAdpcmCompress(nullptr, 0, nullptr, 0, 1, 5), 2u);
    uint8_t small[8];
    const Bytes input = Samples({5, 6, 7});
    EXPECT_EQ(KCompAdpcmCompress(small, 3, input.data(), uint32_t(input.size()), 1, 5), 4u);
    EXPECT_EQ(KCompAdpcmCompress(small, 5, input.data(), uint32_t(input.size()), 2, 5), 6u);
    // Loud noise needs raise codes; however tight the capacity, nothing is
    // written past it and the result says it did not fit.
    const Bytes noise = tools::SampleRandom(2000, 4);
    for (uint32_t capacity = 6; capacity < 900; capacity += 7) {
        std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
        EXPECT_GE(KCompAdpcmCompress(output.get(), capacity, noise.data(), 2000, 2, 6), capacity) << capacity;
    }
}

TEST(KCompAdpcm, InputShorterThanOneFrameIsReadOnlyAsFarAsItGoes) {
    // One sample for two channels: only it is read, from a block of exactly
    // its size.
    std::unique_ptr<uint8_t[]> input(new uint8_t[2]{0x34, 0x12});
    Bytes output(16);
    const uint32_t length = KCompAdpcmCompress(output.data(), 16, input.get(), 2, 2, 5);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(output[2], 0x34);
    EXPECT_EQ(output[3], 0x12);
    EXPECT_EQ(KCompAdpcmCompress(output.data(), 16, nullptr, 0, 1, 5), 2u);
}

TEST(KCompAdpcm, DamagedStreamsStayInBounds) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        Bytes noise = tools::SampleRandom(200 + seed, seed);
        // Includes shift bytes far beyond the sample width.
        for (const uint32_t channels : {1u, 2u})
            EXPECT_LE(Decode(noise, channels, 300 + seed * 3).size(), 300 + seed * 3) << seed;
    }
}

} // namespace
