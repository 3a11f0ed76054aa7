// The computer player's transport detour: a ground unit of a computer player
// sent to a point it cannot walk to (another ground group, or a way the
// captain forbids) waits for one of its owner's transports instead; its
// current order stays queued behind the wait (order 96).
#pragma once
#include <cstdint>

struct CUnit;

// True when the unit was set to wait for a transport (it runs order 96 at the
// point afterwards, or already did).
bool AiTransportDetour(CUnit* unit, int16_t x, int16_t y);
// Sets the detour as the question the move-target setters ask (match start).
void InstallAiTransportDetour();
