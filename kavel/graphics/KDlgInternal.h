// What the dialog modules share among themselves: the dialog layer proper
// (KDlg.cpp) and its painting, bitmaps and software cursor (KDlgBitmap.cpp).
#pragma once
#include "host/HostWindow.h"

#include <cstdint>

// The next WM_DRAWITEM the dialog window gets goes straight to its dialog
// procedure, so that the procedure's own answer reaches the static control.
void KDlgRouteNextDrawItem();
// Removes every bitmap record whose window or parent is the window or lies
// below it.
void KDlgRemoveBitmapsBelow(host::WindowHandle window);
// Frees every bitmap record, clears the software cursor and the imported
// fonts.
void KDlgReleasePainting();
// Makes the host's controls paint through the dialog layer (once).
void KDlgInstallPainter();
// Marks a rectangle of the screen invalid in every window it meets, children
// included: what lay under a window that went away is painted again.
void KDlgInvalidateScreenArea(const host::Rect& area);
// Forgets the glyph grid made from a font that is about to be deleted.
void KDlgForgetFont(uintptr_t font);
