/*
 * Builds small archives in memory, signs them with RSA keys made for the run, and checks the
 * result code that KFileAuthenticateArchive gives for each. Signed lays out an image and has Sign
 * fill in the signature; a test may then change bytes or swap the key file before Check writes the
 * image to the test's home folder, opens it and authenticates it. The public key comes from
 * QUELMARNKEY.pem in that folder, so its content at the time of a check matters as much as the
 * image. An image must be complete before Sign runs, because Sign hashes the bytes as it finds
 * them.
 */
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileFormat.h"
#include "tests/kavel/core/GrvTestWriter.h"
#include "tests/support/TestHome.h"

#include "host/HostCrypto.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using grvtest::File;

constexpr uint32_t kKeyBits = 1024;
constexpr uint32_t kSignatureBytes = kKeyBits / 8;

struct KeyPair {
    std::string privatePem, publicPem;
};

// Both pairs are made on the first call and kept for the whole process; making them anew on each
// call would leave the private half used by Sign without its public half on disk. `which` must be
// 0 or 1.
const KeyPair& Keys(int which) {
    static KeyPair pairs[2];
    static bool made = false;
    if (!made) {
        for (KeyPair& k : pairs)
            EXPECT_TRUE(host::RsaGenerateKey(kKeyBits, k.privatePem, k.publicPem));
        made = true;
    }
    return pairs[which];
}

// Signs an image the way the maker does: MD5 over the signed region with the
// signature file counted as zeros, the signature stored least significant
// byte first after the file's 8 header bytes.
void Sign(grvtest::Written& w, size_t signatureIndex, uint32_t signatureSize, const std::string& privatePem,
          uint64_t regionEnd = 0) {
    const uint64_t start = w.dataOffsets[signatureIndex];
    // regionEnd counts from the start of w.bytes, as the data offsets do, so the base is taken off
    // to get a length. 0 stands for a region that runs to the end of the image.
    std::string region = w.bytes.substr(w.base, regionEnd ? regionEnd - w.base : std::string::npos);
    std::fill_n(region.begin() + (start - w.base), signatureSize, '\0');
    uint8_t digest[host::kMd5Size];
    ASSERT_TRUE(host::Md5Digest(region.data(), region.size(), digest));
    std::vector<uint8_t> signature;
    ASSERT_TRUE(host::RsaSignMd5(privatePem, digest, signature));
    ASSERT_EQ(signature.size(), signatureSize - 8u);
    std::reverse(signature.begin(), signature.end());
    w.bytes.replace(start + 8, signature.size(), reinterpret_cast<const char*>(signature.data()),
                    signature.size());
}

class KFileAuthenticateTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { home.Write("QUELMARNKEY.pem", Keys(0).publicPem); }
    void TearDown() override { KFileDestroy(); }

    // The default size is 8 + 128 = 136 bytes. The kind goes least significant byte first into
    // bytes 0 to 3, and the loop stops early if the file is shorter than that.
    static File SignatureFile(uint32_t kind = 0, uint32_t size = 8 + kSignatureBytes,
                              uint32_t flags = KFILE_BLOCK_EXISTS) {
        std::string data(size, '\0');
        for (int i = 0; i < 4 && i < int(size); ++i)
            data[i] = char(uint8_t(kind >> (8 * i)));
        return {kGrvSignatureName, data, flags};
    }

    static File PastTheEnd() {
        File f = SignatureFile();
        f.claimedSize = 1u << 30;
        return f;
    }

    static grvtest::Written Signed(int keyIndex = 0, uint32_t prefix = 0) {
        grvtest::Layout layout;
        layout.prefix = prefix;
        grvtest::Written w = grvtest::Write({{"units.dat", grvtest::Pattern(20000, 31)},
                                             SignatureFile(),
                                             {"tail.txt", "after the signature"}},
                                            layout);
        // Index 1 is the signature file's place in the list above. It stands between two other
        // files, so there is signed content before and after it.
        Sign(w, 1, 8 + kSignatureBytes, Keys(keyIndex).privatePem);
        return w;
    }

    // Writes the image, opens it and checks it: the result code, or 99 when
    // the archive did not open.
    uint32_t Check(const std::string& image) {
        home.Write("check.grv", image);
        HKARCHIVE archive = nullptr;
        if (!KFileOpenArchive("check.grv", 1, 0, &archive))
            return 99;
        // 77 marks a code that was never stored: it would come back to the test in place of the
        // expected one.
        uint32_t code = 77;
        const uint32_t ok = KFileAuthenticateArchive(archive, &code);
        EXPECT_EQ(ok, code == KFILE_AUTH_VERIFIED ? 1u : 0u);
        if (!ok) {
            EXPECT_EQ(KErrGetLastError(), 1244u);
        }
        KFileCloseArchive(archive);
        return code;
    }
};

