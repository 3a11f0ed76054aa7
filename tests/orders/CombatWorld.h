// The world of the combat tests: the unit world with the install's weapon
// table, an empty bullet pool, combat installed, players allied only with
// themselves, and every sprite seen by every player.
#pragma once
#include "objects/AnimationScripts.h"
#include "objects/CBullet.h"
#include "objects/WeaponTypes.h"
#include "orders/CombatHooks.h"
#include "orders/CombatInstall.h"
#include "tests/orders/UnitWorld.h"

namespace orderstest {

class CombatWorld : public UnitWorld {
  protected:
    void SetUp() override {
        UnitWorld::SetUp();
        InstallImageScripts(); // bullets launch and hit through their scripts
        LoadWeaponTypes();
        InitBullets();
        InstallCombat();
        SetCombatHooks({});
        for (uint32_t p = 0; p < kPlayerCount; ++p)
            AllianceTable[p][p] = 1;
    }
    void TearDown() override {
        InitBullets();
        SetCombatHooks({});
        SetBulletHooks({});
        SetUnitRuleHooks({});
        SetImageScriptOps({});
        UnitWorld::TearDown();
    }
    // A unit seen by every player.
    CUnit* Fighter(int16_t x, int16_t y, uint8_t player, uint16_t type = kFighter) {
        CUnit* u = Make(type, x, y, player);
        if (u && u->sprite)
            u->sprite->visibility = 0xFF;
        return u;
    }
};

} // namespace orderstest
