// Building at a site by workers that do not stay to build: the third
// race's worker walks to the site, pays, places the building and leaves it
// to raise itself (orders 31 and 32 for the worker, 48 for the building);
// the second race's worker walks onto its site and then becomes the
// building (orders 25 and 70, then order 26 of the morphs).
#pragma once
#include "objects/CUnit.h"

// 25: the worker queues its walk onto the site (70) and the morph there (26).
void OrderBeginBuild(CUnit* worker);
// 70: the walk onto the site, the worker's shadow hidden under it.
void OrderWorkerBuild(CUnit* worker);
// 31 (32 resumes it at its third state): the walk, the payment and the
// placing of a building that raises itself.
void OrderMorphToBuilding(CUnit* worker);
// 48: the placed building raises itself through its animation stages.
void OrderBuildingMorph(CUnit* building);
// 174: a unit rising out of the ground, cloaked at the end when its type
// always is.
void OrderEmerge(CUnit* unit);
