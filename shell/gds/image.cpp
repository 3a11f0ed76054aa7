// Screen bitmap, screen layers, dirty cells, cursor background, blit masks
// and the presentation check.
#include "shell/gds/image.h"

#include "host/HostWindow.h"
#include "kavel/core/KList.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KDraw.h"
#include "shell/gds/blit.h"
#include "shell/gds/palette.h"

#include <algorithm>
#include <cstring>

// Composes a frame of palette indices in memory and sends its changed part to the display. Callers
// mark cells dirty or set layer flags; a drawing pass then runs the layers, copies through a mask
// built from the dirty cells, and takes the cursor's pixels out again. Dirty cells, masks and
// DrawTarget are shared globals, so the order of these steps matters. InitScreenLayers leaves
// ScreenBitmap without pixels, and a pass does nothing until its bits are set.
_GDSBITMAP ScreenBitmap = {};
_GDSBITMAP* DrawTarget = nullptr;
uint8_t DrawColour = 0;
// One byte per cell, row by row: pixel (100, 50) lies in column 6 of row 3, which is index 3 * 40
// + 6 = 126.
uint8_t DirtyCells[kDirtyCellCount] = {};
_SCREENLAYER ScreenLayers[kScreenLayerCount] = {};
CursorBackgroundRecord CursorBackground = {};
HKTRANS ScreenBltMask = nullptr;
HKTRANS PresentMask = nullptr;
uint32_t ScreenRepaintPending = 0;
uint32_t AppActive = 0;

namespace {

TKExplicitList<_BLTMASK> gBltMasks;
RepaintDialogsFn gRepaintDialogs = nullptr;

// Moves the screen rectangle into the layer's coordinates: a layer at left 100 sees the screen
// from -100 to 539.
LayerView ViewOf(const _SCREENLAYER& layer) {
    return LayerView{int16_t(-layer.left),
                     int16_t(-layer.top),
                     int16_t(kScreenWidth - 1 - layer.left),
                     int16_t(kScreenHeight - 1 - layer.top),
                     int16_t(kScreenWidth),
                     int16_t(kScreenHeight)};
}

bool LayerWantsDraw(_SCREENLAYER& layer) {
    if (layer.flags & (kLayerDrawOnceAll | kLayerDrawAlways))
        return true;
    // Tested before kLayerDrawOnce so that the callback still learns of dirty cells when a single
    // draw was asked for as well.
    if (AnyCellDirty(layer.left, layer.top, layer.left + layer.width, layer.top + layer.height)) {
        layer.flags |= kLayerDirtyUnder;
        return true;
    }
    return (layer.flags & kLayerDrawOnce) != 0;
}

// Compares addresses without reading through `node`, so a pointer whose node has already left the
// list is simply not found.
bool BltMaskListed(const _BLTMASK* node) {
    for (_BLTMASK* m = gBltMasks.First(); m; m = gBltMasks.Next(m)) {
        if (m == node)
            return true;
    }
    return false;
}

// Takes the handle by reference and nulls it, so deleting the same variable again does nothing.
void DeleteMask(HKTRANS& mask) {
    if (mask)
        KTransDelete(mask);
    mask = nullptr;
}

} // namespace

void InitScreenLayers() {
    std::memset(ScreenLayers, 0, sizeof(ScreenLayers));
    std::memset(DirtyCells, 0, sizeof(DirtyCells));
    ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), nullptr};
    // A buffer from an earlier call is kept, so repeated initialisation does not allocate a second
    // one.
    if (!CursorBackground.bitmap.bits)
        CursorBackground.bitmap.bits = static_cast<uint8_t*>(KMEM_ALLOC(kCursorBackgroundSize, 0));
    CursorBackground.saved = 0;
}

void FreeScreenLayers() {
    if (CursorBackground.bitmap.bits)
        KMEM_FREE(CursorBackground.bitmap.bits);
    CursorBackground = {};
}

void FreeScreenLayersAtExit(uint8_t /*fatal*/) {
    FreeScreenLayers();
}

void MarkScreenDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left >= kScreenWidth || right < 0 || top >= kScreenHeight || bottom < 0)
        return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kScreenWidth - 1);
    const int32_t firstRow = top / kDirtyCellSize;
    // A bottom edge below the screen is cut to the last row here; the other three edges were
    // clamped above.
    const int32_t lastRow = bottom >= kScreenHeight ? kDirtyRows - 1 : bottom / kDirtyCellSize;
    if (lastRow < firstRow)
        return;
    const int32_t firstColumn = left / kDirtyCellSize;
    const int32_t lastColumn = right / kDirtyCellSize;
    // An inverted rectangle must stop here, because a negative count would become a huge size_t in
    // the memset.
    if (lastColumn < firstColumn)
        return;
    for (int32_t row = firstRow; row <= lastRow; ++row)
        std::memset(DirtyCells + row * kDirtyColumns + firstColumn, 1, size_t(lastColumn - firstColumn + 1));
}

uint32_t AnyCellDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Integer division as the cells are counted: a rectangle reaching left of
    // the screen still begins in column 0. Cells off the grid are clean.
    const int32_t firstColumn = std::max(left / kDirtyCellSize, 0);
    // The right edge is exclusive, unlike in MarkScreenDirty: right = 16 gives 15 / 16 = 0, so
    // column 1 is not tested.
    const int32_t lastColumn = std::min((right - 1) / kDirtyCellSize, kDirtyColumns - 1);
    const int32_t firstRow = std::max(top / kDirtyCellSize, 0);
    const int32_t lastRow = std::min((bottom - 1) / kDirtyCellSize, kDirtyRows - 1);
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t column = firstColumn; column <= lastColumn; ++column) {
            if (DirtyCells[row * kDirtyColumns + column])
                return 1;
        }
    }
    return 0;
}

void DrawScreenLayers() {
    if (!ScreenBitmap.bits)
        return;
    DrawTarget = &ScreenBitmap;
    // While faded out the layers are not run and the masks are bypassed: the whole screen is
    // filled with index 0 and copied directly.
    if (PaletteFadedOut) {
        std::memset(ScreenBitmap.bits, 0, size_t(ScreenBitmap.width) * ScreenBitmap.height);
        CopyRectToSurface(0, 0, kScreenWidth, kScreenHeight);
        DrawTarget = nullptr;
        return;
    }
    // The index is signed because the loop ends by going below 0.
    for (int32_t index = int32_t(kScreenLayerCount) - 1; index >= 0; --index) {
        _SCREENLAYER& layer = ScreenLayers[index];
        if (!layer.used)
            continue;
        const LayerView view = ViewOf(layer);
        // The cursor comes last, so the bitmap now holds the finished picture without it. Saving
        // happens before the draw test, so the copy is fresh even when the cursor itself is not
        // redrawn.
        if (index == kLayerCursor)
            SaveCursorBackground(&ScreenBitmap, 0, 0);
        if (!LayerWantsDraw(layer))
            continue;
        if (layer.draw)
            layer.draw(0, 0, layer.user, &view);
        layer.flags &= uint8_t(~kLayerClearedAfterDraw);
        // A callback may have drawn elsewhere; the layers draw into the screen.
        DrawTarget = &ScreenBitmap;
    }
    // Both masks are null when no blit mask is registered; then nothing is copied here and the
    // dirty cells stay marked for a later pass.
    if (ScreenBltMask && PresentMask) {
        // The old handle has to go first, since the next call writes a new one into the same
        // variable.
        DeleteMask(PresentMask);
        KTransIntersectDirtyCells(ScreenBltMask, DirtyCells, 3, &PresentMask);
        if (PresentMask)
            CopyMaskedToSurface();
        std::memset(DirtyCells, 0, sizeof(DirtyCells));
    }
    // Runs after the copy to the display, so the cursor is shown but does not remain in
    // ScreenBitmap for the next pass.
    if (ScreenLayers[kLayerCursor].used)
        RestoreCursorBackground(&ScreenBitmap);
    DrawTarget = nullptr;
}

