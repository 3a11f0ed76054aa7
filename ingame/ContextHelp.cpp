// The context-help box's buffers.
#include "ingame/ContextHelp.h"

#include "kavel/core/KMem.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/skin.h"
#include "shell/gds/blit.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Draws a help text into a private bitmap and shows that bitmap as a screen layer. InitContextHelp
// has to run first; then ShowContextHelp draws and measures the text, SetContextHelpRect places
// the layer, and DrawContextHelpLayer copies the bitmap to the draw target. The box can also be
// copied into a dialog's canvas: DrawContextHelpIntoDialog saves the covered pixels in a second
// buffer and RestoreContextHelpInDialog puts them back.
constexpr uint32_t kBufferSize = kContextHelpWidth * kContextHelpHeight;

constexpr int16_t kParkedX = 640;
constexpr int16_t kParkedY = 400;
constexpr uint8_t kFillEntry = 0x0F;  // nearest to black
constexpr uint8_t kFrameEntry = 0x10; // nearest to a strong blue
constexpr uint8_t kTextColourCode = 2;

// Both buffers are owned here and have the same size; they are null before InitContextHelp and
// after FreeContextHelp.
uint8_t* gPicture = nullptr;
uint8_t* gSavedBackground = nullptr;
_GDSBITMAP gBitmap{};
bool gShown = false;
// Where the box sits in the canvas whose background was saved.
struct SavedPlace {
    // Relative to the dialog's canvas, not the screen. A null dialog means that no background is
    // saved.
    int32_t left = 0, top = 0, width = 0, height = 0;
    _CTRL* dialog = nullptr;
};
SavedPlace gSaved;

// Copies a width x height block between two bitmaps, clipped to both.
void CopyBlock(const _GDSBITMAP& from, int32_t fromX, int32_t fromY, _GDSBITMAP& to, int32_t toX, int32_t toY,
               int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = fromY + y, dy = toY + y;
        // Clipped pixels are skipped without shifting the others, so a box that hangs over an edge
        // is saved and restored at matching positions.
        if (sy < 0 || dy < 0 || sy >= from.height || dy >= to.height)
            continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = fromX + x, dx = toX + x;
            if (sx >= 0 && dx >= 0 && sx < from.width && dx < to.width)
                to.bits[size_t(dy) * to.width + dx] = from.bits[size_t(sy) * from.width + sx];
        }
    }
}

_SCREENLAYER& Layer() {
    return ScreenLayers[kLayerContextHelp];
}

void MarkLayerDirty() {
    const _SCREENLAYER& l = Layer();
    // A layer without an area is skipped, since its inclusive right and bottom edges would lie
    // before its left and top.
    if (l.width > 0 && l.height > 0)
        MarkScreenDirty(l.left, l.top, l.left + l.width - 1, l.top + l.height - 1);
}

void DrawContextHelpLayer(int32_t originX, int32_t originY, uint32_t, const LayerView*) {
    const _SCREENLAYER& l = Layer();
    if (!gShown || !gPicture || !DrawTarget || l.width <= 0 || l.height <= 0)
        return;
    // Turns screen coordinates into those of the draw target: a layer at 200 with the origin at
    // 150 is drawn at 50.
    BlitOpaque({0, 0, int16_t(l.width - 1), int16_t(l.height - 1)}, gBitmap, l.left - originX,
               l.top - originY);
}

uint8_t* NewBuffer() {
    auto* buffer = static_cast<uint8_t*>(KMEM_ALLOC(kBufferSize, 0));
    std::memset(buffer, 0, kBufferSize);
    return buffer;
}

} // namespace

void InitContextHelp() {
    gShown = false;
    // Existing buffers are reused, so a repeated call does not leak them.
    if (!gPicture)
        gPicture = NewBuffer();
    if (!gSavedBackground)
        gSavedBackground = NewBuffer();
    gBitmap = {uint16_t(kContextHelpWidth), uint16_t(kContextHelpHeight), gPicture};
    _SCREENLAYER& l = Layer();
    // Resets the size to zero, so nothing is drawn until SetContextHelpRect gives the layer an
    // area.
    l = _SCREENLAYER{};
    l.left = kParkedX;
    l.top = kParkedY;
    l.draw = DrawContextHelpLayer;
    l.used = 1;
}

void FreeContextHelp(uint8_t /*fatal*/) {
    // Hidden before the buffers go, so the layer's draw function no longer reads them.
    HideContextHelp();
    gBitmap = {};
    // Goes through the pointers' addresses, so both can be set to null and a second call frees
    // nothing.
    for (uint8_t** buffer : {&gPicture, &gSavedBackground}) {
        if (*buffer)
            KMEM_FREE(*buffer);
        *buffer = nullptr;
    }
}

bool ContextHelpReady() {
    return gPicture && gSavedBackground;
}

uint8_t ContextHelpFillColour() {
    return UiColours[kFillEntry];
}

