// The library's own dialogs over host windows: dialogs built from binary
// templates (a window of the class "KDlgDialog", its controls created one by
// one and subclassed, static controls as "KDlgStatic"), a modal loop of its
// own that runs dialog timers and keeps the software cursor up to date, and
// dialog art: 8-bit bitmaps attached to dialogs, controls and classes by
// usage, drawn straight onto the display's primary surface through the part
// of a window that is visible, with the software cursor composited in.
//
// State lives in window properties: KDlg_EndDialog, KDlg_EndResult,
// KDlg_Modal, KDlg_Font, KDlg_WndProc, KDlg_OrigStyle and
// QuelmarnScrollMultiplier. Everything runs on the thread that owns the
// windows; no lock is taken.
#pragma once
#include "host/HostControls.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KRect.h"

#include <cstddef>
#include <cstdint>

using KDlgProc = host::DialogProc;
// A timer callback: (window, WM_TIMER, id, tick count).
using KDlgTimerProc = void (*)(host::WindowHandle window, uint32_t message, uint32_t id, uint32_t tick);
// Finds a dialog template among a module's resources (the type is dialog);
// false when there is none.
using KDlgResourceFinder = bool (*)(void* module, const char* name, const void** data, uint32_t* size);

// Usages of dialog bitmaps (bits of a usage mask).
enum : uint32_t {
    KDLG_USAGE_BACKGROUND = 1,
    KDLG_USAGE_NORMAL = 16,
    KDLG_USAGE_FOCUSED = 32,
    KDLG_USAGE_PRESSED = 64,
    KDLG_USAGE_PRESSED_FOCUSED = 128,
    KDLG_USAGE_DISABLED = 256,
    KDLG_USAGE_PRESSED_DISABLED = 1024,
};

// The stock brushes KDlgDefDialogProc answers to the colour messages: black
// behind white text, and none (a transparent background).
enum : intptr_t { KDLG_BRUSH_BLACK = 1, KDLG_BRUSH_NULL = 2 };

// Cursor ids of KDlgSetControlCursor and KDlgSetCursor.
enum : uint32_t { KDLG_CURSOR_ARROW = 0x7F00, KDLG_CURSOR_IBEAM = 0x7F01 };

// ---- Dialogs ----

// Runs a dialog modally from a template of `size` bytes; the end result, or
// -1 when the template is damaged or the dialog could not be made.
intptr_t KDlgDialogBoxIndirectParam(void* module, const void* dialogTemplate, size_t size,
                                    host::WindowHandle owner, KDlgProc procedure, intptr_t initParam);
// As above with the template found by the resource finder; -1 when missing.
intptr_t KDlgDialogBoxParam(void* module, const char* resourceName, host::WindowHandle owner,
                            KDlgProc procedure, intptr_t initParam);
// A modeless dialog; 0 when the resource is missing or damaged or creation fails.
host::WindowHandle KDlgCreateDialog(void* module, const char* resourceName, host::WindowHandle owner,
                                    KDlgProc procedure, intptr_t initParam);
// Marks the dialog ended with the result and ends it; false for no window.
uint32_t KDlgEndDialog(host::WindowHandle dialog, intptr_t result);
// Default answers for dialog procedures.
intptr_t KDlgDefDialogProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Builds the dialog's windows from a template; 0 on failure.
host::WindowHandle KDlgCreateWindows(void* module, const void* dialogTemplate, size_t size,
                                     host::WindowHandle owner, KDlgProc procedure, intptr_t initParam);
// One step of the modal loop; 1 when a message was taken, 0 when the queue
// was empty (then due timers ran and the software cursor was updated). A
// quit message ends the dialog with result 0 and is posted again once, for
// the loop outside.
uint32_t KDlgRunModalLoop(host::WindowHandle dialog);
void KDlgSetResourceFinder(KDlgResourceFinder finder);

// ---- Dialog timers ----

// Replaces any timer of that window and id; returns the id.
uint32_t KDlgSetTimer(host::WindowHandle window, uint32_t id, uint32_t intervalMs, KDlgTimerProc callback);
// Removes every timer of that window and id; nonzero when one went.
uint32_t KDlgKillTimer(host::WindowHandle window, uint32_t id);
// Runs due timers; a timer with a callback ends the walk. 1.
uint32_t KDlgCheckTimers(uint32_t ignored);
// Test seam: how the empty modal step waits (host::Sleep by default).
void KDlgSetSleepFunction(void (*sleep)(uint32_t milliseconds));