void InvalidateCursorLayer() {
    _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    if (!layer.used)
        return;
    layer.flags |= kLayerDrawOnceAll;
    // The - 1 turns the layer's size into the inclusive edges MarkScreenDirty expects.
    MarkScreenDirty(layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1);
}

void SaveCursorBackground(const _GDSBITMAP* source, int32_t originX, int32_t originY) {
    // Cleared first, so that an early return leaves nothing for RestoreCursorBackground to put
    // back.
    CursorBackground.saved = 0;
    const _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    if (!CursorBackground.bitmap.bits || !source || !source->bits || layer.width <= 0 || layer.height <= 0)
        return;
    // Checks the unclipped size, which bounds the clipped one: 48 x 48 = 2304 just fits, 64 x 40 =
    // 2560 is refused.
    if (uint32_t(layer.width) * uint32_t(layer.height) > kCursorBackgroundSize)
        return;
    // Clip the area to the source so that only pixels that exist are held and
    // put back.
    const int32_t left = std::max(layer.left - originX, 0);
    const int32_t top = std::max(layer.top - originY, 0);
    // With origin 0, a cursor 32 wide at left = -10 is held from 0 up to 22, so 22 columns are
    // saved.
    const int32_t right = std::min(layer.left - originX + layer.width, int32_t(source->width));
    const int32_t bottom = std::min(layer.top - originY + layer.height, int32_t(source->height));
    if (right <= left || bottom <= top)
        return;
    CursorBackground.bitmap.width = uint16_t(right - left);
    CursorBackground.bitmap.height = uint16_t(bottom - top);
    // Rows are packed without gaps in the buffer, so its stride is the clipped width and not the
    // layer's.
    KBltRop(CursorBackground.bitmap.bits, source->bits + size_t(top) * source->width + left, right - left,
            bottom - top, right - left, source->width, 0, KBLT_SRCCOPY);
    CursorBackground.left = int16_t(left);
    CursorBackground.top = int16_t(top);
    CursorBackground.right = int16_t(right - 1);
    CursorBackground.bottom = int16_t(bottom - 1);
    CursorBackground.saved = 1;
}

void RestoreCursorBackground(_GDSBITMAP* target) {
    const _GDSBITMAP& saved = CursorBackground.bitmap;
    if (!saved.bits || !saved.width || !saved.height || !CursorBackground.saved || !target)
        return;
    // BlitOpaque gets its destination through DrawTarget, so the caller's target is put back
    // afterwards. The saved flag stays set, and the same area can be restored again.
    _GDSBITMAP* const previous = DrawTarget;
    DrawTarget = target;
    BlitOpaque({0, 0, int16_t(saved.width - 1), int16_t(saved.height - 1)}, saved, CursorBackground.left,
               CursorBackground.top);
    DrawTarget = previous;
}

uint32_t CopyRectToSurface(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!ScreenBitmap.bits)
        return 0;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kScreenWidth);
    bottom = std::min(bottom, kScreenHeight);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!KDrawLockSurface(0, nullptr, &pixels, &pitch, 0))
        return 0;
    // A rectangle that is empty after clipping copies nothing, but the surface is still unlocked
    // and the result is 1.
    if (right > left && bottom > top) {
        KBltRop(pixels + size_t(top) * pitch + left, ScreenBitmap.bits + size_t(top) * kScreenWidth + left,
                right - left, bottom - top, pitch, kScreenWidth, 0, KBLT_SRCCOPY);
    }
    const RECT rect{left, top, right, bottom};
    KDrawUnlockSurface(0, pixels, 1, &rect);
    return 1;
}

uint32_t CopyMaskedToSurface() {
    if (!ScreenBitmap.bits || !PresentMask)
        return 0;
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!KDrawLockSurface(0, nullptr, &pixels, &pitch, 0))
        return 0;
    KTransBltUsingMask(pixels, ScreenBitmap.bits, uint32_t(pitch), kScreenWidth, PresentMask);
    KDrawUnlockSurface(0, pixels, 0, nullptr);
    return 1;
}

