// The SHA-1 message digest (FIPS 180-1), for the league result's game
// identifier and the check of signed downloads. The caller starts a digest
// with Sha1Init, feeds the message in updates of any sizes and takes the
// 20-byte digest with Sha1Final.
#pragma once
#include <array>
#include <cstdint>

struct SHA1CONTEXT {
    std::array<uint32_t, 5> chaining{}; // A to E
    uint32_t bitsLow = 0;               // the message length in bits, low word first
    uint32_t bitsHigh = 0;
    std::array<uint8_t, 64> block{}; // bytes not yet transformed
};

constexpr uint32_t kSha1DigestBytes = 20;
using Sha1Digest = std::array<uint8_t, kSha1DigestBytes>;

// The initial chaining words and a zero length.
void Sha1Init(SHA1CONTEXT& context);
void Sha1Update(SHA1CONTEXT& context, const void* data, uint32_t length);
// Pads the message, writes the digest (each word big-endian, A first).
void Sha1Final(SHA1CONTEXT& context, uint8_t* digest);
// The compression function over one 64-byte block.
void Sha1Transform(const uint8_t* block, SHA1CONTEXT& context);
// The digest of one buffer.
Sha1Digest Sha1Of(const void* data, uint32_t length);
