// Hangar units: a parent (types 72 and 82 with children of type 73, types
// 81 and 83 with children of type 85) builds its children one by one
// through its train queue, keeps them docked and off the map, launches them
// at its target and takes them back. A type-73 child circles its target and
// fires; a type-85 child runs at it and bursts. When the parent dies its
// docked children die with it and launched ones expire soon after.
//
// A parent keeps two lists, docked and launched, each headed in its
// typeData (words 1 and 2, counts in bytes 9 and 10); a child names its
// parent and its neighbours (words 1 to 3) and whether it is launched
// (byte 13). New entries go in front. Lists and counts agree after every
// change.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

// The list operations.
CUnit* FirstDockedChild(const CUnit* parent);
CUnit* FirstLaunchedChild(const CUnit* parent);
CUnit* NextHangarChild(const CUnit* child);
CUnit* HangarParentOf(const CUnit* child);
uint8_t DockedChildCount(const CUnit* parent);
uint8_t LaunchedChildCount(const CUnit* parent);
// Takes a newly built (or copied) child off the map into the parent's
// docked list; the child names the parent from then on.
void DockHangarChild(CUnit* parent, CUnit* child);
// A launched child lands: it moves to the docked list, off the map.
void ReturnChildToHangar(CUnit* child, CUnit* parent);
// The child to launch (the healthiest completed docked one, compared with
// the first), put on the map at its start point; null when none may go.
CUnit* LaunchHangarChild(CUnit* parent);
// The parent is gone (dead, or turned into a hallucination): docked
// children are removed, launched ones lose their parent and expire.
void ReleaseHangarChildren(CUnit* parent);

// The parent's targeting step with attack range R and keep distance D
// (pixels; 0: none): true when a child may be launched now.
bool HangarParentEngage(CUnit* parent, uint32_t range, uint32_t keepDistance);
// Picks a point round `x, y` at `scale` times a random offset for the
// circling child and makes it its move target.
void PickLoopPoint(CUnit* child, int32_t scale, int32_t x, int32_t y);
// The child keeps to its parent's target; false when it was sent home or
// ended its order.
bool FollowParentTarget(CUnit* child);

// The child production step (secondary order 63), on the map and hidden.
void HangarProductionStep(CUnit* parent);

void OrderLaunchChildren(CUnit* parent);        // 50, 56, 57
void OrderLaunchSingleChild(CUnit* parent);     // 58, 61, 62
void OrderHangarAttackMove(CUnit* parent);      // 55
void OrderHangarEngage(CUnit* parent);          // 59
void OrderHangarEngageAll(CUnit* parent);       // 53
void OrderChildCircleAttack(CUnit* child);      // 64
void OrderChildRunAndBlast(CUnit* child);       // 65
void OrderReturnToHangar(CUnit* child);         // 69
void OrderRecallChildrenAndStop(CUnit* parent); // 7 for a hangar parent
void OrderPrepareHangarAttack(CUnit* parent);   // 52 for a hangar parent

// The frames a released child lives on without a logic frame's draw.
constexpr uint16_t kReleasedChildLife = 15;
// Pixels ahead of its parent at which a type-85 child starts.
constexpr int32_t kBlastChildStartAhead = 25;

// Fills the unit services' release entry (match start).
void InstallHangarUnits();
