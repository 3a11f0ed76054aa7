// The captain's units: each filed under one region record through an
// AiMilitary node; filing and unfiling, moving groups, sending a filed unit
// to its region with a scattered point, the per-unit step, the group's
// leader, the escape to the nearest guarded region and forgetting the dead.
#pragma once
#include <cstdint>

struct AiMilitary;
struct AiRegion;
struct CUnit;

// A unit whose AI record is a military node of that unit and which is no building.
bool IsCaptainUnit(const CUnit* unit);
// Files the unit (a record in state 3 passes it to its own region's record
// unless `exact`); false when the pool is empty.
bool AttachUnitToAiRegion(AiRegion& record, CUnit* unit, bool exact);
// Unfiles the node back into the pool; the unit's reference is the caller's.
void DetachAiMilitary(AiMilitary& node, AiRegion& record);
// Files every unit of the record under the record of the region it stands in.
void ReleaseRegionUnits(AiRegion& record);
void MoveRegionUnits(AiRegion& destination, AiRegion& source, bool withGuards, bool withSupport,
                     bool loadedStay);
// A new unit made by a computer player's unit joins the record of its region.
void AiJoinMakersRegion(CUnit* maker, CUnit* unit);
void AiMoveToRegion(CUnit* unit, uint8_t order, int32_t x, int32_t y);
void AiIssueUnitOrder(uint8_t order, CUnit* unit);
// The filed unit's step from the computer player's idle order.
void AiMilitaryUnitOrder(CUnit* unit);
// For a scripted mission: the slowest ground unit (else air unit) leads.
void PickRegionLeader(AiRegion& record);
// Sends the unit to the nearest guarded region holding a building or worker of its owner.
bool AiSendToNearestRegion(CUnit* unit);
// The unit leaves the captain's records; with `killed`, a unit of a region in
// states 3 to 7 that died away from it with no base there makes it ask for help.
bool AiForgetDeadUnit(CUnit* unit, bool killed);
// The player's filed unit of the type nearest to (x, y) that its region can spare.
CUnit* AiFindSpareUnit(uint8_t player, int32_t x, uint16_t type, int32_t y);
// A transport that cannot unload moves to a neighbour of its region, the
// ones guarded or attacking first, then the idle ones, then the rest (the
// last in list order within a class); an unwalkable choice sends it to the
// nearest guarded region instead.
void AiMoveToNeighbourRegion(CUnit* unit);

// The group-movement tests of a filed unit running its move order.
// The unit goes on by itself: it is no filed unit, the leader, without
// leader, in a big hunt, or near the leader or its region, or cannot follow.
bool AiUnitNeedNotFollow(const CUnit* unit);
// The leader waits while another unit of its group is 257 to 384 pixels off
// and should follow.
bool AiLeaderShouldWait(const CUnit* leader);
// Another unit of the group waits for a transport in the open.
bool AiRegionHasPickup(const CUnit* unit);
// A unit at its move target outside its record's region heads back to it.
void AiReturnToRegion(CUnit* unit);
// The move order's question: true when the group held the unit this run (it
// follows its leader, the leader waits for its group, or the unit waits for
// a pickup).
bool AiGroupHoldsUnit(CUnit* unit);

// The make-up of a record's group, for the target choice.
struct AiRegionUnitClasses {
    bool hasGroundUnit = false;
    bool noGroundWeapon = true; // type 103 counts only while burrowed
    bool noAirWeapon = true;    // a subunit's air weapon counts for its unit
};
AiRegionUnitClasses ClassifyRegionUnits(const AiRegion& record);

bool AiUnitRegionIdle(const CUnit* unit);
bool AiUnitRegionFighting(const CUnit* unit, bool onlyHunting);
bool AiRegionAttacking(const AiRegion& record);
bool AiTargetSearchAllowed(const CUnit* unit);
