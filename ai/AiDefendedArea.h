// The area a computer player defends: the script operations that mark the
// regions around its bases as guarded and defended (flag 0x01), the regions
// that want a missile-defence turret (flag 0x10) or a bunker (flag 0x02),
// the builders' choice of those regions, and the town step's turret and
// bunker requests with the filling of bunkers.
#pragma once
#include <cstdint>

struct AiTown;
struct CUnit;

constexpr uint16_t kAiTurretType = 124;
constexpr uint16_t kAiBunkerType = 125;
constexpr uint32_t kAiTurretRegionsPerCall = 6;
constexpr uint32_t kAiBunkerRegionsPerCall = 3;

// Opcode 16 (small only 0): the neighbours of the active regions become
// guarded; with small only 1 just the pass over regions of at most 10 tiles.
void MarkDefendedArea(uint8_t player, bool smallOnly);
// Opcode 42: the region at the point, when in state 0 to 4, is reinforced
// with both wanted strengths at least 200.
void GuardRegionAt(int32_t x, int32_t y, uint8_t player);
// Opcode 47: every record whose region centre lies in the rectangle (edges in) goes idle.
void IdleRegionsInRect(uint8_t player, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Opcodes 52 and 17: defended regions without a turret (bunker) are flagged
// for one, at most 6 (3) a call; bunkers only where a building or worker stands.
void MarkTurretRegions(uint8_t player);
void MarkBunkerRegions(uint8_t player);
// Opcodes 53 and 18: whether no region of the player still wants one.
bool NoTurretWanted(uint8_t player);
bool NoBunkerWanted(uint8_t player);
// Opcode 91: a region of state 0 to 3 with at most one such near neighbour is guarded.
void FillGuardGaps(uint8_t player);
// Opcode 92 for each unit, and the towns for a joining unit: the unit's
// region is defended; a resource depot's region is set under attack.
void DefendUnitRegion(uint8_t player, const CUnit* unit);
void DefendAllUnitRegions(uint8_t player);
// Opcode 110: regions the player holds and an ally (both ways) leaves idle the ally guards.
void GuardAlliedRegions(uint8_t player);
// A new base's approaches: for every player the player is not allied with,
// the route from that player's unit nearest to the point is guarded
// (idle regions enter state 4 with flags 0x41, walkable ones wanting ground
// strength 1000).
void MarkGuardPaths(uint8_t player, int32_t x, int32_t y);
// The builder of a turret (bunker): the first flagged region loses its flag
// and its centre is the point; false when none is flagged.
bool PopTurretRegion(uint8_t player, int32_t& x, int32_t& y);
bool PopBunkerRegion(uint8_t player, int32_t& x, int32_t& y);
// The town step: a turret (bunker) for a flagged region; bunkers not full get a unit.
void RequestTurret(AiTown& town, uint8_t player);
void RequestBunkerAndFill(AiTown& town, uint8_t player);
bool PlayerUnitOfTypeInRegion(uint16_t region, uint8_t player, uint16_t type);
