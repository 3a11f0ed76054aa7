// Sector compression: a buffer is passed through a chain of codecs chosen by
// a mask (ADPCM, Huffman, implode) and stored behind one byte naming the
// codecs kept; a buffer that would not shrink is stored as it is.
#pragma once
#include <cstdint>

// Codec mask bits; any other bit makes a mask unusable.
constexpr uint32_t KCOMP_HUFFMAN = 0x01;
constexpr uint32_t KCOMP_IMPLODE = 0x08;
constexpr uint32_t KCOMP_ADPCM_MONO = 0x40;
constexpr uint32_t KCOMP_ADPCM_STEREO = 0x80;

// Codec type the implode stage reads as text (ASCII literals); any other
// value gives binary literals.
constexpr uint32_t KCOMP_TYPE_TEXT = 2;

// Compresses `inputLength` bytes of `input` into `output`, whose capacity
// *outputSize must be at least the input length; on return *outputSize holds
// the stored length. `type` is the Huffman table (and 2 selects text for
// implode); `level` chooses the ADPCM precision. Returns 1 on success; 0 with
// error 87 for missing buffers or too small a capacity, 0 with no error value
// for a mask with an undefined bit.
uint32_t KCompCompress(void* output, uint32_t* outputSize, const void* input, uint32_t inputLength,
                       uint32_t mask, uint32_t type, uint32_t level);

// Decompresses a stored buffer into `output` of capacity *outputSize (the
// plain length); on return *outputSize holds the length produced, which is
// short when the data was damaged. A stored length equal to the capacity
// means the data is plain. Returns 1 on success; 0 with error 87 for missing
// buffers, an empty input or a capacity below the input length; 0 with no
// error value when the mask byte holds an undefined bit.
uint32_t KCompDecompress(void* output, uint32_t* outputSize, const void* input, uint32_t inputLength);
