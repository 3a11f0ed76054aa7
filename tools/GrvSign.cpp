// Archive signing over the host's MD5 and RSA.
#include "tools/GrvSign.h"
#include "tools/GrvReader.h"

#include "host/HostCrypto.h"
#include "kavel/core/KSha256.h"
#include "kavel/core/KStr.h"
#include "scenario/FileSignature.h"

#include <algorithm>

namespace {

// The signature is stored after the file's kind and 4 unread bytes.
constexpr uint32_t kSignatureAt = KFILE_SIGNATURE_HEADER_SIZE;

// The slot must start inside the signed region, but its end is compared with the image and not
// with the region's end. GrvSignatureDigest relies on offset not being below base when it
// subtracts the two.
bool SlotFits(const std::vector<uint8_t>& image, const GrvSignatureSlot& slot) {
    const uint64_t regionEnd = slot.base + slot.archiveSize;
    return slot.size >= KFILE_SIGNATURE_MIN_SIZE && slot.offset >= slot.base && regionEnd <= image.size() &&
           slot.offset + slot.size <= image.size() && slot.offset <= regionEnd;
}

} // namespace

// Opens the image from scratch and fills the slot from its header and tables. The slot is written
// before the last check, so its contents count only when the result is true.
bool GrvFindSignatureSlot(const std::vector<uint8_t>& image, GrvSignatureSlot& slot, std::string& error) {
    GrvArchive archive;
    if (const uint32_t result = GrvOpenArchive(image, archive)) {
        error = GrvErrorText(result);
        return false;
    }
    const HASHENTRY* entry = GrvFindFile(archive, kGrvSignatureName, 0, 0);
    if (!entry || entry->blockIndex >= archive.blocks.size()) {
        error = "the archive has no \"(signature)\" file";
        return false;
    }
    const BLOCKENTRY& block = archive.blocks[entry->blockIndex];
    if (!KFileSignatureBlockUsable(block)) {
        error = "the \"(signature)\" file is compressed, enciphered or too short";
        return false;
    }
    slot.base = archive.base;
    // Already relative to the image, because opening the archive raised the block offsets by the
    // base.
    slot.offset = block.offset;
    slot.size = block.fileSize;
    slot.archiveSize = archive.header.archiveSize;
    if (!SlotFits(image, slot)) {
        error = "the \"(signature)\" file lies outside the archive";
        return false;
    }
    return true;
}

// Hashes the archive region as if the whole signature file were zeros, so the digest is the same
// before and after signing. With base 512, archive size 4000 and a 136-byte slot at 2512, MD5
// takes 2000 image bytes, 136 zeros and the 1864 bytes from 2648 to 4512. Bytes before the base
// are not covered.
bool GrvSignatureDigest(const std::vector<uint8_t>& image, const GrvSignatureSlot& slot, uint8_t digest[16]) {
    if (!SlotFits(image, slot))
        return false;
    const uint64_t regionEnd = slot.base + slot.archiveSize;
    const uint64_t signatureEnd = slot.offset + slot.size;
    host::Md5 md5;
    const std::vector<uint8_t> zeros(slot.size, 0);
    bool ok = md5.Update(image.data() + slot.base, slot.offset - slot.base) &&
              md5.Update(zeros.data(), zeros.size());
    // Nothing is left to hash when the slot reaches the region's end, and the test keeps the
    // subtraction from wrapping.
    if (ok && signatureEnd < regionEnd)
        ok = md5.Update(image.data() + signatureEnd, regionEnd - signatureEnd);
    return ok && md5.Final(digest);
}

