// The menus' display of the network error path: a message reported while the
// menus show a screen opens an OK popup over it; one reported while no screen
// is up (during a match start, with the screen faded out, during a match)
// stays kept by the error path until the next screen becomes active, which
// shows it. The program installs it at start-up, as the match code sits
// below the menus and reaches them only through its display hook.
#pragma once
#include <cstdint>

// Installs the display; the previous one is replaced.
void InstallMenuErrorDisplay();
// Whether a message can be shown now: in the menus, with a dialog up and the
// screen not faded out.
bool MenuErrorDisplayCanShow();
// Shows a message: the network string alone in an OK popup, or with the
// composed detail (the library's text and where it was met) as its title.
void ShowMenuNetError(uint32_t messageId, const char* message, const char* detail);
