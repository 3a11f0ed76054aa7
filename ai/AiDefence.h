// How a computer player answers attacks and threats: the reaction of an
// attacked unit (cancelling a doomed building, answering the attacker,
// retreating, alerting its neighbours, marking its region), the provoking of
// computer units near a disabled or covered enemy, the region steps that ask
// for help (state 3), hold an attacked region (state 6) and send help
// (state 7), and the captain's per-player step that turns the regions'
// wanted strengths into units taken from elsewhere or asked of the banker.
#pragma once
#include <cstdint>

struct AiRegion;
struct CUnit;

// The strength RequestDefenceUnits reports when nothing may be done.
constexpr uint32_t kAiDefenceNothingToDo = 999;

// The reaction of a computer player's unit (owners 0..7 of a computer slot;
// others are ignored). `direct` for real damage, 0 for a reaction passed on;
// `quiet` keeps the neighbours unalerted and the wanted strengths as they are.
void AiUnitAttacked(CUnit* unit, CUnit* attacker, bool direct, bool quiet);
void AiAlertNearbyUnits(CUnit* unit, CUnit* attacker, bool fighting);
// From the order dispatch: a disabled or covered unit, paced by its action
// timer (15 frames), provokes the computer units near it.
void AiCallForHelp(CUnit* unit);
// From the order dispatch's timed stage: a unit marked more than three times
// is exposed; an interceptor exposes its carrier, one interceptor a frame.
void AiExposeUnit(CUnit* unit);
// The unit update begins: the next interceptor may expose its carrier.
void AiBeginUnitFrame();
// The near scan (640 pixels) and, unless `nearOnly`, the far one (1280).
void AiProvokeNearby(CUnit* unit, bool nearOnly);
// True when the unit was sent away from the attacker.
bool AiRetreat(CUnit* unit, CUnit* attacker);

// The region's anti-air and anti-ground threats picked anew from the enemy
// units in it; with either, the record's units turn on them.
void AiRegionEngageThreats(AiRegion& record);
// A threat other than the harmless types (89, 90, 93 to 96).
bool AiRegionThreatened(const AiRegion& record);
// A region weaker than wanted under fire gives up (state 0 or 3) and its
// units file under where they stand; true when it did.
bool AiRegionUnderFire(AiRegion& record);

// The state steps of the region scan: 3 asks a neighbour for help, 6 holds
// an attacked region, 7 gathers and sends help.
void StepHelpRequestRegion(AiRegion& record);
void StepUnderAttackRegion(AiRegion& record);
void StepHelpingRegion(AiRegion& record);

// The captain's per-player step: units for every record whose wanted
// strengths are above what it has, then the transports the player keeps.
void AiCaptainStep(uint8_t player);
// Units taken or asked for toward one wanted strength of `wanted`; the
// strength obtained (kAiDefenceNothingToDo when nothing may be done).
uint32_t RequestDefenceUnits(AiRegion& asker, AiRegion& wanted, bool air, uint32_t missing);
// The list's types whose existing units the record could take, their strength summed.
uint32_t TakeUnitsOfList(uint32_t list, AiRegion& record, bool air);

// Match start: the combat, dispatch and unit-update hooks point here.
void InstallAiDefence();
