// The picture formats behind KBmp: each has a decoder over bytes in memory
// and a writer that appends a whole file to a byte vector. Decoders never
// read outside their data nor write outside the given buffer.
#pragma once
#include "kavel/graphics/KPalette.h"

#include <cstdint>
#include <vector>

namespace kbmp {

// What a decoder is asked for and gives back. Null palette or pixels are
// not filled; width, height and bits are always filled when known.
struct DecodeRequest {
    const uint8_t* data;
    uint32_t size;
    PALETTEENTRY* palette;
    uint8_t* pixels;
    uint32_t bufferSize;
    // Reading a file (KBmpLoadImage) rather than a buffer: the file readers
    // report short data with error 38 and check the BMP image-size field.
    bool fromFile;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

// Sets the library's last error and gives the failure result 0.
uint32_t Fail(uint32_t code);
// Zeroes the width, height and bits outputs that are given.
void ClearOutputs(uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel);

// Largest picture a decoder accepts, in bytes of decoded pixels (a 4096 by
// 4096 picture of 32 bits): the bound is on what is decoded, since a
// run-length picture of one colour may be a hundred times smaller than it.
constexpr uint64_t kMaxDecodedBytes = uint64_t(64) << 20;

// Runs the decoder the format code (or, for 0, the data's mark) chooses.
uint32_t Decode(uint32_t format, DecodeRequest& request);

uint32_t DecodePcx(DecodeRequest& request);
uint32_t DecodeBmp(DecodeRequest& request);
uint32_t DecodeTga(DecodeRequest& request);

void WritePcx(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height);
void WriteGif(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height);
void WriteBmp(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height);
void WriteTga(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height, uint32_t bitsPerPixel, uint32_t pitch);

// Run-length coding of one PCX line, appended to `out`.
void EncodePcxLine(const uint8_t* line, uint32_t count, std::vector<uint8_t>& out);
// The GIF image data (sub-blocks, without the block terminator).
std::vector<uint8_t> EncodeGifLzw(const uint8_t* pixels, uint32_t count);

} // namespace kbmp
