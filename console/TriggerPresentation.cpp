// The trigger hooks of the game screen and the console.
#include "console/TriggerPresentation.h"

#include "console/Minimap.h"
#include "console/Portrait.h"
#include "console/ResourcePanel.h"
#include "draw/MapView.h"
#include "ingame/TextLines.h"
#include "scenario/Triggers.h"

namespace {

// Routes the trigger actions' display requests to the text lines, portrait, minimap, map view and
// resource panel. InstallTriggerPresentation takes the hook table in use, replaces the entries set
// there and stores the table back, so other entries keep their values. The small functions before
// it adapt argument order or null handling.
void PrintMessageLine(const char* text) {
    PrintTextLine(0, text);
}

// The place travels split around the other arguments: x goes first and y last.
void TalkAboutPlace(uint16_t unitType, uint32_t ms, int32_t x, int32_t y) {
    StartTransmission(x, ms, unitType, y);
}

// The trigger gives (x, y); the map view takes the row first.
void GlideTo(int32_t x, int32_t y) {
    BeginViewGlide(y, x, ReleaseTriggerWait);
}

void ShowCountdownText(const char* text) {
    if (text)
        SetResourcePanelText(text);
    else
        HideResourcePanelText();
}

} // namespace

void InstallTriggerPresentation() {
    TriggerHooks hooks = TriggerHooksInUse();
    hooks.printTextLine = PrintMessageLine;
    hooks.addTriggerText = PrintTriggerTextLine;
    hooks.clearTriggerText = ClearFlaggedTextLines;
    hooks.startTransmission = TalkAboutPlace;
    hooks.endTransmission = EndTransmission;
    hooks.addMinimapBlink = AddMinimapBlink;
    hooks.setViewPosition = SetViewPosition;
    hooks.beginViewGlide = GlideTo;
    hooks.endViewGlide = EndViewGlide;
    hooks.setCountdownText = ShowCountdownText;
    // The edits above were made on a copy, so they take effect only with this call.
    SetTriggerHooks(hooks);
}
