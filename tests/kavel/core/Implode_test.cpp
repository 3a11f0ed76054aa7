// Implode and explode: the known stream, round trips over modes and
// dictionary sizes, header errors and damaged streams.
#include "kavel/core/Implode.h"
#include "tools/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Callback state: input handed out in pieces of at most `readPiece` bytes,
// output collected whole.
struct Pipe {
    explicit Pipe(const Bytes* source) : input(source) {}
    const Bytes* input;
    size_t position = 0;
    uint32_t readPiece = 0xFFFFFFFF;
    Bytes output;
};

// Hands out the smallest of the requested size, the bytes left and readPiece, so a request may be
// met only in part. Returning 0 marks the end of the input.
uint32_t PipeRead(uint8_t* buffer, uint32_t* size, void* context) {
    auto* pipe = static_cast<Pipe*>(context);
    const size_t left = pipe->input->size() - pipe->position;
    const uint32_t count = uint32_t(std::min<size_t>({*size, left, pipe->readPiece}));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (count > 0)
        std::memcpy(buffer, pipe->input->data() + pipe->position, count);
    pipe->position += count;
    return count;
}

void PipeWrite(const uint8_t* buffer, uint32_t* size, void* context) {
    auto* pipe = static_cast<Pipe*>(context);
    pipe->output.insert(pipe->output.end(), buffer, buffer + *size);
}

Bytes ImplodeBytes(const Bytes& input, uint32_t mode, uint32_t dictionary, uint32_t readPiece = 0xFFFFFFFF) {
    Pipe pipe(&input);
    pipe.readPiece = readPiece;
    Bytes work(kImplodeWorkSize);
    // A failed call is reported but does not stop the test; the output so far is still returned.
    EXPECT_EQ(Implode(PipeRead, PipeWrite, work.data(), &pipe, mode, dictionary), IMPLODE_OK);
    return pipe.output;
}

struct Exploded {
    uint32_t result;
    Bytes output;
};

// Passes the result code back unchecked, since the tests of bad streams expect failures.
Exploded ExplodeBytes(const Bytes& input, uint32_t readPiece = 0xFFFFFFFF) {
    Pipe pipe(&input);
    pipe.readPiece = readPiece;
    Bytes work(kExplodeWorkSize);
    const uint32_t result = Explode(PipeRead, PipeWrite, work.data(), &pipe);
    return {result, pipe.output};
}

// Run lengths go 1, 38, 75 and so on, never above 700, and the byte value rises by one each run,
// wrapping after 255. The last run may overshoot, so the result is cut to length.
Bytes Runs(uint32_t length) {
    Bytes data;
    for (uint32_t i = 0; data.size() < length; ++i)
        data.insert(data.end(), 1 + (i * 37) % 700, uint8_t(i));
    data.resize(length);
    return data;
}

// Repeats of a random block at a given distance test the dictionary's edge.
Bytes RepeatAt(uint32_t distance, uint32_t length) {
    // The first `distance` bytes are random and each later byte copies the one that far back: with
    // 1024, byte 1024 equals byte 0.
    Bytes data = tools::SampleRandom(distance, 7);
    while (data.size() < length)
        data.push_back(data[data.size() - distance]);
    return data;
}

struct CorpusEntry {
    const char* name;
    Bytes data;
};

// The pairs 1024/1025 and 4096/4097 lie on and one past a dictionary size.
std::vector<CorpusEntry> Corpus() {
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x41, 0x41}},
        {"text", tools::SampleText(20000, 1)},
        {"binary", tools::SampleBinary(30000, 2)},
        {"random", tools::SampleRandom(9000, 3)},
        {"runs", Runs(40000)},
        {"zeros", Bytes(5000, 0)},
        {"repeat 1024", RepeatAt(1024, 6000)},
        {"repeat 1025", RepeatAt(1025, 6000)},
        {"repeat 4096", RepeatAt(4096, 20000)},
        {"repeat 4097", RepeatAt(4097, 20000)},
        {"repeat 256", RepeatAt(256, 3000)},
        {"repeat 257", RepeatAt(257, 3000)},
    };
}

TEST(Implode, KnownStreamExplodesToItsText) {
    const Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    const Exploded result = ExplodeBytes(stream);
    EXPECT_EQ(result.result, IMPLODE_OK);
    EXPECT_EQ(std::string(result.output.begin(), result.output.end()), "AIAIAIAIAIAIA");
}

TEST(Implode, RoundTripsEveryModeAndDictionary) {
    for (const CorpusEntry& entry : Corpus()) {
        for (const uint32_t mode : {IMPLODE_BINARY, IMPLODE_ASCII}) {
            for (const uint32_t dictionary : {1024u, 2048u, 4096u}) {
                const Bytes packed = ImplodeBytes(entry.data, mode, dictionary);
                // Even empty input gives the two header bytes read below.
                ASSERT_GE(packed.size(), 2u);
                EXPECT_EQ(packed[0], mode);
                // The second header byte gives the dictionary as a power of two: 4, 5 and 6 stand
                // for 1024, 2048 and 4096.
                EXPECT_EQ(1024u << (packed[1] - 4), dictionary);
                const Exploded unpacked = ExplodeBytes(packed);
                EXPECT_EQ(unpacked.result, IMPLODE_OK) << entry.name << " " << mode << " " << dictionary;
                EXPECT_TRUE(unpacked.output == entry.data) << entry.name << " " << mode << " " << dictionary;
            }
        }
    }
}

