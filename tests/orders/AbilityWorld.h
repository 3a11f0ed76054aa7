// The world of the ability tests: the combat world with energy, cloaking,
// detection and the status effects installed as the match start installs
// them, and their hook tables emptied afterwards.
#pragma once
#include "orders/MovementOps.h"
#include "orders/StatusEffects.h"
#include "orders/UnitEnergy.h"
#include "tests/orders/CombatWorld.h"

namespace orderstest {

class AbilityWorld : public CombatWorld {
  protected:
    void SetUp() override {
        CombatWorld::SetUp();
        InstallUnitEnergy();
        InstallStatusEffects();
        SetStatusEffectHooks({});
    }
    void TearDown() override {
        ClearCloakList();
        SetMovementOpsHooks({});
        SetDamageOverlayHooks({});
        SetStatusEffectHooks({});
        CombatWorld::TearDown();
    }
};

} // namespace orderstest
