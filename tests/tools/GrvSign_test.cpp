/*
 * Builds archives in memory with a reserved signature slot, signs them either during the build or
 * afterwards in place, and compares the tool's own verifier with the runtime library's check. One
 * key pair serves the whole run: the private half signs, while the public half goes to the
 * verifier or into the test home for the library to use. The slot has to be reserved through the
 * options before Build, because signing only fills space that is already in the image.
 */
#include "tools/GrvBuilder.h"
#include "tools/GrvSign.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "tests/support/TestHome.h"

#include "host/HostCrypto.h"

#include <gtest/gtest.h>

namespace {

struct Keys {
    std::string privatePem, publicPem;
    Keys() { EXPECT_TRUE(host::RsaGenerateKey(1024, privatePem, publicPem)); }
};

// Generated on first use and then shared, because an image signed with one pair would not verify
// against the public key of another.
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An archive with a signature slot of 128 bytes, signed while it is built.
std::vector<uint8_t> SignedImage(uint32_t prefix = 0) {
    GrvArchiveOptions options;
    // 128 bytes is 1,024 bits, the length of an RSA signature made with the test key.
    options.signatureBytes = 128;
    options.prefix.assign(prefix, 0x11);
    GrvBuilder builder(options);
    builder.AddFile("rez\\stat_txt.tbl", Bytes(std::string(5000, 't')));
    GrvFileOptions packed;
    packed.implode = true;
    builder.AddFile("arr\\units.dat", Bytes(std::string(20000, 'u')), packed);
    builder.SetSigner(GrvMakeSigner(TheKeys().privatePem));
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT rather than ASSERT, since the fatal macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(builder.Build(image, error)) << error;
    return image;
}

class GrvSignTest : public testsupport::HomeTest {
  protected:
    void TearDown() override { KFileDestroy(); }

    // The library's result code for the image, with the test key installed.
    uint32_t LibraryCheck(const std::vector<uint8_t>& image) {
        home.Write("QUELMARNKEY.pem", TheKeys().publicPem);
        home.Write("signed.grv", std::string(image.begin(), image.end()));
        HKARCHIVE archive = nullptr;
        EXPECT_EQ(KFileOpenArchive("signed.grv", 1, 0, &archive), 1u);
        // A 99 in a failure message means that authentication wrote no result code.
        uint32_t code = 99;
        KFileAuthenticateArchive(archive, &code);
        KFileCloseArchive(archive);
        return code;
    }
};

TEST_F(GrvSignTest, BuilderSignedArchivesPassTheLibrarysCheck) {
    for (const uint32_t prefix : {0u, 700u}) {
        const std::vector<uint8_t> image = SignedImage(prefix);
        std::string error;
        EXPECT_TRUE(GrvVerifyImage(image, TheKeys().publicPem, error)) << error;
        EXPECT_EQ(LibraryCheck(image), KFILE_AUTH_VERIFIED) << prefix;
    }
}

TEST_F(GrvSignTest, ChangedArchiveFailsBothChecks) {
    std::vector<uint8_t> image = SignedImage();
    image[image.size() - 1] ^= 0x80; // in the block table, inside the signed region
    std::string error;
    EXPECT_FALSE(GrvVerifyImage(image, TheKeys().publicPem, error));
    EXPECT_EQ(LibraryCheck(image), KFILE_AUTH_BAD_SIGNATURE);
}

TEST_F(GrvSignTest, SigningAnExistingImageAndRefusals) {
    GrvArchiveOptions options;
    options.signatureBytes = 128;
    GrvBuilder builder(options);
    builder.AddFile("a", Bytes("alpha"));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(builder.Build(image, error));
    EXPECT_EQ(LibraryCheck(image), KFILE_AUTH_BAD_SIGNATURE); // reserved, not yet signed
    GrvSignatureSlot slot;
    ASSERT_TRUE(GrvFindSignatureSlot(image, slot, error)) << error;
    // The slot is larger than the signature: 8 leading bytes plus the 128 reserved ones make 136.
    EXPECT_EQ(slot.size, 136u);
    ASSERT_TRUE(GrvSignImage(image, slot, TheKeys().privatePem, error)) << error;
    EXPECT_EQ(LibraryCheck(image), KFILE_AUTH_VERIFIED);
    EXPECT_FALSE(GrvSignImage(image, slot, TheKeys().publicPem, error)); // not a private key

    GrvArchiveOptions small;
    small.signatureBytes = 64; // too small for a 1,024-bit key
    GrvBuilder smallBuilder(small);
    smallBuilder.AddFile("a", Bytes("alpha"));
    smallBuilder.SetSigner(GrvMakeSigner(TheKeys().privatePem));
    EXPECT_FALSE(smallBuilder.Build(image, error));

    // Default options reserve no slot, so there is nothing to find, and the library reports a
    // missing signature instead of a bad one.
    GrvBuilder unsignedBuilder;
    unsignedBuilder.AddFile("a", Bytes("alpha"));
    ASSERT_TRUE(unsignedBuilder.Build(image, error));
    EXPECT_FALSE(GrvFindSignatureSlot(image, slot, error));
    EXPECT_EQ(LibraryCheck(image), KFILE_AUTH_NO_SIGNATURE);
}

} // namespace
