// The match session as the program's mode loop drives it: the start
// (match/MatchStart.h), the end (match/MatchEnd.h), the network provider's
// exit callback and the network string table.
#pragma once
#include "match/MatchEnd.h"
#include "match/MatchStart.h"

#include <cstdint>

// Exit callback: leaves any game and closes the network provider.
void CloseNetProvider(uint8_t fatal);
// Registers its release at exit, then loads "rez\\network.tbl" whole into
// NetworkStringTable (a missing or damaged table is fatal).
void LoadNetworkStrings();
void FreeNetworkStrings(uint8_t fatal);
