// Huffman codec: round trips over all nine tables, escapes, the adaptive
// table, capacity limits and damaged streams.
#include "kavel/core/KCompHuffman.h"

#include "tools/Fnv1a.h"
#include "tools/SampleData.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& input, uint32_t type) {
    Bytes output(input.size() * 2 + 64);
    const uint32_t length = KCompHuffmanCompress(output.data(), uint32_t(output.size()), input.data(),
                                                 uint32_t(input.size()), type);
    EXPECT_LE(length, output.size());
    output.resize(length);
    return output;
}

// Decodes from an input block of exactly the stream's size into one of
// exactly `capacity` bytes, so reads or writes past either are caught.
Bytes Decode(const Bytes& stream, uint32_t capacity) {
    std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), input.get());
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    const uint32_t length =
        KCompHuffmanDecompress(output.get(), capacity, input.get(), uint32_t(stream.size()));
    EXPECT_LE(length, capacity);
    return Bytes(output.get(), output.get() + length);
}

Bytes AdpcmLike(uint32_t length, uint32_t seed) {
    Bytes data = tools::SampleRandom(length, seed);
    for (uint8_t& byte : data)
        byte = byte < 8 ? 0x80 : (byte & 0x47);
    return data;
}

TEST(KCompHuffman, RoundTripsEveryTable) {
    const Bytes inputs[] = {tools::SampleText(5000, 1),
                            tools::SampleBinary(5000, 2),
                            tools::SampleRandom(3000, 3),
                            AdpcmLike(4000, 4),
                            Bytes(1, 0x41),
                            Bytes(2000, 0)};
    for (const Bytes& input : inputs) {
        for (uint32_t type = 0; type < kHuffmanTableCount; ++type) {
            const Bytes stream = Encode(input, type);
            ASSERT_GE(stream.size(), 2u);
            EXPECT_EQ(stream[0], type);
            EXPECT_TRUE(Decode(stream, uint32_t(input.size())) == input) << "type " << type;
        }
    }
}

TEST(KCompHuffman, TablesSuitTheirData) {
    const Bytes text = tools::SampleText(8000, 5);
    EXPECT_LT(Encode(text, 2).size(), text.size() * 7 / 10);
    EXPECT_LT(Encode(text, 0).size(), text.size() * 7 / 10);
    const Bytes adpcm = AdpcmLike(8000, 6);
    EXPECT_LT(Encode(adpcm, 6).size(), adpcm.size() * 6 / 10);
}

TEST(KCompHuffman, EmptyInputIsTheTypeAndTheEndCode) {
    for (uint32_t type = 0; type < kHuffmanTableCount; ++type) {
        const Bytes stream = Encode({}, type);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], type);
        EXPECT_TRUE(Decode(stream, 100).empty());
    }
    // In table 0 the end symbol sits three levels down: 3 bits after the type.
    EXPECT_EQ(Encode({}, 0).size(), 2u);
}

TEST(KCompHuffman, AdaptiveTableLearnsARepeatedByte) {
    const Bytes many(1000, 'A');
    const Bytes stream = Encode(many, 0);
    // One escape with the byte in full, then codes that shrink to one bit.
    EXPECT_LT(stream.size(), 1000u / 8 + 16);
    EXPECT_TRUE(Decode(stream, 1000) == many);
    // Each further thousand costs less than the first.
    const Bytes more(2000, 'A');
    EXPECT_LT(Encode(more, 0).size() - stream.size(), stream.size());
}

TEST(KCompHuffman, ValueWithoutWeightIsEscapedOnceThenCoded) {
    // Table 4 weighs only the values 0 to 15.
    const Bytes once(1, 200);
    const Bytes twice(2, 200);
    const Bytes many(400, 200);
    const uint32_t onceBits = uint32_t(Encode(once, 4).size());
    EXPECT_GE(onceBits, 3u); // type byte, escape code and the byte in full
    // Were it escaped every time, the decoder's tree would run out of nodes
    // long before 400 copies.
    EXPECT_TRUE(Decode(Encode(many, 4), 400) == many);
    EXPECT_TRUE(Decode(Encode(twice, 4), 2) == twice);
}

