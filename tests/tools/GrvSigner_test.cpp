/*
 * Checks archive signing by comparing result codes: an image is built and signed in memory, then
 * changed at chosen bytes to see which changes the verifier notices. The plain tests call the
 * tool's verifier directly on the image. The fixture tests write the image and the public key to a
 * temporary home and ask the runtime library instead, so that signer and library are held to the
 * same format. All of them share one lazily generated key pair, whose size also sets the size of
 * the signature slot.
 */
#include "tools/GrvSigner.h"

#include "host/HostCrypto.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileFormat.h"
#include "tests/support/TestHome.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The slot size follows from this: 1024 / 8 reserves 128 bytes. Changing it also affects the slot
// test, which expects "128" in its error text.
constexpr uint32_t kKeyBits = 1024;

struct KeyPair {
    std::string privatePem;
    std::string publicPem;
};

const KeyPair& Keys() {
    static KeyPair pair;
    // An empty private key marks a pair that has not been generated yet, so later calls return the
    // same keys and signatures stay verifiable.
    if (pair.privatePem.empty()) {
        EXPECT_TRUE(host::RsaGenerateKey(kKeyBits, pair.privatePem, pair.publicPem));
    }
    return pair;
}

// A signed archive with files before and after the signature file's data.
std::vector<uint8_t> SignedImage(uint32_t prefix = 0) {
    GrvArchiveOptions options;
    options.signatureBytes = kKeyBits / 8;
    options.prefix.resize(prefix, 0x42);
    GrvBuilder builder(options);
    builder.AddFile("units.dat", std::vector<uint8_t>(20000, 7));
    builder.AddFile("tail.txt", {'e', 'n', 'd'});
    builder.SetSigner(GrvMakeSigner(Keys().privatePem));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(builder.Build(image, error)) << error;
    return image;
}

// Finds the signature file by name and follows its hash entry to the block that holds its offset.
// Callers use the result as an index into the image, and they pass images without a prefix. A
// missing entry gives 0.
uint64_t SignatureOffset(const std::vector<uint8_t>& image) {
    GrvArchive archive;
    EXPECT_EQ(GrvOpenArchive(image, archive), 0u);
    const HASHENTRY* entry = GrvFindFile(archive, kGrvSignatureName, 0, 0);
    return entry == nullptr ? 0 : archive.blocks[entry->blockIndex].offset;
}

class GrvSignerLibraryTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { home.Write("QUELMARNKEY.pem", Keys().publicPem); }
    void TearDown() override { KFileDestroy(); }

    // The library's own check of the image.
    uint32_t LibraryCheck(const std::vector<uint8_t>& image) {
        home.Write("signed.grv", std::string(image.begin(), image.end()));
        HKARCHIVE archive = nullptr;
        // The two placeholder values tell failures apart: 99 means the archive did not open, 77
        // that it opened but authentication wrote no code.
        if (!KFileOpenArchive("signed.grv", 1, 0, &archive))
            return 99;
        uint32_t code = 77;
        KFileAuthenticateArchive(archive, &code);
        KFileCloseArchive(archive);
        return code;
    }
};

} // namespace

TEST(GrvSigner, SignedImageVerifiesAndAnyChangeOutsideTheSignatureBreaksIt) {
    const std::vector<uint8_t> image = SignedImage();
    EXPECT_EQ(GrvVerifyImage(image, Keys().publicPem), KFILE_AUTH_VERIFIED);

    // Each change is made to a fresh copy of the signed image, so every result comes from one
    // altered byte alone.
    std::vector<uint8_t> changed = image;
    changed[40] ^= 1; // inside units.dat
    EXPECT_EQ(GrvVerifyImage(changed, Keys().publicPem), KFILE_AUTH_BAD_SIGNATURE);

    // Bytes 4 to 7 of the signature file are not read and hash as zeros.
    std::vector<uint8_t> unread = image;
    unread[SignatureOffset(image) + 5] = 0xAB;
    EXPECT_EQ(GrvVerifyImage(unread, Keys().publicPem), KFILE_AUTH_VERIFIED);

    std::vector<uint8_t> kind = image;
    // The first byte of the signature file holds the kind. An unfamiliar value is reported as such
    // and not as a bad signature, so callers can tell the two apart.
    kind[SignatureOffset(image)] = 1;
    EXPECT_EQ(GrvVerifyImage(kind, Keys().publicPem), KFILE_AUTH_UNKNOWN_KIND);
}

TEST(GrvSigner, SlotMustMatchTheKeyAndUnsignedArchivesHaveNoSignature) {
    GrvArchiveOptions options;
    options.signatureBytes = 64; // a 1024-bit key makes 128 bytes
    GrvBuilder builder(options);
    builder.AddFile("a.txt", {'a'});
    builder.SetSigner(GrvMakeSigner(Keys().privatePem));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(builder.Build(image, error));
    // The message has to name the size the key needs, so that the user knows what to reserve.
    EXPECT_NE(error.find("128"), std::string::npos) << error;

    GrvBuilder plain;
    plain.AddFile("a.txt", {'a'});
    ASSERT_TRUE(plain.Build(image, error)) << error;
    EXPECT_EQ(GrvVerifyImage(image, Keys().publicPem), KFILE_AUTH_NO_SIGNATURE);
    // Signing does not add a slot to an archive built without one; it fails instead.
    EXPECT_FALSE(GrvSignImage(image, Keys().privatePem, error));
}

TEST(GrvSigner, SigningAnExistingImageInPlace) {
    GrvArchiveOptions options;
    options.signatureBytes = kKeyBits / 8;
    GrvBuilder builder(options);
    builder.AddFile("a.txt", {'a', 'b'});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(builder.Build(image, error)) << error;
    EXPECT_EQ(GrvVerifyImage(image, Keys().publicPem), KFILE_AUTH_BAD_SIGNATURE) << "a zero-filled slot";
    ASSERT_TRUE(GrvSignImage(image, Keys().privatePem, error)) << error;
    EXPECT_EQ(GrvVerifyImage(image, Keys().publicPem), KFILE_AUTH_VERIFIED);
}

TEST_F(GrvSignerLibraryTest, LibraryAcceptsWhatTheToolSigns) {
    EXPECT_EQ(LibraryCheck(SignedImage()), KFILE_AUTH_VERIFIED);
    // With 1000 bytes in front, the archive starts at 1024, so the library has to verify an
    // archive that does not begin at the start of its file.
    EXPECT_EQ(LibraryCheck(SignedImage(1000)), KFILE_AUTH_VERIFIED) << "appended at 1024";
    std::vector<uint8_t> changed = SignedImage();
    changed[40] ^= 1; // inside units.dat
    EXPECT_EQ(LibraryCheck(changed), KFILE_AUTH_BAD_SIGNATURE);
}