_BLTMASK* AddBltMask(const _GDSBITMAP* bitmap, int32_t x, int32_t y) {
    if (!bitmap || !bitmap->bits)
        return nullptr;
    HKTRANS mask = nullptr;
    // The mask is made before the node, so a failure leaves the list unchanged.
    if (!KTransCreate(bitmap->bits, bitmap->width, bitmap->height, 8, nullptr, KTRANS_KEY_FLAG, &mask))
        return nullptr;
    _BLTMASK* node = gBltMasks.NewNode(0, 0, 0);
    gBltMasks.PushBack(node);
    node->mask = mask;
    node->x = x;
    node->y = y;
    node->right = x + bitmap->width;
    node->bottom = y + bitmap->height;
    // Must follow the position fields, because the rebuild reads x and y of nodes after the first.
    RebuildBltMask();
    return node;
}

void RemoveBltMask(_BLTMASK* node) {
    if (node && BltMaskListed(node)) {
        KTransDelete(node->mask);
        node->mask = nullptr;
        // The area was hidden by this mask; marking it lets the next pass send those pixels. It
        // has to happen before the node is deleted.
        MarkScreenDirty(node->x, node->y, node->right, node->bottom);
        gBltMasks.DeleteNode(node);
    }
    RebuildBltMask();
}

// Starts from the inverse of the first mask and subtracts the others one by one, leaving the
// pixels that no mask covers. The old masks are deleted up front, so with an empty list or a
// failed step both stay null.
void RebuildBltMask() {
    DeleteMask(ScreenBltMask);
    DeleteMask(PresentMask);
    _BLTMASK* first = gBltMasks.First();
    if (!first)
        return;
    // The first mask is taken at the screen origin.
    HKTRANS combined = nullptr;
    if (!KTransInvert(first->mask, &combined))
        return;
    for (_BLTMASK* node = gBltMasks.Next(first); node; node = gBltMasks.Next(node)) {
        HKTRANS next = nullptr;
        const uint32_t ok = KTransCombine(combined, node->mask, node->x, node->y, KTRANS_AND_NOT, &next);
        KTransDelete(combined);
        combined = next;
        if (!ok || !combined)
            return;
    }
    ScreenBltMask = combined;
    // DrawScreenLayers copies only when both masks exist, so PresentMask begins as a duplicate and
    // is replaced on the first pass.
    KTransDuplicate(ScreenBltMask, &PresentMask);
    KTransSetDirtyGrid(kScreenWidth, kScreenHeight, kDirtyCellSize, kDirtyCellSize);
}

void FreeBltMasks() {
    DeleteMask(ScreenBltMask);
    DeleteMask(PresentMask);
    // The handles are released while the list can still be walked; clearing comes last.
    for (_BLTMASK* node = gBltMasks.First(); node; node = gBltMasks.Next(node))
        DeleteMask(node->mask);
    gBltMasks.Clear();
}

uint32_t PresentScreen() {
    host::SurfaceId primary = 0;
    KDrawGetObjects(nullptr, &primary, nullptr, nullptr, nullptr, nullptr, nullptr);
    const host::WindowHandle window = KDrawGetFrameWindow(nullptr);
    if (!primary || !AppActive || !window || host::IsIconic(window))
        return 0;
    // When the display was unavailable above, the request stays pending and is served by a later
    // call.
    if (!ScreenRepaintPending)
        return 1;
    KDrawRealizePalette();
    // Marks the whole grid so that the drawing pass after this call redraws and sends everything.
    std::memset(DirtyCells, 1, sizeof(DirtyCells));
    if (gRepaintDialogs)
        gRepaintDialogs();
    ScreenRepaintPending = 0;
    return 1;
}

void SetRepaintDialogsHook(RepaintDialogsFn hook) {
    gRepaintDialogs = hook;
}
