// What the match gives the main window: stopping a running match when the
// program is asked to end, whether the session is a multiplayer game, the
// network strings (the sound module installs the pump's once-a-second step).
#pragma once

// Installs the match's entries of the shell's window hooks.
void InstallMatchWindowHooks();
// Stops a running match because the program ends: MatchRunning 0,
// NextAppMode 2 and, outside a replay, the replay's end frame is this frame.
void StopMatchForQuit();