TEST(KCompHuffman, DecodingStopsAtTheCapacity) {
    const Bytes text = tools::SampleText(3000, 7);
    const Bytes stream = Encode(text, 0);
    for (const uint32_t capacity : {1u, 17u, 2999u}) {
        const Bytes head = Decode(stream, capacity);
        EXPECT_EQ(head.size(), capacity);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), text.begin()));
    }
    EXPECT_EQ(KCompHuffmanDecompress(nullptr, 0, stream.data(), uint32_t(stream.size())), 0u);
}

TEST(KCompHuffman, OutputThatDoesNotFitIsReportedTooLong) {
    const Bytes random = tools::SampleRandom(500, 8);
    std::unique_ptr<uint8_t[]> output(new uint8_t[499]);
    EXPECT_GT(KCompHuffmanCompress(output.get(), 499, random.data(), 500, 0), 499u);
    EXPECT_GT(KCompHuffmanCompress(output.get(), 0, random.data(), 500, 0), 0u);
}

TEST(KCompHuffman, UnknownTableIsRefused) {
    const Bytes text = tools::SampleText(100, 9);
    Bytes output(400);
    EXPECT_GT(KCompHuffmanCompress(output.data(), 400, text.data(), 100, kHuffmanTableCount), 400u);
    for (const uint8_t type : {9, 10, 0x80, 0xFF})
        EXPECT_TRUE(Decode({type, 0x12, 0x34, 0x56}, 100).empty());
}

TEST(KCompHuffman, TruncatedStreamGivesAPrefix) {
    const Bytes text = tools::SampleText(4000, 10);
    for (const uint32_t type : {0u, 2u, 1u}) {
        const Bytes stream = Encode(text, type);
        for (size_t cut = 0; cut + 1 < stream.size(); cut += 1 + cut / 6) {
            const Bytes head = Decode(Bytes(stream.begin(), stream.begin() + cut), uint32_t(text.size()));
            EXPECT_LT(head.size(), text.size());
            EXPECT_TRUE(std::equal(head.begin(), head.end(), text.begin())) << type << " " << cut;
        }
    }
}

TEST(KCompHuffman, RepeatedEscapesOfKnownValuesCannotOverflowTheTree) {
    // All-zero bits after a table 0 type byte: the walk always goes left,
    // which keeps reaching the escape and re-adding value 0.
    Bytes stream(4000, 0);
    EXPECT_LE(Decode(stream, 100000).size(), 100000u);
    // Likewise for every table and for noise.
    for (uint32_t type = 0; type < kHuffmanTableCount; ++type) {
        stream[0] = uint8_t(type);
        Decode(stream, 5000);
        for (uint32_t seed = 0; seed < 20; ++seed) {
            Bytes noise = tools::SampleRandom(300, seed * 9 + type);
            noise[0] = uint8_t(type);
            Decode(noise, 5000);
        }
    }
}

// --- Streams and decodes pinned to digests
//
// The adaptive update is part of the format: a decoder that adapts in any
// other way reads a different stream. These digests were taken from the
// codec as first written and pin every byte it encodes and decodes, over
// many inputs, every table, damaged streams and tight capacities.

class Mixer {
  public:
    explicit Mixer(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return uint32_t(state_ >> 16);
    }
    uint32_t Below(uint32_t bound) { return Next() % bound; }

  private:
    uint64_t state_;
};

// A stream's digest: its length as four bytes, then its bytes.
struct Digest {
    tools::Fnv1a hash;
    void Add(const Bytes& bytes) {
        hash.Add(uint32_t(bytes.size()));
        hash.AddBytes(bytes.data(), bytes.size());
    }
    uint64_t Value() const { return hash.Value(); }
};

