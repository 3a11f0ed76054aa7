// Animated items (type 14): the menu screens' hot spots, which play short
// video loops into frame buffers of their own, glow their text in and out as
// the mouse enters and leaves their hot rectangle, and end their dialog with
// their id when clicked. The glowing text item is the same without videos,
// its own rectangle being the hot area. Both advance on timer 72.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kFlcTimerMs = 30;
constexpr int16_t kFlcGlowStep = 15;
constexpr int16_t kFlcGlowFull = 100;
constexpr uint16_t kFlcRestingBlend = 100;
constexpr uint16_t kFlcDimRestingBlend = 30;

// Video entry flags.
enum : uint32_t {
    kFlcVideoGlowBlend = 0x01, // the blend level follows the glow
    kFlcVideoDim = 0x02,       // resting blend level 30
    kFlcVideoLoop = 0x04,      // passed to the player as its loop flag
    kFlcVideoHoverOnly = 0x08, // drawn only while the mouse is over the hot area
    kFlcVideoBlended = 0x10,   // blend mode 1 when neither 0x01 nor 0x02 is set
};

// The handler of type 14.
uint32_t FlcProc(_CTRL* item, _EVENT* event);
// Sets timer 72 (30 ms, FlcUpdate) for every animated item of the dialog.
void FlcArmTimers(_CTRL* dialog);
// The timer callback: the videos advance, then the glow.
void FlcUpdate(_CTRL* item, uint16_t id);
// The draw handler of type 14.
void FlcDraw(_CTRL* item, int32_t originX, int32_t originY, const GdsRect& clip);
// The glowing text item: its handler and draw handler.
uint32_t GlowTextProc(_CTRL* item, _EVENT* event);
void GlowTextDraw(_CTRL* item, int32_t originX, int32_t originY, const GdsRect& clip);
// An item that only plays: opens its videos on user message 10 and closes
// them on 1; answers nothing else.
uint32_t FlcPassiveProc(_CTRL* item, _EVENT* event);
