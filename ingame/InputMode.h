// The game screen's input: the handlers of InputProcs during a match, by
// map-view mode (default: select and give right-click orders; target
// selection; building placement), the selection drag box, the middle-button
// drag scroll, the digit keys and the accelerator commands (control
// groups, view, speed, stored screen positions, the in-game menus).
#pragma once
#include "shell/input.h"

#include <cstdint>

// Accelerator command ids of the game screen.
enum : uint16_t {
    kCommandQuitGame = 40043,
    kCommandQuitToMenus = 40045,
    kCommandOptions = 40047,
    kCommandHelp = 40052,
    kCommandLeaderboard = 40053,
    kCommandSaveGame = 40054,
    kCommandLoadGame = 40055,
    kCommandFaster = 40056,
    kCommandSlower = 40058,
    kCommandGameMenu = 40059,
    kCommandCentreOnUnit = 40036,
    kCommandAddToGroup = 39891,    // .. 39900: groups 1..9, 0
    kCommandAssignGroup = 39901,   // .. 39910
    kCommandCentreOnGroup = 39921, // .. 39930
    kCommandStoreScreen = 40060,   // .. 40062
    kCommandRecallScreen = 40063,  // .. 40065
};

// The drag box in screen pixels while it is drawn (map pixels after its release).
struct DragBoxState {
    int16_t pressX = 0, pressY = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool doubleClick = false;
    bool drawn = false;
};
extern DragBoxState DragBox;

// What the input asks of the in-game dialogs, the leaderboard, the console
// and target selection, filled by their owners; unset entries do nothing.
struct InputModeHooks {
    // Opens an in-game menu for its command id (quit, options, help, save,
    // load, game menu).
    void (*openMenu)(uint16_t command) = nullptr;
    void (*toggleLeaderboard)() = nullptr;
    // Building placement.
    bool (*placementActive)() = nullptr;
    uint32_t (*placementLeftClick)(_EVENT* event) = nullptr;
    void (*cancelPlacement)() = nullptr;
};
InputModeHooks SetInputModeHooks(const InputModeHooks& hooks);
const InputModeHooks& InputModeHooksInUse();

// Installs the game screen's handlers and the map click pair of the mode
// now in force; whoever enters or leaves a mode calls it.
void SetDefaultInputMode();
// The same once no mouse button is held any more.
void RequestDefaultInputMode(uint32_t cursorKind);
// While a trigger pauses a single player's game the keys serve only the
// sound toggles and Escape's skip of the trigger wait.
void SetTriggerPauseInput(bool paused);
bool TriggerPauseInput();
// Leaves target selection, else placement, else the forced button set.
void CancelInputMode();
// Ends a drag box in progress (a view jump).
void CancelDragBox();
bool IsDragBoxDrawn();
// The map view's redraw: the drag box's outline.
void DrawDragBox();

// The handlers, for the tests.
uint32_t MapLeftButtonDown(_EVENT* event);
uint32_t MapRightButtonDown(_EVENT* event);
uint32_t RightClickOnMap(_EVENT* event);
uint32_t GameCharProc(_EVENT* event);
uint32_t GameCommandProc(_EVENT* event);
