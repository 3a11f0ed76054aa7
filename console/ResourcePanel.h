// The resource panel at the top right of the screen: the local player's
// first and second resource and the supply used and available of each race
// in which the player has supply. A changed count runs toward its new value
// over a few refreshes. During replay playback it follows the owner of the
// selected unit. It lends a text field to the trigger countdown, and its
// small icons serve the card's tooltips.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

extern _CTRL* ResourcePanelDialog;
extern int32_t ShownMinerals;
extern int32_t ShownGas;
extern int32_t ResourcePanelPlayer;

// "game\\icons.grp" and "rez\\statres.bin"; fatal when missing.
void InitResourcePanel();
void DestroyResourcePanel();
// The small icons (null while no console is built).
const void* ResourceIconFrames();
// The every-20-ms step (also for the tests).
void UpdateResourcePanel();
// The trigger countdown's text field.
void SetResourcePanelText(const char* text);
void HideResourcePanelText();
// Shows or hides the bar (control 6) with the value 0; whether it was shown.
bool ShowPanelBar(bool show);

// One step of a count toward its real value: d / 16 + 1 (d = real - shown)
// up, d / 16 - 1 down, at once with `jump`.
int32_t StepResourceCount(int32_t shown, int32_t real, bool jump);
// The supply text of a control: used and available halved rounding up,
// colour 7 when available covers used, else 6, then the default colour
// before the slash.
void FormatSupply(int32_t used, int32_t available, char* out, uint32_t size);
// The text control n (1..5) shows, for the tests; null when none.
const char* ResourcePanelText(int16_t id);
