// Energy, cloaking and detection, and the checks whether an ability may be
// used on a target. Energy is kept in 1/256 points and pays for abilities
// and for staying cloaked. Units asking to be cloaked this frame are kept on
// the cloak list; every 30 frames a cloaked unit's detection is recomputed:
// the mask of players that see it through a detector, a status effect or
// shared vision. All of it is simulation state and runs in the logic frame.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

constexpr uint8_t kTechNone = 44;
constexpr uint8_t kSecondaryCloaking = 109; // the unit keeps itself cloaked
constexpr uint32_t kDetectAllPlayers = 255;
constexpr uint32_t kDetectionRecompute = 0x80000000; // the mask must be computed again
constexpr uint32_t kDetectionSquare = 352;           // pixels each way searched for detectors
constexpr uint32_t kBuildingDetectionRange = 224;    // a grounded building detects this far
constexpr uint32_t kCheatFreeEnergy = 0x800;         // energy is neither tested nor spent

// Message ids of the ability checks (the game's string table).
enum : uint16_t {
    kSpellErrorInvalidTarget = 876,
    kSpellErrorBuilding = 877,
    kSpellErrorNoTarget = 878,
    kSpellErrorNotWounded = 870,
    kSpellErrorOwnOrganic = 897,
    kSpellErrorFrozen = 900,
    kSpellErrorUnwalkable = 902,
    kSpellErrorOwnUnit = 1327,
    kSpellErrorNoEnergy = 1330,
};

// Energy.
void SpendEnergy(CUnit* unit, uint32_t amount);
bool LacksEnergy(const CUnit* unit, uint32_t amount);
// The unit's most energy in 1/256: 64000 with the type's energy flag or the
// upgrade its type lists, else 51200.
uint32_t MaxEnergy(const CUnit* unit);
// The cap of the regeneration: a unit of type 63 that is being merged stops at 50 points.
uint32_t UnitEnergyCap(const CUnit* unit);
// A tech's energy price in 1/256 (0 for no tech).
uint32_t TechEnergy(uint8_t tech);

// Cloaking.
uint8_t CloakTechOfUnit(const CUnit* unit);
uint32_t CloakEnergyDrain(const CUnit* unit);
// Pays the cloak tech's energy and gives the unit secondary order 109.
void StartCloaking(CUnit* unit);
// One cloak request of this frame; the first puts the unit on the list.
void RequestCloak(CUnit* unit);
// 0 while requests are held; else unlinks the unit (clearing status 0x800), 1.
uint32_t RemoveFromCloakList(CUnit* unit);
bool IsOnCloakList(const CUnit* unit);
CUnit* CloakListHead();
void SetCloakListHead(CUnit* unit);
void ClearCloakList();
// Cloak requests for the owner's units within the unit's air-weapon range;
// true when one of them newly got status 0x800.
bool CloakingField(CUnit* unit);
// Asks the console for a new command card, portrait and status page.
void RequestConsoleRefresh();

// The unit and its subunit begin to cloak or to decloak (the sound unless
// burrowed). A burrowed unit changes at once.
void CloakUnit(CUnit* unit, uint16_t sound);
void DecloakUnit(CUnit* unit, uint16_t sound);
void CloakUnitAtOnce(CUnit* unit);

// Detection.
bool HasStatusEffect(const CUnit* unit);
uint32_t DetectionMask(const CUnit* unit);
// Stores DetectionMask in the unit's visibilityMask and shows the sprite
// detected or hidden for the local view when that changed.
void UpdateDetection(CUnit* unit);

// Ability targets. Points outside the map are refused (876).
uint16_t TechTypeError(uint8_t tech, uint16_t unitType);
uint16_t TechTargetError(const CUnit* target, uint8_t player, uint8_t tech);
bool CheckSpellTarget(uint8_t tech, const CUnit* target, uint16_t targetType, const CUnit* caster, int32_t x,
                      int32_t y, uint16_t* outMessage);
// 1 when the running ability should stop, 0 when it may go on.
uint32_t SpellTargetStillValid(const CUnit* unit);
// Whether the unit's order target lies within the range of its order's weapon.
bool OrderTargetInRange(const CUnit* unit);

// Copies of status effects when one unit takes another's place.
void CopyStatusEffects(CUnit* destination, const CUnit* source);
uint16_t AcidOverlayImage(const CUnit* unit);

// Fills the energy, cloak and detection entries of the rule, movement,
// update and service tables (the tech prices come with the rule tables). Called by the match start.
void InstallUnitEnergy();
