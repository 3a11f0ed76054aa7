// The redraw region and the screen refresh. A control that changes is
// invalidated: its screen rectangle, widened to 16-pixel cells, joins the
// redraw region. Once per pass RefreshScreen draws, for every visible dialog
// from the bottom one up, the dialog and the controls that meet a region
// rectangle into the dialog's canvas, then shows each canvas: composed into
// DialogTarget or into the base dialog's canvas, or copied straight to the
// display with the software cursor and the context-help box drawn into it.
#pragma once
#include "kavel/core/KList.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>

// An inclusive rectangle in screen coordinates.
struct Rect32 {
    int32_t left, top, right, bottom;
};

// A control to draw for one rectangle; the rectangle is kept when its
// drawing is deferred.
struct _CTRLNODE {
    TKLink link;
    _CTRL* control;
    Rect32 rect;
};

// The region handle, 0 while nothing is invalidated.
extern uint32_t RedrawRegion;
// The bitmap dialogs with flag 0x10000000 are composed into (ScreenBitmap).
extern _GDSBITMAP* DialogTarget;
// During DrawAllDialogs, the last dialog drawn that lacks flag 0x08000000.
extern _CTRL* BaseDialog;
// Layer 1's rectangle at the last refresh.
extern Rect32 ContextHelpPrevRect;
extern uint32_t CursorWasShown;

// What other parts of the program do at points of the refresh; each may be null.
struct RedrawHooks {
    // The map view prepares its drawing before a refresh.
    void (*prepareMapView)();
    // Saves the part of the dialog's canvas under the context-help box and
    // draws the box into it; true when it drew.
    bool (*drawContextHelp)(_CTRL* dialog);
    // Puts the saved canvas part back.
    void (*restoreContextHelp)(_CTRL* dialog);
    // Draws the cursor into a bitmap whose top-left lies at (originX, originY) of the screen.
    void (*drawCursor)(_GDSBITMAP* target, int32_t originX, int32_t originY);
};
void SetRedrawHooks(const RedrawHooks& hooks);

// Widens an inclusive rectangle to whole 16-pixel cells, clamps it to the
// screen and adds it to the redraw region.
void AddDirtyRect(const Rect32& rect);
// Adds a control's screen rectangle (a child's clipped to its dialog).
void InvalidateControl(_CTRL* control);
// Adds a dialog's rectangle (unless it has flag 0x2000 and no picture) and
// those of its visible children.
void InvalidateDialogArea(_CTRL* dialog);
// Marks every open dialog for redraw once (the repaint of the whole screen).
void InvalidateAllDialogs();
// Redraws the dialogs composed into the screen bitmap where its cells are dirty.
void InvalidateDirtyScreenDialogs();
// Called whenever the cursor moves: adds its rectangle where it lies over a dialog.
void InvalidateCursorArea();
// Draws a control into its dialog's canvas within a screen rectangle.
void DrawControlClipped(const Rect32& rect, _CTRL* control);
// Shows the part of a dialog's canvas within a screen rectangle.
void PresentDialog(const Rect32& rect, _CTRL* dialog);
// The dialogs' screen layer: draws and shows everything the region covers.
void DrawAllDialogs();
// Draws the screen layers when the screen can be shown to; the region is
// dropped in either case.
void RefreshScreen();
// Deletes the redraw region.
void DeleteRedrawRegion();

// Intersects `r` with `other` in place; 1 when the result is empty.
uint32_t IntersectRect16(GdsRect& r, const GdsRect& other);
uint32_t IntersectRect32(Rect32& r, const Rect32& other);
// A child's rectangle, moved by its dialog's position.
Rect32 ChildScreenRect(const _CTRL* child);
bool ChildTouchesRect(const _CTRL* child, const Rect32& rect);
bool RectTouchesCursor(const GdsRect& rect);
bool RectTouchesContextHelp(const GdsRect& rect);
// 0 when the rectangle misses the dialog; else appends the dialog and its
// visible children that meet the rectangle to the draw list, clears their
// redraw flags and returns 1.
uint32_t CollectDialogDraws(_CTRL* dialog, const Rect32& rect);
// Blits the dialog's canvas for a screen rectangle with the dialog's flags.
void BlitDialogRect(_CTRL* dialog, const GdsRect& rect);
