// The computer player's use of abilities: by the caster's type, the
// abilities it may cast are tried in a fixed order; each asks its target
// search for a target and orders the cast, marking the target so that a
// second caster of the player does not choose it for the same spell while
// the mark lasts (the order step clears the marks).
#pragma once
#include <cstdint>

struct CUnit;

// The tech is one of the 44, the caster has its energy (or the energy cheat
// is on) and its owner may use it.
bool AiCanCastTech(const CUnit* unit, uint8_t tech, uint8_t order);
// False without a target or when the target carries the mark; otherwise the
// unit is ordered to cast (unless it already runs the order) and the target
// marked; true.
bool AiIssueSpell(uint8_t order, CUnit* unit, uint8_t mark, CUnit* target);
// True when an order was given. Unless forced, nothing while the owner's
// cast timer runs. Forced also means answering an attack for the searches.
bool AiCastSpells(CUnit* unit, bool forced);
// The idle order's special actions by type (a hidden unit's decloak, mines,
// guards taking their post's stance, transports unloading or escaping,
// healers, hangar production, shield batteries): true when the unit got
// something to do.
bool AiIdleUnitAction(CUnit* unit);
// Sets the casting step, the idle actions and the repairer search as the
// order code's questions (match start).
void InstallAiSpellCasting();
// The missile of a silo of the unit's owner that holds one not kept for
// another unit; null when there is none.
CUnit* AiReadyMissileFor(const CUnit* unit);
