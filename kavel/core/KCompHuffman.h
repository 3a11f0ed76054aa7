// Huffman codec of the sector compression (mask bit 0x01): a byte code whose
// tree starts from one of nine weight tables named in the stream and grows a
// leaf for every byte value first sent after the escape symbol. Table 0 adapts
// its weights to the data as it goes.
#pragma once
#include <cstdint>

// Weight tables 0 to 8; 0 is the adaptive one, 6 to 8 suit ADPCM output.
constexpr uint32_t kHuffmanTableCount = 9;

// Compresses `input` with weight table `type` into at most `capacity` bytes.
// Returns the bytes written; a result above `capacity` means the stream did
// not fit (or the table type is unknown), and the output is then of no use.
uint32_t KCompHuffmanCompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                              uint32_t type);

// Decompresses into at most `capacity` bytes and returns the bytes written.
// It stops at the end symbol, at the capacity, and on damaged input (the end
// of the input reached early, an unknown table type, a tree that cannot grow).
uint32_t KCompHuffmanDecompress(uint8_t* output, uint32_t capacity, const uint8_t* input,
                                uint32_t inputLength);
