/*
 * Checks MD5 against known digests, whole and fed in parts, and RSA signatures made with fresh
 * keys. The signature test starts from one good signature and then changes the key, the length or
 * the digest one at a time, and each change alone must make verification fail.
 */
#include "host/HostCrypto.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The high half of each byte comes first, so 0xd4 gives "d4", in lower case like the expected
// digests.
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

} // namespace

TEST(HostCrypto, Md5MatchesTheStandardVectors) {
    struct Case {
        const char* text;
        const char* digest;
    };
    constexpr Case kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const Case& c : kCases) {
        uint8_t digest[host::kMd5Size];
        ASSERT_TRUE(host::Md5Digest(c.text, std::strlen(c.text), digest));
        EXPECT_EQ(Hex(digest, sizeof(digest)), c.digest) << c.text;
    }
    // Fed in parts, the digest is the same.
    host::Md5 parts;
    ASSERT_TRUE(parts.Update("message ", 8));
    ASSERT_TRUE(parts.Update("digest", 6));
    uint8_t digest[host::kMd5Size];
    ASSERT_TRUE(parts.Final(digest));
    EXPECT_EQ(Hex(digest, sizeof(digest)), "f96b697d7cb7938d525a2f31aaf161d0");
    // Final closes the digest; feeding more afterwards is refused.
    EXPECT_FALSE(parts.Update("x", 1));
}

TEST(HostCrypto, SignatureVerifiesOnlyForItsDigestAndKey) {
    std::string privateKey, publicKey, otherPrivate, otherPublic;
    ASSERT_TRUE(host::RsaGenerateKey(1024, privateKey, publicKey));
    ASSERT_TRUE(host::RsaGenerateKey(1024, otherPrivate, otherPublic));
    std::string derived;
    ASSERT_TRUE(host::RsaPublicKeyOf(privateKey, derived));
    // The keys are compared as text, so deriving must write the public key exactly as generation
    // did.
    EXPECT_EQ(derived, publicKey);

    uint8_t digest[host::kMd5Size];
    ASSERT_TRUE(host::Md5Digest("archive", 7, digest));
    std::vector<uint8_t> signature;
    ASSERT_TRUE(host::RsaSignMd5(privateKey, digest, signature));
    // A signature is as long as the key's modulus: 1024 bits are 128 bytes.
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_TRUE(host::RsaVerifyMd5(publicKey, digest, signature.data(), signature.size()));
    EXPECT_FALSE(host::RsaVerifyMd5(otherPublic, digest, signature.data(), signature.size()));
    EXPECT_FALSE(host::RsaVerifyMd5(publicKey, digest, signature.data(), signature.size() - 1));
    EXPECT_FALSE(host::RsaVerifyMd5("not a key", digest, signature.data(), signature.size()));
    // One flipped bit is enough. The digest is changed in place, so this check has to come last.
    digest[3] ^= 1;
    EXPECT_FALSE(host::RsaVerifyMd5(publicKey, digest, signature.data(), signature.size()));
}
