// The commands that load and unload transports and bunkers, re-checked for
// the acting player: unload all (0x28) and unload one unit (0x29).
#pragma once
#include <cstdint>

// 0x28 (u8 queued): every selected unit of the acting player that carries a
// live loaded unit and may take orders unloads them all (order 111).
void ExecUnloadAll(const uint8_t* command, uint32_t length);
// 0x29 (u16 unit id): the named unit, when live, carried and owned by the
// acting player, leaves its carrier.
void ExecUnload(const uint8_t* command, uint32_t length);

void InstallTransportCommands();
