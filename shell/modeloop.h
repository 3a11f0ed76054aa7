// The program-wide state words the mode loop runs by and that the window and
// the message pump read: the mode word, the processor throttle, whether the
// expansion is installed, and the two values of the menu screens that the
// shell itself reads and writes (the screen to run next and the local
// player's name). They are kept here, below the screens that set them, so
// that the shell needs nothing of the layers above it to read them.
#pragma once
#include <cstdint>

// The mode word: what the mode loop runs next.
enum : uint16_t {
    kAppModeOpening = 0,
    kAppModeStartMatch = 1,
    kAppModeQuit = 2,
    kAppModeInMatch = 3,
    kAppModeMenus = 4,
    kAppModeRestartMatch = 5,
    kAppModeScoreWin = 6,
    kAppModeScoreLoss = 7,
    kAppModeCredits = 8,
    kAppModeEpilogue = 9,
    kAppModeCampaignMovie = 10,
};

// Menu screen ids the shell itself names.
enum : uint32_t {
    kGlueScreenOnline = 4, // the online-service screens
    kGlueScreenQuit = 25,  // set when the program is asked to end
};

constexpr uint32_t kLocalPlayerNameSize = 25;

extern uint16_t AppMode;
// Nonzero: every waiting pump gives up the processor for 1 ms.
extern uint32_t CpuThrottle;
// The expansion's data was found at start-up (the window is titled after it).
extern uint32_t ExpansionInstalled;
// The menu screen to run next (set by the screens and by RequestQuit).
extern uint32_t GlueScreenId;
// The local player's name as the connection screens set it, zero-terminated.
extern char LocalPlayerName[kLocalPlayerNameSize];
