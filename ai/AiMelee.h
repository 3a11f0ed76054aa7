// The melee start's part for the computer players: each computer slot of
// race 0, 1 or 2 starts its race's melee script in a box of one pixel to
// each side of its start location.
#pragma once
#include <cstdint>

struct AiScriptThread;

// The melee script id of a race (0 for a race without one).
uint32_t MeleeAiScriptId(uint8_t race, bool expansion);
// Starts the script for one player; null when there is none or no thread is free.
AiScriptThread* StartMeleeAiScript(uint8_t player, uint8_t race, int32_t x, int32_t y, bool expansion);
// Every computer slot of players 0..7 at its start location.
void StartMeleeAiScripts(bool expansion);