// ---- Settings ----

// 1; 0 (keeping the previous record) when size, weight or face is missing.
uint32_t KDlgSetDefaultFont(int32_t pointSize, int32_t weight, int32_t unused, int32_t pitchAndFamily,
                            const char* face);
// Replaces the class cursors of the dialog's controls; 0 for another id.
uint32_t KDlgSetControlCursor(host::WindowHandle window, uintptr_t cursor, uint32_t cursorId,
                              uintptr_t* previous);
const char* KDlgSetLocale(int32_t category, const char* locale);
uint32_t KDlgSetUserValue(uint32_t value);

// ---- Window procedures ----

intptr_t KDlgDialogWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t KDlgStaticWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t KDlgControlWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t KDlgScrollWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// ---- Dialog bitmaps ----

// One attached bitmap; new records go to the front of the list.
struct BITMAPREC;

// Attaches (or with null pixels removes) a bitmap for a window (window
// nonzero) or for every window of a class under a parent (0: any parent).
// 0 and 87 for bad arguments; 0 for a colour other than -1.
uint32_t KDlgSetBitmap(host::WindowHandle window, host::WindowHandle parent, const char* className,
                       uint32_t styleFilter, uint32_t usage, const uint8_t* pixels, const RECT* rect,
                       int32_t width, int32_t height, int32_t colour);
// As KDlgSetBitmap with an inclusive right and bottom.
uint32_t KDlgSetBitmapRect(host::WindowHandle window, host::WindowHandle parent, const char* className,
                           uint32_t styleFilter, uint32_t usage, const uint8_t* pixels, const RECT* rect,
                           int32_t width, int32_t height, int32_t colour);
// Attaches bitmaps to the listed controls (ids and usages zero-terminated):
// mode 1 a strip of faces stacked top to bottom, mode 2 the piece of the
// picture under each control, else its top-left corner. 1 when every
// control was found.
uint32_t KDlgSetControlBitmaps(host::WindowHandle dialog, const uint32_t* ids, const uint32_t* usages,
                               const uint8_t* pixels, const SIZE* size, uint32_t mode, int32_t colour);
// The record for the window and usage mask, or null.
const BITMAPREC* KDlgFindBitmap(host::WindowHandle window, uint32_t usageMask);
// The source rectangle of a record.
RECT KDlgBitmapSourceRect(const BITMAPREC* record);

// Paints a window: the background bitmap is drawn when the paint asks for
// erasing. Null paint gives 0 and 87; 0 for no window.
uint32_t KDlgBeginPaint(host::WindowHandle window, host::PaintInfo* paint);
uint32_t KDlgEndPaint(host::WindowHandle window, const host::PaintInfo* paint);
// Draws the window's bitmap of the usage over its client area less the
// insets (left, top, right, bottom); flag 1 tiles over the whole area, flag
// 2 centres vertically. 1 when drawn or nothing to draw.
uint32_t KDlgDrawWindowBitmap(host::WindowHandle window, uint32_t usage, const RECT* clip, int32_t sourceX,
                              int32_t sourceY, const RECT* insets, uint32_t flags);
// Draws a rectangle of a bitmap into the window's client area at (x, y).
uint32_t KDlgDrawBitmap(host::WindowHandle window, const RECT* clip, int32_t x, int32_t y,
                        const uint8_t* pixels, const RECT* source, const SIZE* size, int32_t colour,
                        uint32_t pattern, uint32_t rop);
uint32_t KDlgDrawBitmapRect(host::WindowHandle window, const RECT* clip, int32_t x, int32_t y,
                            const uint8_t* pixels, const RECT* source, const SIZE* size, int32_t colour,
                            uint32_t pattern, uint32_t rop);
// Draws an owner-drawn button from its draw-item record; 1.
uint32_t KDlgDrawButton(const host::DrawItem* item);

// ---- The software cursor ----

// Sets the cursor's AND mask and OR image (caller-owned, size->cx by
// size->cy bytes); a null mask or image clears it. 0 for an id other than
// the arrow.
uint32_t KDlgSetCursor(const uint8_t* andMask, const uint8_t* orImage, const SIZE* size, uint32_t cursorId);
// Moves the software cursor to the system cursor's position; 1.
uint32_t KDlgUpdateCursor();

// Releases the dialogs' state (cursor, timers, bitmaps, default font); 1.
uint32_t KDlgDestroy();
