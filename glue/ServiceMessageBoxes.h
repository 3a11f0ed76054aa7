// The online service's message boxes: OK and OK-Cancel boxes drawn like the
// service's screens, made from the four templates of the service resource
// file. The normal box is tried first, then the large one, then the large
// one with smaller fonts; a text that fits none goes to the system's box.
#pragma once
#include "host/HostFont.h"
#include "host/HostWindow.h"

#include <cstdint>

// Controls of the box templates.
enum : uint32_t {
    kServiceBoxText = 1026,
    kServiceBoxCaption = 1038,
    kServiceBoxOk = 1109,
    kServiceBoxCancel = 2
};
// The end result of a box whose text does not fit; never returned.
constexpr intptr_t kServiceBoxTooSmall = intptr_t(0xFF000000u);

// 1 for OK, 2 for Cancel (and Escape), 0 when the template is missing or a
// newer box replaced this one, else the system box's answer.
int32_t ServiceMessageBox(host::WindowHandle owner, const char* text, const char* caption, uint32_t style);
intptr_t MessageBoxProc(host::WindowHandle box, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Whether the text laid out with word breaks in the control's font fits its
// client area (an empty text always fits).
bool TextFitsControl(const char* text, host::WindowHandle control);
// A bold font of the size (0: 8 points Arial, 1: 10 points Arial, 2: 13
// points Times New Roman) made from the window's font (the active window's
// without one); 0 when there is none.
host::FontHandle CreateMessageBoxFont(host::WindowHandle window, uint32_t sizeIndex);
// The box now open, or 0.
host::WindowHandle OpenServiceBox();
