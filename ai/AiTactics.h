// Small tactics of the computer player on single units: replacing a unit's
// orders the captain's way, and the script's orders to every unit of the
// player in an area (critter roam, unload, board, go to the player's area,
// enter bunkers), and cloaking and burrowing when hit.
#pragma once
#include <cstdint>

struct AiArea;
struct CUnit;

// Queued orders the order table lets go (and those equal to the order) leave
// the front of the queue; the order goes first with its point and target
// and begins; the unit is marked for order replacement.
void AiReplaceOrders(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target);

// A unit whose type cloaks by a tech its owner may use begins cloaking;
// nothing while it cloaks already.
void AiCloakUnit(CUnit* unit);
// The burrowing type, not burrowed and not burrowing yet, burrows at once.
void AiBurrowWhenAttacked(CUnit* unit);

// A computer unit hit by an attacker it cannot see: the region's escort
// comes to it; else a spell caster of type 107 casts on the attacker, or
// the nearest free detector goes to the unit and the nearest slowing
// caster slows the attacker.
void AiRespondToHiddenAttacker(CUnit* unit, CUnit* attacker);

// Escorts follow a moving group once their player has prepared an attack:
// the first record in a moving state with units and no escort takes the
// unit (true), which then heads for the record's region centre.
bool AiAttachEscort(CUnit* unit);
// Whether the unit escorts a record of its player.
bool AiIsEscort(const CUnit* unit);
// The escort's step: toward its record's centre while 353 pixels or more
// away (true); a record that stopped moving lets it go where it stands.
bool AiEscortStep(CUnit* unit);

// Opcode 101: every unit of the player in the area queues order 187 after
// its interruptible tail and begins its next order.
void AiAreaOrder187(uint8_t player, const AiArea& area);
// Opcode 86: the player's transports in the area unload where they stand.
void AiAreaUnload(const AiArea& area, uint8_t player);
// Opcode 85: the player's units in the area board their nearest own
// transport that can load them.
void AiAreaBoardTransports(const AiArea& area, uint8_t player);
// Opcode 81: the player's moving units in the area go to the centre of the
// player's area.
void AiAreaGoToPlayerArea(const AiArea& area, uint8_t player);
// Opcode 41: once the player has a finished bunker, its units in the area
// enter their nearest bunker when it can load them.
void AiAreaEnterBunkers(const AiArea& area, uint8_t player);
