// Drawing ".grp" frames: single frames handed out as bitmaps, and the clip
// window of a frame drawn into a bitmap. The files themselves (header, frame
// table, check, frame references) are shell/grpfile.h.
#pragma once
#include "shell/gds/image.h"
#include "shell/grpfile.h"

#include <cstdint>

// Hands out frame `number` (frame 0 when the number is not below the count
// masked with 0x7FFF) as a bitmap of the frame's size over its data; writes
// the frame's position and the area size. A grp without frames gives null
// and an empty bitmap.
const uint8_t* GrpGetFrame(uint8_t number, _GDSBITMAP* bitmap, const void* grp, int16_t* x, int16_t* y,
                           int16_t* areaWidth, int16_t* areaHeight);
// The clip window of a frame whose top-left lands at (x, y) of `target`,
// limited to the inclusive rectangle `bounds` (in target coordinates, or the
// whole target for null). Writes where the window's top-left lands; false
// when nothing of the frame is inside.
bool GrpClipFrame(const FrameRef& frame, int32_t x, int32_t y, const _GDSBITMAP& target,
                  const int32_t* bounds, int32_t& drawX, int32_t& drawY, FrameClip& clip);
