// SHA-1: 80 steps over each 64-byte block with the four round functions.
#include "match/Sha1Digest.h"

#include <cstring>

namespace {

// Computes SHA-1 piece by piece: the context carries the chaining words, the message length in
// bits and a partly filled block from call to call. An update completes that block, transforms
// further whole blocks straight from the input and keeps the tail for later. How many bytes wait
// in the block is not stored but derived from the bit length, so both must change together. A
// context needs Sha1Init before its first update and again after Sha1Final before it takes another
// message.
uint32_t Rotate(uint32_t value, uint32_t bits) {
    return (value << bits) | (value >> (32 - bits));
}

uint32_t BigEndianWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void PutBigEndian(uint8_t* out, uint32_t word) {
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
}

// The bytes of the message that wait in the block buffer.
uint32_t BufferedBytes(const SHA1CONTEXT& context) {
    return (context.bitsLow >> 3) & 63;
}

void AddLength(SHA1CONTEXT& context, uint32_t bytes) {
    const uint32_t bits = bytes << 3;
    context.bitsLow += bits;
    // An unsigned sum smaller than the amount added has wrapped, which is the carry into the high
    // word.
    if (context.bitsLow < bits)
        ++context.bitsHigh;
    // Adds the bits the shift by 3 pushed out: 0x20000000 bytes give 0 in the low word and 1 here.
    context.bitsHigh += bytes >> 29;
}

} // namespace

void Sha1Init(SHA1CONTEXT& context) {
    context = {};
    context.chaining = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
}

void Sha1Transform(const uint8_t* block, SHA1CONTEXT& context) {
    uint32_t w[80];
    for (uint32_t i = 0; i < 16; ++i)
        w[i] = BigEndianWord(block + 4 * i);
    for (uint32_t i = 16; i < 80; ++i)
        w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = context.chaining[0], b = context.chaining[1], c = context.chaining[2],
             d = context.chaining[3], e = context.chaining[4];
    for (uint32_t i = 0; i < 80; ++i) {
        uint32_t f = 0, k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t next = Rotate(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = next;
    }
    context.chaining[0] += a;
    context.chaining[1] += b;
    context.chaining[2] += c;
    context.chaining[3] += d;
    context.chaining[4] += e;
}

void Sha1Update(SHA1CONTEXT& context, const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Read before AddLength, which changes the length this count is derived from.
    uint32_t buffered = BufferedBytes(context);
    AddLength(context, length);
    uint32_t used = 0;
    if (buffered + length >= 64) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 are copied
        // in below.
        used = 64 - buffered;
        std::memcpy(context.block.data() + buffered, bytes, used);
        Sha1Transform(context.block.data(), context);
        // Whole blocks straight from the input.
        for (; used + 64 <= length; used += 64)
            Sha1Transform(bytes + used, context);
        buffered = 0;
    }
    if (length > used)
        std::memcpy(context.block.data() + buffered, bytes + used, length - used);
}

void Sha1Final(SHA1CONTEXT& context, uint8_t* digest) {
    uint8_t length[8];
    // Taken before the padding, because Sha1Update counts the padding bytes into the length too.
    PutBigEndian(length, context.bitsHigh);
    PutBigEndian(length + 4, context.bitsLow);
    const uint8_t marker = 0x80;
    Sha1Update(context, &marker, 1);
    const uint8_t zero = 0;
    // Leaves exactly 8 bytes for the length. A 55-byte message needs no zeros; a 56-byte one fills
    // this block with 7 and puts 56 into the next.
    while (BufferedBytes(context) != 56)
        Sha1Update(context, &zero, 1);
    Sha1Update(context, length, 8);
    for (uint32_t i = 0; i < 5; ++i)
        PutBigEndian(digest + 4 * i, context.chaining[i]);
}

Sha1Digest Sha1Of(const void* data, uint32_t length) {
    SHA1CONTEXT context;
    Sha1Init(context);
    Sha1Update(context, data, length);
    Sha1Digest digest{};
    Sha1Final(context, digest.data());
    return digest;
}
