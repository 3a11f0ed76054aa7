// The orders of units that are not soldiers: critters that wander or roam
// and hunt, traps that hide and strike, doors and other map features that
// open, close, switch on and off, and larvae that crawl about the building
// that made them.
#pragma once
#include "objects/CUnit.h"

void OrderWander(CUnit* unit);         // 166, every frame
void OrderTrapWait(CUnit* unit);       // 167
void OrderFeatureOpen(CUnit* unit);    // 168
void OrderFeatureClose(CUnit* unit);   // 169
void OrderTrapAttack(CUnit* unit);     // 170
void OrderTrapReveal(CUnit* unit);     // 171
void OrderFeatureEnable(CUnit* unit);  // 172
void OrderFeatureDisable(CUnit* unit); // 173
void OrderCritterRoam(CUnit* unit);    // 187
void OrderLarvaWander(CUnit* unit);    // 77
