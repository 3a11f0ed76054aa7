// Keeps a unit type's hit points and shields for a test and puts them back.
#pragma once
#include "objects/UnitTypes.h"

#include <cstdint>

namespace consoletest {

class SavedTypeFields {
  public:
    explicit SavedTypeFields(uint16_t type)
        : type_(type), hitPoints_(UnitTypeHitPoints[type]), shields_(UnitTypeShields[type]),
          hasShields_(UnitTypeHasShields[type]) {}
    ~SavedTypeFields() {
        UnitTypeHitPoints[type_] = hitPoints_;
        UnitTypeShields[type_] = shields_;
        UnitTypeHasShields[type_] = hasShields_;
    }
    SavedTypeFields(const SavedTypeFields&) = delete;
    SavedTypeFields& operator=(const SavedTypeFields&) = delete;
    // Whole hit points, whole shields, and whether the type has shields.
    void Set(uint32_t hitPoints, uint16_t shields, bool hasShields) const {
        UnitTypeHitPoints[type_] = hitPoints * 256;
        UnitTypeShields[type_] = shields;
        UnitTypeHasShields[type_] = hasShields ? 1 : 0;
    }

  private:
    uint16_t type_;
    uint32_t hitPoints_;
    uint16_t shields_;
    uint8_t hasShields_;
};

} // namespace consoletest
