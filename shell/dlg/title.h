// The title screen: the dialog "rez\titledlg.bin" with the title picture
// and a loading text that blinks once a second while the image data loads,
// faded in when it opens and to black when the menus close it.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr int16_t kTitleLoadingTextId = -10;
constexpr uint16_t kTitleBlinkTimerId = 1;
constexpr uint32_t kTitleBlinkMs = 500;
constexpr uint32_t kTitleMusicTrack = 22;
constexpr uint32_t kTitleTextColourBytes = 192;

// What the title asks of the layers above the shell: the title music, and
// where the title picture's palette is kept (the tileset palette, which the
// menus go on from); a null palette keeps it in the title's own.
struct TitleScreenHooks {
    void (*playMusicTrack)(uint32_t track);
    PALETTEENTRY* palette;
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const TitleScreenHooks& TitleHooksInUse();
TitleScreenHooks SetTitleHooks(const TitleScreenHooks& hooks);

// The title dialog while it is shown; null otherwise.
extern _CTRL* TitleDialog;
// The loading text's two pictures: 0 the background with the text, 1 the
// plain background; and which is shown next.
extern _GDSBITMAP TitleLoadingPictures[2];
extern uint32_t TitleLoadingPhase;
// The title's text colours, from "glue\title\tFont.pcx".
extern uint8_t TitleTextColours[kTitleTextColourBytes];

// Loads "rez\titledlg.bin" and shows it; a missing or damaged file is fatal.
void ShowTitleScreen();
// The title dialog's handler: user message 0 loads the screen, 1 ends it;
// everything goes on to the dialog handler.
uint32_t TitleDlgProc(_CTRL* dialog, _EVENT* event);
// The picture, colours and music, the fade in and the loading text; a
// missing picture file is fatal.
void LoadTitleScreen(_CTRL* dialog);
// Stops the blinking, frees its pictures and fades to black.
void EndTitleScreen(_CTRL* dialog);
void TitleSetupLoadingText(_CTRL* dialog);
void TitleFreeLoadingText(_CTRL* dialog);
// Every 500 ms while the program is active: the other loading picture.
void TitleBlinkTimer(_CTRL* control, uint16_t id);
// Copies the control's picture to its place.
void DrawLoadingText(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
