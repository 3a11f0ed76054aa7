// Digests and public-key signatures over the system's crypto library: MD5 and
// RSA signatures of PKCS #1 v1.5 over an MD5 (or, for signing, a SHA-256)
// digest, with keys as PEM text.
// Key making and signing serve the tools and the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

constexpr size_t kMd5Size = 16;

// An MD5 digest fed in parts.
class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    bool Update(const void* data, size_t count);
    // Finishes the digest; the object cannot be fed afterwards.
    bool Final(uint8_t digest[kMd5Size]);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

bool Md5Digest(const void* data, size_t count, uint8_t digest[kMd5Size]);

// Verifies a signature (big-endian, as long as the key's modulus) of the MD5
// digest with the public key in PEM form. False for a bad key or signature.
bool RsaVerifyMd5(std::string_view publicKeyPem, const uint8_t digest[kMd5Size], const uint8_t* signature,
                  size_t signatureSize);

// True when the text holds an RSA public key in PEM form.
bool RsaIsPublicKey(std::string_view publicKeyPem);

// Signs the MD5 digest with the private key in PEM form (big-endian result).
bool RsaSignMd5(std::string_view privateKeyPem, const uint8_t digest[kMd5Size],
                std::vector<uint8_t>& signature);

// Makes a new RSA key pair of `bits` bits (public exponent 65537).
bool RsaGenerateKey(uint32_t bits, std::string& privateKeyPem, std::string& publicKeyPem);

// The public key of a private key, both as PEM text.
bool RsaPublicKeyOf(std::string_view privateKeyPem, std::string& publicKeyPem);

constexpr size_t kSha256Size = 32;

// Signs a SHA-256 digest with the private key in PEM form: PKCS #1 v1.5 with
// the DigestInfo of SHA-256 (big-endian result). For the tools that sign
// our data files.
bool RsaSignSha256(std::string_view privateKeyPem, const uint8_t digest[kSha256Size],
                   std::vector<uint8_t>& signature);

// The modulus and public exponent of an RSA public key in PEM form, each
// big-endian without leading zeros.
bool RsaPublicNumbers(std::string_view publicKeyPem, std::vector<uint8_t>& modulus,
                      std::vector<uint8_t>& exponent);

} // namespace host
