// The signature check of signed blocks: a block that ends in the marker
// "NGIS" and a k-byte RSA signature (least significant byte first) is valid
// when the signature, raised to the public exponent modulo the k-byte public
// modulus, is the PKCS #1 v1.5 block of the SHA-256 digest of the data and
// of the file's name in upper case. The map check asks it of league maps,
// under the maker's public key in the program folder.
#pragma once
#include <cstdint>

// The u32 before the signature: the bytes "NGIS" in file order.
constexpr uint32_t kSignedBlockMarker = 0x5349474E;
// Key sizes a signature may have: room for the SHA-256 block, and at most
// a 4096-bit key.
constexpr uint32_t kSignedBlockMinKeyBytes = 62;
constexpr uint32_t kSignedBlockMaxKeyBytes = 512;
// The name with its NUL fits 1,024 bytes.
constexpr uint32_t kSignedBlockNameChars = 1024;

// True when the block's last modulusSize bytes are a valid signature of the
// rest (less the marker) and the name. Modulus and exponent are least
// significant byte first. Sizes, the marker and the signature (below the
// modulus) are checked before any arithmetic; the block is never changed.
bool VerifySignedBlock(const char* name, const uint8_t* block, uint32_t size, const uint8_t* modulus,
                       uint32_t modulusSize, const uint8_t* exponent, uint32_t exponentSize);

// VerifySignedBlock under the maker's public key (the program folder's
// "QUELMARNKEY.pem"); false when there is no such key.
bool VerifySignedBlockWithProgramKey(const char* name, const uint8_t* block, uint32_t size);
