// Signed blocks: made by our signing tool, checked by the program's own
// SHA-256 and big numbers.
#include "scenario/FileSignature.h"

#include "host/HostCrypto.h"
#include "tools/GrvSign.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The signer takes the key as PEM text, while the checker takes the bare modulus and exponent, so
// one Key carries both forms of the same pair.
struct Key {
    std::string privatePem, publicPem;
    std::vector<uint8_t> modulus, exponent; // least significant byte first
};

// Makes each key once per run and keeps it, as generating RSA keys is slow. Slot 1 is for 2048
// bits and slot 0 for every other size, so asking for a third size would return whichever key
// already filled slot 0.
const Key& TestKey(uint32_t bits) {
    static Key keys[2];
    Key& key = keys[bits == 2048 ? 1 : 0];
    if (key.privatePem.empty()) {
        EXPECT_TRUE(host::RsaGenerateKey(bits, key.privatePem, key.publicPem));
        EXPECT_TRUE(host::RsaPublicNumbers(key.publicPem, key.modulus, key.exponent));
        // The numbers arrive most significant byte first, and VerifySignedBlock wants them the
        // other way round.
        std::reverse(key.modulus.begin(), key.modulus.end());
        std::reverse(key.exponent.begin(), key.exponent.end());
    }
    return key;
}

// A fixed pattern, so a test can call this again to learn where the data ends and the trailer
// starts.
std::vector<uint8_t> Data() {
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    return data;
}

// SignBlock works in place: it appends a 4-byte marker and a signature as long as the modulus to
// the data.
std::vector<uint8_t> SignedData(const Key& key, const std::string& name) {
    std::vector<uint8_t> data = Data();
    std::string error;
    EXPECT_TRUE(SignBlock(data, name, key.privatePem, error)) << error;
    return data;
}

bool Verify(const std::vector<uint8_t>& block, const char* name, const Key& key) {
    return VerifySignedBlock(name, block.data(), uint32_t(block.size()), key.modulus.data(),
                             uint32_t(key.modulus.size()), key.exponent.data(),
                             uint32_t(key.exponent.size()));
}

TEST(FileSignatureTest, ASignedBlockPassesWhateverTheNamesLetterCase) {
    for (uint32_t bits : {1024u, 2048u}) {
        const Key& key = TestKey(bits);
        const std::vector<uint8_t> block = SignedData(key, "(2)Ladder Map.grv");
        // With 1024 bits this is 3000 + 4 + 128 = 3132 bytes, with 2048 bits 3000 + 4 + 256 =
        // 3260.
        ASSERT_EQ(block.size(), Data().size() + 4 + bits / 8);
        EXPECT_TRUE(Verify(block, "(2)Ladder Map.grv", key)) << bits;
        EXPECT_TRUE(Verify(block, "(2)LADDER MAP.GRV", key)) << bits;
        EXPECT_TRUE(Verify(block, "(2)ladder map.grv", key)) << bits;
        // The name is part of what is signed, so one added character fails although the data is
        // unchanged.
        EXPECT_FALSE(Verify(block, "(2)Ladder Map2.grv", key)) << bits;
        EXPECT_FALSE(Verify(block, "(2)Ladder Map.grv", TestKey(bits == 1024 ? 2048 : 1024))) << bits;
    }
}

TEST(FileSignatureTest, AnyChangedByteFails) {
    const Key& key = TestKey(1024);
    const std::vector<uint8_t> block = SignedData(key, "map.grv");
    const size_t data = Data().size();
    // These are the first, middle and last data bytes, the first and last marker bytes, and both
    // ends of the signature: 0, 1500, 2999, 3000, 3003, 3004 and 3131.
    for (size_t at : {size_t(0), data / 2, data - 1, data, data + 3, data + 4, block.size() - 1}) {
        std::vector<uint8_t> changed = block;
        changed[at] ^= 0x10;
        EXPECT_FALSE(Verify(changed, "map.grv", key)) << "byte " << at;
    }
}

TEST(FileSignatureTest, SizesAndTheMarkerAreCheckedBeforeAnyArithmetic) {
    const Key& key = TestKey(1024);
    const std::vector<uint8_t> block = SignedData(key, "map.grv");
    const uint32_t k = uint32_t(key.modulus.size());
    // A block shorter than the trailer: nothing before the buffer is read.
    const std::vector<uint8_t> shortBlock(block.end() - (k + 3), block.end());
    // With k = 128 the trailer takes 132 bytes, and this block has 131.
    EXPECT_FALSE(Verify(shortBlock, "map.grv", key));
    // The trailer alone (no data) is read but does not verify.
    const std::vector<uint8_t> trailerOnly(block.end() - (k + 4), block.end());
    EXPECT_FALSE(Verify(trailerOnly, "map.grv", key));
    std::vector<uint8_t> unmarked = block;
    unmarked[Data().size()] = 'X';
    EXPECT_FALSE(Verify(unmarked, "map.grv", key));
    // Key sizes outside 62..512 bytes.
    EXPECT_FALSE(VerifySignedBlock("map.grv", block.data(), uint32_t(block.size()), key.modulus.data(), 61,
                                   key.exponent.data(), uint32_t(key.exponent.size())));
    // One byte over the upper limit. The buffer really is this long, so only the size can be at
    // fault.
    const std::vector<uint8_t> huge(513, 0xFF);
    EXPECT_FALSE(VerifySignedBlock("map.grv", block.data(), uint32_t(block.size()), huge.data(), 513,
                                   key.exponent.data(), uint32_t(key.exponent.size())));
    EXPECT_FALSE(VerifySignedBlock("map.grv", block.data(), uint32_t(block.size()), key.modulus.data(), k,
                                   key.exponent.data(), 0));
}

// A signature at or above the modulus is refused: reduced, it would be
// another number than the one stored.
TEST(FileSignatureTest, ASignatureNotBelowTheModulusIsRefused) {
    const Key& key = TestKey(1024);
    std::vector<uint8_t> block = SignedData(key, "map.grv");
    const size_t k = key.modulus.size();
    // The modulus itself is the smallest value that has to be refused. The cast gives the iterator
    // a signed offset.
    std::copy(key.modulus.begin(), key.modulus.end(), block.end() - int64_t(k));
    EXPECT_FALSE(Verify(block, "map.grv", key));
}

TEST(FileSignatureTest, TheNameIsBoundedByItsBuffer) {
    const Key& key = TestKey(1024);
    // The limit counts the terminating zero, so the longest usable name is one character shorter.
    const std::string longest(kSignedBlockNameChars - 1, 'n');
    const std::vector<uint8_t> block = SignedData(key, longest);
    EXPECT_TRUE(Verify(block, longest.c_str(), key));
    const std::string tooLong(kSignedBlockNameChars, 'n');
    EXPECT_FALSE(Verify(block, tooLong.c_str(), key));
    std::vector<uint8_t> data = Data();
    std::string error;
    // The signer keeps the same limit as the checker, so it makes no block that could never
    // verify.
    EXPECT_FALSE(SignBlock(data, tooLong, key.privatePem, error));
}

} // namespace
