// Signing and checking of GRV archive images, over the host's MD5 and RSA.
#include "tools/GrvSigner.h"

#include "host/HostCrypto.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KFileFormat.h"
#include "tools/GrvReader.h"

#include <algorithm>
#include <utility>

namespace {

// MD5 of [base, base + archive size) with the signature file's bytes as zeros.
bool DigestImage(std::span<const uint8_t> image, const GrvSignatureSlot& slot,
                 uint8_t digest[host::kMd5Size]) {
    const uint64_t regionEnd = slot.base + slot.archiveSize;
    const uint64_t signatureEnd = slot.offset + slot.size;
    // The hashing below uses raw pointers into the image, so a slot that does not lie inside it
    // must be refused first.
    if (regionEnd > image.size() || slot.offset < slot.base || slot.offset > regionEnd ||
        signatureEnd > image.size())
        return false;
    host::Md5 md5;
    // The whole slot, header bytes included, counts as zeros, so the digest is the same before and
    // after the signature is written. With base 0, archive size 1000 and a 72-byte slot at 600,
    // MD5 takes bytes 0..599, 72 zeros, then bytes 672..999.
    const std::vector<uint8_t> zeros(slot.size, 0);
    if (!md5.Update(image.data() + slot.base, size_t(slot.offset - slot.base)) ||
        !md5.Update(zeros.data(), zeros.size()))
        return false;
    // A signature file that ends the region leaves no tail to hash.
    if (signatureEnd < regionEnd &&
        !md5.Update(image.data() + signatureEnd, size_t(regionEnd - signatureEnd)))
        return false;
    return md5.Final(digest);
}

// Works in the order check, sign, compare, write, so a failure at any step leaves the image as it
// was.
bool SignSlot(std::vector<uint8_t>& image, const GrvSignatureSlot& slot, const std::string& privateKeyPem,
              std::string& error) {
    uint8_t digest[host::kMd5Size];
    if (slot.size < KFILE_SIGNATURE_MIN_SIZE || !DigestImage(image, slot, digest)) {
        error = "the archive has no usable signature file";
        return false;
    }
    std::vector<uint8_t> signature;
    if (!host::RsaSignMd5(privateKeyPem, digest, signature)) {
        error = "cannot sign with this key";
        return false;
    }
    // The length must match exactly: a 72-byte slot holds 64 signature bytes after its 8-byte
    // header, which fits a 512-bit key and no other size.
    if (signature.size() != slot.size - KFILE_SIGNATURE_HEADER_SIZE) {
        error = "the signature file holds " + std::to_string(slot.size - KFILE_SIGNATURE_HEADER_SIZE) +
                " signature bytes; this key makes " + std::to_string(signature.size());
        return false;
    }
    // The file stores the least significant byte first; GrvVerifyImage reverses it back before the
    // RSA check.
    std::reverse(signature.begin(), signature.end());
    std::fill_n(image.begin() + ptrdiff_t(slot.offset), KFILE_SIGNATURE_HEADER_SIZE, 0); // kind 0
    std::copy(signature.begin(), signature.end(), image.begin() + ptrdiff_t(slot.offset + 8));
    return true;
}

// The signature slot of an opened image, or false when there is none usable.
bool FindSlot(const GrvArchive& archive, GrvSignatureSlot& slot, uint32_t& code) {
    const HASHENTRY* entry = GrvFindFile(archive, kGrvSignatureName, 0, 0);
    if (entry == nullptr) {
        code = KFILE_AUTH_NO_SIGNATURE;
        return false;
    }
    // Set ahead of the checks, so that their early returns report a bad signature and not a
    // missing one. Callers read the code only when the result is false.
    code = KFILE_AUTH_BAD_SIGNATURE;
    // The index comes from the archive's own hash table, so it is checked before it is used on the
    // block table.
    if (entry->blockIndex >= archive.blocks.size())
        return false;
    const BLOCKENTRY& block = archive.blocks[entry->blockIndex];
    if (!KFileSignatureBlockUsable(block) || block.offset < archive.base ||
        block.offset + block.fileSize > archive.image.size())
        return false;
    slot.base = archive.base;
    slot.offset = block.offset;
    slot.size = block.fileSize;
    slot.archiveSize = archive.header.archiveSize;
    return true;
}

} // namespace

GrvSignFunction GrvMakeSigner(std::string privateKeyPem) {
    // The signer owns its copy of the key and may outlive the caller's string.
    return [key = std::move(privateKeyPem)](std::vector<uint8_t>& image, const GrvSignatureSlot& slot,
                                            std::string& error) { return SignSlot(image, slot, key, error); };
}

bool GrvSignImage(std::vector<uint8_t>& image, const std::string& privateKeyPem, std::string& error) {
    GrvArchive archive;
    if (GrvOpenArchive(image, archive) != 0) {
        error = "the archive cannot be opened";
        return false;
    }
    GrvSignatureSlot slot;
    uint32_t code = 0;
    if (!FindSlot(archive, slot, code)) {
        error = "the archive has no usable signature file";
        return false;
    }
    return SignSlot(image, slot, privateKeyPem, error);
}

uint32_t GrvVerifyImage(std::span<const uint8_t> image, const std::string& publicKeyPem) {
    GrvArchive archive;
    if (GrvOpenArchive(image, archive) != 0)
        return KFILE_AUTH_NOT_CHECKED;
    GrvSignatureSlot slot;
    uint32_t code = 0;
    if (!FindSlot(archive, slot, code))
        return code;
    // FindSlot has already placed the slot inside the image, so the pointer is formed only after
    // it succeeds.
    const uint8_t* at = image.data() + slot.offset;
    // SignSlot clears these four bytes; a nonzero one means a kind this check does not handle.
    if ((at[0] | at[1] | at[2] | at[3]) != 0)
        return KFILE_AUTH_UNKNOWN_KIND;
    uint8_t digest[host::kMd5Size];
    if (!DigestImage(image, slot, digest))
        return KFILE_AUTH_NOT_CHECKED;
    // A copy is needed because the image is a read-only view and the bytes must be reversed.
    std::vector<uint8_t> signature(at + KFILE_SIGNATURE_HEADER_SIZE, at + slot.size);
    std::reverse(signature.begin(), signature.end());
    return host::RsaVerifyMd5(publicKeyPem, digest, signature.data(), signature.size())
               ? KFILE_AUTH_VERIFIED
               : KFILE_AUTH_BAD_SIGNATURE;
}
