// The context-help box of the game screen: one small box of text near the
// control under the cursor, drawn as screen layer 1 over the game screen.
// Its picture's buffers exist from the start-up on; hidden, the layer waits
// at (640, 400) with no size.
#pragma once
#include "shell/dlg/ctrl.h"
#include "shell/gds/image.h"

#include <cstdint>

constexpr uint32_t kContextHelpWidth = 160;
constexpr uint32_t kContextHelpHeight = 92;

// Allocates the two 160 x 92 buffers and clears the box's state.
void InitContextHelp();
// Exit callback: frees them.
void FreeContextHelp(uint8_t fatal);
// Whether the buffers are allocated.
bool ContextHelpReady();

// Paints the text in the box and puts it at (x, y), kept inside the screen.
void ShowContextHelp(int32_t x, int32_t y, const char* text);
void HideContextHelp();
bool ContextHelpShown();
// Shows the box's picture at the inclusive screen rectangle.
struct ContextHelpRect {
    int16_t left, top, right, bottom;
};
void SetContextHelpRect(const ContextHelpRect& rect);
ContextHelpRect ContextHelpScreenRect();
// The box's picture (160 x 92) for the callers that paint it themselves
// (the command card's tooltips); null before InitContextHelp.
_GDSBITMAP* ContextHelpBitmap();
// The box's fill and frame colours.
uint8_t ContextHelpFillColour();
uint8_t ContextHelpFrameColour();
// A dialog presented under the box: the part of its canvas the box covers
// is saved and the box drawn into it (true when it drew); afterwards the
// saved part is put back.
bool DrawContextHelpIntoDialog(_CTRL* dialog);
void RestoreContextHelpInDialog(_CTRL* dialog);
