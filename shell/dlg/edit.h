// Edit fields (type 8): a single line of up to 255 bytes in a 256-byte
// buffer with a blinking caret glyph, insert and overwrite modes, horizontal
// scrolling that keeps the caret visible, double-byte characters when the
// code page is Korean, and the mouse cursor hidden while the user types.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kEditBufferSize = 256;
constexpr uint32_t kEditMaxText = kEditBufferSize - 1;

// Edit flag bits.
enum : uint8_t {
    kEditRescroll = 0x01,
    kEditInsertMode = 0x10,
};
constexpr uint32_t kEditCaretShown = 0x40000000;

// Hides (0) and shows (1) the mouse cursor around typing; null: nothing.
extern void (*EditCursorHook)(uint32_t show);

// The handler of type 8.
uint32_t EditProc(_CTRL* field, _EVENT* event);
// Copies the text (bounded to the buffer), puts the caret at its end and
// asks for a new scroll; a visible field is redrawn.
void EditSetText(const char* text, _CTRL* field);
// Types a byte at the caret; refused (false) when the text holds 255 bytes.
bool EditInsertChar(_CTRL* field, uint8_t byte);
// Removes the byte before the caret (backward) or at it (forward).
void EditDeleteChar(_CTRL* field, bool forward);
// Shows (blinking) or hides the caret.
void EditShowCaret(uint32_t show, _CTRL* field);
// Places the caret at the event's position when it lies in the field.
void EditCaretFromPoint(const _EVENT* event, _CTRL* field);
// Recomputes the first visible byte so that the caret can be seen.
void EditScrollToCaret(_CTRL* field);
// With the Korean code page: 1 for a lead byte at the position, 2 for the
// byte after a lead byte; else 0.
uint32_t EditDbcsPos(uint32_t position, const char* text);
// The line the field shows: the text from its first visible byte with the
// three caret bytes at the caret when it is shown, bounded as a whole to
// the buffer and always terminated; returns its length.
uint32_t EditComposeLine(const _CTRL* field, char (&line)[kEditBufferSize]);
// Draws the field's text from its first visible character, inside its
// margins, in its text colour (the high four bits of its edit flags, 0
// meaning colour 2) and font.
void EditDrawText(_CTRL* field, const GdsRect& clip);