TEST(Implode, CompressesWhatRepeats) {
    const Bytes text = tools::SampleText(20000, 5);
    EXPECT_LT(ImplodeBytes(text, IMPLODE_ASCII, 4096).size(), text.size() / 2);
    EXPECT_LT(ImplodeBytes(text, IMPLODE_BINARY, 4096).size(), text.size() / 2);
    const Bytes zeros(10000, 0);
    EXPECT_LT(ImplodeBytes(zeros, IMPLODE_BINARY, 1024).size(), 100u);
}

TEST(Implode, CallbacksGivingOneByteAtATimeWork) {
    const Bytes text = tools::SampleText(7000, 9);
    const Bytes packed = ImplodeBytes(text, IMPLODE_ASCII, 2048, 1);
    EXPECT_TRUE(packed == ImplodeBytes(text, IMPLODE_ASCII, 2048));
    const Exploded unpacked = ExplodeBytes(packed, 1);
    EXPECT_EQ(unpacked.result, IMPLODE_OK);
    EXPECT_TRUE(unpacked.output == text);
}

TEST(Implode, RefusesBadArguments) {
    const Bytes input(10, 1);
    Pipe pipe(&input);
    Bytes work(kImplodeWorkSize);
    // 512 and 8192 lie outside the accepted dictionary sizes. One pipe serves all the calls, so
    // its empty output at the end shows that none of them wrote even a header.
    EXPECT_EQ(Implode(PipeRead, PipeWrite, work.data(), &pipe, 2, 1024), IMPLODE_BAD_MODE);
    EXPECT_EQ(Implode(PipeRead, PipeWrite, work.data(), &pipe, IMPLODE_BINARY, 512), IMPLODE_BAD_DICTIONARY);
    EXPECT_EQ(Implode(PipeRead, PipeWrite, work.data(), &pipe, IMPLODE_BINARY, 8192), IMPLODE_BAD_DICTIONARY);
    EXPECT_EQ(Implode(PipeRead, PipeWrite, nullptr, &pipe, IMPLODE_BINARY, 1024), IMPLODE_ABORT);
    EXPECT_EQ(Explode(PipeRead, PipeWrite, nullptr, &pipe), IMPLODE_ABORT);
    EXPECT_TRUE(pipe.output.empty());
}

TEST(Implode, ExplodeRefusesBadHeaders) {
    struct Case {
        Bytes stream;
        uint32_t result;
    };
    // Mode 2, then dictionary bytes 3 and 7 on either side of the accepted 4 to 6, then streams
    // too short to hold a header.
    const Case cases[] = {
        {{0x02, 0x04, 0xFF, 0xFF}, IMPLODE_BAD_MODE},
        {{0x00, 0x03, 0xFF, 0xFF}, IMPLODE_BAD_DICTIONARY},
        {{0x01, 0x07, 0xFF, 0xFF}, IMPLODE_BAD_DICTIONARY},
        {{0x00}, IMPLODE_BAD_DATA},
        {{}, IMPLODE_BAD_DATA},
    };
    for (const Case& c : cases) {
        const Exploded result = ExplodeBytes(c.stream);
        EXPECT_EQ(result.result, c.result);
        EXPECT_TRUE(result.output.empty());
    }
}

TEST(Implode, CopyFromBeforeTheStartIsBadData) {
    // First item: a copy of length 3 from distance 1, with nothing written yet.
    const Exploded result = ExplodeBytes({0x00, 0x04, 0x1F, 0x00, 0x00});
    EXPECT_EQ(result.result, IMPLODE_BAD_DATA);
    EXPECT_TRUE(result.output.empty());
}

TEST(Implode, TruncatedStreamGivesThePrefixDecodedSoFar) {
    const Bytes text = tools::SampleText(12000, 11);
    const Bytes packed = ImplodeBytes(text, IMPLODE_ASCII, 4096);
    // Cuts lie close together at first and then spread: 0 to 8 one by one, then 10, 12, 14, 16,
    // 19. At least the last two bytes are missing each time.
    for (size_t cut = 0; cut + 1 < packed.size(); cut += 1 + cut / 8) {
        const Bytes head(packed.begin(), packed.begin() + cut);
        const Exploded result = ExplodeBytes(head);
        EXPECT_NE(result.result, IMPLODE_OK) << cut;
        // Must stop here on failure: std::equal below reads as many bytes of text as there are of
        // output.
        ASSERT_LE(result.output.size(), text.size()) << cut;
        EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), text.begin())) << cut;
    }
}

TEST(Implode, DamagedStreamsStayInBounds) {
    const Bytes packed = ImplodeBytes(tools::SampleBinary(6000, 4), IMPLODE_BINARY, 1024);
    for (uint32_t seed = 0; seed < 200; ++seed) {
        Bytes damaged = packed;
        const Bytes noise = tools::SampleRandom(8, seed);
        // Flips four bits, sparing the two header bytes so that decoding gets under way. The shift
        // is at most 3 + 4 = 7 and differs for each flip, so flips landing on one byte cannot
        // cancel out.
        for (int i = 0; i < 4; ++i)
            damaged[2 + (noise[2 * i] | noise[2 * i + 1] << 8) % (damaged.size() - 2)] ^=
                uint8_t(1 << (i + seed % 5));
        const Exploded result = ExplodeBytes(damaged);
        // A damaged stream may still decode without an error, so only a generous ceiling on the
        // output is checked, not the result.
        EXPECT_LE(result.output.size(), 6000u * 600);
    }
    for (uint32_t seed = 0; seed < 200; ++seed) {
        Bytes noise = tools::SampleRandom(64 + seed * 7, seed);
        // The first two bytes are made a valid header, mode 0 or 1 and dictionary 4 to 6, so that
        // the noise behind it gets decoded. No result is expected; the call has only to return.
        noise[0] = uint8_t(seed & 1);
        noise[1] = uint8_t(4 + seed % 3);
        ExplodeBytes(noise);
    }
}

} // namespace
