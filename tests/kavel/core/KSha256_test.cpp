/*
 * Checks one-shot hashing with KSha256Of against known digests, then uses it as the reference for
 * the KSha256 object, whose Update calls must add up to the same digest.
 */
#include "kavel/core/KSha256.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The high half of each byte comes first, so 0xba gives "ba".
std::string Hex(const KSha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// The standard's published examples (FIPS 180-2 appendix B and its
// companion vectors).
TEST(KSha256Test, ThePublishedVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The 56-byte message leaves no room in its block for the marker and the 8-byte length, so
    // padding needs a second block. The million bytes fill exactly 15625 blocks.
    const Case kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Hex(KSha256Of(c.message.data(), c.message.size())), c.digest) << c.message.substr(0, 20);
}

// Feeding in parts across the 64-byte blocks and the 56-byte padding edge
// gives the digest of the whole.
TEST(KSha256Test, PartsGiveTheDigestOfTheWhole) {
    std::string message;
    // A cycle of 53 does not divide 64, so neighbouring blocks differ and a repeated block would
    // show.
    for (int i = 0; i < 300; ++i)
        message += char('A' + i % 53);
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 300u}) {
        const KSha256Digest whole = KSha256Of(message.data(), length);
        // Splits at 0 and at the full length make one Update empty, which must change nothing.
        for (size_t split : {size_t(0), size_t(1), length / 2, length}) {
            KSha256 sha;
            sha.Update(message.data(), split);
            sha.Update(message.data() + split, length - split);
            EXPECT_EQ(sha.Final(), whole) << length << " split at " << split;
        }
    }
}

} // namespace
