// The combat hook tables.
#include "orders/CombatHooks.h"

namespace {
// Every entry of both tables begins null, so a caller tests an entry before calling it and
// supplies the fallback itself.
CombatHooks gCombat;
DamageOverlayHooks gOverlays;
} // namespace

CombatHooks SetCombatHooks(const CombatHooks& hooks) {
    return KReplaceHooks(gCombat, hooks);
}

const CombatHooks& CombatHooksInUse() {
    return gCombat;
}

DamageOverlayHooks SetDamageOverlayHooks(const DamageOverlayHooks& hooks) {
    return KReplaceHooks(gOverlays, hooks);
}

const DamageOverlayHooks& DamageOverlayHooksInUse() {
    return gOverlays;
}
