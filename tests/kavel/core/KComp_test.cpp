// Sector compression: the codec chain over every allowed mask, refused masks,
// stored-plain results, the level and type rules, and damaged sectors.
#include "kavel/core/KComp.h"

#include "kavel/core/KCompAdpcm.h"
#include "kavel/core/KErr.h"
#include "tools/SampleData.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Preset before calls that must leave the last error alone. Reading it back afterwards shows that
// the call wrote nothing there, which a preset of 0 could not tell from a cleared error.
constexpr uint32_t kUnsetError = 0x12345678;

// Compresses into a buffer of exactly the input's size, as the archive writer
// does, and returns the stored bytes.
Bytes Compress(const Bytes& input, uint32_t mask, uint32_t type = 0, uint32_t level = 0) {
    // The spare byte keeps data() non-null even for an empty input. The codec is told of
    // input.size() bytes only, so a result can never count on the extra one.
    Bytes output(input.size() + 1);
    uint32_t size = uint32_t(input.size());
    EXPECT_EQ(KCompCompress(output.data(), &size, input.data(), uint32_t(input.size()), mask, type, level),
              1u);
    // A size equal to the input's means the bytes were stored plain. That length is the only mark
    // of a plain result, so callers compare sizes before they read a mask from byte 0.
    EXPECT_LE(size, input.size());
    output.resize(size);
    return output;
}

// Decompresses into a heap block of exactly `capacity` bytes, so that any
// write past it is caught.
Bytes Decompress(const Bytes& stored, uint32_t capacity, uint32_t expectResult = 1) {
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    // The stored bytes get an exact block of their own as well, so a memory checker can also
    // notice reads past their end.
    std::unique_ptr<uint8_t[]> input(new uint8_t[stored.size()]);
    std::copy(stored.begin(), stored.end(), input.get());
    // Goes in as the capacity and comes back as the number of bytes produced.
    uint32_t size = capacity;
    EXPECT_EQ(KCompDecompress(output.get(), &size, input.get(), uint32_t(stored.size())), expectResult);
    EXPECT_LE(size, capacity);
    return Bytes(output.get(), output.get() + size);
}

// The ADPCM stages on their own, with the capacities the chain gives them.
Bytes AdpcmEncode(const Bytes& input, uint32_t channels, uint32_t shift) {
    Bytes packed(input.size() + 16);
    // The returned length cuts the buffer down to the stream itself, so a following stage is fed
    // no padding.
    packed.resize(KCompAdpcmCompress(packed.data(), uint32_t(packed.size()), input.data(),
                                     uint32_t(input.size()), channels, shift));
    return packed;
}

Bytes AdpcmDecode(const Bytes& packed, uint32_t channels, uint32_t capacity) {
    Bytes plain(capacity);
    plain.resize(
        KCompAdpcmDecompress(plain.data(), capacity, packed.data(), uint32_t(packed.size()), channels));
    return plain;
}

// ADPCM loses detail, so this result, and not the input, is what a decompressed sound sector has
// to equal.
Bytes AdpcmRoundTrip(const Bytes& input, uint32_t channels, uint32_t shift) {
    return AdpcmDecode(AdpcmEncode(input, channels, shift), channels, uint32_t(input.size()));
}

// Restates the rule by which the chain turns a level into an ADPCM shift: 0 gives 5, 1 and 2 give
// 4, 3 gives 6 and anything higher gives 5. AdpcmLevelChoosesTheHuffmanTable checks it against
// real streams, so a change to the rule has to be made here too.
uint32_t ShiftForLevel(uint32_t level) {
    return level == 0 ? 5 : level <= 2 ? 4 : level == 3 ? 6 : 5;
}

TEST(KComp, LosslessMasksRoundTrip) {
    const Bytes inputs[] = {tools::SampleText(4000, 1), tools::SampleBinary(5000, 2),
                            tools::SampleText(600, 3), Bytes(3000, 0x20)};
    for (const Bytes& input : inputs) {
        for (const uint32_t mask : {KCOMP_HUFFMAN, KCOMP_IMPLODE, KCOMP_HUFFMAN | KCOMP_IMPLODE}) {
            for (uint32_t type = 0; type < 9; ++type) {
                const Bytes stored = Compress(input, mask, type);
                // Tables that do not suit the data may leave it plain.
                if (type == 0 || mask != KCOMP_HUFFMAN) {
                    EXPECT_LT(stored.size(), input.size()) << mask << " " << type;
                }
                // Only a shortened result starts with a mask byte. It names the stages that were
                // kept, which may be fewer than were asked for but never others. At full length
                // byte 0 is plain data and says nothing about stages.
                if (stored.size() < input.size()) {
                    EXPECT_EQ(stored[0] & ~mask, 0u);
                }
                EXPECT_TRUE(Decompress(stored, uint32_t(input.size())) == input) << mask << " " << type;
            }
        }
    }
}

