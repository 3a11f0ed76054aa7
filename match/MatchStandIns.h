// The subsystems a match start and end call that are not built yet. Each is
// a named stand-in: the start and the release order call it where the real
// step goes, it does nothing but count its calls, and its name says what it
// stands for, so that no step is a silently skipped null and a test can see
// that every stand-in was reached.
#pragma once
#include <cstdint>

enum class StandIn : uint8_t {
    Console,         // the console, its frame file and the stat_txt table (console)
    InGameDialogs,   // text lines, chat and alliance flags, the modeless dialog (in-game dialogs)
    Menus,           // closing the menu screens after a start failure (menus)
    ComputerPlayers, // scripts, towns, regions and strength tables (computer players)
    Scores,          // the score tallies of the score screen (menus)
    PowerFields,     // the third race's power field shape and buffer
    ResultReport,    // the game result handed to the network provider (network session)
    PlayerDrop,      // dropping a player from the network game (network library)
    Count
};

// The stand-in's name, e.g. "power fields".
const char* StandInName(StandIn which);
void RunStandIn(StandIn which);
uint32_t StandInCalls(StandIn which);
void ResetStandInCalls();
