#include "orders/MoveTargets.h"

bool SetMoveTarget(int16_t, int16_t, CUnit*) {
    return false;
}
bool SetMoveTargetUnit(CUnit*, CUnit*) {
    return false;
}
bool MoveToPoint(CUnit*, int16_t, int16_t) {
    return false;
}
bool MoveToUnit(CUnit*, CUnit*) {
    return false;
}
uint32_t ChaseTargetUnit(CUnit*, CUnit*) {
    return 1;
}
uint32_t SetMoveTargetThrottled(CUnit*, int16_t, int16_t) {
    return 1;
}
void SetUnitPosition(int32_t, CUnit*, int32_t) {}
void RelocateUnit(int32_t, CUnit*, int32_t) {}
void ContinueOrIdleAt(CUnit*, int16_t, int16_t) {}
void FinishOrder(CUnit*) {}
void ResumeQueuedOrder(CUnit*) {}
void KillUnit(CUnit*) {}
