// MD5 and RSA signatures over OpenSSL's libcrypto (the EVP interfaces).
#include "host/HostCrypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace host {
namespace {

// unique_ptr runs these deleters on each way out of a scope, so the early returns below need no
// cleanup of their own.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's characters in place, so the text must outlive it. The length is
// passed explicitly because a string_view need not end in a null.
Bio MemoryBio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), int(text.size())));
}

Key ReadPublicKey(std::string_view pem) {
    Bio bio = MemoryBio(pem);
    return Key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key ReadPrivateKey(std::string_view pem) {
    Bio bio = MemoryBio(pem);
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The bytes belong to the BIO, so they are copied out before the caller frees it. An empty BIO
// counts as failure and leaves `out` as it was.
bool BioText(BIO* bio, std::string& out) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size <= 0 || !data)
        return false;
    out.assign(data, size_t(size));
    return true;
}

bool WritePublicKey(EVP_PKEY* key, std::string& pem) {
    Bio bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_PUBKEY(bio.get(), key) == 1 && BioText(bio.get(), pem);
}

// The signing and verifying contexts: RSA with PKCS #1 v1.5 padding and the
// digest named (MD5 unless told), so its DigestInfo is part of the padding.
KeyContext SignatureContext(EVP_PKEY* key, bool sign, const EVP_MD* digest = EVP_md5()) {
    // A key that failed to parse arrives here as null, so callers pass the reader's result on
    // unchecked and test only the context.
    if (!key || EVP_PKEY_base_id(key) != EVP_PKEY_RSA)
        return nullptr;
    KeyContext context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context)
        return nullptr;
    // The operation has to be initialised first, since the padding and digest settings apply to
    // the operation chosen here.
    const int init = sign ? EVP_PKEY_sign_init(context.get()) : EVP_PKEY_verify_init(context.get());
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1)
        return nullptr;
    return context;
}

} // namespace

// `ready` holds from a successful init until the first failed update or the call to Final; outside
// that span both methods return false.
struct Md5::State {
    EVP_MD_CTX* context = nullptr;
    bool ready = false;
    ~State() { EVP_MD_CTX_free(context); }
};

// A failed setup does not throw; it leaves `ready` false, and the first Update or Final reports
// it.
Md5::Md5() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->ready = state_->context && EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) == 1;
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, size_t count) {
    if (!state_->ready)
        return false;
    // Returning before `data` is used lets an empty input come with a null pointer.
    if (count == 0)
        return true;
    state_->ready = EVP_DigestUpdate(state_->context, data, count) == 1;
    return state_->ready;
}

bool Md5::Final(uint8_t digest[kMd5Size]) {
    if (!state_->ready)
        return false;
    // Cleared before finishing, so an object yields one digest at most and a later Update or Final
    // fails.
    state_->ready = false;
    unsigned int size = 0;
    return EVP_DigestFinal_ex(state_->context, digest, &size) == 1 && size == kMd5Size;
}

bool Md5Digest(const void* data, size_t count, uint8_t digest[kMd5Size]) {
    Md5 md5;
    return md5.Update(data, count) && md5.Final(digest);
}

bool RsaVerifyMd5(std::string_view publicKeyPem, const uint8_t digest[kMd5Size], const uint8_t* signature,
                  size_t signatureSize) {
    const Key key = ReadPublicKey(publicKeyPem);
    const KeyContext context = SignatureContext(key.get(), false);
    // The context test comes first: a non-null context implies a non-null key, which the size
    // query needs. A 2048-bit key, for example, takes a signature of exactly 256 bytes.
    if (!context || !signature || signatureSize != size_t(EVP_PKEY_get_size(key.get())))
        return false;
    // A mismatch gives 0 and an error a negative value; comparing with 1 turns both into false.
    return EVP_PKEY_verify(context.get(), signature, signatureSize, digest, kMd5Size) == 1;
}

bool RsaIsPublicKey(std::string_view publicKeyPem) {
    const Key key = ReadPublicKey(publicKeyPem);
    return key && EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA;
}

bool RsaSignMd5(std::string_view privateKeyPem, const uint8_t digest[kMd5Size],
                std::vector<uint8_t>& signature) {
    const Key key = ReadPrivateKey(privateKeyPem);
    const KeyContext context = SignatureContext(key.get(), true);
    size_t size = 0;
    // With a null buffer the call only reports the largest size the signature can take.
    if (!context || EVP_PKEY_sign(context.get(), nullptr, &size, digest, kMd5Size) != 1)
        return false;
    signature.resize(size);
    if (EVP_PKEY_sign(context.get(), signature.data(), &size, digest, kMd5Size) != 1)
        return false;
    // The second call stores the length actually written in `size`, so this trims any excess. The
    // vector is meaningful only when the function returns true.
    signature.resize(size);
    return true;
}

bool RsaGenerateKey(uint32_t bits, std::string& privateKeyPem, std::string& publicKeyPem) {
    KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), int(bits)) != 1)
        return false;
    EVP_PKEY* made = nullptr;
    if (EVP_PKEY_keygen(context.get(), &made) != 1)
        return false;
    // Takes ownership at once, so the new key is freed even if writing it out fails.
    const Key key(made);
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the PEM holds the key unencrypted and ReadPrivateKey
    // can load it back. `privateKeyPem` is already filled if the public half then fails.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        !BioText(bio.get(), privateKeyPem))
        return false;
    return WritePublicKey(key.get(), publicKeyPem);
}

bool RsaPublicKeyOf(std::string_view privateKeyPem, std::string& publicKeyPem) {
    const Key key = ReadPrivateKey(privateKeyPem);
    return key && WritePublicKey(key.get(), publicKeyPem);
}

bool RsaSignSha256(std::string_view privateKeyPem, const uint8_t digest[kSha256Size],
                   std::vector<uint8_t>& signature) {
    const Key key = ReadPrivateKey(privateKeyPem);
    // The digest named here must match the length passed to EVP_PKEY_sign: 32 bytes for SHA-256,
    // against 16 for MD5.
    const KeyContext context = SignatureContext(key.get(), true, EVP_sha256());
    size_t size = 0;
    if (!context || EVP_PKEY_sign(context.get(), nullptr, &size, digest, kSha256Size) != 1)
        return false;
    signature.resize(size);
    if (EVP_PKEY_sign(context.get(), signature.data(), &size, digest, kSha256Size) != 1)
        return false;
    signature.resize(size);
    return true;
}

bool RsaPublicNumbers(std::string_view publicKeyPem, std::vector<uint8_t>& modulus,
                      std::vector<uint8_t>& exponent) {
    const Key key = ReadPublicKey(publicKeyPem);
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        return false;
    // Starting from null makes OpenSSL allocate the numbers, and leaves BN_free nothing to do for
    // one that was not fetched.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    const bool got =
        EVP_PKEY_get_bn_param(key.get(), "n", &n) == 1 && EVP_PKEY_get_bn_param(key.get(), "e", &e) == 1;
    if (got) {
        // The numbers come out big-endian without leading zero bytes, so an exponent of 65537
        // becomes the three bytes 01 00 01. Both vectors stay untouched on failure.
        modulus.resize(size_t(BN_num_bytes(n)));
        exponent.resize(size_t(BN_num_bytes(e)));
        BN_bn2bin(n, modulus.data());
        BN_bn2bin(e, exponent.data());
    }
    // Freed outside the branch because `n` may have been fetched even when `e` was not.
    BN_free(n);
    BN_free(e);
    return got;
}

} // namespace host