// Inputs of every shape the tree meets: text, records, noise, ADPCM-like
// bytes, small skewed alphabets whose weights climb fast, and long runs.
Bytes SampleInput(Mixer& mixer, uint32_t index) {
    const uint32_t length = index % 7 == 0 ? mixer.Below(40) : mixer.Below(5000);
    const uint32_t seed = mixer.Next();
    switch (index % 6) {
        case 0:
            return tools::SampleText(length, seed);
        case 1:
            return tools::SampleBinary(length, seed);
        case 2:
            return tools::SampleRandom(length, seed);
        case 3:
            return AdpcmLike(length, seed);
        case 4: {
            // Geometric byte frequencies over an alphabet of 2 to 40 values.
            Bytes data(length);
            const uint32_t alphabet = 2 + mixer.Below(39);
            const uint32_t base = mixer.Below(256);
            for (uint8_t& byte : data) {
                uint32_t rank = 0;
                while (rank + 1 < alphabet && (mixer.Next() & 3) != 0)
                    ++rank;
                byte = uint8_t(base + rank * 37);
            }
            return data;
        }
        default: {
            Bytes data;
            while (data.size() < length)
                data.insert(data.end(), 1 + mixer.Below(300), uint8_t(mixer.Next()));
            data.resize(length);
            return data;
        }
    }
}

TEST(KCompHuffman, StreamsMatchTheirDigests) {
    std::array<Digest, kHuffmanTableCount> digests;
    Mixer mixer(1);
    for (uint32_t index = 0; index < 120; ++index) {
        const Bytes input = SampleInput(mixer, index);
        for (uint32_t type = 0; type < kHuffmanTableCount; ++type) {
            const Bytes stream = Encode(input, type);
            digests[type].Add(stream);
            ASSERT_TRUE(Decode(stream, uint32_t(input.size())) == input) << index << " " << type;
        }
    }
    std::array<uint64_t, kHuffmanTableCount> values;
    for (uint32_t type = 0; type < kHuffmanTableCount; ++type)
        values[type] = digests[type].Value();
    const std::array<uint64_t, kHuffmanTableCount> expected = {
        14848387568658434923ull, 10177373509185472722ull, 13531615207692011573ull,
        14858255900040023468ull, 10083239641297759670ull, 11100432250106029435ull,
        17638367582999125107ull, 14484734209570310632ull, 519247498034151740ull};
    EXPECT_EQ(values, expected);
}

TEST(KCompHuffman, DamagedStreamsDecodeAsTheyAlwaysHave) {
    std::array<Digest, kHuffmanTableCount> digests;
    Mixer mixer(2);
    for (uint32_t index = 0; index < 240; ++index) {
        const uint32_t type = index % kHuffmanTableCount;
        Bytes stream;
        if (index % 3 == 0) {
            // Noise behind a type byte: escapes, re-added values, odd trees.
            stream = tools::SampleRandom(1 + mixer.Below(1500), mixer.Next());
        } else {
            // A good stream with a few bits flipped and perhaps cut short.
            stream = Encode(SampleInput(mixer, index), type);
            for (uint32_t flips = 1 + mixer.Below(3); flips > 0 && stream.size() > 1; --flips)
                stream[1 + mixer.Below(uint32_t(stream.size()) - 1)] ^= uint8_t(1u << mixer.Below(8));
            if (mixer.Below(3) == 0)
                stream.resize(mixer.Below(uint32_t(stream.size()) + 1));
        }
        if (!stream.empty())
            stream[0] = uint8_t(type);
        const uint32_t capacity = mixer.Below(4) == 0 ? mixer.Below(64) : 1 + mixer.Below(20000);
        digests[type].Add(Decode(stream, capacity));
    }
    std::array<uint64_t, kHuffmanTableCount> values;
    for (uint32_t type = 0; type < kHuffmanTableCount; ++type)
        values[type] = digests[type].Value();
    const std::array<uint64_t, kHuffmanTableCount> expected = {
        12465354845281825146ull, 6056265517645753341ull, 10956063677788547218ull,
        3723091998152679902ull,  1119685576371703511ull, 17379060386905850281ull,
        12918222357389768582ull, 5396620777206208285ull, 17954017758712683084ull};
    EXPECT_EQ(values, expected);
}

} // namespace
