// ADPCM codec of the sector compression (mask bits 0x40 one channel, 0x80 two
// channels): a lossy code for 16-bit PCM that turns each sample into one byte
// of sign and magnitude bits, with control bytes that move the step size.
#pragma once
#include <cstdint>

// Compresses 16-bit little-endian samples (channels interleaved) with `shift`
// magnitude parameter 4 to 6. Returns the bytes written; a result of at
// least `capacity` means the output did not fit and is of no use.
uint32_t KCompAdpcmCompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                            uint32_t channels, uint32_t shift);

// Decompresses into at most `capacity` bytes of 16-bit little-endian samples
// and returns the bytes written. Reads only within `inputLength`.
uint32_t KCompAdpcmDecompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                              uint32_t channels);
