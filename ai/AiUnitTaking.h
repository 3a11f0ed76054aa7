// A region record taking an existing unit of a type from elsewhere: first an
// idle unit that its own record can spare, else a guard or a unit of a record
// of lower priority. The attack waves gather with it, the defence fills its
// regions and bunkers with it.
#pragma once
#include <cstdint>

struct AiRegion;
struct CUnit;

// True when a unit of the type was moved to the record.
bool TakeUnitForRegion(AiRegion& record, uint16_t type, uint8_t priority);
// The player's filed unit of the type nearest to (x, y) whose record can spare it.
CUnit* FindIdleUnitOfType(const AiRegion& record, uint16_t type, int32_t x, int32_t y);
// The nearest guard, or unit of a record below the priority, that the record may take.
CUnit* FindLowerPriorityUnit(const AiRegion& record, uint8_t priority, uint16_t type, int32_t x, int32_t y);
