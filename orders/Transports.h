// Units that carry others. A transport holds up to eight loaded units by id
// (a building transport only the second race's one-slot units); a hangar unit
// owns children kept in a list inside and a list outside. These are the
// questions both kinds are asked: what is loaded, is there room, may this
// unit board, which transport should pick a unit up, how many children
// there are and may be.
//
// A slot counts while it names a live unit by index and generation; a dead,
// replaced or stale unit in a slot counts as free. The slots a type offers
// are its transport capacity, at most the eight a unit has.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

using LoadedUnitPredicate = bool (*)(const CUnit* unit, void* arg);

bool IsTransport(const CUnit* transport);
// The slots the type offers, clamped to the eight a unit has.
uint32_t TransportCapacity(uint16_t type);
// The slots a unit of the type takes aboard: a size of 0 in the data takes
// one, so such units cannot board without limit.
uint32_t TransportSize(uint16_t type);
CUnit* GetLoadedUnit(const CUnit* transport, uint32_t slot);
CUnit* FirstLoadedUnit(const CUnit* transport);
bool AnyLoadedUnit(const CUnit* transport, LoadedUnitPredicate predicate, void* arg);
bool HasLoadedUnits(const CUnit* transport);
bool HasLoadedWorker(const CUnit* transport);
uint32_t UsedTransportSpace(const CUnit* transport);
// The first slot among the offered ones that holds no live unit; -1 when none.
int32_t FreeLoadSlot(const CUnit* transport);
bool CanLoadUnit(const CUnit* transport, const CUnit* unit);
// A transport of the unit's owner for it: the one already ordered to it,
// else the nearest healthy one that can load it and is free for it. True
// when any healthy transport was examined (outTransport may stay null).
bool FindTransportFor(const CUnit* unit, CUnit** outTransport);

// Hangars (types 72, 81, 82, 83).
uint16_t HangarChildType(const CUnit* parent); // 73, 85, or 0
uint32_t HangarCapacity(const CUnit* parent);
uint32_t CountQueuedHangarChildren(const CUnit* parent);
bool IsBuildingHangarChild(const CUnit* parent);
bool AnyHangarChild(const CUnit* parent, LoadedUnitPredicate predicate, void* arg);
uint8_t HangarLaunchOrder(const CUnit* parent);
uint8_t HangarAttackOrder(const CUnit* parent);

// Fills the order queue's transport entries with the operations above.
void InstallTransports();
