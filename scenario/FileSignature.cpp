// Signed blocks: the trailer, the digest, the padding and the power.
#include "scenario/FileSignature.h"

#include "host/HostCrypto.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KBig.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KSha256.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kPublicKeyFile[] = "QUELMARNKEY.pem";
constexpr uint32_t kMarkerBytes = 4;
// The DER prefix that names SHA-256 in a PKCS #1 v1.5 signature block.
constexpr std::array<uint8_t, 19> kSha256DigestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                       0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                       0x01, 0x05, 0x00, 0x04, 0x20};

// The numbers of the check, made once and kept for the program's life.
struct CheckNumbers {
    // Null until the constructor's KBigNew fills it in, which is what Ready tests before any
    // arithmetic.
    KBIGNUM* modulus = nullptr;
    KBIGNUM* exponent = nullptr;
    KBIGNUM* signature = nullptr;
    KBIGNUM* result = nullptr;
    CheckNumbers() {
        KBigNew(&modulus);
        KBigNew(&exponent);
        KBigNew(&signature);
        KBigNew(&result);
    }
    ~CheckNumbers() {
        KBigDel(modulus);
        KBigDel(exponent);
        KBigDel(signature);
        KBigDel(result);
    }
    // A copy would hold the same four pointers, and both destructors would then delete them.
    CheckNumbers(const CheckNumbers&) = delete;
    CheckNumbers& operator=(const CheckNumbers&) = delete;
    bool Ready() const { return modulus && exponent && signature && result; }
};

CheckNumbers& Numbers() {
    // Built on the first check that gets this far. Each check overwrites the same four numbers, so
    // two checks must not overlap.
    static CheckNumbers numbers;
    return numbers;
}

// Both least significant byte first, k bytes each.
bool BelowModulus(const uint8_t* value, const uint8_t* modulus, uint32_t k) {
    // The top byte is the last one, so the walk runs downwards and the first difference decides.
    // Equal values fall through to false, because a signature must be strictly below the modulus.
    for (uint32_t i = k; i-- > 0;)
        if (value[i] != modulus[i])
            return value[i] < modulus[i];
    return false;
}

// The PKCS #1 v1.5 block 00 01 FF..FF 00 DigestInfo digest, least
// significant byte first as the power's result is written.
std::vector<uint8_t> ExpectedBlock(const KSha256Digest& digest, uint32_t k) {
    // Filling with FF first leaves only the fixed parts to write. With k = 256 the tail is 19 + 32
    // = 51 bytes: the zero lands at 204, the prefix at 205 and the digest at 224, leaving FF in 2
    // to 203. The smallest k, 62, leaves eight FF bytes.
    std::vector<uint8_t> block(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    const uint32_t tail = uint32_t(kSha256DigestInfo.size() + digest.size());
    block[k - tail - 1] = 0x00;
    std::copy(kSha256DigestInfo.begin(), kSha256DigestInfo.end(), block.begin() + (k - tail));
    std::copy(digest.begin(), digest.end(), block.begin() + (k - digest.size()));
    std::reverse(block.begin(), block.end());
    return block;
}

bool NameDigest(const char* name, const uint8_t* data, uint32_t dataSize, KSha256Digest& digest) {
    char upper[kSignedBlockNameChars];
    const size_t length = strnlen(name, sizeof upper);
    // No NUL was found within the buffer, so the copy of length + 1 bytes below would overrun it.
    if (length == sizeof upper)
        return false;
    std::memcpy(upper, name, length + 1);
    KStrUpper(upper);
    KSha256 sha;
    sha.Update(data, dataSize);
    // The name follows the data without its NUL, so a block renamed beyond a change of case no
    // longer verifies.
    sha.Update(upper, length);
    digest = sha.Final();
    return true;
}

} // namespace

bool VerifySignedBlock(const char* name, const uint8_t* block, uint32_t size, const uint8_t* modulus,
                       uint32_t modulusSize, const uint8_t* exponent, uint32_t exponentSize) {
    const uint32_t k = modulusSize;
    // The sum is taken in 64 bits so that it cannot wrap, and it keeps the subtraction below from
    // going under zero. For size 1000 and k = 256, the data is 740 bytes, the marker starts at 740
    // and the signature at 744.
    if (!name || !block || !modulus || !exponent || k < kSignedBlockMinKeyBytes ||
        k > kSignedBlockMaxKeyBytes || exponentSize == 0 || exponentSize > k ||
        uint64_t(size) < uint64_t(k) + kMarkerBytes)
        return false;
    const uint32_t dataSize = size - k - kMarkerBytes;
    if (KLoadLE32(block + dataSize) != kSignedBlockMarker)
        return false;
    const uint8_t* signature = block + dataSize + kMarkerBytes;
    if (!BelowModulus(signature, modulus, k))
        return false;
    KSha256Digest digest;
    if (!NameDigest(name, block, dataSize, digest))
        return false;
    CheckNumbers& numbers = Numbers();
    if (!numbers.Ready())
        return false;
    KBigFromBinary(numbers.modulus, modulus, k);
    KBigFromBinary(numbers.exponent, exponent, exponentSize);
    KBigFromBinary(numbers.signature, signature, k);
    KBigPowMod(numbers.result, numbers.signature, numbers.exponent, numbers.modulus);
    std::vector<uint8_t> power(k, 0); // bytes past the result's length stay 0
    KBigToBinary(numbers.result, power.data(), k, nullptr);
    // Comparing the whole block checks the padding and prefix along with the digest.
    return power == ExpectedBlock(digest, k);
}

bool VerifySignedBlockWithProgramKey(const char* name, const uint8_t* block, uint32_t size) {
    const std::optional<std::string> path = host::FindBelow(host::ProgramDir(), kPublicKeyFile);
    std::string pem;
    std::vector<uint8_t> modulus, exponent;
    if (!path || !host::ReadWholeFile(*path, pem) || !host::RsaPublicNumbers(pem, modulus, exponent))
        return false;
    // The key's numbers arrive most significant byte first, while VerifySignedBlock takes the
    // opposite order.
    std::reverse(modulus.begin(), modulus.end());
    std::reverse(exponent.begin(), exponent.end());
    return VerifySignedBlock(name, block, size, modulus.data(), uint32_t(modulus.size()), exponent.data(),
                             uint32_t(exponent.size()));
}
