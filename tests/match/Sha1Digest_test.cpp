/*
 * Checks the one-shot hash and the incremental context against fixed digests. Hex turns a digest
 * into lowercase text, so a mismatch prints readably, and Message builds the inputs that kCases
 * gives only by length. The boundary test and the split test read the same table, so both ways of
 * hashing must meet the same constants.
 */
#include "match/Sha1Digest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Hex(const Sha1Digest& digest) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Bytes (7i + 3) mod 256: a message with no run of equal bytes.
std::vector<uint8_t> Message(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    // The cast keeps the low 8 bits: i = 36 gives 255, and i = 37 gives 262 - 256 = 6.
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

struct Case {
    uint32_t length;
    const char* digest;
};
// Digests of the standard algorithm; 55, 56, 63, 64 and 65 bytes sit on the
// padding's boundaries.
constexpr Case kCases[] = {
    {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},    {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
    {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},   {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
    {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},   {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
    {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a"},
};

TEST(Sha1Digest, StandardVectors) {
    EXPECT_EQ(Hex(Sha1Of("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(Sha1Of(two.data(), uint32_t(two.size()))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(Sha1Digest, PaddingBoundaries) {
    for (const Case& c : kCases) {
        const std::vector<uint8_t> m = Message(c.length);
        EXPECT_EQ(Hex(Sha1Of(m.data(), c.length)), c.digest) << c.length << " bytes";
    }
}

TEST(Sha1Digest, SplitUpdatesGiveTheSameDigest) {
    for (const Case& c : kCases) {
        const std::vector<uint8_t> m = Message(c.length);
        // Pieces below, at and above the 64-byte block make the context carry a partly filled
        // block from one call to the next.
        for (uint32_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
            SHA1CONTEXT context;
            Sha1Init(context);
            // Length 0 skips the loop, so Sha1Final follows Sha1Init directly. The minimum cuts
            // the last piece: 65 bytes in pieces of 63 go in as 63 and 2.
            for (uint32_t at = 0; at < c.length; at += piece)
                Sha1Update(context, m.data() + at, std::min(piece, c.length - at));
            Sha1Digest digest{};
            Sha1Final(context, digest.data());
            EXPECT_EQ(Hex(digest), c.digest) << c.length << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
