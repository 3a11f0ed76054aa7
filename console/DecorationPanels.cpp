// The console's decoration panels.
#include "console/DecorationPanels.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "ingame/InGameDialog.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "state/MatchShared.h"

// Loads, places and closes small background dialogs for one console layout at a time. LoadStatFluf
// closes the old panels, chooses the layout and shows one dialog per record; each panel takes its
// background when its opened message arrives. The records hold the live dialogs and ConsoleLayout
// tells which list they are in, so it must change only after that list is closed.
uint8_t ConsoleLayout = 0;

namespace {

constexpr ConsolePanelRecord kEnd{-1, 0, 0, 0, nullptr};
constexpr uint16_t kNoPanelTimer = 0; // the panels run no timer

// Writable, because each record holds its live dialog. The loops stop at an end record, so every
// list needs one: the last has seven panels and a single end.
std::array<std::array<ConsolePanelRecord, 8>, kConsoleLayouts> gPanels = {{
    {{{0, 289, 29, 26, nullptr},
      {29, 306, 86, 9, nullptr},
      {138, 315, 28, 73, nullptr},
      {166, 345, 278, 43, nullptr},
      {444, 354, 52, 34, nullptr},
      {466, 312, 174, 42, nullptr},
      kEnd,
      kEnd}},
    {{{0, 293, 23, 22, nullptr},
      {138, 315, 28, 52, nullptr},
      {138, 367, 358, 21, nullptr},
      {444, 354, 52, 13, nullptr},
      {466, 325, 174, 29, nullptr},
      kEnd,
      kEnd,
      kEnd}},
    {{{0, 302, 148, 13, nullptr},
      {138, 315, 47, 39, nullptr},
      {138, 354, 358, 34, nullptr},
      {453, 330, 187, 24, nullptr},
      kEnd,
      kEnd,
      kEnd,
      kEnd}},
    {{{0, 293, 23, 22, nullptr},
      {23, 312, 115, 4, nullptr},
      {138, 315, 122, 52, nullptr},
      {138, 367, 358, 22, nullptr},
      {260, 352, 236, 15, nullptr},
      {466, 325, 174, 29, nullptr},
      {612, 305, 28, 20, nullptr},
      kEnd}},
}};

void InitConsolePanel(_CTRL* panel) {
    panel->flags |= kCtrlNoBackground;
    CopyConsoleBackground(panel);
    CtrlMarkRedraw(panel);
}

} // namespace

const ConsolePanelRecord* ConsolePanelsOf(uint8_t layout) {
    return gPanels[layout % kConsoleLayouts].data();
}

void LoadStatFluf() {
    CloseConsoleDialogs();
    // The remainder by 3 keeps a race out of the replay's list: 3 would wrap to 0.
    ConsoleLayout = ReplayPlayback ? kReplayConsoleLayout : uint8_t(ConsoleRace % kReplayConsoleLayout);
    for (ConsolePanelRecord& record : gPanels[ConsoleLayout]) {
        if (record.x == -1)
            break;
        _CTRL* const panel = LoadInGameDialog("rez\\statfluf.bin");
        panel->left = record.x;
        panel->top = record.y;
        // Dialogs keep their size in right and bottom until they are shown.
        panel->right = int16_t(record.width - 1);
        // Edges are inclusive: a height of 26 gives bottom 25, while the canvas keeps 26.
        panel->bottom = int16_t(record.height - 1);
        panel->dialog.canvas.width = uint16_t(record.width);
        panel->dialog.canvas.height = uint16_t(record.height);
        record.dialog = panel;
        DlgShow(ConsolePanelProc, panel);
    }
}

void CloseConsoleDialogs() {
    for (ConsolePanelRecord& record : gPanels[ConsoleLayout]) {
        if (record.x == -1)
            break;
        if (_CTRL* const panel = record.dialog) {
            // Cleared before DlgClose, so that the destroy message finds no record left to match.
            record.dialog = nullptr;
            DlgClose(panel);
        }
    }
}

uint32_t ConsolePanelProc(_CTRL* panel, _EVENT* event) {
    // A panel destroyed by another route than CloseConsoleDialogs leaves its record here, so that
    // a later close does not use a dead pointer.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgDestroy)
        for (ConsolePanelRecord& record : gPanels[ConsoleLayout])
            if (record.dialog == panel)
                record.dialog = nullptr;
    // Keys, the mouse and characters pass on to the dialogs below and the map.
    return OverMapPanelProc(panel, event, InitConsolePanel, kNoPanelTimer);
}