uint8_t ContextHelpFrameColour() {
    return UiColours[kFrameEntry];
}

_GDSBITMAP* ContextHelpBitmap() {
    return gPicture ? &gBitmap : nullptr;
}

bool ContextHelpShown() {
    return gShown;
}

ContextHelpRect ContextHelpScreenRect() {
    const _SCREENLAYER& l = Layer();
    return {l.left, l.top, int16_t(l.left + l.width - 1), int16_t(l.top + l.height - 1)};
}

void HideContextHelp() {
    // Must come before the move: MarkLayerDirty reads the layer's current place, and the area to
    // repaint is the one being left.
    MarkLayerDirty();
    _SCREENLAYER& l = Layer();
    l.flags |= kLayerDrawOnce;
    l.left = kParkedX;
    l.top = kParkedY;
    gShown = false;
}

void SetContextHelpRect(const ContextHelpRect& rect) {
    // A visible box may move or shrink, so its old area is marked before the layer changes and the
    // new one afterwards.
    if (gShown)
        MarkLayerDirty();
    _SCREENLAYER& l = Layer();
    l.left = rect.left;
    l.top = rect.top;
    // The edges are inclusive, so 10 to 29 is 20 wide. The cap keeps the layer from reading beyond
    // its bitmap.
    l.width = int16_t(std::min<int32_t>(rect.right - rect.left + 1, kContextHelpWidth));
    l.height = int16_t(std::min<int32_t>(rect.bottom - rect.top + 1, kContextHelpHeight));
    l.flags |= kLayerDrawOnce;
    MarkLayerDirty();
    gShown = true;
}

void ShowContextHelp(int32_t x, int32_t y, const char* text) {
    if (!gPicture || !text)
        return;
    // Clears the whole buffer, so nothing of a longer earlier text remains.
    std::memset(gPicture, ContextHelpFillColour(), kBufferSize);
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = &gBitmap;
    _FONT* const savedFont = CurrentFont;
    FontSelect(FontSmall);
    FontSetColours(kTextColourCode);
    TextClip = {2, 0, int16_t(kContextHelpWidth - 1), int16_t(kContextHelpHeight - 1)};
    TextFormat = kTextLeft | kTextNoVertical;
    LineSpacing = 0;
    // Starts as a single point at the text's origin; drawing widens it, and the box size is read
    // from it. A right bound of 61 gives a width of 62.
    TextBounds = {2, 0, 2, 0};
    FontDrawText(text, 2, 0);
    const int32_t width = std::clamp<int32_t>(TextBounds.right + 1, 1, kContextHelpWidth);
    const int32_t height = std::clamp<int32_t>(TextBounds.bottom + 1, 1, kContextHelpHeight);
    int32_t left = std::max(x, 0), top = std::max(y, 0);
    // Shifts the box back onto the 640 x 480 screen: at x 600 and 62 wide it would end at 661, so
    // left becomes 578.
    if (left + width - 1 > 639)
        left = 640 - width;
    if (top + height - 1 > 479)
        top = 480 - height;
    DrawColour = ContextHelpFrameColour();
    // Drawn after the text, because the size is not known before.
    DrawFrameRect(0, 0, width, height);
    FontSelect(savedFont);
    DrawTarget = saved;
    SetContextHelpRect({int16_t(left), int16_t(top), int16_t(left + width - 1), int16_t(top + height - 1)});
}

bool DrawContextHelpIntoDialog(_CTRL* dialog) {
    const _SCREENLAYER& l = Layer();
    _GDSBITMAP& canvas = dialog->dialog.canvas;
    if (!gShown || !gPicture || !canvas.bits || l.width <= 0 || l.height <= 0)
        return false;
    gSaved = {l.left - dialog->left, l.top - dialog->top, l.width, l.height, dialog};
    _GDSBITMAP saved = {uint16_t(kContextHelpWidth), uint16_t(kContextHelpHeight), gSavedBackground};
    // The background has to be saved before the box is copied over it.
    CopyBlock(canvas, gSaved.left, gSaved.top, saved, 0, 0, gSaved.width, gSaved.height);
    CopyBlock(gBitmap, 0, 0, canvas, gSaved.left, gSaved.top, gSaved.width, gSaved.height);
    return true;
}

void RestoreContextHelpInDialog(_CTRL* dialog) {
    // Only the dialog whose background is held gets it back.
    if (!gSavedBackground || gSaved.dialog != dialog || !dialog->dialog.canvas.bits)
        return;
    const _GDSBITMAP saved = {uint16_t(kContextHelpWidth), uint16_t(kContextHelpHeight), gSavedBackground};
    CopyBlock(saved, 0, 0, dialog->dialog.canvas, gSaved.left, gSaved.top, gSaved.width, gSaved.height);
    // Forgets the place, so a second restore does not put old pixels over newer drawing.
    gSaved = {};
}
