// Network events: game events queued as they happen (often on the service
// thread) and handed to the game's handlers later on the game's thread,
// outside the network lock.
#pragma once
#include <cstdint>

// Hands every queued event to the handlers of its id, in posting order. Call
// without the network lock held.
void KNetDeliverEvents();
// Frees every queued event without delivering it.
void KNetFreeEvents();
// Removes every handler of game events and control commands.
void KNetRemoveAllHandlers();
