// Scenario triggers start computer players' scripts: a four-letter script
// id the player may run is looked up in the main and the expansion script
// files and started for the player, with no area or with a location's
// rectangle. The computer players install it into the trigger hooks with
// their match entries, so every machine runs it alike.
#pragma once
#include <cstdint>

struct TLOCATION;

// False when the id may not run for the player or no script has it.
bool StartTriggerAiScript(uint8_t player, uint32_t scriptId, const TLOCATION* area);
void InstallAiTriggerScripts();
