// The replay viewer's chat commands: while a replay is watched, a typed
// line that begins with "/replay " asks the viewer to show a statistic as
// the leaderboard ("/replay show kills") or to remove it ("/replay hide").
// The in-game text entry offers every line typed during playback here first
// and sends it as chat only when the answer is 0.
#pragma once
#include <cstdint>

// Nonzero when the line was a replay command its handler accepted.
uint32_t ParseReplayCommand(const char* text);
// The handlers: show the named statistic (1, or 0 for an unknown name) and
// hide the leaderboard (1).
uint32_t ReplayCmdShow(const char* argument);
uint32_t ReplayCmdHide(const char* argument);