TEST(KComp, EveryAllowedMaskRoundTripsSound) {
    const Bytes mono = tools::SampleSound(3000, 1, 4);
    const Bytes stereo = tools::SampleSound(1500, 2, 5);
    constexpr uint32_t kBits[] = {KCOMP_ADPCM_MONO, KCOMP_ADPCM_STEREO, KCOMP_HUFFMAN, KCOMP_IMPLODE};
    // Each bit of the counter picks one entry of kBits. Combination 5, binary 0101, gives mono
    // ADPCM with Huffman, and combination 0 gives the empty mask.
    for (uint32_t combination = 0; combination < 16; ++combination) {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < 4; ++i)
            mask |= combination & (1u << i) ? kBits[i] : 0;
        for (const Bytes* input : {&mono, &stereo}) {
            for (const uint32_t level : {0u, 1u, 3u, 4u}) {
                const Bytes stored = Compress(*input, mask, 0, level);
                // A full-length result is the input itself, so its first byte is sample data and
                // no stage counts as kept.
                const uint32_t kept = stored.size() == input->size() ? 0 : stored[0];
                EXPECT_EQ(kept & ~mask, 0u);
                // Only the ADPCM stages lose anything: replay the kept ones
                // (applied mono first, undone stereo first).
                const uint32_t shift = ShiftForLevel(level);
                const uint32_t capacity = uint32_t(input->size());
                // Huffman and implode give back exactly what they were fed, so the replay can
                // leave them out and still match byte for byte.
                Bytes expected = *input;
                Bytes monoStream, stereoStream;
                if (kept & KCOMP_ADPCM_MONO)
                    expected = monoStream = AdpcmEncode(expected, 1, shift);
                if (kept & KCOMP_ADPCM_STEREO)
                    expected = stereoStream = AdpcmEncode(expected, 2, shift);
                // With both stages kept, the stereo decoder yields the mono stream already altered
                // by its own loss, and the mono decoder then reads that altered stream. Decoding
                // monoStream directly would give a different expectation.
                if (kept & KCOMP_ADPCM_STEREO)
                    expected = AdpcmDecode(expected, 2, capacity);
                if (kept & KCOMP_ADPCM_MONO)
                    expected = AdpcmDecode(expected, 1, capacity);
                EXPECT_TRUE(Decompress(stored, capacity) == expected)
                    << "mask " << mask << " kept " << kept << " level " << level;
            }
        }
    }
}

TEST(KComp, UndefinedMaskBitsAreRefused) {
    const Bytes input = tools::SampleText(1000, 6);
    // Each undefined bit is paired with a valid one, so a single unknown bit must be enough to
    // refuse the whole mask. The last value lies beyond what a one-byte mask could hold.
    for (const uint32_t bit : {0x02u, 0x04u, 0x10u, 0x20u, 0x100u}) {
        KErrSetLastError(kUnsetError);
        Bytes output(input.size(), 0xEE);
        uint32_t size = uint32_t(output.size());
        EXPECT_EQ(KCompCompress(output.data(), &size, input.data(), uint32_t(input.size()),
                                bit | KCOMP_HUFFMAN, 0, 0),
                  0u);
        // A refused mask leaves both the last error and the size as they were, unlike bad
        // arguments, which set error 87.
        EXPECT_EQ(KErrGetLastError(), kUnsetError);
        EXPECT_EQ(size, input.size());
    }
    for (const uint8_t bit : {0x02, 0x04, 0x10, 0x20, 0x03}) {
        KErrSetLastError(kUnsetError);
        // Five bytes against a capacity of 100 make the decoder read byte 0 as a mask. With a
        // capacity of 5 the same bytes would be copied as plain data.
        const Bytes stored = {bit, 1, 2, 3, 4};
        Bytes output(100, 0xEE);
        uint32_t size = 100;
        EXPECT_EQ(KCompDecompress(output.data(), &size, stored.data(), uint32_t(stored.size())), 0u);
        EXPECT_EQ(KErrGetLastError(), kUnsetError);
        EXPECT_EQ(size, 100u);
        // The 0xEE fill shows that the refusal comes before anything is written.
        EXPECT_TRUE(output == Bytes(100, 0xEE));
    }
}

// When no stage makes the data shorter, the call still succeeds and hands the input back
// unchanged, without a mask byte in front.
TEST(KComp, RandomDataIsStoredPlain) {
    const Bytes input = tools::SampleRandom(100, 7);
    for (const uint32_t mask : {KCOMP_HUFFMAN, KCOMP_IMPLODE, KCOMP_HUFFMAN | KCOMP_IMPLODE}) {
        const Bytes stored = Compress(input, mask);
        EXPECT_TRUE(stored == input);
    }
}

