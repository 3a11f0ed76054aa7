// Small tactics of the computer player on single units: replacing a unit's
// orders the captain's way, the script's orders to every unit of the
// player in an area (critter roam, unload, board, go to the player's area,
// enter bunkers), cloaking and burrowing when hit, the better of two
// targets, the speed boost before a fight, bunkers, guard and mine spots,
// and the units that merge or morph into what a producer is asked for.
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

// The better target for the unit of two candidates (either may be null):
// a usable one, then one with a weapon, one that threatens the unit, one
// in weapon range, the nearer; null when neither is usable.
CUnit* PickBetterTarget(CUnit* a, CUnit* unit, CUnit* b);
// A fighter of the two boostable types, not boosted yet and healthy enough,
// boosts its speed against a strong target that can hit back and stands
// within its weapon's reach.
void AiUseHitPointAbility(CUnit* unit);
// The unit enters the first bunker of its owner in the region that can
// load it (a unit of type 32 passes over bunkers that hold one or that one
// is on its way into); true when it was sent.
bool AiEnterBunker(uint16_t region, CUnit* unit);

// A guarded region's centre near the unit for it to stand at: a random one
// of the best class of guarded near neighbours (defended and not chosen
// yet first), else the nearest guarded region; that region is marked
// chosen. Without any guarded region: the centre of the unit's region.
void AiChooseGuardSpot(const CUnit* unit, int16_t& x, int16_t& y);
// A random point around a defended or permanent guarded region of the
// owner; false when there is none, or when the point lies off the unit's
// ground group, on an unwalkable region or near an own mine.
bool AiChooseMineSpot(const CUnit* unit, int32_t& x, int32_t& y);

// Two units of the player that merge into one: type 61 (into 63) or type
// 67 (into 68). Both null when no pair is found.
struct AiUnitPair {
    CUnit* first = nullptr;
    CUnit* second = nullptr;
};
AiUnitPair FindMergePair61(uint8_t player);
AiUnitPair FindMergePair67(uint8_t player);
// A free unit of the player that morphs: type 38 (into 103) or type 43
// (into 44 and 62); null when none.
CUnit* FindMorphUnit38(uint8_t player);
CUnit* FindMorphUnit43(uint8_t player);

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
