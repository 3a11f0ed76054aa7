// The game types the online service's screens may offer for a listed game:
// the service asks through the game's provider callbacks, the game answers by
// calling the service's add callback once per entry.
#pragma once
#include "kavel/net/KNet.h"

#include <cstdint>

// The service's callback: an entry's text, its 16-bit value and mask.
using GameTypeAddFn = void (*)(const char* text, uint32_t value, uint32_t mask);
// The word of the provider callbacks record that lists the game types.
constexpr uint32_t kGameTypeListWord = 13;

// The game record's third word points to its stat string: fields separated
// by single blanks, the sixth the game's template value (0 when missing).
uint32_t StatStringTemplateValue(const char* statString);
// The entry for every type (glue string 92, value 0, mask 0xFF80), then
// the first template of every game type that may be offered for the value.
void ListGameTypesForStatString(const uintptr_t* gameRecord, GameTypeAddFn add);
// Puts the list into its word of the provider callbacks record the game
// hands the online service's provider.
void FillGameTypeListCallback(INTERFACEDATA& callbacks);
