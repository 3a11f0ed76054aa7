// Picture files: PCX, TGA and BMP read and written, GIF written only.
// Reading picks the format from the data's first two bytes, never from the
// name; writing picks it from the name's extension. Pixel buffers hold rows
// top to bottom with no padding; 8-bit pixels are palette indices, 24-bit
// ones blue, green, red, 32-bit ones blue, green, red, alpha.
//
// Functions return nonzero on success and 0 on failure with the reason in
// KErrGetLastError (87 bad arguments or sizes, 38 data too short).
#pragma once
#include "kavel/graphics/KPalette.h"

#include <cstdint>

// Format codes of KBmpDecodeImage.
enum : uint32_t { KBMP_FORMAT_AUTO = 0, KBMP_FORMAT_BMP = 1, KBMP_FORMAT_PCX = 2, KBMP_FORMAT_TGA = 3 };

using KBmpAllocCallback = void* (*)(uint32_t size);

uint32_t KBmpLoadImage(const char* name, PALETTEENTRY* palette, void* pixels, uint32_t bufferSize,
                       uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel);
uint32_t KBmpAllocLoadImage(const char* name, PALETTEENTRY* palette, void** pixels, uint32_t* width,
                            uint32_t* height, uint32_t* bitsPerPixel, uint32_t requiredBits,
                            KBmpAllocCallback allocate);
uint32_t KBmpDecodeImage(uint32_t format, const void* data, uint32_t dataSize, PALETTEENTRY* palette,
                         void* pixels, uint32_t bufferSize, uint32_t* width, uint32_t* height,
                         uint32_t* bitsPerPixel);
uint32_t KBmpSaveImageEx(const char* name, const PALETTEENTRY* palette, const void* pixels, uint32_t width,
                         uint32_t height, uint32_t bitsPerPixel, uint32_t pitch);
uint32_t KBmpSaveImage(const char* name, const PALETTEENTRY* palette, const void* pixels, uint32_t width,
                       uint32_t height, uint32_t bitsPerPixel);
