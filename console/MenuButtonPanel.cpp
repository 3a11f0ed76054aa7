// The console's menu button.
#include "console/MenuButtonPanel.h"

#include "console/ConsoleFrame.h"
#include "console/DecorationPanels.h"
#include "console/MinimapPanel.h"
#include "ingame/AllianceDialog.h"
#include "ingame/ChatEntry.h"
#include "ingame/ContextHelp.h"
#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "ingame/MessageDialog.h"
#include "scenario/Pause.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"

// Runs the menu button's panel and its tooltip, and joins the console's in-game dialogs to the
// console's hooks. The panel's procedure gives the button its own procedure when the panel opens.
// Both then follow the mouse through gHovered, which decides when the tip is shown or hidden, and
// a click opens the game menu. InstallMenuButtonPanel must run before the console builds its
// dialogs, since they are created through the hooks it fills.
_CTRL* MenuButtonPanel = nullptr;

namespace {

constexpr int16_t kMenuButton = 1;
constexpr uint32_t kMenuButtonTip = 814;

// The control last hovered, shared by the panel's and the button's mouse handling; it must not
// outlive the panel.
_CTRL* gHovered = nullptr;

bool PausedInSinglePlayer() {
    return GamePaused && !MultiplayerGame;
}

void ShowMenuButtonTip(const _CTRL* control) {
    const _CTRL* panel = CtrlDialogOf(const_cast<_CTRL*>(control));
    const char* text = StringTableEntry(StatTxtTable, kMenuButtonTip);
    // Adds the panel's corner to the button's own edges: a panel at left 400 and a button with
    // right 60 put the tip at 460.
    ShowContextHelp(panel->left + control->right, panel->top + control->top, text ? text : "");
}

void Hover(_CTRL* control) {
    // Also shows the tip again when something else has hidden it while the mouse stayed on the
    // same control.
    if (gHovered != control || !ContextHelpShown())
        ShowMenuButtonTip(control);
    gHovered = control;
}

void Unhover(_CTRL* value) {
    // Hides the tip only when the hover changes, so repeated moves off the button leave other help
    // text alone.
    if (gHovered == value)
        return;
    gHovered = value;
    HideContextHelp();
}

void HoverMenuPanel(_CTRL* panel, _EVENT* event) {
    if (PausedInSinglePlayer())
        return;
    _CTRL* const under = DlgControlAtPoint(event, panel);
    if (under && under != panel)
        Hover(under);
    else
        Unhover(under);
}

// While a single-player game is paused the panel swallows the game screen's
// input as an in-game dialog does.
uint32_t PauseRule(_CTRL* panel, _EVENT* event) {
    if (GamePaused)
        return InGameInputRule(panel, event);
    return DlgDialogProc(panel, event);
}

} // namespace

void LoadStatF10() {
    // Closing first keeps at most one panel alive and clears the hover.
    CloseMenuButtonPanel();
    MenuButtonPanel = LoadInGameDialog("rez\\stat_f10.bin");
    DlgShow(MenuButtonPanelProc, MenuButtonPanel);
}

void CloseMenuButtonPanel() {
    gHovered = nullptr;
    if (!MenuButtonPanel)
        return;
    _CTRL* const panel = MenuButtonPanel;
    // Cleared before DlgClose, so that the destroy message no longer matches; that check serves a
    // panel destroyed by another route.
    MenuButtonPanel = nullptr;
    DlgClose(panel);
}

uint32_t MenuButtonPanelProc(_CTRL* panel, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyRepeat:
            return 0;
        case EventType::MouseMove:
            HoverMenuPanel(panel, event);
            return PauseRule(panel, event);
        case EventType::UserMessage:
            // Answers 1 to the hit query, where the panels over the map answer 0.
            if (event->code == kMsgHitQuery)
                return 1;
            if (event->code == kMsgOpened) {
                panel->flags |= kCtrlNoFocusRecord;
                // Set before the opened message goes on to the standard handling. A panel without
                // this control still opens.
                if (_CTRL* button = DlgFindControl(panel, kMenuButton))
                    button->proc = MenuButtonCtrlProc;
                CopyConsoleBackground(panel);
            }
            if (event->code == kMsgDestroy && panel == MenuButtonPanel)
                MenuButtonPanel = nullptr;
            return PauseRule(panel, event);
        default:
            return PauseRule(panel, event);
    }
}

uint32_t MenuButtonCtrlProc(_CTRL* button, _EVENT* event) {
    if (event->type == uint16_t(EventType::MouseMove)) {
        // Single-player pause or a position off the button ends the hover; the move still reaches
        // the button's base handling.
        if (!PausedInSinglePlayer() && DlgControlAtPoint(event, CtrlDialogOf(button)) == button)
            Hover(button);
        else
            Unhover(nullptr);
        return ButtonBaseProc(button, event);
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        button->flags |= kCtrlSkinButton;
        button->frameBase = uint16_t(ButtonStyleFrames[2]);
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        if (button->id == kMenuButton)
            OpenGameMenu();
        // The click ends here and does not reach ButtonBaseProc.
        return 1;
    }
    return ButtonBaseProc(button, event);
}

namespace {

// The console's own in-game dialogs: the decoration panels, the menu button
// and, above them, the text box, which takes the typed keys first.
void CreateConsoleDialogs() {
    LoadStatFluf();
    LoadStatF10();
    LoadTextBox(RaceLetters[ConsoleRace % RaceLetters.size()]);
}

void DestroyConsoleDialogs() {
    // Closes in the reverse of the order of creation.
    CloseTextBox();
    CloseMenuButtonPanel();
    CloseConsoleDialogs();
}

} // namespace

void InstallMenuButtonPanel() {
    // Changes a copy of the hooks in use and writes it back, so that entries set earlier, such as
    // the status panel's, stay in place.
    ConsoleHooks hooks = ConsoleHooksInUse();
    hooks.createInGameDialogs = CreateConsoleDialogs;
    hooks.destroyInGameDialogs = DestroyConsoleDialogs;
    SetConsoleHooks(hooks);
    MinimapPanelHooks minimap = MinimapPanelHooksInUse();
    minimap.openMessageDialog = OpenMessageDialog;
    minimap.openAllianceDialog = OpenAllianceDialog;
    SetMinimapPanelHooks(minimap);
}
