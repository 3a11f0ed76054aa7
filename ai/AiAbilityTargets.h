// The computer player's ability target searches: one per ability order, each
// the accepted unit nearest to the caster in a square around it (288 pixels
// each way while answering an attack, else the order's own reach). Each
// filter runs on the unit finder, so every machine picks the same unit.
#pragma once
#include <cstdint>

struct CUnit;

// The shared test of the searches on enemies: seen and not cloaked from the
// caster's owner, not allied, not a mine, interceptor or scarab, not
// entering or leaving a transport in its hangar orders.
// The caster's owner has the flag that widens most searches (and changes
// what some of them and the casting choose).
bool AiSearchesWidened(const CUnit* caster);
bool PassesAbilityPrefilter(const CUnit* candidate, const CUnit* caster);
// The area rule of the area abilities around the candidate (a 96-pixel
// square): the enemy value (hit points and shields, hit points only for
// weapon 60) at least 250 unless answering, and twice the ally value below it.
bool AreaRuleAround(uint8_t weapon, const CUnit* candidate, const CUnit* caster, bool answering);

// The worker that repairs for the unit's owner's town, nearest first.
CUnit* FindAiTargetForOrder49(CUnit* unit);
CUnit* FindAiTargetForOrder113(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder115(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder119(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder120(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder121(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder122(bool answering, CUnit* caster);
// The whole map, and only while the computer's region under the caster is
// quiet (see RegionIsQuietFor137); the answering flag is not used.
CUnit* FindAiTargetForOrder137(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder141(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder142(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder143(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder144(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder146(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder147(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder148(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder180(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder180Wide(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder181(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder182(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder184(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder185(bool answering, CUnit* caster);
CUnit* FindAiTargetForOrder186(bool answering, CUnit* caster);

// The strike's searches. A square's value for the caster's owner: the hit
// points and shields of the units not allied with it in the 192 pixels
// round the unit (working detector buildings count 800 at once).
uint32_t StrikeValueAround(const CUnit* centre, uint8_t player);
// The nearest unit over the whole map not cloaked from the caster's owner,
// not allied with it, round which the value reaches 800.
CUnit* FindAiTargetForOrder126(CUnit* caster);
// The nearest unit not allied with the unit's owner inside the area
// (corners included) round which the value reaches 800; when none does,
// the last such unit the search looked at (or null).
CUnit* FindUnitInAiArea(CUnit* unit, int32_t left, int32_t top, int32_t right, int32_t bottom);