TEST(KComp, EmptyMaskAndEmptyInputStorePlain) {
    const Bytes input = tools::SampleText(500, 8);
    EXPECT_TRUE(Compress(input, 0) == input);
    Bytes output(4, 0xEE);
    uint32_t size = 4;
    // Gives the call a real input address, so the length is the only thing that is empty.
    const uint8_t none = 0;
    EXPECT_EQ(KCompCompress(output.data(), &size, &none, 0, KCOMP_HUFFMAN | KCOMP_IMPLODE, 0, 0), 1u);
    EXPECT_EQ(size, 0u);
}

// Equal lengths decide the matter before byte 0 is looked at. Here 64 bytes starting with 0x02
// fill a capacity of 64 and are copied, though 0x02 would be refused as a mask in a shorter
// sector.
TEST(KComp, InputAsLongAsCapacityIsCopiedWhateverItsFirstByte) {
    for (const uint8_t first : {0x00, 0x01, 0x02, 0x08, 0xFF}) {
        Bytes stored = tools::SampleRandom(64, first);
        stored[0] = first;
        EXPECT_TRUE(Decompress(stored, 64) == stored);
    }
}

TEST(KComp, BadArgumentsGiveError87) {
    Bytes buffer(100);
    const Bytes input(100, 1);
    struct Case {
        void* output;
        // False passes a null pointer in place of the size.
        bool size;
        const void* input;
        uint32_t inputLength;
        uint32_t capacity;
    };
    // The last case has 100 bytes of input and room for 99. Compression needs room for the whole
    // input, since it may have to store it plain.
    const Case compressCases[] = {
        {nullptr, true, input.data(), 100, 100},
        {buffer.data(), false, input.data(), 100, 100},
        {buffer.data(), true, nullptr, 100, 100},
        {buffer.data(), true, input.data(), 100, 99},
    };
    for (const Case& c : compressCases) {
        KErrSetLastError(0);
        uint32_t size = c.capacity;
        EXPECT_EQ(
            KCompCompress(c.output, c.size ? &size : nullptr, c.input, c.inputLength, KCOMP_HUFFMAN, 0, 0),
            0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    // An empty sector is an error here, while compressing an empty input succeeds. Stored bytes
    // may fill the capacity but not exceed it, so 100 into 99 is refused.
    const Case decompressCases[] = {
        {nullptr, true, input.data(), 50, 100},       {buffer.data(), false, input.data(), 50, 100},
        {buffer.data(), true, nullptr, 50, 100},      {buffer.data(), true, input.data(), 0, 100},
        {buffer.data(), true, input.data(), 100, 99},
    };
    for (const Case& c : decompressCases) {
        KErrSetLastError(0);
        uint32_t size = c.capacity;
        EXPECT_EQ(KCompDecompress(c.output, c.size ? &size : nullptr, c.input, c.inputLength), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
}

// The type argument stays 0 throughout, yet the table is 6, 7 or 8: with ADPCM in the mask the
// level picks the table and the type is passed over.
TEST(KComp, AdpcmLevelChoosesTheHuffmanTable) {
    const Bytes sound = tools::SampleSound(4000, 1, 9);
    struct Case {
        uint32_t level;
        uint8_t shiftByte;
        uint8_t table;
    };
    // In each row the table is the shift byte plus 3, and the shift is the shift byte plus 1.
    // Level 3 has shift byte 5, hence shift 6 and table 8; level 9 acts like level 4.
    constexpr Case kCases[] = {{0, 4, 7}, {1, 3, 6}, {2, 3, 6}, {3, 5, 8}, {4, 4, 7}, {9, 4, 7}};
    for (const Case& c : kCases) {
        const Bytes stored = Compress(sound, KCOMP_ADPCM_MONO | KCOMP_HUFFMAN, 0, c.level);
        ASSERT_EQ(stored[0], KCOMP_ADPCM_MONO | KCOMP_HUFFMAN);
        // The Huffman stream names its table first.
        EXPECT_EQ(stored[1], c.table) << c.level;
        // Undone in reverse: the Huffman output is the ADPCM stream.
        const Bytes adpcm = Compress(sound, KCOMP_ADPCM_MONO, 0, c.level);
        // Byte 0 is the sector's mask, so the ADPCM stream starts at byte 1 and its second byte
        // holds the shift less one.
        EXPECT_EQ(adpcm[2], c.shiftByte);
        EXPECT_TRUE(Decompress(stored, uint32_t(sound.size())) == AdpcmRoundTrip(sound, 1, c.shiftByte + 1u));
        EXPECT_EQ(ShiftForLevel(c.level), c.shiftByte + 1u);
    }
}

TEST(KComp, ImplodeDictionaryFollowsInputLength) {
    struct Case {
        uint32_t length;
        uint8_t dictionaryCode;
    };
    // The lengths sit on both sides of each limit: 1535 still gives code 4 and 1536 gives 5, 3071
    // still gives 5 and 3072 gives 6.
    constexpr Case kCases[] = {{600, 4}, {1535, 4}, {1536, 5}, {3071, 5}, {3072, 6}, {9000, 6}};
    for (const Case& c : kCases) {
        const Bytes input = tools::SampleText(c.length, 10);
        const Bytes stored = Compress(input, KCOMP_IMPLODE);
        ASSERT_EQ(stored[0], KCOMP_IMPLODE);
        // Behind the mask byte the imploded stream opens with its literal mode and then its
        // dictionary code.
        EXPECT_EQ(stored[1], 0);
        EXPECT_EQ(stored[2], c.dictionaryCode) << c.length;
    }
}

TEST(KComp, TextTypeImplodesWithAsciiLiterals) {
    const Bytes input = tools::SampleText(5000, 11);
    EXPECT_EQ(Compress(input, KCOMP_IMPLODE, KCOMP_TYPE_TEXT)[1], 1);
    // Type 1 is a valid type too, but only the text type switches the literals to ASCII mode.
    EXPECT_EQ(Compress(input, KCOMP_IMPLODE, 1)[1], 0);
    const Bytes stored = Compress(input, KCOMP_IMPLODE, KCOMP_TYPE_TEXT);
    EXPECT_TRUE(Decompress(stored, uint32_t(input.size())) == input);
}

TEST(KComp, WorksInPlace) {
    const Bytes input = tools::SampleText(5000, 12);
    for (const uint32_t mask : {KCOMP_HUFFMAN, KCOMP_IMPLODE, KCOMP_HUFFMAN | KCOMP_IMPLODE}) {
        Bytes buffer = input;
        uint32_t size = uint32_t(buffer.size());
        // The size goes in twice, by address as the capacity and by value as the input length. The
        // value is copied before the call can change it.
        ASSERT_EQ(KCompCompress(buffer.data(), &size, buffer.data(), size, mask, 0, 0), 1u);
        const Bytes stored(buffer.begin(), buffer.begin() + size);
        EXPECT_TRUE(Decompress(stored, uint32_t(input.size())) == input);
        // The buffer keeps its full length, so the stored bytes lie at its start and the plain
        // data must grow over them as it is decoded.
        std::copy(stored.begin(), stored.end(), buffer.begin());
        uint32_t plain = uint32_t(input.size());
        ASSERT_EQ(KCompDecompress(buffer.data(), &plain, buffer.data(), size), 1u);
        EXPECT_EQ(plain, input.size());
        EXPECT_TRUE(buffer == input);
    }
}

TEST(KComp, DamagedSectorsGiveShortLengthsWithinTheBuffer) {
    const Bytes text = tools::SampleText(3000, 13);
    const Bytes sound = tools::SampleSound(2000, 2, 14);
    struct Case {
        const Bytes* input;
        uint32_t mask;
    };
    const Case cases[] = {
        {&text, KCOMP_HUFFMAN},
        {&text, KCOMP_IMPLODE},
        {&text, KCOMP_HUFFMAN | KCOMP_IMPLODE},
        {&sound, KCOMP_ADPCM_STEREO | KCOMP_HUFFMAN},
        {&sound, KCOMP_ADPCM_MONO},
    };
    for (const Case& c : cases) {
        const Bytes stored = Compress(*c.input, c.mask);
        const uint32_t capacity = uint32_t(c.input->size());
        // Truncated: the plain data comes out short (or not at all).
        for (size_t cut = 1; cut < stored.size(); cut += 1 + cut / 4) {
            // The cuts start at 1 because an empty sector is refused, and they spread out as they
            // go: 1, 2, 3, 4, 6, 8, 11. Decompress still expects a result of 1, so only the short
            // length reveals the damage.
            const Bytes head(stored.begin(), stored.begin() + cut);
            EXPECT_LT(Decompress(head, capacity).size(), capacity) << c.mask << " " << cut;
        }
        // Bit errors: any length, but always within the buffer.
        for (uint32_t seed = 0; seed < 64; ++seed) {
            Bytes damaged = stored;
            const Bytes noise = tools::SampleRandom(4, seed);
            // Byte 0 is spared, since a changed mask could be refused instead of decoded. The
            // index runs from 1 to the last byte, and the XOR value from 1 to 255, never 0, so one
            // byte does change.
            damaged[1 + (noise[0] | noise[1] << 8) % (damaged.size() - 1)] ^= uint8_t(1 + noise[2] % 255);
            Decompress(damaged, capacity);
        }
    }
}

} // namespace
