// Huffman codec of the sector compression. The tree keeps all its nodes in
// one list ordered by weight (the sibling property), so an adaptive update is
// a walk towards the tail and a swap; decoding goes through a 7-bit cache
// that always matches the live tree.
#include "kavel/core/KCompHuffman.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Byte weights of the nine tables, one row of 256 per table type; a weight of
// 0 gives the value no leaf until it is first sent after the escape.
// clang-format off
constexpr uint8_t kWeights[kHuffmanTableCount][256] = {
    {   // 0: adaptive: grows from these few
         10,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   2,
    },
    {   // 1: general binary
         84,  22,  22,  13,  13,  12,  12,  11,  11,  11,  10,  10,   9,   9,   9,   8,
         12,   8,   8,   7,   7,   7,   7,   6,   6,   6,   6,   6,   5,   5,   5,   5,
         12,   8,   7,   7,   7,   7,   7,   7,   7,   7,   6,   6,   6,   6,   6,   6,
         10,   6,   6,   6,   6,   6,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,
          9,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,
          8,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,
          8,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,
         11,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   4,   4,   4,   4,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          5,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
         10,   7,   8,   9,  10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  75,
    },
    {   // 2: text
          0,   0,   0,   0,   0,   0,   0,   0,   0,   3,  39,   0,   0,  35,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        255,   1,   2,   1,   1,   1,   1,   2,   1,   1,   1,   1,   4,   2,   4,   1,
          2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,   1,   1,
          1,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,
          2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,   1,
          1,  16,   3,   6,   8,  24,   4,   4,  12,  14,   2,   2,   8,   5,  14,  15,
          4,   2,  12,  12,  18,   6,   2,   4,   2,   4,   2,   1,   1,   1,   1,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    {   // 3: binary that is mostly zeros
        255,  11,   7,   5,   6,   5,   4,   3,   3,   2,   2,   2,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          3,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   4,   9,
    },
    {   // 4: values 0 to 15
        255, 178, 125,  87,  61,  43,  30,  21,  15,  10,   7,   5,   4,   2,   2,   1,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    {   // 5: values 0 to 63
        255, 233, 213, 195, 179, 164, 150, 137, 125, 115, 105,  96,  88,  80,  74,  67,
         62,  56,  52,  47,  43,  39,  36,  33,  30,  28,  25,  23,  21,  19,  18,  16,
         15,  14,  12,  11,  10,  10,   9,   8,   7,   7,   6,   6,   5,   5,   4,   4,
          4,   3,   3,   3,   3,   2,   2,   2,   2,   2,   1,   1,   1,   1,   1,   1,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    {   // 6: ADPCM, 3 magnitude bits
        195, 203, 245,  65, 255, 123, 247,  33,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        190, 199, 240,  63, 250, 120, 242,  32,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
         40,  12,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    {   // 7: ADPCM, 4 magnitude bits
        144, 178, 210, 235, 251, 255, 246, 226, 198, 164, 130,  98,  70,  48,  31,  19,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        139, 173, 203, 228, 243, 247, 239, 219, 192, 159, 126,  95,  68,  46,  30,  19,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
         40,  10,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    {   // 8: ADPCM, 5 magnitude bits
        144, 161, 178, 194, 210, 224, 235, 244, 251, 254, 255, 252, 246, 237, 226, 213,
        198, 181, 164, 147, 130, 114,  98,  83,  70,  58,  48,  39,  31,  24,  19,  15,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        139, 156, 173, 189, 203, 217, 228, 237, 243, 247, 247, 244, 239, 230, 219, 206,
        192, 176, 159, 143, 126, 110,  95,  81,  68,  56,  46,  38,  30,  24,  19,  14,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
         40,  10,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
};
// clang-format on

constexpr uint32_t kEndSymbol = 256;
constexpr uint32_t kEscapeSymbol = 257;
constexpr uint32_t kSymbolCount = 258;
// Every symbol a leaf, plus the inner nodes of a full binary tree over them.
constexpr uint32_t kMaxNodes = 2 * kSymbolCount - 1;
constexpr int16_t kNone = -1;

constexpr uint32_t kCacheBits = 7;
constexpr uint32_t kCacheSize = 1u << kCacheBits;
// Cache entries of codes longer than the cache's width hold the node that the
// first 7 bits lead to; their length field says so.
constexpr uint8_t kLongCode = kCacheBits + 1;

// The cache index of each position of the cache's layout (see Lay): the
// path bits below the position's top bit, reversed.
constexpr std::array<uint8_t, 2 * kCacheSize> kCodeOf = [] {
    std::array<uint8_t, 2 * kCacheSize> codes{};
    for (uint32_t position = 1; position < 2 * kCacheSize; ++position) {
        const uint32_t depth = uint32_t(std::bit_width(position)) - 1;
        for (uint32_t bit = 0; bit < depth; ++bit)
            codes[position] |= uint8_t(((position >> (depth - 1 - bit)) & 1) << bit);
    }
    return codes;
}();

// A node of the tree, stored at its place in the weight list: the list is an
// array of places, lightest first and the root last. A parent link belongs
// to the place, so exchanging two nodes moves their contents and leaves the
// links into both places as they are.
struct Node {
    int16_t parent = kNone;
    // Left and right child; a leaf has none. The right child always sits at
    // the place after the left one.
    int16_t child[2] = {kNone, kNone};
    uint16_t symbol = 0;
};

// The decode of the 7 bits that index it. The decoder's cache always holds
// the live tree: every change of shape within 7 levels of the root lays the
// changed subtree into it again (see Lay).
struct CacheEntry {
    uint8_t length = 0; // code length, or kLongCode
    // The position in the layout (see Lay) of the leaf, or of the node 7
    // levels down for a long code. Entries name positions, not nodes, so
    // they only change with the shape of the top levels.
    uint8_t position = 0;
};

// The tree and its weight list, by place. New leaves only ever enter at the
// head (the array keeps room before it), and a weight raise finds the end of
// its run of equal weights by a search. A decoder's tree also keeps the
// cache and the layout of the top 7 levels that it follows.
class HuffmanTree {
  public:
    // Starts from the tree of a table type, built once and copied after.
    // Only a decoder needs the cache kept (`keepCache`).
    void Build(uint32_t type, bool keepCache);

    // Gives byte value `value` a leaf by splitting the lightest node. Fails
    // when the tree is full or the lightest node is not a leaf, which only
    // damaged input can bring about.
    bool AddLeaf(uint32_t value) {
        const int32_t split = first_;
        if (first_ < 2 || !IsLeaf(int16_t(split)))
            return false;
        const int16_t copy = PushHead(nodes_[split].symbol, weights_[split], int16_t(split));
        const int16_t leaf = PushHead(uint16_t(value), 0, int16_t(split));
        nodes_[split].child[0] = leaf;
        nodes_[split].child[1] = copy;
        // The split leaf's code grew: lay its new subtree into the cache.
        if (keepCache_)
            Lay(positionOf_[split], split);
        Raise(leaf);
        return true;
    }

    // Adds 1 to the weight of a node and of each of its ancestors; a node is
    // first exchanged with the last node of its old weight, which keeps the
    // list in order of weight.
    void Raise(int16_t node) {
        for (int32_t at = node; at != kNone; at = nodes_[at].parent) {
            const uint32_t oldWeight = weights_[at]++;
            // Mostly the next place is already heavier (the sentinel after
            // the root always is, bar a weight at the very top of the range).
            if (weights_[at + 1] <= oldWeight)
                at = Settle(at, oldWeight);
        }
    }

    // The same raise for a decoder's node at `position` of the cache's
    // layout: the walk up reads the places of the ancestors from the layout
    // instead of following one parent link after the other. An exchange
    // changes the way up; the walk then goes on from the new parent's
    // position, by parent links only where that lies beyond the reach.
    void RaiseLaid(uint32_t position) {
        for (;;) {
            int32_t at = RaiseWay(position);
            while (at != kNone && positionOf_[at] == 0) {
                const uint32_t oldWeight = weights_[at]++;
                if (weights_[at + 1] <= oldWeight)
                    at = Settle(at, oldWeight);
                at = nodes_[at].parent;
            }
            if (at == kNone)
                return;
            position = positionOf_[at];
        }
    }

    int16_t LeafOf(uint32_t symbol) const { return leafOf_[symbol]; }
    int16_t Root() const { return kMaxNodes - 1; }
    const Node& At(int16_t node) const { return nodes_[node]; }
    bool IsLeaf(int16_t node) const { return nodes_[node].child[0] == kNone; }
    int16_t Child(int16_t node, uint32_t bit) const { return nodes_[node].child[bit]; }

    const CacheEntry& Cache(uint32_t index) const { return cache_[index]; }
    // The place at a position of the cache's layout.
    int16_t PlaceAt(uint32_t position) const { return placeAt_[position]; }

  private:
    // Builds the starting tree of a table type in a linked weight list, then
    // lays the list out by place.
    void BuildFresh(uint32_t type) {
        std::array<int16_t, kMaxNodes> prev, next, parent, left;
        std::array<uint16_t, kMaxNodes> symbol;
        std::array<uint32_t, kMaxNodes> weight{};
        int16_t used = 0;
        int16_t head = kNone;
        int16_t tail = kNone;
        const auto make = [&](uint16_t value, uint32_t nodeWeight) {
            parent[used] = kNone;
            left[used] = kNone;
            symbol[used] = value;
            weight[used] = nodeWeight;
            return used++;
        };
        const auto link = [&](int16_t node, int16_t before) {
            // Inserts `node` before `before`, or at the tail for kNone.
            const int16_t previous = before == kNone ? tail : prev[before];
            prev[node] = previous;
            next[node] = before;
            (previous == kNone ? head : next[previous]) = node;
            (before == kNone ? tail : prev[before]) = node;
        };
        // A new node goes to the tail when it is the heaviest so far, else
        // before the first node from `from` on that weighs at least as much.
        uint32_t largest = 0;
        const auto place = [&](int16_t node, int16_t from) {
            if (weight[node] >= largest || from == kNone) {
                largest = std::max(largest, weight[node]);
                link(node, kNone);
                return;
            }
            int16_t at = from;
            while (at != kNone && weight[at] < weight[node])
                at = next[at];
            link(node, at);
        };

        for (uint32_t value = 0; value < 256; ++value)
            if (kWeights[type][value] != 0)
                place(make(uint16_t(value), kWeights[type][value]), head);
        link(make(uint16_t(kEndSymbol), 1), head);
        link(make(uint16_t(kEscapeSymbol), 1), head);
        // Pair from the head; each new inner node goes back into the list in
        // weight order, so the walk meets it again in turn.
        for (int16_t first = head;;) {
            const int16_t second = next[first];
            if (second == kNone)
                break;
            const int16_t inner = make(0, weight[first] + weight[second]);
            left[inner] = first;
            parent[first] = inner;
            parent[second] = inner;
            place(inner, next[second]);
            first = next[second];
        }

        // Lay out by place, the root last.
        std::array<int16_t, kMaxNodes> placeOf;
        int32_t at = kMaxNodes;
        for (int16_t node = tail; node != kNone; node = prev[node])
            placeOf[node] = int16_t(--at);
        first_ = at;
        leafOf_.fill(kNone);
        for (int16_t node = 0; node < used; ++node) {
            Node& n = nodes_[placeOf[node]];
            n = Node{};
            n.parent = parent[node] == kNone ? kNone : placeOf[parent[node]];
            n.symbol = symbol[node];
            weights_[placeOf[node]] = weight[node];
            if (left[node] == kNone) {
                leafOf_[symbol[node]] = placeOf[node];
            } else {
                n.child[0] = placeOf[left[node]];
                n.child[1] = placeOf[next[left[node]]];
            }
        }
        std::fill(weights_.begin() + kMaxNodes, weights_.begin() + kScratch, UINT32_MAX);
        weights_[kScratch + 1] = UINT32_MAX;
        positionOf_.fill(0);
        placeAt_.fill(Root());
        placeAt_[0] = kScratch;
        Lay(1, Root());
    }

    void CopyFrom(const HuffmanTree& other) {
        first_ = other.first_;
        leafOf_ = other.leafOf_;
        std::copy(other.nodes_.begin() + first_, other.nodes_.end(), nodes_.begin() + first_);
        std::copy(other.weights_.begin() + first_, other.weights_.end(), weights_.begin() + first_);
        std::copy(other.positionOf_.begin() + first_, other.positionOf_.end(), positionOf_.begin() + first_);
        placeAt_ = other.placeAt_;
        cache_ = other.cache_;
    }

    // A new leaf at the head of the list; the symbol's leaf becomes it.
    int16_t PushHead(uint16_t symbol, uint32_t weight, int16_t parent) {
        const auto at = int16_t(--first_);
        nodes_[at] = Node{};
        nodes_[at].parent = parent;
        nodes_[at].symbol = symbol;
        weights_[at] = weight;
        positionOf_[at] = 0;
        leafOf_[symbol] = at;
        return at;
    }

    // The last place from `at` on whose weight is at most `weight`; the
    // places after `at` are in order of weight. Runs are mostly short: the
    // places near `at` are counted without a branch each, and only a longer
    // run is searched, galloping before it halves.
    int32_t LastNotAbove(int32_t at, uint32_t weight) const {
        constexpr int32_t kEnd = kMaxNodes;
        const uint32_t* const after = &weights_[size_t(at) + 1];
        uint32_t near = 0;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < kNear; ++i)
            near += uint32_t(after[i] <= weight);
        if (near < kNear && at + int32_t(near) < kEnd)
            return at + int32_t(near);
        int32_t low = at; // weight at most `weight` (or `at` itself)
        int32_t step = 1;
        while (low + step < kEnd && weights_[low + step] <= weight) {
            low += step;
            step *= 2;
        }
        int32_t high = std::min(low + step, kEnd); // first place known to be heavier, or the end
        while (high - low > 1) {
            const int32_t middle = low + (high - low) / 2;
            if (weights_[middle] <= weight)
                low = middle;
            else
                high = middle;
        }
        return low;
    }

    // Raises the way from the node at `position` up to the first node that
    // must first move past the others of its weight, moves that one (see
    // Settle) and returns its new parent; kNone when the whole way was
    // raised. The walk always takes the layout's 8 levels, so that no branch
    // depends on the code's length; the levels above the root are position
    // 0, whose place is a scratch weight that nothing else reads.
    int32_t RaiseWay(uint32_t position) {
        weights_[kScratch] = 0;
#pragma GCC unroll 8
        for (uint32_t level = 0; level <= kCacheBits; ++level) {
            const int32_t at = placeAt_[position >> level];
            uint32_t* const weight = &weights_[size_t(at)];
            const uint32_t oldWeight = weight[0]++;
            if (weight[1] <= oldWeight)
                return nodes_[Settle(at, oldWeight)].parent;
        }
        return kNone;
    }

    // Exchanges the nodes at two places, with their subtrees; each takes the
    // other's parent, which stays with the place.
    void Swap(int32_t a, int32_t b) {
        std::swap(weights_[a], weights_[b]);
        std::swap(nodes_[a].symbol, nodes_[b].symbol);
        std::swap(nodes_[a].child, nodes_[b].child);
        Adopt(a);
        Adopt(b);
    }

    // Points the children (or the symbol's leaf) of the node now at `at` to it.
    // Leaves and inner nodes come in no foreseeable order, so both kinds of
    // link are written, the kind that does not apply into a spare slot.
    void Adopt(int32_t at) {
        const Node& n = nodes_[at];
        const bool leaf = n.child[0] == kNone;
        leafOf_[leaf ? n.symbol : kSymbolCount] = int16_t(at);
        nodes_[leaf ? kMaxNodes : n.child[0]].parent = int16_t(at);
        nodes_[leaf ? kMaxNodes : n.child[1]].parent = int16_t(at);
    }

    // Puts the node at `at` last among the nodes of its old weight, swapping
    // it with the last of them unless that is its parent, and returns its
    // place. A place keeps its own position in the tree through the swap;
    // the subtrees below the two places change, and the cache with them.
    int32_t Settle(int32_t at, uint32_t oldWeight) {
        const int32_t last = LastNotAbove(at, oldWeight);
        if (last == at || last == nodes_[at].parent)
            return at;
        // Two leaves trade places without a change of shape: the cache and
        // the layout stay as they are.
        if (!keepCache_ || (IsLeaf(int16_t(at)) && IsLeaf(int16_t(last)))) {
            Swap(at, last);
            return last;
        }
        // Each subtree is laid out again at its new position; one that moves
        // deeper may leave places beyond the cache's reach, so its old
        // positions are cleared first.
        const uint32_t atPosition = positionOf_[at];
        const uint32_t lastPosition = positionOf_[last];
        const uint32_t atDepth = DepthOf(atPosition);
        const uint32_t lastDepth = DepthOf(lastPosition);
        if (lastDepth > atDepth)
            Unlay(at, atDepth);
        else if (atDepth > lastDepth)
            Unlay(last, lastDepth);
        Swap(at, last);
        Lay(atPosition, at);
        Lay(lastPosition, last);
        return last;
    }

    // Cache layout. A position within 7 levels of the root is numbered as
    // in a heap, the root 1 and the children of p 2p and 2p + 1, so that
    // p >> 1 is the parent's; positionOf_ holds it for the places there and
    // 0 for deeper ones, placeAt_ the reverse. A code's first bit is the
    // lowest of a cache index, so a position's cache index has its path
    // bits in the reverse order.

    // The depth of a position; for 0 (beyond the reach) one more than any.
    static uint32_t DepthOf(uint32_t position) {
        return position == 0 ? kCacheBits + 1 : uint32_t(std::bit_width(position)) - 1;
    }

    // Records the positions of the subtree of the place at `position` and
    // writes the cache entries of its codes; nothing beyond the reach.
    void Lay(uint32_t position, int32_t at) {
        if (position != 0)
            Lay(position, kCodeOf[position], DepthOf(position), at);
    }

    void Lay(uint32_t position, uint32_t code, uint32_t depth, int32_t at) {
        placeAt_[position] = int16_t(at);
        positionOf_[at] = uint8_t(position);
        const Node& n = nodes_[at];
        if (n.child[0] == kNone) {
            for (uint32_t i = code; i < kCacheSize; i += 1u << depth)
                cache_[i] = {uint8_t(depth), uint8_t(position)};
        } else if (depth == kCacheBits) {
            cache_[code] = {kLongCode, uint8_t(position)};
        } else {
            Lay(2 * position, code, depth + 1, n.child[0]);
            Lay(2 * position + 1, code | (1u << depth), depth + 1, n.child[1]);
        }
    }

    // Marks the places of a subtree at `depth` as not laid out, before the
    // subtree moves deeper.
    void Unlay(int32_t at, uint32_t depth) {
        positionOf_[at] = 0;
        const Node& n = nodes_[at];
        if (n.child[0] != kNone && depth < kCacheBits) {
            Unlay(n.child[0], depth + 1);
            Unlay(n.child[1], depth + 1);
        }
    }

    // Places first_ to kMaxNodes - 1 are in use.
    // One more node than places: the spare that Adopt writes to.
    std::array<Node, kMaxNodes + 1> nodes_;
    // Past the places, sentinels heavier than any root for LastNotAbove's
    // count; then the scratch weight of RaiseWay and a sentinel after it.
    static constexpr uint32_t kNear = 8;
    static constexpr int16_t kScratch = kMaxNodes + kNear;
    std::array<uint32_t, kScratch + 2> weights_{};
    int32_t first_ = kMaxNodes;
    // One more than the symbols: the spare that Adopt writes to.
    std::array<int16_t, kSymbolCount + 1> leafOf_;
    bool keepCache_ = false;
    std::array<CacheEntry, kCacheSize> cache_;
    std::array<int16_t, 2 * kCacheSize> placeAt_;
    std::array<uint8_t, kMaxNodes> positionOf_;
};

// Bit writer into a bounded buffer, first bit in the lowest bit of each byte.
class BitWriter {
  public:
    BitWriter(uint8_t* output, uint32_t capacity) : output_(output), capacity_(capacity) {}

    void Put(uint32_t value, uint32_t count) {
        bits_ |= uint64_t(value) << count_;
        count_ += count;
        while (count_ >= 8) {
            Store(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void Finish() {
        if (count_ > 0)
            Store(uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
    }

    bool Overflowed() const { return overflowed_; }
    uint32_t Written() const { return written_; }

  private:
    void Store(uint8_t byte) {
        if (written_ == capacity_) {
            overflowed_ = true;
            return;
        }
        output_[written_++] = byte;
    }

    uint8_t* output_;
    uint32_t capacity_;
    uint32_t written_ = 0;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    bool overflowed_ = false;
};

// Bit reader over a bounded input. Past the end it supplies zero bits and
// counts them, so a decode that used them is recognised and dropped.
class BitReader {
  public:
    BitReader(const uint8_t* input, uint32_t length) : next_(input), end_(input + length) {}

    void Ensure(uint32_t count) {
        if (count_ >= count)
            return;
        if (end_ - next_ >= 8) {
            uint64_t word;
            std::memcpy(&word, next_, sizeof word);
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (next_ == end_) {
                padding_ += 8;
            } else {
                bits_ |= uint64_t(*next_++) << count_;
            }
            count_ += 8;
        }
    }

    uint32_t Peek(uint32_t count) const { return uint32_t(bits_) & ((1u << count) - 1); }
    void Consume(uint32_t count) {
        bits_ >>= count;
        count_ -= count;
    }
    uint32_t Take(uint32_t count) {
        Ensure(count);
        const uint32_t value = Peek(count);
        Consume(count);
        return value;
    }
    bool Overrun() const { return count_ < padding_; }

  private:
    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t padding_ = 0;
};

void PutCode(HuffmanTree& tree, BitWriter& writer, uint32_t symbol) {
    // The path is found leaf first but sent root first.
    std::array<uint8_t, kMaxNodes> path;
    uint32_t length = 0;
    for (int16_t node = tree.LeafOf(symbol); tree.At(node).parent != kNone; node = tree.At(node).parent) {
        const int16_t parent = tree.At(node).parent;
        path[length++] = tree.At(parent).child[0] != node;
    }
    while (length > 0) {
        uint32_t chunk = 0;
        uint32_t count = 0;
        while (length > 0 && count < 24)
            chunk |= uint32_t(path[--length]) << count++;
        writer.Put(chunk, count);
    }
}

// A decoded symbol, its leaf and, for a code of at most 7 bits, the leaf's
// position in the cache's layout.
struct Decoded {
    uint32_t symbol;
    int16_t leaf;
    uint32_t position; // 0 for a longer code
};

Decoded DecodeSymbol(const HuffmanTree& tree, BitReader& reader) {
    reader.Ensure(kCacheBits);
    const CacheEntry entry = tree.Cache(reader.Peek(kCacheBits));
    int16_t node = tree.PlaceAt(entry.position);
    if (entry.length <= kCacheBits) {
        reader.Consume(entry.length);
        return {tree.At(node).symbol, node, entry.position};
    }
    reader.Consume(kCacheBits);
    while (!tree.IsLeaf(node))
        node = tree.Child(node, reader.Take(1));
    return {tree.At(node).symbol, node, 0};
}

void HuffmanTree::Build(uint32_t type, bool keepCache) {
    static const std::array<HuffmanTree, kHuffmanTableCount>* const trees = [] {
        static std::array<HuffmanTree, kHuffmanTableCount> built;
        for (uint32_t t = 0; t < kHuffmanTableCount; ++t)
            built[t].BuildFresh(t);
        return &built;
    }();
    CopyFrom((*trees)[type]);
    keepCache_ = keepCache;
}

} // namespace

uint32_t KCompHuffmanCompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                              uint32_t type) {
    if (type >= kHuffmanTableCount)
        return capacity + 1;
    HuffmanTree tree;
    tree.Build(type, false);
    const bool adaptive = type == 0;
    BitWriter writer(output, capacity);
    writer.Put(type, 8);
    for (uint32_t i = 0; i < inputLength && !writer.Overflowed(); ++i) {
        const uint8_t byte = input[i];
        const int16_t leaf = tree.LeafOf(byte);
        if (leaf != kNone) {
            PutCode(tree, writer, byte);
            if (adaptive)
                tree.Raise(leaf);
            continue;
        }
        PutCode(tree, writer, kEscapeSymbol);
        writer.Put(byte, 8);
        tree.AddLeaf(byte);
        tree.Raise(tree.LeafOf(byte));
    }
    PutCode(tree, writer, kEndSymbol);
    writer.Finish();
    return writer.Overflowed() ? capacity + 1 : writer.Written();
}

uint32_t KCompHuffmanDecompress(uint8_t* output, uint32_t capacity, const uint8_t* input,
                                uint32_t inputLength) {
    if (capacity == 0 || inputLength == 0)
        return 0;
    BitReader reader(input, inputLength);
    const uint32_t type = reader.Take(8);
    if (type >= kHuffmanTableCount)
        return 0;
    HuffmanTree tree;
    tree.Build(type, true);
    const bool adaptive = type == 0;
    uint32_t written = 0;
    while (written < capacity) {
        const Decoded decoded = DecodeSymbol(tree, reader);
        uint32_t symbol = decoded.symbol;
        if (reader.Overrun() || symbol == kEndSymbol)
            break;
        if (symbol == kEscapeSymbol) {
            symbol = reader.Take(8);
            if (reader.Overrun() || !tree.AddLeaf(symbol))
                break;
            output[written++] = uint8_t(symbol);
            tree.Raise(tree.LeafOf(symbol));
            continue;
        }
        output[written++] = uint8_t(symbol);
        if (!adaptive)
            continue;
        // The decoded leaf is the symbol's own unless an escape re-added a
        // value that already had one.
        const int16_t leaf = tree.LeafOf(symbol);
        if (decoded.position != 0 && decoded.leaf == leaf)
            tree.RaiseLaid(decoded.position);
        else
            tree.Raise(leaf);
    }
    return written;
}
