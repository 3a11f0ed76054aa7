// The game screen of a running match, until the console and the in-game
// menus are built: the map view with its terrain, units and fog, scrolled by
// the arrow keys and the screen edges, the mouse and keyboard input of the
// game screen (selection, orders, control groups); the match is left through
// the game menu. It fills the interface entries of the match's hooks, the map
// view's input and the map layer's sprite drawing; the program installs it
// once at start-up, as it lives longer than any one match.
#pragma once
#include <cstdint>

// Escape: skips a trigger wait that may be skipped.
constexpr uint16_t kEscapeKey = 0x1B;

// What the game screen asks of the console, filled by the console when the
// program starts; unset entries leave a plain panel under the map view.
struct MatchScreenHooks {
    // Paints the console's picture onto the screen after the warm-up.
    void (*showConsole)() = nullptr;
    // Once per drawn frame, before the placement box follows the cursor.
    void (*refreshConsole)() = nullptr;
};
MatchScreenHooks SetMatchScreenHooks(const MatchScreenHooks& hooks);
const MatchScreenHooks& MatchScreenHooksInUse();

void InstallMatchScreen();
// Before each screen refresh of a running match: the sprites the view shows.
void PrepareMapView();
// The key handler of the game screen: Escape skips the local player's
// trigger wait when one may be skipped and is swallowed while the network
// wait runs or a trigger holds the game paused; other keys, and Escape
// otherwise, are left to the game's accelerators (the game menu leaves the
// match). Returns 1 when it took the key.
uint32_t MatchScreenKeyDown(uint16_t key);
// The screen edge under the cursor: -1, 0 or 1 on each axis.
void EdgeScrollAt(int32_t x, int32_t y, int32_t& horizontal, int32_t& vertical);
