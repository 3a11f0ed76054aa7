// Scroll bars (types 6 horizontal and 7 vertical) and their slider style
// (flag 0x2000000): a 16-bit value between a minimum and a maximum changed
// by the arrows, the track beside the thumb, the thumb dragged, and the
// keys. A held arrow or track repeats on the pump's 100 ms tick. List boxes
// make their own vertical bar with ScrollBarCreate.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// The parts of a bar, as the hit test answers.
enum class ScrollPart : uint8_t { Outside, FirstArrow, LastArrow, Thumb, TrackBefore, TrackAfter, Count };

// The flag bits of the held parts.
enum : uint32_t {
    kScrollHeldThumb = 0x80000000,
    kScrollHeldFirst = 0x40000000,
    kScrollHeldLast = 0x20000000,
    kScrollHeldBefore = 0x08000000,
    kScrollHeldAfter = 0x04000000,
    kScrollHeldMask = 0xEC000000,
};

// The `reserved` word of a bar made by ScrollBarCreate: its record is its
// own block, freed by its destroy.
constexpr uint16_t kScrollBarOwnRecord = 0x5342;

// Played when the mouse comes back over a held part; null: silence.
extern void (*ScrollTickSoundHook)();

// A bar of its own record (freed on destroy), flags 0x20004, the type's
// handlers, the parent and onChange; a vertical bar's bottom is the height
// rounded to whole track tiles plus two arrows and 4 pixels. Null when the
// allocation fails.
_CTRL* ScrollBarCreate(CtrlType type, _CTRL* parent, ScrollChangeFn onChange, int32_t height);
// Clamps the value to the range; on a change stores it and calls onChange.
// Always marks the bar for redraw.
void ScrollBarSetValue(int32_t value, _CTRL* bar);
// Stores a changed range and clamps the value into it.
void ScrollBarSetRange(int32_t maximum, int32_t minimum, _CTRL* bar);
// The pixels the thumb can travel; 0 or less on a bar too short for a thumb.
int32_t ScrollBarTrackLength(const _CTRL* bar);
// The thumb's pixels from the beginning of the track (0 on a bar too short
// to move it: such a bar has one position).
int32_t ScrollBarThumbPos(const _CTRL* bar);
// The part under the event's position.
ScrollPart ScrollBarHitTest(const _CTRL* bar, const _EVENT* event);
// The handler of types 6 and 7.
uint32_t ScrollBarProc(_CTRL* bar, _EVENT* event);
// The draw handler of types 6 and 7 (bar or slider by style).
void ScrollBarDraw(_CTRL* bar, int32_t originX, int32_t originY, const GdsRect& clip);
