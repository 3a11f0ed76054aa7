// The textured, player-coloured, outline, shifted and warp-fade routines.
#include "draw/ImageDrawFunctions.h"

#include "draw/Tileset.h"
#include "objects/CImage.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidblit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kTableRow = 256;
constexpr uint8_t kDrawShifted = 16;
constexpr uint8_t kOfire = 0; // the light table the warp fade tints through

template <bool Flipped>
void Blit(int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if constexpr (Flipped)
        DrawRleFrameFlipped(x, y, frame, clip);
    else
        DrawRleFrame(x, y, frame, clip);
}

void UseColourSlot(uint8_t slot) {
    CurrentColourSlot = slot;
    const auto& row = PlayerColourRows[slot < kPlayerCount ? slot : 0];
    std::memcpy(ColourRemapTable + kPlayerColourFirstIndex, row.data(), row.size());
}

// Function 14: the colours of the player in the drawing parameter, then the
// sprite's own again.
template <bool Flipped>
void DrawPlayerColoured(const CImage& image, int32_t x, int32_t y, const FrameRef& frame,
                        const FrameClip& clip) {
    if (!frame.data)
        return;
    const uint8_t kept = CurrentColourSlot;
    UseColourSlot(GetPlayerColor(uint8_t(image.drawParam)));
    Blit<Flipped>(x, y, frame, clip);
    UseColourSlot(kept);
}

// Function 16: the whole remap table becomes the shift table meanwhile.
template <bool Flipped>
void DrawShifted(const CImage&, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (!frame.data)
        return;
    std::array<uint8_t, 256> kept;
    std::memcpy(kept.data(), ColourRemapTable, kept.size());
    std::memcpy(ColourRemapTable, ShiftTable.data(), ShiftTable.size());
    Blit<Flipped>(x, y, frame, clip);
    std::memcpy(ColourRemapTable, kept.data(), kept.size());
}

// Function 12: the texture's frame (the drawing parameter) is drawn with the
// same clip into a scratch bitmap, whose pixels then colour the frame's
// opaque pixels in order.
template <bool Flipped>
void DrawTexturedFrame(const CImage& image, int32_t x, int32_t y, const FrameRef& frame,
                       const FrameClip& clip) {
    const ImageGrp* texture = ImageGrpTable[kTextureImageType];
    if (!frame.data || !texture || image.drawParam >= texture->frameCount || clip.width <= 0 ||
        clip.height <= 0)
        return;
    std::vector<uint8_t> scratch(size_t(clip.width) * size_t(clip.height), 0);
    _GDSBITMAP bitmap{uint16_t(clip.width), uint16_t(clip.height), scratch.data()};
    _GDSBITMAP* target = DrawTarget;
    DrawTarget = &bitmap;
    DrawRleFrame(0, 0, texture->frames[image.drawParam], clip);
    DrawTarget = target;
    if constexpr (Flipped)
        DrawRleFrameFromBufferFlipped(x, y, frame, clip, scratch.data());
    else
        DrawRleFrameFromBuffer(x, y, frame, clip, scratch.data());
}

// Function 15: the sides of the frame's box that lie in the visible part.
void DrawOutline(const CImage&, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    if (!DrawTarget || !DrawTarget->bits)
        return;
    const uint8_t colour = UiColours[kOutlineUiColour];
    const auto put = [colour](int32_t px, int32_t py) {
        if (px >= 0 && py >= 0 && px < DrawTarget->width && py < DrawTarget->height)
            DrawTarget->bits[size_t(py) * DrawTarget->width + size_t(px)] = colour;
    };
    const int32_t right = x + clip.width - 1, bottom = y + clip.height - 1;
    for (int32_t px = x; px <= right; ++px) {
        if (clip.top == 0)
            put(px, y);
        if (clip.top + clip.height == frame.height)
            put(px, bottom);
    }
    for (int32_t py = y; py <= bottom; ++py) {
        if (clip.left == 0)
            put(x, py);
        if (clip.left + clip.width == frame.width)
            put(right, py);
    }
}

// Function 17: the frame's shape tints the screen through the "ofire" row
// of the fade's level.
template <bool Flipped>
void DrawWarpFade(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    const std::vector<uint8_t>& table = LightTables[kOfire];
    const size_t level = size_t(image.drawParam & 0xFF);
    if (!frame.data || (level + 1) * kTableRow > table.size())
        return;
    if constexpr (Flipped)
        DrawRleFrameTintedFlipped(x, y, frame, clip, table.data() + level * kTableRow);
    else
        DrawRleFrameTinted(x, y, frame, clip, table.data() + level * kTableRow);
}

} // namespace

void InstallImageDrawFunctions() {
    SetImageDrawRoutines(kDrawTextured, DrawTexturedFrame<false>, DrawTexturedFrame<true>);
    SetImageDrawRoutines(kDrawPlayerColoured, DrawPlayerColoured<false>, DrawPlayerColoured<true>);
    SetImageDrawRoutines(kDrawOutline, DrawOutline, DrawOutline);
    SetImageDrawRoutines(kDrawShifted, DrawShifted<false>, DrawShifted<true>);
    SetImageDrawRoutines(kDrawWarpFade, DrawWarpFade<false>, DrawWarpFade<true>);
}
