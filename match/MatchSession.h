// The match session as the program's mode loop drives it: set-up, end, the
// network provider's exit callback and the network string table. Until the
// match start exists in full, no match can be set up: StartMatch answers 0
// and the mode loop goes back to the menus.
#pragma once
#include <cstdint>

// Sets up a match; false when it cannot start (it reports its own errors).
bool StartMatch();
// Tears a match down; `nextMode` is the AppMode that follows (0 when the
// match never started).
void EndMatch(uint16_t nextMode);
// Exit callback: leaves any game and closes the network provider.
void CloseNetProvider(uint8_t fatal);
// Registers its release at exit, then loads "rez\\network.tbl" whole into
// NetworkStringTable (a missing or damaged table is fatal).
void LoadNetworkStrings();
void FreeNetworkStrings(uint8_t fatal);
