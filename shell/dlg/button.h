// The simple controls: push buttons (types 1 and 2), option buttons (3),
// check boxes (4), pictures (5) and static texts (9 to 11). A push button
// follows the mouse while the left button is held, looks pressed, and clicks
// itself when released over it; a keyboard activation shows the same press
// for 30 ms first. Buttons with ids -2 and -3 end their dialog with their id.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

// Interface sound codes the toolkit asks for.
enum : uint32_t {
    kUiSoundPressed = 0, // a button pressed under the mouse; an animated item entered or pressed
    kUiSoundAnimated = 1,
    kUiSoundClicked = 2, // a button clicked; a scroll-bar part pressed
};
using UiSoundFn = void (*)(uint32_t code);
// Installed by the screens that play interface sounds; null: silence.
extern UiSoundFn UiSoundHook;

// Skin frame bases of the button styles 0..7.
extern const std::array<int16_t, 8> ButtonStyleFrames;

uint32_t ButtonBaseProc(_CTRL* button, _EVENT* event);
uint32_t ButtonProc(_CTRL* button, _EVENT* event);
uint32_t OptionButtonProc(_CTRL* button, _EVENT* event);
uint32_t CheckBoxProc(_CTRL* button, _EVENT* event);
uint32_t ImageCtrlProc(_CTRL* control, _EVENT* event);
uint32_t StaticTextProc(_CTRL* control, _EVENT* event);
// The entry screens give passive controls in their interaction tables.
uint32_t PassiveCtrlProc(_CTRL* control, _EVENT* event);
// Closing buttons for the screens' interaction tables: a click ends the
// dialog with the button's id.
uint32_t DlgCloseButtonProc(_CTRL* button, _EVENT* event);
uint32_t DlgCloseButtonSetupProc(_CTRL* button, _EVENT* event);

// The dialog's default (-2) or cancel (-3) button gets the flag bits and the
// style's frame base; returns it, or null when there is none or the style is
// out of range.
_CTRL* DlgMarkDefaultButton(_CTRL* control, uint32_t styleIndex, uint32_t flagBits);
_CTRL* DlgMarkCancelButton(_CTRL* control, uint32_t styleIndex, uint32_t flagBits);

// The first button of the option group (consecutive ids of type 3).
_CTRL* OptionGroupFirst(_CTRL* button);
// Unchecks the group and checks the button.
void OptionButtonSelect(_CTRL* button);
// Presses or releases the look as the event position lies on the button or not.
void ButtonTrack(_EVENT* event, _CTRL* button);
// Ends the press: forgets the captures and, when pressed, clicks.
void ButtonRelease(_CTRL* button);
