// The run-length frame blitters: a frame of a ".grp" file, or its mirror
// image, drawn into DrawTarget through one of eight pixel operations. Each
// operation and direction is its own routine. (x, y) is where the clip
// window's top-left pixel lands; a window reaching outside the frame or the
// target is cut to both, so nothing outside the target is written.
#pragma once
#include "shell/gds/grp.h"

#include <cstdint>

// Tables the blitters read, filled by their owners: colour index to colour
// index (identity unless a caller changes it around a draw), brightness level
// 0..8 per colour, and the shadowed colour of each destination colour.
extern uint8_t ColourRemapTable[256];
extern uint8_t LuminanceLevels[256];
extern uint8_t ShadowRemapTable[256];
void ResetColourRemapTable();

// ColourRemapTable[s]. A frame with a decoded form is drawn from it, with
// the same result, unless the table changes more than 16 of its colours.
void DrawRleFrame(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
void DrawRleFrameFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
// How decoded frames are drawn: with plain vector operations, or with the
// processor's byte shuffles 16 or 32 pixels at a time (x86 processors with
// SSSE3 or AVX2). The same pixels every way; the best the processor has is
// the default. Setting one it lacks sets the default; returns the previous.
enum class DecodedDrawKernel : uint8_t { Portable, Shuffle16, Shuffle32 };
DecodedDrawKernel SetDecodedDrawKernel(DecodedDrawKernel kernel);
bool DecodedDrawKernelSupported(DecodedDrawKernel kernel);
// The next byte of `buffer` for every pixel position the walk passes,
// opaque or transparent (transparent ones skip their byte); for the mirrored
// form the buffer runs right to left on the screen.
void DrawRleFrameFromBuffer(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                            const uint8_t* buffer);
void DrawRleFrameFromBufferFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                   const uint8_t* buffer);
// c = ColourRemapTable[s], written only where LuminanceLevels[c] > threshold.
void DrawRleFrameThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                           int8_t threshold);
void DrawRleFrameThresholdFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                  int8_t threshold);
// The target's pixel LuminanceLevels[s] bytes after the destination
// (mirrored: before), wrapping around the target.
void DrawRleFrameWarpTable(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
void DrawRleFrameWarpTableFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
// The target's pixel s bytes after the destination (mirrored: before), wrapping.
void DrawRleFrameWarp(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
void DrawRleFrameWarpFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
// table[d]; the frame's colours are not read.
void DrawRleFrameTinted(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                        const uint8_t* table);
void DrawRleFrameTintedFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                               const uint8_t* table);
// table[s x 256 + d] of a 64 KB table.
void DrawRleFrameBlended(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                         const uint8_t* table);
void DrawRleFrameBlendedFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                const uint8_t* table);
// The cloak's two drawings of one frame: the warp through the luminance
// table then the threshold, and the blend then (withThreshold) the
// threshold. The same pixels as the two blitters one after the other; a
// frame with a decoded form is drawn in one walk where the processor can
// (x86 processors with AVX-512 byte permutes).
void DrawRleFrameWarpThenThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                   int8_t threshold, bool mirrored);
void DrawRleFrameBlendedThenThreshold(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip,
                                      const uint8_t* table, bool withThreshold, int8_t threshold,
                                      bool mirrored);
// ShadowRemapTable[d].
void DrawRleFrameShadow(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
void DrawRleFrameShadowFlipped(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip);