// Every check comes before the first write, so a failure leaves the image unchanged.
bool GrvSignImage(std::vector<uint8_t>& image, const GrvSignatureSlot& slot, const std::string& privateKeyPem,
                  std::string& error) {
    uint8_t digest[host::kMd5Size];
    if (!GrvSignatureDigest(image, slot, digest)) {
        error = "the signature slot lies outside the image";
        return false;
    }
    std::vector<uint8_t> signature;
    if (!host::RsaSignMd5(privateKeyPem, digest, signature)) {
        error = "cannot sign with that key (an RSA private key in PEM form is needed)";
        return false;
    }
    // The slot's size was fixed when the archive was laid out, so the key must match it: a
    // 136-byte slot holds 128 signature bytes, and a 2048-bit RSA key, which makes 256, is
    // refused.
    if (signature.size() != slot.size - kSignatureAt) {
        error = "the signature file holds " + std::to_string(slot.size - kSignatureAt) +
                " signature bytes; the key makes " + std::to_string(signature.size());
        return false;
    }
    // The archive stores the signature in the opposite byte order to the one the host's RSA code
    // delivers; GrvVerifyImage turns it back.
    std::reverse(signature.begin(), signature.end());
    std::fill_n(image.begin() + int64_t(slot.offset), kSignatureAt, uint8_t(0)); // kind 0
    std::copy(signature.begin(), signature.end(), image.begin() + int64_t(slot.offset + kSignatureAt));
    return true;
}

GrvSignFunction GrvMakeSigner(std::string privateKeyPem) {
    // The closure owns its copy of the key, so the signer can be kept by a builder after the
    // caller's string is gone.
    return [key = std::move(privateKeyPem)](std::vector<uint8_t>& image, const GrvSignatureSlot& slot,
                                            std::string& error) {
        return GrvSignImage(image, slot, key, error);
    };
}

// Finds the slot from the image alone, then repeats the digest and undoes the byte reversal of
// GrvSignImage.
bool GrvVerifyImage(const std::vector<uint8_t>& image, const std::string& publicKeyPem, std::string& error) {
    GrvSignatureSlot slot;
    if (!GrvFindSignatureSlot(image, slot, error))
        return false;
    const uint8_t* kind = image.data() + slot.offset;
    // The OR is nonzero as soon as one of the four bytes is, so only kind 0 goes on. The next four
    // header bytes are not looked at.
    if (kind[0] | kind[1] | kind[2] | kind[3]) {
        error = "unknown signature kind";
        return false;
    }
    uint8_t digest[host::kMd5Size];
    if (!GrvSignatureDigest(image, slot, digest)) {
        error = "the signature slot lies outside the image";
        return false;
    }
    std::vector<uint8_t> signature(image.begin() + int64_t(slot.offset + kSignatureAt),
                                   image.begin() + int64_t(slot.offset + slot.size));
    std::reverse(signature.begin(), signature.end());
    if (!host::RsaVerifyMd5(publicKeyPem, digest, signature.data(), signature.size())) {
        error = "the signature does not verify";
        return false;
    }
    return true;
}

// Signs a single file's data and appends the signature to it. Data is changed only after every
// check has passed, so a failed call leaves it as it was.
bool SignBlock(std::vector<uint8_t>& data, const std::string& name, const std::string& privateKeyPem,
               std::string& error) {
    if (name.size() >= kSignedBlockNameChars) {
        error = "the file name is too long to sign";
        return false;
    }
    // The name is hashed after the contents, which ties the signature to that name. Upper-casing a
    // copy makes names that differ only in letter case sign alike.
    std::string upper = name;
    KStrUpper(upper.data());
    KSha256 sha;
    sha.Update(data.data(), data.size());
    sha.Update(upper.data(), upper.size());
    const KSha256Digest digest = sha.Final();
    std::vector<uint8_t> signature;
    if (!host::RsaSignSha256(privateKeyPem, digest.data(), signature)) {
        error = "cannot sign with that key (an RSA private key in PEM form is needed)";
        return false;
    }
    // The signature's length shows the key's size, so this can only be tested once the signature
    // is made.
    if (signature.size() < kSignedBlockMinKeyBytes || signature.size() > kSignedBlockMaxKeyBytes) {
        error = "the key's size is outside what the check takes";
        return false;
    }
    // The marker goes in low byte first, followed by the signature in reversed byte order. Neither
    // is part of the digest, which was taken before data grew; an n-byte signature adds n + 4
    // bytes.
    for (uint32_t i = 0; i < 4; ++i)
        data.push_back(uint8_t(kSignedBlockMarker >> (8 * i)));
    data.insert(data.end(), signature.rbegin(), signature.rend());
    return true;
}