TEST_F(KFileAuthenticateTest, SignedArchiveVerifies) {
    EXPECT_EQ(Check(Signed().bytes), KFILE_AUTH_VERIFIED);
    EXPECT_EQ(Check(Signed(0, 1024).bytes), KFILE_AUTH_VERIFIED); // after other bytes
}

TEST_F(KFileAuthenticateTest, ChangedBytesFail) {
    const grvtest::Written w = Signed();
    const uint64_t signature = w.dataOffsets[1];
    // Among these are the last byte of the 20,000-byte first file, the first signature byte, one
    // further into the signature, and a byte of the file listed after it. A single flipped bit
    // must be enough each time.
    for (const uint64_t at :
         {uint64_t(40), w.dataOffsets[0] + 19999, signature + 8, signature + 100, w.dataOffsets[2] + 3}) {
        std::string changed = w.bytes;
        changed[at] ^= 0x01;
        EXPECT_EQ(Check(changed), KFILE_AUTH_BAD_SIGNATURE) << at;
    }
}

TEST_F(KFileAuthenticateTest, BytesFourToSevenOfTheSignatureFileDoNotCount) {
    grvtest::Written w = Signed();
    for (int i = 4; i < 8; ++i)
        w.bytes[w.dataOffsets[1] + i] = char(0x5A + i);
    EXPECT_EQ(Check(w.bytes), KFILE_AUTH_VERIFIED);
}

TEST_F(KFileAuthenticateTest, SignatureFileEndingTheSignedRegion) {
    // The signed region ends where the signature file ends: nothing after it
    // is hashed, so bytes after the region do not count.
    grvtest::Written w = grvtest::Write({{"units.dat", grvtest::Pattern(3000, 41)}, SignatureFile()});
    const uint64_t regionEnd = w.dataOffsets[1] + 8 + kSignatureBytes;
    // Offset 8 of the header holds the archive size. It has to be written before signing, as the
    // header itself lies in the signed region.
    grvtest::Put32(w.bytes, w.base + 8, uint32_t(regionEnd - w.base));
    Sign(w, 1, 8 + kSignatureBytes, Keys(0).privatePem, regionEnd);
    EXPECT_EQ(Check(w.bytes), KFILE_AUTH_VERIFIED);
    w.bytes += "trailing bytes outside the region";
    EXPECT_EQ(Check(w.bytes), KFILE_AUTH_VERIFIED);
}

TEST_F(KFileAuthenticateTest, ResultCodesOfUnusableSignatures) {
    struct Case {
        const char* what;
        File signature;
        uint32_t code;
    };
    // None of these images goes through Sign. "unsigned zeros" has the right kind, size and flags,
    // so there it is the signature bytes themselves that fail.
    const Case kCases[] = {
        {"kind 1", SignatureFile(1), KFILE_AUTH_UNKNOWN_KIND},
        {"8 bytes", SignatureFile(0, 8), KFILE_AUTH_BAD_SIGNATURE},
        {"in sectors", SignatureFile(0, 8 + kSignatureBytes, KFILE_BLOCK_EXISTS | KFILE_BLOCK_COMPRESS),
         KFILE_AUTH_BAD_SIGNATURE},
        {"enciphered", SignatureFile(0, 8 + kSignatureBytes, KFILE_BLOCK_EXISTS | KFILE_BLOCK_ENCRYPTED),
         KFILE_AUTH_BAD_SIGNATURE},
        {"unsigned zeros", SignatureFile(), KFILE_AUTH_BAD_SIGNATURE},
        {"reaching past the disk file", PastTheEnd(), KFILE_AUTH_BAD_SIGNATURE},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Check(grvtest::Write({{"a", "data"}, c.signature}).bytes), c.code) << c.what;
    EXPECT_EQ(Check(grvtest::Write({{"a", "data"}}).bytes), KFILE_AUTH_NO_SIGNATURE);
}

TEST_F(KFileAuthenticateTest, OtherKeysAndMissingKeysFailClosed) {
    EXPECT_EQ(Check(Signed(1).bytes), KFILE_AUTH_BAD_SIGNATURE);
    // The key file is replaced between checks without a KFileDestroy, so a key remembered from an
    // earlier check would give the wrong code here.
    home.Write("QUELMARNKEY.pem", Keys(1).publicPem);
    EXPECT_EQ(Check(Signed(1).bytes), KFILE_AUTH_VERIFIED);
    home.Write("QUELMARNKEY.pem", "not a key");
    EXPECT_EQ(Check(Signed(1).bytes), KFILE_AUTH_NOT_CHECKED);
    std::remove(home.File("QUELMARNKEY.pem").c_str());
    EXPECT_EQ(Check(Signed(1).bytes), KFILE_AUTH_NOT_CHECKED);
    EXPECT_EQ(KFileAuthenticateArchive(nullptr, nullptr), 0u);
}

} // namespace
